/*
 * Lets the user edit the steps of a sequence, keep them in files and run them on trial. The grid
 * holds the working copy: the measurement set's sequence is read on construction and written back
 * when the user confirms on closing, whereas the options change the set directly. Start gives a
 * copy of the lines to a TSequencerThread, and holding that thread in sequencerThread_ is what
 * counts as running until RunEnded or StopThreads lets it go. A step sheet works in two halves:
 * AddStep or EditStep notes stepTarget and editRow and opens it, and AddNCommand or AddComment
 * turns its values into a line for FinishStepSheet to place.
 */
#include "sequencer/Sequencer_frm.h"

#include "dsp/Resourceload.h"
#include "framework/Dialogkit.h"
#include "framework/Ixomessages.h"
#include "framework/Propertyrows.h"
#include "framework/Propertyvalueline.h"
#include "framework/Subsetup_frm.h"
#include "instruments/Instrumentwindow.h"
#include "platform/Messages.h"
#include "platform/Modalui.h"
#include "sequencer/Addstepmenu.h"
#include "sequencer/Checkstep.h"
#include "sequencer/Operatorpanel_frm.h"
#include "sequencer/Seqfile.h"
#include "sequencer/Sequencegrid.h"
#include "sequencer/Sequencerthread.h"
#include "sequencer/Stepdialogs.h"
#include "settings/Config.h"

#include <QCloseEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// Window size and state are kept in this section, the default editor font in EditorSection.
const QString Section = QStringLiteral("Sequence");
const QString EditorSection = QStringLiteral("Sequence\\Editor");
// The editor's own questions and warnings carry this title.
const QString EditorCaption = QStringLiteral("I x o");
const QString DefaultFontName = QStringLiteral("Tahoma");
constexpr int DefaultFontSize = 8;
const QStringList FftLengths = {QStringLiteral("1024"),  QStringLiteral("2048"),  QStringLiteral("4096"),
                                QStringLiteral("8192"),  QStringLiteral("16384"), QStringLiteral("32768"),
                                QStringLiteral("65536"), QStringLiteral("131072")};

// A picture of the main form's large image list, with its disabled look.
QIcon LargePicture(int index)
{
    const QString library = QString::fromLatin1(GlyphLibraryName);
    QIcon icon;
    // The normal pictures start at id 1 and the disabled ones at 36, so index 22 loads 23 and 58.
    // When just the disabled one is missing, QIcon derives that look from the normal picture.
    const QImage normal = LoadResourceBitmap(library, 1 + index);
    const QImage disabled = LoadResourceBitmap(library, 36 + index);
    if (!normal.isNull())
        icon.addPixmap(QPixmap::fromImage(normal), QIcon::Normal);
    if (!disabled.isNull())
        icon.addPixmap(QPixmap::fromImage(disabled), QIcon::Disabled);
    return icon;
}

QToolButton *NewToolButton(QToolBar *bar, const QString &name, int picture, const QString &hint)
{
    auto *button = new QToolButton(bar);
    button->setObjectName(name);
    button->setIcon(LargePicture(picture));
    button->setIconSize(QSize(32, 32));
    button->setFixedSize(40, 40);
    button->setToolTip(hint);
    button->setAutoRaise(true);
    bar->addWidget(button);
    return button;
}

} // namespace

