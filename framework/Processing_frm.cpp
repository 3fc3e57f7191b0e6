/*
 * Runs the dialog that turns typed parameters and a chosen overlay into one processing request for
 * an instrument. The choice of operation decides which parameter panels show, and applying it
 * checks the input, backs up the operand overlay, and then calls BeginProcessing and ProcessData
 * in that order. The instrument's processingPending count drives the rest: while it is nonzero,
 * Apply is disabled and Confirm and Undo are enabled. Overlays are remembered by handle and looked
 * up again at each use, because they can disappear while the dialog is open. Keys are caught by an
 * event filter and routed to the button handlers.
 */
#include "framework/Processing_frm.h"

#include "dsp/Utilities.h"
#include "framework/Baseixoinstr_frm.h"
#include "framework/Dialogkit.h"
#include "framework/Ixomessages.h"
#include "framework/Memdata.h"
#include "platform/Modalui.h"

#include <QAction>
#include <QCloseEvent>
#include <QComboBox>
#include <QEventLoop>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <utility>

namespace {

const QString Title = QStringLiteral("Ixo");
const QString SetFileFilter = QStringLiteral("Ixo measurement files (*.ixm);;All files (*.*)");
// Counts overlays alone; with the two fixed entries in front, the list holds at most 34 items.
constexpr int MaxListedOverlays = 32;

// The values are the item positions in ComboBox1 and also go unchanged into procparams::operation.
// Adding or moving one means changing the item list in BuildControls and whatever reads the
// request.
enum Operation {
    OpNone,
    OpDbScaling,
    OpSum,
    OpDifference,
    OpMultiply,
    OpDivide,
    OpCombine,
    OpMerge,
    OpMicBox
};

// An empty result means unusable text. ApplyProcessing answers it with BadParameter, while
// Button7Click simply does nothing.
std::optional<double> Number(const QLineEdit *edit)
{
    return TextToFloat(edit->text());
}

// QString::number writes a point whatever the locale, so it is swapped afterwards: 12.5 with two
// decimals becomes "12.50", then "12,50" where the separator is a comma.
QString Fixed(double value, int decimals)
{
    QString text = QString::number(value, 'f', decimals);
    return text.replace(QLatin1Char('.'), LocaleDecimalSeparator());
}

// Fills one grid row: caption in column 0, edit in column 1, and the unit in column 2 if there is
// one. The widgets have no parent yet; Qt gives them one through the layout, so nothing here is
// deleted by hand.
QLineEdit *AddField(QGridLayout *grid, int row, const QString &caption, const QString &unit)
{
    auto *edit = new QLineEdit;
    grid->addWidget(new QLabel(caption), row, 0);
    grid->addWidget(edit, row, 1);
    if (!unit.isEmpty())
        grid->addWidget(new QLabel(unit), row, 2);
    return edit;
}

// The list spans columns 1 and 2, taking the place that AddField gives to the edit and its unit.
QComboBox *AddList(QGridLayout *grid, int row, const QString &caption, const QStringList &items)
{
    auto *list = new QComboBox;
    list->addItems(items);
    grid->addWidget(new QLabel(caption), row, 0);
    grid->addWidget(list, row, 1, 1, 2);
    return list;
}

// Returns a panel without margins and hands its grid back through the pointer. BuildControls
// reuses one grid variable, so each panel has to be filled before the next call replaces it.
QWidget *Panel(QGridLayout **grid)
{
    auto *panel = new QWidget;
    *grid = new QGridLayout(panel);
    (*grid)->setContentsMargins(0, 0, 0, 0);
    return panel;
}

} // namespace

TProcessingDataForm::TProcessingDataForm(TBaseIxoInstrumentForm *instrument, TSpectrumFileReader reader)
    : TBaseIxoForm(instrument, nullptr, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint),
      instrument_(instrument), reader_(std::move(reader))
{
    setObjectName(QStringLiteral("ProcessingDataForm"));
    setWindowTitle(QStringLiteral("Data Process"));
    // The controls must exist before the two calls below, which use them without a null check.
    // ComboBox1 starts at item 0, "None", so the dialog opens with every parameter panel hidden
    // and Apply disabled.
    BuildControls();
    setFixedSize(444, 361);
    RefreshHeader();
    ComboBox1Change();
}

