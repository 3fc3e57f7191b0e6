/*
 * Runs short command sequences on a sequencer thread against scripted instruments and checks how
 * each run ends. A test first creates the instruments its lines name and scripts their behaviour,
 * then either plays the whole sequence with Run or calls Start and steers the instruments while
 * Until waits for a state. Announced steps, instrument calls, instrument answers and panel events
 * all go into one shared log, so the order of its entries is the main evidence. The end reason,
 * the step index, the result tree and the panel's measurement text complete the picture. Checks
 * that something has not happened come after Settle or after further looks of the run, because the
 * sequence goes on in its own thread.
 */
#include "Sequencertesthelpers.h"

#include "instruments/tscalc/Tscalc_frm.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>

namespace {

using K = TScriptedInstrument::Kind;
using Reason = TSequencerThread::EndReason;

// The log pairs each call with its answer: NEXT moves the sequence on and leaves the instrument
// attached, DONE moves it on and lets the instrument go. That is why the closing Stop of An has no
// answer behind it, while Sw and Gen, whose last answer was NEXT, answer once more.
TEST_F(SequencerTest, StartAndStopGoOnWhenEachKindOfInstrumentAnswers)
{
    Instrument("An", K::Continuous);
    Instrument("Sw", K::OneShot);
    TScriptedInstrument *gen = Instrument("Gen", K::Continuous, 6);
    gen->stopReply = TM_NEXT_STEP; // a generator answers a stop by going on
    ASSERT_TRUE(Run({"An.Start", "Sw.Start", "Gen.Start", "Gen.Stop", "Sw.Stop", "An.Stop"}));
    EXPECT_EQ(run->Reason(), Reason::Completed);
    // Six lines have the indices 0 to 5, so an index of 6, equal to StepCount, means that the run
    // went past its last line.
    EXPECT_EQ(run->StepIndex(), 6);
    EXPECT_EQ(run->StepCount(), 6);
    const QStringList expected = {
        "step 0", "An:Start",  "An>NEXT", "step 1", "Sw:Start", "Sw>DONE", "step 2", "Gen:Start", "Gen>NEXT",
        "step 3", "Gen:Stop",  "Gen>NEXT", "step 4", "Sw:Stop", "Sw>NEXT", "step 5", "An:Stop",   "An>DONE",
        // the end stops every instrument that is not Detached; An's report let it go
        "An:Stop", "Sw:Stop", "Sw>NEXT", "Gen:Stop", "Gen>NEXT", "end"};
    EXPECT_EQ(log, expected);
}

TEST_F(SequencerTest, PassedOverLinesAndAnEmptySequenceEndComplete)
{
    // Three shapes of a sequence with nothing to do: one empty line, no line at all, and a
    // comment, a text without a dot and an empty line.
    for (const QStringList &lines : {QStringList{""}, QStringList{}, QStringList{"// An.Start", "no dot here", ""}}) {
        log.clear();
        ASSERT_TRUE(Run(lines));
        EXPECT_EQ(run->Reason(), Reason::Completed);
        // Lines passed over still count: the index ends at 1, 0 and 3 for the three lists.
        EXPECT_EQ(run->StepIndex(), lines.size());
        EXPECT_EQ(Count("end"), 1);
        EXPECT_TRUE(Errors().isEmpty());
    }
}

// A continuous instrument answers its start with NEXT, which finishes the only line. Its DONE
// comes from the closing Stop, and the log must show that answer before "end".
TEST_F(SequencerTest, ALastContinuousStartEndsTheRunAndIsStopped)
{
    Instrument("An", K::Continuous);
    ASSERT_TRUE(Run({"An.Start"}));
    EXPECT_EQ(run->Reason(), Reason::Completed);
    EXPECT_EQ(log, QStringList({"step 0", "An:Start", "An>NEXT", "An:Stop", "An>DONE", "end"}));
}

TEST_F(SequencerTest, ADetachedInstrumentIsDrivenButNeverAwaitedNorStoppedAtTheEnd)
{
    TScriptedInstrument *a = Instrument("An", K::Silent);
    // The Silent kind gives no answer, so a step that waited for this instrument would run into
    // the time-out of 50 and end as TimedOut instead of Completed.
    a->StartMode = 1;
    a->sequencerThreadId = 77; // left from elsewhere: the step lets go of it
    ASSERT_TRUE(Run({"An.Start", "An.TriggerStart(10;0;0;0;1)", "An.Stop"}, nullptr, 50));
    EXPECT_EQ(run->Reason(), Reason::Completed);
    // The foreign id 77 must be 0 afterwards; an id left in place would keep the instrument tied
    // to a thread other than this run's.
    EXPECT_EQ(a->sequencerThreadId.load(), 0u);
    EXPECT_EQ(log, QStringList({"step 0", "An:Start", "step 1", "An:TriggerStart 10 0 0 0 1", "step 2", "An:Stop",
                                "end"}));
}

TEST_F(SequencerTest, TriggerStartWithoutWaitGoesOnAndTheRunWaitsForThePendingReport)
{
    TScriptedInstrument *sw = Instrument("Sw", K::OneShot);
    // The trigger fires 30 ms after arming, well after the only line has gone on, so the run has
    // to outlive its last line to see the report.
    sw->fireAfterMs = 30;
    ASSERT_TRUE(Run({"Sw.TriggerStart(-20.5;1000;2;0;0)"}, Cycle()));
    EXPECT_EQ(run->Reason(), Reason::Completed);
    // The fifth argument 0 makes NEXT follow PENDING at once, ahead of Fire. Only the first eight
    // entries are compared, which leaves out the closing stops.
    EXPECT_EQ(log.mid(0, 8), QStringList({"step 0", "Sw:TriggerStart -20.5 1000 2 0 0", "Sw>PENDING", "Sw>NEXT",
                                          "Sw:Fire", "Sw:Start", "Sw>DONE", "Sw:Report"}));
    // Walks down the last branch of the tree: the newest cycle, its last report, the last row of
    // that report.
    EXPECT_EQ(tree.children.back().children.back().children.back().text, QStringLiteral("Limits: PASSED"));
}

TEST_F(SequencerTest, TriggerStartWithWaitGoesOnWhenTheTriggerFires)
{
    TScriptedInstrument *sw = Instrument("Sw", K::OneShot);
    // Held keeps the measurement open until EndMeasurement is called, so the test alone decides
    // when DONE can arrive.
    sw->measureMs = TScriptedInstrument::Held;
    Instrument("An", K::Continuous);
    // The fifth argument 1 holds the sequence on this line until the trigger fires; the end of the
    // measurement is not needed for going on.
    Start({"Sw.TriggerStart(50;0;0;0;1)", "An.Start"});
    ASSERT_TRUE(Until([&] { return Count("Sw>PENDING") == 1; }));
    // Settle gives a wrong step the time to show itself. Without it the zero count below could
    // merely mean that the test looked too early.
    ASSERT_TRUE(Settle());
    EXPECT_EQ(Count("step 1"), 0) << "the step waits for the trigger";
    sw->FireTrigger();
    // The next line runs while the measurement goes on, and the run waits for its report: it
    // looks again after it acted on its first look.
    ASSERT_TRUE(Until([&] { return Count("An>NEXT") == 1; }));
    const int looks = sw->runLooks;
    // If looks was 5, the wait lasts until 7. The test for ended lets a run that stopped too soon
    // leave the wait at once, so that the next check reports it.
    ASSERT_TRUE(Until([&] { return ended || sw->runLooks >= looks + 2; }));
    EXPECT_FALSE(ended);
    sw->EndMeasurement();
    ASSERT_TRUE(Until([&] { return ended; }));
    EXPECT_EQ(run->Reason(), Reason::Completed);
    // Two orders matter: the trigger's NEXT comes before the second line, and DONE, which arrives
    // after that line, comes before the end.
    EXPECT_LT(At("Sw>NEXT"), At("step 1"));
    EXPECT_EQ(Count("Sw>DONE"), 1);
    EXPECT_LT(At("Sw>DONE"), At("end")) << "the run ended only with the pending report";
}

TEST_F(SequencerTest, OnlyTheAwaitedInstrumentMovesTheSequenceOtherReportsAreRecorded)
{
    TScriptedInstrument *early = Instrument("Early", K::OneShot);
    // A verdict of -1 marks a failed unit. It turns up below as the Failed image and as
    // OverallResult 0, whereas the untouched verdict of Slow gives OverallResult 1.
    early->verdict = -1;
    TScriptedInstrument *slow = Instrument("Slow", K::OneShot);
    slow->measureMs = TScriptedInstrument::Held;
    Instrument("An", K::Continuous);
    TResultNode *cycle = Cycle();
    // Early goes on without waiting and stays armed, so its report can be released while the
    // second line waits for Slow.
    Start({"Early.TriggerStart(0;0;0;0;0)", "Slow.Start", "An.Start"}, cycle);
    // Early's report arrives while the step waits for Slow: taken, but the sequence stays.
    ASSERT_TRUE(Until([&] { return Count("Slow:Start") == 1; }));
    early->FireTrigger();
    ASSERT_TRUE(Until([&] { return Count("Early:Report") == 1; }));
    // Early's DONE has been handled by now; if it moved the sequence, "step 2" would appear during
    // this pause, with Slow still measuring.
    ASSERT_TRUE(Settle());
    EXPECT_EQ(Count("step 2"), 0);
    slow->EndMeasurement();
    ASSERT_TRUE(Until([&] { return ended; }));
    EXPECT_EQ(run->Reason(), Reason::Completed);
    EXPECT_LT(At("Early>DONE"), At("Slow>DONE"));
    EXPECT_LT(At("Slow>DONE"), At("step 2"));
    EXPECT_EQ(Count("step 2"), 1);
    // Reports are added in order of arrival, not of lines: indices 0 and 1 are the identity rows,
    // 2 is Early and 3 is Slow.
    ASSERT_EQ(cycle->children.size(), 4u) << "two identity rows and both reports";
    EXPECT_EQ(cycle->children[2].text, QStringLiteral("Early title"));
    EXPECT_EQ(cycle->children[2].imageIndex, TResultNode::Failed);
    EXPECT_EQ(cycle->children[3].text, QStringLiteral("Slow title"));
    // Early set the result to -1 and Slow, reporting later, put it back to 0. A failure does not
    // stick once a later judging report passes.
    EXPECT_EQ(run->LastResult(), 0) << "the last report decides";
    EXPECT_EQ(panel->measurements,
              QByteArray("{\"MeasureName\":\"Early\",\"OverallResult\":0},{\"MeasureName\":\"Slow\",\"OverallResult\":1}"));
}

TEST_F(SequencerTest, AStrayNextFromAnInstrumentNoStepWaitsForIsDropped)
{
    TScriptedInstrument *an = Instrument("An", K::Continuous);
    TScriptedInstrument *sw = Instrument("Sw", K::OneShot);
    sw->measureMs = TScriptedInstrument::Held;
    // The user starts the analyzer by hand during the Wait: its answer is on its way to the run
    // as the Wait's line is announced, so it arrives before the Wait can end.
    QElapsedTimer sinceWait;
    // The handler gets the index of the line being announced; 1 is the Wait. It has to be set
    // before Start, as the announcements begin with the run.
    onStep = [&](int step) {
        if (step != 1)
            return;
        sinceWait.start();
        an->Tell(TM_NEXT_STEP);
    };
    Start({"An.Start", "Sequence.Wait(60)", "Sw.Start", "An.Print"});
    ASSERT_TRUE(Until([&] { return Count("Sw:Start") == 1; }));
    // Had the stray NEXT moved the sequence, Sw would have started almost at once. The bound of 50
    // leaves a margin below the 60 ms of the Wait for timer accuracy.
    EXPECT_GE(sinceWait.elapsed(), 50) << "the Wait ran its time";
    // Sw measures until the test ends it: an end of the Wait that came late would go on now.
    ASSERT_TRUE(Settle());
    // Index 3 is An.Print. It may run only after Sw's own DONE, so an appearance now would mean
    // that something left over from the Wait had moved the sequence a second time.
    EXPECT_EQ(Count("step 3"), 0);
    sw->EndMeasurement();
    ASSERT_TRUE(Until([&] { return ended; }));
    EXPECT_EQ(run->Reason(), Reason::Completed);
    EXPECT_LT(At("Sw>DONE"), At("step 3"));
}

TEST_F(SequencerTest, AReportDuringAWaitIsTakenAndTheWaitDecidesWhenToGoOn)
{
    TScriptedInstrument *sw = Instrument("Sw", K::OneShot);
    // Held keeps the measurement from ending by itself, which places the report exactly at the
    // announcement of the Wait.
    sw->measureMs = TScriptedInstrument::Held;
    Instrument("An", K::Continuous);
    // The trigger fires and the measurement ends as the Wait's line is announced: the report is
    // on its way before the Wait begins.
    onStep = [&](int step) {
        if (step != 1)
            return;
        sw->FireTrigger();
        sw->EndMeasurement();
    };
    QElapsedTimer clock;
    clock.start();
    ASSERT_TRUE(Run({"Sw.TriggerStart(0;0;0;0;0)", "Sequence.Wait(150)", "An.Start"}, Cycle()));
    // The clock includes the first line, so the run can only take longer than the Wait; 140
    // instead of 150 allows for timer accuracy. A Wait cut short by the report would end far below
    // it.
    EXPECT_GE(clock.elapsed(), 140);
    EXPECT_EQ(run->Reason(), Reason::Completed);
    EXPECT_LT(At("Sw:Report"), At("step 2"));
    // The report and the end of the Wait both reach the run, yet only one of them may move it on:
    // a single "step 2" shows that they did not both count.
    EXPECT_EQ(Count("step 2"), 1);
}

TEST_F(SequencerTest, WaitDelaysThatAreNotPositiveOrNotNumbersGoOnAtOnce)
{
    // A quoted word in place of the delay is passed over like 0 or -5. This differs from an
    // unquoted 1.5, which ends the run as failed in the table of lines that cannot run.
    ASSERT_TRUE(Run({"Sequence.Wait(0)", "Sequence.Wait(-5)", "Sequence.Wait(\"soon\")", "Sequence.Wait(30)"}));
    EXPECT_EQ(run->Reason(), Reason::Completed);
    EXPECT_TRUE(Errors().isEmpty());
}

TEST_F(SequencerTest, AWaitLongerThanTheCommandTimeOutDoesNotTimeTheRunOut)
{
    Instrument("An", K::Continuous);
    // The Wait of 200 is more than three times the time-out of 60, so a time-out that kept running
    // during a Wait would end the run at the second line.
    ASSERT_TRUE(Run({"An.Start", "Sequence.Wait(200)", "An.Stop"}, nullptr, 60));
    EXPECT_EQ(run->Reason(), Reason::Completed);
    EXPECT_EQ(run->StepIndex(), 3);
}

TEST_F(SequencerTest, AnInstrumentThatNeverAnswersEndsTheRunByTheTimeOut)
{
    Instrument("Hung", K::Silent);
    Instrument("An", K::Continuous);
    // An answers its start at once; the second line then waits for an instrument that stays
    // silent, and the time-out of 60 runs out there.
    ASSERT_TRUE(Run({"An.Start", "Hung.Start", "An.Print"}, Cycle(), 60));
    EXPECT_EQ(run->Reason(), Reason::TimedOut);
    // The index reads 0 although the hanging line has index 1, so StepIndex does not tell where a
    // run broke off. It serves to tell a completed run, where it equals the number of lines.
    EXPECT_EQ(run->StepIndex(), 0);
    EXPECT_EQ(Count("panel timeout"), 1);
    EXPECT_EQ(Count("An:Print 1"), 0);
    EXPECT_EQ(Count("An:Stop"), 1) << "instruments are stopped";

    // A pending report that never comes times the run out after its last line too.
    Instrument("Armed", K::OneShot);
    log.clear();
    // The line itself goes on at once because its fifth argument is 0. What times out is the wait
    // for the pending report after the last line.
    ASSERT_TRUE(Run({"Armed.TriggerStart(0;0;0;0;0)"}, nullptr, 60));
    EXPECT_EQ(run->Reason(), Reason::TimedOut);
}

TEST_F(SequencerTest, StopByTheOwnerWhileAStepWaitsEndsTheRunIncomplete)
{
    Instrument("Sw", K::OneShot)->measureMs = TScriptedInstrument::Held;
    Start({"Sw.Start", "Sequence.Wait(10)"});
    ASSERT_TRUE(Until([&] { return Count("Sw:Start") == 1; }));
    // A quit message posted to the run's thread is the owner's way to stop it. The run is inside a
    // step that cannot finish, as Sw is held, so the message has to be taken while the step waits.
    PostThreadMessage(run->ThreadID(), WM_QUIT, 0, 0);
    run->WaitFor();
    EXPECT_TRUE(ended) << "the end handler ran within WaitFor";
    EXPECT_EQ(run->Reason(), Reason::Stopped);
    EXPECT_EQ(run->StepIndex(), 0);
    // An index that differs from the count marks the run as incomplete.
    EXPECT_NE(run->StepIndex(), run->StepCount());
    // Even a stopped run stops its instruments and takes their answers before it announces the
    // end.
    EXPECT_EQ(log.mid(log.size() - 3), QStringList({"Sw:Stop", "Sw>NEXT", "end"}));
}

TEST_F(SequencerTest, ClosingTheAwaitedInstrumentFailsTheRunAndAClosedPendingOneIsNotAwaited)
{
    TScriptedInstrument *hung = Instrument("Hung", K::Silent);
    Start({"Hung.Start", "Sequence.Wait(1)"});
    ASSERT_TRUE(Until([&] { return Count("Hung:Start") == 1; }));
    // The line waits for just this instrument, so after closing it no answer can come. The run
    // must end as Failed at once and not sit out the time-out.
    hung->CloseForm();
    ASSERT_TRUE(Until([&] { return ended; }));
    EXPECT_EQ(run->Reason(), Reason::Failed);
    EXPECT_EQ(run->ErrorText(), QStringLiteral("Sequence stopped at line 1:\nthe instrument was closed."));

    TScriptedInstrument *armed = Instrument("Armed", K::OneShot);
    Start({"Armed.TriggerStart(0;0;0;0;0)"});
    ASSERT_TRUE(Until([&] { return Count("Armed>PENDING") == 1; }));
    // No step waits for this instrument, only the end of the run does. Closing it removes the last
    // thing to wait for, so the run completes instead of failing.
    armed->CloseForm();
    ASSERT_TRUE(Until([&] { return ended; }));
    EXPECT_EQ(run->Reason(), Reason::Completed);
}

TEST_F(SequencerTest, StoppingAnArmedInstrumentDropsItsPendingReport)
{
    TScriptedInstrument *sw = Instrument("Sw", K::OneShot);
    sw->fireAfterMs = -1; // never fires
    // The Stop has to cancel the report still owed by the first line. If it stayed pending, the
    // run would wait after its last line for a trigger that never fires and could not end as
    // Completed.
    ASSERT_TRUE(Run({"Sw.TriggerStart(0;0;0;0;0)", "Sw.Stop"}));
    EXPECT_EQ(run->Reason(), Reason::Completed);
}

// Lines that cannot run end the run as failed, with the line named, instead of stalling it.
TEST_F(SequencerTest, LinesThatCannotRunEndTheRunAsFailedWithAMessage)
{
    Instrument("An", K::Continuous);
    struct Case
    {
        const char *line;
        const char *message;
    };
    // Three groups: names that match nothing, commands without their arguments, and arguments of
    // the wrong form. Names are compared with their case, so "an" does not find "An", and whole
    // numbers are taken strictly, so 1E1 is refused although it equals 10.
    const Case cases[] = {
        {"Sequence.Beep(1)", "\"Beep\" is not a command of \"Sequence\"."},
        {"Sequence.SetManufacturer(\"x\")", "\"SetManufacturer\" is not a command of \"Sequence\"."},
        {"an.Start", "no open instrument is named \"an\"."},
        {"An.Dance", "\"Dance\" is not a command of the instrument \"An\"."},
        {"Sequence.Wait", "\"Wait\" needs its arguments."},
        {"Sequence.MessageBox()", "\"MessageBox\" needs its arguments."},
        {"An.MeasureToMemory", "\"MeasureToMemory\" needs its arguments."},
        {"An.SetOutputLevel", "\"SetOutputLevel\" needs its arguments."},
        {"An.TriggerStart(1;2;\"x\";4;5)", "\"TriggerStart\" needs five numbers."},
        {"Sequence.Wait(1.5)", "'1.5' is not a valid integer value"},
        {"Sequence.Loop(2;1E1)", "'1E1' is not a valid integer value"},
        {"An.TriggerStart(1;2;0;4;0.5)", "'0.5' is not a valid integer value"},
        {"Sequence.Export(\"f\";\"a\";0;0)", "'a' is not a valid integer value"},
        {"Sequence.Export(\"f\";0;0;7)", "the separator 7 of \"Export\" is not one of 0 to 3."},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.line);
        log.clear();
        // Both logs are emptied for each case, so that the counts and the error text below belong
        // to this line alone.
        ui->log.clear();
        ASSERT_TRUE(Run({"An.Start", QString::fromUtf8(c.line), "An.Print"}));
        EXPECT_EQ(run->Reason(), Reason::Failed);
        EXPECT_EQ(run->StepIndex(), 0);
        EXPECT_EQ(run->FailedStep(), 1);
        const QString text = QStringLiteral("Sequence stopped at line 2:\n") + QString::fromUtf8(c.message);
        EXPECT_EQ(run->ErrorText(), text);
        EXPECT_EQ(Errors(), QStringList{text});
        EXPECT_EQ(Count("An:Print 1"), 0);
        EXPECT_EQ(Count("An:Stop"), 1) << "instruments are stopped";
    }
}

