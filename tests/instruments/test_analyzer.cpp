// The analyzer window: measuring through the loopback device, starting and stopping with the
// sequencer's hand-shake, its settings in the registry and in the property list, its result report
// and overlays, and putting a stored measurement back.
#include "test_analyzerhelpers.h"

#include "audio/Siggenthread.h"
#include "framework/Limits.h"
#include "framework/Memdata.h"
#include "framework/Propertyvalueline.h"
#include "instruments/analyzer/Analyzerproperties.h"

#include <QMdiSubWindow>

#include <algorithm>
#include <cmath>

namespace {

// The level a sine of `dbfs` (16-bit, as the generator makes it) reads on the analyzer: the raw words
// reach about 65536 at full scale, and a sine reads its Hann-windowed RMS (sqrt(3/16) of its
// amplitude) less 85 dB, the block level the calibration values refer to.
double ExpectedLevel(double dbfs)
{
    // The generator's sample is a whole number, so the fraction is cut off before scaling. For -20
    // dBFS, 32767 * 0.1 = 3276.7 becomes 3276, and 3276 * 65536 / 32767 is about 6552.2 in raw
    // words.
    const double amplitude = std::trunc(32767 * std::pow(10.0, dbfs / 20)) * 65536.0 / 32767.0;
    // Continuing the -20 dBFS example: 6552.2 * 0.4330 is about 2837, which is 69.06 dB, so the
    // expected reading is about -15.94.
    return 20 * std::log10(amplitude * std::sqrt(3.0 / 16)) - 85;
}

// Fixture for tests that need real captured audio: Play feeds the loopback output from a generator
// thread, Measure runs the analyzer on what arrives, and TearDown ends the thread. Tests that can
// do with hand-made data use AnalyzerTest or AnalyzerReport instead.
class AnalyzerLoopback : public AnalyzerTest
{
protected:
    void TearDown() override
    {
        // Null when a test never called Play.
        if (generator) {
            // Posting WM_QUIT merely asks the thread to end and returns at once. The wait after it
            // is what makes sure no audio is still being played when the base fixture is torn
            // down.
            PostThreadMessage(generator->ThreadID(), WM_QUIT, 0, 0);
            generator->WaitFor();
        }
        AnalyzerTest::TearDown();
    }

    // Plays a steady sine on both loopback channels.
    void Play(double frequencyA, double frequencyB, double dbfs)
    {
        streamdata out;
        out.deviceId = qint32(LoopbackOutputDeviceId());
        // The tone test works out its bin width from the same rate, so a change here has to be
        // made there too.
        out.sampleRate = 48000;
        out.bitsPerSample = 16;
        out.channels = 2;
        out.lastBuffer = 3;
        out.bufferSize = 1024;
        generator = std::make_shared<TSignalGeneratorThread>(true, out, QString());
        // A fatal assertion in a helper leaves the helper alone; the calling test carries on with
        // its next statement.
        ASSERT_FALSE(generator->Failed()) << generator->LastError().toStdString();
        // The signal is fully described before Start, so the first block already carries the
        // wanted tones and level.
        generator->SignalClass = 10;
        generator->SignalType = 0;
        generator->level = dbfs;
        generator->ChAFrequency = frequencyA;
        generator->ChBFrequency = frequencyB;
        ASSERT_TRUE(generator->Start());
    }

    // Starts the analyzer and lets it take a few blocks.
    void Measure(TAnalyzerForm *a)
    {
        // The running state is checked right after the message, with no wait between: the start
        // has to take effect before Perform returns. The same holds for the stop below.
        Perform(a->Handle(), WM_INSTRUMENT_START, 0, 0);
        ASSERT_TRUE(a->IsRunning());
        // Expects an analyzer that has not measured yet. With a traceCount left from an earlier
        // run this wait would end at once.
        ASSERT_TRUE(WaitUntil([&] { return a->Data()->traceCount > 0; }));
        // The condition is never true, so this is a plain pause of 150 ms that still goes through
        // WaitUntil; its false result is expected and dropped. At 48 kHz a block of 4096 frames
        // lasts about 85 ms and one of 2048 about 43 ms.
        WaitUntil([] { return false; }, std::chrono::milliseconds(150));
        Perform(a->Handle(), WM_INSTRUMENT_STOP, 0, 0);
        ASSERT_FALSE(a->IsRunning());
    }

