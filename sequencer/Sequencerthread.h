#pragma once
// TSequencerThread: the interpreter of a test sequence. It takes the step lines one at a time, has
// each carried out on the GUI thread (ExecuteStep, through Synchronize), drives the instruments by
// window messages and waits in its own message queue for what tells it to go on: the instruments'
// thread messages, its own timers and the steps themselves. One thread object is one run; a new run
// needs a new object.
//
// Starting a run (GUI thread; the sequence editor for a trial run, the operator panel for a cycle):
//     auto run = std::make_shared<TSequencerThread>(mainForm, ownerForm, tree, cycle, &mset);
//     run->steps = lines;                        // a copy: editing the grid does not change the run
//     run->commandTimeoutMs = mset.commandTimeoutMs;
//     run->setPriority(ThreadPriority::TimeCritical);
//     run->OnTerminate = [](TWorkerThread *t) { ... };   // the end handler
//     run->Start();
// Stopping it (GUI thread): PostThreadMessage(run->ThreadID(), WM_QUIT, 0, 0); run->WaitFor();
// WaitFor serves the run's GUI requests meanwhile (and runs the end handler unless it was removed
// first), so it cannot deadlock. An owner that closes removes the handler first (OnTerminate =
// nullptr). The steps themselves stop a run the same way (a refused mandatory input).
//
// What the owner form receives, on the GUI thread:
// - WM_SEQUENCE_STEP (W = index of the line about to run) before each line (the editor selects
//   that row);
// - with ISequenceOwner implemented (Sequenceowner.h): the operator-panel calls listed there;
// - the end handler, once, after the run has ended and the instruments have been told to stop.
//   There it reads StepIndex() == StepCount() (the sequence ran to its end, every awaited report
//   taken) or Reason() for why not; the other outcome accessors are valid there too.
//
// What the run does to the instruments (the MDI children of mainForm; a target names one by its
// Name, case-sensitively): an instrument step hands the instrument this thread's id
// (sequencerThreadId; 0 for a Detached one, which reports nothing and whose steps go on at once)
// and sends it WM_INSTRUMENT_START, WM_INSTRUMENT_STOP or WM_START_TRIGGER_WAIT, or calls one of its
// operations. The run goes on when that instrument answers: TM_NEXT_STEP, or TM_INSTRUMENT_DONE with
// its handle. TM_INSTRUMENT_PENDING (a trigger wait armed, a calculator told of a finished
// measurement) adds the instrument to the reports the run still waits for before it can end; after
// the last line a report whose instrument neither measures nor waits for its trigger any more is
// not waited for, so no configuration of instruments keeps a run open without end. Every TM_INSTRUMENT_DONE is taken into the cycle (with a result
// tree and cycle node: the instrument's ReportResult, called on the GUI thread, and its resultJson;
// without: the instrument is let go, sequencerThreadId 0), but only the one the current step waits
// for moves the sequence on; a TM_NEXT_STEP that arrives while no instrument step waits is dropped.
// When the run ends, for whatever reason, every instrument that is neither the operator panel nor
// Detached receives WM_INSTRUMENT_STOP.
//
// A line that cannot run (an unknown command, a target that names no open instrument, a step
// without the arguments it needs, an argument that is not a number where one must be, a Start,
// Stop or TriggerStart of a form that is no measuring or playing instrument), an exception in a
// step, the awaited instrument's window closing, a Start that the instrument answers with a
// StartFailure() (reported into the cycle first), a Start after which the instrument neither runs
// nor keeps such a failure (it refused: no answer would come) and a TriggerStart whose wait could
// not listen end the run as failed; the message is shown in the program's error box without
// holding up the thread. A pending instrument whose window closes is no longer waited for, nor is
// a generator or player (they never report). At the end every instrument the run drove is let go
// (sequencerThreadId 0).
#include "framework/Baseixoinstr_frm.h"
#include "framework/Resultnode.h"
#include "platform/Workerthread.h"
#include "sequencer/Sequencestep.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <atomic>