TProcessingDataForm::~TProcessingDataForm() = default;

// Creates all the controls once. The parameter panels are stacked in a single layout, and
// ComboBox1Change shows the ones an operation needs; hidden panels take no room, so the visible
// ones move up.
void TProcessingDataForm::BuildControls()
{
    auto *top = new QHBoxLayout(this);
    auto *left = new QVBoxLayout;
    top->addLayout(left, 1);

    auto *active = new QGroupBox(QStringLiteral("Active measure"));
    auto *activeRow = new QHBoxLayout(active);
    Label1 = new QLabel;
    QFont bold = Label1->font();
    bold.setBold(true);
    Label1->setFont(bold);
    Button5 = new QPushButton(QStringLiteral("Start"));
    Button6 = new QPushButton(QStringLiteral("Save to mem."));
    activeRow->addWidget(Label1, 1);
    activeRow->addWidget(Button5);
    activeRow->addWidget(Button6);
    left->addWidget(active);

    auto *type = new QGroupBox(QStringLiteral("Process type"));
    auto *typeRow = new QHBoxLayout(type);
    ComboBox1 = new QComboBox;
    ComboBox1->setFont(bold);
    // The order must match the Operation enum, because the item index is used as the operation:
    // "Combine" is item 6, which is OpCombine.
    ComboBox1->addItems({QStringLiteral("None"), QStringLiteral("dB scaling"), QStringLiteral("Sum"),
                         QStringLiteral("Differance"), QStringLiteral("Multiply"), QStringLiteral("Divide"),
                         QStringLiteral("Combine"), QStringLiteral("Merge"),
                         QStringLiteral("Microphone in the Box")});
    typeRow->addWidget(ComboBox1);
    left->addWidget(type);

    auto *parameters = new QGroupBox(QStringLiteral("Process parameters"));
    auto *stack = new QVBoxLayout(parameters);
    QGridLayout *grid = nullptr;

    PanelDb = Panel(&grid);
    EditLevel = AddField(grid, 0, QStringLiteral("Scaling level"), QStringLiteral("[dB]"));
    stack->addWidget(PanelDb);

    PanelArithmetic = Panel(&grid);
    ComboBox3 = AddList(grid, 0, QString(), {QStringLiteral("Memory data"), QStringLiteral("Value")});
    PanelValues = new QWidget;
    auto *values = new QGridLayout(PanelValues);
    values->setContentsMargins(0, 0, 0, 0);
    EditReal = AddField(values, 0, QStringLiteral("Real value"), QString());
    EditImaginary = AddField(values, 1, QStringLiteral("Imaginary value"), QString());
    grid->addWidget(PanelValues, 1, 0, 1, 3);
    stack->addWidget(PanelArithmetic);

    PanelCombine = Panel(&grid);
    EditSmaller = AddField(grid, 0, QStringLiteral("Smaller diameter"), QStringLiteral("[mm]"));
    EditLarger = AddField(grid, 1, QStringLiteral("Larger diameter"), QStringLiteral("[mm]"));
    ComboBoxScaling = AddList(grid, 2, QStringLiteral("Apply scaling to"),
                              {QStringLiteral("Measurement"), QStringLiteral("Memory data")});
    Button7 = new QPushButton(QStringLiteral("Calculate"));
    grid->addWidget(Button7, 0, 3);
    stack->addWidget(PanelCombine);

    PanelMerge = Panel(&grid);
    EditMergeFrequency = AddField(grid, 0, QStringLiteral("Merging freq."), QStringLiteral("[Hz]"));
    ComboBoxMerge =
        AddList(grid, 1, QStringLiteral("Merging type"),
                {QStringLiteral("Low freq. measurement"), QStringLiteral("High freq. measurement")});
    stack->addWidget(PanelMerge);

    PanelMicBox = Panel(&grid);
    EditReference = AddField(grid, 0, QStringLiteral("Reference frequency"), QStringLiteral("[Hz]"));
    stack->addWidget(PanelMicBox);
    stack->addStretch(1);

    // Shared by the arithmetic, combine and merge operations, which is why the overlay list has a
    // panel of its own.
    PanelMemory = Panel(&grid);
    ComboBox2 = AddList(grid, 0, QStringLiteral("Memory data"), {});
    stack->addWidget(PanelMemory);
    left->addWidget(parameters, 1);

    auto *buttons = new QVBoxLayout;
    Button3 = new QPushButton(QStringLiteral("Apply"));
    Button1 = new QPushButton(QStringLiteral("Confirm"));
    Button4 = new QPushButton(QStringLiteral("Undo"));
    Button2 = new QPushButton(QStringLiteral("Close"));
    for (QPushButton *b : {Button3, Button1, Button4, Button2})
        buttons->addWidget(b);
    buttons->addStretch(1);
    top->addLayout(buttons);

    // The activated signal comes from a choice by the user, not from setCurrentIndex. Code that
    // sets an item must therefore call the change handler itself, and resetting ComboBox2 after a
    // failed load does not open the file question again.
    connect(ComboBox1, &QComboBox::activated, this, [this] { ComboBox1Change(); });
    connect(ComboBox2, &QComboBox::activated, this, [this] { ComboBox2Change(); });
    connect(ComboBox3, &QComboBox::activated, this, [this] { ComboBox3Change(); });
    connect(Button1, &QPushButton::clicked, this, [this] { Button1Click(); });
    connect(Button2, &QPushButton::clicked, this, [this] { Button2Click(); });
    connect(Button3, &QPushButton::clicked, this, [this] { Button3Click(); });
    connect(Button4, &QPushButton::clicked, this, [this] { Button4Click(); });
    connect(Button5, &QPushButton::clicked, this, [this] { Button5Click(); });
    connect(Button6, &QPushButton::clicked, this, [this] { Button6Click(); });
    connect(Button7, &QPushButton::clicked, this, [this] { Button7Click(); });
    // This has to come after the last control is made, since findChildren covers only the widgets
    // that exist now. A control added later would bypass the dialog's keys while it has the focus.
    installEventFilter(this);
    for (QWidget *child : findChildren<QWidget *>())
        child->installEventFilter(this);
}

