/*
 * Builds the modal dialog that calibrates the sound devices and a microphone, and keeps its
 * display in step with the chosen devices, the mixer and the stored calibrations. Choosing a
 * device opens its mixer and copies its stored calibration into the shared values, from which
 * RefreshStatus repaints labels, sliders and readouts. A moved slider writes to the mixer; a mixer
 * message moves the slider back with its signals blocked, so the two cannot chase each other. The
 * widgets must exist before the device lists are filled, and the lists must be filled before a
 * selection is loaded.
 */
#include "instruments/calibration/Devcalibration_frm.h"

#include "dsp/Utilities.h"
#include "framework/Devicechoice.h"
#include "framework/Dialogkit.h"
#include "framework/Ixomessages.h"
#include "instruments/Instrumentwindow.h"
#include "instruments/Meterbars.h"
#include "instruments/calibration/Calibrationlevels.h"
#include "platform/Messages.h"
#include "platform/Mixer.h"
#include "platform/Modalui.h"
#include "platform/Savename.h"
#include "platform/Wavedevice.h"
#include "settings/Config.h"

#include <QActionGroup>
#include <QComboBox>
#include <QEvent>
#include <QKeyEvent>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSlider>
#include <QStatusBar>
#include <QTabBar>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>

namespace {

const QString BoxTitle = QStringLiteral("Ixo");
const QString CalFileFilter = QStringLiteral("Device calibration files (*.cal);;All files (*.*)");
// ComboBox6 on the input tab and ComboBox1 on the compensation tab both take this list, so an
// index names the same signal on either tab. Inserting an entry shifts the indexes of both.
const QStringList SignalItems = {QStringLiteral("Off (External)"), QStringLiteral("Sine Wave"),
                                 QStringLiteral("Pink Noise"), QStringLiteral("White Noise")};
// The top position of both volume sliders, shown as 100 %. It is an int because slider positions
// and the qBound calls work in int, while the mixer takes quint32.
constexpr int VolumeMax = int(MixerLevelMax);

// A device name that fills the whole array has no terminating zero, so the length is searched for
// within MAXPNAMELEN characters only. Taking the array by reference lets the compiler reject a
// buffer of another size.
QString CapsName(const char (&name)[MAXPNAMELEN])
{
    return QString::fromLatin1(name, qsizetype(qstrnlen(name, MAXPNAMELEN)));
}

// The items go in before a caller can connect a signal, so filling the box here runs no handler.
QComboBox *List(QWidget *parent, const char *name, const QStringList &items)
{
    auto *box = new QComboBox(parent);
    box->setObjectName(QString::fromLatin1(name));
    box->addItems(items);
    return box;
}

QPushButton *Button(QWidget *parent, const char *name, const QString &text)
{
    auto *button = new QPushButton(text, parent);
    button->setObjectName(QString::fromLatin1(name));
    // An auto-default button can become the one that Enter presses in a Qt dialog. With this off,
    // Enter typed into a level field does not pick one of these buttons.
    button->setAutoDefault(false);
    return button;
}

// Makes the sunken state panels that ShowStatus colours and fills.
QLabel *StatusLabel(QWidget *parent, const char *name)
{
    auto *label = new QLabel(parent);
    label->setObjectName(QString::fromLatin1(name));
    // Shown literally: the texts contain stored dates, and Qt would otherwise guess whether a text
    // is rich text.
    label->setTextFormat(Qt::PlainText);
    label->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    // Without this the label would not paint the Window colour that ShowStatus puts into its
    // palette.
    label->setAutoFillBackground(true);
    label->setMinimumHeight(52);
    label->setWordWrap(true);
    label->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    return label;
}

// The device ids and names of one side whose capabilities can be read.
struct devicelist {
    // The system's device id, which is not the row in the list: if device 1 of three cannot be
    // read, ids holds 0 and 2 in rows 0 and 1. Entry i of ids and of names belong to the same
    // device.
    QList<int> ids;
    QStringList names;
};

// Asks each device of one side for its capabilities and leaves out those that refuse. With no
// device on that side both lists come back empty.
devicelist Devices(bool input)
{
    devicelist list;
    const UINT count = input ? waveInGetNumDevs() : waveOutGetNumDevs();
    for (UINT id = 0; id < count; ++id) {
        if (input) {
            WAVEINCAPS caps;
            if (waveInGetDevCaps(id, &caps) != MMSYSERR_NOERROR)
                continue;
            list.names.append(CapsName(caps.szPname));
        } else {
            WAVEOUTCAPS caps;
            if (waveOutGetDevCaps(id, &caps) != MMSYSERR_NOERROR)
                continue;
            list.names.append(CapsName(caps.szPname));
        }
        // Reached only when the name was appended above, which keeps the two lists the same
        // length.
        list.ids.append(int(id));
    }
    return list;
}

// The text of a label before its unit, as a typed answer starts from.
QString TextBefore(const QString &text, const QString &unit)
{
    // Callers pass the unit with its leading space, so "1.250 Vrms" gives "1.250". A text without
    // the unit is returned whole.
    const qsizetype at = text.indexOf(unit);
    return at < 0 ? text : text.left(at);
}

// Turns the answer of an input box into a number. A cancelled box, an empty answer and a text that
// ExpandSiPrefix rejects all give nullopt, on which the callers leave the slider where it is.
std::optional<double> TypedNumber(const std::optional<QString> &answer)
{
    if (!answer)
        return std::nullopt;
    const std::optional<QString> plain = ExpandSiPrefix(answer->trimmed());
    if (!plain || plain->isEmpty())
        return std::nullopt;
    return TextToFloat(*plain);
}

}  // namespace

