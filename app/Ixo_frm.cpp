/*
 * Builds the main frame around an MDI area, with ribbon, status bar and docked property window,
 * and turns each user command into work on the measurement set or on the active instrument. One
 * command table becomes QActions; a triggered action goes through RunCommand to the handler stored
 * under its name, and RefreshCommands recomputes what is enabled, checked and captioned from Mset,
 * the windows and the handlers. Whatever changes one of these must end in RefreshCommands,
 * directly or through WM_UPDATE_STATE. The component registry keeps names unique, and the windows
 * made by the factory methods are looked up in it by class name. Start-up runs from the
 * constructor to the first show event; closing saves the settings and then takes the set down.
 */
#include "app/Ixo_frm.h"
#include "framework/Componentname.h"

#include "app/About_frm.h"
#include "app/Audiodevices_frm.h"
#include "app/Docksites.h"
#include "app/Filecommands.h"
#include "app/Instrumentfactory.h"
#include "app/Loadmeasurementset.h"
#include "app/Msetproperties.h"
#include "app/Msetsheets.h"
#include "app/Options_frm.h"
#include "app/Popupkeys.h"
#include "app/Ribbon.h"
#include "app/Visualstyle.h"
#include "app/Windowplacement.h"
#include "app/Workspacehint.h"
#include "dsp/Common.h"
#include "dsp/Utilities.h"
#include "framework/Baseixoinstr_frm.h"
#include "framework/Exportgraph_frm.h"
#include "framework/Impexp_frm.h"
#include "framework/Ixomessages.h"
#include "framework/Memdata.h"
#include "framework/Memdatamgr_frm.h"
#include "framework/Objectprop_frm.h"
#include "framework/Processing_frm.h"
#include "framework/Stopquestions.h"
#include "framework/Subsetup_frm.h"
#include "instruments/calibration/Devcalibration_frm.h"
#include "instruments/Instrumentwindow.h"
#include "platform/Modalui.h"
#include "platform/Registrystore.h"
#include "sequencer/Sequencer_frm.h"
#include "settings/Config.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QPointer>
#include <QScopeGuard>
#include <QScreen>
#include <QStatusBar>
#include <QStyle>
#include <QTimer>

namespace {

// Every command of the main frame: action name, caption, shortcut (portable text), picture in the large
// lists (32 x 32), picture in the small lists (16 x 16), hint. -1: no picture of that size; a small
// place then shows the large picture scaled down.
struct CommandDef
{
    // This text is the key of actions_, handlers_, DropDowns and the rule results, so it must be
    // unique and spelled alike in each place. It also becomes the action's object name, which the
    // component registry then reserves against instruments.
    const char *name;
    const char *caption;
    const char *shortcut;
    int large;
    int small;
    const char *hint;
};

// The order here becomes actionOrder_, the order in which RefreshCommands walks the commands and
// the constructor registers them. An entry with no handler and no available child stays greyed, so
// a command can be listed before its handler is installed.
const CommandDef Commands[] = {
    // Application menu
    {"actNew", "New", "Ctrl+N", -1, 0, nullptr},
    {"actOpen", "Open", "Ctrl+O", -1, 1, nullptr},
    {"actSave", "Save", "Ctrl+S", -1, 2, nullptr},
    {"actSaveas", "Save as...", nullptr, -1, 3, nullptr},
    {"actCloseAll", "Close All", nullptr, -1, 4, nullptr},
    {"actPrint", "Print", "Alt+P", 30, 5, nullptr},
    {"actMeasurementSetLockUnlock", "Lock", nullptr, -1, 6, nullptr},
    {"actMeasurementSetProperties", "Properties", nullptr, -1, 9, nullptr},
    {"actExit", "Exit", "Ctrl+E", -1, -1, nullptr},
    // Home: Control
    {"actStart", "Start", "Shift+Return", 0, -1, "Start Measurement"},
    {"actStop", "Stop", "Shift+Esc", 1, -1, nullptr},
    {"actOverallControl", "Overall", nullptr, 2, -1, nullptr},
    {"actStartAll", "Start all measurements", "Ctrl+Return", 2, -1, nullptr},
    {"actStopAll", "Stop all measurements", "Esc", 3, -1, nullptr},
    {"actStartOperator", "Start", "F9", 15, -1, nullptr},
    {"actRestartOperator", "Restart", "Shift+F9", 34, -1, nullptr},
    // Home: Measurements
    {"actImpulse", "Impulse", nullptr, 7, -1, nullptr},
    {"actImpulseResponse", "Impulse Response", nullptr, 7, -1, nullptr},
    {"actSinusoidal", "Sinusoidal", nullptr, 6, -1, nullptr},
    {"actSinusoidalImpedance", "Impedance", nullptr, 6, -1, nullptr},
    {"actSinusoidalFrequencyResponse", "Frequency Response", nullptr, 6, -1, nullptr},
    {"actThieleSmall", "Thiele/Small", nullptr, 10, -1, nullptr},
    {"actPolarity", "Polarity", nullptr, 11, -1, nullptr},
    {"actSpl", "Spl", nullptr, 12, -1, nullptr},
    {"actDataProcess", "Process", nullptr, 29, -1, nullptr},
    // Home: Instruments
    {"actAnalyzer", "Analyzer", nullptr, 4, -1, nullptr},
    {"actAnalyzerNarrowband", "Narrowband", nullptr, 4, -1, nullptr},
    {"actAnalyzerRTA", "RTA", nullptr, 4, -1, nullptr},
    {"actOscilloscope", "Oscilloscope", nullptr, 5, -1, nullptr},
    {"actOscilloscopeYT", "Oscilloscope Y-T", nullptr, 5, -1, nullptr},
    {"actOscilloscopeXY", "Oscilloscope X-Y", nullptr, 5, -1, nullptr},
    {"actMeter", "Meter", nullptr, 8, -1, nullptr},
    {"actMeterFrequency", "Frequency", nullptr, 8, -1, nullptr},
    {"actMeterVoltage", "Voltage", nullptr, 8, -1, nullptr},
    {"actMeterPressure", "Pressure", nullptr, 8, -1, nullptr},
    {"actMeterDistortion", "Distortion", nullptr, 8, -1, nullptr},
    {"actMeterPhase", "Phase", nullptr, 8, -1, nullptr},
    {"actMeterLCR", "LCR", nullptr, 8, -1, nullptr},
    {"actSignal", "Signal", nullptr, 9, -1, nullptr},
    {"actSignalWave", "Wave", nullptr, 9, -1, nullptr},
    {"actSignalNoise", "Noise", nullptr, 9, -1, nullptr},
    {"actSignalSweep", "Sweep", nullptr, 9, -1, nullptr},
    {"actMisc", "Misc", nullptr, 13, -1, nullptr},
    {"actPlayer", "&Player", nullptr, 13, -1, nullptr},
    {"actRecorder", "&Recorder", nullptr, 13, -1, nullptr},
    {"actSequence", "Sequence", nullptr, 14, -1, nullptr},
    {"actSequenceEditor", "Sequence Editor", nullptr, 14, -1, nullptr},
    {"actSequenceOperatorPanel", "Operator Panel", "Ctrl+A", 15, -1, nullptr},
    // Tools: Data
    {"actImportData", "Import", "Ctrl+I", 28, -1, nullptr},
    {"actExport", "Export", nullptr, 27, -1, nullptr},
    {"actExportData", "Data", nullptr, 27, -1, nullptr},
    {"actExportGraph", "Graph", nullptr, 27, -1, nullptr},
    {"actMemory", "Memory", nullptr, 24, -1, nullptr},
    {"actOverlayManager", "Memory data Manager", "F8", 24, -1, nullptr},
    {"actSetMeasurementasOverlay", "Save Measure to Memory", "Shift+F8", 24, -1, nullptr},
    // Tools: Limits. The "Tools" button shows the picture of the current tool, 17 to 20.
    {"actLimitTools", "Tools", nullptr, 17, -1, nullptr},
    {"actLimitSelect", "Select", nullptr, 17, -1, nullptr},
    {"actLimitDraw", "Draw", nullptr, 18, -1, nullptr},
    {"actLimitEraser", "Eraser", "Del", 19, -1, nullptr},
    {"actLimitMove", "Move", nullptr, 20, -1, nullptr},
    {"actLimitModeHide", "&Hide", nullptr, -1, -1, nullptr},
    {"actLimitModeShow", "&Show", nullptr, -1, -1, nullptr},
    {"actLimitModeEdit", "&Edit", nullptr, -1, -1, nullptr},
    {"actUpperLimit", "Upper Limit", nullptr, 25, -1, nullptr},
    {"actNewUpperLimit", "New", nullptr, 25, -1, nullptr},
    {"actCopyToLowerLimit", "Copy", nullptr, 26, -1, nullptr},
    {"actDeleteUpperLimit", "Delete", nullptr, -1, 15, nullptr},
    {"actLowerLimit", "Lower Limit", nullptr, 26, -1, nullptr},
    {"actNewLowerLimit", "New", nullptr, 26, -1, nullptr},
    {"actCopyToUpperLimit", "Copy", nullptr, 25, -1, nullptr},
    {"actDeleteLowerLimit", "Delete", nullptr, -1, 15, nullptr},
    {"actZoomIn", "Zoom In", nullptr, 16, -1, nullptr},
    {"actZoomOut", "Zoom Out", nullptr, 21, -1, nullptr},
    // Settings: General and View
    {"actOptions", "Options", nullptr, 31, -1, nullptr},
    {"actDevice", "Device", nullptr, 32, -1, nullptr},
    {"actAudioDeviceSetup", "Audio Device Setup", nullptr, 32, -1, nullptr},
    {"actAudioDeviceCalibration", "Audio Device Calibration", nullptr, 33, -1, nullptr},
    {"actInfo", "Info", nullptr, -1, 12, nullptr},
    {"actAbout", "About", nullptr, -1, 7, nullptr},
    {"actCheckForUpdates", "Check for updates", nullptr, -1, 8, nullptr},
    {"actViewStatusBar", "Status Bar", nullptr, -1, -1, nullptr},
    {"actViewProperties", "Properties", nullptr, -1, -1, nullptr},
};

// Drop-down parents and the commands reached through them.
const struct
{
    // RefreshCommands and BuildRibbon both read this table. A parent's availability comes from its
    // items alone and overwrites what its own handler would give, so a new child command has to be
    // added here too or it cannot keep its parent enabled.
    const char *parent;
    // The arrays behind these lists live as long as the table, because initializing an aggregate
    // member this way extends their lifetime. Filling such a list by assignment in a function
    // would leave it pointing at a dead array.
    std::initializer_list<const char *> items;
} DropDowns[] = {
    {"actOverallControl", {"actStartAll", "actStopAll"}},
    {"actImpulse", {"actImpulseResponse"}},
    {"actSinusoidal", {"actSinusoidalImpedance", "actSinusoidalFrequencyResponse"}},
    {"actAnalyzer", {"actAnalyzerNarrowband", "actAnalyzerRTA"}},
    {"actOscilloscope", {"actOscilloscopeYT", "actOscilloscopeXY"}},
    {"actMeter",
     {"actMeterFrequency", "actMeterVoltage", "actMeterPressure", "actMeterDistortion", "actMeterPhase",
      "actMeterLCR"}},
    {"actSignal", {"actSignalWave", "actSignalNoise", "actSignalSweep"}},
    {"actMisc", {"actPlayer", "actRecorder"}},
    {"actSequence", {"actSequenceEditor", "actSequenceOperatorPanel"}},
    {"actExport", {"actExportData", "actExportGraph"}},
    {"actMemory", {"actOverlayManager", "actSetMeasurementasOverlay"}},
    {"actLimitTools",
     {"actLimitSelect", "actLimitDraw", "actLimitEraser", "actLimitMove", "actLimitModeHide", "actLimitModeShow",
      "actLimitModeEdit"}},
    {"actUpperLimit", {"actNewUpperLimit", "actCopyToLowerLimit", "actDeleteUpperLimit"}},
    {"actLowerLimit", {"actNewLowerLimit", "actCopyToUpperLimit", "actDeleteLowerLimit"}},
    {"actDevice", {"actAudioDeviceSetup", "actAudioDeviceCalibration"}},
    {"actInfo", {"actAbout", "actCheckForUpdates"}},
};

// Each name must exist in Commands, since CreateCommands uses the looked-up action without a null
// test. Qt ignores setChecked on an action that is not checkable, so a command the rules report as
// checked shows nothing unless it is listed here.
const char *const CheckableCommands[] = {"actViewStatusBar", "actViewProperties", "actLimitSelect",
                                         "actLimitDraw",     "actLimitEraser",    "actLimitMove",
                                         "actLimitModeHide", "actLimitModeShow",  "actLimitModeEdit"};

// Instrument classes by kind, matched by class name.
const struct
{
    // The comparison is on the exact class name, so a derived class needs a row of its own before
    // CountInstruments counts it.
    const char *className;
    int kind;
} InstrumentClasses[] = {
    {"TSineMeasureForm", 1},     {"TImpulseMeasureForm", 2},  {"TAnalyzerForm", 3},
    {"TOscilloscopeForm", 4},    {"TMultiMeterForm", 5},      {"TSignalGeneratorForm", 6},
    {"TPlayRecForm", 10},        {"TTSCalculatorForm", 50},   {"TPolarityMeasureForm", 51},
    {"TSplMeasureForm", 52},     {"TOperatorPanelForm", 100},
};

// Shared by loading, adding and saving: the stored values are File1 to File10. SaveRecentFiles
// clears unused slots up to this number and no further, so after lowering it the higher slots
// would stay in the store unread.
constexpr int MaxRecentFiles = 10;
const QString MainWindowSection = QStringLiteral("MainWindow");
const QString RecentSection = QStringLiteral("Recent File List");
const QString Title = QStringLiteral("Ixo");        // message boxes
const QString ProgramTitle = QStringLiteral("I x o"); // the main window

// Buttons show the caption as it stands ("Save as..." keeps its dots); menus show the mnemonic.
void SetCaption(QAction *action, const QString &caption)
{
    // The text goes first and the icon text is set explicitly, otherwise Qt derives the button
    // text from the menu text and strips the trailing dots. For "&Player" the menu keeps the
    // mnemonic and the button reads "Player"; "Save as..." is the same in both.
    action->setText(caption);
    action->setIconText(QString(caption).remove(QLatin1Char('&')));
}

QString VersionText(const versiondata &v)
{
    return QStringLiteral("%1.%2.%3.%4").arg(v.major).arg(v.minor).arg(v.release).arg(v.build);
}

} // namespace