// The wait ends through hideEvent, which quits loop_ when it is set, so hiding the dialog ends it
// as well as closing it.
void TProcessingDataForm::ShowModal()
{
    RunModalLoop(this, loop_);
}

// False once the instrument has gone, because the QPointer is then null; Confirm and Undo are then
// disabled at the next RefreshHeader.
bool TProcessingDataForm::Pending() const
{
    return instrument_ && instrument_->processingPending != 0;
}

void TProcessingDataForm::RefreshHeader()
{
    if (instrument_) {
        Label1->setText(instrument_->Name());
        Label1->setToolTip(instrument_->Name() + QStringLiteral(" - ") + instrument_->Title);
    }
    const bool pending = Pending();
    // A second application while one is pending would lose the first one's undo copy.
    Button3->setEnabled(!pending && ComboBox1->currentIndex() != OpNone);
    Button1->setEnabled(pending);
    Button4->setEnabled(pending);
}

// Rebuilds the items and listed_ together, so that item n + 2 always belongs to listed_[n].
// Clearing the list drops the selection and leaves "None" current; a caller that wants to keep the
// choice must save the index first.
void TProcessingDataForm::RefillOverlays()
{
    ComboBox2->clear();
    ComboBox2->addItems({QStringLiteral("None"), QStringLiteral("Load from file...")});
    listed_.clear();
    if (!instrument_)
        return;
    auto d = instrument_->Data();
    for (const auto &m : d->overlays) {
        // Skipped overlays get neither an item nor a handle, so the two sequences stay in step.
        if (!m || m->binCount == 0)
            continue;
        if (int(listed_.size()) >= MaxListedOverlays)
            break;
        listed_.push_back(m->Handle());
        ComboBox2->addItem(m->name);
    }
}

