#include "sequencer/Sequencerthread.h"

#include "sequencer/Resultsexport.h"

#include "dsp/Common.h"
#include "dsp/Mset.h"
#include "framework/Impexptext.h"
#include "framework/Ixomessages.h"
#include "framework/Measurementresult.h"
#include "framework/Seqmsgbox_frm.h"
#include "framework/Stopquestions.h"
#include "instruments/sine/Sinemeasure_frm.h"
#include "instruments/tscalc/Tscalc_frm.h"
#include "platform/Ixoapplication.h"
#include "platform/Modalui.h"
#include "platform/Resolvedpath.h"
#include "platform/Threadtimer.h"
#include "sequencer/Checkstep.h"
#include "sequencer/Operatorpanel_frm.h"
#include "sequencer/Sequenceowner.h"

#include <QDate>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QMainWindow>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QProcess>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTime>

#include <cmath>
#include <limits>
#include <mutex>
#include <optional>

namespace {

// Marks the TM_NEXT_STEP the thread posts to itself; the instruments post theirs with W 0.
constexpr quintptr OwnRequest = 1;
// How long the thread idles between looks at its queue when nothing arrives.
constexpr int IdleWaitMs = 100;
// The pause after a prompt, an Export or an Execute step.
constexpr int StepPauseMs = 100;
// Operator-prompt kinds pushed to the panel's clients.
constexpr int MessagePrompt = 127;
constexpr int InputPrompt = 128;

const QString SequenceTarget = QStringLiteral("Sequence");

std::mutex errorMutex;

QString LineText(int index)
{
    return QStringLiteral("Sequence stopped at line %1:\n").arg(index + 1);
}

// What a box of the run tells of, apart from what one cycle's values make of it: the line as it is
// written in the sequence, its $VARIABLES$ not filled in. A line that fails cycle after cycle with
// another serial, date or number in its text is then told in one window (IModalUi::ShowNotice).
QString LineCause(const char *what, int index, const QStringList &steps)
{
    return QLatin1String(what) + u' ' + QString::number(index + 1) + u':' + steps.value(index);
}

QMdiArea *MdiAreaOf(QWidget *mainForm)
{
    auto *frame = qobject_cast<QMainWindow *>(mainForm);
    if (!frame)
        return mainForm ? mainForm->findChild<QMdiArea *>() : nullptr;
    if (auto *area = qobject_cast<QMdiArea *>(frame->centralWidget()))
        return area;
    return frame->findChild<QMdiArea *>();
}

// The cycle's identity row that tells its number, as the operator panel writes it.
const QString SeqNoLabel = QStringLiteral("Seq No: ");

QString SeqNoRowText(qint64 seqNo)
{
    return SeqNoLabel + QString::number(seqNo);
}

// The index of cycle's "Seq No: " row that holds a number, -1 when none does.
int SeqNoRow(const TResultNode &cycle)
{
    for (size_t i = 0; i < cycle.children.size(); ++i) {
        const QString &text = cycle.children[i].text;
        bool number = false;
        if (text.startsWith(SeqNoLabel) && cycle.children[i].children.empty())
            number = QStringView(text).sliced(SeqNoLabel.size()).toLongLong(&number) >= 0 && number;
        if (number)
            return int(i);
    }
    return -1;
}

qint64 RowSeqNo(const TResultNode &row)
{
    return QStringView(row.text).sliced(SeqNoLabel.size()).toLongLong();
}

// The Export step's line of cycle (ExportResults).
QByteArray ExportLine(const TResultNode &cycle, int fieldDescription, int separator)
{
    QByteArray bytes;
    for (const TResultNode &child : cycle.children)
        bytes += ResultFields(child, true, fieldDescription, separator);
    return bytes + '\r';
}

} // namespace

struct TSequencerThread::StepOutcome
{
    enum Kind
    {
        Next,            // go on with the next line at once
        Pause,           // go on after the pause
        AwaitInstrument, // the instrument answers
        Wait,            // a Wait step of waitMs
        Stop,            // the run stops (a refused input)
        Fail,            // the line cannot run: error
    };
    Kind kind = Next;
    HWND instrument = 0;
    bool start = false; // AwaitInstrument after a Start: its answer may tell of a failed start
    int waitMs = 0;
    bool prompt = false; // an operator prompt was shown
    QString error;
    QString notice; // shown without ending the run