TEST_F(SequencerTest, AnExceptionInAStepEndsTheRunStopsTheInstrumentsAndIsShown)
{
    Instrument("An", K::Continuous);
    // The exception leaves Start before any answer is given. The run turns it into a failed end
    // that carries the exception's own text, "instrument broke", after the line number.
    Instrument("Bad", K::Continuous)->throwOnStart = true;
    ASSERT_TRUE(Run({"An.Start", "Bad.Start", "An.Print"}));
    EXPECT_EQ(run->Reason(), Reason::Failed);
    EXPECT_EQ(run->FailedStep(), 1);
    EXPECT_EQ(Errors(), QStringList{"Sequence stopped at line 2:\ninstrument broke"});
    EXPECT_EQ(Count("An:Stop"), 1);
    // The instrument that threw is stopped too, as it may have been partly started.
    EXPECT_EQ(Count("Bad:Stop"), 1);
}

TEST_F(SequencerTest, AStartThatFailsIsReportedIntoTheCycleAndEndsTheRun)
{
    Instrument("An", K::Continuous);
    // Unlike an exception, this failure arrives as a report: it adds a node to the cycle and sets
    // the last result to -1 before the run ends.
    Instrument("Gen", K::Continuous)->failStart = QStringLiteral("No playback device");
    TResultNode *cycle = Cycle();
    ASSERT_TRUE(Run({"An.Start", "Gen.Start", "An.Print"}, cycle));
    EXPECT_EQ(run->Reason(), Reason::Failed);
    EXPECT_EQ(run->FailedStep(), 1);
    EXPECT_EQ(run->LastResult(), -1);
    EXPECT_EQ(Errors(), QStringList{"Sequence stopped at line 2:\nNo playback device"});
    EXPECT_EQ(Count("Gen:Report"), 1) << "the failure is in the cycle";
    ASSERT_FALSE(cycle->children.empty());
    EXPECT_EQ(cycle->children.back().text, QStringLiteral("Gen title"));
    EXPECT_EQ(Count("An:Print 1"), 0);
    EXPECT_EQ(Count("An:Stop"), 1) << "instruments are stopped";
}