// The order of construction matters: the parts that RefreshCommands touches come first, then the
// actions, then the ribbon that shows them, then the remaining handlers and the stored settings.
// An empty programFile is replaced by the path of the running executable, which the About box and
// the update check read their version from.
TIxoForm::TIxoForm(QWidget *owner, const QString &programFile, const QString &libraryFile)
    : QMainWindow(owner),
      programFile_(programFile.isEmpty() ? QCoreApplication::applicationFilePath() : programFile),
      libraryFile_(libraryFile)
{
    setObjectName(QStringLiteral("IxoForm"));
    // RefreshCommands ends by starting this timer, so it has to exist before the first refresh.
    // With a single shot of zero length, several refreshes during one event restart the same timer
    // and lead to one run of FollowActiveInstrument, once control is back in the event loop.
    followTimer_ = new QTimer(this);
    followTimer_->setSingleShot(true);
    followTimer_->setInterval(0);
    connect(followTimer_, &QTimer::timeout, this, &TIxoForm::FollowActiveInstrument);
    mdiArea_ = new QMdiArea(this);
    mdiArea_->setObjectName(QStringLiteral("MdiArea"));
    setCentralWidget(mdiArea_);
    workspaceHint_ = new TWorkspaceHint(mdiArea_);
    dockSites_ = new TDockSites(this);
    dockSites_->Changed = [this] { RefreshCommands(this); };
    ribbon_ = new TRibbon(this);
    setMenuWidget(ribbon_);
    statusLabel_ = new QLabel(this);
    statusBar()->setObjectName(QStringLiteral("StatusBar1"));
    statusBar()->addWidget(statusLabel_, 1);
    statusBar()->setFixedHeight(22);

    // With ribbon_ already set, each SetCommandHandler call in here runs a full RefreshCommands.
    // The workspace hint, the status label, the MDI area and the timer must therefore all be in
    // place before this line.
    CreateCommands();
    // Keys a popup is open for never reach the commands' shortcuts (Esc is Stop all).
    new TPopupKeys(this);
    BuildRibbon();
    // The frame's own named parts are components too: no instrument may take their names.
    for (const QString &name : std::as_const(actionOrder_))
        InsertComponent(actions_.value(name));
    InsertComponent(ribbon_);
    InsertComponent(mdiArea_);
    InsertComponent(statusBar());
    // Comes after the actions exist and before the first settled refresh below, so that the
    // instrument commands are not greyed for want of a handler.
    InstallInstrumentCommands();
    // The signal also comes when no sub-window is left active. The handler ignores its argument
    // and asks the MDI area again, so both cases take the same path.
    connect(mdiArea_, &QMdiArea::subWindowActivated, this, [this] { RefreshCommands(this); });

    // ApplyTheme works on the visualTheme value read here, so the two calls keep this order, as
    // they do after the Options dialog.
    LoadMainOptions();
    ApplyTheme();
    RefreshCommands(this);
    FormCreate();
    InstallFileCommands(*this);
    // The store finds its problems on any thread and with itself locked: the notice is shown later,
    // from this window's event loop.
    TRegistryStore::Shared().SetNoticeHandler(this, [this] {
        QMetaObject::invokeMethod(this, &TIxoForm::TellSettingsNotices, Qt::QueuedConnection);
    });
}

// Takes the frame apart in the reverse sense of its use: first the sources that could call back
// into it, then the instruments, and the registry last, because instruments may still look up
// components while they shut down.
TIxoForm::~TIxoForm()
{
    // Goes first so that the store cannot queue further notices for a frame that is going away.
    // Calls already queued are dropped by Qt together with the receiving object.
    TRegistryStore::Shared().RemoveNoticeHandler(this);
    // The MDI area outlives this body and reports activations while its windows are torn down.
    disconnect(mdiArea_, nullptr, this, nullptr);
    // Instruments leave the registry and stop their threads while this frame is still whole.
    const QList<QMdiSubWindow *> children = mdiArea_->subWindowList();
    // The instrument goes first, so whatever its shutdown asks of this frame (a command refresh
    // walking the sub-windows) finds every sub-window whole.
    for (QMdiSubWindow *child : children) {
        delete child->widget();
        delete child;
    }
    components_.clear();
}

