// Test sequences over the real instruments of the main frame, measuring a simulated device on the
// loopback: a trial run from the sequence editor's Start key, and a production cycle whose
// instruments report into a result tree and whose Export step writes the results. The generator's
// tone reaches the analyzer through the loopback; a tone that starved while the analyzer listened
// fails the analyzer's report and the cycle.
#include "Impulseframetest.h"

#include "audio/Siggenthread.h"
#include "framework/Ixomessages.h"
#include "instruments/analyzer/Analyzer_frm.h"
#include "instruments/generator/Siggen_frm.h"
#include "instruments/impulse/Impmeasure_frm.h"
#include "instruments/sine/Sinemeasure_frm.h"
#include "platform/Guirequests.h"
#include "platform/Loopback.h"
#include "sequencer/Sequencer_frm.h"
#include "sequencer/Sequencerthread.h"
#include "settings/Config.h"

#include <QApplication>
#include <QFile>
#include <QTest>
#include <QTimer>

#include <cmath>

namespace {

// The impulse tests' loopback frame (48 kHz, a delaying low-pass device under test, impulse in
// Normal mode) with one instrument of each kind a sequence drives here.
class SequenceRunFrame : public ImpulseFrame
{
protected:
    void SetUp() override
    {
        ImpulseFrame::SetUp();

        // The instruments from the ribbon, each answering the name question; all in Normal mode.
        generator = qobject_cast<TSignalGeneratorForm *>(Create("actSignalWave", "Gen1"));
        analyzer = qobject_cast<TAnalyzerForm *>(Create("actAnalyzerNarrowband", "Analyzer1"));
        response = qobject_cast<TSineMeasureForm *>(Create("actSinusoidalFrequencyResponse", "FR1"));
        impulse = qobject_cast<TImpulseMeasureForm *>(Create("actImpulseResponse", "IR1"));
        ASSERT_TRUE(generator && analyzer && response && impulse);
        ASSERT_EQ(generator->StartMode, 0);
        analyzer->StartMode = 0;
        response->StartMode = 0;
        ASSERT_EQ(impulse->StartMode, 0);
    }
    TBaseIxoInstrumentForm *Create(const char *action, const char *name)
    {
        rui->inputAnswers.push_back(QString::fromLatin1(name));
        Trigger(action);
        return frame->ActiveInstrument();
    }

    // The frequency of the analyzer's highest band (Hz), 0 without a spectrum.
    double PeakFrequency() const
    {
        auto d = analyzer->Data();
        double peak = 0, level = -1e300;
        for (int i = 0; i < d->traceCount && size_t(i) < d->traceA.size(); ++i)
            if (d->traceA[size_t(i)] > level)
                level = d->traceA[size_t(i)], peak = d->traceX[size_t(i)];
        return peak;
    }