    static StepOutcome Failed(const QString &text)
    {
        StepOutcome o;
        o.kind = Fail;
        o.error = text;
        return o;
    }
};

TSequencerThread::TSequencerThread(QWidget *mainForm, TBaseIxoInstrumentForm *ownerForm, TResultNode *resultTree,
                                   TResultNode *cycleNode, mset *measurementSet)
    : TWorkerThread(true), mainForm_(mainForm), ownerForm_(ownerForm),
      sequenceOwner_(dynamic_cast<ISequenceOwner *>(ownerForm)), resultTree_(resultTree),
      cycleNode_(cycleNode), mset_(measurementSet)
{
}

TSequencerThread::~TSequencerThread() = default;

QString TSequencerThread::ErrorText() const
{
    std::lock_guard lock(errorMutex);
    return errorText_;
}

// --- the run ---------------------------------------------------------------------------------------

void TSequencerThread::Execute()
{
    TThreadTimer waitTimer, timeoutTimer, pauseTimer;
    waitTimer_ = &waitTimer;
    timeoutTimer_ = &timeoutTimer;
    pauseTimer_ = &pauseTimer;
    waitTimer.OnTimer = [this] {
        waitTimer_->Stop();
        RequestNextStep();
    };
    timeoutTimer.OnTimer = [this] {
        timeoutTimer_->Stop();
        Post(TM_TIMEOUT);
    };
    pauseTimer.OnTimer = [this] {
        pauseTimer_->Stop();
        if (promptOpen_) {
            promptOpen_ = false;
            if (sequenceOwner_)
                Synchronize([this] { sequenceOwner_->OperatorPromptClosed(); });
        }
        RequestNextStep();
    };
    timeoutTimer.SetInterval(int(std::min<quint32>(commandTimeoutMs, std::numeric_limits<int>::max())));
    pauseTimer.SetInterval(StepPauseMs);

    stepCount_ = int(steps.size());
    stepIndex_ = -1;
    loopCounter_ = 0;
    lastResult_ = 0;
    try {
        if (sequenceOwner_)
            Synchronize([this] { sequenceOwner_->ClearMeasurements(); });
        RequestNextStep();
        while (reason_ == EndReason::Running) {
            if (Terminated()) {
                End(EndReason::Stopped);
                break;
            }
            Msg m{};
            if (!PeekMessage(m)) {
                Idle();
                if (reason_ == EndReason::Running)
                    MsgWaitForMessages(IdleWaitMs);
                continue;
            }
            if (m.message == WM_QUIT) {
                End(EndReason::Stopped);
                break;
            }
            if (DispatchThreadMessage(m))
                continue;
            switch (m.message) {
            case TM_NEXT_STEP:
                if (m.wParam == OwnRequest)
                    NextStep();
                else if (awaiting_ == Awaiting::Instrument)
                    InstrumentAnswered();
                break;
            case TM_INSTRUMENT_PENDING:
                if (m.lParam > 0 && !pendingInstruments_.contains(HWND(m.lParam)))
                    pendingInstruments_.append(HWND(m.lParam));
                break;
            case TM_INSTRUMENT_DONE:
                if (m.lParam > 0)
                    InstrumentDone(HWND(m.lParam));
                break;
            case TM_DROP_RESULT:
                DropResult();
                break;
            case TM_WAIT:
                StartWait(int(m.lParam));
                break;
            case TM_TIMEOUT:
                if (sequenceOwner_)
                    Synchronize([this] { sequenceOwner_->CommandTimedOut(); });
                End(EndReason::TimedOut);
                break;
            default:
                break;
            }
        }
    } catch (...) {
        End(EndReason::Failed, TIxoApplication::ExceptionText(std::current_exception()));
    }
    waitTimer_ = timeoutTimer_ = pauseTimer_ = nullptr;
    if (promptOpen_ && sequenceOwner_) {
        promptOpen_ = false;
        Synchronize([this] { sequenceOwner_->OperatorPromptClosed(); });
    }
    StopInstruments();
}

void TSequencerThread::Post(quint32 message, quintptr wParam, qintptr lParam)
{
    PostThreadMessage(ThreadID(), message, wParam, lParam);
}

