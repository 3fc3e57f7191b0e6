// Test sequences over the real instruments of the main frame, measuring a simulated device on the
// loopback: a trial run from the sequence editor's Start key, and a production cycle whose
// instruments report into a result tree and whose Export step writes the results. The generator's
// tone reaches the analyzer through the loopback.
#include "Impulseframetest.h"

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

} // namespace
