// A measurement made from a capture that was not faithful, through the real main frame on the
// loopback: a device under test with gain, even-order distortion or an offset drives the input
// beyond full scale on one side or both, or the capture is kept from running until its ring
// overflows. The instrument's status says so and names the channel or the frames lost, its report
// to a test cycle fails with that reason, and its plot still shows what was measured; the same
// measurement at a level with room to spare, or a sine at full scale, reports nothing of it. What
// integrates blocks (the meter's Leq and statistics) keeps a fault until it is reset, and the
// read-outs made from a faulty measurement carry its fault. So does a stimulus that starved or
// stopped while the meter listened or the sweep played.
#include "Livetesthelpers.h"
#include "Retake.h"
#include "audio/Siggenthread.h"
#include "dsp/Blocklevels.h"
#include "dsp/Impulsewav.h"
#include "framework/Resultnode.h"
#include "instruments/analyzer/Analyzer_frm.h"
#include "instruments/generator/Siggen_frm.h"
#include "instruments/impulse/Impmeasure_frm.h"
#include "instruments/multimeter/Multimeter_frm.h"
#include "instruments/polarity/Polmeas_frm.h"
#include "instruments/sine/Sinemeasure_frm.h"
#include "instruments/spl/Splmeas_frm.h"

#include <QMdiArea>
#include <QMdiSubWindow>
#include <QStatusBar>

#include <cmath>
#include <numbers>
#include <thread>

namespace {

const QString BothOverloaded = QStringLiteral("Input overload: channels A and B");
// What reads channel A alone (the impulse response with its microphone there, a meter of it).
const QString AOverloaded = QStringLiteral("Input overload: channel A");

class CaptureFaultFrame : public LiveFrameTest
{
protected:
    void SetUp() override
    {
        LiveFrameTest::SetUp();
        Config().WriteInteger(QStringLiteral("MainOptions"), QStringLiteral("AudioDeviceCalibrationWarning"), 0);
    }
    void TearDown() override
    {
        frame->CloseMeasurementSet();
        SetLoopbackDut({});
        LiveFrameTest::TearDown();
    }

    static void Gain(double db)
    {
        LoopbackDut dut;
        dut.gainDb = db;
        SetLoopbackDut(dut);
    }
    static void Dut(const char *text)
    {
        const std::optional<LoopbackDut> dut = ParseLoopbackDut(QString::fromLatin1(text));
        ASSERT_TRUE(dut) << text;
        SetLoopbackDut(*dut);
    }

    // Starts or stops form as the ribbon's Start and Stop do on the active window.
    void Run(QWidget *form, bool start)
    {
        Activate(form);
        Trigger(start ? "actStart" : "actStop");
    }
    // Starts a one-shot sweep instrument and waits for its measurement to end. A take that lost
    // frames (a loaded machine) is no evidence of anything else: it is taken again.
    bool Measure(TBaseIxoInstrumentForm *form)
    {
        for (int take = 0; take < 5; ++take) {
            Run(form, true);
            if (!Until([&] { return !form->IsRunning() && form->StatusText(0) == QStringLiteral("Idle"); },
                       std::chrono::seconds(120)))
                return false;
            if (form->CaptureFault().lostFrames == 0)
                return true;
        }
        return false;
    }
    // What the form tells of its capture now; a live meter's text names the frames a loaded
    // machine lost too.
    static QString Told(const TBaseIxoInstrumentForm *form) { return CaptureFaultText(form->CaptureFault()); }
    // Whether the meter shows a number (not "WAITING...", "RANGE" or the overload word).
    static bool ShowsReading(TMultiMeterForm *meter)
    {
        auto d = meter->Data();
        return meter->face.text == meterface::Number && std::isfinite(meter->face.displayValue);
    }

    // The analyzer's last block, averaging one block, and the fault judged on it, read together:
    // channel A's mean and its RMS about the mean, in full-scale units (Captureblock.h), and the
    // channels told clipped.
    struct ShownBlock {
        double mean = 0, rms = 0;
        quint32 overload = 0;
    };
    static ShownBlock Shown(TAnalyzerForm *analyzer)
    {
        auto d = analyzer->Data();
        ShownBlock b;
        const std::size_t frames = std::min(std::size_t(std::max(d->rawSampleCount, 0)), d->rawSamples.size()) / 2;
        if (frames == 0)
            return b;
        double sum = 0, squares = 0;
        for (std::size_t i = 0; i < frames; ++i) {
            const double x = d->rawSamples[2 * i] / 65536.0;
            sum += x;
            squares += x * x;
        }
        b.mean = sum / double(frames);
        b.rms = std::sqrt(std::max(squares / double(frames) - b.mean * b.mean, 0.0));
        b.overload = analyzer->CaptureFault().overload;
        return b;
    }

    // The impulse response and the swept-sine response from the ribbon, in Normal start mode.
    std::vector<TBaseIxoInstrumentForm *> SweepInstruments()
    {
        auto *impulse = Make<TImpulseMeasureForm>("actImpulseResponse", QStringLiteral("Impulse"));
        auto *response = Make<TSineMeasureForm>("actSinusoidalFrequencyResponse", QStringLiteral("Response"));
        if (!impulse || !response)
            return {};
        for (TBaseIxoInstrumentForm *form : std::initializer_list<TBaseIxoInstrumentForm *>{impulse, response})
            form->StartMode = 0;
        return {impulse, response};
    }

    // The report a test cycle gets: its return value, rows and JSON.
    struct Report {
        int result = 0;
        QStringList rows;
        QByteArray json;
    };
    static Report Reported(TBaseIxoInstrumentForm *form)
    {
        TResultNode cycle;
        Report r;
        r.result = form->ReportResult(&cycle, nullptr);
        for (const TResultNode &row : cycle.children.at(0).children)
            r.rows << row.text;
        r.json = form->resultJson;
        return r;
    }