// The order in the body matters: BuildWindow creates the widgets that the message handlers and the
// device lists use, then the lists are filled, and only then can the stored device names be looked
// up in them.
TDevCalibrationForm::TDevCalibrationForm(QWidget *owner, TBaseIxoForm *propertyWindow, int kind, int subkind,
                                         const QString &name, mset *measurementSet)
    : TBaseIxoInstrumentForm(owner, propertyWindow, kind, subkind, name, measurementSet)
{
    // The devices chosen in the dialog decide which calibration sections it reads and writes.
    useRecordDevice = usePlaybackDevice = true;
    // Passing window flags along with the owner keeps this a window of its own instead of a child
    // drawn inside the owner. The flags leave out minimise and maximise, which fits the fixed size
    // set in BuildWindow.
    setParent(owner, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    setWindowTitle(QStringLiteral("Device and microphone calibration"));
    BuildWindow();
    // Follows volume changes made outside the dialog as well as those made by its own sliders.
    // Like the other two routes it passes the message on to the default handling afterwards.
    RouteMessage(MM_MIXM_CONTROL_CHANGE, [this](quintptr w, qintptr l) {
        MixerControlChange();
        return DefaultHandler(MM_MIXM_CONTROL_CHANGE, w, l);
    });
    RouteMessage(WM_DEVICECHANGE, [this](quintptr w, qintptr l) {
        // Give the system a moment to settle the new device list.
        QTimer::singleShot(500, this, [this] {
            // Tested when the timer fires, not when the message arrives, so a procedure started
            // within the half second also counts. Reloading the selection would replace the device
            // ids and calibration values under a running measurement. A change that falls into a
            // procedure is dropped here, and the Refresh button reads the lists again.
            if (procedure_ != Procedure::None)
                return;
            FillDeviceLists();
            LoadDeviceSelection();
        });
        return DefaultHandler(WM_DEVICECHANGE, w, l);
    });
    // The message carries a pointer to the wave header of a recorded block. The calibration code
    // gets the block first, then the default handling.
    RouteMessage(WM_AUDIO_DATA, [this](quintptr w, qintptr l) {
        HandleCalibrationBlock(reinterpret_cast<const WAVEHDR *>(l));
        return DefaultHandler(WM_AUDIO_DATA, w, l);
    });

    FillDeviceLists();
    LoadDeviceSelection();
    InstallKeyPreview(this, keyPreview_);
}

// Shutdown is called from this body because the members of this class still exist here; they are
// gone by the time the base destructor runs.
TDevCalibrationForm::~TDevCalibrationForm()
{
    RemoveKeyPreview(this, keyPreview_);
    Shutdown();
}

void TDevCalibrationForm::ShowModal()
{
    CenterOverWindowOf(this, Owner());
    RunModal(this);
}

// --- the window ----------------------------------------------------------------------------------

void TDevCalibrationForm::BuildWindow()
{
    // Pages are created without a parent and addTab takes them over, so the tab widget owns them.
    // The controls below the tabs stay visible whichever tab is open.
    StatusBar1->hide();
    PageControl1 = new QTabWidget(this);
    PageControl1->setObjectName(QStringLiteral("PageControl1"));
    PageControl1->setDocumentMode(true);
    PageControl1->addTab(BuildDeviceTab(), QStringLiteral("Device"));
    PageControl1->addTab(BuildInputTab(), QStringLiteral("Input Level"));
    PageControl1->addTab(BuildOutputTab(), QStringLiteral("Output Level"));
    PageControl1->addTab(BuildCompensationTab(), QStringLiteral("Inputs Compensation"));
    PageControl1->addTab(BuildMicrophoneTab(), QStringLiteral("Microphone Sensitivity"));
    PageControl1->setCurrentIndex(0);
    ClientLayout()->setContentsMargins(8, 6, 8, 8);
    ClientLayout()->addWidget(PageControl1, 1);
    ClientLayout()->addWidget(BuildControlsBelow());
    // Every tab is shown at once: the window grows where the fonts ask for more than its size.
    const QMargins m = ClientLayout()->contentsMargins();
    const int tabs = PageControl1->tabBar()->sizeHint().width() + m.left() + m.right() + 4;
    // The size is fixed, so it has to suffice for every tab from the start. A tab bar that asks
    // for 600 pixels gives 600 + 8 + 8 + 4 = 620, which wins over 584; a narrower one leaves the
    // width at 584. The height is read from the layout after both parts have been added to it.
    setFixedSize(qMax(584, tabs), qMax(441, ClientLayout()->sizeHint().height()));
}

QWidget *TDevCalibrationForm::BuildDeviceTab()
{
    auto *page = new QWidget;
    auto *grid = new QGridLayout(page);
    auto *intro = new QLabel(
        QStringLiteral("Choose the input and output device to be calibrated or the one you want to manage the status"),
        page);
    intro->setWordWrap(true);
    grid->addWidget(intro, 0, 0, 1, 4);

    grid->addWidget(new QLabel(QStringLiteral("Output Device"), page), 1, 0);
    // Left empty here: FillDeviceLists puts in the names, each with its device id as item data.
    ComboBox5 = List(page, "ComboBox5", {});
    grid->addWidget(ComboBox5, 1, 1);
    Button10 = Button(page, "Button10", QStringLiteral("Properties"));
    grid->addWidget(Button10, 1, 2);
    Button17 = Button(page, "Button17", QStringLiteral("Refresh"));
    grid->addWidget(Button17, 1, 3);

    grid->addWidget(new QLabel(QStringLiteral("Input Device"), page), 2, 0);
    ComboBox4 = List(page, "ComboBox4", {});
    grid->addWidget(ComboBox4, 2, 1);
    Button9 = Button(page, "Button9", QStringLiteral("Properties"));
    grid->addWidget(Button9, 2, 2);
    Button6 = new QToolButton(page);
    Button6->setObjectName(QStringLiteral("Button6"));
    Button6->setText(QStringLiteral("Calibration"));
    Button6->setPopupMode(QToolButton::MenuButtonPopup);
    Button6->setToolButtonStyle(Qt::ToolButtonTextOnly);
    Button6->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    mnu_Calibration = new QMenu(Button6);
    mnu_Load = mnu_Calibration->addAction(QStringLiteral("Load"));
    mnu_Save = mnu_Calibration->addAction(QStringLiteral("Save"));
    Button6->setMenu(mnu_Calibration);
    // In this popup mode only the arrow part opens the menu by itself. Connecting clicked makes
    // the rest of the button open it too.
    connect(Button6, &QToolButton::clicked, Button6, &QToolButton::showMenu);
    grid->addWidget(Button6, 2, 3);

    auto *settings = new QGroupBox(QStringLiteral("Device Settings"), page);
    auto *settingsLayout = new QHBoxLayout(settings);
    Label30 = new QLabel(settings);
    Label30->setObjectName(QStringLiteral("Label30"));
    settingsLayout->addWidget(Label30);
    grid->addWidget(settings, 3, 0, 1, 4);
    grid->setColumnStretch(1, 1);
    grid->setRowStretch(4, 1);

    // activated is sent when the user picks an entry, even the current one, but not when code sets
    // the index. LoadDeviceSelection therefore calls the two change handlers itself, and they run
    // once for each selection.
    connect(ComboBox4, &QComboBox::activated, this, [this] { ComboBox4Change(); });
    connect(ComboBox5, &QComboBox::activated, this, [this] { ComboBox5Change(); });
    connect(Button9, &QPushButton::clicked, this, [this] { Button9Click(); });
    connect(Button10, &QPushButton::clicked, this, [this] { Button10Click(); });
    connect(Button17, &QPushButton::clicked, this, [this] { Button17Click(); });
    connect(mnu_Load, &QAction::triggered, this, [this] { mnu_LoadClick(); });
    connect(mnu_Save, &QAction::triggered, this, [this] { mnu_SaveClick(); });
    return page;
}

QWidget *TDevCalibrationForm::BuildInputTab()
{
    auto *page = new QWidget;
    auto *grid = new QGridLayout(page);
    grid->addWidget(new QLabel(QStringLiteral("Channel"), page), 0, 0);
    ComboBox12 = List(page, "ComboBox12", {QStringLiteral("Ch-A"), QStringLiteral("Ch-B")});
    grid->addWidget(ComboBox12, 0, 1, 1, 2);
    grid->addWidget(new QLabel(QStringLiteral("Level"), page), 1, 0);
    Edit2 = new QLineEdit(page);
    Edit2->setObjectName(QStringLiteral("Edit2"));
    Edit2->setAlignment(Qt::AlignRight);
    grid->addWidget(Edit2, 1, 1);
    auto *units = new QHBoxLayout;
    // The order of the entries in these two lists is the index meaning that TypedLevel expects:
    // "V" with "Vpp" is unitIndex 0 and voltIndex 2, "dBu" is unitIndex 2. Reordering a list would
    // make a typed level count in another unit.
    ComboBox2 = List(page, "ComboBox2", {QStringLiteral("V"), QStringLiteral("dBV"), QStringLiteral("dBu")});
    ComboBox3 = List(page, "ComboBox3",
                     {QStringLiteral("Vrms"), QStringLiteral("mVrms"), QStringLiteral("Vpp"), QStringLiteral("mVpp")});
    units->addWidget(ComboBox2);
    units->addWidget(ComboBox3);
    grid->addLayout(units, 1, 2);
    grid->addWidget(new QLabel(QStringLiteral("Signal"), page), 2, 0);
    ComboBox6 = List(page, "ComboBox6", SignalItems);
    grid->addWidget(ComboBox6, 2, 1, 1, 2);

    grid->setRowStretch(3, 1);

    // The two channels' states side by side in equal parts, then the buttons.
    auto *states = new QVBoxLayout;
    Label1 = StatusLabel(page, "Label1");
    Label5 = StatusLabel(page, "Label5");
    states->addWidget(Label1, 1);
    states->addWidget(Label5, 1);
    grid->addLayout(states, 0, 3, 4, 1);
    auto *buttons = new QVBoxLayout;
    btn_Start = Button(page, "btn_Start", QStringLiteral("Start"));
    btn_Reset = Button(page, "btn_Reset", QStringLiteral("Reset"));
    buttons->addWidget(btn_Start);
    buttons->addWidget(btn_Reset);
    buttons->addStretch(1);
    grid->addLayout(buttons, 0, 4, 4, 1);
    grid->setColumnStretch(3, 1);

    // Only volts have a sub-unit, so the second list is hidden for dBV and dBu. Both lists start
    // at index 0, which is why ComboBox3 needs no initial hiding.
    connect(ComboBox2, &QComboBox::currentIndexChanged, this,
            [this](int index) { ComboBox3->setVisible(index == 0); });
    connect(btn_Start, &QPushButton::clicked, this, [this] { btn_StartClick(); });
    connect(btn_Reset, &QPushButton::clicked, this, [this] { btn_ResetClick(); });
    return page;
}

QWidget *TDevCalibrationForm::BuildOutputTab()
{
    auto *page = new QWidget;
    auto *grid = new QGridLayout(page);
    grid->addWidget(new QLabel(QStringLiteral("Output Level Measurement"), page), 0, 0);
    ComboBox7 = List(page, "ComboBox7",
                     {QStringLiteral("External"), QStringLiteral("Int. Ch A"), QStringLiteral("Int. Ch B")});
    grid->addWidget(ComboBox7, 0, 1);
    Label18 = StatusLabel(page, "Label18");
    // The panel spans rows 1 and 2, and row 2 takes the spare height, so the status text grows
    // with the page while the list above keeps its height.
    grid->addWidget(Label18, 1, 0, 2, 2);
    auto *buttons = new QVBoxLayout;
    btn_Start1 = Button(page, "btn_Start1", QStringLiteral("Start"));
    btn_Reset1 = Button(page, "btn_Reset1", QStringLiteral("Reset"));
    buttons->addWidget(btn_Start1);
    buttons->addWidget(btn_Reset1);
    buttons->addStretch(1);
    grid->addLayout(buttons, 0, 2, 3, 1);
    grid->setColumnStretch(1, 1);
    grid->setRowStretch(2, 1);
    connect(btn_Start1, &QPushButton::clicked, this, [this] { btn_Start1Click(); });
    connect(btn_Reset1, &QPushButton::clicked, this, [this] { btn_Reset1Click(); });
    return page;
}

QWidget *TDevCalibrationForm::BuildCompensationTab()
{
    auto *page = new QWidget;
    auto *grid = new QGridLayout(page);
    grid->addWidget(new QLabel(QStringLiteral("Signal"), page), 0, 0);
    ComboBox1 = List(page, "ComboBox1", SignalItems);
    grid->addWidget(ComboBox1, 0, 1);
    Label4 = StatusLabel(page, "Label4");
    grid->addWidget(Label4, 1, 0, 2, 2);
    auto *buttons = new QVBoxLayout;
    btn_Start2 = Button(page, "btn_Start2", QStringLiteral("Start"));
    btn_Reset2 = Button(page, "btn_Reset2", QStringLiteral("Reset"));
    buttons->addWidget(btn_Start2);
    buttons->addWidget(btn_Reset2);
    buttons->addStretch(1);
    grid->addLayout(buttons, 0, 2, 3, 1);
    grid->setColumnStretch(1, 1);
    grid->setRowStretch(2, 1);
    connect(btn_Start2, &QPushButton::clicked, this, [this] { btn_Start2Click(); });
    connect(btn_Reset2, &QPushButton::clicked, this, [this] { btn_Reset2Click(); });
    return page;
}

QWidget *TDevCalibrationForm::BuildMicrophoneTab()
{
    auto *page = new QWidget;
    auto *grid = new QGridLayout(page);
    grid->addWidget(new QLabel(QStringLiteral("Sound Source"), page), 0, 0);
    ComboBox9 = List(page, "ComboBox9", {QStringLiteral("Ch-A"), QStringLiteral("Ch-B")});
    grid->addWidget(ComboBox9, 0, 1, 1, 2);
    grid->addWidget(new QLabel(QStringLiteral("Sound Level"), page), 1, 0);
    Edit4 = new QLineEdit(page);
    Edit4->setObjectName(QStringLiteral("Edit4"));
    Edit4->setAlignment(Qt::AlignRight);
    grid->addWidget(Edit4, 1, 1);
    grid->addWidget(new QLabel(QStringLiteral("dBSpl"), page), 1, 2);

    // Makes a field that only shows a value. RefreshStatus fills both of them, and the Edit button
    // beside each is the way to change it.
    const auto value = [page](const char *name) {
        auto *label = new QLabel(page);
        label->setObjectName(QString::fromLatin1(name));
        label->setFrameStyle(QFrame::Panel | QFrame::Sunken);
        label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        return label;
    };
    grid->addWidget(new QLabel(QStringLiteral("Mic. Preamp. gain"), page), 2, 0);
    Label6 = value("Label6");
    grid->addWidget(Label6, 2, 1);
    grid->addWidget(new QLabel(QStringLiteral("dB"), page), 2, 2);
    Button16 = Button(page, "Button16", QStringLiteral("Edit"));
    grid->addWidget(Button16, 2, 3);
    grid->addWidget(new QLabel(QStringLiteral("Mic. Sensitivity"), page), 3, 0);
    Label3 = value("Label3");
    grid->addWidget(Label3, 3, 1);
    grid->addWidget(new QLabel(QStringLiteral("mV/Pa"), page), 3, 2);
    Button15 = Button(page, "Button15", QStringLiteral("Edit"));
    grid->addWidget(Button15, 3, 3);

    auto *buttons = new QVBoxLayout;
    btn_Start3 = Button(page, "btn_Start3", QStringLiteral("Start"));
    btn_Reset3 = Button(page, "btn_Reset3", QStringLiteral("Reset"));
    buttons->addWidget(btn_Start3);
    buttons->addWidget(btn_Reset3);
    buttons->addStretch(1);
    grid->addLayout(buttons, 0, 5, 5, 1);
    // Column 4 holds no widget and takes the spare width, which keeps the fields together on the
    // left and the Start and Reset buttons at the right edge.
    grid->setColumnStretch(4, 1);
    grid->setRowStretch(4, 1);
    connect(Button15, &QPushButton::clicked, this, [this] { Button15Click(); });
    connect(Button16, &QPushButton::clicked, this, [this] { Button16Click(); });
    connect(btn_Start3, &QPushButton::clicked, this, [this] { btn_Start3Click(); });
    connect(btn_Reset3, &QPushButton::clicked, this, [this] { btn_Reset3Click(); });
    return page;
}

QWidget *TDevCalibrationForm::BuildControlsBelow()
{
    auto *below = new QWidget(this);
    auto *grid = new QGridLayout(below);
    grid->setContentsMargins(0, 6, 0, 0);

    // Returns the framed box for the layout and stores the button inside it in the member passed
    // by reference, which the connections further down need.
    const auto onOff = [below](const char *caption, const char *name, QPushButton *&button) {
        auto *box = new QGroupBox(QString::fromLatin1(caption), below);
        auto *layout = new QHBoxLayout(box);
        layout->setContentsMargins(6, 2, 6, 4);
        button = Button(box, name, QStringLiteral("On"));
        layout->addWidget(button);
        return box;
    };
    auto *engine = new QHBoxLayout;
    engine->addWidget(onOff("Sine Generator", "Button2", Button2));
    engine->addWidget(onOff("Level Meter", "Button18", Button18));
    grid->addLayout(engine, 0, 0, 1, 3);

    // Returns the slider and sets the two label members through the reference parameters. The
    // labels therefore exist only after the call, and are placed in the grid after both calls.
    const auto volume = [this, below](const char *caption, const char *captionName, const char *valueName,
                                      const char *barName, QLabel *&captionLabel, QLabel *&valueLabel) {
        captionLabel = new QLabel(QString::fromLatin1(caption), below);
        captionLabel->setObjectName(QString::fromLatin1(captionName));
        auto *bar = new QSlider(Qt::Horizontal, below);
        bar->setObjectName(QString::fromLatin1(barName));
        bar->setRange(0, VolumeMax);
        bar->setPageStep(128);
        bar->setSingleStep(128);
        bar->setTickInterval(4096);
        bar->setTickPosition(QSlider::TicksBelow);
        valueLabel = new QLabel(FixedText(0, 3), below);
        valueLabel->setObjectName(QString::fromLatin1(valueName));
        // Room for the widest expected text, so the slider beside it keeps its length when the
        // label changes between percent and volts.
        valueLabel->setMinimumWidth(fontMetrics().horizontalAdvance(QStringLiteral("00.000 Vrms")) + 4);
        valueLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        valueLabel->setToolTip(QStringLiteral("Double click to type the level"));
        // QLabel has no double-click signal. The dialog watches caption and value label through
        // eventFilter, which opens the input box for either.
        captionLabel->installEventFilter(this);
        valueLabel->installEventFilter(this);
        return bar;
    };
    TrackBar1 = volume("Output Level", "Label20", "Label7", "TrackBar1", Label20, Label7);
    TrackBar2 = volume("Input Level", "Label24", "Label25", "TrackBar2", Label24, Label25);
    grid->addWidget(Label20, 1, 0);
    grid->addWidget(TrackBar1, 1, 1);
    grid->addWidget(Label7, 1, 2);
    grid->addWidget(Label24, 2, 0);
    grid->addWidget(TrackBar2, 2, 1);
    grid->addWidget(Label25, 2, 2);

    Panel1 = new QFrame(below);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    Panel1->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    Panel1->setFixedSize(294, 62);
    meter = new TMeterBars(Panel1, 5, 5, 280, 50, -100, 0);
    grid->addWidget(Panel1, 0, 3, Qt::AlignRight);

    Panel2 = new QFrame(below);
    Panel2->setObjectName(QStringLiteral("Panel2"));
    Panel2->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    Panel2->setFixedWidth(294);
    Panel2->setContextMenuPolicy(Qt::CustomContextMenu);
    Panel2->setToolTip(QStringLiteral("Right click to choose the unit"));
    auto *readouts = new QGridLayout(Panel2);
    readouts->setContentsMargins(8, 2, 8, 2);
    QFont big = font();
    big.setPointSizeF(big.pointSizeF() * 1.5);
    big.setBold(true);
    const auto readout = [&](int row, const char *caption, const char *name) {
        readouts->addWidget(new QLabel(QString::fromLatin1(caption), Panel2), row, 0);
        auto *label = new QLabel(FixedText(0, 3) + QStringLiteral(" Vrms"), Panel2);
        label->setObjectName(QString::fromLatin1(name));
        label->setFont(big);
        label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        readouts->addWidget(label, row, 1);
        return label;
    };
    Label16 = readout(0, "Ch-A", "Label16");
    Label17 = readout(1, "Ch-B", "Label17");
    readouts->setColumnStretch(1, 1);
    grid->addWidget(Panel2, 1, 3, 2, 1, Qt::AlignRight);

    mnu_Unit = new QMenu(Panel2);
    auto *units = new QActionGroup(mnu_Unit);
    // The index is the position in the items array of SetReadoutUnit, so both must keep the same
    // order. The action group is exclusive: checking one unit unchecks the others.
    const auto unit = [&](const char *text, int index) {
        QAction *action = mnu_Unit->addAction(QString::fromLatin1(text));
        action->setCheckable(true);
        action->setChecked(index == 0);
        units->addAction(action);
        connect(action, &QAction::triggered, this, [this, index] { SetReadoutUnit(index); });
        return action;
    };
    mnu_Vrms = unit("Vrms", 0);
    mnu_dBV = unit("dBV", 1);
    mnu_dBu = unit("dBu", 2);
    mnu_dBSpl = unit("dBSpl", 3);
    connect(Panel2, &QWidget::customContextMenuRequested, this,
            [this](const QPoint &at) { mnu_Unit->popup(Panel2->mapToGlobal(at)); });

    btn_Close = Button(below, "btn_Close", QStringLiteral("Close"));
    grid->addWidget(btn_Close, 3, 3, Qt::AlignRight);
    grid->setColumnStretch(1, 1);

    connect(Button2, &QPushButton::clicked, this, [this] { Button2Click(); });
    connect(Button18, &QPushButton::clicked, this, [this] { Button18Click(); });
    // valueChanged also fires when code sets a new position, so the double-click handlers need
    // only move the slider and the mixer follows. MixerControlChange blocks the signal where that
    // is not wanted.
    connect(TrackBar1, &QSlider::valueChanged, this, [this] { TrackBar1Change(); });
    connect(TrackBar2, &QSlider::valueChanged, this, [this] { TrackBar2Change(); });
    connect(btn_Close, &QPushButton::clicked, this, [this] { close(); });
    return below;
}

// Handles the double clicks of the four volume labels and the Esc key. Events it takes are
// answered with true and go no further; the rest go to the base class.
bool TDevCalibrationForm::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::MouseButtonDblClick) {
        if (watched == Label7 || watched == Label20) {
            Label7DblClick();
            return true;
        }
        if (watched == Label25 || watched == Label24) {
            Label25DblClick();
            return true;
        }
    }
    // Esc closes the dialog from wherever the focus is (an open list or box takes its own Esc).
    if (isActiveWindow() && event->type() == QEvent::KeyPress) {
        auto *widget = qobject_cast<QWidget *>(watched);
        // An open combo box list is a window of its own, so window() == this leaves it out and Esc
        // there closes just the list.
        if (widget && widget->window() == this && static_cast<QKeyEvent *>(event)->key() == Qt::Key_Escape) {
            // Closing is put off to the next turn of the event loop, so the key event is finished
            // before the dialog starts to go away.
            QTimer::singleShot(0, this, [this] { close(); });
            return true;
        }
    }
    return TBaseIxoInstrumentForm::eventFilter(watched, event);
}

