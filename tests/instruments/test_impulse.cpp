// The impulse-response window: measuring through the loopback device and its simulated device under
// test, failures, Stop, the calibration question, the Linked mode with the sequencer's hand-shake, the
// data processing with its undo, the settings in the registry and the property list.
#include "test_analyzerhelpers.h"

#include "framework/Limits.h"
#include "framework/Memdata.h"
#include "framework/Plotkit.h"
#include "framework/Procparams.h"
#include "framework/Propertyvalueline.h"
#include "instruments/impulse/Impmeasure_frm.h"
#include "instruments/impulse/Impulseproperties.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPainter>

#include <cmath>
#include <complex>

namespace {

// Runs the impulse window on the loopback device with a private temporary directory, so that files
// a run leaves behind can be counted. A test usually makes a form, picks a device under test with
// Dut, calls Measure, and then reads the form's data, status texts and posted messages. The
// device, the registry entries and TMPDIR live outside the form, so what a test sets there also
// acts on its later runs.
class ImpulseTest : public AnalyzerTest
{
protected:
    void SetUp() override
    {
        AnalyzerTest::SetUp();
        temp = dir.filePath(QStringLiteral("tmp"));
        // The directory has to exist before TMPDIR points to it, or the measurement could not
        // create its files there.
        ASSERT_TRUE(QDir().mkpath(temp));
        previousTemp = qgetenv("TMPDIR");
        qputenv("TMPDIR", temp.toLocal8Bit());
        // With the warning on, a start asks a question first and needs a queued answer; the
        // calibration test turns it back on for itself.
        Config().WriteInteger(QStringLiteral("MainOptions"), QStringLiteral("AudioDeviceCalibrationWarning"), 0);
    }
    void TearDown() override
    {
        // The base class is torn down while TMPDIR still points to the test's directory; the old
        // value comes back after that.
        AnalyzerTest::TearDown();
        qputenv("TMPDIR", previousTemp);
    }

    TImpulseMeasureForm *MakeImpulse(const QString &name = QStringLiteral("Impulse1"))
    {
        auto *f = new TImpulseMeasureForm(frame.get(), nullptr, 2, 0, name, &set);
        // Set explicitly, so that a start command works whatever start mode the constructor took
        // from the settings; mode 2, Linked, would ignore the command.
        f->StartMode = 0;
        // -6 dB is a factor of 0.501. The FIR device used below can raise a peak by at most 1 +
        // 0.5 + 0.25 + 0.1 = 1.85, which gives 0.93 of full scale and so does not clip.
        f->outputLevelDbfs = -6;  // room for a device with gain
        return f;
    }

    static void Dut(const char *text)
    {
        const auto dut = ParseLoopbackDut(QString::fromLatin1(text));
        // A failed assertion returns from this helper, not from the calling test, which then goes
        // on with the device set before.
        ASSERT_TRUE(dut.has_value()) << text;
        SetLoopbackDut(*dut);
    }

    // Starts and waits for the end of the run and its processing; the status texts seen meanwhile.
    QStringList Measure(TImpulseMeasureForm *f)
    {
        // The list starts with the text right after the start command and grows when a poll finds
        // a different one, so a text that comes and goes between two polls is not recorded.
        QStringList seen;
        Perform(f->Handle(), WM_INSTRUMENT_START, 0, 0);
        seen.append(f->StatusText(0));
        EXPECT_TRUE(WaitUntil([&] {
            if (seen.back() != f->StatusText(0))
                seen.append(f->StatusText(0));
            // Both conditions are needed: the run ends before its processing does, and the data is
            // complete only after that. "Measurement failed" also ends the wait, so a caller has
            // to check the outcome itself.
            return !f->IsRunning() && f->StatusText(0) != QStringLiteral("Processing...");
        }));
        return seen;
    }

    // Counts plain files directly in the temporary directory. A run holds two of them while it is
    // active and none once it has ended or been stopped.
    int Leftovers() const { return int(QDir(temp).entryList(QDir::Files).size()); }