void TSequencerThread::RequestNextStep()
{
    awaiting_ = Awaiting::Nothing;
    awaitedHandle_ = 0;
    Post(TM_NEXT_STEP, OwnRequest);
}

void TSequencerThread::NextStep()
{
    if (stepIndex_ >= stepCount_)
        return; // the lines are done; only reports are awaited
    awaiting_ = Awaiting::Nothing;
    awaitedHandle_ = 0;
    timeoutTimer_->Stop();
    ++stepIndex_;
    if (stepIndex_ >= stepCount_) {
        stepIndex_ = stepCount_.load();
        return;
    }
    RunStep();
}

void TSequencerThread::RunStep()
{
    const int index = stepIndex_;
    const QString line = steps.at(index);
    StepOutcome outcome;
    try {
        Synchronize([&] {
            if (ownerForm_)
                Perform(ownerForm_->Handle(), WM_SEQUENCE_STEP, quintptr(index), 0);
            outcome = ExecuteStep(line);
        });
    } catch (...) {
        failedStep_ = index;
        End(EndReason::Failed, LineText(index) + TIxoApplication::ExceptionText(std::current_exception()));
        return;
    }
    if (!outcome.notice.isEmpty())
        TIxoApplication::ShowException(outcome.notice, LineCause("notice of line", index, steps));
    promptOpen_ = outcome.prompt && outcome.kind == StepOutcome::Pause;
    switch (outcome.kind) {
    case StepOutcome::Next:
        RequestNextStep();
        break;
    case StepOutcome::Pause:
        awaiting_ = Awaiting::Timer;
        pauseTimer_->Start();
        break;
    case StepOutcome::AwaitInstrument:
        awaiting_ = Awaiting::Instrument;
        awaitedHandle_ = outcome.instrument;
        awaitedStart_ = outcome.start;
        // The time-out counts from the hand-over, not from a prompt the instrument showed first.
        if (commandTimeoutMs != 0)
            timeoutTimer_->Start();
        break;
    case StepOutcome::Wait:
        StartWait(outcome.waitMs);
        break;
    case StepOutcome::Stop:
        End(EndReason::Stopped);
        break;
    case StepOutcome::Fail:
        failedStep_ = index;
        End(EndReason::Failed, LineText(index) + outcome.error);
        break;
    }
}

void TSequencerThread::StartWait(int ms)
{
    // The command time-out rests while the sequence waits on purpose.
    timeoutTimer_->Stop();
    if (ms <= 0) {
        RequestNextStep();
        return;
    }
    awaiting_ = Awaiting::Timer;
    waitTimer_->SetInterval(ms);
    waitTimer_->Start();
}

void TSequencerThread::InstrumentDone(HWND handle)
{
    Synchronize([&] {
        TBaseIxoInstrumentForm *form = nullptr;
        for (TBaseIxoInstrumentForm *f : Instruments(mainForm_)) {
            if (f->Handle() == handle) {
                form = f;
                break;
            }
        }
        currentInstrument_ = form ? handle : 0;
        if (!form)
            return;
        if (Reporting()) {
            Report(*form);
        } else {
            form->sequencerThreadId = 0;
        }
        if (form->reportDue == ThreadID())
            form->reportDue = 0;
    });
    pendingInstruments_.removeAll(handle);
    if (awaiting_ == Awaiting::Instrument && handle == awaitedHandle_)
        RequestNextStep();
}

void TSequencerThread::Report(TBaseIxoInstrumentForm &form)
{
    // The report may wait for the outputs' account, serving the workers' requests: a start one
    // brings meanwhile is refused (StartRefusal), as it would change what is judged, and a stop
    // tells the run nothing more (FinishLiveStop).
    int result = 0;
    {
        ++form.judging;
        const auto judged = qScopeGuard([&form] { --form.judging; });
        result = form.ReportResult(cycleNode_, resultTree_);
    }
    // An instrument that judges nothing (an oscilloscope stopped after the measurement) reports no
    // result: the verdict before it stands, so OnPassExecute and OnFailExecute still follow the
    // measurement that was judged.
    if (result != 0 || !form.resultJson.isEmpty())
        lastResult_ = result;
    if (sequenceOwner_ && !form.resultJson.isEmpty())
        sequenceOwner_->AppendMeasurement(form.resultJson);
}