// Sample format, volumes and colours may have changed while another window was in front, so the
// display is read again each time the dialog becomes active.
void TDevCalibrationForm::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::ActivationChange && isActiveWindow())
        RefreshStatus();
    TBaseIxoInstrumentForm::changeEvent(event);
}

// --- devices ---------------------------------------------------------------------------------------

void TDevCalibrationForm::FillDeviceLists()
{
    // Refilling drops the old selection while the device members still name the earlier device.
    // Callers must follow with LoadDeviceSelection, which brings the two together again.
    for (const bool input : {true, false}) {
        QComboBox *box = input ? ComboBox4 : ComboBox5;
        const devicelist list = Devices(input);
        // Clearing and filling change the current index; blocked signals keep those steps in
        // between from being reported. The blocker ends with each pass of the loop.
        const QSignalBlocker quiet(box);
        box->clear();
        for (int i = 0; i < list.ids.size(); ++i)
            box->addItem(list.names[i], list.ids[i]);
    }
}

void TDevCalibrationForm::LoadDeviceSelection()
{
    LoadDeviceSettings();
    const Config c;
    // Microphone sensitivity and preamplifier gain are stored once for the program, not per
    // device, so they are read here and not in the change handlers.
    values.microphoneSensitivity =
        c.ReadFloat(MicrophoneSection, QStringLiteral("MicrophoneSensitivityValue"), DefaultMicrophoneSensitivity);
    values.microphoneGain = c.ReadFloat(MicrophoneSection, QStringLiteral("MicrophonePreampliferGain"), 0.0);
    // The device the instruments use: the one of the stored name, else the first.
    for (const bool input : {true, false}) {
        QComboBox *box = input ? ComboBox4 : ComboBox5;
        const QString wanted = input ? recordDeviceName : playbackDeviceName;
        // Device ids can change when a device is plugged in or removed, so the stored choice is
        // looked up by name. Of two devices with the same name the first one is taken.
        int index = box->findText(wanted, Qt::MatchExactly | Qt::MatchCaseSensitive);
        if (index < 0)
            index = box->count() > 0 ? 0 : -1;
        // With an empty list the index is -1. The change handler then sets the device id to -1,
        // empties the name and marks that side as not calibrated.
        box->setCurrentIndex(index);
        if (input)
            ComboBox4Change();
        else
            ComboBox5Change();
    }
}