HWND TProcessingDataForm::ChosenOverlay() const
{
    // The first two items are not overlays: item 1 gives -1 and means no overlay, while item 5
    // gives 3 and so listed_[3]. An empty selection, -1, also fails the range test below.
    const int index = ComboBox2->currentIndex() - 2;
    if (!instrument_ || index < 0 || index >= int(listed_.size()))
        return 0;
    const HWND handle = listed_[std::size_t(index)];
    auto d = instrument_->Data();
    // The list may be older than the instrument's overlays, so a handle that is no longer found
    // counts as no choice.
    return FindMemory(*d, handle) ? handle : 0;
}

void TProcessingDataForm::RestoreBackedUp()
{
    // The handle is forgotten before anything else, so a second call does nothing, even if the
    // overlay has been removed and could not be restored.
    const HWND handle = std::exchange(backedUp_, 0);
    if (!instrument_ || handle == 0)
        return;
    auto d = instrument_->Data();
    if (TMemoryData *m = FindMemory(*d, handle))
        m->RestoreArrays();
}

void TProcessingDataForm::FormShow()
{
    if (instrument_)
        Perform(instrument_->Handle(), WM_UPDATE_STATE, 0, 0);
}

// Hides every parameter panel, then shows those of the chosen operation. The operations that can
// take an overlay refill the list, which sets it back to "None", so an overlay has to be chosen
// again after each change of operation.
void TProcessingDataForm::ComboBox1Change()
{
    const int op = ComboBox1->currentIndex();
    for (QWidget *panel : {PanelDb, PanelArithmetic, PanelCombine, PanelMerge, PanelMicBox, PanelMemory})
        panel->hide();
    switch (op) {
    case OpDbScaling:
        PanelDb->show();
        break;
    case OpSum:
    case OpDifference:
    case OpMultiply:
    case OpDivide:
        RefillOverlays();
        // Setting the index sends no activated signal, so ComboBox3Change is called directly; it
        // shows the memory panel and hides the value fields.
        ComboBox3->setCurrentIndex(0);
        ComboBox3Change();
        PanelArithmetic->show();
        break;
    case OpCombine:
        RefillOverlays();
        PanelMemory->show();
        PanelCombine->show();
        break;
    case OpMerge:
        RefillOverlays();
        PanelMemory->show();
        PanelMerge->show();
        break;
    case OpMicBox:
        PanelMicBox->show();
        break;
    default:
        break;
    }
    RefreshHeader();
}

void TProcessingDataForm::ComboBox2Change()
{
    if (ComboBox2->currentIndex() == 1)
        LoadOverlayFromFile();
}

// Exactly one of the two operand sources is visible, and ApplyProcessing reads the same index to
// decide which one to use.
void TProcessingDataForm::ComboBox3Change()
{
    const bool memory = ComboBox3->currentIndex() == 0;
    PanelValues->setVisible(!memory);
    PanelMemory->setVisible(memory);
}