    // Empties the calling thread's message queue, keeping the completion notices in the order they
    // were posted and dropping other messages. Tests call it once before a run to discard old
    // notices and once after it to count the new ones.
    static std::vector<Msg> Drain()
    {
        std::vector<Msg> got;
        Msg m;
        while (PeekMessage(m))
            if (m.message == TM_INSTRUMENT_DONE)
                got.push_back(m);
        return got;
    }

    QString temp;
    QByteArray previousTemp;
};

TEST_F(ImpulseTest, MeasuresThePeakWhereTheDelaySaysWithItsSign)
{
    TImpulseMeasureForm *f = MakeImpulse();
    const QStringList seen = Measure(f);
    EXPECT_EQ(seen.front(), QStringLiteral("Acquiring..."));
    EXPECT_TRUE(seen.contains(QStringLiteral("Processing..."))) << seen.join(u'|').toStdString();
    EXPECT_EQ(f->StatusText(0), QStringLiteral("Idle"));
    EXPECT_EQ(frame->modified, 1);
    {
        auto d = f->Data();
        ASSERT_EQ(d->impulseLength, 16384);
        // The response is scaled so that its peak is at full scale with its sign kept, hence
        // -32767 for the inverting device below.
        EXPECT_FLOAT_EQ(d->impulseResponse[144], 32767.0f) << "3 ms at 48 kHz";
        // 96000 is two seconds at 48 kHz, and rawSamples holds two values for each counted sample.
        EXPECT_EQ(d->rawSampleCount, 96000);
        EXPECT_EQ(d->rawSamples.size(), 2u * 96000);
        EXPECT_EQ(d->spectrumCount, 16384);
        EXPECT_EQ(d->traceCount, 8191) << "bins 0 and 2 .. N/2: bin 1, at 2.9 Hz, lies below the sweep's start";
        // As bin 1 is left out, point i holds bin i + 1 from i = 1 on: traceX[1] is 2 x 2.93 =
        // 5.86 Hz, and traceX[8191] is bin 8192, half the sample rate.
        EXPECT_FLOAT_EQ(d->traceX[1], float(2 * 48000.0 / 16384));
        EXPECT_FLOAT_EQ(d->traceX[8191], 24000.0f);
    }
    EXPECT_DOUBLE_EQ(f->settings.impulseDelay, 0.003) << "a delay of 0 becomes 3 ms";
    EXPECT_EQ(f->settings.timeWindowEnd, 16384);
    EXPECT_EQ(f->StepResponse().size(), 16384u);
    EXPECT_EQ(Leftovers(), 0) << "the temporary files are gone";

    Dut("poly=0,-1");
    Measure(f);
    EXPECT_FLOAT_EQ(f->Data()->impulseResponse[144], -32767.0f);

    // A 40-sample delay and an FIR device: the taps 40 samples later.
    Dut("delay=40;fir=1,0.5,-0.25,0.1");
    Measure(f);
    // The loop reads from index 144, not 184: the peak is placed at impulseDelay x rate, so the
    // device's own 40 samples do not shift it. The final 0 checks that the response ends after the
    // last tap, and since the largest tap is 1, dividing by 32767 gives the taps directly.
    const double taps[] = {1, 0.5, -0.25, 0.1, 0};
    for (int i = 0; i < 5; ++i)
        EXPECT_NEAR(f->Data()->impulseResponse[std::size_t(144 + i)] / 32767.0, taps[i], 0.002) << "tap " << i;
}

TEST_F(ImpulseTest, ParametersAreThoseOfTheStartAndAChangeActsAtTheNextRun)
{
    TImpulseMeasureForm *f = MakeImpulse();
    f->settings.fftSizeIndex = 1;
    f->settings.impulseDelay = 0.01;
    Perform(f->Handle(), WM_INSTRUMENT_START, 0, 0);
    // Kept for comparison: a second start that was not ignored would clear or replace this name.
    const QString stimulus = f->stimulusFileName;
    EXPECT_FALSE(stimulus.isEmpty());
    // A second start and property changes while it runs change nothing of this run.
    Perform(f->Handle(), WM_INSTRUMENT_START, 0, 0);
    EXPECT_EQ(f->stimulusFileName, stimulus) << "already running: no file name is cleared";
    // These edits reach the form's settings but not the run, which works from the copy that
    // RunParameters returns. Without that copy the response would come out with 16384 samples and
    // its peak at 0.002 x 48000 = 96.
    f->settings.fftSizeIndex = 0;
    f->settings.impulseDelay = 0.002;
    f->MicrophoneChannel = 1;
    // Waits for "Idle" itself, so a failed measurement runs into the timeout instead of passing as
    // finished.
    ASSERT_TRUE(WaitUntil([&] { return !f->IsRunning() && f->StatusText(0) == QStringLiteral("Idle"); }));
    EXPECT_EQ(f->RunParameters().fftSizeIndex, 1);
    EXPECT_EQ(f->RunParameters().microphoneChannel, 0);
    EXPECT_EQ(f->Data()->impulseLength, 32768);
    EXPECT_FLOAT_EQ(f->Data()->impulseResponse[480], 32767.0f) << "10 ms";
    // Three seconds for the 32K size, against two for 16K.
    EXPECT_EQ(f->Data()->rawSampleCount, 3 * 48000);
}

TEST_F(ImpulseTest, AFailedMeasurementIsEmptyReportsFailureAndTellsNoLinkedInstrument)
{
    TImpulseMeasureForm *a = MakeImpulse(QStringLiteral("Source"));
    TImpulseMeasureForm *b = MakeImpulse(QStringLiteral("Linked"));
    b->StartMode = 2;
    b->linkedName = QStringLiteral("Source");
    const ThreadId sequencer = CurrentThreadId();
    // Old notices have to go before the run, because the number of messages is checked after it.
    Drain();
    // Set once for both runs: the thread id outlasts a measurement, so the failed run below
    // reports to the same thread.
    a->sequencerThreadId = sequencer;
    Measure(a);
    ASSERT_TRUE(b->MeasurementValid());
    ASSERT_EQ(Drain().size(), 2u) << "the source and the linked instrument both report";

    Dut("poly=0");  // nothing comes back
    Measure(a);
    EXPECT_EQ(a->StatusText(0), QStringLiteral("Measurement failed"));
    EXPECT_FALSE(a->MeasurementValid());
    // A failure clears the earlier good result of the source, so that old curves cannot be taken
    // for the new measurement.
    EXPECT_EQ(a->Data()->traceCount, 0);
    EXPECT_TRUE(a->StepResponse().empty());
    EXPECT_EQ(a->ReportResult(nullptr, nullptr), -1);
    EXPECT_NE(a->resultJson.indexOf("\"OverallResult\":0"), -1);
    EXPECT_EQ(Leftovers(), 0);
    const std::vector<Msg> done = Drain();
    ASSERT_EQ(done.size(), 1u) << "the sequencer hears of the failure, the linked instrument does not";
    EXPECT_EQ(done[0].lParam, qintptr(a->Handle()));
    EXPECT_TRUE(b->MeasurementValid()) << "keeps its last good copy";
}

TEST_F(ImpulseTest, AnExternalStimulusIsRenderedButNotPlayedAndRecordingStartsAtOnce)
{
    // Nothing plays the stimulus here, so the recording is silent: the measurement fails.
    TImpulseMeasureForm *f = MakeImpulse();
    f->settings.stimulusSource = 1;
    Perform(f->Handle(), WM_INSTRUMENT_START, 0, 0);
    EXPECT_EQ(f->generatorStream.deviceId, -1) << "render only";
    // Has to be checked during the run, because the file is deleted at its end. The bound is
    // 192000 bytes, two for each of 96000 samples.
    EXPECT_GT(QFileInfo(f->stimulusFileName).size(), 96000 * 2) << "the stimulus is written all the same";
    ASSERT_TRUE(WaitUntil([&] { return !f->IsRunning() && f->StatusText(0) != QStringLiteral("Processing..."); }));
    EXPECT_EQ(f->StatusText(0), QStringLiteral("Measurement failed"));
    EXPECT_EQ(f->StatusText(2), QStringLiteral("The recording is silent"));
    EXPECT_EQ(Leftovers(), 0);
}

TEST_F(ImpulseTest, StopMidRunLeavesNothingBehind)
{
    SetLoopbackClock({false, 1e-3, 250});  // a crawl: the run is still at its start when it is stopped
    TImpulseMeasureForm *f = MakeImpulse();
    const ThreadId sequencer = CurrentThreadId();
    Drain();
    f->sequencerThreadId = sequencer;
    Perform(f->Handle(), WM_INSTRUMENT_START, 0, 0);
    ASSERT_TRUE(f->IsRunning());
    EXPECT_EQ(Leftovers(), 2);
    // The condition is never true, so this simply lets 100 ms pass with the run under way; the
    // result is of no interest.
    WaitUntil([] { return false; }, std::chrono::milliseconds(100));
    Perform(f->Handle(), WM_INSTRUMENT_STOP, 0, 0);
    EXPECT_FALSE(f->IsRunning());
    EXPECT_EQ(f->StatusText(0), QStringLiteral("Idle"));
    EXPECT_EQ(Leftovers(), 0);
    EXPECT_FALSE(f->MeasurementValid());
    // Gives a late completion notice time to arrive; draining at once could miss it and pass
    // wrongly.
    WaitUntil([] { return false; }, std::chrono::milliseconds(50));
    EXPECT_TRUE(Drain().empty()) << "no result, no notice";
    // A new run starts at once.
    Perform(f->Handle(), WM_INSTRUMENT_START, 0, 0);
    EXPECT_TRUE(f->IsRunning());
    // Ends the second run, so that the test does not finish with a measurement still active.
    Perform(f->Handle(), WM_INSTRUMENT_STOP, 0, 0);
}

TEST_F(ImpulseTest, NoToTheCalibrationWarningLeavesItIdleAndTheSetUnmodified)
{
    Config().WriteInteger(QStringLiteral("MainOptions"), QStringLiteral("AudioDeviceCalibrationWarning"), 1);
    TImpulseMeasureForm *f = MakeImpulse();
    // The answer has to be queued before the start, which asks the question while it handles the
    // command.
    ui->messageBoxAnswers.push_back(IModalUi::No);
    Perform(f->Handle(), WM_INSTRUMENT_START, 0, 0);
    EXPECT_EQ(ui->log.size(), 1u);
    EXPECT_FALSE(f->IsRunning());
    EXPECT_EQ(f->StatusText(0), QStringLiteral("Idle"));
    // The set is marked as modified only once a measurement really goes ahead, as the Yes case
    // below shows with 1.
    EXPECT_EQ(frame->modified, 0);
    EXPECT_EQ(Leftovers(), 0);

    ui->messageBoxAnswers.push_back(IModalUi::Yes);
    Measure(f);
    EXPECT_TRUE(f->MeasurementValid());
    EXPECT_EQ(frame->modified, 1);
}

TEST_F(ImpulseTest, ALinkedInstrumentTakesAnIdenticalCopyOfTheSourcesWholeResponse)
{
    TImpulseMeasureForm *a = MakeImpulse(QStringLiteral("Source"));
    TImpulseMeasureForm *b = MakeImpulse(QStringLiteral("Linked"));
    TImpulseMeasureForm *c = MakeImpulse(QStringLiteral("Other"));
    a->settings.fftSizeIndex = 1;  // 32K
    b->StartMode = 2;
    b->linkedName = QStringLiteral("Source");
    // Differs from the source on purpose of the check below: the copy has the source's 32768
    // samples, not the 16384 of this setting.
    b->settings.fftSizeIndex = 0;
    // Smoothing stays the linked instrument's own choice: its trace is worked out from the copied
    // response and has fewer than 200 points instead of thousands.
    b->settings.smoothing = 5;
    EXPECT_EQ(a->LinkCandidates(), QStringList{QStringLiteral("Other")}) << "B is Linked, A is itself";
    EXPECT_EQ(c->LinkCandidates(), QStringList{QStringLiteral("Source")});

    Perform(b->Handle(), WM_INSTRUMENT_START, 0, 0);
    EXPECT_FALSE(b->IsRunning()) << "a Linked instrument is not started by a command";
    const ThreadId sequencer = CurrentThreadId();
    Drain();
    a->sequencerThreadId = sequencer;
    Measure(a);
    {
        auto da = a->Data();
        auto db = b->Data();
        ASSERT_EQ(db->impulseLength, 32768);
        // Compares exactly the first 32768 samples, so the source's vector may be longer, but the
        // copy must have just this size.
        EXPECT_EQ(db->impulseResponse, std::vector<float>(da->impulseResponse.begin(), da->impulseResponse.begin() + 32768));
        EXPECT_LT(db->traceCount, 200) << "its own smoothing";
        EXPECT_TRUE(db->rawSamples.empty()) << "the recording stays with the source";
    }
    // Sample rate and reference level come along with the samples, since the copy's frequencies
    // and levels depend on them.
    EXPECT_EQ(b->settings.sampleRate, a->settings.sampleRate);
    EXPECT_EQ(b->settings.referenceLevel, a->settings.referenceLevel);
    const std::vector<Msg> done = Drain();
    ASSERT_EQ(done.size(), 2u);
    EXPECT_EQ(done[0].lParam, qintptr(a->Handle()));
    EXPECT_EQ(done[1].lParam, qintptr(b->Handle())) << "the linked copy posts its own completion";
    EXPECT_FALSE(c->MeasurementValid()) << "not linked";
}

// A measured-looking response without measuring: a decaying oscillation at 48 kHz, 16K.
void Synthesize(TImpulseMeasureForm *f)
{
    {
        auto d = f->Data();
        d->impulseResponse.assign(16384, 0.0f);
        // Starts at sample 144, where a 3 ms delay puts a real peak, at 32767. It decays to 1/e
        // every 40 samples and swings at 0.3 rad per sample, about 2.3 kHz at 48 kHz.
        for (int i = 144; i < 16384; ++i)
            d->impulseResponse[std::size_t(i)] = float(32767 * std::exp(-(i - 144) / 40.0) * std::cos((i - 144) * 0.3));
        d->impulseLength = 16384;
    }
    f->settings.sampleRate = 48000;
    f->settings.referenceLevel = -10;
    // Order matters: the samples and the two settings above have to be in place first, then the
    // spectrum is computed, and ProcessData without operand or parameters finally derives the
    // traces from it.
    ASSERT_EQ(f->ComputeFrequencyResponse(), 0);
    f->ComputeStepResponse();
    ASSERT_EQ(f->ProcessData(nullptr, nullptr), 0);
}

std::vector<float> Spectrum(TImpulseMeasureForm *f, bool imaginary)
{
    // Returns a copy of the vector, so a spectrum saved before processing is unaffected by it and
    // can serve to check the undo.
    auto d = f->Data();
    return imaginary ? d->spectrumImA : d->spectrumReA;
}

TEST_F(ImpulseTest, ProcessingTableAndExactUndo)
{
    TImpulseMeasureForm *f = MakeImpulse();
    Synthesize(f);
    const std::vector<float> re = Spectrum(f, false), im = Spectrum(f, true);
    ASSERT_EQ(re.size(), 16385u);
    // The overlay is taken from the unprocessed measurement, so dividing the measurement by it
    // must give 1 + 0j in each bin with a signal.
    const HWND overlay = f->MeasureToMemory(QStringLiteral("copy"), 1, 1);
    ASSERT_NE(overlay, 0u);
    const auto bin = [&](std::size_t k) { return std::complex<float>(Spectrum(f, false)[k], Spectrum(f, true)[k]); };
    const std::complex<float> before(re[100], im[100]);

    struct Case {
        const char *what;
        procparams p;
        bool withOverlay;
        int result;
        std::complex<float> expectedBin100;
    };
    // The first number of the parameters selects the operation, the last two are its operands: 6
    // dB is a factor of 1.995, and 2 with -1 is the complex factor 2 - j. The refused cases return
    // -1 and must leave the bin as it was; 30000 Hz, for instance, is above the 24000 Hz limit.
    const Case cases[] = {
        {"+6 dB", {1, 0, 6, 0}, false, 0, before * float(std::pow(10.0, 6 / 20.0))},
        {"times 2 - j", {4, 0, 2, -1}, false, 0, before * std::complex<float>(2, -1)},
        {"divided by itself", {5, 0, 0, 0}, true, 0, {1, 0}},
        {"divided by 0", {5, 0, 0, 0}, false, -1, before},
        {"microphone in the box at 0 Hz", {8, 0, 0, 0}, false, -1, before},
        {"merge above half the rate", {7, 0, 30000, 0}, true, -1, before},
    };
    for (const Case &c : cases) {
        // Has to come before ProcessData, as this is where the state that UndoProcessing returns
        // to is set aside.
        f->BeginProcessing();
        TMemoryData *operand = c.withOverlay ? FindMemory(*f->Data(), overlay) : nullptr;
        if (operand)
            operand->BackupArrays();
        EXPECT_EQ(f->ProcessData(operand, &c.p), c.result) << c.what;
        EXPECT_NEAR(std::abs(bin(100) - c.expectedBin100), 0, 1e-4 * std::abs(c.expectedBin100) + 1e-6) << c.what;
        if (operand)
            operand->RestoreArrays();
        // Called after refused operations as well, since these also leave the processing begun;
        // processingPending must be back at 0 for the next case.
        f->UndoProcessing();
        EXPECT_EQ(Spectrum(f, false), re) << c.what << ": undo is exact";
        EXPECT_EQ(Spectrum(f, true), im) << c.what;
        EXPECT_EQ(f->processingPending, 0);
    }
    // Confirm keeps the result.
    f->BeginProcessing();
    // -20 dB is a factor of 0.1, hence the division by 10 below.
    const procparams scale{1, 0, -20, 0};
    f->ProcessData(nullptr, &scale);
    f->ConfirmProcessing();
    EXPECT_NEAR(std::abs(bin(100)), std::abs(before) / 10, 1e-4 * std::abs(before));
}

TEST_F(ImpulseTest, TracesFollowUnitSmoothingAndCorrection)
{
    TImpulseMeasureForm *f = MakeImpulse();
    Synthesize(f);
    // A copy of the trace at Scaling 1, the reference for the comparisons that follow.
    const std::vector<float> dbv = f->Data()->traceA;
    f->Scaling = 2;
    f->UpdateSettings(1, 0);
    {
        auto d = f->Data();
        for (std::size_t k : {1u, 100u, 8191u})
            EXPECT_NEAR(d->traceA[k] - dbv[k], 2.218487499, 1e-4) << k;
        EXPECT_FLOAT_EQ(d->traceX[100], float(101 * 48000.0 / 16384)) << "bin i at i x df, from bin 2 (5.9 Hz) on";
    }
    // Back to the unit of the reference trace; otherwise the differences below would be off by 2.2
    // dB.
    f->Scaling = 1;

    // A correction of +6 dB everywhere (four rows) lowers the level by 6 dB; three rows do nothing.
    const QString table = dir.filePath(QStringLiteral("mic.txt"));
    QFile file(table);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("1;6\n10;6\n20000;6\n24000;6\n");
    file.close();
    f->correctionFileName = table;
    f->correctionEnabled = 1;
    ASSERT_EQ(f->ProcessData(nullptr, nullptr), 0);
    EXPECT_NEAR(f->Data()->traceA[100] - dbv[100], -6, 1e-3);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write("1;6\n10;6\n24000;6\n");
    file.close();
    // The same file name with new contents changes the result, so the table is read again at each
    // processing. With three rows the level is back at the uncorrected one although the correction
    // is still enabled.
    ASSERT_EQ(f->ProcessData(nullptr, nullptr), 0);
    EXPECT_NEAR(f->Data()->traceA[100], dbv[100], 1e-4);

    f->settings.smoothing = 5;
    ASSERT_EQ(f->ProcessData(nullptr, nullptr), 0);
    auto d = f->Data();
    EXPECT_GT(d->traceCount, 50);
    EXPECT_LT(d->traceCount, 120);
    EXPECT_NEAR(d->traceX[0], 2 * 48000.0 / 16384, 1e-3) << "the first bin read";
}

TEST_F(ImpulseTest, SettingsDefaultsAndSavedValues)
{
    Config c;
    // Written before the form is made, because its constructor reads the stored settings.
    c.WriteInteger(QStringLiteral("Impulse\\Settings"), QStringLiteral("StartMode"), 3);
    c.WriteInteger(QStringLiteral("Impulse\\Appearance"), QStringLiteral("PhaseLineWidth"), 2);
    // Made directly, because MakeImpulse would overwrite the start mode and output level under
    // test.
    TImpulseMeasureForm *f = new TImpulseMeasureForm(frame.get(), nullptr, 2, 0, QStringLiteral("I"), &set);
    EXPECT_EQ(f->StartMode, 1) << "3 is no start mode";
    EXPECT_EQ(f->settings.PhaseLineWidth, 2);
    EXPECT_EQ(f->settings.fftSizeIndex, 0);
    EXPECT_EQ(f->settings.outputLevel, 1024);
    EXPECT_EQ(f->dBMin, -50);
    EXPECT_EQ(f->FrequencyMax, 20000);
    EXPECT_EQ(f->settings.timeDomainXMax, 0.3);
    EXPECT_EQ(f->TimeDomainYdBMin, -100);
    EXPECT_EQ(f->Scaling, 1);
    EXPECT_EQ(f->Title, QStringLiteral("Impulse Response"));
    EXPECT_FALSE(f->UpperPanel->isVisibleTo(f));

    f->settings.outputLevel = 2047.9;
    f->settings.smoothing = 4;
    f->SaveSettings();
    // The fraction is cut off, not rounded: 2047.9 is stored as 2047.
    EXPECT_EQ(c.ReadInteger(QStringLiteral("Impulse\\Settings"), QStringLiteral("OutputLevel"), 0), 2047);
    c.WriteInteger(QStringLiteral("Impulse\\Settings"), QStringLiteral("StartMode"), -1);
    f->LoadSettings(QStringLiteral("Devices"));
    EXPECT_EQ(f->settings.smoothing, 4) << "Devices reads no settings";
    f->LoadSettings(QStringLiteral("Settings"));
    EXPECT_EQ(f->StartMode, 1);
    EXPECT_EQ(f->settings.smoothing, 4);
}

TEST_F(ImpulseTest, PropertyListRowsReadBack)
{
    TImpulseMeasureForm *f = MakeImpulse();
    MakeImpulse(QStringLiteral("Impulse2"));
    f->BuildPropertyList();
    ASSERT_EQ(f->PropertyRows.size(), ImpulseListRows);
    // The value line lists the choices, a "None" and the other instrument, and ends with the
    // current one.
    EXPECT_EQ(f->PropertyValues[RowLinked], QStringLiteral("\"None\",\"Impulse2\",\"None\""));
    EXPECT_EQ(f->PropertyValues[RowTimeUnit], QStringLiteral("unity,0"));
    EXPECT_TRUE(f->PropertyRows[RowOutputLevel].startsWith(QStringLiteral("\"Output Level [dBFS]\",8")));

    f->PropertyValues[RowDelay] = PropertyValueLine::WithValue(f->PropertyValues[RowDelay], QStringLiteral("2.5"));
    f->PropertyValues[RowTimeData] = PropertyValueLine::WithValue(f->PropertyValues[RowTimeData], QStringLiteral("2"));
    f->PropertyValues[RowTimeView] = PropertyValueLine::WithValue(f->PropertyValues[RowTimeView], QStringLiteral("1"));
    f->PropertyValues[RowOutputLevel] = PropertyValueLine::WithValue(f->PropertyValues[RowOutputLevel], QStringLiteral("-12.5"));
    f->PropertyValues[RowFftSize] = PropertyValueLine::WithValue(f->PropertyValues[RowFftSize], QStringLiteral("9"));
    f->ApplyPropertyList(nullptr, 1, 1);
    // The row shows milliseconds while the setting is in seconds, so 2.5 becomes 0.0025 and is
    // turned back when the list is rebuilt.
    EXPECT_DOUBLE_EQ(f->settings.impulseDelay, 0.0025);
    EXPECT_EQ(f->settings.timeDomainData, 2);
    EXPECT_EQ(f->settings.showTimeDomain, 1);
    EXPECT_TRUE(f->UpperPanel->isVisibleTo(f));
    EXPECT_FLOAT_EQ(f->outputLevelDbfs, -12.5f);
    EXPECT_EQ(f->settings.fftSizeIndex, 0) << "no such size";
    f->BuildPropertyList();
    EXPECT_EQ(f->PropertyValues[RowTimeUnit], QStringLiteral("dB,0")) << "the ETC is in dB";
    EXPECT_EQ(PropertyValueLine::Value(f->PropertyValues[RowDelay]), QStringLiteral("2.5"));

    f->calibration.OutputLevelCalibrationStatus = 1;
    // The calibration status decides which level the row edits, so the list has to be rebuilt
    // before the row is changed. From here on the row sets settings.outputLevel and leaves
    // outputLevelDbfs at -12.5.
    f->BuildPropertyList();
    EXPECT_TRUE(f->PropertyRows[RowOutputLevel].startsWith(QStringLiteral("\"Output Level [Vrms]\",15")));
    f->PropertyValues[RowOutputLevel] = PropertyValueLine::WithValue(f->PropertyValues[RowOutputLevel], QStringLiteral("30000"));
    f->ApplyPropertyList(nullptr, 1, 0);
    EXPECT_EQ(f->settings.outputLevel, 30000);
    EXPECT_FLOAT_EQ(f->outputLevelDbfs, -12.5f);
}

TEST_F(ImpulseTest, ReportJudgesTheMagnitudeAgainstTheLimitLines)
{
    TImpulseMeasureForm *f = MakeImpulse();
    EXPECT_EQ(f->ReportResult(nullptr, nullptr), -1) << "nothing measured";
    Synthesize(f);
    // Without limit lines a valid measurement passes. The return value -1 stands both for nothing
    // measured and for a violated limit.
    EXPECT_EQ(f->ReportResult(nullptr, nullptr), 0);
    EXPECT_EQ(f->resultJson, QByteArray("{\"MeasureName\":\"Impulse1\",\"MeasureTitle\":\"Impulse Response\","
                                        "\"MeasureClass\":2,\"MeasureType\":0,\"Limits\":1,\"OverallResult\":1}"));
    {
        auto d = f->Data();
        auto upper = std::make_unique<TLimit>(1, 1);
        upper->frequencies = {100, 1000};
        // An upper line at -200 lies far below the synthesized level between 100 and 1000 Hz, so
        // the judgement must turn to a failure.
        upper->levels = {-200, -200};
        d->limits.push_back(std::move(upper));
    }
    EXPECT_EQ(f->ReportResult(nullptr, nullptr), -1);
}

TEST_F(ImpulseTest, PlotsPaintAndExportWithTheTimePanel)
{
    TImpulseMeasureForm *f = MakeImpulse();
    Synthesize(f);
    f->settings.showTimeDomain = 1;
    f->UpdateSettings(0, 1);
    QImage picture(800, 600, QImage::Format_RGB32);
    picture.fill(Qt::black);
    {
        // The painter lives in its own block so that it has finished before the pixels are read.
        QPainter p(&picture);
        f->PaintToCanvas(&p, 800, 600, false);
    }
    // Both halves hold their frame colour, not the black they started with.
    const QColor frameColour = PlotColor(f->settings.FrameColor);
    EXPECT_EQ(picture.pixelColor(2, 5), frameColour);
    // With the time panel shown, the 600-pixel picture is split at 300; row 305 is therefore just
    // inside the lower plot, as row 5 is inside the upper one.
    EXPECT_EQ(picture.pixelColor(2, 305), frameColour);
    // Painting also stores the axis range in the form, so these fields are checked after
    // PaintToCanvas.
    EXPECT_NE(f->frequencyAxisSpan, 0.0);
    EXPECT_EQ(f->frequencyAxisMin, 10.0);
}

}  // namespace