void TSequencerThread::InstrumentAnswered()
{
    if (!awaitedStart_) {
        NextStep();
        return;
    }
    // A generator, player or recorder that could not start answers all the same; what it measured
    // afterwards would be worthless, so the failure goes into the cycle and ends the run.
    const HWND handle = awaitedHandle_;
    QString failure;
    Synchronize([&] {
        for (TBaseIxoInstrumentForm *form : Instruments(mainForm_)) {
            if (form->Handle() != handle)
                continue;
            failure = form->StartFailure();
            if (!failure.isEmpty() && Reporting())
                Report(*form);
            break;
        }
    });
    if (failure.isEmpty()) {
        NextStep();
        return;
    }
    failedStep_ = stepIndex_.load();
    End(EndReason::Failed, LineText(stepIndex_) + failure);
}

void TSequencerThread::DropResult()
{
    if (currentInstrument_ == 0)
        return;
    const HWND handle = currentInstrument_;
    Synchronize([&] {
        for (TBaseIxoInstrumentForm *f : Instruments(mainForm_))
            if (f->Handle() == handle)
                f->sequencerThreadId = 0;
        if (resultTree_ && cycleNode_ && sequenceOwner_)
            sequenceOwner_->DropCycle();
    });
    if (resultTree_ && cycleNode_) {
        cycleNode_ = nullptr;
        currentInstrument_ = 0;
    }
}

void TSequencerThread::Idle()
{
    // A window closed meanwhile reports nothing any more.
    pendingInstruments_.removeIf([](HWND h) { return !IsWindowHandle(h); });
    if (awaiting_ == Awaiting::Instrument && !IsWindowHandle(awaitedHandle_)) {
        failedStep_ = stepIndex_.load();
        End(EndReason::Failed, LineText(stepIndex_) + QStringLiteral("the instrument was closed."));
        return;
    }
    if (stepIndex_ < stepCount_)
        return; // a line is still running or awaited
    if (!pendingInstruments_.isEmpty() && !DropReportsThatCannotCome())
        return;
    if (pendingInstruments_.isEmpty()) {
        End(EndReason::Completed);
        return;
    }
    // Reports that never come end the run by the time-out, when there is one.
    if (commandTimeoutMs != 0 && !timeoutTimer_->Enabled())
        timeoutTimer_->Start();
}

bool TSequencerThread::DropReportsThatCannotCome()
{
    // A measuring instrument reports when its measurement ends and an armed one when its trigger
    // fires; one that does neither any more (stopped by hand, its start void) never will. A
    // calculator's report comes from the very handler that announced it. The look is taken on the
    // GUI thread, so whatever a handler posted before it returned is in the queue by now.
    QList<HWND> silent;
    Synchronize([&] {
        for (HWND handle : std::as_const(pendingInstruments_)) {
            const TBaseIxoInstrumentForm *form = nullptr;
            for (const TBaseIxoInstrumentForm *f : Instruments(mainForm_))
                if (f->Handle() == handle)
                    form = f;
            const bool calculator = form && form->kind >= 50 && form->kind <= 59;
            // Generators, players and recorders answer a sequence with TM_NEXT_STEP only: no report comes.
            const bool onlyPlays = form && (form->kind == 6 || form->kind == 10);
            if (!form || onlyPlays || !(calculator || form->IsRunning() || form->startedByTrigger.load() == 1))
                silent.append(handle);
        }
    });
    Msg next{};
    if (PeekMessage(next, false))
        return false; // a report on its way is taken first
    for (HWND handle : std::as_const(silent))
        pendingInstruments_.removeAll(handle);
    return true;
}

void TSequencerThread::End(EndReason reason, const QString &error)
{
    if (reason_ != EndReason::Running)
        return;
    stepIndex_ = reason == EndReason::Completed ? stepCount_.load() : 0;
    if (!error.isEmpty()) {
        {
            std::lock_guard lock(errorMutex);
            errorText_ = error;
        }
        const int failed = failedStep_;
        TIxoApplication::ShowException(error, failed >= 0 ? LineCause("stopped at line", failed, steps) : QString());
    }
    reason_ = reason;
}