    // Index of the highest finite value in trace[0] to trace[last]. The end is inclusive because
    // traceCount is the index of the last point, so the trace must hold at least last + 1 values.
    // Equal values keep the lower index.
    static std::size_t Loudest(const std::vector<float> &trace, int last)
    {
        std::size_t best = 0;
        // The negated comparison matters when point 0 is NaN: no comparison with NaN is true, so
        // the first finite value replaces it. Written as a plain "greater than", the search would
        // stay at 0 for good.
        for (int i = 1; i <= last; ++i)
            if (std::isfinite(trace[std::size_t(i)]) && !(trace[std::size_t(i)] <= trace[best]))
                best = std::size_t(i);
        return best;
    }

    // Kept in the fixture rather than in the test body, so that TearDown can stop the thread even
    // after an assertion has ended the test early.
    std::shared_ptr<TSignalGeneratorThread> generator;
};

// Each channel gets its own tone, so swapped or mixed channels show up as a peak in the wrong
// place.
TEST_F(AnalyzerLoopback, ToneAppearsAtItsFrequencyAndGeneratedLevel)
{
    TAnalyzerForm *a = Make(1);
    a->settings.timeWindow = 6;  // flat-top: the level of a tone between bins reads true
    Play(1000, 3000, -20);
    Measure(a);

    EXPECT_EQ(a->StatusText(0), QStringLiteral(" Idle"));
    // Two channels of two bytes make 4 bytes a frame, so the capture buffer is 16384 bytes for an
    // FFT of 4096.
    EXPECT_EQ(a->captureStream.bufferSize, 4.0 * 4096) << "N stereo frames of 16 bits";
    auto d = a->Data();
    ASSERT_EQ(d->traceCount, 2048);
    // Raw samples are counted as single words, two for each frame, hence 8192.
    EXPECT_EQ(d->rawSampleCount, 2 * 4096);
    // The bins are 11.72 Hz apart. 1000 Hz falls at 85.33 bins, so its nearest bin is 85 at 996.1
    // Hz, within the half-bin tolerance of 5.86 Hz; 3000 Hz is exactly bin 256.
    const double df = 48000.0 / 4096;
    const std::size_t peakA = Loudest(d->traceA, d->traceCount);
    const std::size_t peakB = Loudest(d->traceB, d->traceCount);
    EXPECT_NEAR(d->traceX[peakA], 1000, df / 2);
    EXPECT_NEAR(d->traceX[peakB], 3000, df / 2);
    EXPECT_NEAR(d->traceA[peakA], ExpectedLevel(-20), 0.1);
    EXPECT_NEAR(d->traceB[peakB], ExpectedLevel(-20), 0.1);
    // Reads channel A at channel B's peak. With an expected level near -15.9, anything louder than
    // about -75.9 counts as crosstalk.
    EXPECT_LT(d->traceA[peakB], ExpectedLevel(-20) - 60) << "channel B's tone is not in channel A";
}

TEST_F(AnalyzerLoopback, RtaShowsTheToneInItsBand)
{
    TAnalyzerForm *a = Make(2);
    a->settings.timeWindow = 2;
    Play(1000, 1000, -12);
    Measure(a);

    auto d = a->Data();
    // traceCount is the last index, not the number of bands: 31 stands for bands 0 to 31.
    // displayBandCount, checked at the end, is the true count of 32.
    ASSERT_EQ(d->traceCount, 31) << "32 third-octave bands from 16 Hz to 20 kHz at 48 kHz";
    EXPECT_FLOAT_EQ(d->traceX[0], 16);
    EXPECT_FLOAT_EQ(d->traceX[31], 20000);
    const std::size_t band = Loudest(d->traceA, d->traceCount);
    EXPECT_FLOAT_EQ(d->traceX[band], 1000);
    // The tolerance is wider than the 0.1 of the narrowband test. For -12 dBFS the expected level
    // is about -7.94.
    EXPECT_NEAR(d->traceA[band], ExpectedLevel(-12), 0.3);
    EXPECT_EQ(a->displayBandCount, 32);
}

TEST_F(AnalyzerLoopback, FftLengthChangeRestartsARunningCapture)
{
    TAnalyzerForm *a = Make(1);
    Play(1000, 1000, -20);
    Perform(a->Handle(), WM_INSTRUMENT_START, 0, 0);
    // Waiting for the old length first proves that the capture really ran with 4096. The later
    // wait for 512 can then be met only by a block taken after the change.
    ASSERT_TRUE(WaitUntil([&] { return a->Data()->traceCount == 2048; }));

    a->BuildPropertyList();
    // Row 4 is the FFT length. WithValue takes the existing line and puts in the new value, so the
    // list has to be built before it is edited.
    a->PropertyValues[4] = PropertyValueLine::WithValue(a->PropertyValues[4], QStringLiteral("1024"));
    a->ApplyPropertyList(nullptr, 1, 1);
    EXPECT_TRUE(a->IsRunning()) << "started again";
    EXPECT_EQ(a->captureStream.bufferSize, 4.0 * 1024);
    // A trace ends at half the FFT length: 1024 / 2 = 512.
    EXPECT_TRUE(WaitUntil([&] { return a->Data()->traceCount == 512; }));
    Perform(a->Handle(), WM_INSTRUMENT_STOP, 0, 0);
}

// Counterpart of the running case: with no capture to restart, the new buffer sizes must be in
// place as soon as the property list has been applied.
TEST_F(AnalyzerTest, FftLengthChangeWhileIdleReallocatesAtOnce)
{
    TAnalyzerForm *a = Make(1);
    {
        auto d = a->Data();
        // The raw buffer holds four words for each point of the FFT length, twice the two words a
        // frame that one block fills.
        ASSERT_EQ(d->rawSamples.size(), 4u * 4096);
        d->traceCount = 2048;  // as if something had been measured
        d->rawSampleCount = 8192;
    }
    // The buffers are looked at in a scope of their own and fetched again after the change, since
    // applying the list resizes them.
    a->BuildPropertyList();
    a->PropertyValues[4] = PropertyValueLine::WithValue(a->PropertyValues[4], QStringLiteral("16384"));
    a->ApplyPropertyList(nullptr, 1, 1);
    EXPECT_FALSE(a->IsRunning());
    EXPECT_EQ(a->settings.fftSize, 16384);
    auto d = a->Data();
    EXPECT_EQ(d->rawSamples.size(), 4u * 16384);
    // The traces have one element more than the FFT length.
    EXPECT_EQ(d->traceX.size(), 16385u);
    EXPECT_EQ(d->traceCount, 0) << "the block of the old length is gone";
    EXPECT_EQ(d->rawSampleCount, 0);
}

// Walks through the messages a sequencer gets: TM_NEXT_STEP for a start, TM_INSTRUMENT_DONE for a
// stop, and the cases in which one of them is held back. The steps build on each other through
// reportDue and startedByTrigger, so their order matters.
TEST_F(AnalyzerTest, StartAndStopTellALinkedSequencer)
{
    // The test thread plays the sequencer itself, so the reports land in its own queue, where
    // drain can read them.
    const ThreadId sequencer = CurrentThreadId();
    // Empties the whole queue but returns just the two report messages; any others are taken out
    // and dropped.
    const auto drain = [] {
        std::vector<Msg> got;
        Msg m;
        while (PeekMessage(m))
            if (m.message == TM_NEXT_STEP || m.message == TM_INSTRUMENT_DONE)
                got.push_back(m);
        return got;
    };
    // Clears what earlier code may have left in the queue, so the counts below start from zero.
    drain();
    TAnalyzerForm *a = Make(1);
    a->sequencerThreadId = sequencer;

    Perform(a->Handle(), WM_INSTRUMENT_START, 0, 0);
    EXPECT_TRUE(a->IsRunning());
    EXPECT_EQ(a->StatusText(0), QStringLiteral(" Running..."));
    Perform(a->Handle(), WM_INSTRUMENT_START, 0, 0);  // already running: still reports
    std::vector<Msg> got = drain();
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].message, TM_NEXT_STEP);
    EXPECT_EQ(got[1].message, TM_NEXT_STEP);

    // A stop tells the run once until the run has taken its report (TSequencerThread clears
    // reportDue); then a stop while idle reports again.
    for (const int stops : {2, 1}) {
        // The first round sends two stops, one to the running analyzer and one while idle, and
        // still expects a single message because reportDue is set by then. The second round sends
        // one idle stop after the flag was cleared, and that one reports again.
        for (int i = 0; i < stops; ++i)
            Perform(a->Handle(), WM_INSTRUMENT_STOP, 0, 0);
        got = drain();
        ASSERT_EQ(got.size(), 1u);
        EXPECT_EQ(got[0].message, TM_INSTRUMENT_DONE);
        // The handle tells the sequencer which instrument has finished.
        EXPECT_EQ(got[0].lParam, qintptr(a->Handle()));
        EXPECT_EQ(a->reportDue, sequencer);
        // Does the sequencer's part of the hand-shake. Left set, it would keep the next round's
        // stop from reporting.
        a->reportDue = 0;
    }
    EXPECT_FALSE(a->IsRunning());
    EXPECT_EQ(a->StatusText(0), QStringLiteral(" Idle"));

    // A start from the trigger wait has reported already; the flag is cleared.
    a->startedByTrigger = 1;
    Perform(a->Handle(), WM_INSTRUMENT_START, 0, 0);
    EXPECT_EQ(a->startedByTrigger.load(), 0);
    EXPECT_TRUE(drain().empty());
    Perform(a->Handle(), WM_INSTRUMENT_STOP, 0, 0);
    // Takes away the report of the stop just made; otherwise the detached check below would find
    // it and fail.
    drain();
    // Cleared so that the silence checked next comes from the detached mode and not from a report
    // still outstanding.
    a->reportDue = 0;

    // Detached: neither message.
    a->StartMode = 1;
    Perform(a->Handle(), WM_INSTRUMENT_START, 0, 0);
    Perform(a->Handle(), WM_INSTRUMENT_STOP, 0, 0);
    EXPECT_TRUE(drain().empty());
    EXPECT_GE(frame->updateStates, 4) << "every start and stop refreshes the main frame";
}