    // A report that fails for the capture's fault `why` and for nothing else.
    static void ExpectFailedFor(TBaseIxoInstrumentForm *form, const QString &why)
    {
        const Report r = Reported(form);
        EXPECT_EQ(r.result, -1);
        EXPECT_TRUE(r.rows.contains(QStringLiteral("Capture: FAILED (") + why + u')')) << r.rows.join(u'|').toStdString();
        EXPECT_TRUE(r.json.contains("\"Capture\":0,\"CaptureFault\":\"" + why.toUtf8() + "\",")) << r.json.constData();
        EXPECT_TRUE(r.json.endsWith(",\"OverallResult\":0}")) << r.json.constData();
    }
    static void ExpectNoCaptureFault(TBaseIxoInstrumentForm *form)
    {
        EXPECT_EQ(form->CaptureFaultStatus(), QString());
        const Report r = Reported(form);
        EXPECT_FALSE(r.json.contains("Capture")) << r.json.constData();
        EXPECT_EQ(r.result, 0) << r.rows.join(u'|').toStdString();
    }
    // No overload told; and a report that passes, unless a loaded machine made a live meter lose
    // frames, which it then tells alone.
    static void ExpectNoOverload(TBaseIxoInstrumentForm *form)
    {
        EXPECT_EQ(form->CaptureFault().overload, 0u) << Told(form).toStdString();
        if (form->CaptureFault().lostFrames == 0)
            ExpectNoCaptureFault(form);
    }
};

}  // namespace

// The two sweep instruments at 0 dBFS through a device with 6 dB of gain: the recording clips on
// both channels, the impulse response's microphone channel A among them, and the swept sine reads
// both. The response is still computed and drawn; 12 dB lower the same device is fine.
TEST_F(CaptureFaultFrame, ClippedSweepRecordingIsToldAndFailsTheReport)
{
    const struct {
        const char *action;
        const char *name;
        QString told;
    } instruments[] = {{"actImpulseResponse", "Impulse", AOverloaded},
                       {"actSinusoidalFrequencyResponse", "Response", BothOverloaded}};
    for (const auto &i : instruments) {
        SCOPED_TRACE(i.name);
        auto *form = Make<TBaseIxoInstrumentForm>(i.action, QString::fromLatin1(i.name));
        ASSERT_TRUE(form);
        form->StartMode = 0;
        form->outputLevelDbfs = 0;
        Gain(6);
        Activate(form);
        Trigger("actStart");
        ASSERT_TRUE(Until([&] { return !form->IsRunning() && form->StatusText(0) == QStringLiteral("Idle"); },
                          std::chrono::seconds(120)));
        EXPECT_EQ(form->CaptureFaultStatus(), i.told);
        EXPECT_GT(form->Data()->traceCount, 0) << "the plot shows what was measured";
        ExpectFailedFor(form, i.told);

        form->outputLevelDbfs = -6;
        Gain(-6);
        Trigger("actStart");
        ASSERT_TRUE(Until([&] { return !form->IsRunning() && form->StatusText(0) == QStringLiteral("Idle"); },
                          std::chrono::seconds(120)));
        EXPECT_GT(form->Data()->traceCount, 0);
        ExpectNoCaptureFault(form);
        form->CloseForm();
    }
}

// A response imported from a file in place of a clipped measurement is the file's: the impulse
// instrument no longer tells the capture's fault, nor fails its report with it.
TEST_F(CaptureFaultFrame, AnImportedResponseIsNotTheClippedCaptures)
{
    auto *impulse = Make<TImpulseMeasureForm>("actImpulseResponse", QStringLiteral("Speaker"));
    ASSERT_TRUE(impulse);
    impulse->StartMode = 0;
    impulse->outputLevelDbfs = 0;
    Gain(6);
    ASSERT_TRUE(Measure(impulse));
    ASSERT_EQ(impulse->CaptureFaultStatus(), AOverloaded);

    // A unit impulse 3 ms into 16384 samples at 48 kHz.
    std::vector<float> unit(16384, 0.0f);
    unit[144] = 32767;
    const QString file = dir.filePath(QStringLiteral("unit.wav"));
    QString why;
    ASSERT_TRUE(WriteImpulseWav(file, unit, 48000, 16, why)) << why.toStdString();
    Activate(impulse);
    rui->openFileAnswers = {file};
    TPropertyRow *row = PropertyRow(QStringLiteral("Import IR"));
    ASSERT_NE(row, nullptr);
    row->Activate();
    ASSERT_EQ(impulse->Data()->impulseResponse.at(144), 32767.0f) << "the file's response";
    EXPECT_GT(impulse->Data()->traceCount, 0);
    ExpectNoCaptureFault(impulse);
}

// The voltage meter reads the generator's 0 dBFS tone through 6 dB of gain: every block clips,
// and the report fails; once the tone is 20 dB lower the next blocks are clean again.
TEST_F(CaptureFaultFrame, MeterBlocksThatClipAreTold)
{
    Gain(6);
    auto *gen = Make<TSignalGeneratorForm>("actSignalWave", QStringLiteral("Gen"));
    ASSERT_TRUE(gen);
    Edit(gen, 9, QStringLiteral("0"));
    Trigger("actStart");
    auto *meter = Make<TMultiMeterForm>("actMeterVoltage", QStringLiteral("Volts"));
    ASSERT_TRUE(meter);
    Activate(meter);
    Trigger("actStart");
    ASSERT_TRUE(Until([&] { return meter->CaptureFaultStatus() == AOverloaded; }));
    ExpectFailedFor(meter, AOverloaded);

    Gain(-20);
    ASSERT_TRUE(Until([&] { return meter->CaptureFaultStatus().isEmpty(); }));
    const Report clean = Reported(meter);
    EXPECT_EQ(clean.result, 0) << clean.rows.join(u'|').toStdString();
    EXPECT_FALSE(clean.json.contains("Capture"));
    Trigger("actStop");
}

// An analyzer averaging its blocks whose capture thread is held up (here by its data lock) far
// longer than its ring of buffers lasts: the spectrum shown holds blocks from both sides of the
// gap, so it tells the frames lost until its average starts again, in its report too once stopped.
TEST_F(CaptureFaultFrame, AnalyzerToldOfFramesLostWhileItWasHeldUp)
{
    SetLoopbackClock({false, 4.0, 250});  // eight buffers of 16384 frames last 0.68 s
    auto *analyzer = Make<TAnalyzerForm>("actAnalyzerNarrowband", QStringLiteral("Fft"));
    ASSERT_TRUE(analyzer);
    analyzer->settings.fftSize = 16384;
    analyzer->settings.averageNumber = 1000;
    Activate(analyzer);
    Trigger("actStart");
    ASSERT_TRUE(Until([&] { return analyzer->Data()->traceCount > 0; }));
    EXPECT_EQ(analyzer->CaptureFaultStatus(), QString());
    const Retake::LossAllowed losing;
    {
        auto held = analyzer->Data();
        std::this_thread::sleep_for(std::chrono::seconds(2));
    }
    ASSERT_TRUE(Until([&] { return analyzer->CaptureFaultStatus().startsWith(QStringLiteral("Capture lost ")); }));
    // Stopped, so that a loaded machine's further losses do not change the count between reading
    // it and the report.
    Trigger("actStop");
    const capturefault fault = analyzer->CaptureFault();
    EXPECT_GT(fault.lostFrames, 0u);
    ExpectFailedFor(analyzer, CaptureFaultText(fault));

    SetLoopbackClock({true, 1.0, 2000});
    Trigger("actStart");
    EXPECT_EQ(analyzer->CaptureFault(), capturefault{}) << "a new measurement";
    Trigger("actStop");
}

