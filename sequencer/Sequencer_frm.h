#pragma once
// TSequencerForm: the sequence editor, a modal window in which the user writes, checks, tries and
// keeps the measurement set's test sequence. It derives from the instrument base (kind 0, subkind
// 0, name "Sequencer", no property window); the main frame creates it, runs it modally (ShowModal)
// and frees it afterwards.
//
// The steps are the rows of a grid; the Add-step menu and the step dialogs (property sheets calling
// AddNCommand or AddComment) write them, Modify reads a row back into its dialog, and rows move and
// are deleted with the grid's menu, keys and button cells. Start (F9) checks every line and runs
// them once with a TSequencerThread over the main frame's instruments, selecting each row as it
// runs; Stop (Esc) ends the run. The run works on its own copy of the lines (runList), so editing
// the grid meanwhile never changes it. Open and Save exchange the grid with a ".seq" file. The
// lines reach the measurement set only when the user confirms on closing. GUI thread.
#include "framework/Baseixoinstr_frm.h"

#include <QStringList>

#include <memory>

class QAction;
class QMenu;
class QToolButton;
class TAddStepMenu;
class TSequenceGrid;
class TSequencerThread;
struct StepSheet;

class TSequencerForm : public TBaseIxoInstrumentForm
{
    Q_OBJECT

public:
    // The common argument order of every instrument class; a window over the owner, not shown yet.
    TSequencerForm(QWidget *owner, TBaseIxoForm *propertyWindow, int kind, int subkind, const QString &name,
                   mset *measurementSet);
    ~TSequencerForm() override;

    // Centres the editor on its owner, shows it application-modal and returns when it has been
    // closed.
    void ShowModal();

    // True while a trial run goes on.
    bool IsRunning() const override;
    // Idle: checks every line and runs them once ("Running..."); a line whose target is no open
    // instrument refuses the run ("Errors detected"). While a run goes on: stops it, as Stop does.
    void Start(QObject *sender) override;
    // Stops a run and waits for its end; the end handler makes the editor idle again.
    void Stop(QObject *sender) override;
    // "Save as default": the window's size and state, and the editor font.
    void SaveSettings() override;
    // The Options sheet's rows: command time-out, trigger FFT length, editor font.
    void BuildPropertyList() override;

    // --- published methods, called by name from the property sheets ---------------------------
    Q_INVOKABLE void UpdateProperties(QObject *sender);
    // The open step dialog's rows become a line, added (editRow < 0) or replacing row editRow.
    Q_INVOKABLE void AddNCommand(QObject *sender);
    // The comment dialog's text becomes a "//" line, added or replacing as AddNCommand does.
    Q_INVOKABLE void AddComment(QObject *sender);
    // Puts line into the grid in the Add-step menu's edit mode (append or insert).
    void AddCommand(const QString &line);
    void ReplaceCommand(const QString &line, int row);
    // Modify: opens the dialog of row's line with its values; nothing for a line without one.
    void EditStep(int row);
    // Opens the Add dialog of a step of target ("Sequence" or an instrument's Name), or adds a line
    // without arguments at once; the command "Comment" opens the comment dialog.
    void AddStep(const QString &target, const QString &command);

    // Grid commands on the current row.
    void MoveUp();
    void MoveDown();
    void DeleteStep();
    void Modify();

    // The file menu's commands.
    void mnu_OpenClick();
    void mnu_SaveClick();
    void mnu_OptionsClick();

    // The lines of the grid, in order.
    QStringList Lines() const;

    TSequenceGrid *StringGrid1 = nullptr;
    TAddStepMenu *PopupMenu1 = nullptr; // the Add-step menu
    QMenu *FileMenu = nullptr;
    QMenu *GridMenu = nullptr;
    QToolButton *FileButton = nullptr;
    QToolButton *AddStepButton = nullptr;
    QToolButton *StartButton = nullptr;
    QToolButton *StopButton = nullptr;

    QStringList runList; // the step lines handed to a run, filled at each Start
    qint32 editRow = -1; // -1: the open step dialog adds a step; else the row whose step it replaces
    QString stepTarget;  // target, "." and command of the line the open step dialog builds
    int currentRow = 0;  // the line the run is at (WM_SEQUENCE_STEP); 0 when idle

protected:
    // Closing stops a run without its end handler.
    void StopThreads() override;
    // The key preview: the editor's keys pressed anywhere in the editor.
    bool eventFilter(QObject *watched, QEvent *event) override;
    // Asks whether a changed sequence goes into the measurement set.
    void closeEvent(QCloseEvent *event) override;

private:
    void BuildToolBar();
    void BuildMenus();
    void RunEnded();
    void SetIdle(bool idle);
    void LoadEditorSettings();
    void ApplyEditorFont();
    void StoreSequence();
    bool SequenceChanged() const;
    // Shows a step sheet modally; its Ok and Apply call its update method.
    void RunStepSheet(const StepSheet &sheet);
    void FinishStepSheet(const QString &line, QObject *sender);

    std::shared_ptr<TSequencerThread> sequencerThread_;
    bool keyPreview_ = false;
};