TSequencerForm::TSequencerForm(QWidget *owner, TBaseIxoForm *propertyWindow, int kind, int subkind,
                               const QString &name, mset *measurementSet)
    : TBaseIxoInstrumentForm(owner, propertyWindow, kind, subkind, name, measurementSet)
{
    // Qt::Window keeps the form a window of its own although it has a parent, which would
    // otherwise embed it.
    setParent(owner, Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    setWindowTitle(QStringLiteral("Sequence Editor"));
    QFont font(DefaultFontName);
    font.setPointSize(DefaultFontSize);
    setFont(font);

    StringGrid1 = new TSequenceGrid(this, [this](const QString &line) {
        // Tested before the dot, because a comment may contain one: "// see A.B" must not be
        // checked as a step.
        if (line.startsWith(QStringLiteral("//")))
            return TSequenceGrid::CommentLine;
        // A step is a target and a command joined by a dot; text without a dot is painted plain,
        // with no check.
        if (!line.contains(u'.'))
            return TSequenceGrid::PlainLine;
        switch (CheckStep(Owner(), line)) {
        case StepCheck::Error:
            return TSequenceGrid::ErrorLine;
        case StepCheck::Detached:
            return TSequenceGrid::DetachedLine;
        default:
            return TSequenceGrid::PlainLine;
        }
    });
    // The order matters: the menus connect to the grid, and the tool bar hangs the finished menus
    // on its buttons. The bar also has to enter the client layout ahead of the grid.
    BuildMenus();
    BuildToolBar();
    ClientLayout()->addWidget(StringGrid1, 1);

    // A set without steps takes its editor font from the configuration; a set that has steps keeps
    // the font stored with it.
    if (Mset && Mset->sequence.isEmpty())
        LoadEditorSettings();
    StringGrid1->SetLines(Mset ? Mset->sequence : QStringList());
    // Must follow SetLines, since it gives the new height to the rows present at that moment.
    ApplyEditorFont();
    StringGrid1->SelectRow(0);
    SetStatusText(0, QStringLiteral("Idle"));
    SetStatusText(1, QString());

    const Config config;
    // The limits keep a spoilt configuration value from opening a window too small to use or
    // absurdly large.
    resize(qBound(200, config.ReadInteger(Section, QStringLiteral("LastWidth"), 700), 32767),
           qBound(150, config.ReadInteger(Section, QStringLiteral("LastHeight"), 550), 32767));
    // 2 is what SaveSettings writes for a maximized window. A stored 1, minimized, opens at normal
    // size.
    if (config.ReadInteger(Section, QStringLiteral("LastState"), 0) == 2)
        setWindowState(Qt::WindowMaximized);

    RouteMessage(WM_SEQUENCE_STEP, [this](quintptr row, qintptr) {
        // SelectStepRow: the run names the line it begins; a row edited away meanwhile is skipped.
        currentRow = int(row);
        StringGrid1->SelectRow(int(row));
        return qintptr(0);
    });
    InstallKeyPreview(this, keyPreview_);
}

TSequencerForm::~TSequencerForm()
{
    // Done here and not left to the base destructor, from which a virtual call would no longer
    // reach this class's overrides.
    RemoveKeyPreview(this, keyPreview_);
    Shutdown();
}

void TSequencerForm::BuildMenus()
{
    FileMenu = new QMenu(this);
    FileMenu->setObjectName(QStringLiteral("FileMenu"));
    QAction *open = FileMenu->addAction(QStringLiteral("Open"), this, &TSequencerForm::mnu_OpenClick);
    open->setObjectName(QStringLiteral("mnu_Open"));
    open->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_O));
    QAction *save = FileMenu->addAction(QStringLiteral("Save"), this, &TSequencerForm::mnu_SaveClick);
    save->setObjectName(QStringLiteral("mnu_Save"));
    save->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_S));
    FileMenu->addSeparator();
    FileMenu->addAction(QStringLiteral("Options"), this, &TSequencerForm::mnu_OptionsClick)
        ->setObjectName(QStringLiteral("mnu_Options"));
    FileMenu->addAction(QStringLiteral("Save as default"), this, [this] { SaveSettings(); })
        ->setObjectName(QStringLiteral("mnu_SaveDefault"));
    FileMenu->addSeparator();
    FileMenu->addAction(QStringLiteral("Close"), this, [this] { close(); })->setObjectName(QStringLiteral("mnu_Close"));

    GridMenu = new QMenu(this);
    GridMenu->setObjectName(QStringLiteral("GridMenu"));
    GridMenu->addAction(QStringLiteral("Move Up"), this, &TSequencerForm::MoveUp)
        ->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_U));
    GridMenu->addAction(QStringLiteral("Move Down"), this, &TSequencerForm::MoveDown)
        ->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_D));
    GridMenu->addAction(QStringLiteral("Modify"), this, &TSequencerForm::Modify)->setShortcut(QKeySequence(Qt::Key_Return));
    GridMenu->addAction(QStringLiteral("Delete"), this, &TSequencerForm::DeleteStep)
        ->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Delete));
    // The shortcuts are shown in the menu; the editor's key preview acts on them.
    for (QAction *a : GridMenu->actions() + FileMenu->actions())
        a->setShortcutContext(Qt::WidgetShortcut);

    // The menu reports the chosen target and command, and AddStep decides whether a sheet is
    // needed before the line is added.
    PopupMenu1 = new TAddStepMenu(this, Owner(), [this](const QString &target, const QString &command) {
        AddStep(target, command);
    });

    StringGrid1->setContextMenuPolicy(Qt::CustomContextMenu);
    // A scroll area reports this position in viewport coordinates, so it is the viewport that maps
    // it to the screen.
    connect(StringGrid1, &QWidget::customContextMenuRequested, this,
            [this](const QPoint &at) { GridMenu->popup(StringGrid1->viewport()->mapToGlobal(at)); });
    // Limited to number and step: two quick clicks on an icon cell should not open the step's
    // sheet as well.
    connect(StringGrid1, &QTableWidget::cellDoubleClicked, this, [this](int, int column) {
        if (column <= 1)
            Modify();
    });
    // The clicked row is not needed: the mouse press has made it current, and the three methods
    // act on the current row. The grid signals columns 2 to 4, so the last branch is column 4.
    connect(StringGrid1, &TSequenceGrid::ButtonClicked, this, [this](int column, int) {
        if (column == 2)
            MoveUp();
        else if (column == 3)
            MoveDown();
        else
            DeleteStep();
    });
}