void TSequencerThread::StopInstruments()
{
    try {
        Synchronize([this] {
            QList<TBaseIxoInstrumentForm *> forms = Instruments(mainForm_);
            forms.removeIf([](const TBaseIxoInstrumentForm *form) {
                return dynamic_cast<const TOperatorPanelForm *>(form) || form->StartMode == 1;
            });
            StopInstrumentsTogether(forms);
            // Every instrument is let go: the next run, or a start by hand, finds it as a fresh one.
            for (TBaseIxoInstrumentForm *form : Instruments(mainForm_)) {
                ThreadId mine = ThreadID();
                form->sequencerThreadId.compare_exchange_strong(mine, 0);
                if (form->reportDue == ThreadID())
                    form->reportDue = 0;
            }
        });
    } catch (...) {
        TIxoApplication::ShowException(std::current_exception());
    }
}

// --- the steps (GUI thread) ------------------------------------------------------------------------

StepVariables TSequencerThread::Variables() const
{
    StepVariables v = CurrentStepVariables(mset_);
    v.loopCount = loopCounter_;
    if (sequenceOwner_) {
        v.serialNumber = sequenceOwner_->SerialNumber();
        v.lotNumber = sequenceOwner_->LotNumber();
        v.sequenceNumber = sequenceOwner_->SequenceNumber();
    }
    return v;
}

QString TSequencerThread::GetStepArgument(const QString &arguments, int n) const
{
    return ::GetStepArgument(arguments, n, Variables());
}

TSequencerThread::StepOutcome TSequencerThread::ExecuteStep(const QString &line)
{
    const SequenceStep step = SplitStepLine(line);
    if (!step.runnable)
        return {};
    if (step.target == SequenceTarget)
        return ExecuteSequenceStep(step);
    TBaseIxoInstrumentForm *form = FindInstrument(mainForm_, step.target);
    if (!form)
        return StepOutcome::Failed(QStringLiteral("no open instrument is named \"%1\".").arg(step.target));
    return ExecuteInstrumentStep(*form, step);
}