// A device with even-order distortion (the positive peaks 3.5 dB past full scale) or with an offset
// clips one side of the signal alone, the positive or the negative: the voltage meter reading the
// generator's tone and the impulse response of a sweep at the same level tell it and fail their
// reports, and still show what they measured. So does the LCR meter when its jig's channel B,
// the part's side, gets the offset: channel A carries the stimulus as it is.
TEST_F(CaptureFaultFrame, ClippingOnOneSideAloneIsTold)
{
    auto *gen = Make<TSignalGeneratorForm>("actSignalWave", QStringLiteral("Gen"));
    auto *meter = Make<TMultiMeterForm>("actMeterVoltage", QStringLiteral("Volts"));
    auto *impulse = Make<TImpulseMeasureForm>("actImpulseResponse", QStringLiteral("Impulse"));
    ASSERT_TRUE(gen && meter && impulse);
    impulse->StartMode = 0;
    const struct {
        const char *dut;
        double dbfs;
    } cases[] = {{"gain=6;poly=0,1,0.5", -6}, {"poly=0.3,1", -3}, {"poly=-0.3,1", -3}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.dut);
        Dut(c.dut);
        Activate(gen);
        Edit(gen, 9, QString::number(c.dbfs));
        Run(gen, true);
        Run(meter, true);
        ASSERT_TRUE(Until([&] { return meter->CaptureFault().overload == 1u && ShowsReading(meter); }));
        Run(meter, false);
        Run(gen, false);
        EXPECT_TRUE(ShowsReading(meter)) << "the reading stays";
        EXPECT_EQ(meter->CaptureFaultStatus(), Told(meter));
        ExpectFailedFor(meter, Told(meter));

        impulse->outputLevelDbfs = float(c.dbfs);
        ASSERT_TRUE(Measure(impulse));
        EXPECT_EQ(impulse->CaptureFaultStatus(), AOverloaded);
        EXPECT_GT(impulse->Data()->traceCount, 0) << "the plot shows what was measured";
        ExpectFailedFor(impulse, AOverloaded);
    }

    // The LCR meter at its set frequency: its full-scale stimulus across 100 Ohm behind 680 Ohm
    // comes back amplified and offset to +1.13 and -0.87 of full scale.
    Dut("jig=z;rs=680;re=100;gain=17.8;poly=1,1");
    auto *lcr = Make<TMultiMeterForm>("actMeterLCR", QStringLiteral("Lcr"));
    ASSERT_TRUE(lcr);
    Edit(lcr, 4, QStringLiteral("1"));  // Ohm
    Edit(lcr, 6, QStringLiteral("1"));  // Manual
    Edit(lcr, 7, QStringLiteral("1000"));
    Run(lcr, true);
    ASSERT_TRUE(Until([&] { return lcr->CaptureFault().overload == 2u && ShowsReading(lcr); }))
        << Told(lcr).toStdString() << ' ' << (lcr->Data(), lcr->face.Reading()).toStdString();
    Run(lcr, false);
    EXPECT_TRUE(Told(lcr).startsWith(QStringLiteral("Input overload: channel B"))) << Told(lcr).toStdString();
    ExpectFailedFor(lcr, Told(lcr));
}

// The generator's 997 Hz sine through a device 0.0087 dB above unity at 16 and at 24 bits: its
// peaks reach both ends of the sample range on single samples, a full scale the analyzer does not
// call an overload. 0.1 dB above, the peaks rest on the ends and it does.
TEST_F(CaptureFaultFrame, AFullScaleSineIsNoOverloadOneBeyondItIs)
{
    for (const int bitsIndex : {0, 1}) {
        SCOPED_TRACE(bitsIndex == 0 ? "16 bits" : "24 bits");
        Config().WriteInteger(QStringLiteral("Devices"), QStringLiteral("BitxSample"), bitsIndex);
        Gain(0.0087);
        auto *gen = Generate(997, 0);
        auto *analyzer = Make<TAnalyzerForm>("actAnalyzerNarrowband", QStringLiteral("Fft"));
        ASSERT_TRUE(gen && analyzer);
        Run(analyzer, true);
        // A block in which both ends were reached. The capture's words are scaled to about +-65536
        // (Captureblock.h): at 16 bits +32767 gives 65536 and -32768 gives -65538 alone; at 24 bits
        // the ends and the codes next to them give +-65538.
        const qint32 top = bitsIndex == 0 ? 65536 : 65538;
        const auto bothEnds = [&] {
            auto d = analyzer->Data();
            const auto block = std::span<const qint32>(d->rawSamples).first(std::size_t(std::max(d->rawSampleCount, 0)));
            const auto [low, high] = std::minmax_element(block.begin(), block.end());
            return !block.empty() && *high >= top && *low <= -65538;
        };
        ASSERT_TRUE(Until(bothEnds));
        EXPECT_EQ(analyzer->CaptureFault().overload, 0u) << analyzer->CaptureFaultStatus().toStdString();
        EXPECT_TRUE(analyzer->CaptureFaultStatus().isEmpty() || analyzer->CaptureFault().lostFrames > 0);

        Gain(0.1);
        EXPECT_TRUE(Until([&] { return analyzer->CaptureFault().overload == 3u; }));
        Run(analyzer, false);
        Run(gen, false);
        analyzer->CloseForm();
        gen->CloseForm();
    }
}