void TSequencerForm::BuildToolBar()
{
    auto *bar = new QToolBar(this);
    bar->setObjectName(QStringLiteral("ToolBar1"));
    bar->setMovable(false);
    bar->setIconSize(QSize(32, 32));
    FileButton = NewToolButton(bar, QStringLiteral("FileButton"), 23, QString());
    FileButton->setMenu(FileMenu);
    // The whole button opens the menu at once, so it needs no click handler.
    FileButton->setPopupMode(QToolButton::InstantPopup);
    FileButton->setFixedSize(52, 40); // room for the drop-down arrow
    bar->addSeparator();
    AddStepButton = NewToolButton(bar, QStringLiteral("AddStepButton"), 22, QStringLiteral("Add step"));
    AddStepButton->setMenu(PopupMenu1);
    AddStepButton->setPopupMode(QToolButton::InstantPopup);
    AddStepButton->setFixedSize(52, 40);
    StartButton = NewToolButton(bar, QStringLiteral("StartButton"), 0, QStringLiteral("Start sequence (F9)"));
    StopButton = NewToolButton(bar, QStringLiteral("StopButton"), 1, QStringLiteral("Stop sequence (ESC)"));
    // Matches the idle state the form starts in; from then on SetIdle switches the buttons.
    StopButton->setEnabled(false);
    connect(StartButton, &QToolButton::clicked, this, [this] { Start(StartButton); });
    connect(StopButton, &QToolButton::clicked, this, [this] { Stop(StopButton); });
    ClientLayout()->addWidget(bar);
}

// --- keys --------------------------------------------------------------------------------------------