// Checks both directions of the property list: the rows built from the settings, then edited
// values applied to them. Rows are addressed by number, so adding or moving a row shifts the
// indices used here and in the FFT length tests.
TEST_F(AnalyzerTest, PropertyListReadsEveryRowBack)
{
    TAnalyzerForm *narrow = Make(1);
    narrow->BuildPropertyList();
    ASSERT_EQ(narrow->PropertyRows.size(), 17);
    ASSERT_EQ(narrow->PropertyValues.size(), 17);
    EXPECT_EQ(narrow->PropertyRows[4], QStringLiteral("\"FFT Lenght\",2,1,1,0"));
    EXPECT_EQ(narrow->PropertyValues[1], QStringLiteral("\"Analyzer1\""));
    // A choice row lists its options and ends with the index of the chosen one; the 0 here means
    // Normal.
    EXPECT_EQ(narrow->PropertyValues[3], QStringLiteral("Normal,Detached,Immediate,0"));
    // A button row holds its caption and the name of the method it calls, which is why the method
    // names are checked below.
    EXPECT_EQ(narrow->PropertyValues[7], QStringLiteral("\"Reset\",\"AverageReset\""));
    EXPECT_EQ(narrow->PropertyRows[16], QStringLiteral("\"\",17,0,1"));
    EXPECT_EQ(narrow->windowTitle(), QStringLiteral("Analyzer1 - Narrowband Analyzer"));
    // Every button row and every sheet names a method the property rows can call.
    for (const char *method : {"AverageReset", "SetCompensation", "SetAppearance", "SetRanges", "UpdateAppearance",
                               "UpdateRanges", "UpdateCompensation"})
        EXPECT_TRUE(TBaseIxoForm::HasPublishedMethod(narrow, QString::fromLatin1(method))) << method;

    TAnalyzerForm *rta = Make(2, QStringLiteral("Rta"));
    rta->BuildPropertyList();
    // One row more than the narrowband analyzer: the octave resolution, at row 13.
    ASSERT_EQ(rta->PropertyRows.size(), 18);
    EXPECT_EQ(rta->PropertyRows[13], QStringLiteral("\"Octaves Resolution\",1,1,1,0"));
    // The last field is the chosen index, so 1 selects 1/3 octave.
    EXPECT_EQ(rta->PropertyValues[13], QStringLiteral("1/1,1/3,1"));

    // A reference to the form's own list, so edits reach ApplyPropertyList without being copied
    // back, and a rebuilt list is seen through it too.
    QStringList &v = rta->PropertyValues;
    const auto set = [&](int row, const QString &value) { v[row] = PropertyValueLine::WithValue(v[row], value); };
    set(1, QStringLiteral("Bands"));
    set(2, QStringLiteral("Room \"A\""));
    set(3, QStringLiteral("2"));
    set(4, QStringLiteral("8192"));
    set(5, QStringLiteral("1"));
    set(6, QStringLiteral("20"));
    set(8, QStringLiteral("5"));
    set(10, QStringLiteral("2"));
    set(11, QStringLiteral("1"));
    set(12, QStringLiteral("3"));
    set(13, QStringLiteral("0"));
    rta->ApplyPropertyList(nullptr, 0, 1);
    EXPECT_EQ(rta->Name(), QStringLiteral("Bands"));
    // The quotes inside the title must survive being written into a quoted value and read out
    // again.
    EXPECT_EQ(rta->Title, QStringLiteral("Room \"A\""));
    EXPECT_EQ(rta->windowTitle(), QStringLiteral("Bands - Room \"A\""));
    EXPECT_EQ(rta->StartMode, 2);
    EXPECT_EQ(rta->settings.fftSize, 8192);
    EXPECT_EQ(rta->settings.averagingMode, 1);
    EXPECT_EQ(rta->settings.averageNumber, 20);
    EXPECT_EQ(rta->ChannelsMode, 5);
    EXPECT_EQ(rta->settings.timeWindow, 2);
    EXPECT_EQ(rta->settings.frequencyWeight, 1);
    EXPECT_EQ(rta->Scaling, 3);
    EXPECT_EQ(rta->settings.octaveResolution, 0);

    // What cannot be read keeps the setting; "Ohm" stands for dBV and the list is shown again.
    set(4, QStringLiteral("1000"));
    set(6, QStringLiteral("x"));
    set(12, QStringLiteral("0"));
    rta->ApplyPropertyList(nullptr, 0, 1);
    EXPECT_EQ(rta->settings.fftSize, 8192);
    EXPECT_EQ(rta->settings.averageNumber, 20);
    EXPECT_EQ(rta->Scaling, 1);
    // The test wrote 0 into this row, so reading 1 shows that the list was built anew and not
    // merely left as it was.
    EXPECT_EQ(PropertyValueLine::Value(rta->PropertyValues[12]), QStringLiteral("1")) << "rebuilt with dBV";
}