TEST_F(SequencerTest, LoopJumpsWhileItsCountExceedsTheJumpsTakenInTheRun)
{
    Instrument("An", K::Continuous);
    // Loop takes a line number counted from 1 and a count, and jumps while the count exceeds the
    // jumps so far. Loop(2;3) jumps at 0, 1 and 2, giving four prints. Loop(4;5) jumps at 3 and 4,
    // so DeleteAllMemory runs 4 + 2 = 6 times. Loop(0;9) names no line and is passed, and
    // Loop(8;9) repeats itself until the counter is 9.
    ASSERT_TRUE(Run({"// loop test", "An.Print", "", "An.DeleteAllMemory", "Sequence.Loop(2;3)",
                     "Sequence.Loop(4;5)", "Sequence.Loop(0;9)", "Sequence.Loop(8;9)", "Sequence.Loop(\"x\";9)"}));
    EXPECT_EQ(run->Reason(), Reason::Completed);
    EXPECT_EQ(Count("An:Print 1"), 4) << "lines 2 to 5 four times in all";
    EXPECT_EQ(Count("An:DeleteAllMemory"), 6) << "the second loop shares the count";
    EXPECT_EQ(run->LoopCounter(), 9) << "a loop onto its own line repeats itself";
    // The index is a position, not a tally of executed steps: it ends at 9, the number of lines,
    // despite all the jumps.
    EXPECT_EQ(run->StepIndex(), 9);
}