// The Leq and the statistics hold every block since Start (the statistics since their reset):
// once clipped blocks are in them, the meters keep telling it and their reports fail, however
// clean the blocks that follow, while their readings stand as measured. Statistics Reset starts
// the statistics again, Start the Leq.
TEST_F(CaptureFaultFrame, IntegratedReadingsKeepTheFaultUntilReset)
{
    Gain(6);
    auto *gen = Generate(1000, 0);
    auto *leq = Make<TMultiMeterForm>("actMeterPressure", QStringLiteral("Leq"));
    auto *volts = Make<TMultiMeterForm>("actMeterVoltage", QStringLiteral("Volts"));
    auto *plain = Make<TMultiMeterForm>("actMeterVoltage", QStringLiteral("Plain"));
    ASSERT_TRUE(gen && leq && volts && plain);
    Activate(leq);
    Edit(leq, 4, QStringLiteral("3"));  // Leq [dB]
    Activate(volts);
    Edit(volts, 8, QStringLiteral("1"));  // the statistics shown
    for (TMultiMeterForm *m : {leq, volts, plain})
        Run(m, true);
    ASSERT_TRUE(Until([&] {
        return leq->CaptureFault().overload == 1u && volts->CaptureFault().overload == 1u &&
               plain->CaptureFault().overload == 1u;
    }));
    EXPECT_EQ((leq->Data(), leq->face.unitText), QStringLiteral("Leq dB"));

    // Clean blocks (each meter's own blocks come in their order: once its reading is the clean
    // one, no clipped block is still on its way): the meter showing the last block's reading alone
    // says nothing any more.
    Gain(-20);
    const auto reading = [](TMultiMeterForm *m) { auto d = m->Data(); return m->face.displayValue; };
    ASSERT_TRUE(Until([&] { return plain->CaptureFault().overload == 0u && reading(volts) < 0.5; }));
    const auto blocks = [](TMultiMeterForm *m) { auto d = m->Data(); return m->state.blockCount; };
    const qint32 seen = blocks(leq);
    ASSERT_TRUE(Until([&] { return blocks(leq) >= seen + 3; }));
    for (TMultiMeterForm *m : {leq, volts}) {
        SCOPED_TRACE(m->Name().toStdString());
        EXPECT_EQ(m->CaptureFault().overload, 1u);
        EXPECT_EQ(m->CaptureFaultStatus(), Told(m));
        EXPECT_TRUE(ShowsReading(m));
        ExpectFailedFor(m, Told(m));
    }

    Activate(volts);
    TPropertyRow *reset = Row(volts, 9);
    ASSERT_TRUE(reset);
    EXPECT_EQ(reset->caption, QStringLiteral("Statistics Reset"));
    reset->Activate();
    EXPECT_EQ(volts->CaptureFault().overload, 0u);
    ASSERT_TRUE(Until([&] { auto d = volts->Data(); return volts->state.statBlocks >= 3; }));
    ExpectNoOverload(volts);

    EXPECT_EQ(leq->CaptureFault().overload, 1u) << "Statistics Reset leaves the Leq alone";
    Run(leq, false);
    EXPECT_EQ(leq->CaptureFault().overload, 1u) << "a stopped meter keeps its Leq";
    Run(leq, true);
    ASSERT_TRUE(Until([&] { return blocks(leq) >= 2 && ShowsReading(leq); }));
    ExpectNoOverload(leq);
    for (QWidget *w : std::initializer_list<QWidget *>{leq, volts, plain, gen})
        Run(w, false);
}

// The polarity and SPL read-outs follow an impulse measurement at 0 dBFS through 6 dB of gain: each
// still shows its result, tells the source's fault on its status bar (shown only then) and fails
// its report with it; the next, clean measurement clears it.
TEST_F(CaptureFaultFrame, ReadoutsCarryTheirSourcesFault)
{
    auto *impulse = Make<TImpulseMeasureForm>("actImpulseResponse", QStringLiteral("Speaker"));
    auto *polarity = Make<TPolarityMeasureForm>("actPolarity", QStringLiteral("Phase"));
    auto *spl = Make<TSplMeasureForm>("actSpl", QStringLiteral("Level"));
    ASSERT_TRUE(impulse && polarity && spl);
    impulse->StartMode = 0;
    Activate(polarity);
    Edit(polarity, 3, QStringLiteral("Speaker"));
    Activate(spl);
    Edit(spl, 3, QStringLiteral("Speaker"));
    Edit(spl, 4, QStringLiteral("1"));  // Average all
    ASSERT_EQ(polarity->linkedName, QStringLiteral("Speaker"));
    ASSERT_EQ(spl->splMethod, 1);
    const std::initializer_list<TBaseIxoInstrumentForm *> readouts{polarity, spl};
    for (TBaseIxoInstrumentForm *r : readouts)
        EXPECT_FALSE(r->StatusBar1->isVisibleTo(r));

    Gain(6);
    impulse->outputLevelDbfs = 0;
    ASSERT_TRUE(Measure(impulse));
    ASSERT_EQ(impulse->CaptureFaultStatus(), AOverloaded);
    EXPECT_NE(polarity->polarityResult, -1) << "a polarity was judged";
    EXPECT_TRUE(std::isfinite(spl->splValue));
    for (TBaseIxoInstrumentForm *r : readouts) {
        SCOPED_TRACE(r->Name().toStdString());
        EXPECT_EQ(r->CaptureFaultStatus(), AOverloaded);
        EXPECT_TRUE(r->StatusBar1->isVisibleTo(r));
        ExpectFailedFor(r, AOverloaded);
    }

    Gain(-6);
    impulse->outputLevelDbfs = -6;
    ASSERT_TRUE(Measure(impulse));
    ASSERT_EQ(impulse->CaptureFaultStatus(), QString());
    for (TBaseIxoInstrumentForm *r : readouts) {
        SCOPED_TRACE(r->Name().toStdString());
        EXPECT_FALSE(r->StatusBar1->isVisibleTo(r));
        ExpectNoCaptureFault(r);
    }
}