class ISequenceOwner;
class TThreadTimer;
struct mset;

// Thread messages of the sequencer besides those the instruments post (framework/Ixomessages.h).
inline constexpr quint32 TM_DROP_RESULT = 1186; // W 0, L 0: let the current instrument go, drop the cycle
inline constexpr quint32 TM_WAIT = 1189;        // W 0, L = milliseconds: start the Wait step's timer
inline constexpr quint32 TM_TIMEOUT = 1191;     // W 0, L 0: the command time-out has passed

class TSequencerThread : public TWorkerThread
{
public:
    enum class EndReason
    {
        Running,   // not ended yet
        Completed, // every line run and every awaited report taken
        Stopped,   // WM_QUIT: the owner's Stop, or a refused mandatory input
        TimedOut,  // the command time-out passed while a step or a report was awaited
        Failed,    // a line that cannot run, or an exception in a step
    };

    // GUI thread. mainForm: the main window, whose MDI children are the instruments. ownerForm:
    // the form running the sequence (the editor or the operator panel); it may implement
    // ISequenceOwner. resultTree and cycleNode: the operator panel's results, where the
    // instruments report; both null from the editor. measurementSet: read for the step variables.
    // None is owned; all must outlive the run.
    TSequencerThread(QWidget *mainForm, TBaseIxoInstrumentForm *ownerForm, TResultNode *resultTree,
                     TResultNode *cycleNode, mset *measurementSet);
    ~TSequencerThread() override;

    // Set before Start, never after.
    QStringList steps;
    quint32 commandTimeoutMs = 0; // 0: no command time-out

    // Any thread. -1 before the first line; the index of the line being run or awaited; StepCount()
    // after a completed run; 0 after a run that was stopped, timed out or failed.
    int StepIndex() const { return stepIndex_; }
    int StepCount() const { return stepCount_; }
    EndReason Reason() const { return reason_; }
    // Read in the end handler: the line that failed (-1 when none) and what was shown about it.
    int FailedStep() const { return failedStep_; }
    QString ErrorText() const;
    // The verdict of the last report taken that judged something (0 pass, -1 fail), 0 until one
    // is: a report without a result (an instrument that judges nothing) leaves it.
    int LastResult() const { return lastResult_; }
    int LoopCounter() const { return loopCounter_; }

    // The Export step's file line: every child of cycleNode and, after each, every child of that
    // child, one field each, each field followed by the separator (0 ";", 1 ",", 2 tab, 3 space),
    // the line ended by a single CR; texts in the ANSI code page. A field is the node's whole text
    // with fieldDescription > 0, else the text after its first ": " (a node without one, an
    // instrument's title, is written whole). Rows that only a fault adds join the instrument's
    // last field, a failed report's verdict field says the fail word, and fields are quoted where
    // they hold the separator (ResultFields). writeMode > 0 replaces the file atomically with the
    // line, otherwise the line is appended (the file is created when missing) as WriteResultsFile
    // appends. An appended line of a cycle node that has a "Seq No: " row is numbered under the
    // file's lock (AppendNumberedLine): where the file's last line carries the cycle's number or a
    // higher one, the line carries the next, unless wroteBefore (an earlier Export step of the same
    // cycle wrote the cycle's number there); *seqNo (when given) is the number written, 0 when the
    // line carries none. Without a cycle node the file is only created or emptied: -1. 0 when the
    // line was written; -2 with *error when the file could not be written or the separator is not
    // one of the four. Pure of any run: any thread. The Export step of a cycle that no report has
    // judged yet hands it the cycle with the running form's node added, its row "Cycle: FAILED
    // (why)" (UnjudgedCycleReason), as the operator panel's tree holds it once such a cycle ends.
    static int ExportResults(const QString &fileName, int writeMode, int fieldDescription, int separator,
                             const TResultNode *cycleNode, QString *error = nullptr, qint64 *seqNo = nullptr,
                             bool wroteBefore = false);