TEST_F(SequencerTest, InstrumentOperationsTakeTheirArgumentsAndGoOnAtOnce)
{
    TScriptedInstrument *an = Instrument("An", K::Continuous);
    an->PlotMagnitude = 1;
    an->PlotPhase = 0;
    ASSERT_TRUE(Run({"An.MeasureToMemory(\"first\";\"Trace $MODEL$\")", "An.Print(\"ignored\")", "An.YAutoRange",
                     "An.DeleteAllMemory"}));
    EXPECT_EQ(run->Reason(), Reason::Completed);
    // The memory entry shows the second argument with $MODEL$ replaced by M-1, followed by
    // PlotMagnitude 1 and PlotPhase 0. YAutoRange leaves no entry, so step 3 follows step 2
    // directly. An is stopped at the end although no line started it.
    EXPECT_EQ(log, QStringList({"step 0", "An:Memory Trace M-1 1 0", "step 1", "An:Print 1", "step 2", "step 3",
                                "An:DeleteAllMemory", "An:Stop", "An>DONE", "end"}));
}

TEST_F(SequencerTest, OperatorPromptsFromThePanelSetSerialAndLotAndTellThePanel)
{
    TBoxAnswerer answers;
    // The answers are used in order, one for each box: the two message boxes take the empty ones,
    // the serial input A17 and the lot input L9.
    answers.answers = {QStringLiteral(""), QStringLiteral("A17"), QStringLiteral("L9"), QStringLiteral("")};
    Instrument("An", K::Continuous);
    // The semicolon inside the quotes of "a;b" belongs to the text and does not separate
    // arguments. The markers in the last line are replaced when that line runs, which is why it
    // shows the serial and lot entered just before.
    ASSERT_TRUE(Run({"Sequence.MessageBox(\"Hello\";\"a;b\";\"Arial\";0;8;0)",
                     "Sequence.SetSerial(\"Serial\";\"Scan it\";1;\"Arial\";1;10;255)",
                     "Sequence.SetLot(\"Lot\";\"Lot?\";0;\"Arial\";0;8;0)",
                     "Sequence.MessageBox(\"Unit $SERNO$ lot $LOTNO$ #$SEQNO$\";\"$NAME$\";\"Arial\";0;8;0)"},
                    Cycle()));
    EXPECT_EQ(run->Reason(), Reason::Completed);
    EXPECT_EQ(answers.answered, 4);
    const QStringList panelEvents = log.filter(QStringLiteral("panel"));
    // The new serial or lot is told to the panel before the prompt is reported as closed, and each
    // prompt is closed before the next one opens.
    EXPECT_EQ(panelEvents,
              QStringList({"panel prompt 127 Hello | a;b", "panel prompt closed", "panel prompt 128 Serial | Scan it",
                           "panel serial A17", "panel prompt closed", "panel prompt 128 Lot | Lot?",
                           "panel lot L9", "panel prompt closed", "panel prompt 127 Unit A17 lot L9 #42 | Set A",
                           "panel prompt closed"}));
    EXPECT_EQ(panel->measurements, QByteArray()) << "emptied at the start";
}

