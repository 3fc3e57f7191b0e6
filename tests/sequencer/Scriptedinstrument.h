// An instrument without audio that answers a driving sequence the way each kind of real instrument
// does, and writes what it is asked and what it posts into a shared event log, so every state of
// the interpreter can be reached with a short sequence and checked by the order of events.
//
//   Continuous (analyzer, oscilloscope, generator, meter): Start runs until stopped and posts
//     TM_NEXT_STEP once running (not when the start came from its trigger wait); Stop posts
//     stopReply (TM_INSTRUMENT_DONE with its handle, or TM_NEXT_STEP).
//   OneShot (swept sine, impulse response): Start posts nothing; the measurement ends after
//     measureMs, or when the test calls EndMeasurement() (measureMs Held), and posts
//     TM_INSTRUMENT_DONE; Stop cancels it and posts stopReply.
//   Silent: answers nothing (an instrument that hangs).
// Every instrument arms its trigger wait like the framework's: TM_INSTRUMENT_PENDING, and
// TM_NEXT_STEP at once unless the step waits for the trigger; firing starts the measurement and
// then posts TM_NEXT_STEP when the step waited. A Detached instrument (StartMode 1) posts nothing.
// GUI thread only.
#pragma once

#include "framework/Baseixoinstr_frm.h"
#include "framework/Ixomessages.h"
#include "instruments/Instrumentwindow.h"
#include "platform/Guirequests.h"

#include <QStringList>
#include <QTimer>

#include <stdexcept>

class TScriptedInstrument : public TBaseIxoInstrumentForm
{
public:
    enum class Kind { Continuous, OneShot, Silent };

    TScriptedInstrument(QWidget *frame, const QString &name, Kind answers, QStringList *eventLog, int kind = 3)
        : TBaseIxoInstrumentForm(frame, nullptr, kind, 1, name, nullptr), answers_(answers), log_(eventLog)
    {
        Title = name + QStringLiteral(" title");
        stopReply = answers == Kind::Continuous ? TM_INSTRUMENT_DONE : TM_NEXT_STEP;
        RouteStartStop();
        RouteTriggerMessages(false);
        ShowAsMdiChild(this, QString(), 200, 150);
    }
    ~TScriptedInstrument() override { Shutdown(); }

    bool IsRunning() const override
    {
        const ThreadId sequencer = sequencerThreadId;
        if (sequencer != 0 && IsServingRequestFrom(sequencer))
            ++runLooks;
        return running_;
    }
    QString StartFailure() const override { return startFailure_; }

    void Start(QObject *) override
    {
        Log(QStringLiteral(":Start"));
        if (throwOnStart)
            throw std::runtime_error("instrument broke");
        startFailure_ = failStart;
        if (!failStart.isEmpty()) {
            Tell(TM_NEXT_STEP); // as the generator answers a start that failed
            return;
        }
        running_ = true;
        const bool fromTrigger = startedByTrigger == 1;
        startedByTrigger = 0;
        if (answers_ == Kind::Continuous && !fromTrigger)
            Tell(TM_NEXT_STEP);
        if (answers_ == Kind::OneShot) {
            const int run = ++runs_;
            if (measureMs != Held)
                QTimer::singleShot(measureMs, this, [this, run] {
                    if (run == runs_)
                        EndMeasurement();
                });
        }
    }
    // The running one-shot measurement ends and reports; nothing when none runs.
    void EndMeasurement()
    {
        if (answers_ != Kind::OneShot || !running_)
            return;
        running_ = false;
        Tell(TM_INSTRUMENT_DONE, qintptr(Handle()));
        NotifyLinkedInstruments(this);
    }
    void Stop(QObject *) override
    {
        Log(QStringLiteral(":Stop"));
        startedByTrigger = 0;
        running_ = false;
        ++runs_;
        if (answers_ != Kind::Silent)
            Tell(stopReply, stopReply == TM_INSTRUMENT_DONE ? qintptr(Handle()) : 0);
    }
    void StartTriggerWait(QObject *) override
    {
        Log(QStringLiteral(":TriggerStart %1 %2 %3 %4 %5")
                .arg(triggerLevel)
                .arg(triggerFrequency)
                .arg(triggerChannel)
                .arg(triggerDelayMs)
                .arg(waitForTrigger));
        startedByTrigger = 1;
        Tell(TM_INSTRUMENT_PENDING, qintptr(Handle()));
        if (waitForTrigger == 0)
            Tell(TM_NEXT_STEP);
        if (fireAfterMs >= 0)
            QTimer::singleShot(fireAfterMs, this, [this] { FireTrigger(); });
    }
    // The trigger condition is met: the measurement starts.
    void FireTrigger()
    {
        if (startedByTrigger != 1)
            return;
        Log(QStringLiteral(":Fire"));
        Perform(Handle(), WM_INSTRUMENT_START, 0, 0);
        if (waitForTrigger == 1)
            Tell(TM_NEXT_STEP);
    }