// Works in two stages: the switch fills the request and may return at any point with nothing
// changed, and only then are the overlay and the instrument touched. A new operation needs its
// checks in the switch, ahead of the backup.
int TProcessingDataForm::ApplyProcessing()
{
    if (!instrument_)
        return 0;
    procparams request;
    request.operation = ComboBox1->currentIndex();
    HWND operand = 0;
    const HWND chosen = ChosenOverlay();

    // Every parameter is checked before anything is changed.
    switch (request.operation) {
    case OpNone:
        return 0;
    case OpDbScaling: {
        const std::optional<double> level = Number(EditLevel);
        if (!level)
            return BadParameter;
        request.value1 = *level;
        break;
    }
    case OpSum:
    case OpDifference:
    case OpMultiply:
    case OpDivide:
        // An overlay operand leaves the value fields unread, so bad text left in them does not
        // block the operation. With "Value" the operand stays 0, and ProcessData gets a null
        // overlay and the constant in value1 and value2.
        if (ComboBox3->currentIndex() == 0) {
            if (chosen == 0)
                return BadMemoryData;
            operand = chosen;
        } else {
            const std::optional<double> re = Number(EditReal);
            const std::optional<double> im = Number(EditImaginary);
            if (!re || !im)
                return BadParameter;
            request.value1 = *re;
            request.value2 = *im;
        }
        break;
    case OpCombine: {
        const std::optional<double> smaller = Number(EditSmaller);
        const std::optional<double> larger = Number(EditLarger);
        // The level scaling is the ratio of the two diameters: both must be real sizes.
        if (!smaller || !larger || *smaller <= 0 || *larger <= 0)
            return BadParameter;
        request.value1 = *smaller;
        request.value2 = *larger;
        request.option = ComboBoxScaling->currentIndex();
        // Sizes of zero or below have already returned BadParameter, so this concerns order: 50
        // and 100 pass, while 100 and 50, or 100 and 100, give BadMemoryData.
        if (!(*smaller < *larger) || chosen == 0)
            return BadMemoryData;
        operand = chosen;
        break;
    }
    case OpMerge: {
        const std::optional<double> frequency = Number(EditMergeFrequency);
        if (!frequency)
            return BadParameter;
        request.value1 = *frequency;
        request.option = ComboBoxMerge->currentIndex();
        if (chosen == 0)
            return BadMemoryData;
        operand = chosen;
        break;
    }
    case OpMicBox: {
        const std::optional<double> frequency = Number(EditReference);
        if (!frequency)
            return BadParameter;
        request.value1 = *frequency;
        break;
    }
    default:
        return 0;
    }

    TMemoryData *overlay = nullptr;
    if (operand != 0) {
        auto d = instrument_->Data();
        overlay = FindMemory(*d, operand);
        // The copy must be taken before ProcessData gets the overlay, and backedUp_ records which
        // overlay RestoreBackedUp has to put back.
        overlay->BackupArrays();
        backedUp_ = operand;
    }
    instrument_->BeginProcessing();
    const int result = instrument_->ProcessData(overlay, &request);
    // Tested again because the QPointer becomes null if the instrument is destroyed during the
    // processing.
    if (instrument_)
        instrument_->Redraw();
    return result;
}

// Shows a message for this dialog's own two codes; other results of ProcessData pass without one.
// The header is refreshed in every case, since a successful application swaps the enabled buttons.
void TProcessingDataForm::Button3Click()
{
    const int result = ApplyProcessing();
    if (result == BadParameter)
        ModalUi().MessageBox(Title,
                             QStringLiteral("Warning! the specified data processing can't be executed :\n"
                                            "An invalid or incorrect parameter has been provided"),
                             IModalUi::OkOnly, IModalUi::Warning);
    else if (result == BadMemoryData)
        ModalUi().MessageBox(Title,
                             QStringLiteral("Warning! the specified data processing can't be executed :\n"
                                            "An invalid Memory data has been selected"),
                             IModalUi::OkOnly, IModalUi::Warning);
    RefreshHeader();
}

void TProcessingDataForm::Button1Click()
{
    if (instrument_ && Pending())
        instrument_->ConfirmProcessing();
    // Once confirmed, the old copy must not come back: a handle left here would let the undo of a
    // later operation without an overlay restore this one.
    backedUp_ = 0;
    ComboBox1->setCurrentIndex(OpNone);
    ComboBox1Change();
    RefreshHeader();
}

void TProcessingDataForm::Button4Click()
{
    if (instrument_ && Pending()) {
        // UndoProcessing takes no argument that names the operand, so the overlay this dialog
        // backed up is restored here, separately from the measurement.
        RestoreBackedUp();
        instrument_->UndoProcessing();
    }
    RefreshHeader();
}