// Works in two passes. All actions are created before the first handler is set, because setting a
// handler refreshes every command and RefreshCommands uses the looked-up actions without a null
// test.
void TIxoForm::CreateCommands()
{
    for (const CommandDef &def : Commands) {
        const QString name = QString::fromLatin1(def.name);
        auto *action = new QAction(this);
        SetCaption(action, QString::fromLatin1(def.caption));
        action->setObjectName(name);
        if (def.shortcut)
            action->setShortcut(QKeySequence(QString::fromLatin1(def.shortcut), QKeySequence::PortableText));
        if (def.hint)
            action->setToolTip(QString::fromLatin1(def.hint));
        // The picture numbers are stored as properties rather than icons, since the image lists
        // may come later; ImagesLoaded asks the ribbon to turn them into icons. RefreshCommands
        // rewrites the large number for the limit tools.
        action->setProperty(TRibbon::ImageIndexProperty, def.large);
        action->setProperty(TRibbon::SmallImageIndexProperty, def.small);
        // Shortcuts work wherever the frame or one of its children has the focus.
        action->setShortcutContext(Qt::WindowShortcut);
        // A shortcut works only when its action belongs to a widget. Adding the action to the
        // frame keeps keys such as F9 alive for commands that no ribbon group shows.
        addAction(action);
        // The slot captures the name, not a handler, so a handler installed or replaced later
        // takes effect without a new connection.
        connect(action, &QAction::triggered, this, [this, name] { RunCommand(name); });
        actions_.insert(name, action);
        actionOrder_.append(name);
    }
    for (const char *name : CheckableCommands)
        actions_.value(QString::fromLatin1(name))->setCheckable(true);

    SetCommandHandler(QStringLiteral("actAbout"), [this] { actAboutExecute(); });
    SetCommandHandler(QStringLiteral("actCheckForUpdates"), [this] { actCheckForUpdatesExecute(); });
    SetCommandHandler(QStringLiteral("actViewStatusBar"), [this] { actViewStatusBarExecute(); });
    SetCommandHandler(QStringLiteral("actExit"), [this] { actExitExecute(); });
    SetCommandHandler(QStringLiteral("actOptions"), [this] { actOptionsExecute(); });
    SetCommandHandler(QStringLiteral("actAudioDeviceSetup"), [this] { actAudioDeviceSetupExecute(); });
    SetCommandHandler(QStringLiteral("actViewProperties"), [this] { actViewPropertiesExecute(); });
    SetCommandHandler(QStringLiteral("actMeasurementSetProperties"), [this] { actMeasurementSetPropertiesExecute(); });
    SetCommandHandler(QStringLiteral("actMeasurementSetLockUnlock"), [this] { actMeasurementSetLockUnlockExecute(); });
}

// Lays out three tabs from the actions made by CreateCommands, taking the children of most
// drop-downs from DropDowns. A name missing from Commands would give a null action here, so the
// two have to be changed together.
void TIxoForm::BuildRibbon()
{
    auto a = [this](const char *name) { return actions_.value(QString::fromLatin1(name)); };
    auto items = [&](const char *parent) {
        QList<QAction *> list;
        for (const auto &d : DropDowns) {
            // Compares the text, since two equal string literals need not share one address. A
            // parent without a row gives an empty list.
            if (qstrcmp(d.parent, parent) == 0) {
                for (const char *item : d.items)
                    list.append(a(item));
            }
        }
        return list;
    };

    TRibbon *r = ribbon_;
    const int home = r->AddTab(QStringLiteral("Home"));
    const int tools = r->AddTab(QStringLiteral("Tools"));
    const int settings = r->AddTab(QStringLiteral("Settings"));

    int g = r->AddGroup(home, QStringLiteral("Control"));
    r->AddLargeButton(g, a("actStart"));
    r->AddLargeButton(g, a("actStop"));
    r->AddDropDown(g, a("actOverallControl"), items("actOverallControl"), true);

    g = r->AddGroup(home, QStringLiteral("Measurements"));
    r->AddDropDown(g, a("actImpulse"), items("actImpulse"), true);
    r->AddDropDown(g, a("actSinusoidal"), items("actSinusoidal"), true);
    r->AddSmallButton(g, a("actThieleSmall"));
    r->AddSmallButton(g, a("actPolarity"));
    r->AddSmallButton(g, a("actSpl"));
    r->AddLargeButton(g, a("actDataProcess"));

    g = r->AddGroup(home, QStringLiteral("Instruments"));
    for (const char *parent : {"actAnalyzer", "actOscilloscope", "actMeter", "actSignal"})
        r->AddDropDown(g, a(parent), items(parent), true);
    r->AddDropDown(g, a("actMisc"), items("actMisc"), false);
    r->AddDropDown(g, a("actSequence"), items("actSequence"), false);

    g = r->AddGroup(tools, QStringLiteral("Data"));
    r->AddLargeButton(g, a("actImportData"));
    r->AddDropDown(g, a("actExport"), items("actExport"), true);
    r->AddDropDown(g, a("actMemory"), items("actMemory"), true);

    g = r->AddGroup(tools, QStringLiteral("Limits"));
    // DropDowns lists the three modes flat beside the tools, which is what the availability rule
    // needs. The ribbon shows them one level deeper, so this drop-down is put together by hand
    // instead of through items(); a new limit tool has to be added in both places.
    auto *limitMode = new QMenu(QStringLiteral("Limit Mode"), this);
    limitMode->addAction(a("actLimitModeHide"));
    limitMode->addAction(a("actLimitModeShow"));
    limitMode->addAction(a("actLimitModeEdit"));
    r->AddDropDown(g, a("actLimitTools"),
                   {a("actLimitSelect"), a("actLimitDraw"), a("actLimitEraser"), a("actLimitMove"), nullptr,
                    limitMode->menuAction()},
                   true);
    r->AddDropDown(g, a("actUpperLimit"), items("actUpperLimit"), true);
    r->AddDropDown(g, a("actLowerLimit"), items("actLowerLimit"), true);

    g = r->AddGroup(settings, QStringLiteral("General"));
    r->AddLargeButton(g, a("actOptions"));
    r->AddDropDown(g, a("actDevice"), items("actDevice"), true);
    r->AddDropDown(g, a("actInfo"), items("actInfo"), false);

    g = r->AddGroup(settings, QStringLiteral("View"));
    r->AddCheckBox(g, a("actViewStatusBar"));
    r->AddCheckBox(g, a("actViewProperties"));

    r->SetApplicationMenu(QStringLiteral("Recent Measurements"),
                          {a("actNew"), a("actOpen"), nullptr, a("actSave"), a("actSaveas"), a("actCloseAll"),
                           nullptr, a("actPrint"), nullptr, a("actMeasurementSetLockUnlock"),
                           a("actMeasurementSetProperties")},
                          a("actExit"));
    // Opening a recent file belongs to the file commands; until they exist the list only informs.
    r->SetRecentItemsEnabled(handlers_.contains(QStringLiteral("actOpen")));
    r->SetCurrentTab(home);
}

// An empty function removes the handler and thereby greys the command; a non-empty one replaces
// what was there. The refresh makes the change visible at once, and it is skipped as long as there
// is no ribbon to refresh.
void TIxoForm::SetCommandHandler(const QString &action, std::function<void()> handler)
{
    if (handler)
        handlers_.insert(action, std::move(handler));
    else
        handlers_.remove(action);
    if (ribbon_)
        RefreshCommands(this);
}

// The one way from a name to its handler, for triggered actions and for calls from code such as
// AskSaveChanges. A command that is unknown, greyed or without handler does nothing and reports
// nothing, so the enabled state holds for callers in code as well.
void TIxoForm::RunCommand(const QString &name)
{
    QAction *action = actions_.value(name);
    const auto handler = handlers_.constFind(name);
    if (!action || !action->isEnabled() || handler == handlers_.constEnd())
        return;
    const std::function<void()> run = *handler; // the handler may replace itself
    run();
}

// To be called once the four image lists are filled, and again if they change. The ribbon gets the
// pixmaps first, because UpdateActionIcon has to draw on them; the window icon comes last, as it
// is taken from the finished icon of actAnalyzer. QPixmap ties this to the GUI thread.
void TIxoForm::ImagesLoaded()
{
    auto pixmaps = [](const QList<QImage> &images) {
        QList<QPixmap> list;
        for (const QImage &image : images)
            list.append(QPixmap::fromImage(image));
        return list;
    };
    ribbon_->SetImageLists(pixmaps(ImageList1), pixmaps(ImageList2), pixmaps(ImageList3), pixmaps(ImageList4));
    for (QAction *action : std::as_const(actions_))
        ribbon_->UpdateActionIcon(action);
    setWindowIcon(actions_.value(QStringLiteral("actAnalyzer"))->icon());
}

QString TIxoForm::StatusText() const
{
    return statusLabel_->text();
}

// Reads the values only; ApplyTheme brings the theme into effect. With nothing stored the theme is
// 1, which ApplyTheme shows as the light look, while 0 selects the dark one.
void TIxoForm::LoadMainOptions()
{
    Config config;
    visualTheme = config.ReadInteger(QStringLiteral("MainOptions"), QStringLiteral("VisualTheme"), 1);
    language = config.ReadInteger(QStringLiteral("MainOptions"), QStringLiteral("Language"), 1033);
}