bool TSequencerForm::eventFilter(QObject *watched, QEvent *event)
{
    // Carries out the shortcuts that the menus display. The menu actions themselves have
    // widget-only shortcuts, so one key press does not act twice.
    if (event->type() == QEvent::KeyPress) {
        auto *widget = qobject_cast<QWidget *>(watched);
        const auto *key = static_cast<const QKeyEvent *>(event);
        // isAncestorOf stays within one window, so keys typed into a separate window opened by
        // this form, such as a dialog, are not taken as editor commands.
        if (widget && (widget == this || isAncestorOf(widget)) && isEnabled()) {
            const bool ctrl = key->modifiers() & Qt::ControlModifier;
            // Holds back opening and saving during a run, in line with the disabled file button.
            // Moving, deleting and modifying stay possible because the run has its own copy of the
            // steps.
            const bool idle = !IsRunning();
            std::function<void()> action;
            switch (key->key()) {
            case Qt::Key_O:
                if (ctrl && idle)
                    action = [this] { mnu_OpenClick(); };
                break;
            case Qt::Key_S:
                if (ctrl && idle)
                    action = [this] { mnu_SaveClick(); };
                break;
            case Qt::Key_U:
                if (ctrl)
                    action = [this] { MoveUp(); };
                break;
            case Qt::Key_D:
                if (ctrl)
                    action = [this] { MoveDown(); };
                break;
            case Qt::Key_Delete:
                if (ctrl)
                    action = [this] { DeleteStep(); };
                break;
            // Unlike the start button, this key still works during a run; Start then stops the
            // run.
            case Qt::Key_F9:
                if (!ctrl)
                    action = [this] { Start(this); };
                break;
            case Qt::Key_Escape:
                if (!ctrl)
                    action = [this] { Stop(this); };
                break;
            case Qt::Key_Return:
            case Qt::Key_Enter:
                if (!ctrl)
                    action = [this] { Modify(); };
                break;
            default:
                break;
            }
            // Returning true consumes the key, so the grid does not react to it too. A key without
            // an action, such as Ctrl+O during a run, goes on to the base class.
            if (action) {
                action();
                return true;
            }
        }
    }
    return TBaseIxoInstrumentForm::eventFilter(watched, event);
}

void TSequencerForm::ShowModal()
{
    // Centres the form on its parent. A parent of 1000 x 800 at (100, 50) has its centre at (599,
    // 449); a form of 700 x 550 has its own at (349, 274) and moves to (250, 175).
    if (QWidget *frame = parentWidget())
        move(frame->geometry().center() - rect().center());
    RunModal(this);
}

// --- running -----------------------------------------------------------------------------------------

bool TSequencerForm::IsRunning() const
{
    return sequencerThread_ != nullptr;
}

void TSequencerForm::Start(QObject *sender)
{
    // Clears a message left by an earlier attempt, such as "Errors detected".
    SetStatusText(1, QString());
    if (sequencerThread_) {
        Stop(sender);
        return;
    }
    // One sequence runs at a time over the instruments: a trial run would take a test cycle's
    // instruments from it, and its end would stop them.
    for (TBaseIxoInstrumentForm *form : TSequencerThread::Instruments(Owner())) {
        // The cast picks the operator panels out of the instruments, and one running panel is
        // enough to refuse the start.
        if (auto *panel = dynamic_cast<TOperatorPanelForm *>(form); panel && panel->IsRunning()) {
            const QString why = QStringLiteral("The operator panel is running a test cycle.\n"
                                               "The sequence can be started once the cycle has ended.");
            panel->StationUi().MessageBox(EditorCaption, why, IModalUi::OkOnly, IModalUi::Warning);
            return;
        }
    }
    // The check, the question and the run share this snapshot, so the lines that run are the ones
    // that were checked.
    runList = Lines();
    const bool errors = std::any_of(runList.begin(), runList.end(),
                                    [this](const QString &line) { return CheckStep(Owner(), line) == StepCheck::Error; });
    // Repainting asks for the look of the visible steps again, so faulty ones turn red along with
    // the message.
    StringGrid1->viewport()->update();
    if (errors) {
        SetStatusText(1, QStringLiteral("Errors detected"));
        ModalUi().MessageBox(EditorCaption, QStringLiteral("Sequence can't be strarted, Errors have been detected!"),
                             IModalUi::OkOnly, IModalUi::Warning);
        return;
    }
    // A Detached instrument takes its commands but reports to no sequence: the run goes on at once
    // instead of waiting for its measurement, which is seldom what the author meant.
    const QStringList detached = DetachedTargets(Owner(), runList);
    // Any answer but Yes, including a dismissed box, leaves the sequence unstarted. Nothing has to
    // be undone, as the thread does not exist yet.
    if (!detached.isEmpty() &&
        ModalUi().MessageBox(EditorCaption, DetachedWarning(detached) + QStringLiteral("\nStart the sequence anyway?"),
                             IModalUi::YesNo, IModalUi::Question) != IModalUi::Yes)
        return;

    auto run = std::make_shared<TSequencerThread>(Owner(), this, nullptr, nullptr, Mset);
    run->steps = runList; // the run's own copy: the grid stays editable
    // Negative values become 0 before the conversion; -1 as an unsigned number would be a time-out
    // of 4294967295 ms. Without a set the value is 0 too.
    run->commandTimeoutMs = Mset ? quint32(std::max(Mset->commandTimeoutMs, 0)) : 0;
    run->setPriority(ThreadPriority::TimeCritical);
    // The callback may come after the form is gone; the QPointer is null by then and the call is
    // dropped.
    QPointer<TSequencerForm> self(this);
    run->OnTerminate = [self](TWorkerThread *) {
        if (self)
            self->RunEnded();
    };
    // Stored before the thread starts, so that a run which ends immediately is already the one
    // RunEnded releases.
    sequencerThread_ = run;
    SetIdle(false);
    if (!run->Start()) {
        // A thread that failed to start is cleaned up by the direct call below. Dropping the
        // callback first keeps RunEnded from being called a second time.
        run->OnTerminate = nullptr;
        RunEnded();
    }
}