// Makes the selected input device the current one: device members, mixer, stored calibration,
// meter, then the display. A device without a stored section must have its status cleared, or the
// calibration of the device chosen before would still count for it.
void TDevCalibrationForm::ComboBox4Change()
{
    const int index = ComboBox4->currentIndex();
    recordDeviceId = index < 0 ? -1 : ComboBox4->itemData(index).toInt();
    recordDeviceName = index < 0 ? QString() : ComboBox4->itemText(index);
    values.recordDeviceId = recordDeviceId;
    values.recordDeviceName = recordDeviceName;
    // Must come before the stored volume is set below, because that goes to inputMixer.
    OpenSideMixer(true, recordDeviceId);
    if (index >= 0 && Config().KeyExists(InputCalibrationSection(recordDeviceName))) {
        // The store is read for both devices, but only the input side is taken from it;
        // ComboBox5Change takes the output side. Neither handler thus disturbs the other's values.
        const calset stored = ReadCalibrationStore(recordDeviceName, playbackDeviceName);
        // Copies one channel. Without a calibration the value becomes 0 and the factor 1, the same
        // neutral numbers a new channelcalibration starts with.
        const auto channel = [](const calchannel &from, calchannel &to) {
            to.status = from.status;
            if (from.status != 0) {
                to.value = from.value;
                to.reference = from.reference;
                to.unit = from.unit;
                to.date = from.date;
                to.vpp = from.vpp;
            } else {
                to.value = 0;
                to.vpp = 1;
            }
        };
        channel(stored.channelA, values.channelA);
        channel(stored.channelB, values.channelB);
        values.differenceStatus = stored.differenceStatus;
        values.differenceValue = stored.differenceStatus != 0 ? stored.differenceValue : 0.0;
        if (stored.differenceStatus != 0)
            values.differenceDate = stored.differenceDate;
        values.inputLevel = stored.inputLevel;
        // A calibration holds at the input volume it was made at.
        if (inputMixer != 0)
            MixerSetLevel(inputMixer, quint32(qBound(0, int(values.inputLevel), VolumeMax)));
    } else {
        values.channelA.status = values.channelB.status = values.differenceStatus = 0;
        values.channelA.value = values.channelB.value = values.differenceValue = 0;
    }
    meter->DeviceName = recordDeviceName;
    meter->SampleRate = DeviceSampleRate(sampleRateIndex);
    // With no device the id is -1, and the meter is given index 0 instead.
    meter->DeviceIndex = qMax(recordDeviceId, 0);
    // Comes last because it reads the volume back from the mixer that was opened and set above.
    RefreshStatus();
}