void TIxoForm::ApplyTheme()
{
    // Any other value keeps the style chosen at start-up.
    if (visualTheme != 0 && visualTheme != 1)
        return;
    const bool dark = visualTheme == 0;
    SelectVisualStyle(dark ? VisualStyle::Black : VisualStyle::LightGray);
    ribbon_->SetLook(dark ? TRibbon::Look::Obsidian : TRibbon::Look::Silver);
    mdiArea_->setBackground(dark ? QColor(0x1c, 0x1d, 0x20) : QColor(0xb9, 0xc0, 0xc8));
}

// Translates one window into the plain values the command rules work on, so ComputeCommandStates
// needs no access to the form. The default state stands for a window that is no instrument or has
// already shut down.
InstrumentState TIxoForm::InstrumentStateOf(const QWidget *child) const
{
    InstrumentState state;
    // HasLimit and IsRunning do not change the instrument; the flags are plain reads.
    auto *form = const_cast<TBaseIxoInstrumentForm *>(qobject_cast<const TBaseIxoInstrumentForm *>(child));
    if (!form || form->IsShutDown())
        return state; // a window that is no instrument offers nothing and never runs
    state.running = form->IsRunning();
    state.canZoom = form->canZoom;
    state.canMemory = form->canMemory;
    state.canProcess = form->canProcess;
    state.canImport = form->canImport;
    state.canExportData = form->canExportData;
    state.canExportGraph = form->canExportGraph;
    state.canLimits = form->canLimits;
    state.canPrint = form->canPrint;
    // The limit ids are 1 for upper and 2 for lower, the same numbers the limit commands pass. An
    // instrument without limits is not asked, and both flags keep their defaults.
    if (form->canLimits) {
        state.hasUpperLimit = form->HasLimit(1);
        state.hasLowerLimit = form->HasLimit(2);
    }
    state.limitTool = form->limitTool;
    state.limitDisplayMode = form->limitMode;
    return state;
}

// Tells two cases apart: nullopt means no visible child window, while a default state means a
// child that offers nothing. A hidden child counts as none, which matters because
// CloseMeasurementSet hides each window before closing it.
std::optional<InstrumentState> TIxoForm::ActiveInstrumentState() const
{
    // The current child counts as active also while another application has the focus.
    const QMdiSubWindow *active = mdiArea_->currentSubWindow();
    if (!active || !active->isVisible())
        return std::nullopt;
    return InstrumentStateOf(active->widget());
}

// Recomputes everything the user sees of the command state from scratch: it gathers the frame's
// facts, asks ComputeCommandStates for the rules, combines them with the installed handlers, then
// updates actions, hint, counts and title. It may be called at any moment once the actions exist;
// the argument is ignored and is there for callers that pass a sender.
void TIxoForm::RefreshCommands(QObject *)
{
    FrameState frame;
    frame.setOpen = Mset.isOpen;
    frame.setLocked = Mset.locked != 0;
    // isVisibleTo asks whether the bar would show if the frame did. A plain isVisible would report
    // it hidden before the frame's first show, although the user never switched it off.
    frame.statusBarVisible = statusBar()->isVisibleTo(this);
    frame.hasOperatorPanel = HasInstrumentOfClass(QStringLiteral("TOperatorPanelForm"));
    frame.hasSequenceEditor = HasInstrumentOfClass(QStringLiteral("TSequencerForm"));
    frame.hasPropertyWindow = PropertyWindow() != nullptr;
    frame.propertyWindowShown = dockSites_ && dockSites_->IsShown();
    const CommandStates states = ComputeCommandStates(frame, ActiveInstrumentState());

    // The results are merged into ruleEnabled_ instead of replacing it. A command the rules leave
    // out this time keeps its last answer, and one they never mentioned counts as allowed further
    // down.
    for (auto it = states.enabled.constBegin(); it != states.enabled.constEnd(); ++it)
        ruleEnabled_.insert(it.key(), it.value());

    // A drop-down parent is available when any command it opens is.
    QHash<QString, bool> available;
    // Starts with the commands that have a handler; the loop after it then overwrites each parent.
    // For example, actMemory becomes available through actOverlayManager even though no handler is
    // installed for actMemory itself.
    for (const QString &name : std::as_const(actionOrder_))
        available.insert(name, handlers_.contains(name));
    for (const auto &d : DropDowns) {
        bool any = false;
        for (const char *item : d.items)
            any = any || available.value(QString::fromLatin1(item));
        available.insert(QString::fromLatin1(d.parent), any);
    }
    // Both conditions must hold: the rules allow the command, and there is something to run or to
    // open. RunCommand relies on this state, so a command greyed here cannot be run by shortcut or
    // from code either.
    for (const QString &name : std::as_const(actionOrder_))
        actions_.value(name)->setEnabled(ruleEnabled_.value(name, true) && available.value(name));

    // Clicking a checkable action makes Qt flip its mark before the handler runs. Writing the
    // computed state back makes the mark follow the real state, for instance one marked limit tool
    // instead of two.
    for (auto it = states.checked.constBegin(); it != states.checked.constEnd(); ++it) {
        if (QAction *action = actions_.value(it.key()))
            action->setChecked(it.value());
    }
    for (auto it = states.hints.constBegin(); it != states.hints.constEnd(); ++it) {
        if (QAction *action = actions_.value(it.key()))
            action->setToolTip(it.value());  // the empty text gives the action's caption back
    }
    SetCaption(actions_.value(QStringLiteral("actMeasurementSetLockUnlock")), states.lockCaption);
    // A missing caption leaves the button as it was. The picture number is read without a test of
    // its own, so the rules have to deliver caption and picture together. The icon must be redrawn
    // explicitly, because changing the property alone does not do it.
    if (states.limitToolsCaption) {
        QAction *toolsAction = actions_.value(QStringLiteral("actLimitTools"));
        SetCaption(toolsAction, *states.limitToolsCaption);
        toolsAction->setProperty(TRibbon::ImageIndexProperty, *states.limitToolsImage);
        ribbon_->UpdateActionIcon(toolsAction);
    }

    workspaceHint_->Update(Mset.isOpen, !InstrumentWindows().isEmpty());
    if (frame.statusBarVisible) {
        // Every child window that has not shut down counts towards the total, including one that
        // is no instrument; such a window gets the default state and adds nothing to the running
        // count. While the bar is hidden the counting is skipped, and the refresh after showing it
        // brings the text up to date.
        int total = 0;
        int running = 0;
        for (const QMdiSubWindow *child : mdiArea_->subWindowList()) {
            const auto *form = qobject_cast<const TBaseIxoInstrumentForm *>(child->widget());
            if (form && form->IsShutDown())
                continue; // closed from its close box, not deleted yet
            ++total;
            if (InstrumentStateOf(child->widget()).running)
                ++running;
        }
        statusLabel_->setText(QStringLiteral(" Total : %1  /  Running : %2").arg(total).arg(running));
    }

    // A set named Woofer stored in a file a.dat gives "Woofer [a.dat]" in the ribbon, and the same
    // followed by " - " and the program title in the window. A set that was never saved shows its
    // name alone, and with no name the window carries just the program title.
    const QString document = Mset.fileName.isEmpty()
                                 ? Mset.name
                                 : Mset.name + QStringLiteral(" [") + QFileInfo(Mset.fileName).fileName() +
                                       QLatin1Char(']');
    ribbon_->SetDocumentName(document);
    setWindowTitle(document.isEmpty() ? ProgramTitle : document + QStringLiteral(" - ") + ProgramTitle);
    // The property window is brought up to date later, from the event loop. Doing it here would
    // send it a message in the middle of whatever caused the refresh, possibly while a window is
    // being created or torn down.
    followTimer_->start();
}

// Runs from the zero timer after a refresh. It compares the active instrument with the form
// already shown, so repeated refreshes do not rebuild the display; with no active instrument it
// sends a zero handle, which differs from the shown form just once.
void TIxoForm::FollowActiveInstrument()
{
    auto *window = qobject_cast<TObjectPropForm *>(PropertyWindow());
    if (!window)
        return;
    TBaseIxoInstrumentForm *active = ActiveInstrument();
    if (window->ShownForm == active)
        return;
    SendMessage(window->Handle(), WM_SHOW_PROPERTIES, 0, active ? qintptr(active->Handle()) : 0);
}

// Restores what was stored about the window and the recent files, as the last steps of
// construction before the file commands are installed. The property window and the set of the
// command line wait for FormShow.
void TIxoForm::FormCreate()
{
    setAcceptDrops(false); // dropped files are taken once the file commands exist
    Config config;
    // The first start, with no placement stored, gives the instruments the whole screen; restoring
    // the window then brings back the classic 900 x 700.
    const int firstState = config.KeyExists(MainWindowSection) ? 0 : 2;
    RestorePlacement(config.ReadInteger(MainWindowSection, QStringLiteral("LastWidth"), 900),
                     config.ReadInteger(MainWindowSection, QStringLiteral("LastHeight"), 700),
                     config.ReadInteger(MainWindowSection, QStringLiteral("LastTop"), 0),
                     config.ReadInteger(MainWindowSection, QStringLiteral("LastLeft"), 0),
                     config.ReadInteger(MainWindowSection, QStringLiteral("LastState"), firstState));

    recentFiles.clear();
    for (int n = 1; n <= MaxRecentFiles; ++n) {
        const QString file = config.ReadString(RecentSection, QStringLiteral("File%1").arg(n), QString());
        // Skips gaps and repeated names, ignoring case, so the list may come out shorter than the
        // stored one. Of two spellings of one path the one with the lower number stays, which is
        // the more recent.
        if (!file.isEmpty() && !recentFiles.contains(file, Qt::CaseInsensitive))
            recentFiles.append(file);
    }
    FillRecentItems();
}