void TSequencerForm::Stop(QObject *)
{
    // The local pointer keeps the thread object alive through the wait, even if RunEnded releases
    // the member's share meanwhile. The member is left for RunEnded to clear. Without a run
    // nothing happens.
    if (std::shared_ptr<TSequencerThread> run = sequencerThread_) {
        PostThreadMessage(run->ThreadID(), WM_QUIT, 0, 0);
        run->WaitFor();
    }
}

void TSequencerForm::SetIdle(bool idle)
{
    // The grid is not disabled: edits during a run change the working copy, not the steps being
    // executed.
    AddStepButton->setEnabled(idle);
    StartButton->setEnabled(idle);
    FileButton->setEnabled(idle);
    StopButton->setEnabled(!idle);
    SetStatusText(0, idle ? QStringLiteral("Idle") : QStringLiteral("Running..."));
}

void TSequencerForm::RunEnded()
{
    // Released first, so IsRunning is false by the time the buttons and the grid are updated.
    sequencerThread_.reset();
    SetIdle(true);
    // Uses the handler that follows the run's steps, which brings both currentRow and the
    // selection back to the first row.
    Perform(Handle(), WM_SEQUENCE_STEP, 0, 0);
}

void TSequencerForm::StopThreads()
{
    // Unlike Stop, this takes the thread out of the member and removes its callback before
    // waiting, so RunEnded does not touch the buttons of a form that is shutting down. The base
    // class stops its own threads after the run has finished.
    if (std::shared_ptr<TSequencerThread> run = std::move(sequencerThread_)) {
        run->OnTerminate = nullptr;
        PostThreadMessage(run->ThreadID(), WM_QUIT, 0, 0);
        run->WaitFor();
    }
    TBaseIxoInstrumentForm::StopThreads();
}

// --- steps -------------------------------------------------------------------------------------------

QStringList TSequencerForm::Lines() const
{
    return StringGrid1->Lines();
}

void TSequencerForm::AddCommand(const QString &line)
{
    // The insert mode is read when the line is placed, which for a step with a sheet is after the
    // sheet has been answered.
    StringGrid1->AddCommand(line, PopupMenu1->InsertMode());
}

void TSequencerForm::ReplaceCommand(const QString &line, int row)
{
    StringGrid1->ReplaceCommand(line, row);
}

void TSequencerForm::RunStepSheet(const StepSheet &sheet)
{
    // The sheet marks the set modified when its rows were edited, as it does for an instrument's
    // settings; a step only changes the grid, which reaches the set on closing, if at all.
    const bool setModified = Mset && Mset->modified;
    RunInstrumentSheet(this, sheet.command, sheet.rows, sheet.values, sheet.updateMethod, sheet.width);
    if (Mset)
        Mset->modified = setModified;
}