void TProcessingDataForm::Button2Click()
{
    close();
}

void TProcessingDataForm::Button5Click()
{
    if (instrument_)
        Perform(instrument_->Handle(), WM_INSTRUMENT_START, 0, 0);
}

void TProcessingDataForm::Button6Click()
{
    if (!instrument_ || !instrument_->Owner())
        return;
    // The main frame's "Save Measure to Memory" command works on the active instrument, this one.
    if (auto *command =
            instrument_->Owner()->findChild<QAction *>(QStringLiteral("actSetMeasurementasOverlay")))
        command->trigger();
    // Read before the refill, which would reset it to 0. The refill lets a newly stored overlay
    // appear in the list.
    const int index = ComboBox2->currentIndex();
    RefillOverlays();
    // The refilled list may be shorter than before. It has at least its two fixed items, so the
    // upper bound is never below 1.
    ComboBox2->setCurrentIndex(std::clamp(index, 0, ComboBox2->count() - 1));
}

// Only shows the scaling that follows from the diameters; the request and the measurement stay as
// they are. Unusable fields, or a smaller diameter that is not below the larger, end it without a
// message.
void TProcessingDataForm::Button7Click()
{
    const std::optional<double> smaller = Number(EditSmaller);
    const std::optional<double> larger = Number(EditLarger);
    if (!smaller || !larger || *smaller <= 0 || !(*smaller < *larger))
        return;
    // The ratio is below 1 here, so the level is negative: 50 mm against 100 mm gives 20 *
    // log10(0.5), shown as -6.021 dB.
    const double level = 20.0 * std::log10(*smaller / *larger);
    ModalUi().MessageBox(Title,
                         QStringLiteral("Level Scaling:\n\nSmaller diameter :") + Fixed(*smaller, 2) +
                             QStringLiteral(" [mm]\nLarger diameter :") + Fixed(*larger, 2) +
                             QStringLiteral(" [mm]\n\nLevel scaling :") + Fixed(level, 3) +
                             QStringLiteral(" [dB]"),
                         IModalUi::OkOnly, IModalUi::Information);
}

void TProcessingDataForm::LoadOverlayFromFile()
{
    const QString file = ModalUi().OpenFileName(QStringLiteral("Open"), QString(), SetFileFilter);
    if (file.isEmpty()) {
        // Back to "None", so that "Load from file..." does not stay selected and can be chosen
        // again.
        ComboBox2->setCurrentIndex(0);
        return;
    }
    if (LoadMemoryFromFile(file) != 0) {
        ModalUi().MessageBox(Title, QStringLiteral("Warning!\nUnable to read file!"), IModalUi::OkOnly,
                             IModalUi::Warning);
        ComboBox2->setCurrentIndex(0);
        return;
    }
    RefillOverlays();
    ComboBox2->setCurrentIndex(ComboBox2->count() - 1);
}

int TProcessingDataForm::LoadMemoryFromFile(const QString &fileName)
{
    // Calling an empty std::function would throw, so a missing reader is reported as a failed
    // load.
    if (!instrument_ || !reader_)
        return 1;
    const std::optional<std::vector<TFileSpectrum>> spectra =
        reader_(fileName, instrument_->kind, instrument_->subkind);
    if (!spectra)
        return 1;
    // Handles of the overlays added so far, kept so that a failure part way can remove exactly
    // these and leave the earlier ones alone.
    std::vector<HWND> made;
    for (const TFileSpectrum &s : *spectra) {
        auto overlay = std::make_unique<TMemoryData>(s.setName + QStringLiteral(" - ") + s.instrumentName);
        if (s.binCount > 0) {
            overlay->SetSizes(0, s.binCount, 0);
            // The shorter length wins, so neither array is overrun if the file's data and the
            // overlay differ in size: six values for four places copy four.
            std::copy_n(s.imaginaryA.begin(), std::min(s.imaginaryA.size(), overlay->spectrumImA.size()),
                        overlay->spectrumImA.begin());
            std::copy_n(s.realA.begin(), std::min(s.realA.size(), overlay->spectrumReA.size()),
                        overlay->spectrumReA.begin());
        }
        const HWND handle = AddMemory(*instrument_, std::move(overlay));
        if (handle == 0) {
            // The instrument holds no more: what this file added goes again.
            auto d = instrument_->Data();
            std::erase_if(d->overlays, [&](const std::unique_ptr<TMemoryData> &m) {
                return m && std::find(made.begin(), made.end(), m->Handle()) != made.end();
            });
            return 1;
        }
        made.push_back(handle);
    }
    // A readable set without a matching record adds nothing and still returns 0, but the owner is
    // not told of a modification.
    if (!made.empty())
        SendMessage(instrument_->OwnerHandle(), WM_SET_MODIFIED, 0, 1);
    return 0;
}