// The state numbers are those FormClose writes: 0 normal, 1 minimized, 2 maximized; anything else
// is taken as normal. Size and position are set before the state, so that a maximized window has
// this rectangle to return to when it is restored.
void TIxoForm::RestorePlacement(int width, int height, int top, int left, int state)
{
    // A stored size too small to find the window again is taken as no size at all.
    const QRect stored = RestoredGeometry(left, top, width >= 200 ? width : 900, height >= 150 ? height : 700);
    resize(stored.size());
    move(ReachablePosition(stored));
    if (state == 1)
        setWindowState(Qt::WindowMinimized);
    else if (state == 2)
        setWindowState(Qt::WindowMaximized);
    else
        setWindowState(Qt::WindowNoState);
}

// Qt sends a show event each time the window appears, also after it was hidden. The flag lets
// FormShow run for the first one alone; without it the command-line set would be opened again. It
// is set before the call, so a show event arriving during FormShow does not start it a second
// time.
void TIxoForm::showEvent(QShowEvent *event)
{
    QMainWindow::showEvent(event);
    if (!shown_) {
        shown_ = true;
        FormShow();
    }
}

// Does the part of the start-up that needs a visible frame. The status bar comes first, then the
// docked property window, then the set, and the closing refresh covers all three.
void TIxoForm::FormShow()
{
    Config config;
    statusBar()->setVisible(config.ReadInteger(MainWindowSection, QStringLiteral("ViewStatusBar"), 1) != 0);
    if (!HasInstrumentOfClass(QStringLiteral("TObjectPropForm"))) {
        auto *window = new TObjectPropForm(this);
        // The property window gets the audio device dialog as a callback, so it needs no knowledge
        // of that form. The dialog is owned by the form passed in and lives on the stack until it
        // is closed.
        window->AudioDeviceSetup = [](TBaseIxoForm *form) {
            TAudioDevSetupForm dialog(form);
            dialog.ShowModal();
        };
        // Attached before restoring, since the stored docking layout can be applied only to a
        // window the dock sites already know.
        dockSites_->Attach(window);
        dockSites_->Restore();
    }
    // The instruments of the set are made after the property window, which they are given.
    if (OpenCommandLineSet)
        OpenCommandLineSet();
    RefreshCommands(this);
}

// FormClose already takes the measurement set down, so the question has to come before it. After a
// refusal nothing has been saved or closed, and the frame goes on as before.
void TIxoForm::closeEvent(QCloseEvent *event)
{
    if (!AskSaveChanges()) {
        event->ignore();
        return;
    }
    FormClose();
    event->accept();
}

// Asks when a set is open and has changes; otherwise it agrees at once without a box. No lets the
// closing go on and gives the changes up, while Cancel returns false and stops it.
bool TIxoForm::AskSaveChanges()
{
    if (!Mset.isOpen || !Mset.modified)
        return true;
    const IModalUi::Button answer =
        ModalUi().MessageBox(Title, QStringLiteral("Save changes to ") + Mset.name + QStringLiteral(" before close?"),
                             IModalUi::YesNoCancel, IModalUi::Question);
    if (answer == IModalUi::Yes) {
        RunCommand(QStringLiteral("actSave"));
        return true;
    }
    return answer == IModalUi::No;
}

// Writes all window settings before it closes the set, while the frame and the dock sites still
// show the layout to be remembered. The flush stands after the set is closed, so that settings
// written by closing instruments are included.
void TIxoForm::FormClose()
{
    SaveRecentFiles();
    Config config;
    int state = 0;
    if (windowState() & Qt::WindowMinimized)
        state = 1;
    else if (windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen))
        state = 2;
    config.WriteInteger(MainWindowSection, QStringLiteral("LastWidth"), width());
    config.WriteInteger(MainWindowSection, QStringLiteral("LastHeight"), height());
    config.WriteInteger(MainWindowSection, QStringLiteral("LastTop"), y());
    config.WriteInteger(MainWindowSection, QStringLiteral("LastLeft"), x());
    config.WriteInteger(MainWindowSection, QStringLiteral("LastState"), state);
    config.WriteBool(MainWindowSection, QStringLiteral("ViewStatusBar"), statusBar()->isVisibleTo(this));
    dockSites_->Save();
    CloseMeasurementSet();
    // Settings that cannot be saved are told while the window is still there.
    TRegistryStore::Shared().Flush();
    TellSettingsNotices();
}

// Shows the settings problems collected by the store. It is reached through the event loop during
// normal work and called directly by FormClose, so it can be entered again while its own box is
// open; the flag turns that second call away.
void TIxoForm::TellSettingsNotices()
{
    // One box at a time: notices found while one is open follow when it closes.
    if (tellingSettings_)
        return;
    tellingSettings_ = true;
    const auto done = qScopeGuard([this] { tellingSettings_ = false; });
    // Takes the notices in batches until none is left, each batch in one box with blank lines
    // between its entries. Notices that arrive while a box is open are picked up by the next
    // round, which is why the call turned away above loses nothing.
    for (QStringList notices; !(notices = TRegistryStore::Shared().TakeNotices()).isEmpty();)
        ModalUi().MessageBox(Title, notices.join(QStringLiteral("\n\n")), IModalUi::OkOnly, IModalUi::Warning);
}

// Closes the windows one by one, the most recently created first, and then resets the set's data.
// The list is fetched anew in each round, because closing one window may take others with it and a
// stored list would then hold dead pointers.
void TIxoForm::CloseMeasurementSet()
{
    QApplication::setOverrideCursor(Qt::WaitCursor);
    Mset.sequence.clear();
    while (!mdiArea_->subWindowList().isEmpty()) {
        // Closing may delete the sub-window at once or leave it for later deletion. The QPointer
        // covers both: it is null in the first case, so the delete below does nothing, and in the
        // second the window is removed immediately and cannot turn up in the next round.
        QPointer<QMdiSubWindow> child = mdiArea_->subWindowList().last();
        child->hide();
        if (!child->close()) {
            child->show();
            break; // a window that refuses to close keeps its place instead of looping forever
        }
        delete child.data(); // closing is synchronous: the window is gone when this returns
        repaint();
    }
    Mset.isOpen = false;
    Mset.author.clear();
    Mset.company.clear();
    Mset.fileName.clear();
    Mset.modified = false;
    Mset.locked = 0;
    Mset.lockHash.clear();
    Mset.manufacturer.clear();
    Mset.model.clear();
    Mset.name.clear();
    Mset.notes.clear();
    Mset.serialNumber.clear();
    QApplication::restoreOverrideCursor();
}

// Puts the current file at the front of the list in memory. FillRecentItems has to follow to show
// it in the ribbon, and SaveRecentFiles stores it when the frame closes. A set without a file name
// changes nothing.
void TIxoForm::AddRecentFile()
{
    if (Mset.fileName.isEmpty())
        return;
    qsizetype at = -1;
    for (qsizetype i = 0; i < recentFiles.size() && at < 0; ++i) {
        if (recentFiles[i].compare(Mset.fileName, Qt::CaseInsensitive) == 0)
            at = i;
    }
    // The size stays within the limit in both cases. With ten entries, a known file is removed and
    // put in front, which leaves ten; a new one drops the oldest first, which leaves ten as well.
    if (at >= 0)
        recentFiles.removeAt(at); // the current spelling replaces the stored one
    else if (recentFiles.size() >= MaxRecentFiles)
        recentFiles.removeLast();
    recentFiles.prepend(Mset.fileName);
}

void TIxoForm::FillRecentItems()
{
    // The ribbon lists them most recent first.
    ribbon_->SetRecentItems(recentFiles);
}

void TIxoForm::SaveRecentFiles()
{
    Config config;
    const int count = int(qMin<qsizetype>(recentFiles.size(), MaxRecentFiles));
    for (int i = 0; i < count; ++i)
        config.WriteString(RecentSection, QStringLiteral("File%1").arg(i + 1), recentFiles[i]);
    // Clears the slots behind the last entry. With three files in the list, File4 to File10 are
    // deleted; otherwise entries from a longer list would come back at the next start.
    for (int n = count + 1; n <= MaxRecentFiles; ++n)
        config.DeleteValue(RecentSection, QStringLiteral("File%1").arg(n));
}

// Counts the open windows whose class has a row in InstrumentClasses; kind 0 counts all of those.
// A window that has shut down but is not deleted yet is left out, so a closed instrument frees its
// place at once.
int TIxoForm::CountInstruments(int kind) const
{
    int count = 0;
    for (const QMdiSubWindow *child : mdiArea_->subWindowList()) {
        if (!child->widget())
            continue;
        const auto *form = qobject_cast<const TBaseIxoInstrumentForm *>(child->widget());
        if (form && form->IsShutDown())
            continue;
        const char *className = child->widget()->metaObject()->className();
        for (const auto &c : InstrumentClasses) {
            if (qstrcmp(c.className, className) == 0 && (kind == 0 || kind == c.kind))
                ++count;
        }
    }
    return count;
}

// Looks in the component registry, not in the MDI area, so it also finds windows outside that
// area, such as the docked property window. The match is on the exact class name: a base class is
// not found through its derived class.
bool TIxoForm::HasInstrumentOfClass(const QString &className) const
{
    const QByteArray wanted = className.toLatin1();
    for (const QObject *component : Components()) {
        if (wanted == component->metaObject()->className())
            return true;
    }
    return false;
}