    int ReportResult(TResultNode *cycleNode, TResultNode *resultTree) override
    {
        Log(QStringLiteral(":Report"));
        if (!judges)
            return TBaseIxoInstrumentForm::ReportResult(cycleNode, resultTree);
        const bool pass = verdict == 0 && startFailure_.isEmpty();
        if (cycleNode) {
            TResultNode &node = cycleNode->Add(Title, pass ? TResultNode::Passed : TResultNode::Failed);
            node.Add(QStringLiteral("Limits: ") + (pass ? QStringLiteral("PASSED") : QStringLiteral("FAILED")),
                     pass ? TResultNode::Passed : TResultNode::Failed);
        }
        resultJson = QByteArray("{\"MeasureName\":\"") + Name().toUtf8() + "\",\"OverallResult\":" +
                     (pass ? "1" : "0") + "}";
        return startFailure_.isEmpty() ? verdict : -1;
    }
    void Print(int direct) override { Log(QStringLiteral(":Print %1").arg(direct)); }
    HWND MeasureToMemory(const QString &name, int plotMagnitude, int plotPhase) override
    {
        Log(QStringLiteral(":Memory %1 %2 %3").arg(name).arg(plotMagnitude).arg(plotPhase));
        return 0;
    }
    void DeleteAllMemory() override { Log(QStringLiteral(":DeleteAllMemory")); }
    MMRESULT SetOutputLevel(int level) override
    {
        Log(QStringLiteral(":OutputLevel %1").arg(level));
        return 0;
    }

    // Posts to the driving sequence as a real instrument would (nothing when Detached or unlinked)
    // and logs it.
    void Tell(quint32 message, qintptr lParam = 0)
    {
        const ThreadId sequencer = sequencerThreadId;
        if (sequencer == 0 || StartMode == 1)
            return;
        const char *name = message == TM_NEXT_STEP       ? ">NEXT"
                           : message == TM_INSTRUMENT_DONE ? ">DONE"
                                                           : ">PENDING";
        Log(QString::fromLatin1(name));
        PostThreadMessage(sequencer, message, 0, lParam);
    }

    static constexpr int Held = -1;
    int measureMs = 10;   // how long a one-shot measurement takes; Held: until EndMeasurement()
    int fireAfterMs = -1; // the trigger fires this long after arming; -1: only FireTrigger()
    quint32 stopReply = TM_INSTRUMENT_DONE;
    int verdict = 0;      // what ReportResult returns
    bool judges = true;   // false: the base report, as an oscilloscope's (no node, no result)
    bool throwOnStart = false;
    QString failStart;    // Start fails with this reason (kept as StartFailure()) and answers NEXT
    mutable int runLooks = 0; // how often the driving run asked whether it measures

private:
    void Log(const QString &event)
    {
        if (log_)
            log_->append(Name() + event);
    }

    Kind answers_;
    QStringList *log_;
    bool running_ = false;
    QString startFailure_;
    int runs_ = 0;
};