void TSequencerForm::AddStep(const QString &target, const QString &command)
{
    // -1 marks a new step; FinishStepSheet then adds a line instead of replacing one. It must be
    // set before the sheet opens, or the row of an earlier edit would be overwritten.
    editRow = -1;
    if (command == u"Comment") {
        stepTarget.clear();
        RunStepSheet(CommentSheet());
        return;
    }
    // Target "A" and command "B" give "A.B", the beginning of the step line.
    stepTarget = target + u'.' + command;
    const std::optional<StepSheet> sheet =
        AddStepSheet(target == u"Sequence" ? StepTargetKind::Sequence : StepTargetKind::Instrument, command);
    // A command without a sheet has nothing to ask for, so target and command already form the
    // complete step.
    if (!sheet) {
        AddCommand(stepTarget);
        return;
    }
    RunStepSheet(*sheet);
}

void TSequencerForm::EditStep(int row)
{
    if (row < 0 || row >= StringGrid1->rowCount())
        return;
    const std::optional<StepSheet> sheet = ModifyStepSheet(StringGrid1->Line(row));
    // A line for which there is no sheet cannot be modified this way and stays as it is.
    if (!sheet)
        return;
    // Both values are noted before the sheet opens, because its answer is turned into a line with
    // them.
    editRow = row;
    stepTarget = sheet->stepTarget;
    RunStepSheet(*sheet);
}

void TSequencerForm::FinishStepSheet(const QString &line, QObject *)
{
    if (editRow < 0)
        AddCommand(line);
    else
        ReplaceCommand(line, editRow);
    // Closed after the line has been placed, since the callers read the rows and values from this
    // form. Accepting a sheet therefore also ends it.
    if (subSetupForm)
        subSetupForm->close();
}

void TSequencerForm::AddNCommand(QObject *sender)
{
    if (!subSetupForm)
        return;
    // Combines the target noted when the sheet was opened with the values it holds now.
    FinishStepSheet(SheetStepLine(stepTarget, subSetupForm->PropertyRows, subSetupForm->PropertyValues), sender);
}

void TSequencerForm::AddComment(QObject *sender)
{
    if (!subSetupForm)
        return;
    // A comment has no target, so the sheet's content alone makes the line.
    FinishStepSheet(SheetCommentLine(subSetupForm->PropertyRows, subSetupForm->PropertyValues), sender);
}

void TSequencerForm::Modify()
{
    // The menu, a double click and the Enter keys meet here. A grid without a current row gives -1
    // and nothing opens.
    const int row = StringGrid1->currentRow();
    if (row >= 0)
        EditStep(row);
}

void TSequencerForm::MoveUp()
{
    // Also works during a run; the order in which that run executes its steps does not change.
    StringGrid1->MoveUp();
}

void TSequencerForm::MoveDown()
{
    StringGrid1->MoveDown();
}

void TSequencerForm::DeleteStep()
{
    StringGrid1->DeleteRow();
}

// --- files -------------------------------------------------------------------------------------------

void TSequencerForm::mnu_OpenClick()
{
    // The question is asked when there is something to lose; an empty grid goes straight to the
    // file dialog.
    if (!StringGrid1->IsEmptySequence() &&
        ModalUi().MessageBox(EditorCaption, QStringLiteral("Warning!\nAll the data will be lost, are you sure?"),
                             IModalUi::YesNo, IModalUi::Question) != IModalUi::Yes)
        return;
    const QString file = ModalUi().OpenFileName(QStringLiteral("Open"), QString(),
                                                QStringLiteral("Sequence files (*.seq);;All files (*.*)"));
    if (file.isEmpty())
        return;
    const SequenceFileContent content = ReadSequenceFile(file);
    // Lines and error can both be present. A file that yielded no line leaves the grid alone; a
    // file damaged halfway replaces it with the lines before the damage. The measurement set is
    // not touched in either case.
    if (!content.lines.isEmpty())
        StringGrid1->SetLines(content.lines);
    if (!content.error.isEmpty()) {
        // A file read in part says so; one refused whole needs only the reason.
        const QString text = content.lines.isEmpty()
                                 ? content.error + QStringLiteral("\nThe sequence has not been changed.")
                                 : QStringLiteral("The sequence file could not be read whole.\n") + content.error +
                                       QStringLiteral("\nThe first %1 lines have been loaded.").arg(content.lines.size());
        ModalUi().MessageBox(EditorCaption, text, IModalUi::OkOnly, IModalUi::Warning);
    }
    StringGrid1->viewport()->update();
}