int TIxoForm::CompareVersions(const versiondata &server, const versiondata &running)
{
    const quint32 s[4] = {server.major, server.minor, server.release, server.build};
    const quint32 r[4] = {running.major, running.minor, running.release, running.build};
    for (int i = 0; i < 4; ++i) {
        if (s[i] > r[i])
            return 0;
        if (s[i] < r[i])
            return -1;
    }
    return -1;
}

// Takes the sheet's lines into the set, then tells each child window that handles messages to
// bring its own state up to date. The frame refreshes first, so title and commands already fit the
// new values when the windows react.
void TIxoForm::ApplyPropertyValues(const QStringList &valueLines)
{
    ApplyMsetProperties(Mset, valueLines);
    RefreshCommands(this);
    for (QMdiSubWindow *child : mdiArea_->subWindowList()) {
        if (auto *target = dynamic_cast<TMessageTarget *>(child->widget()))
            Perform(target->Handle(), WM_UPDATE_STATE, 0, 0);
    }
}

// Tells the user about the two failures and stays quiet for the other outcomes. The refresh runs
// in every case, since the lock decides which commands are enabled and what the Lock command is
// called.
void TIxoForm::ApplyLockValues(const QStringList &valueLines)
{
    switch (ApplyMsetLock(Mset, valueLines)) {
    case LockOutcome::WrongPassword:
        ModalUi().MessageBox(Title, QStringLiteral("The password you entered is incorrect.\nTry again"),
                             IModalUi::OkOnly, IModalUi::Error);
        break;
    case LockOutcome::Mismatch:
        ModalUi().MessageBox(Title, QStringLiteral("The passwords you entered doesn't match"), IModalUi::OkOnly,
                             IModalUi::Error);
        break;
    default:
        break;
    }
    RefreshCommands(this);
}

void TIxoForm::actMeasurementSetPropertiesExecute()
{
    RunMsetPropertiesSheet(this, Mset, propertySheet);
}

void TIxoForm::actMeasurementSetLockUnlockExecute()
{
    RunMsetLockSheet(this, Mset, propertySheet);
}

// Called with the sheet still open, to apply its values. Without a sheet there is nothing to read,
// and the call does nothing.
void TIxoForm::UpdateProperties(QObject *)
{
    if (propertySheet)
        ApplyPropertyValues(propertySheet->PropertyValues);
}

void TIxoForm::UpdateLock(QObject *)
{
    if (propertySheet)
        ApplyLockValues(propertySheet->PropertyValues);
}

// The inner block destroys the dialog before the options are read back, so anything it stores
// while closing is included. Reading and applying happen whatever the answer was, since unchanged
// settings give the same look again.
void TIxoForm::actOptionsExecute()
{
    {
        TOptionsForm dialog(this);
        dialog.ShowModal();
    }
    LoadMainOptions();
    ApplyTheme();
}

void TIxoForm::actAudioDeviceSetupExecute()
{
    TAudioDevSetupForm dialog(this);
    dialog.ShowModal();
}

void TIxoForm::actViewPropertiesExecute()
{
    if (!HasInstrumentOfClass(QStringLiteral("TObjectPropForm")))
        return;
    dockSites_->ToggleProperties();
    RefreshCommands(this);
}

// Numbers the lists from 1 to 4; any other number gives an empty list. The copies are cheap,
// because QList shares its data until one side changes it.
QList<QImage> TIxoForm::ImageList(int number) const
{
    switch (number) {
    case 1:
        return ImageList1;
    case 2:
        return ImageList2;
    case 3:
        return ImageList3;
    case 4:
        return ImageList4;
    default:
        return {};
    }
}

void TIxoForm::HideDockPanels()
{
    dockSites_->HideAutoHidden();
}

void TIxoForm::actAboutExecute()
{
    TAboutForm about(this, programFile_, libraryFile_);
    about.exec();
}

// Asks the server while the wait cursor is shown, and restores the cursor before any box opens. An
// all-zero version stands for no answer and ends the check, as comparing it would report the
// program as up to date.
void TIxoForm::actCheckForUpdatesExecute()
{
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const versiondata latest = FetchLatestVersion();
    QApplication::restoreOverrideCursor();
    const versiondata running = GetFileVersion(programFile_);
    if (latest.IsZero()) {
        ModalUi().MessageBox(Title, QStringLiteral("The Update service is currently unavailable!\nPlase try later."),
                             IModalUi::OkOnly, IModalUi::Warning);
        return;
    }
    const QString caption = QStringLiteral("Check for updates");
    if (CompareVersions(latest, running) == 0) {
        const QString text = QStringLiteral("A new version of Ixo is available (") + VersionText(latest) +
                             QStringLiteral(") is availble.\nDo you want to start download?");
        if (ModalUi().MessageBox(caption, text, IModalUi::YesNo, IModalUi::Question) == IModalUi::Yes)
            ModalUi().OpenUrl(UpdateQueryPrefix() + QString(ProductId) + QStringLiteral("&type=d"));
        return;
    }
    ModalUi().MessageBox(caption, QStringLiteral("Ixo (") + VersionText(running) + QStringLiteral(") is already up to date.\n"),
                         IModalUi::OkOnly, IModalUi::Information);
}

void TIxoForm::actViewStatusBarExecute()
{
    statusBar()->setVisible(!statusBar()->isVisibleTo(this));
    RefreshCommands(this);
}

void TIxoForm::actExitExecute()
{
    close();
}

// Messages from instruments and dialogs arrive here. WM_UPDATE_STATE asks for a refresh;
// WM_SET_MODIFIED sets the changed flag with 1, clears it with 0 and ignores other values. The
// flag alone causes no refresh, so a sender that needs one sends WM_UPDATE_STATE too.
qintptr TIxoForm::WndProc(quint32 message, quintptr, qintptr lParam)
{
    switch (message) {
    case WM_UPDATE_STATE:
        RefreshCommands(this);
        break;
    case WM_SET_MODIFIED:
        if (lParam == 1)
            Mset.modified = true;
        else if (lParam == 0)
            Mset.modified = false;
        break;
    default:
        break;
    }
    return 0;
}

// --- component registry --------------------------------------------------------------------------

QList<QObject *> TIxoForm::Components() const
{
    QList<QObject *> live;
    for (const QPointer<QObject> &component : components_) {
        if (component)
            live.append(component.data());
    }
    return live;
}

// Adding a component twice or adding null has no effect. The registry does not own what it holds.
void TIxoForm::InsertComponent(QObject *component)
{
    if (!component)
        return;
    for (const QPointer<QObject> &known : std::as_const(components_)) {
        if (known == component)
            return;
    }
    components_.append(QPointer<QObject>(component));
}

void TIxoForm::RemoveComponent(QObject *component)
{
    // Entries whose object is already gone are swept out on the same pass, which keeps the list
    // from growing over a long session.
    components_.removeIf([component](const QPointer<QObject> &known) { return !known || known == component; });
}

bool TIxoForm::IsComponentNameUsed(const QString &name) const
{
    return IsComponentNameTaken(Components(), name);
}

// Lists the instruments in the order they were made, leaving out other windows and those already
// shut down. The result is a snapshot: a caller that runs handlers or boxes while walking it has
// to expect windows to close meanwhile.
QList<TBaseIxoInstrumentForm *> TIxoForm::InstrumentWindows() const
{
    QList<TBaseIxoInstrumentForm *> forms;
    for (const QMdiSubWindow *child : mdiArea_->subWindowList(QMdiArea::CreationOrder)) {
        auto *form = qobject_cast<TBaseIxoInstrumentForm *>(child->widget());
        if (form && !form->IsShutDown())
            forms.append(form);
    }
    return forms;
}

// The instrument the commands work on, or null when the current child is hidden, is no instrument
// or has shut down. It uses the same tests as ActiveInstrumentState, so an enabled command
// normally finds its target, and the handlers still check for null.
TBaseIxoInstrumentForm *TIxoForm::ActiveInstrument() const
{
    const QMdiSubWindow *active = mdiArea_->currentSubWindow();
    if (!active || !active->isVisible())
        return nullptr;
    auto *form = qobject_cast<TBaseIxoInstrumentForm *>(active->widget());
    return form && !form->IsShutDown() ? form : nullptr;
}

TBaseIxoForm *TIxoForm::PropertyWindow() const
{
    for (QObject *component : Components()) {
        if (qstrcmp(component->metaObject()->className(), "TObjectPropForm") == 0)
            return qobject_cast<TBaseIxoForm *>(component);
    }
    return nullptr;
}

// --- instrument factory --------------------------------------------------------------------------

bool TIxoForm::RefuseComponentName(const QString &name)
{
    QString problem;
    if (!IsValidInstrumentName(name))
        problem = QLatin1Char('\'') + name + QStringLiteral("' is not a valid component name");
    else if (IsComponentNameUsed(name))
        problem = QStringLiteral("A component named ") + name + QStringLiteral(" already exists");
    if (problem.isEmpty())
        return false;
    ModalUi().MessageBox(Title, problem, IModalUi::OkOnly, IModalUi::Error);
    return true;
}