TSequencerThread::StepOutcome TSequencerThread::ExecuteSequenceStep(const SequenceStep &step)
{
    const QString &command = step.command;
    const QString &args = step.arguments;
    auto arg = [&](int n) { return GetStepArgument(args, n); };
    const bool needsArguments = command == u"MessageBox" || command == u"SetSerial" || command == u"SetLot" ||
                                command == u"Wait" || command == u"Loop" || command == u"Export" ||
                                command == u"Execute";
    if (needsArguments && args.isEmpty())
        return StepOutcome::Failed(QStringLiteral("\"%1\" needs its arguments.").arg(command));

    StepOutcome out;
    if (command == u"MessageBox") {
        const QString title = arg(1), text = arg(2), font = arg(3);
        const int style = StepInteger(arg(4)), size = StepInteger(arg(5)), color = StepInteger(arg(6));
        TSequenceMessageBox box(mainForm_);
        if (sequenceOwner_)
            sequenceOwner_->OperatorPromptOpened(box.Handle(), title, text, MessagePrompt);
        box.ShowText(title, text, font, style, size, color);
        return Prompted();
    }
    if (command == u"SetSerial" || command == u"SetLot") {
        const QString title = arg(1), prompt = arg(2), mandatoryText = arg(3), font = arg(4);
        const int style = StepInteger(arg(5)), size = StepInteger(arg(6)), color = StepInteger(arg(7));
        const bool mandatory = IsNumberText(mandatoryText) && StepInteger(mandatoryText) != 0;
        const QString entered = AskOperator(title, prompt, font, style, size, color);
        if (sequenceOwner_) {
            if (command == u"SetSerial")
                sequenceOwner_->SetSerialNumber(entered);
            else
                sequenceOwner_->SetLotNumber(entered);
        }
        return entered.isEmpty() && mandatory ? Refused() : Prompted();
    }
    if (command == u"Wait") {
        const QString delay = arg(0);
        if (IsNumberText(delay)) {
            out.kind = StepOutcome::Wait;
            out.waitMs = StepInteger(delay);
        }
        return out;
    }
    if (command == u"Loop") {
        const QString first = arg(1), count = arg(2);
        if (IsNumberText(first) && IsNumberText(count)) {
            const int line = StepInteger(first), times = StepInteger(count);
            // A line outside the sequence is no jump target.
            if (line >= 1 && line <= stepCount_ && times > loopCounter_) {
                stepIndex_ = line - 2;
                ++loopCounter_;
            }
        }
        return out;
    }
    if (command == u"Export") {
        const QString file = arg(1);
        const int mode = StepInteger(arg(2)), field = StepInteger(arg(3)), separator = StepInteger(arg(4));
        QString error;
        // The file itself, whatever name this step gives it: a cycle's second line in one file keeps
        // its number.
        const QString key = ResolvedPath(file);
        const int row = cycleNode_ ? SeqNoRow(*cycleNode_) : -1;
        const qint64 own = row >= 0 ? RowSeqNo(cycleNode_->children[size_t(row)]) : 0;
        const bool wroteBefore = row >= 0 && exportedSeqNos_.value(key, -1) == own;
        // A cycle that no step has judged yet fails in its line, with the reason the panel gives
        // when such a cycle ends: a line without a verdict would read as a unit that failed nothing.
        std::optional<TResultNode> unjudged;
        if (Reporting() && !CycleJudged(*cycleNode_)) {
            unjudged = *cycleNode_;
            const MeasurementResult::Identity identity =
                ownerForm_ ? MeasurementResult::Identity{ownerForm_->Name(), ownerForm_->Title, ownerForm_->kind,
                                                         ownerForm_->subkind}
                           : MeasurementResult::Identity{SequenceTarget, SequenceTarget, 0, 0};
            QString why = UnjudgedCycleReason(DetachedTargets(mainForm_, steps));
            MeasurementResult r(identity, &*unjudged, resultTree_);
            r.AddVerdictRow(CycleVerdictLabel, false, why.replace(u'\r', u' ').replace(u'\n', u' ').simplified());
            r.Finish();
        }
        qint64 seqNo = 0;
        const int written = ExportResults(file, mode, field, separator, unjudged ? &*unjudged : cycleNode_, &error,
                                          &seqNo, wroteBefore);
        if (written == -2)
            return StepOutcome::Failed(error);
        if (written == 0 && row >= 0 && seqNo > 0) {
            exportedSeqNos_.insert(key, seqNo);
            if (seqNo != own) {
                cycleNode_->children[size_t(row)].text = SeqNoRowText(seqNo);
                if (sequenceOwner_)
                    sequenceOwner_->SequenceNumberTaken(int(seqNo));
            }
        }
        out.kind = StepOutcome::Pause;
        return out;
    }
    if (command == u"Execute" || command == u"OnPassExecute" || command == u"OnFailExecute") {
        const bool run = command == u"Execute" || (command == u"OnPassExecute") == (lastResult_ == 0);
        if (run)
            out.notice = OpenStepFile(arg(1), arg(2), arg(3) == u"1");
        out.kind = StepOutcome::Pause;
        return out;
    }
    return StepOutcome::Failed(QStringLiteral("\"%1\" is not a command of \"Sequence\".").arg(command));
}