void TSequencerForm::mnu_SaveClick()
{
    const QString chosen =
        ModalUi().SaveFileName(QStringLiteral("Save"), QString(), QStringLiteral("Sequence files (*.seq)"));
    if (chosen.isEmpty())
        return;
    QString error;
    // The name may gain an extension: "test" is written as "test.seq". Saving to a file does not
    // store the steps in the measurement set, so closing can still ask about changes.
    if (!WriteSequenceFile(SequenceFileName(chosen), Lines(), &error))
        ModalUi().MessageBox(EditorCaption, error, IModalUi::OkOnly, IModalUi::Warning);
}

// --- options and settings ----------------------------------------------------------------------------

void TSequencerForm::BuildPropertyList()
{
    // Position in these lists is what UpdateProperties reads by: 0 is the heading, 1 the time-out,
    // 2 the FFT length, 3 the second heading and 4 the font. Inserting or moving a row here means
    // changing the indices there. Without a set the lists stay empty.
    PropertyRows.clear();
    PropertyValues.clear();
    if (!Mset)
        return;
    AddPropertyRow(PropertyRows, PropertyValues, QStringLiteral("\"Options\",17,0,0"), QStringLiteral("\"\""));
    // The set stores milliseconds and the sheet shows seconds: 2500 appears as 2.5.
    AddPropertyRow(PropertyRows, PropertyValues, QStringLiteral("\"Sequence command timeout [s]\",0,0,1,0,1"),
                   QuotedNumber(Mset->commandTimeoutMs / 1000.0));
    // The choices come first and the current value is appended as the last entry.
    AddPropertyRow(PropertyRows, PropertyValues, QStringLiteral("\"Trigger FFT Lenght\",2,1,1,0"),
                   PropertyValueLine::Join(FftLengths + QStringList{QString::number(Mset->triggerFftLength)}));
    AddPropertyRow(PropertyRows, PropertyValues, QStringLiteral("\"Editor\",17,0,0"), QStringLiteral("\"\""));
    AddPropertyRow(PropertyRows, PropertyValues, QStringLiteral("\"Editor Font\",10,0,1,0"),
                   FontPropertyLine(Mset->editorFontName, Mset->editorFontStyle, Mset->editorFontSize));
    AddPropertyRow(PropertyRows, PropertyValues, PropertyEndRow, QString());
}

void TSequencerForm::mnu_OptionsClick()
{
    // Rebuilt at each opening, so the sheet starts from the set's present values.
    BuildPropertyList();
    // Wide enough for "Sequence command timeout [s]".
    RunInstrumentSheet(this, QStringLiteral("Options"), PropertyRows, PropertyValues,
                       QStringLiteral("UpdateProperties"), 440);
}

void TSequencerForm::UpdateProperties(QObject *)
{
    if (!subSetupForm || !Mset)
        return;
    const QStringList &values = subSetupForm->PropertyValues;
    if (const std::optional<double> seconds = PropertyNumberAt(values, 1)) {
        // 2.5 seconds become 2500 ms; fractions of a millisecond are cut off, so 0.0015 gives 1.
        const double ms = std::trunc(*seconds * 1000.0);
        // Limited while still a double, because converting a double outside the integer's range is
        // undefined. A negative entry becomes 0.
        Mset->commandTimeoutMs = qint32(std::clamp(ms, 0.0, double(std::numeric_limits<qint32>::max())));
    }
    ReadPropertyInt(values, 2, 1, std::numeric_limits<qint32>::max(), Mset->triggerFftLength);
    ReadPropertyFont(values, 4, Mset->editorFontName, Mset->editorFontStyle, Mset->editorFontSize);
    // The grid shows the new font at once, without waiting for the sheet to close.
    ApplyEditorFont();
}