// The single path for making an instrument window. It returns null after an unknown kind, a
// refused window or name, or an exception from the construction; apart from the unknown kind, the
// user has been told by then.
TBaseIxoInstrumentForm *TIxoForm::CreateInstrument(const QString &name, int kind, int subkind)
{
    // Asking for an instrument changes the set, whether or not one comes of it.
    Mset.modified = true;
    bool known = false;
    for (const InstrumentKind &row : InstrumentKinds())
        known = known || row.kind == kind;
    // The tests run from left to right and stop at the first that fails, so one refusal shows one
    // box. Room is checked before the name, as another name would not help when there is no room.
    if (!known || RefuseNewWindow(kind) || RefuseComponentName(name))
        return nullptr;
    TBaseIxoInstrumentForm *form = nullptr;
    try {
        // The property window is handed in here, which is why FormShow creates it before any
        // instrument of the set.
        form = ConstructInstrument(this, PropertyWindow(), kind, subkind, name, &Mset);
    } catch (const std::exception &e) {
        ModalUi().MessageBox(Title, QString::fromLocal8Bit(e.what()), IModalUi::OkOnly, IModalUi::Error);
        return nullptr;
    }
    if (form) {
        // The form is placed through the sub-window that holds it. A form whose parent is no
        // QMdiSubWindow gives null here, and PlaceNewWindow leaves it alone.
        PlaceNewWindow(qobject_cast<QMdiSubWindow *>(form->parentWidget()));
        form->update();
    }
    RefreshCommands(this);
    return form;
}

// Gives a new window a position that takes account of the visible windows already open. Minimized
// or maximized windows are left as they are, since setting a geometry would work against their
// state.
void TIxoForm::PlaceNewWindow(QMdiSubWindow *sub)
{
    if (!sub || (sub->windowState() & (Qt::WindowMinimized | Qt::WindowMaximized)))
        return;
    const QRect area = WorkspaceArea(mdiArea_->viewport());
    QList<QRect> open;
    for (const QMdiSubWindow *other : mdiArea_->subWindowList(QMdiArea::CreationOrder)) {
        if (other != sub && other->isVisible() && !other->isMinimized())
            open.append(other->geometry());
    }
    // A window larger than the workspace is cut to fit first, and the position is then worked out
    // for that reduced size. The title bar height serves as the step, so that a shifted window
    // leaves the title of the one beneath it readable.
    const QSize size = sub->size().boundedTo(area.size());
    const int step = sub->style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, sub);
    sub->setGeometry(QRect(NewWindowPosition(size, area, open, step), size));
}

// Finds the lowest free number: with Meter1 and Meter3 in use it offers Meter2. The search ends
// because the registry is finite.
QString TIxoForm::MakeDefaultName(const QString &word) const
{
    for (int n = 1;; ++n) {
        const QString candidate = word + QString::number(n);
        if (!IsComponentNameUsed(candidate))
            return candidate;
    }
}

bool TIxoForm::RefuseNewWindow(int kind)
{
    // Every set the program writes can be opened again.
    const QString why = NewWindowRefusal(InstrumentWindows(), kind);
    if (why.isEmpty())
        return false;
    ModalUi().MessageBox(Title, QStringLiteral("The instrument cannot be created!\n") + why +
                                    QStringLiteral("\nClose an instrument to make room."),
                         IModalUi::OkOnly, IModalUi::Error);
    return true;
}

// Asks whether an analyzer may change to the given FFT length with the present windows open; an
// empty text means yes. A window that is not among the open instruments also gets the empty text.
QString TIxoForm::OpeningCostRefusal(const QObject *window, int analyzerFftSize) const
{
    const QList<TBaseIxoInstrumentForm *> open = InstrumentWindows();
    for (const TBaseIxoInstrumentForm *form : open) {
        if (form == window)
            return FftLengthRefusal(open, *form, analyzerFftSize);
    }
    return QString();
}

// Handles the commands made from the InstrumentKinds table. A row without a word is the operator
// panel, which has a fixed name and asks no question; the others propose a free default name. A
// cancelled or emptied box creates nothing and leaves the set unmodified.
void TIxoForm::actCreateInstrumentExecute(const InstrumentKind &row)
{
    if (!row.word) {
        actSequenceOperatorPanelExecute();
        return;
    }
    // A window that cannot be made is refused before its name is asked.
    if (RefuseNewWindow(row.kind))
        return;
    const std::optional<QString> name = ModalUi().InputBox(
        QString::fromLatin1(row.boxTitle), QString::fromLatin1(row.boxPrompt), MakeDefaultName(QString::fromLatin1(row.word)));
    if (!name || name->isEmpty())
        return;
    // CreateInstrument repeats the check for room, which is needed because the state may have
    // changed while the name box was open.
    CreateInstrument(*name, row.kind, row.subkind);
}

// A set has one operator panel at most, so with one present the command does nothing. Kind 100 is
// the number this class has in InstrumentClasses.
void TIxoForm::actSequenceOperatorPanelExecute()
{
    if (HasInstrumentOfClass(QStringLiteral("TOperatorPanelForm")))
        return;
    CreateInstrument(QStringLiteral("OperatorPanel"), 100, 0);
}

// The editor is modal and lives in the inner block. The refresh inside lets the commands show its
// presence; the message after the block is sent once the editor is destroyed, so the state
// computed then no longer includes it.
void TIxoForm::actSequenceEditorExecute()
{
    const QString name = QStringLiteral("Sequencer");
    if (RefuseComponentName(name))
        return;
    {
        TSequencerForm editor(this, nullptr, 0, 0, name, &Mset);
        RefreshCommands(this);
        editor.ShowModal();
    }
    SendMessage(Handle(), WM_UPDATE_STATE, 0, 0);
}

void TIxoForm::actAudioDeviceCalibrationExecute()
{
    const QString name = QStringLiteral("DevCalibrationForm");
    if (RefuseComponentName(name))
        return;
    TDevCalibrationForm dialog(this, nullptr, 0, 0, name, &Mset);
    dialog.ShowModal();
}

// --- instrument commands -------------------------------------------------------------------------

void TIxoForm::InstallInstrumentCommands()
{
    auto install = [this](const char *action, std::function<void()> handler) {
        SetCommandHandler(QString::fromLatin1(action), std::move(handler));
    };
    // Each handler keeps a reference to its row rather than a copy, so the table must outlive the
    // frame. A new instrument kind gets its command from its row, provided that the action named
    // there exists in Commands.
    for (const InstrumentKind &row : InstrumentKinds())
        install(row.action, [this, &row] { actCreateInstrumentExecute(row); });
    install("actSequenceEditor", [this] { actSequenceEditorExecute(); });
    install("actAudioDeviceCalibration", [this] { actAudioDeviceCalibrationExecute(); });

    install("actStart", [this] { actStartExecute(); });
    install("actStop", [this] { actStopExecute(); });
    install("actStartAll", [this] { actStartAllExecute(); });
    install("actStopAll", [this] { actStopAllExecute(); });
    install("actStartOperator", [this] { actStartOperatorExecute(); });
    install("actRestartOperator", [this] { actRestartOperatorExecute(); });
    // Limit id 1 is the upper line and 2 the lower. The copy commands pass source and target, so
    // "Copy" in the upper limit menu is 1 to 2.
    install("actNewUpperLimit", [this] { actNewLimitExecute(1); });
    install("actNewLowerLimit", [this] { actNewLimitExecute(2); });
    install("actDeleteUpperLimit", [this] { actDeleteLimitExecute(1); });
    install("actDeleteLowerLimit", [this] { actDeleteLimitExecute(2); });
    install("actCopyToLowerLimit", [this] { actCopyLimitExecute(1, 2); });
    install("actCopyToUpperLimit", [this] { actCopyLimitExecute(2, 1); });
    // The numbers become limitTool and limitMode of the active instrument, and the command rules
    // read them back from there to mark the right entry. Changing one here means changing it in
    // those rules too.
    install("actLimitSelect", [this] { actLimitToolExecute(0); });
    install("actLimitDraw", [this] { actLimitToolExecute(1); });
    install("actLimitEraser", [this] { actLimitToolExecute(2); });
    install("actLimitMove", [this] { actLimitToolExecute(3); });
    install("actLimitModeHide", [this] { actLimitModeExecute(0); });
    install("actLimitModeShow", [this] { actLimitModeExecute(1); });
    install("actLimitModeEdit", [this] { actLimitModeExecute(2); });
    install("actSetMeasurementasOverlay", [this] { actSetMeasurementasOverlayExecute(); });
    install("actDataProcess", [this] { actDataProcessExecute(); });
    install("actImportData", [this] { actImportDataExecute(); });
    install("actExportData", [this] { actExportDataExecute(); });
    install("actExportGraph", [this] { actExportGraphExecute(); });
    install("actOverlayManager", [this] { actOverlayManagerExecute(); });
    install("actPrint", [this] { actPrintExecute(); });
    install("actZoomIn", [this] { actZoomInExecute(); });
    install("actZoomOut", [this] { actZoomOutExecute(); });
}

// The instrument is started through its message handle, and the frame then sends itself
// WM_UPDATE_STATE. That second message goes out even without an active instrument, so the commands
// are refreshed either way.
void TIxoForm::actStartExecute()
{
    if (TBaseIxoInstrumentForm *active = ActiveInstrument())
        SendMessage(active->Handle(), WM_INSTRUMENT_START, 0, 0);
    SendMessage(Handle(), WM_UPDATE_STATE, 0, 0);
}

void TIxoForm::actStopExecute()
{
    if (TBaseIxoInstrumentForm *active = ActiveInstrument())
        SendMessage(active->Handle(), WM_INSTRUMENT_STOP, 0, 0);
    SendMessage(Handle(), WM_UPDATE_STATE, 0, 0);
}

