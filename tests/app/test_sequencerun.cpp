// Test sequences over the real instruments of the main frame, measuring a simulated device on the
// loopback: a trial run from the sequence editor's Start key, and a production cycle whose
// instruments report into a result tree and whose Export step writes the results.
#include "Instrumenttesthelpers.h"

#include "framework/Ixomessages.h"
#include "instruments/analyzer/Analyzer_frm.h"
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

namespace {

class SequenceRunFrame : public FrameTest
{
protected:
    void SetUp() override
    {
        FrameTest::SetUp();
        SetAudioBackends(LoopbackOnly);
        SetLoopbackClock({true, 1.0, 250});
        const auto dut = ParseLoopbackDut(QStringLiteral("delay=24;lowpass=4000"));
        ASSERT_TRUE(dut.has_value());
        SetLoopbackDut(*dut);
        Config c;
        c.WriteInteger(QStringLiteral("Devices"), QStringLiteral("SamplingFrequency"), 1);
        c.WriteInteger(QStringLiteral("MainOptions"), QStringLiteral("AudioDeviceCalibrationWarning"), 0);
        c.WriteInteger(QStringLiteral("Impulse\\Settings"), QStringLiteral("StartMode"), 0);

        // The instruments from the ribbon, each answering the name question; all in Normal mode.
        analyzer = qobject_cast<TAnalyzerForm *>(Create("actAnalyzerNarrowband", "Analyzer1"));
        response = qobject_cast<TSineMeasureForm *>(Create("actSinusoidalFrequencyResponse", "FR1"));
        impulse = qobject_cast<TImpulseMeasureForm *>(Create("actImpulseResponse", "IR1"));
        ASSERT_TRUE(analyzer && response && impulse);
        analyzer->StartMode = 0;
        response->StartMode = 0;
        ASSERT_EQ(impulse->StartMode, 0);
    }
    void TearDown() override
    {
        frame->CloseMeasurementSet();
        SetLoopbackDut({});
        SetLoopbackClock({});
        FrameTest::TearDown();
    }

    TBaseIxoInstrumentForm *Create(const char *action, const char *name)
    {
        rui->inputAnswers.push_back(QString::fromLatin1(name));
        Trigger(action);
        return frame->ActiveInstrument();
    }
    template <typename Pred> static bool WaitUntil(Pred done, int limitMs = 120000)
    {
        return SpinUntil(
            [&] {
                ServeGuiRequests(1);
                return done();
            },
            limitMs);
    }

    TAnalyzerForm *analyzer = nullptr;
    TSineMeasureForm *response = nullptr;
    TImpulseMeasureForm *impulse = nullptr;
};

TEST_F(SequenceRunFrame, TheEditorsStartKeyRunsTheSequenceOverTheInstrumentsToItsEnd)
{
    frame->Mset.sequence = {"// trial run", "Analyzer1.Start", "FR1.Start", "FR1.YAutoRange", "IR1.Start",
                            "Sequence.Wait(20)", "Analyzer1.Stop", "Analyzer1.Start"};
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
        analyzerStopped = !analyzer->IsRunning();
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
        running = WaitUntil([&] { return analyzer->IsRunning(); }, 10000);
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
    run->steps = {"Analyzer1.Start",  "FR1.Start", "FR1.YAutoRange", "IR1.Start", "Analyzer1.Stop",
                  "Sequence.Export(\"" + file + "\";1;0;0)", "Sequence.Wait(10)"};
    run->commandTimeoutMs = 100000;
    bool ended = false;
    run->OnTerminate = [&](TWorkerThread *) { ended = true; };
    ASSERT_TRUE(run->Start());
    ASSERT_TRUE(WaitUntil([&] { return ended; }));
    EXPECT_EQ(run->Reason(), TSequencerThread::EndReason::Completed) << run->ErrorText().toStdString();
    EXPECT_EQ(run->StepIndex(), run->StepCount());

    QStringList reported;
    for (const TResultNode &node : cycle.children)
        reported.append(node.text);
    EXPECT_EQ(reported, QStringList({"Ser No: 1234", response->Title, impulse->Title, analyzer->Title}));
    EXPECT_FALSE(analyzer->resultJson.isEmpty());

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

} // namespace