// The generator's sine at 0 dBFS, its peaks on the largest sample value, at depths, rates and
// frequencies down to 10 Hz, where a slow peak rests on that value for several samples in a row:
// the Leq of a meter on each channel holds every block since Start, and none is an overload. 0.1 dB
// above full scale the same sine is one on both.
TEST_F(CaptureFaultFrame, ASlowSineAtFullScaleIsNoOverloadAtEveryDepthAndRate)
{
    const struct {
        int bitsIndex, rateIndex;  // 16, 24, 32 bits; 44100, 48000, 96000, 192000 Hz
        double hz;
    } cases[] = {{1, 1, 20}, {1, 1, 63}, {1, 3, 100}, {0, 1, 40}, {0, 3, 10}, {2, 0, 10}};
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "bits index " << c.bitsIndex << ", rate index " << c.rateIndex << ", "
                                        << c.hz << " Hz");
        Config().WriteInteger(QStringLiteral("Devices"), QStringLiteral("BitxSample"), c.bitsIndex);
        Config().WriteInteger(QStringLiteral("Devices"), QStringLiteral("SamplingFrequency"), c.rateIndex);
        Gain(0);
        auto *gen = Generate(c.hz, 0);
        auto *onA = Make<TMultiMeterForm>("actMeterPressure", QStringLiteral("LeqA"));
        auto *onB = Make<TMultiMeterForm>("actMeterPressure", QStringLiteral("LeqB"));
        ASSERT_TRUE(gen && onA && onB);
        for (TMultiMeterForm *m : {onA, onB}) {
            Activate(m);
            Edit(m, 4, QStringLiteral("3"));  // Leq [dB]
            Edit(m, 6, m == onA ? QStringLiteral("0") : QStringLiteral("1"));
            Run(m, true);
        }
        const auto blocks = [](TMultiMeterForm *m) { auto d = m->Data(); return m->state.blockCount; };
        ASSERT_TRUE(Until([&] { return blocks(onA) >= 3 && blocks(onB) >= 3; }));
        for (TMultiMeterForm *m : {onA, onB}) {
            SCOPED_TRACE(m->Name().toStdString());
            EXPECT_TRUE(ShowsReading(m));
            ExpectNoOverload(m);
        }

        Gain(0.1);
        EXPECT_TRUE(Until([&] { return onA->CaptureFault().overload == 1u && onB->CaptureFault().overload == 2u; }))
            << Told(onA).toStdString() << " / " << Told(onB).toStdString();
        for (TBaseIxoInstrumentForm *f : std::initializer_list<TBaseIxoInstrumentForm *>{onA, onB, gen}) {
            Run(f, false);
            f->CloseForm();
        }
    }
}

// The impulse response and the swept-sine frequency response at their 0 dBFS through a wire, at
// 24 and 32 bits and at the highest rate as well: their sweeps reach full scale at their lowest
// frequencies too, and neither tells an overload nor fails its report for one.
TEST_F(CaptureFaultFrame, SweepsAtFullScaleAreNoOverloadAtEveryDepth)
{
    const struct {
        int bitsIndex, rateIndex;
    } cases[] = {{1, 1}, {2, 1}, {1, 3}};
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "bits index " << c.bitsIndex << ", rate index " << c.rateIndex);
        Config().WriteInteger(QStringLiteral("Devices"), QStringLiteral("BitxSample"), c.bitsIndex);
        Config().WriteInteger(QStringLiteral("Devices"), QStringLiteral("SamplingFrequency"), c.rateIndex);
        const std::vector<TBaseIxoInstrumentForm *> forms = SweepInstruments();
        ASSERT_EQ(forms.size(), 2u);
        for (TBaseIxoInstrumentForm *form : forms) {
            SCOPED_TRACE(form->Name().toStdString());
            ASSERT_EQ(form->outputLevelDbfs, 0.0f);
            ASSERT_TRUE(Measure(form));
            EXPECT_GT(form->Data()->traceCount, 0);
            ExpectNoCaptureFault(form);
            form->CloseForm();
        }
    }
}

// Channel B alone driven 6 dB beyond full scale, channel A through a low-pass at 2 kHz: what is
// read from channel A alone (the voltage meter on Ch A, the impulse response with its microphone
// on Ch A, the analyzer showing Ch A) reads the 1 kHz tone's level and is not faulty; its status
// notes channel B's overload beside it, and its report passes. What reads channel B, or both (the
// phase meter, the swept-sine response, the analyzer showing both), tells the overload on channel B
// and fails.
TEST_F(CaptureFaultFrame, AnOverloadOnAChannelNotReadFailsNothingMadeFromTheOther)
{
    const QString onB = QStringLiteral("Input overload: channel B");
    const QString noted = onB + QStringLiteral(" (not measured)");
    Dut("lowpass=2000;gainb=6");
    auto *gen = Generate(1000, 0);
    auto *voltsA = Make<TMultiMeterForm>("actMeterVoltage", QStringLiteral("VoltsA"));
    auto *voltsB = Make<TMultiMeterForm>("actMeterVoltage", QStringLiteral("VoltsB"));
    auto *phase = Make<TMultiMeterForm>("actMeterPhase", QStringLiteral("Phase"));
    auto *analyzer = Make<TAnalyzerForm>("actAnalyzerNarrowband", QStringLiteral("Fft"));
    ASSERT_TRUE(gen && voltsA && voltsB && phase && analyzer);
    Activate(voltsB);
    Edit(voltsB, 6, QStringLiteral("1"));  // Ch B
    Activate(analyzer);
    Edit(analyzer, 8, QStringLiteral("1"));  // ChA
    for (QWidget *w : std::initializer_list<QWidget *>{voltsA, voltsB, phase, analyzer})
        Run(w, true);
    ASSERT_TRUE(Until([&] {
        return ShowsReading(voltsA) && voltsA->CaptureNoteStatus() == noted && voltsB->CaptureFault().overload == 2u &&
               phase->CaptureFault().overload == 2u && analyzer->CaptureNoteStatus() == noted;
    }));
    for (QWidget *w : std::initializer_list<QWidget *>{voltsA, voltsB, phase, analyzer, gen})
        Run(w, false);

    // A second-order Butterworth low-pass made by the bilinear transform, prewarped at 2 kHz.
    const double x = std::tan(std::numbers::pi * 1000 / 48000) / std::tan(std::numbers::pi * 2000 / 48000);
    const double volts = std::pow(10, FullScaleSineBlockLevelDb / 20) / std::sqrt(1 + std::pow(x, 4));
    EXPECT_NEAR((voltsA->Data(), voltsA->face.displayValue), volts, 0.002 * volts);  // 0.02 dB
    for (TBaseIxoInstrumentForm *f : std::initializer_list<TBaseIxoInstrumentForm *>{voltsA, analyzer}) {
        SCOPED_TRACE(f->Name().toStdString());
        EXPECT_EQ(f->CaptureNoteStatus(), noted);
        ExpectNoOverload(f);
    }
    for (TBaseIxoInstrumentForm *f : std::initializer_list<TBaseIxoInstrumentForm *>{voltsB, phase}) {
        SCOPED_TRACE(f->Name().toStdString());
        EXPECT_EQ(f->CaptureFaultStatus(), Told(f));
        EXPECT_TRUE(Told(f).startsWith(onB)) << Told(f).toStdString();
        EXPECT_EQ(f->CaptureNoteStatus(), QString());
        ExpectFailedFor(f, Told(f));
    }
    // Shown with channel B, the same average is the overloaded channel's.
    Activate(analyzer);
    Edit(analyzer, 8, QStringLiteral("3"));  // ChA ChB
    EXPECT_EQ(analyzer->CaptureFault().overload, 2u);
    EXPECT_EQ(analyzer->CaptureNoteStatus(), QString());

    auto *impulse = Make<TImpulseMeasureForm>("actImpulseResponse", QStringLiteral("Impulse"));
    auto *response = Make<TSineMeasureForm>("actSinusoidalFrequencyResponse", QStringLiteral("Response"));
    ASSERT_TRUE(impulse && response);
    for (TBaseIxoInstrumentForm *form : std::initializer_list<TBaseIxoInstrumentForm *>{impulse, response}) {
        form->StartMode = 0;
        ASSERT_EQ(form->MicrophoneChannel, 0);
        ASSERT_TRUE(Measure(form));
        EXPECT_GT(form->Data()->traceCount, 0);
    }
    EXPECT_EQ(impulse->CaptureNoteStatus(), noted);
    ExpectNoCaptureFault(impulse);
    EXPECT_EQ(response->CaptureFaultStatus(), onB);
    ExpectFailedFor(response, onB);

    // The microphone on Ch B: the response is made from the overloaded channel.
    Activate(impulse);
    TPropertyRow *mic = PropertyRow(QStringLiteral("Mic-Input Ch"));
    ASSERT_NE(mic, nullptr);
    mic->SetValueText(QStringLiteral("1"));
    mic->CommitValue();
    ASSERT_EQ(impulse->MicrophoneChannel, 1);
    ASSERT_TRUE(Measure(impulse));
    EXPECT_EQ(impulse->CaptureFaultStatus(), onB);
    EXPECT_EQ(impulse->CaptureNoteStatus(), QString());
    ExpectFailedFor(impulse, onB);
}