TEST_F(SequencerTest, AnEmptyAnswerToARequiredInputStopsTheRun)
{
    Instrument("An", K::Continuous);
    struct Case
    {
        const char *line;
        // Without a value the box is cancelled; an empty string means it was confirmed with
        // nothing typed in.
        std::optional<QString> answer;
        Reason reason;
    };
    // For SetSerial and SetLot the third argument decides: 1 makes an input required, 0 does not,
    // and neither does the text "yes". SetOutputLevel has no such argument and refuses an empty
    // answer regardless.
    const Case cases[] = {
        {"Sequence.SetSerial(\"S\";\"P\";1;\"Arial\";0;8;0)", QString(), Reason::Stopped},
        {"Sequence.SetSerial(\"S\";\"P\";1;\"Arial\";0;8;0)", std::nullopt, Reason::Stopped}, // cancelled
        {"Sequence.SetLot(\"S\";\"P\";0;\"Arial\";0;8;0)", QString(), Reason::Completed},     // not required
        {"Sequence.SetSerial(\"S\";\"P\";\"yes\";\"Arial\";0;8;0)", QString(), Reason::Completed},
        {"An.SetOutputLevel(\"Level\";\"dB?\";\"Arial\";0;8;0)", QString(), Reason::Stopped},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.line);
        log.clear();
        TBoxAnswerer answers;
        answers.answers = {c.answer};
        ASSERT_TRUE(Run({QString::fromUtf8(c.line), "An.Print"}, Cycle()));
        EXPECT_EQ(run->Reason(), c.reason);
        EXPECT_EQ(Count("panel input refused"), c.reason == Reason::Stopped ? 1 : 0);
        EXPECT_EQ(Count("An:Print 1"), c.reason == Reason::Stopped ? 0 : 1);
        // The prompt is closed once whether the input was accepted or refused, so the panel is not
        // left showing it after a stopped run.
        EXPECT_EQ(Count("panel prompt closed"), 1);
    }
}