// The output counterpart of ComboBox4Change. It sets no volume: outputValue is volts per slider
// step, so it applies at whatever position the slider has. Without a calibration the factor is 1
// and the status 0, and ShowVolumes then shows percent.
void TDevCalibrationForm::ComboBox5Change()
{
    const int index = ComboBox5->currentIndex();
    playbackDeviceId = index < 0 ? -1 : ComboBox5->itemData(index).toInt();
    playbackDeviceName = index < 0 ? QString() : ComboBox5->itemText(index);
    values.playbackDeviceId = playbackDeviceId;
    values.playbackDeviceName = playbackDeviceName;
    OpenSideMixer(false, playbackDeviceId);
    if (index >= 0 && Config().KeyExists(OutputCalibrationSection(playbackDeviceName))) {
        const calset stored = ReadCalibrationStore(recordDeviceName, playbackDeviceName);
        values.outputStatus = stored.outputStatus;
        if (stored.outputStatus != 0) {
            values.outputValue = stored.outputValue;
            values.outputReference = stored.outputReference;
            values.outputDate = stored.outputDate;
        } else {
            values.outputValue = 1;
        }
    } else {
        values.outputStatus = 0;
        values.outputValue = 1;
    }
    RefreshStatus();
}

void TDevCalibrationForm::Button9Click()
{
    ShowDeviceProperties(true);
}