TSequencerThread::StepOutcome TSequencerThread::ExecuteInstrumentStep(TBaseIxoInstrumentForm &form,
                                                                      const SequenceStep &step)
{
    const QString &command = step.command;
    const QString &args = step.arguments;
    auto arg = [&](int n) { return GetStepArgument(args, n); };
    // A Detached instrument reports to no sequence: its steps go on at once.
    const bool detached = form.StartMode == 1;
    form.sequencerThreadId = detached ? 0 : ThreadID();
    currentInstrument_ = form.Handle();
    const HWND handle = form.Handle();
    StepOutcome awaitIt;
    if (!detached) {
        awaitIt.kind = StepOutcome::AwaitInstrument;
        awaitIt.instrument = handle;
    }
    auto missing = [&] { return StepOutcome::Failed(QStringLiteral("\"%1\" needs its arguments.").arg(command)); };

    if (command.contains(u"Set")) {
        if (args.isEmpty())
            return missing();
        const QString title = arg(1), prompt = arg(2), font = arg(3);
        const int style = StepInteger(arg(4)), size = StepInteger(arg(5)), color = StepInteger(arg(6));
        const QString entered = AskOperator(title, prompt, font, style, size, color);
        if (entered.isEmpty())
            return Refused();
        const StepOutcome out = Prompted();
        if (!IsNumberText(entered))
            return out; // nothing set; the run goes on
        const double value = StepFloat(entered);
        auto *calculator = dynamic_cast<TTSCalculatorForm *>(&form);
        if (command == u"SetOutputLevel") {
            const double level = std::trunc(value);
            form.SetOutputLevel(int(std::clamp<double>(level, std::numeric_limits<int>::min(),
                                                       std::numeric_limits<int>::max())));
        } else if (calculator && command == u"SetTSParameter") {
            calculator->settings.methodParameter = value;
        } else if (calculator && command == u"SetD") {
            calculator->parameters.D = value;
        } else if (calculator && command == u"SetRe") {
            calculator->parameters.Re = value;
        } else if (calculator && command == u"SetAirTemperature") {
            calculator->settings.airTemperature = value;
        }
        return out;
    }
    if (command == u"MeasureToMemory") {
        if (args.isEmpty())
            return missing();
        form.MeasureToMemory(arg(0), form.PlotMagnitude, form.PlotPhase);
        return {};
    }
    // Only the measuring and playing instruments are started and stopped by steps; any other
    // form would never answer.
    const bool driven = form.kind >= 1 && form.kind <= 10;
    if (!driven && (command == u"Start" || command == u"Stop" || command == u"TriggerStart"))
        return StepOutcome::Failed(
            QStringLiteral("\"%1\" is not started or stopped by sequence steps.").arg(step.target));
    if (command == u"Start") {
        Perform(handle, WM_INSTRUMENT_START, 0, 0);
        awaitIt.start = true;
        // An instrument that is not running now, and kept no failure to answer with, refused the
        // start (a device that did not open, a question answered No, a Linked instrument that only
        // its source starts): no answer would ever come.
        if (!detached && !form.IsRunning() && form.StartFailure().isEmpty())
            return StepOutcome::Failed(QStringLiteral("\"%1\" did not start.").arg(step.target));
        return awaitIt;
    }
    if (command == u"Stop") {
        // A stopped measurement is not reported: the run waits no longer for it.
        pendingInstruments_.removeAll(handle);
        Perform(handle, WM_INSTRUMENT_STOP, 0, 0);
        return awaitIt;
    }
    if (command == u"TriggerStart") {
        if (args.isEmpty())
            return missing();
        for (int n = 1; n <= 5; ++n)
            if (!IsNumberText(arg(n)))
                return StepOutcome::Failed(QStringLiteral("\"TriggerStart\" needs five numbers."));
        const double level = StepFloat(arg(1)), frequency = StepFloat(arg(2));
        const int channel = StepInteger(arg(3)), delay = StepInteger(arg(4)), wait = StepInteger(arg(5));
        form.triggerLevel = level;
        form.triggerFrequency = frequency;
        form.triggerChannel = channel;
        form.triggerDelayMs = delay;
        form.waitForTrigger = wait;
        Perform(handle, WM_START_TRIGGER_WAIT, 0, 0);
        // A wait that could not listen disarmed at once: its trigger would never come.
        if (!detached && form.startedByTrigger.load() != 1)
            return StepOutcome::Failed(QStringLiteral("\"%1\" could not wait for its trigger.").arg(step.target));
        return awaitIt;
    }
    if (command == u"Print") {
        form.Print(1);
        return {};
    }
    if (command == u"YAutoRange") {
        // The swept-sine instrument fits its axis and tells a linked sequence itself.
        if (auto *sine = dynamic_cast<TSineMeasureForm *>(&form)) {
            sine->AutoRangeY();
            return awaitIt;
        }
        return {};
    }
    if (command == u"DeleteAllMemory") {
        form.DeleteAllMemory();
        return {};
    }
    return StepOutcome::Failed(
        QStringLiteral("\"%1\" is not a command of the instrument \"%2\".").arg(command, step.target));
}

QString TSequencerThread::AskOperator(const QString &title, const QString &prompt, const QString &font, int style,
                                      int size, int color) const
{
    TSequenceMessageBox box(mainForm_);
    if (sequenceOwner_)
        sequenceOwner_->OperatorPromptOpened(box.Handle(), title, prompt, InputPrompt);
    return box.InputText(title, prompt, QString(), font, style, size, color);
}