void TSequencerForm::LoadEditorSettings()
{
    // Runs with a set present, which the constructor has checked. A length that is already set is
    // kept; 0 means none was chosen.
    if (Mset->triggerFftLength == 0)
        Mset->triggerFftLength = 4096;
    const Config config;
    Mset->editorFontName = config.ReadString(EditorSection, QStringLiteral("EditorFontName"), DefaultFontName);
    Mset->editorFontStyle =
        quint8(config.ReadFontStyle(EditorSection, QStringLiteral("EditorFontStyle"), TFontStyles()).toInt());
    Mset->editorFontSize = config.ReadInteger(EditorSection, QStringLiteral("EditorFontSize"), DefaultFontSize);
}

void TSequencerForm::ApplyEditorFont()
{
    // A set written without an editor font (or with a broken one) shows the editor's own.
    const QString name = Mset && !Mset->editorFontName.isEmpty() ? Mset->editorFontName : DefaultFontName;
    // Sizes from 1 to 1000 are accepted; 0, negative or larger values fall back to 8 points. The
    // set itself is not corrected.
    const int size = Mset && Mset->editorFontSize > 0 && Mset->editorFontSize <= 1000 ? Mset->editorFontSize
                                                                                       : DefaultFontSize;
    const int style = Mset ? Mset->editorFontStyle : 0;
    QFont font(name);
    font.setPointSize(size);
    // The style is a bit set: 1 bold, 2 italic, 4 underline, 8 strike-out. A value of 5 is bold
    // and underlined.
    font.setBold(style & 1);
    font.setItalic(style & 2);
    font.setUnderline(style & 4);
    font.setStrikeOut(style & 8);
    StringGrid1->ApplyFont(font);
}

void TSequencerForm::SaveSettings()
{
    const Config config;
    const int state = isMaximized() ? 2 : isMinimized() ? 1 : 0;
    // A maximized or minimized window's own geometry is not the size to come back to, so the
    // normal one is stored for it.
    const QRect normal = state == 0 ? geometry() : normalGeometry();
    config.WriteInteger(Section, QStringLiteral("LastWidth"), normal.width());
    config.WriteInteger(Section, QStringLiteral("LastHeight"), normal.height());
    config.WriteInteger(Section, QStringLiteral("LastState"), state);
    if (!Mset)
        return;
    // The font saved here is what LoadEditorSettings later gives to a set without steps.
    config.WriteString(EditorSection, QStringLiteral("EditorFontName"), Mset->editorFontName);
    config.WriteInteger(EditorSection, QStringLiteral("EditorFontStyle"), Mset->editorFontStyle);
    config.WriteInteger(EditorSection, QStringLiteral("EditorFontSize"), Mset->editorFontSize);
}

// --- closing -----------------------------------------------------------------------------------------

bool TSequencerForm::SequenceChanged() const
{
    // Without a set there is nowhere to store the steps, so closing asks nothing.
    if (!Mset)
        return false;
    const QStringList lines = Lines();
    if (lines.size() == Mset->sequence.size())
        return lines != Mset->sequence;
    // Different counts mean a change, with one exception: a set of 0 lines is shown as one empty
    // row, because the grid cannot have fewer. That pair, 0 against 1, is unchanged, while 0 lines
    // against one row holding a step is a change.
    return !(Mset->sequence.isEmpty() && StringGrid1->IsEmptySequence());
}

void TSequencerForm::StoreSequence()
{
    // Needs a set; closeEvent gets here after SequenceChanged has returned true, which it does not
    // without one.
    Mset->sequence = Lines();
}

void TSequencerForm::closeEvent(QCloseEvent *event)
{
    // A form already shut down closes without asking.
    if (!IsShutDown() && SequenceChanged()) {
        switch (ModalUi().MessageBox(QStringLiteral("Ixo"),
                                     QStringLiteral("The sequence has been changed.\nDo you want confirm changes "
                                                    "before close?"),
                                     IModalUi::YesNoCancel, IModalUi::Question)) {
        case IModalUi::Yes:
            // Marks the set as modified along with storing the steps. Answering No closes as well
            // but leaves the set's sequence as it was.
            Mset->modified = true;
            StoreSequence();
            break;
        case IModalUi::No:
            break;
        default:
            // Cancel or a dismissed box keeps the window open; returning here keeps the base class
            // from handling the close.
            event->ignore();
            return;
        }
    }
    TBaseIxoInstrumentForm::closeEvent(event);
}