    // GUI thread. The instruments of the main form, in the order their windows were created
    // (windows being closed left out), and the one named name.
    static QList<TBaseIxoInstrumentForm *> Instruments(QWidget *mainForm);
    static TBaseIxoInstrumentForm *FindInstrument(QWidget *mainForm, const QString &name);

protected:
    void Execute() override;

private:
    struct StepOutcome;

    // Sequencer thread.
    void Post(quint32 message, quintptr wParam = 0, qintptr lParam = 0);
    void RequestNextStep();
    void NextStep();
    void RunStep();
    void InstrumentDone(HWND handle);
    // The awaited instrument's TM_NEXT_STEP: the next line, or the run fails on a failed start.
    void InstrumentAnswered();
    void DropResult();
    void StartWait(int ms);
    void Idle();
    // After the last line: lets go of the awaited reports whose instruments neither measure nor
    // wait for a trigger any more. False (nothing dropped) when a message arrived meanwhile.
    bool DropReportsThatCannotCome();
    void End(EndReason reason, const QString &error = QString());
    void StopInstruments();
    // Instruments report into the cycle only with both a result tree and a cycle node.
    bool Reporting() const { return resultTree_ != nullptr && cycleNode_ != nullptr; }
    // GUI thread, while reporting: the instrument's result into the cycle, its JSON to the panel.
    void Report(TBaseIxoInstrumentForm &form);

    // GUI thread, while the sequencer thread waits.
    StepOutcome ExecuteStep(const QString &line);
    StepOutcome ExecuteSequenceStep(const SequenceStep &step);
    StepOutcome ExecuteInstrumentStep(TBaseIxoInstrumentForm &form, const SequenceStep &step);
    StepVariables Variables() const;
    QString GetStepArgument(const QString &arguments, int n) const;
    // The input box of a prompt step, announced to the panel; the text entered, empty when cancelled.
    QString AskOperator(const QString &title, const QString &prompt, const QString &font, int style, int size,
                        int color) const;
    // After a prompt: the pause, then the next line. Refused: the run stops, the panel is told.
    StepOutcome Prompted() const;
    StepOutcome Refused() const;
    // Execute: the program started (shown or, windowVisible false, without a visible window where
    // the desktop allows), or a document opened by the desktop; what went wrong, empty when nothing.
    QString OpenStepFile(const QString &file, const QString &parameters, bool windowVisible) const;

    QPointer<QWidget> mainForm_;
    QPointer<TBaseIxoInstrumentForm> ownerForm_;
    ISequenceOwner *sequenceOwner_ = nullptr;
    TResultNode *resultTree_ = nullptr;
    TResultNode *cycleNode_ = nullptr;
    mset *mset_ = nullptr;

    std::atomic<int> stepIndex_{-1};
    std::atomic<int> stepCount_{0};
    std::atomic<EndReason> reason_{EndReason::Running};
    std::atomic<int> failedStep_{-1};
    // The number the cycle's line carries in each file its Export steps appended to (GUI thread).
    QHash<QString, qint64> exportedSeqNos_;
    std::atomic<int> lastResult_{0};
    std::atomic<int> loopCounter_{0};
    QString errorText_; // written by the sequencer thread before the end handler runs

    // Sequencer thread (and the step on the GUI thread while that thread waits).
    enum class Awaiting
    {
        Nothing,    // a next step is on its way, or the lines are done
        Instrument, // the step's instrument answers (awaitedHandle_)
        Timer,      // the Wait step's timer or the pause after a step
    };
    Awaiting awaiting_ = Awaiting::Nothing;
    HWND awaitedHandle_ = 0;
    bool awaitedStart_ = false; // the awaited step is a Start
    HWND currentInstrument_ = 0;
    QList<HWND> pendingInstruments_;
    bool promptOpen_ = false;   // an operator prompt closed and its pause runs
    TThreadTimer *waitTimer_ = nullptr;
    TThreadTimer *timeoutTimer_ = nullptr;
    TThreadTimer *pauseTimer_ = nullptr;
};