void TDevCalibrationForm::Button10Click()
{
    ShowDeviceProperties(false);
}

void TDevCalibrationForm::Button17Click()
{
    FillDeviceLists();
    LoadDeviceSelection();
}

// --- volumes -----------------------------------------------------------------------------------------

std::optional<quint32> TDevCalibrationForm::OutputVolume() const
{
    // No open mixer and a failed read both give nullopt, so neither can be mistaken for a volume
    // of 0.
    quint32 level = 0;
    if (outputMixer == 0 || MixerGetLevel(outputMixer, &level) != MMSYSERR_NOERROR)
        return std::nullopt;
    return level;
}

std::optional<quint32> TDevCalibrationForm::InputVolume() const
{
    quint32 level = 0;
    if (inputMixer == 0 || MixerGetLevel(inputMixer, &level) != MMSYSERR_NOERROR)
        return std::nullopt;
    return level;
}

// Runs for drags and for positions set by Label7DblClick. The label is updated even when no mixer
// is open.
void TDevCalibrationForm::TrackBar1Change()
{
    if (outputMixer != 0)
        MixerSetLevel(outputMixer, quint32(TrackBar1->value()));
    ShowVolumes();
}

void TDevCalibrationForm::TrackBar2Change()
{
    if (inputMixer != 0)
        MixerSetLevel(inputMixer, quint32(TrackBar2->value()));
    // Kept in values because the input volume belongs to the calibration and is handed to
    // SaveCalibrationFile with it.
    values.inputLevel = TrackBar2->value();
    ShowVolumes();
}