    TSignalGeneratorForm *generator = nullptr;
    TAnalyzerForm *analyzer = nullptr;
    TSineMeasureForm *response = nullptr;
    TImpulseMeasureForm *impulse = nullptr;
};

TEST_F(SequenceRunFrame, TheEditorsStartKeyRunsTheSequenceOverTheInstrumentsToItsEnd)
{
    frame->Mset.sequence = {"// trial run", "Gen1.Start",  "Analyzer1.Start", "Sequence.Wait(200)", "Analyzer1.Stop",
                            "Gen1.Stop",    "FR1.Start",   "FR1.YAutoRange",  "IR1.Start",          "Analyzer1.Start"};
    frame->Mset.commandTimeoutMs = 100000;
    bool startedRunning = false, ended = false, analyzerStopped = false;
    QString status;
    int row = -1;
    QTimer::singleShot(0, [&] {
        auto *editor = qobject_cast<TSequencerForm *>(QApplication::activeModalWidget());
        ASSERT_NE(editor, nullptr);
        editor->activateWindow();
        QTest::keyClick(editor, Qt::Key_F9);
        startedRunning = editor->IsRunning();
        ended = WaitUntil([&] { return !editor->IsRunning(); });
        analyzerStopped = !analyzer->IsRunning() && !generator->IsRunning();
        status = editor->StatusText(0);
        row = editor->currentRow;
        editor->close();
    });
    Trigger("actSequenceEditor");
    EXPECT_TRUE(startedRunning) << "F9 starts the run";
    EXPECT_TRUE(ended);
    EXPECT_TRUE(analyzerStopped) << "the run's end stops the analyzer it left running";
    EXPECT_EQ(status, QStringLiteral("Idle"));
    EXPECT_EQ(row, 0);
    EXPECT_GT(response->Data()->traceCount, 0) << "the swept sine measured";
    EXPECT_GT(impulse->Data()->traceCount, 0) << "the impulse response measured";
    QStringList boxes;
    for (const TScriptedModalUi::Call &c : rui->log)
        if (c.kind == TScriptedModalUi::Kind::MessageBox)
            boxes.append(c.text);
    EXPECT_TRUE(boxes.isEmpty()) << boxes.join(u'|').toStdString();
}

TEST_F(SequenceRunFrame, EscStopsARunningTrialAndTheInstrumentsStop)
{
    frame->Mset.sequence = {"Analyzer1.Start", "Sequence.Wait(100000)", "IR1.Start"};
    bool running = false, stopped = false;
    QTimer::singleShot(0, [&] {
        auto *editor = qobject_cast<TSequencerForm *>(QApplication::activeModalWidget());
        ASSERT_NE(editor, nullptr);
        editor->activateWindow();
        QTest::keyClick(editor, Qt::Key_F9);
        running = WaitUntil([&] { return analyzer->IsRunning(); });
        QTest::keyClick(editor, Qt::Key_Escape);
        stopped = !editor->IsRunning() && !analyzer->IsRunning();
        editor->close();
    });
    Trigger("actSequenceEditor");
    EXPECT_TRUE(running);
    EXPECT_TRUE(stopped) << "Esc waits for the run's end";
    EXPECT_EQ(impulse->Data()->traceCount, 0) << "the line after the wait never ran";
}

TEST_F(SequenceRunFrame, AProductionCycleCollectsEveryReportAndExportsThem)
{
    const QString file = dir.filePath(QStringLiteral("results.txt"));
    TResultNode tree;
    TResultNode &cycle = tree.Add(QStringLiteral("Name: Woofer"));
    cycle.Add(QStringLiteral("Ser No: 1234"), 12);
    auto run = std::make_shared<TSequencerThread>(frame.get(), nullptr, &tree, &cycle, &frame->Mset);
    // After the autorange comes a measurement: a second advance would export before its report.
    run->steps = {"Gen1.Start",     "Analyzer1.Start", "Sequence.Wait(200)", "Analyzer1.Stop", "Gen1.Stop",
                  "FR1.Start",      "FR1.YAutoRange",  "IR1.Start",
                  "Sequence.Export(\"" + file + "\";1;0;0)", "Sequence.Wait(10)"};
    run->commandTimeoutMs = 100000;
    // The tone is in the analyzer's spectrum before the run: the run's starts find both running,
    // so its short wait never ends before the first block on a loaded machine.
    generator->Start(generator);
    analyzer->Start(analyzer);
    ASSERT_TRUE(WaitUntil([&] { return std::abs(PeakFrequency() - 1000.0) <= 15.0; }));
    bool ended = false;
    run->OnTerminate = [&](TWorkerThread *) { ended = true; };
    ASSERT_TRUE(run->Start());
    ASSERT_TRUE(WaitUntil([&] { return ended; }));
    EXPECT_EQ(run->Reason(), TSequencerThread::EndReason::Completed) << run->ErrorText().toStdString();
    EXPECT_EQ(run->StepIndex(), run->StepCount());

    QStringList reported;
    for (const TResultNode &node : cycle.children)
        reported.append(node.text);
    EXPECT_EQ(reported, QStringList({"Ser No: 1234", analyzer->Title, response->Title, impulse->Title}));
    EXPECT_FALSE(analyzer->resultJson.isEmpty());
    EXPECT_NEAR(PeakFrequency(), 1000.0, 15.0) << "the analyzer heard the generator";
    EXPECT_FALSE(generator->IsRunning());

    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray line = f.readAll();
    QByteArray expected = "1234;";
    for (size_t i = 1; i < cycle.children.size(); ++i) {
        expected += cycle.children[i].text.toLatin1() + ';';
        for (const TResultNode &row : cycle.children[i].children)
            expected += row.text.mid(row.text.indexOf(QStringLiteral(": ")) + 2).toLatin1() + ';';
    }
    EXPECT_EQ(line, expected + '\r');
}

TEST_F(SequenceRunFrame, AGeneratorThatCannotStartEndsTheCycleFailedWithItsReason)
{
    TResultNode tree;
    TResultNode &cycle = tree.Add(QStringLiteral("Name: Woofer"));
    auto run = std::make_shared<TSequencerThread>(frame.get(), nullptr, &tree, &cycle, &frame->Mset);
    run->steps = {"Gen1.Start", "Analyzer1.Start", "Sequence.Wait(10)"};
    run->commandTimeoutMs = 100000;
    bool ended = false;
    run->OnTerminate = [&](TWorkerThread *) { ended = true; };
    // Its recording has no folder for the temporary file.
    generator->settings.saveToFile = 1;
    const QByteArray tmp = qgetenv("TMPDIR");
    qputenv("TMPDIR", dir.filePath(QStringLiteral("no such folder")).toLocal8Bit());
    ASSERT_TRUE(run->Start());
    const bool finished = WaitUntil([&] { return ended; });
    qputenv("TMPDIR", tmp);
    if (tmp.isEmpty())
        qunsetenv("TMPDIR");
    ASSERT_TRUE(finished);
    EXPECT_EQ(run->Reason(), TSequencerThread::EndReason::Failed);
    EXPECT_EQ(run->FailedStep(), 0);
    EXPECT_TRUE(run->ErrorText().startsWith(QStringLiteral("Sequence stopped at line 1:\nUnable to create")))
        << run->ErrorText().toStdString();
    ASSERT_EQ(cycle.children.size(), 1u);
    EXPECT_EQ(cycle.children[0].text, generator->Title);
    EXPECT_EQ(cycle.children[0].imageIndex, int(TResultNode::Failed));
    EXPECT_FALSE(analyzer->IsRunning()) << "the run went no further";
}

// The analyzer averages the generator's tone while the cycle runs. Held (as a paused station holds
// it), the generator gives its output nothing to play and the loopback passes it over: the
// analyzer hears silence, and once the generator goes on the gap is counted. With the device's
// clock held instead, the generator's output plays nothing back until the generator gives it up
// as stopped. Either way the analyzer's report to the cycle fails for it, as does the cycle; a tone
// that was left alone reports no fault.
TEST_F(SequenceRunFrame, AStimulusThatStarvedOrStoppedWhileTheAnalyzerListenedFailsItsReportAndTheCycle)
{
    enum class Disturbance { None, GeneratorHeld, ClockHeld };
    const struct {
        Disturbance disturbance;
        const char *told;  // how the report's reason begins
    } cases[] = {
        {Disturbance::None, ""},
        {Disturbance::GeneratorHeld, "Output starved of "},
        {Disturbance::ClockHeld, "Output stopped playing"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.told);
        // An output that runs dry keeps the time line waiting only so long.
        SetLoopbackClock({true, 1.0, 500});
        analyzer->settings.averagingMode = 1;
        analyzer->settings.averageNumber = 5000;  // every block since the start stays in
        // A ring that outlasts the generator's patience with a held clock: the capture goes on.
        analyzer->settings.fftSize = 32768;
        generator->Start(generator);
        analyzer->Start(analyzer);
        ASSERT_TRUE(WaitUntil([&] { return std::abs(PeakFrequency() - 1000.0) <= 15.0; }));
        const std::shared_ptr<TSignalGeneratorThread> tone = generator->GeneratorThread();
        ASSERT_TRUE(tone);
        if (c.disturbance == Disturbance::GeneratorHeld) {
            tone->Suspend();
            // Silence reaches the analyzer's last block: the dry output was passed over.
            const bool silent = WaitUntil([&] {
                auto d = analyzer->Data();
                if (d->rawSamples.empty())
                    return false;
                qint32 peak = 0;
                for (const qint32 v : d->rawSamples)
                    peak = std::max(peak, v < 0 ? -v : v);
                return peak < 10;
            });
            tone->Resume();
            ASSERT_TRUE(silent);
        } else if (c.disturbance == Disturbance::ClockHeld) {
            SetLoopbackClock({false, 1e-6, 500});
            const bool stopped = WaitUntil([&] { return tone->Finished(); });
            SetLoopbackClock({true, 1.0, 500});
            ASSERT_TRUE(stopped);
            EXPECT_TRUE(tone->LastError().contains(QStringLiteral("stopped playing"))) << tone->LastError().toStdString();
        }
        if (c.disturbance != Disturbance::None) {
            ASSERT_TRUE(WaitUntil([&] { return analyzer->CaptureFault().Faulty(); }));
        }
        TResultNode tree;
        TResultNode &cycle = tree.Add(QStringLiteral("Name: Woofer"));
        auto run = std::make_shared<TSequencerThread>(frame.get(), nullptr, &tree, &cycle, &frame->Mset);
        run->steps = {"Analyzer1.Stop", "Gen1.Stop"};
        run->commandTimeoutMs = 100000;
        bool ended = false;
        run->OnTerminate = [&](TWorkerThread *) { ended = true; };
        ASSERT_TRUE(run->Start());
        ASSERT_TRUE(WaitUntil([&] { return ended; }));
        EXPECT_EQ(run->Reason(), TSequencerThread::EndReason::Completed) << run->ErrorText().toStdString();
        ASSERT_EQ(cycle.children.size(), 1u);
        const TResultNode &report = cycle.children[0];
        EXPECT_EQ(report.text, analyzer->Title);
        QStringList rows;
        for (const TResultNode &row : report.children)
            rows << row.text;
        const QString told = CaptureFaultText(analyzer->CaptureFault());
        const QByteArray json = analyzer->resultJson;
        EXPECT_EQ(analyzer->CaptureFaultStatus(), told);
        if (c.disturbance != Disturbance::None) {
            // The silence's edges may also have driven the inputs to their ends; what is looked
            // at here is that the stimulus's fault is told.
            EXPECT_TRUE(told.contains(QString::fromLatin1(c.told))) << told.toStdString();
            EXPECT_TRUE(rows.contains(QStringLiteral("Capture: FAILED (") + told + u')')) << rows.join(u'|').toStdString();
            EXPECT_EQ(report.imageIndex, int(TResultNode::Failed));
            EXPECT_TRUE(json.contains("\"CaptureFault\":\"" + told.toUtf8() + "\",")) << json.constData();
            EXPECT_TRUE(json.endsWith(",\"OverallResult\":0}")) << json.constData();
            EXPECT_EQ(run->LastResult(), -1) << "the cycle fails";
        } else {
            EXPECT_EQ(told, QString());
            EXPECT_FALSE(json.contains("Capture")) << json.constData();
            EXPECT_NE(report.imageIndex, int(TResultNode::Failed)) << rows.join(u'|').toStdString();
            EXPECT_NE(run->LastResult(), -1);
        }
    }
}

} // namespace