void TIxoForm::actStartAllExecute()
{
    // With a sequence to run, the operator panel alone is started: its sequence drives the rest.
    const QList<TBaseIxoInstrumentForm *> forms = InstrumentWindows();
    // A set that has a sequence but no open operator panel falls through to the ordinary start
    // below, so the command still does something.
    if (!Mset.sequence.isEmpty()) {
        for (TBaseIxoInstrumentForm *form : forms) {
            if (qstrcmp(form->metaObject()->className(), "TOperatorPanelForm") == 0) {
                SendMessage(form->Handle(), WM_INSTRUMENT_START, 0, 0);
                return;
            }
        }
    }
    // A handler may close windows; the handles of the gone ones answer nothing.
    for (TBaseIxoInstrumentForm *form : forms) {
        const HWND handle = form->Handle();
        if (IsWindowHandle(handle) && form->StartMode == 0)
            SendMessage(handle, WM_INSTRUMENT_START, 0, 0);
    }
}

// Takes the same instruments that Start all would start, those in start mode 0, and hands them
// over as one group instead of stopping each in turn.
void TIxoForm::actStopAllExecute()
{
    QList<TBaseIxoInstrumentForm *> forms = InstrumentWindows();
    forms.removeIf([](const TBaseIxoInstrumentForm *form) { return form->StartMode != 0; });
    StopInstrumentsTogether(forms);
}

void TIxoForm::actStartOperatorExecute()
{
    for (TBaseIxoInstrumentForm *form : InstrumentWindows()) {
        if (qstrcmp(form->metaObject()->className(), "TOperatorPanelForm") == 0)
            form->Start(this);
    }
}

void TIxoForm::actRestartOperatorExecute()
{
    for (TBaseIxoInstrumentForm *form : InstrumentWindows()) {
        if (qstrcmp(form->metaObject()->className(), "TOperatorPanelForm") == 0)
            form->Restart(this);
    }
}

// The refresh afterwards is what switches the limit commands over, since they depend on whether
// the line exists.
void TIxoForm::actNewLimitExecute(int id)
{
    TBaseIxoInstrumentForm *active = ActiveInstrument();
    if (!active)
        return;
    active->NewDefaultLimit(id);
    RefreshCommands(active);
}

void TIxoForm::actDeleteLimitExecute(int id)
{
    TBaseIxoInstrumentForm *active = ActiveInstrument();
    if (!active)
        return;
    if (ModalUi().MessageBox(Title, QStringLiteral("Warning!\nAll current limit data will be lost, Continue?"),
                             IModalUi::YesNo, IModalUi::Question) == IModalUi::Yes)
        active->DeleteLimit(id);
    RefreshCommands(active);
}

// Copies one limit line to the other with a shift typed by the user. Each box runs an event loop
// in which the instrument can close, so the weak pointer is tested after each of them before
// active is used again.
void TIxoForm::actCopyLimitExecute(int sourceId, int targetId)
{
    TBaseIxoInstrumentForm *active = ActiveInstrument();
    if (!active)
        return;
    const QPointer<TBaseIxoInstrumentForm> guard(active);
    const std::optional<QString> typed = ModalUi().InputBox(QString(), QStringLiteral("Shift Value "), QString());
    if (!typed || typed->isEmpty() || !guard)
        return;
    // A prefix is expanded before the number is read, and a failure of either step leaves shift
    // empty, so both end in the same message. The message quotes the text as typed, not the
    // expanded form.
    const std::optional<QString> expanded = ExpandSiPrefix(*typed);
    const std::optional<double> shift = expanded ? TextToFloat(*expanded) : std::nullopt;
    if (!shift) {
        ModalUi().MessageBox(Title, QLatin1Char('\'') + *typed + QStringLiteral("' is not a valid floating point value"),
                             IModalUi::OkOnly, IModalUi::Error);
        return;
    }
    // A shift of nothing would only copy the line onto itself; "0.0" and "0m" are nothing too.
    if (*shift == 0.0)
        return;
    if (active->HasLimit(targetId)) {
        // One id names one line: the copy replaces the line there, after the user agreed.
        if (ModalUi().MessageBox(Title, QStringLiteral("Warning!\nAll current limit data will be lost, Continue?"),
                                 IModalUi::YesNo, IModalUi::Question) != IModalUi::Yes ||
            !guard)
            return;
        // The old target line goes before the copy is made, and this happens after the last point
        // where the user can still say no. Until then the existing line is untouched.
        active->DeleteLimit(targetId);
    }
    active->CopyLimit(sourceId, targetId, *shift);
    RefreshCommands(active);
}

// Stores the tool in the active instrument, so each window keeps its own choice and the ribbon
// shows that of the current one.
void TIxoForm::actLimitToolExecute(int tool)
{
    if (TBaseIxoInstrumentForm *active = ActiveInstrument()) {
        active->limitTool = tool;
        RefreshCommands(active);
    }
}

void TIxoForm::actLimitModeExecute(int mode)
{
    if (TBaseIxoInstrumentForm *active = ActiveInstrument()) {
        active->limitMode = mode;
        active->Redraw(); // hidden or shown at once
        RefreshCommands(active);
    }
}

// Keeps the current measurement as an overlay. Missing data and a full memory are both reported
// before the name is asked, so the user does not type a name in vain.
void TIxoForm::actSetMeasurementasOverlayExecute()
{
    TBaseIxoInstrumentForm *active = ActiveInstrument();
    if (!active)
        return;
    if (active->Data()->traceCount <= 0) {
        ModalUi().MessageBox(Title, QStringLiteral("There are no data available to be stored to memory"),
                             IModalUi::OkOnly, IModalUi::Warning);
        return;
    }
    if (active->MemoryCount() >= MaxMemoryOverlays) {
        ModalUi().MessageBox(Title,
                             QStringLiteral("The measure cannot be stored to memory!\nThe instrument already holds %1 "
                                            "overlays: delete one in the Memory data Manager (F8) to make room")
                                 .arg(MaxMemoryOverlays),
                             IModalUi::OkOnly, IModalUi::Warning);
        return;
    }
    const QPointer<TBaseIxoInstrumentForm> guard(active);
    const std::optional<QString> name =
        ModalUi().InputBox(QStringLiteral("New Memory Data"), QStringLiteral("Insert the Memory data name"), Mset.name);
    if (!name || name->isEmpty() || !guard)
        return;
    // The two plot settings are reduced to 0 or 1, so any non-zero setting turns the matching part
    // of the overlay on.
    active->MeasureToMemory(*name, active->PlotMagnitude != 0 ? 1 : 0, active->PlotPhase != 0 ? 1 : 0);
    active->Redraw();
}

namespace {

// Runs a dialog of the active instrument modally, centred on the screen, and frees it. The dialog
// is the instrument's child: it goes with the instrument should that close meanwhile.
template <class Dialog> void RunInstrumentDialog(Dialog *dialog, const QWidget *frame)
{
    // Declared before the scope guard, because locals are destroyed in reverse order and the
    // guard's function still reads this pointer. If the instrument has taken the dialog with it,
    // the pointer is null and the delete does nothing.
    QPointer<Dialog> guard(dialog);
    const auto free = qScopeGuard([&guard] { delete guard.data(); });
    CenterOnScreen(dialog, frame);
    dialog->exec();
}

} // namespace

// The dialog sits in its own block, so it is gone before the commands are computed again.
// canProcess is tested here as well, which keeps the dialog away from instruments that do not
// support it.
void TIxoForm::actDataProcessExecute()
{
    TBaseIxoInstrumentForm *active = ActiveInstrument();
    if (!active || !active->canProcess)
        return;
    {
        TProcessingDataForm dialog(active, ReadOperandSpectra);
        CenterOnScreen(&dialog, this);
        dialog.ShowModal();
    }
    RefreshCommands(this);
}

// The dialog is created with the instrument as parent and handed over to RunInstrumentDialog,
// which deletes it. Export uses the same form in its other mode.
void TIxoForm::actImportDataExecute()
{
    if (TBaseIxoInstrumentForm *active = ActiveInstrument())
        RunInstrumentDialog(new TImportExportForm(active, active, 0, TImportExportForm::ModeImport), this);
}

void TIxoForm::actExportDataExecute()
{
    TBaseIxoInstrumentForm *active = ActiveInstrument();
    if (!active)
        return;
    // Checked before the dialog is created, as an export without a single trace would have nothing
    // to write. Import needs no such test, since it brings the data in.
    if (active->Data()->traceCount <= 0) {
        ModalUi().MessageBox(Title, QStringLiteral("There are no data available to be exported"), IModalUi::OkOnly,
                             IModalUi::Warning);
        return;
    }
    RunInstrumentDialog(new TImportExportForm(active, active, 0, TImportExportForm::ModeExport), this);
}

void TIxoForm::actExportGraphExecute()
{
    if (TBaseIxoInstrumentForm *active = ActiveInstrument())
        RunInstrumentDialog(new TExportGraphForm(active), this);
}

void TIxoForm::actOverlayManagerExecute()
{
    if (TBaseIxoInstrumentForm *active = ActiveInstrument())
        RunInstrumentDialog(new TMemoryDataMgrForm(active), this);
}

void TIxoForm::actPrintExecute()
{
    if (TBaseIxoInstrumentForm *active = ActiveInstrument())
        active->Print(0); // the printer dialog first
}

void TIxoForm::actZoomInExecute()
{
    if (TBaseIxoInstrumentForm *active = ActiveInstrument())
        active->ToggleZoomMode(this);
}

void TIxoForm::actZoomOutExecute()
{
    if (TBaseIxoInstrumentForm *active = ActiveInstrument())
        active->ZoomOut(this);
}