// The generator's tone at -6 dBFS through a device with noise at -60 dBFS, read by a voltage meter,
// a Leq meter and an analyzer showing each block alone. Held (as a paused station holds it), the
// generator gives its output nothing to play: once passed over it plays silence, and the meters
// read the noise alone. The voltage meter and the analyzer, stopped while the generator is still
// held, are judged once the output's silence is known: silent that long, it is a fault itself,
// told up to now. The Leq holds every block since Start: once
// the generator goes on, the gap it counts is told there for good. With the loopback's clock held
// instead, the generator gives its output up as stopped; every block heard after that lacks the
// tone, so both meters tell it however many blocks follow. Each report fails with the output's
// fault, and the reading stands as measured.
TEST_F(CaptureFaultFrame, AMeterWhoseStimulusStarvedOrStoppedFailsItsReport)
{
    Dut("noise=-60");
    auto *gen = Generate(1000, -6);
    auto *volts = Make<TMultiMeterForm>("actMeterVoltage", QStringLiteral("Volts"));
    auto *leq = Make<TMultiMeterForm>("actMeterPressure", QStringLiteral("Leq"));
    auto *fft = Make<TAnalyzerForm>("actAnalyzerNarrowband", QStringLiteral("Fft"));
    ASSERT_TRUE(gen && volts && leq && fft);
    Activate(leq);
    Edit(leq, 4, QStringLiteral("3"));  // Leq [dB]
    {
        auto d = fft->Data();
        fft->settings.averageNumber = 1;  // each spectrum its block alone
    }
    // The largest sample of the analyzer's last block: a -6 dBFS tone's is about 32768.
    const auto peak = [&] {
        auto d = fft->Data();
        qint32 largest = -1;
        for (int i = 0; i < d->rawSampleCount && std::size_t(i) < d->rawSamples.size(); ++i)
            largest = std::max(largest, std::abs(d->rawSamples[std::size_t(i)]));
        return largest;
    };
    const auto blocks = [](TMultiMeterForm *m) { auto d = m->Data(); return m->state.blockCount; };
    const auto value = [](TMultiMeterForm *m) { auto d = m->Data(); return m->face.displayValue; };
    // The report, judged first; then what the meter tells, which the report must fail with.
    const auto expectFailedFor = [](TBaseIxoInstrumentForm *form, const QString &told) {
        const Report r = Reported(form);
        const QString why = Told(form);
        EXPECT_TRUE(why.contains(told)) << why.toStdString();
        EXPECT_EQ(form->CaptureFaultStatus(), why);
        EXPECT_EQ(r.result, -1);
        EXPECT_TRUE(r.rows.contains(QStringLiteral("Capture: FAILED (") + why + u')')) << r.rows.join(u'|').toStdString();
        EXPECT_TRUE(r.json.contains("\"Capture\":0,\"CaptureFault\":\"" + why.toUtf8() + "\",")) << r.json.constData();
        if (auto *m = dynamic_cast<TMultiMeterForm *>(form)) {
            EXPECT_TRUE(ShowsReading(m)) << "the reading stands";
        }
    };

    for (TBaseIxoInstrumentForm *f : std::initializer_list<TBaseIxoInstrumentForm *>{volts, leq, fft})
        Run(f, true);
    ASSERT_TRUE(Until([&] { return ShowsReading(volts) && value(volts) > 0.5 && blocks(leq) >= 2 && peak() > 20000; }));
    const std::shared_ptr<TSignalGeneratorThread> tone = gen->GeneratorThread();
    ASSERT_TRUE(tone);
    tone->Suspend();
    const qint32 voltsSeen = blocks(volts), leqSeen = blocks(leq);
    ASSERT_TRUE(Until([&] {
        return blocks(volts) > voltsSeen + 1 && value(volts) < 0.05 && blocks(leq) > leqSeen + 1 && peak() < 2000;
    })) << "the noise alone";
    for (TBaseIxoInstrumentForm *f : std::initializer_list<TBaseIxoInstrumentForm *>{volts, fft}) {
        SCOPED_TRACE(f->Name().toStdString());
        Run(f, false);
        expectFailedFor(f, QStringLiteral("Output starved of "));
    }
    tone->Resume();
    ASSERT_TRUE(Until([&] { return leq->CaptureFault().starvedFrames > 0; }));
    Run(leq, false);
    expectFailedFor(leq, QStringLiteral("Output starved of "));

    // The clock held until the generator's patience with its output ends.
    for (TMultiMeterForm *m : {volts, leq})
        Run(m, true);
    ASSERT_TRUE(Until([&] { return ShowsReading(volts) && value(volts) > 0.5 && blocks(leq) >= 2; }));
    SetLoopbackClock({false, 1e-6, 2000});
    const bool gaveUp = Until([&] { return tone->Finished(); }, std::chrono::seconds(60));
    SetLoopbackClock({true, 1.0, 2000});
    ASSERT_TRUE(gaveUp);
    ASSERT_TRUE(tone->LastError().contains(QStringLiteral("stopped playing"))) << tone->LastError().toStdString();
    const qint32 after = blocks(volts);
    ASSERT_TRUE(Until([&] { return blocks(volts) > after + 2 && value(volts) < 0.05; })) << "blocks of the noise alone";
    for (TMultiMeterForm *m : {volts, leq}) {
        SCOPED_TRACE(m->Name().toStdString());
        Run(m, false);
        expectFailedFor(m, QStringLiteral("Output stopped playing"));
    }
}