// The settings are saved by an RTA and read by a narrowband analyzer, which shows that both kinds
// share one set of defaults.
TEST_F(AnalyzerTest, SavedDefaultsReachTheNextAnalyzer)
{
    TAnalyzerForm *rta = Make(2, QStringLiteral("Rta"));
    rta->settings.fftSize = 16384;
    rta->settings.averageNumber = 10;
    rta->settings.chAColor = 0x123456;
    rta->settings.xAxisFontName = QStringLiteral("Courier");
    rta->settings.yAxisFontStyle = 3;
    rta->settings.cursorMode = true;
    rta->ChannelsMode = 1;
    rta->dBSplMin = 42;
    rta->DegMax = 90;
    rta->SaveSettings();
    EXPECT_EQ(Config().ReadInteger(QStringLiteral("Analyzer\\Ranges"), QStringLiteral("FrequencyAxisLog"), -1), 0);

    // No load is called here: a newly made analyzer has to pick up the saved values by itself.
    TAnalyzerForm *next = Make(1, QStringLiteral("Next"));
    EXPECT_EQ(next->settings.fftSize, 16384);
    EXPECT_EQ(next->settings.averageNumber, 10);
    EXPECT_EQ(next->settings.chAColor, 0x123456);
    EXPECT_EQ(next->settings.xAxisFontName, QStringLiteral("Courier"));
    EXPECT_EQ(next->settings.yAxisFontStyle, 3);
    EXPECT_TRUE(next->settings.cursorMode);
    EXPECT_EQ(next->ChannelsMode, 1);
    EXPECT_EQ(next->dBSplMin, 42);
    EXPECT_EQ(next->DegMax, 90);
    EXPECT_EQ(next->FrequencyAxisLog, 0) << "an RTA saves a linear axis";

    // One section at a time; an unknown section reads nothing.
    Config().WriteInteger(QStringLiteral("Analyzer\\Settings"), QStringLiteral("FFTSize"), 2048);
    // Both sections are changed in the registry before either is loaded. FFTSize must therefore
    // stay at 16384 until "Settings" itself is asked for.
    Config().WriteFloat(QStringLiteral("Analyzer\\Ranges"), QStringLiteral("FrequencyRangeMin"), 20);
    next->LoadSettings(QStringLiteral("Ranges"));
    EXPECT_EQ(next->FrequencyMin, 20);
    EXPECT_EQ(next->settings.fftSize, 16384);
    next->LoadSettings(QStringLiteral("Devices"));
    next->LoadSettings(QStringLiteral("Analyzer"));
    EXPECT_EQ(next->settings.fftSize, 16384);
    next->LoadSettings(QStringLiteral("Settings"));
    EXPECT_EQ(next->settings.fftSize, 2048);
}