TEST_F(SequencerTest, SetStepsSetNumbersTruncatedAndPassOverOtherText)
{
    Instrument("An", K::Continuous);
    auto *calc = new TTSCalculatorForm(frame.get(), nullptr, 50, 0, QStringLiteral("TS"), &set);
    TBoxAnswerer answers;
    // One answer for each line, in order. -3.7 becomes -3, cut towards zero and not rounded to -4;
    // "loud" is no number and leaves the level as it was, so only one OutputLevel entry appears.
    answers.answers = {QStringLiteral("-3.7"), QStringLiteral("loud"), QStringLiteral("12.5"), QStringLiteral("6.1"),
                       QStringLiteral("25"), QStringLiteral("8")};
    ASSERT_TRUE(Run({"An.SetOutputLevel(\"L\";\"P\";\"Arial\";0;8;0)", "An.SetOutputLevel(\"L\";\"P\";\"Arial\";0;8;0)",
                     "TS.SetD(\"D\";\"P\";\"Arial\";0;8;0)", "TS.SetRe(\"R\";\"P\";\"Arial\";0;8;0)",
                     "TS.SetAirTemperature(\"T\";\"P\";\"Arial\";0;8;0)", "TS.SetTSParameter(\"M\";\"P\";\"Arial\";0;8;0)"}));
    EXPECT_EQ(run->Reason(), Reason::Completed);
    EXPECT_EQ(log.filter(QStringLiteral("OutputLevel")), QStringList{"An:OutputLevel -3"});
    // The calculator's values keep their fractions, unlike the output level, which is a whole
    // number.
    EXPECT_EQ(calc->parameters.D, 12.5);
    EXPECT_EQ(calc->parameters.Re, 6.1);
    EXPECT_EQ(calc->settings.airTemperature, 25.0);
    EXPECT_EQ(calc->settings.methodParameter, 8.0);
}

// A calculator hears of every finished measurement of the run and reports after it, its own
// measurement or not; one whose linked instrument the run never starts is never waited for.
TEST_F(SequencerTest, CalculatorsReportAfterEveryFinishAndAreAwaitedOnlyWhenTold)
{
    Instrument("Imp", K::OneShot);
    Instrument("Other", K::OneShot);
    auto *calc = new TTSCalculatorForm(frame.get(), nullptr, 50, 0, QStringLiteral("TS"), &set);
    // Links the calculator to an instrument that no line starts. If the run waited for that
    // measurement, it could not complete.
    calc->settings.fullMeasurementName = QStringLiteral("Other");
    ASSERT_TRUE(Run({"Imp.Start"}, Cycle()));
    EXPECT_EQ(run->Reason(), Reason::Completed);
    // Refers into the tree itself, so it is read before the second Cycle() adds another node: a
    // growing vector may move its elements.
    const std::vector<TResultNode> &reported = tree.children.back().children;
    ASSERT_EQ(reported.size(), 4u) << "the identity rows, the measurement, the calculator";
    EXPECT_EQ(reported[2].text, QStringLiteral("Imp title"));
    EXPECT_EQ(reported[3].text, calc->Title);
    EXPECT_EQ(panel->measurements.count("\"MeasureName\":\"TS\""), 1);

    // A run in which nothing finishes hears nothing from it.
    ASSERT_TRUE(Run({"Sequence.Wait(1)"}, Cycle()));
    EXPECT_EQ(run->Reason(), Reason::Completed);
    // The last node of the tree is now the second cycle, and its two children are the identity
    // rows alone.
    EXPECT_EQ(tree.children.back().children.size(), 2u);
}