// The impulse response and the swept-sine response with the loopback's clock held from their
// start: the sweep's output plays nothing back until its thread gives it up as stopped, which ends
// the recording. The measurement says why it failed, tells the stopped stimulus on its status bar
// and fails its report with it.
TEST_F(CaptureFaultFrame, ASweepWhoseStimulusStoppedFailsItsReport)
{
    const QString stopped = QStringLiteral("Output stopped playing");
    const std::vector<TBaseIxoInstrumentForm *> forms = SweepInstruments();
    ASSERT_EQ(forms.size(), 2u);
    for (TBaseIxoInstrumentForm *form : forms) {
        SCOPED_TRACE(form->Name().toStdString());
        SetLoopbackClock({false, 1e-6, 2000});
        Run(form, true);
        const bool ended = Until([&] { return !form->IsRunning(); }, std::chrono::seconds(120));
        SetLoopbackClock({true, 1.0, 2000});
        ASSERT_TRUE(ended);
        EXPECT_TRUE(form->StatusText(2).contains(QStringLiteral("stopped playing"))) << form->StatusText(2).toStdString();
        EXPECT_EQ(form->CaptureFaultStatus(), stopped);
        ExpectFailedFor(form, stopped);
    }
}

// A wave that goes 0.1 to 0.5 dB beyond full scale at about 8.5 samples a period is clipped on
// single samples alone, its peaks falling between them. The generator's 5650 Hz tone at 0 dBFS at
// 48 kHz and 16 bits through a device 0.0087 dB above unity reaches both ends of the range on
// single samples, a full scale the analyzer does not call an overload; through 0.3 dB of gain it is
// one on both channels. The swept-sine response of a 6 kHz low-pass of Q 2 (6.3 dB up at 5.65 kHz)
// at -6 dBFS tells the overload and fails its report; at -9 dBFS, its peak 2.7 dB inside full
// scale, it is clean.
TEST_F(CaptureFaultFrame, APeakClippedOnSingleSamplesIsTold)
{
    Config().WriteInteger(QStringLiteral("Devices"), QStringLiteral("BitxSample"), 0);
    Gain(0.0087);
    auto *gen = Generate(5650, 0);
    auto *analyzer = Make<TAnalyzerForm>("actAnalyzerNarrowband", QStringLiteral("Fft"));
    ASSERT_TRUE(gen && analyzer);
    Run(analyzer, true);
    // A block in which both ends were reached: the capture's words are scaled to about +-65536
    // (Captureblock.h), +32767 to 65536 and -32768 to -65538.
    const auto bothEnds = [&] {
        auto d = analyzer->Data();
        const auto block = std::span<const qint32>(d->rawSamples).first(std::size_t(std::max(d->rawSampleCount, 0)));
        const auto [low, high] = std::minmax_element(block.begin(), block.end());
        return !block.empty() && *high >= 65536 && *low <= -65538;
    };
    ASSERT_TRUE(Until(bothEnds));
    EXPECT_EQ(analyzer->CaptureFault().overload, 0u) << analyzer->CaptureFaultStatus().toStdString();
    EXPECT_TRUE(analyzer->CaptureFaultStatus().isEmpty() || analyzer->CaptureFault().lostFrames > 0);

    Gain(0.3);
    // The first block shown whose level is the louder tone's (0.3 dB up, where the full-scale
    // sine's RMS is 0.707) is judged.
    ShownBlock louder;
    ASSERT_TRUE(Until([&] {
        louder = Shown(analyzer);
        return louder.rms > std::sqrt(0.5) * std::pow(10.0, 0.15 / 20);
    }));
    EXPECT_EQ(louder.overload, 3u) << analyzer->CaptureFaultStatus().toStdString();
    Run(analyzer, false);
    Run(gen, false);
    analyzer->CloseForm();
    gen->CloseForm();

    Dut("lowpass=6000,2");
    auto *response = Make<TSineMeasureForm>("actSinusoidalFrequencyResponse", QStringLiteral("Response"));
    ASSERT_TRUE(response);
    response->StartMode = 0;
    response->outputLevelDbfs = -6;
    ASSERT_TRUE(Measure(response));
    EXPECT_GT(response->Data()->traceCount, 0) << "the plot shows what was measured";
    EXPECT_EQ(response->CaptureFaultStatus(), BothOverloaded);
    ExpectFailedFor(response, BothOverloaded);

    response->outputLevelDbfs = -9;
    ASSERT_TRUE(Measure(response));
    EXPECT_GT(response->Data()->traceCount, 0);
    ExpectNoCaptureFault(response);
}