// Fixture for verdicts and overlays on hand-written traces, so that each expected result follows
// from three known points and needs no audio.
class AnalyzerReport : public AnalyzerTest
{
protected:
    // Narrowband traces at 100, 1000 and 10000 Hz (or bands 0, 1, 2) of -40, -20 and -40 dBV.
    static void Traces(TAnalyzerForm *a)
    {
        auto d = a->Data();
        // The vectors are replaced by ones of three elements, and traceCount is set to 2, the
        // index of the last.
        d->traceX = {100, 1000, 10000};
        d->traceA = {-40, -20, -40};
        d->traceB = {-40, -20, -40};
        d->traceCount = 2;
    }
    // Adds a limit line to the analyzer, which then owns it. In the cases below id 1 is an upper
    // line and id 2 a lower one. Frequencies and levels must be equally long.
    static void Limit(TAnalyzerForm *a, int id, std::vector<float> frequencies, std::vector<float> levels)
    {
        // The last index is taken from levels here, before the vector is moved away below.
        auto line = std::make_unique<TLimit>(id, int(levels.size()) - 1);
        line->frequencies = std::move(frequencies);
        line->levels = std::move(levels);
        a->Data()->limits.push_back(std::move(line));
    }
};

TEST_F(AnalyzerReport, LimitVerdictsBecomeTreeNodesAndJson)
{
    struct Case {
        const char *what;
        int subkind;
        int limitId;
        std::vector<float> frequencies, levels;
        bool pass;
    };
    // The traces are -40, -20, -40. An upper line at -30 fails on the middle point alone, and a
    // lower line at -35 fails on the two outer ones. For an RTA the line's frequencies are band
    // numbers, so {1} with -25 tests band 1 alone, where -20 is too high.
    const Case cases[] = {
        {"no limit line", 1, 0, {}, {}, true},
        {"under the upper line", 1, 1, {100, 10000}, {-10, -10}, true},
        {"above the upper line", 1, 1, {100, 10000}, {-30, -30}, false},
        {"below the lower line", 1, 2, {100, 10000}, {-35, -35}, false},
        {"band 1 above its point", 2, 1, {1}, {-25}, false},
        {"bands within", 2, 1, {0, 1, 2}, {-30, -10, -30}, true},
    };
    for (const Case &c : cases) {
        TAnalyzerForm *a = Make(c.subkind, QStringLiteral("Unit"));
        Traces(a);
        if (c.limitId != 0)
            Limit(a, c.limitId, c.frequencies, c.levels);
        TResultNode cycle;
        // Returns 0 for a pass and -1 for a failure, and adds one node to the cycle with the
        // verdict as its child.
        const int result = a->ReportResult(&cycle, nullptr);
        EXPECT_EQ(result, c.pass ? 0 : -1) << c.what;
        ASSERT_EQ(cycle.children.size(), 1u) << c.what;
        const TResultNode &node = cycle.children[0];
        EXPECT_EQ(node.text, a->Title) << c.what;
        EXPECT_EQ(node.imageIndex, c.pass ? 11 : 10) << c.what;
        ASSERT_EQ(node.children.size(), 1u);
        EXPECT_EQ(node.children[0].text, c.pass ? QStringLiteral("Limits: PASSED") : QStringLiteral("Limits: FAILED"));
        EXPECT_EQ(node.children[0].imageIndex, c.pass ? 11 : 10);
        // Compared byte for byte, so the order of the fields and the absence of spaces are part of
        // the check.
        const QByteArray json = QByteArrayLiteral("{\"MeasureName\":\"Unit\",\"MeasureTitle\":\"") +
                                a->Title.toUtf8() + "\",\"MeasureClass\":3,\"MeasureType\":" +
                                QByteArray::number(c.subkind) + ",\"Limits\":" + (c.pass ? "1" : "0") +
                                ",\"OverallResult\":" + (c.pass ? "1" : "0") + "}";
        EXPECT_EQ(a->resultJson, json) << c.what;
        // Closed in each round, so that the next case can make a fresh form under the same name.
        EXPECT_TRUE(a->CloseForm());
    }
    // Nothing measured is never a pass, and says why: this analyzer never measured.
    TAnalyzerForm *empty = Make(2, QStringLiteral("Empty"));
    TResultNode cycle;
    EXPECT_EQ(empty->ReportResult(&cycle, nullptr), -1);
    // Just the tail is compared. Two fields, Measurement and MeasurementFault, come in before
    // Limits, and Limits is 0 although no limit line was set.
    EXPECT_TRUE(empty->resultJson.endsWith("\"MeasureClass\":3,\"MeasureType\":2,\"Measurement\":0,\"MeasurementFault\":"
                                           "\"the instrument did not measure in this cycle\",\"Limits\":0,"
                                           "\"OverallResult\":0}"))
        << empty->resultJson.constData();
    EXPECT_EQ(cycle.children.at(0).children.at(0).text.toStdString(),
              "Measurement: FAILED (the instrument did not measure in this cycle)");
    EXPECT_TRUE(empty->CloseForm());
    TAnalyzerForm *quoted = Make(1, QStringLiteral("Q"));
    quoted->Title = QStringLiteral("say \"hi\"");
    // Without a tree node to fill, the JSON is still written.
    quoted->ReportResult(nullptr, nullptr);
    // Each quote in the title must come out with a backslash before it, or the JSON string would
    // end early.
    EXPECT_TRUE(quoted->resultJson.contains("\"MeasureTitle\":\"say \\\"hi\\\"\""));
}