// An armed measurement stopped by hand after the last line never reports: the run does not wait
// for it.
TEST_F(SequencerTest, AReportWhoseInstrumentNeitherMeasuresNorWaitsIsNotAwaited)
{
    TScriptedInstrument *sw = Instrument("Sw", K::OneShot);
    sw->fireAfterMs = -1; // never fires
    Start({"Sw.TriggerStart(0;0;0;0;0)"}, Cycle());
    // Both entries are needed: PENDING shows that the instrument is armed, NEXT that the only line
    // has gone on and the run is left waiting for the report.
    ASSERT_TRUE(Until([&] { return Count("Sw>PENDING") == 1 && Count("Sw>NEXT") == 1; }));
    // Idle, the run looks whether the armed instrument can still report: a second look comes
    // after it acted on the first.
    const int looks = sw->runLooks;
    ASSERT_TRUE(Until([&] { return ended || sw->runLooks >= looks + 2; }));
    EXPECT_FALSE(ended) << "armed: its report may still come";
    // The stop goes straight to the instrument and not through a line of the sequence, so the run
    // can learn of it only by looking at the instrument's state.
    Perform(sw->Handle(), WM_INSTRUMENT_STOP, 0, 0);
    ASSERT_TRUE(Until([&] { return ended; }));
    EXPECT_EQ(run->Reason(), Reason::Completed);
    EXPECT_EQ(Count("Sw:Report"), 0);
}

TEST_F(SequencerTest, AReportFromTheEditorLetsTheInstrumentGoAndReportsNothing)
{
    TScriptedInstrument *sw = Instrument("Sw", K::OneShot);
    // No cycle is passed, so there is nowhere to report to. The DONE still moves the sequence on
    // and resets the instrument's thread id to 0.
    ASSERT_TRUE(Run({"Sw.Start"}));
    EXPECT_EQ(Count("Sw:Report"), 0);
    EXPECT_EQ(run->LastResult(), 0);
    EXPECT_EQ(sw->sequencerThreadId.load(), 0u);
}

TEST_F(SequencerTest, OnPassAndOnFailRunByTheLastReportAndAMissingProgramIsReported)
{
    TScriptedInstrument *sw = Instrument("Sw", K::OneShot);
    sw->verdict = -1;
    const QString program = QStandardPaths::findExecutable(QStringLiteral("true"));
    ASSERT_FALSE(program.isEmpty());
    // One scripted answer for each of the two program starts expected below.
    ui->startProgramAnswers = {true, true};
    // The first line runs because no report has come yet and the result counts as passed. After
    // Sw's -1, OnPassExecute is skipped and OnFailExecute runs. The last line has no arguments and
    // still does not fail the run.
    ASSERT_TRUE(Run({"Sequence.OnPassExecute(\"" + program + "\";\"x\")", "Sw.Start",
                     "Sequence.OnPassExecute(\"true\";\"pass\")", "Sequence.OnFailExecute(\"true\";\"fail  two\";1)",
                     "Sequence.Execute(\"/no/such/program\";\"\";0)", "Sequence.OnPassExecute"},
                    Cycle()));
    EXPECT_EQ(run->Reason(), Reason::Completed) << "a missing program does not end the run";
    QStringList started;
    for (const TScriptedModalUi::Call &c : ui->log)
        if (c.kind == TScriptedModalUi::Kind::StartProgram)
            started.append(c.title + " " + c.text);
    // The bare name "true" has been resolved to its full path, and the two spaces in "fail  two"
    // are gone: the text was split into separate arguments, which this test joins again with one
    // space.
    EXPECT_EQ(started, QStringList({program + " x", program + " fail two"}));
    EXPECT_EQ(Errors(), QStringList({"Cannot open \"/no/such/program\":\nno such program or file."}));
}

// An instrument that judges nothing (an oscilloscope stopped after the measurement) leaves the
// verdict of the measurement before it: the failed unit runs its OnFailExecute, not its OnPassExecute.
TEST_F(SequencerTest, AReportThatJudgesNothingLeavesTheLastVerdict)
{
    TScriptedInstrument *sw = Instrument("Sw", K::OneShot);
    sw->verdict = -1;
    TScriptedInstrument *scope = Instrument("Scope", K::Continuous, 4);
    // With judges off, Scope's report must leave LastResult alone. It arrives after Sw's, so
    // otherwise it would replace the -1 and the wrong one of the two programs would start.
    scope->judges = false;
    const QString program = QStandardPaths::findExecutable(QStringLiteral("true"));
    ASSERT_FALSE(program.isEmpty());
    ui->startProgramAnswers = {true, true};
    TResultNode *cycle = Cycle();
    ASSERT_TRUE(Run({"Scope.Start", "Sw.Start", "Scope.Stop", "Sequence.OnPassExecute(\"true\";\"pass\")",
                     "Sequence.OnFailExecute(\"true\";\"fail\")"},
                    cycle));
    EXPECT_EQ(run->Reason(), Reason::Completed);
    EXPECT_LT(At("Sw:Report"), At("Scope:Report"));
    EXPECT_EQ(run->LastResult(), -1);
    QStringList started;
    for (const TScriptedModalUi::Call &c : ui->log)
        if (c.kind == TScriptedModalUi::Kind::StartProgram)
            started.append(c.title + " " + c.text);
    EXPECT_EQ(started, QStringList{program + " fail"});
    // Two identity rows and Sw make three. The panel's measurement text below likewise holds Sw
    // alone.
    ASSERT_EQ(cycle->children.size(), 3u) << "the oscilloscope adds no node";
    EXPECT_EQ(panel->measurements, QByteArray("{\"MeasureName\":\"Sw\",\"OverallResult\":0}"));
}