void TProcessingDataForm::showEvent(QShowEvent *event)
{
    TBaseIxoForm::showEvent(event);
    // A dialog that is hidden and shown again gets a further show event; shown_ limits the state
    // update to the first.
    if (!shown_) {
        shown_ = true;
        FormShow();
    }
}

// Settles pending processing before the dialog goes, so none is left without a way to confirm or
// undo it. An answer other than Yes undoes it, and the close is accepted either way.
void TProcessingDataForm::closeEvent(QCloseEvent *event)
{
    if (instrument_ && Pending()) {
        const IModalUi::Button answer =
            ModalUi().MessageBox(Title,
                                 QStringLiteral("Warning!\nThere are pending data processing\nDo you want "
                                                "confirm them and make it permanent?"),
                                 IModalUi::YesNo, IModalUi::Question);
        if (answer == IModalUi::Yes) {
            instrument_->ConfirmProcessing();
            backedUp_ = 0;
        } else {
            RestoreBackedUp();
            if (instrument_)
                instrument_->UndoProcessing();
        }
    }
    event->accept();
}

// Every way of closing ends in a hide, so quitting the loop here covers them all. loop_ is null
// when the dialog is shown without ShowModal.
void TProcessingDataForm::hideEvent(QHideEvent *event)
{
    TBaseIxoForm::hideEvent(event);
    if (loop_)
        loop_->quit();
}

// Returns true for both the press and the release of a key it knows, so the focused control sees
// neither; the action runs on just one of them. Start acts on the press, the others on the
// release.
bool TProcessingDataForm::HandleKey(int key, Qt::KeyboardModifiers modifiers, bool released)
{
    const bool enter = key == Qt::Key_Return || key == Qt::Key_Enter;
    // Dropping the other modifier bits matters for the keypad, whose Enter carries KeypadModifier
    // and would fail the exact comparisons below. Ctrl+Shift+Enter matches none of them.
    const Qt::KeyboardModifiers mods =
        modifiers & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier);
    if (enter && mods == Qt::ShiftModifier) {
        if (!released)
            Button5Click();
        return true;
    }
    // The same key applies first and confirms while something is pending. With "None" chosen,
    // ApplyProcessing returns 0 and nothing happens.
    if (enter && mods == Qt::ControlModifier) {
        if (released)
            Pending() ? Button1Click() : Button3Click();
        return true;
    }
    // Escape undoes while something is pending and otherwise closes, so leaving after an
    // application takes two strokes.
    if (key == Qt::Key_Escape && mods == Qt::NoModifier) {
        if (released)
            Pending() ? Button4Click() : Button2Click();
        return true;
    }
    return false;
}

bool TProcessingDataForm::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease) {
        auto *key = static_cast<QKeyEvent *>(event);
        // Repeats of a held key skip HandleKey, so holding Shift+Enter starts the instrument once.
        if (key->isAutoRepeat())
            return TBaseIxoForm::eventFilter(watched, event);
        if (HandleKey(key->key(), key->modifiers(), event->type() == QEvent::KeyRelease))
            return true;
    }
    return TBaseIxoForm::eventFilter(watched, event);
}
