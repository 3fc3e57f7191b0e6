// The interpreter's test bench: a main frame with an MDI area, scripted instruments, an owner form
// that logs what the run tells it (the editor's, or the operator panel's with ISequenceOwner), a
// scripted modal UI, and an answerer for the prompts the steps open.
#pragma once

#include "Guiwait.h"
#include "Scriptedinstrument.h"
#include "framework/Ixomessages.h"
#include "framework/Seqmsgbox_frm.h"
#include "instruments/test_instrumentframe.h"
#include "platform/Modalui.h"
#include "sequencer/Sequenceowner.h"
#include "sequencer/Sequencerthread.h"

#include <QApplication>
#include <QTimer>

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <memory>
#include <optional>

// The sequence editor as the run sees it: it only follows the running line.
class TTestEditorOwner : public TBaseIxoInstrumentForm
{
public:
    TTestEditorOwner(QWidget *frame, QStringList *eventLog)
        : TBaseIxoInstrumentForm(frame, nullptr, 0, 0, QStringLiteral("Sequencer"), nullptr), log_(eventLog)
    {
        RouteMessage(WM_SEQUENCE_STEP, [this](quintptr w, qintptr) {
            log_->append(QStringLiteral("step %1").arg(w));
            if (onStep)
                onStep(int(w));
            return qintptr(0);
        });
    }

    // Runs as a line is announced, before the run carries it out.
    std::function<void(int)> onStep;

protected:
    QStringList *log_;
};

// The operator panel as the run sees it.
class TTestPanelOwner : public TTestEditorOwner, public ISequenceOwner
{
public:
    using TTestEditorOwner::TTestEditorOwner;

    QString SerialNumber() const override { return serial; }
    QString LotNumber() const override { return lot; }
    int SequenceNumber() const override { return 42; }
    void SetSerialNumber(const QString &s) override
    {
        serial = s;
        log_->append(QStringLiteral("panel serial ") + s);
    }
    void SetLotNumber(const QString &l) override
    {
        lot = l;
        log_->append(QStringLiteral("panel lot ") + l);
    }
    void OperatorPromptOpened(HWND box, const QString &title, const QString &text, int dataType) override
    {
        EXPECT_NE(box, HWND(0));
        log_->append(QStringLiteral("panel prompt %1 %2 | %3").arg(dataType).arg(title, text));
    }
    void OperatorPromptClosed() override { log_->append(QStringLiteral("panel prompt closed")); }
    void OperatorInputRefused() override { log_->append(QStringLiteral("panel input refused")); }
    void ClearMeasurements() override { measurements.clear(); }
    void AppendMeasurement(const QByteArray &json) override
    {
        if (!measurements.isEmpty())
            measurements += ',';
        measurements += json;
    }
    void CommandTimedOut() override { log_->append(QStringLiteral("panel timeout")); }
    void DropCycle() override { log_->append(QStringLiteral("panel drop cycle")); }

    QString serial = QStringLiteral("SN1");
    QString lot = QStringLiteral("LOT1");
    QByteArray measurements = "stale";
};

// Answers every sequence box that opens, in turn: a text is typed and confirmed, nullopt cancels.
// A message box is confirmed with whatever answer comes next.
class TBoxAnswerer
{
public:
    TBoxAnswerer()
    {
        timer_.setInterval(2);
        QObject::connect(&timer_, &QTimer::timeout, [this] { Look(); });
        timer_.start();
    }
    std::deque<std::optional<QString>> answers;
    int answered = 0;

private:
    void Look()
    {
        for (QWidget *w : QApplication::topLevelWidgets()) {
            auto *box = qobject_cast<TSequenceMessageBox *>(w);
            if (!box || !box->isVisible() || box == last_)
                continue;
            last_ = box;
            std::optional<QString> answer = QStringLiteral("");
            if (!answers.empty()) {
                answer = answers.front();
                answers.pop_front();
            }
            ++answered;
            if (answer) {
                const std::u16string text = answer->toStdU16String();
                SendMessage(box->Handle(), WM_MSGBOX_ACCEPT, 0, qintptr(text.c_str()));
            } else {
                SendMessage(box->Handle(), WM_MSGBOX_CANCEL, 0, 0);
            }
        }
    }
    QTimer timer_;
    QPointer<QWidget> last_;
};

class SequencerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        auto scripted = std::make_unique<TScriptedModalUi>();
        ui = scripted.get();
        previousUi = SetModalUi(std::move(scripted));
        frame = std::make_unique<TInstrumentTestFrame>();
        set.name = QStringLiteral("Set A");
        set.model = QStringLiteral("M-1");
    }
    void TearDown() override
    {
        if (run && !run->Finished()) {
            PostThreadMessage(run->ThreadID(), WM_QUIT, 0, 0);
            run->WaitFor();
        }
        run.reset();
        editor.reset();
        panel.reset();
        frame.reset();
        QCoreApplication::processEvents();
        SetModalUi(std::move(previousUi));
    }

    TScriptedInstrument *Instrument(const QString &name, TScriptedInstrument::Kind kind, int instrumentKind = 3)
    {
        return new TScriptedInstrument(frame.get(), name, kind, &log, instrumentKind);
    }
    TTestEditorOwner *Editor()
    {
        if (!editor)
            editor = std::make_unique<TTestEditorOwner>(frame.get(), &log);
        return editor.get();
    }
    TTestPanelOwner *Panel()
    {
        if (!panel)
            panel = std::make_unique<TTestPanelOwner>(frame.get(), &log);
        return panel.get();
    }
    // A production cycle node with its identity rows, as the panel makes it.
    TResultNode *Cycle()
    {
        TResultNode &cycle = tree.Add(QStringLiteral("Name: Set A"));
        cycle.Add(QStringLiteral("Manufacturer: ACME"), 12);
        cycle.Add(QStringLiteral("Ser No: SN1"), 12);
        return &cycle;
    }

    // Starts a run of lines: from the editor, or with a cycle node from the panel.
    void Start(const QStringList &lines, TResultNode *cycle = nullptr, quint32 timeoutMs = 0)
    {
        TTestEditorOwner *owner = cycle ? Panel() : Editor();
        owner->onStep = onStep;
        run = std::make_shared<TSequencerThread>(frame.get(), owner, cycle ? &tree : nullptr, cycle, &set);
        run->steps = lines;
        run->commandTimeoutMs = timeoutMs;
        run->setPriority(ThreadPriority::TimeCritical);
        ended = false;
        run->OnTerminate = [this](TWorkerThread *) {
            ended = true;
            log.append(QStringLiteral("end"));
        };
        ASSERT_TRUE(run->Start());
    }
    // Runs lines to their end; false when they take longer than limitMs.
    bool Run(const QStringList &lines, TResultNode *cycle = nullptr, quint32 timeoutMs = 0, int limitMs = 60000)
    {
        Start(lines, cycle, timeoutMs);
        return Until([this] { return ended; }, std::chrono::milliseconds(limitMs));
    }
    // Waits until the run has handled every message posted to it before the call, and what it
    // posted to itself meanwhile: a report of an instrument that no line waits for is taken in
    // its turn, and two of them one after the other, as the run may post to itself while it
    // handles the first. The reporter is Detached, so that the end does not stop it. False when
    // the run ended first.
    bool Settle()
    {
        if (!probe) {
            probe = Instrument(QStringLiteral("Probe"), TScriptedInstrument::Kind::Silent);
            probe->StartMode = 1;
            probe->judges = false;
        }
        for (int turn = 0; turn < 2; ++turn) {
            // An editor's run lets go of the reporter, a panel's asks for its report.
            const int reports = Count(QStringLiteral("Probe:Report"));
            probe->sequencerThreadId = run->ThreadID();
            PostThreadMessage(run->ThreadID(), TM_INSTRUMENT_DONE, 0, qintptr(probe->Handle()));
            const auto taken = [&] {
                return probe->sequencerThreadId.load() == 0 || Count(QStringLiteral("Probe:Report")) > reports;
            };
            if (!Until([&] { return ended || taken(); }) || ended)
                return false;
        }
        return true;
    }
    int Count(const QString &event) const { return int(log.count(event)); }
    qsizetype At(const QString &event) const { return log.indexOf(event); }
    // The texts of the error boxes shown.
    QStringList Errors() const
    {
        QStringList texts;
        for (const TScriptedModalUi::Call &c : ui->log)
            if (c.kind == TScriptedModalUi::Kind::MessageBox)
                texts.append(c.text);
        return texts;
    }

    TScriptedModalUi *ui = nullptr;
    std::unique_ptr<IModalUi> previousUi;
    std::unique_ptr<TInstrumentTestFrame> frame;
    std::unique_ptr<TTestEditorOwner> editor;
    std::unique_ptr<TTestPanelOwner> panel;
    mset set;
    TResultNode tree;
    QStringList log;
    std::shared_ptr<TSequencerThread> run;
    bool ended = false;
    std::function<void(int)> onStep;  // given to the owner of the next run (TTestEditorOwner::onStep)
    TScriptedInstrument *probe = nullptr;  // Settle()'s reporter
};