TSequencerThread::StepOutcome TSequencerThread::Prompted() const
{
    StepOutcome out;
    out.kind = StepOutcome::Pause;
    out.prompt = sequenceOwner_ != nullptr;
    return out;
}

TSequencerThread::StepOutcome TSequencerThread::Refused() const
{
    if (sequenceOwner_) {
        sequenceOwner_->OperatorInputRefused();
        sequenceOwner_->OperatorPromptClosed();
    }
    StepOutcome out;
    out.kind = StepOutcome::Stop;
    return out;
}

QString TSequencerThread::OpenStepFile(const QString &file, const QString &parameters, bool windowVisible) const
{
    const QString notFound = QStringLiteral("Cannot open \"%1\":\nno such program or file.").arg(file);
    if (file.trimmed().isEmpty())
        return notFound;
    QString program = file.contains(u'/') ? QString() : QStandardPaths::findExecutable(file);
    QString workingDirectory;
    if (program.isEmpty()) {
        const QFileInfo info(file);
        if (!info.exists())
            return notFound;
        workingDirectory = info.absolutePath();
        if (!info.isFile() || !info.isExecutable()) {
            // A document or folder opens in the program the desktop associates with it.
            return ModalUi().OpenUrl(info.absoluteFilePath())
                       ? QString()
                       : QStringLiteral("Cannot open \"%1\".").arg(file);
        }
        program = info.absoluteFilePath();
    }
    // The parameters become an argument list; nothing passes through a shell.
    if (!ModalUi().StartProgram(program, QProcess::splitCommand(parameters), workingDirectory, windowVisible))
        return QStringLiteral("Cannot start \"%1\".").arg(file);
    return QString();
}

// --- helpers ---------------------------------------------------------------------------------------

int TSequencerThread::ExportResults(const QString &fileName, int writeMode, int fieldDescription, int separator,
                                    const TResultNode *cycleNode, QString *error, qint64 *seqNo, bool wroteBefore)
{
    auto fail = [&](const QString &text) {
        if (error)
            *error = text;
        return -2;
    };
    if (separator < 0 || separator >= int(FieldSeparators.size()))
        return fail(QStringLiteral("the separator %1 of \"Export\" is not one of 0 to 3.").arg(separator));

    if (seqNo)
        *seqNo = 0;
    const int row = cycleNode ? SeqNoRow(*cycleNode) : -1;
    QString why;
    if (writeMode <= 0 && row >= 0) {
        numberedline line;
        line.fieldDescription = fieldDescription;
        line.separator = separator;
        line.seqNo = RowSeqNo(cycleNode->children[size_t(row)]);
        line.wroteBefore = wroteBefore;
        // Made before the lock is taken; made again there only when the file took the number.
        const QByteArray own = ExportLine(*cycleNode, fieldDescription, separator);
        line.line = [&](qint64 number) {
            if (number == line.seqNo)
                return own;
            TResultNode renumbered = *cycleNode;
            renumbered.children[size_t(row)].text = SeqNoRowText(number);
            return ExportLine(renumbered, fieldDescription, separator);
        };
        if (!AppendNumberedLine(fileName, line, seqNo, &why))
            return fail(why);
        return 0;
    }
    if (!WriteResultsFile(fileName, writeMode, cycleNode ? ExportLine(*cycleNode, fieldDescription, separator) : QByteArray(), &why))
        return fail(why);
    if (seqNo && row >= 0)
        *seqNo = RowSeqNo(cycleNode->children[size_t(row)]);
    return cycleNode ? 0 : -1;
}

QList<TBaseIxoInstrumentForm *> TSequencerThread::Instruments(QWidget *mainForm)
{
    QList<TBaseIxoInstrumentForm *> forms;
    QMdiArea *area = MdiAreaOf(mainForm);
    if (!area)
        return forms;
    for (QMdiSubWindow *sub : area->subWindowList(QMdiArea::CreationOrder)) {
        auto *form = qobject_cast<TBaseIxoInstrumentForm *>(sub->widget());
        if (form && !form->IsShutDown())
            forms.append(form);
    }
    return forms;
}

TBaseIxoInstrumentForm *TSequencerThread::FindInstrument(QWidget *mainForm, const QString &name)
{
    for (TBaseIxoInstrumentForm *form : Instruments(mainForm))
        if (form->Name() == name)
            return form;
    return nullptr;
}