TEST_F(AnalyzerReport, OverlaysFromTheRibbonShowBothChannels)
{
    TAnalyzerForm *a = Make(1);
    // A handle of 0 means that no overlay was made.
    EXPECT_EQ(a->MeasureToMemory(QStringLiteral("empty"), 1, 1), 0u) << "nothing measured";
    Traces(a);
    // The main frame passes the instrument's two plot flags.
    const HWND overlay = a->MeasureToMemory(QStringLiteral("first"), a->PlotMagnitude, a->PlotPhase);
    ASSERT_NE(overlay, 0u);
    {
        auto d = a->Data();
        const TMemoryData *m = FindMemory(*d, overlay);
        ASSERT_NE(m, nullptr);
        EXPECT_TRUE(m->visible1);
        EXPECT_TRUE(m->visible2);
        EXPECT_EQ(m->pointCount, 2);
        EXPECT_EQ(m->displayY1[1], -20);
    }
    // The two flags decide which channel is shown: 0 and 1 hide the first and show the second.
    const HWND hidden = a->MeasureToMemory(QStringLiteral("second"), 0, 1);
    auto d = a->Data();
    EXPECT_FALSE(FindMemory(*d, hidden)->visible1);
    EXPECT_TRUE(FindMemory(*d, hidden)->visible2);
    // Two overlays were made; the call that was refused for lack of data must not mark the
    // document as modified.
    EXPECT_EQ(frame->modified, 2);
}