// The generator's tone at exactly a quarter and a third of the rate (12 and 16 kHz at 48 kHz, 48
// and 64 kHz at 192 kHz) at -3 dBFS through a device with an offset of 0.3 of full scale and the
// gain that puts the tone's crest 1 dB beyond full scale: its top alone is clipped, on one sample a
// period, the same at every period. With channel B 105 degrees ahead, at a quarter of the rate
// channel A's crest falls on a sample and channel B's 15 degrees from one, and the analyzer tells
// both; at a third channel B's lies 15 degrees from a sample, and the analyzer showing it tells it.
// With the crest 0.0087 dB beyond full scale and channel B 90 degrees ahead, its crest on a sample
// that reaches the top, it tells nothing. The loopback keeps a quarter of real time: the generator
// rounds the tone's angle a sample, and its crest drifts from the samples by up to a degree a second
// of the stream (at 192 kHz), which a free-running loopback would run through at once.
TEST_F(CaptureFaultFrame, AToneAtAQuarterOrAThirdOfTheRateClippedOnItsTopIsTold)
{
    constexpr double Offset = 0.3, LevelDbfs = -3;
    const double amplitude = std::trunc(32767 * std::pow(10.0, LevelDbfs / 20)) / 32767;  // the generator's
    SetLoopbackClock({false, 0.25, 250});
    const struct {
        int rateIndex;  // 48000, 192000 Hz
        double rate, share, overDb, phaseB;
        const char *channels;  // the analyzer's Channels Mode: 2 ChB, 3 ChA ChB
        quint32 told;
    } cases[] = {
        {1, 48000, 1 / 4.0, 1, 105, "3", 3u},     {1, 48000, 1 / 3.0, 1, 105, "2", 2u},
        {3, 192000, 1 / 4.0, 1, 105, "3", 3u},    {3, 192000, 1 / 3.0, 1, 105, "2", 2u},
        {1, 48000, 1 / 4.0, 0.0087, 90, "3", 0u}, {1, 48000, 1 / 3.0, 0.0087, 90, "3", 0u},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.rate * c.share << " Hz at " << c.rate << " Hz, the crest " << c.overDb
                                        << " dB beyond full scale");
        Config().WriteInteger(QStringLiteral("Devices"), QStringLiteral("BitxSample"), 0);
        Config().WriteInteger(QStringLiteral("Devices"), QStringLiteral("SamplingFrequency"), c.rateIndex);
        // Offset + amplitude x gain = the crest.
        LoopbackDut dut;
        dut.gainDb = 20 * std::log10((std::pow(10.0, c.overDb / 20) - Offset) / amplitude);
        dut.polynomial = {Offset, 1};
        SetLoopbackDut(dut);
        auto *gen = Generate(c.rate * c.share, LevelDbfs, c.phaseB);
        auto *analyzer = Make<TAnalyzerForm>("actAnalyzerNarrowband", QStringLiteral("Fft"));
        ASSERT_TRUE(gen && analyzer);
        Activate(analyzer);
        Edit(analyzer, 8, QString::fromLatin1(c.channels));
        Run(analyzer, true);
        // A block of the tone throughout: its mean the offset and its RMS the tone's, less what
        // the clip takes off them.
        const double rms = amplitude * std::pow(10.0, dut.gainDb / 20) / std::sqrt(2.0);
        ShownBlock block;
        ASSERT_TRUE(Until([&] {
            block = Shown(analyzer);
            return std::abs(block.mean - Offset) < 0.05 && std::abs(block.rms / rms - 1) < 0.1;
        })) << block.mean << ' ' << block.rms;
        EXPECT_EQ(block.overload, c.told) << analyzer->CaptureFaultStatus().toStdString();
        Run(analyzer, false);
        Run(gen, false);
        analyzer->CloseForm();
        gen->CloseForm();
    }
}

// The voltage meter reading the generator's tone at exactly a quarter of the rate in 32-bit words
// (12 kHz at 48 kHz, 48 kHz at 192 kHz), through a device with an offset of 0.3 of full scale and
// the gain that puts the crest 1 dB beyond full scale: its top alone is clipped, on one sample a
// period, and the samples off the ends trace no angle, so the tone's frequency is searched. Every
// block the meter reads is clipped: it tells the clip, still does blocks later, and fails its
// report. With the crest 0.0087 dB beyond full scale on both sides it tells nothing.
TEST_F(CaptureFaultFrame, AMeterTellsAToneAtAQuarterOfTheRateClippedIn32BitWords)
{
    constexpr double LevelDbfs = -3;
    const double amplitude = std::trunc(32767 * std::pow(10.0, LevelDbfs / 20)) / 32767;  // the generator's
    SetLoopbackClock({false, 0.25, 250});
    const struct {
        int rateIndex;  // 48000, 192000 Hz
        double rate, overDb, offset;
        quint32 told;
    } cases[] = {
        {1, 48000, 1, 0.3, 1u},
        {3, 192000, 1, 0.3, 1u},
        {1, 48000, 0.0087, 0, 0u},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.rate / 4 << " Hz at " << c.rate << " Hz, the crest " << c.overDb
                                        << " dB beyond full scale, offset " << c.offset);
        Config().WriteInteger(QStringLiteral("Devices"), QStringLiteral("BitxSample"), 2);
        Config().WriteInteger(QStringLiteral("Devices"), QStringLiteral("SamplingFrequency"), c.rateIndex);
        // Offset + amplitude x gain = the crest.
        LoopbackDut dut;
        dut.gainDb = 20 * std::log10((std::pow(10.0, c.overDb / 20) - c.offset) / amplitude);
        dut.polynomial = {c.offset, 1};
        SetLoopbackDut(dut);
        auto *gen = Generate(c.rate / 4, LevelDbfs);
        auto *meter = Make<TMultiMeterForm>("actMeterVoltage", QStringLiteral("Volts"));
        ASSERT_TRUE(gen && meter);
        Run(meter, true);
        const auto blocks = [&] { auto d = meter->Data(); return meter->state.blockCount; };
        if (c.told != 0) {
            ASSERT_TRUE(Until([&] { return meter->CaptureFault().overload == c.told && ShowsReading(meter); }))
                << Told(meter).toStdString();
            const int seen = blocks();
            ASSERT_TRUE(Until([&] { return blocks() >= seen + 3; }));
            EXPECT_EQ(meter->CaptureFault().overload, c.told) << Told(meter).toStdString();
            Run(meter, false);
            ExpectFailedFor(meter, Told(meter));
        } else {
            ASSERT_TRUE(Until([&] { return blocks() >= 3; }));
            EXPECT_TRUE(ShowsReading(meter));
            ExpectNoOverload(meter);
            Run(meter, false);
        }
        Run(gen, false);
        meter->CloseForm();
        gen->CloseForm();
    }
}