void TDevCalibrationForm::ShowVolumes()
{
    const int out = TrackBar1->value();
    // A calibrated output shows volts: at position 10000 with 0.0001 V per step the label reads
    // 1.000 Vrms. The double-click handler makes the same choice, since it takes the number in
    // front of the unit as the starting text.
    if (values.outputStatus == 1)
        Label7->setText(FixedText(out * values.outputValue, 3) + QStringLiteral(" Vrms"));
    else
        Label7->setText(FixedText(out * 100.0 / VolumeMax, 0) + QStringLiteral(" %"));
    Label25->setText(FixedText(TrackBar2->value() * 100.0 / VolumeMax, 0) + QStringLiteral(" %"));
}

// Moves both sliders to the volumes the mixer reports and redraws their labels. A side without a
// mixer, or whose read fails, keeps its slider position.
void TDevCalibrationForm::MixerControlChange()
{
    quint32 level = 0;
    if (outputMixer != 0 && MixerGetLevel(outputMixer, &level) == MMSYSERR_NOERROR) {
        // Without the blocker the new position would run TrackBar1Change, which would write to the
        // mixer again in answer to the mixer's own message.
        const QSignalBlocker quiet(TrackBar1);
        TrackBar1->setValue(int(level));
    }
    if (inputMixer != 0 && MixerGetLevel(inputMixer, &level) == MMSYSERR_NOERROR) {
        // Here the blocker also keeps TrackBar2Change from running, so a volume followed from the
        // mixer does not change values.inputLevel.
        const QSignalBlocker quiet(TrackBar2);
        TrackBar2->setValue(int(level));
    }
    ShowVolumes();
}

void TDevCalibrationForm::Label7DblClick()
{
    if (values.outputStatus == 1) {
        const std::optional<double> vrms = TypedNumber(ModalUi().InputBox(
            BoxTitle, QStringLiteral("Enter Output Level [Vrms]"), TextBefore(Label7->text(), QStringLiteral(" Vrms"))));
        // Volts become slider steps, rounded down: 1 V at 0.0003 V per step is 3333.3 and gives
        // 3333. The factor must be above 0 to divide by it, and a result outside the slider's
        // range is limited to its ends before the cast to int.
        if (vrms && values.outputValue > 0)
            TrackBar1->setValue(int(qBound(0.0, std::trunc(*vrms / values.outputValue), double(VolumeMax))));
        return;
    }
    const std::optional<double> percent = TypedNumber(ModalUi().InputBox(
        BoxTitle, QStringLiteral("Enter Output Level Value"), TextBefore(Label7->text(), QStringLiteral(" %"))));
    // Percent of the full range, with the fraction of a step dropped: 50 gives half of VolumeMax,
    // 150 is limited to VolumeMax and a negative number to 0.
    if (percent)
        TrackBar1->setValue(int(qBound(0.0, std::trunc(*percent / 100 * VolumeMax), double(VolumeMax))));
}

void TDevCalibrationForm::Label25DblClick()
{
    const std::optional<double> percent = TypedNumber(ModalUi().InputBox(
        BoxTitle, QStringLiteral("Enter Output Level Value"), TextBefore(Label25->text(), QStringLiteral(" %"))));
    // The same conversion as for the output percent. Moving the slider runs TrackBar2Change, which
    // sets the mixer and values.inputLevel.
    if (percent)
        TrackBar2->setValue(int(qBound(0.0, std::trunc(*percent / 100 * VolumeMax), double(VolumeMax))));
}

// --- status ------------------------------------------------------------------------------------------

void TDevCalibrationForm::ShowStatus(QLabel *label, bool calibrated, const QString &text, bool leftAligned)
{
    // Starts from the label's own palette, so that roles not set here stay as they are. The
    // colours come from the form's palette, read anew at each call.
    QPalette p = label->palette();
    const QPalette &style = palette();
    // The text colour carries the state: the normal button text colour when calibrated, the
    // highlight colour when not. RefreshStatus colours the two channel readouts by the same rule.
    p.setColor(QPalette::WindowText, style.color(calibrated ? QPalette::ButtonText : QPalette::Highlight));
    p.setColor(QPalette::Window, style.color(QPalette::Button));
    label->setPalette(p);
    label->setAlignment((leftAligned ? Qt::AlignLeft : Qt::AlignHCenter) | Qt::AlignVCenter);
    label->setText(text);
}