// Stores the raw block and averages of one analyzer, loads them into a second and expects the same
// traces. Adding the restored block to the average once more would shift the values.
TEST_F(AnalyzerLoopback, StoredMeasurementComesBackWithoutAveragingTwice)
{
    TAnalyzerForm *a = Make(1);
    a->settings.averagingMode = 1;
    a->settings.averageNumber = 4;
    a->settings.fftSize = 2048;
    Play(1000, 500, -30);
    Measure(a);

    std::vector<float> averageA, averageB;
    ASSERT_TRUE(a->StoredAverages(averageA, averageB));
    // One value more than the FFT length of 2048.
    EXPECT_EQ(averageA.size(), 2049u);
    std::vector<qint32> raw;
    std::vector<float> traceA;
    {
        auto d = a->Data();
        // Copies just the filled part of the buffer, which is larger than one block.
        raw.assign(d->rawSamples.begin(), d->rawSamples.begin() + d->rawSampleCount);
        // One more than traceCount, because that is the index of the last point.
        traceA.assign(d->traceA.begin(), d->traceA.begin() + d->traceCount + 1);
    }

    TAnalyzerForm *b = Make(1, QStringLiteral("Reloaded"));
    // The settings have to match the first analyzer's before the restore, since a block that does
    // not fit the FFT length is refused.
    b->settings.averagingMode = 1;
    b->settings.averageNumber = 4;
    b->settings.fftSize = 2048;
    b->RestoreMeasurement(raw, averageA, averageB);
    b->UpdateSettings(1, 1);
    b->UpdateSettings(0, 1);  // an idle recompute forms the traces again from the average alone
    {
        auto d = b->Data();
        ASSERT_EQ(d->traceCount, 1024);
        for (int i = 0; i <= 1024; ++i)
            ASSERT_FLOAT_EQ(d->traceA[std::size_t(i)], traceA[std::size_t(i)]) << i;
    }

    // A block of another length is refused.
    b->RestoreMeasurement(std::vector<qint32>(100, 1), {}, {});
    EXPECT_EQ(b->Data()->traceCount, 0);

    // AverageReset: the next computation starts the average again.
    a->AverageReset(a);
    std::vector<float> none, alsoNone;
    // With the average dropped there is nothing to hand out until the next computation.
    EXPECT_TRUE(a->StoredAverages(none, alsoNone) == false);
}