TEST_F(SequencerTest, ExecuteRunsTheProgramInItsFolderWithArgumentsThatNoShellSees)
{
    // The real modal UI's program start, with the boxes scripted.
    struct RealStart : TScriptedModalUi
    {
        // Only the program start is passed on to the real implementation; everything else keeps
        // the scripted behaviour.
        bool StartProgram(const QString &p, const QStringList &a, const QString &w, bool visible) override
        {
            return TQtModalUi().StartProgram(p, a, w, visible);
        }
    };
    SetModalUi(std::make_unique<RealStart>());
    QTemporaryDir dir;
    const QString script = dir.filePath(QStringLiteral("record.sh"));
    QFile f(script);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // The script writes each argument followed by a bar. It fills a temporary file and then
    // renames it, so args.txt appears only with its full content and the test cannot read half of
    // it. The relative name also shows the working folder: the file must turn up beside the
    // script.
    f.write("#!/bin/sh\nprintf '%s|' \"$@\" > args.txt.tmp && mv args.txt.tmp args.txt\n");
    f.close();
    f.setPermissions(f.permissions() | QFileDevice::ExeOwner);
    ASSERT_TRUE(Run({"Sequence.Execute(\"" + script + "\";\"a;touch injected $NAME$\";1)"}));
    EXPECT_EQ(run->Reason(), Reason::Completed);
    const QString written = dir.filePath(QStringLiteral("args.txt"));
    // The run does not wait for the program it started, so the file may appear only after the run
    // has ended.
    ASSERT_TRUE(Until([&] { return QFile::exists(written); }));
    QFile args(written);
    ASSERT_TRUE(args.open(QIODevice::ReadOnly));
    // The text is split at spaces after $NAME$ has become "Set A", which makes four arguments. The
    // semicolon stays an ordinary character of the first one; a shell would have ended a command
    // there and created the file checked for below.
    EXPECT_EQ(args.readAll(), QByteArray("a;touch|injected|Set|A|"));
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("injected"))));
}

TEST_F(SequencerTest, ExportWritesTheCycleAndTheLineAfterItRuns)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("results.txt"));
    Instrument("Sw", K::OneShot);
    Instrument("An", K::Continuous);
    // The third argument chooses between labelled items and bare values, the fourth the separator:
    // 0 gives a semicolon, 1 a comma. The second export adds its line to the file the first one
    // wrote.
    ASSERT_TRUE(Run({"Sw.Start", "Sequence.Export(\"" + file + "\";1;1;0)", "An.Print",
                     "Sequence.Export(\"" + file + "\";0;0;1)"},
                    Cycle()));
    EXPECT_EQ(run->Reason(), Reason::Completed);
    EXPECT_EQ(Count("An:Print 1"), 1);
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QByteArray("Manufacturer: ACME;Ser No: SN1;Sw title;Limits: PASSED;\r"
                                      "ACME,SN1,Sw title,PASSED,\r"));
}

// A cycle's Export steps that append to one file give every line the cycle's own number, whatever
// name each step gives the file (the same name, a link to it, a path through a linked folder): the
// last line that file holds then is the cycle's own, no other station's.
TEST_F(SequencerTest, ACyclesLinesInOneFileKeepItsNumberWhateverNameReachesTheFile)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("results.txt"));
    const QString link = dir.filePath(QStringLiteral("latest.txt"));
    const QString folderLink = dir.filePath(QStringLiteral("today"));
    // Both links are made before results.txt exists; the first export of each pass creates the
    // file they lead to.
    ASSERT_TRUE(QFile::link(file, link));
    ASSERT_TRUE(QFile::link(dir.path(), folderLink));
    Instrument("Sw", K::OneShot);
    for (const QString &second : {file, link, folderLink + QStringLiteral("/results.txt")}) {
        SCOPED_TRACE(second.toStdString());
        // Each pass starts without the file, so the count of lines below covers this pass's two
        // exports only.
        QFile::remove(file);
        TResultNode *cycle = Cycle();
        // Becomes the third child, after the two identity rows, and therefore the third item,
        // index 2, of every exported line.
        cycle->Add(QStringLiteral("Seq No: 7"), 12);
        ASSERT_TRUE(Run({"Sw.Start", "Sequence.Export(\"" + file + "\";0;1;0)",
                         "Sequence.Export(\"" + second + "\";0;1;0)"},
                        cycle));
        EXPECT_EQ(run->Reason(), Reason::Completed);
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        const QList<QByteArray> lines = f.readAll().split('\r');
        // Each line ends with a carriage return, so two lines split into three parts, the last one
        // empty.
        ASSERT_EQ(lines.size(), 3);
        EXPECT_EQ(lines[0].split(';').value(2), "Seq No: 7") << lines[0].constData();
        EXPECT_EQ(lines[1].split(';').value(2), "Seq No: 7") << lines[1].constData();
        // The number must also be unchanged in the cycle itself, not just in the file.
        EXPECT_EQ(cycle->children[2].text.toStdString(), "Seq No: 7");
    }
}

TEST_F(SequencerTest, DroppingTheResultLetsTheInstrumentGoAndReportsNoMore)
{
    Instrument("Sw", K::OneShot);
    Start({"Sw.Start", "Sequence.Wait(100)", "Sw.Start"}, Cycle());
    ASSERT_TRUE(Until([&] { return Count("Sw:Report") == 1; }));
    // Posted during the Wait of 100 ms, after the first report and before the third line starts
    // the second measurement, so that measurement finds its cycle already dropped.
    PostThreadMessage(run->ThreadID(), TM_DROP_RESULT, 0, 0);
    ASSERT_TRUE(Until([&] { return ended; }));
    EXPECT_EQ(Count("panel drop cycle"), 1);
    EXPECT_EQ(Count("Sw:Report"), 1) << "the second measurement is not reported";
    // The second measurement still finishes and moves the sequence to its end; dropping the result
    // ends the reporting, not the run.
    EXPECT_EQ(Count("Sw>DONE"), 2);
    EXPECT_EQ(run->Reason(), Reason::Completed);
}

TEST_F(SequencerTest, EveryLineIsAnnouncedToTheOwnerBeforeItRuns)
{
    Instrument("An", K::Continuous);
    // The comment line does nothing when it runs but is announced like the others, so the owner
    // sees the indices 0, 1 and 2 without a gap.
    ASSERT_TRUE(Run({"// a", "An.Print", "Sequence.Wait(1)"}));
    EXPECT_EQ(log.filter(QStringLiteral("step")), QStringList({"step 0", "step 1", "step 2"}));
}

} // namespace