// Repaints everything that depends on values, so code that changes values calls it afterwards. It
// changes neither the calibration nor the mixer and can be called at any time once the window is
// built.
void TDevCalibrationForm::RefreshStatus()
{
    const int rate = DeviceSampleRate(sampleRateIndex);
    // Divided by 1000.0 to keep the fraction: 44100 shows as 44.1, where an integer division would
    // give 44.
    Label30->setText(FixedText(rate / 1000.0, 1) + QStringLiteral(" KHz ") +
                     QString::number(DeviceBitsPerSample(bitsPerSampleIndex)) + QStringLiteral(" bit PCM"));
    // The label of a procedure that runs keeps saying so.
    if (procedure_ != Procedure::OutputLevel) {
        if (values.outputStatus != 0)
            ShowStatus(Label18, true,
                       QStringLiteral("Output is calibtrated\n Last calibration ") + values.outputDate, true);
        else
            ShowStatus(Label18, false, QStringLiteral("Output is not calibtrated"), false);
    }
    const bool inputRuns = procedure_ == Procedure::InputLevel;
    // pending_.channel is looked at only while an input level procedure runs. In a run on channel
    // 0 just Label1 is left alone, and Label5 still shows the stored state of channel B.
    if (!(inputRuns && pending_.channel == 0)) {
        if (values.channelA.status != 0)
            ShowStatus(Label1, true,
                       QStringLiteral("Ch A is calibtrated\n Last calibration ") + values.channelA.date +
                           QStringLiteral(" Value ") + FixedText(values.channelA.value, 3) + QStringLiteral(" dBV"),
                       false);
        else
            ShowStatus(Label1, false, QStringLiteral("Ch A is not calibtrated"), false);
    }
    if (!(inputRuns && pending_.channel == 1)) {
        if (values.channelB.status != 0)
            ShowStatus(Label5, true,
                       QStringLiteral("Ch B is calibtrated\nLast calibration ") + values.channelB.date +
                           QStringLiteral("\nValue ") + FixedText(values.channelB.value, 3) + QStringLiteral(" dBV\n"),
                       false);
        else
            ShowStatus(Label5, false, QStringLiteral("Ch B is not calibtrated"), false);
    }
    if (procedure_ != Procedure::LevelDifference) {
        if (values.differenceStatus != 0)
            ShowStatus(Label4, true,
                       QStringLiteral("Inputs level compensated\nChannels level difference ") +
                           FixedText(values.differenceValue, 3) + QStringLiteral(" dB\nLast compensation ") +
                           values.differenceDate,
                       true);
        else
            ShowStatus(Label4, false, QStringLiteral("Inputs level not compensated"), false);
    }
    Label3->setText(FixedText(values.microphoneSensitivity, 2));
    Label6->setText(FixedText(values.microphoneGain, 2));
    // Brings the sliders to the mixer's volumes and, through ShowVolumes, switches Label7 between
    // volts and percent when the output status has changed.
    MixerControlChange();
    const QPalette &style = palette();
    for (QLabel *readout : {Label16, Label17}) {
        const bool calibrated = (readout == Label16 ? values.channelA.status : values.channelB.status) != 0;
        QPalette p = readout->palette();
        p.setColor(QPalette::WindowText, style.color(calibrated ? QPalette::ButtonText : QPalette::Highlight));
        readout->setPalette(p);
    }
    // The last block's levels in the calibration now in force.
    ShowLevelReadout();
}

void TDevCalibrationForm::SetReadoutUnit(int unit)
{
    // Limited to 0..3 because it indexes the array below.
    readoutUnit = qBound(0, unit, 3);
    QAction *items[] = {mnu_Vrms, mnu_dBV, mnu_dBu, mnu_dBSpl};
    // Needed when the unit is set by code and not from the menu. setChecked does not send
    // triggered, so this does not call the method again.
    items[readoutUnit]->setChecked(true);
    ShowLevelReadout();
}

// --- calibration files -------------------------------------------------------------------------------

void TDevCalibrationForm::mnu_SaveClick()
{
    // An empty name means the file dialog was cancelled.
    const QString chosen = ModalUi().SaveFileName(QStringLiteral("Save as"), QString(), CalFileFilter);
    if (chosen.isEmpty())
        return;
    const QString fileName = CalFileName(chosen);
    // The dialog asked about the name as typed; the name written may be another one.
    if (!MayReplaceGrownName(BoxTitle, chosen, fileName))
        return;
    QString error;
    if (!SaveCalibrationFile(fileName, values, &error))
        ModalUi().MessageBox(BoxTitle, QStringLiteral("Warning!\nUnable to write file!\n") + error,
                             IModalUi::OkOnly, IModalUi::Warning);
}

void TDevCalibrationForm::mnu_LoadClick()
{
    const QString name = ModalUi().OpenFileName(QStringLiteral("Open"), QString(), CalFileFilter);
    if (name.isEmpty())
        return;
    // Handed to the loader so that it can put its own yes/no questions to the user. Only Yes
    // counts as consent; closing the box does not.
    const auto ask = [](const QString &question) {
        return ModalUi().MessageBox(BoxTitle, question, IModalUi::YesNo, IModalUi::Question) == IModalUi::Yes;
    };
    // The level before the load, compared afterwards so that the mixer is set only if the load
    // brought another one. A load that leaves the level as it was leaves the volume alone.
    const qint32 inputLevel = values.inputLevel;
    QString error;
    if (LoadCalibrationFile(name, values, ask, &error) != 0)
        ModalUi().MessageBox(BoxTitle, QStringLiteral("Warning!\nUnable to read file!\n") + error, IModalUi::OkOnly,
                             IModalUi::Warning);
    // A loaded calibration holds at the input volume it brings.
    if (inputMixer != 0 && values.inputLevel != inputLevel)
        MixerSetLevel(inputMixer, quint32(qBound(0, int(values.inputLevel), VolumeMax)));
    // Runs after a failed load too, so the display shows whatever values now holds. It follows the
    // mixer call above because it reads the slider position back from the mixer.
    RefreshStatus();
}