TEST_F(AnalyzerTest, BlocksThatDoNotFitAreIgnored)
{
    TAnalyzerForm *a = Make(1);
    // A message without a block must be passed over and answered with 0.
    EXPECT_EQ(Perform(a->Handle(), WM_AUDIO_DATA, 0, 0), 0);
    std::vector<char> shortBlock(100, 0);
    WAVEHDR h;
    // 100 bytes are 25 stereo frames of 16 bits, while the default FFT length needs 4096.
    h.lpData = shortBlock.data();
    h.dwBufferLength = 100;
    h.dwBytesRecorded = 100;
    Perform(a->Handle(), WM_AUDIO_DATA, 0, qintptr(&h));
    EXPECT_EQ(a->Data()->traceCount, 0);
    EXPECT_EQ(a->Data()->rawSampleCount, 0);
}

TEST_F(AnalyzerLoopback, ClosingARunningAnalyzerStopsItAndWritesNoSettings)
{
    TAnalyzerForm *a = Make(1);
    Play(1000, 1000, -20);
    Perform(a->Handle(), WM_INSTRUMENT_START, 0, 0);
    ASSERT_TRUE(WaitUntil([&] { return a->Data()->traceCount > 0; }));
    // An overlay and a limit line are added so that the close has to deal with them as well as
    // with the running capture.
    a->MeasureToMemory(QStringLiteral("m"), 1, 1);
    a->Data()->limits.push_back(std::make_unique<TLimit>(1, 3));
    // Read after the start, so the comparison below counts only refreshes caused by closing.
    const int updates = frame->updateStates;
    // A QPointer turns null when its object is destroyed, so the check after CloseForm shows that
    // the form is really gone and not just hidden.
    QPointer<TAnalyzerForm> guard(a);
    EXPECT_TRUE(a->CloseForm());
    EXPECT_FALSE(guard);
    EXPECT_TRUE(frame->components.isEmpty() || !frame->components.front());
    EXPECT_GT(frame->updateStates, updates);
    // Defaults are written by SaveSettings alone; closing must not create the key.
    EXPECT_FALSE(Config().KeyExists(QStringLiteral("Analyzer\\Settings")));
}

}  // namespace
