// The swept-sine instrument in the real main frame, measuring simulated devices on the loopback:
// created from the ribbon, started with the Start command, its traces checked against the devices'
// own responses.
#include "Instrumenttesthelpers.h"
#include "dsp/Calrules.h"
#include "dsp/Sweepanalysis.h"
#include "framework/Calstore.h"
#include "framework/Ixomessages.h"
#include "framework/Limits.h"
#include "framework/Memdata.h"
#include "instruments/sine/Sinemeasure_frm.h"
#include "platform/Guirequests.h"
#include "platform/Loopback.h"
#include "platform/Messages.h"
#include "platform/Wavedevice.h"
#include "settings/Config.h"

#include <QCoreApplication>
#include <QLabel>
#include <QStatusBar>

#include <array>
#include <chrono>
#include <cmath>
#include <complex>
#include <numbers>

namespace {

using Complex = std::complex<double>;
constexpr double Degrees = 180.0 / std::numbers::pi;

class SineFrameTest : public FrameTest
{
protected:
    void SetUp() override
    {
        FrameTest::SetUp();
        SetAudioBackends(LoopbackOnly);
        SetLoopbackClock({true, 1.0, 2000});
        SetRate(1);  // 48000 Hz
        Config().WriteInteger(QStringLiteral("MainOptions"), QStringLiteral("AudioDeviceCalibrationWarning"), 0);
        Drain();
    }
    void TearDown() override
    {
        FrameTest::TearDown();
        SetLoopbackDut({});
        SetLoopbackClock({});
    }

    static void SetRate(int index)
    {
        Config().WriteInteger(QStringLiteral("Devices"), QStringLiteral("SamplingFrequency"), index);
    }
    static void SetDut(const char *text)
    {
        const std::optional<LoopbackDut> dut = ParseLoopbackDut(QString::fromLatin1(text));
        ASSERT_TRUE(dut) << text;
        SetLoopbackDut(*dut);
    }

    // A new instrument from the ribbon command, answering the name question.
    TSineMeasureForm *Create(const char *action, const QString &name)
    {
        rui->inputAnswers.push_back(name);
        Trigger(action);
        return qobject_cast<TSineMeasureForm *>(frame->ActiveInstrument());
    }

    template <typename Pred> static bool WaitUntil(Pred done, std::chrono::milliseconds limit = std::chrono::seconds(120))
    {
        return Until(done, limit);
    }

    // The Start command on the active instrument, then the end of its measurement.
    bool Measure(TSineMeasureForm *f)
    {
        Trigger("actStart");
        return WaitUntil([f] { return !f->IsRunning(); });
    }

    struct Point {
        double f, magnitude, phase;
    };
    static std::vector<Point> Trace(TSineMeasureForm *f)
    {
        std::vector<Point> points;
        auto d = f->Data();
        for (int i = 0; d->traceCount > 0 && i <= d->traceCount; ++i)
            points.push_back({d->traceX[std::size_t(i)], d->traceA[std::size_t(i)], d->traceB[std::size_t(i)]});
        return points;
    }

    // The sequencer messages posted to this (the GUI) thread since the last call.
    static std::vector<Msg> Drain()
    {
        std::vector<Msg> got;
        Msg m;
        while (PeekMessage(m))
            if (m.message == TM_NEXT_STEP || m.message == TM_INSTRUMENT_DONE)
                got.push_back(m);
        return got;
    }
};

// The level a sine of the sweep's amplitude reads on the meters: the sweep's peak sample at 16 bits,
// floor(32767 x 10^(dBFS / 20)), is 65536 / 32767 of itself as a sample word; 20 log10(A sqrt(3/16))
// - 85 dB, plus the channel's calibration.
double SineLevel(double dbfs, double calibration)
{
    const double amplitude = std::floor(32767 * std::pow(10.0, dbfs / 20)) * 65536 / 32767;
    return 20 * std::log10(amplitude * std::sqrt(3.0 / 16)) - 85 + calibration;
}

// The response of a digital biquad (a0 = 1) at f.
Complex BiquadResponse(const double (&c)[5], double f, double rate)
{
    const Complex z1 = std::polar(1.0, -2 * std::numbers::pi * f / rate);
    return (c[0] + c[1] * z1 + c[2] * z1 * z1) / (1.0 + c[3] * z1 + c[4] * z1 * z1);
}

// The coefficients (a0 = 1) of the cookbook's second-order low-pass at f0 with quality q.
std::array<double, 5> CookbookLowPass(double f0, double q, double rate)
{
    const double w = 2 * std::numbers::pi * f0 / rate, cw = std::cos(w), alpha = std::sin(w) / (2 * q);
    const double a0 = 1 + alpha;
    return {(1 - cw) / 2 / a0, (1 - cw) / a0, (1 - cw) / 2 / a0, -2 * cw / a0, (1 - alpha) / a0};
}

Complex BiquadResponse(const std::array<double, 5> &c, double f, double rate)
{
    const double raw[5] = {c[0], c[1], c[2], c[3], c[4]};
    return BiquadResponse(raw, f, rate);
}

}  // namespace

TEST_F(SineFrameTest, LoudspeakerImpedanceMatchesItsModel)
{
    SetRate(2);  // 96000 Hz: the simulated coil stays close to a real one up to 20 kHz
    SetDut("jig=z;rs=680;re=6.5;le=0.5e-3;fs=40;qms=3;qes=0.5");
    TSineMeasureForm *f = Create("actSinusoidalImpedance", QStringLiteral("Woofer"));
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->windowTitle(), QStringLiteral("Woofer - Impedance"));
    f->settings.SweepMeasurementResolution = 2;
    ASSERT_TRUE(Measure(f));
    EXPECT_EQ(f->StatusText(0), QStringLiteral("Idle"));

    const LoopbackDut dut = CurrentLoopbackDut();
    int checked = 0;
    double peak = 0;
    for (const Point &p : Trace(f)) {
        if (p.f < 20 || p.f > 20000)
            continue;
        const Complex model = SimulatedJigImpedance(dut, p.f, 96000);
        EXPECT_NEAR(p.magnitude, std::abs(model), 0.01 * std::abs(model)) << p.f << " Hz";
        EXPECT_NEAR(p.phase, std::arg(model) * Degrees, 2.0) << p.f << " Hz";
        if (p.f < 200)
            peak = std::max(peak, p.magnitude);
        ++checked;
    }
    EXPECT_GT(checked, 450) << "1/48 octave from 20 Hz to 20 kHz";
    EXPECT_NEAR(peak, 6.5 + 6.5 * 3 / 0.5, 0.5) << "Re + Res at resonance";
}

// An impedance held while the rate of the next measurement is chosen keeps the rate it was measured
// at: the resonance at 40 Hz, measured at 48 kHz, stays at 40 Hz when the instrument is set to
// 96 kHz and the curve is formed again, and in the set saved then, reopened, and when the reopened
// instrument is set to another rate again.
TEST_F(SineFrameTest, AHeldImpedanceKeepsTheRateItWasMeasuredAt)
{
    SetDut("jig=z;rs=680;re=6.5;le=0.5e-3;fs=40;qms=3;qes=0.5");
    TSineMeasureForm *f = Create("actSinusoidalImpedance", QStringLiteral("Woofer"));
    ASSERT_NE(f, nullptr);
    ASSERT_TRUE(Measure(f));
    const auto resonance = [&f] {
        Point top{0, 0, 0};
        for (const Point &p : Trace(f))
            if (p.f < 200 && p.magnitude > top.magnitude)
                top = p;
        return top.f;
    };
    EXPECT_NEAR(resonance(), 40, 40 * 0.06);
    ChooseDeviceRate(f, 2);
    f->BuildPropertyList();
    f->ApplyPropertyList(nullptr, 1, 1);  // a row that forms the curve again
    EXPECT_NEAR(resonance(), 40, 40 * 0.06) << "formed again with the next measurement's rate chosen";

    // The set saved then, reopened, reads the spectra at their own rate too.
    const auto held = SaveAndReopen(dir.filePath(QStringLiteral("held.ixm")));
    ASSERT_EQ(held.size(), 1);
    f = qobject_cast<TSineMeasureForm *>(held.front());
    ASSERT_NE(f, nullptr);
    EXPECT_NEAR(resonance(), 40, 40 * 0.06) << "reopened";
    ChooseDeviceRate(f, 3);
    f->BuildPropertyList();
    f->ApplyPropertyList(nullptr, 1, 1);
    EXPECT_NEAR(resonance(), 40, 40 * 0.06) << "reopened, then another rate chosen";
}

// A measurement keeps the inputs it was started with: an 8 Ohm resistor reads 8 Ohm, and a device
// 20 dB down reads 20 dB below the stimulus, when the other input is chosen for the next
// measurement while it runs, when the curve is formed again afterwards and in the set saved then,
// reopened.
TEST_F(SineFrameTest, AMeasurementKeepsTheInputsItWasStartedWith)
{
    const struct {
        const char *action;
        const char *dut;
        int channel;      // the reference (impedance) or microphone (response) input measured with
        double expected;  // Ohm, or dBV: the sweep's sine, -6 dBFS, 20 dB down
    } cases[] = {
        {"actSinusoidalImpedance", "jig=z;rs=680;re=8", 0, 8},
        {"actSinusoidalFrequencyResponse", "jig=ab;gain=-20", 1, SineLevel(-6, 0) - 20},
    };
    int n = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.action);
        SetDut(c.dut);
        TSineMeasureForm *f = Create(c.action, QStringLiteral("Held%1").arg(++n));
        ASSERT_NE(f, nullptr);
        const bool response = f->subkind == 2;
        f->settings.ReferenceResistor = 680;
        f->outputLevelDbfs = -6;
        (response ? f->MicrophoneChannel : f->ReferenceChannel) = c.channel;
        const auto check = [&f, &c](const char *when) {
            const std::vector<Point> trace = Trace(f);
            ASSERT_GT(trace.size(), 100u) << when;
            Point worst{0, c.expected, 0};
            for (const Point &p : trace)
                if (p.f >= 100 && p.f <= 10000 && std::abs(p.magnitude - c.expected) > std::abs(worst.magnitude - c.expected))
                    worst = p;
            EXPECT_NEAR(worst.magnitude, c.expected, 0.02 * std::abs(c.expected)) << when << ", " << worst.f << " Hz";
        };
        // The other input chosen in the property list, for the next measurement, while this one
        // runs; then a row that forms the curve again.
        const auto chooseTheOtherInput = [&f, &c] {
            f->BuildPropertyList();
            f->PropertyValues[11] = QStringLiteral("ChA,ChB,%1").arg(1 - c.channel);
            f->ApplyPropertyList(nullptr, 1, 1);
        };
        Trigger("actStart");
        ASSERT_TRUE(f->IsRunning());
        chooseTheOtherInput();
        ASSERT_EQ(response ? f->MicrophoneChannel : f->ReferenceChannel, 1 - c.channel);
        ASSERT_TRUE(WaitUntil([f] { return !f->IsRunning(); }));
        check("the other input chosen while it ran");
        chooseTheOtherInput();
        check("formed again");

        const QString name = f->Name();
        f = nullptr;
        for (TBaseIxoInstrumentForm *w : SaveAndReopen(dir.filePath(QStringLiteral("held%1.ixm").arg(n))))
            if (w->Name() == name)
                f = qobject_cast<TSineMeasureForm *>(w);
        ASSERT_NE(f, nullptr);
        check("reopened");
    }
}

TEST_F(SineFrameTest, ResistorReadsFlatCoilAndCapacitorShowTheirPhaseSigns)
{
    TSineMeasureForm *f = Create("actSinusoidalImpedance", QStringLiteral("Z1"));
    ASSERT_NE(f, nullptr);
    // Below a few Ohm through 100 Ohm the device's voltage sinks towards the 16-bit floor: the
    // capacitor's magnitude is judged up to 5 kHz.
    const struct {
        const char *dut;
        double magnitudeTolerance;  // relative
        double magnitudeTo;         // Hz, from 20 Hz
        double phaseFrom, phaseTo;  // degrees, between 100 Hz and 10 kHz
    } cases[] = {
        {"jig=z;rs=680;re=8", 0.005, 20000, -0.5, 0.5},
        {"jig=z;rs=100;re=0.5;le=10e-3", 0.02, 20000, 0.5, 91},
        {"jig=z;rs=100;c=10e-6", 0.02, 5000, -92, -0.5},
    };
    for (const auto &c : cases) {
        SetDut(c.dut);
        const LoopbackDut dut = CurrentLoopbackDut();
        f->settings.ReferenceResistor = dut.rs;
        ASSERT_TRUE(Measure(f)) << c.dut;
        const std::vector<Point> trace = Trace(f);
        ASSERT_GT(trace.size(), 100u) << c.dut;
        for (const Point &p : trace) {
            const double model = std::abs(SimulatedJigImpedance(dut, p.f, 48000));
            if (p.f >= 20 && p.f <= c.magnitudeTo) {
                EXPECT_NEAR(p.magnitude, model, c.magnitudeTolerance * model) << c.dut << " at " << p.f << " Hz";
            }
            if (p.f >= 100 && p.f <= 10000) {
                EXPECT_GE(p.phase, c.phaseFrom) << c.dut << " at " << p.f << " Hz";
                EXPECT_LE(p.phase, c.phaseTo) << c.dut << " at " << p.f << " Hz";
            }
        }
    }
}

TEST_F(SineFrameTest, FrequencyResponseOfAButterworthFilterAndTheFlatLevel)
{
    TSineMeasureForm *f = Create("actSinusoidalFrequencyResponse", QStringLiteral("Filter"));
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->Title, QStringLiteral("Frequency Response"));
    f->settings.SweepMeasurementResolution = 1;
    f->MicrophoneChannel = 1;  // the device's output on B, the stimulus on A
    f->outputLevelDbfs = -6;

    SetDut("jig=ab");
    ASSERT_TRUE(Measure(f));
    EXPECT_EQ(f->settings.StopFrequency, 20000) << "below half the sample rate";
    const std::vector<Point> flat = Trace(f);
    ASSERT_GT(flat.size(), 200u);
    // A wire reads the level of the sweep's sine everywhere, its first octaves and its end included.
    const double expected = SineLevel(-6, 0);
    for (const Point &p : flat) {
        EXPECT_NEAR(p.magnitude, expected, 0.1) << p.f << " Hz";
        EXPECT_NEAR(p.phase, 0.0, 0.5) << p.f << " Hz";
    }

    // A second-order Butterworth low-pass at 1 kHz, made by the bilinear transform with the corner
    // pre-warped; its response is known exactly.
    const double rate = 48000, k = std::tan(std::numbers::pi * 1000 / rate), q = std::sqrt(0.5);
    const double norm = 1 / (1 + k / q + k * k);
    const double c[5] = {k * k * norm, 2 * k * k * norm, k * k * norm, 2 * (k * k - 1) * norm,
                         (1 - k / q + k * k) * norm};
    SetDut(QStringLiteral("jig=ab;biquad=%1,%2,%3,%4,%5")
               .arg(c[0], 0, 'g', 17).arg(c[1], 0, 'g', 17).arg(c[2], 0, 'g', 17).arg(c[3], 0, 'g', 17)
               .arg(c[4], 0, 'g', 17).toLatin1().constData());
    ASSERT_TRUE(Measure(f));
    const std::vector<Point> filtered = Trace(f);
    ASSERT_EQ(filtered.size(), flat.size());
    int checked = 0;
    for (std::size_t i = 0; i < flat.size(); ++i) {
        const double fr = filtered[i].f;
        if (fr < 20 || fr > 20000)
            continue;
        const Complex h = BiquadResponse(c, fr, rate);
        const double db = 20 * std::log10(std::abs(h));
        if (db < -50)
            continue;  // beyond the sweep's dynamic range at the top
        EXPECT_NEAR(filtered[i].magnitude - flat[i].magnitude, db, 0.2) << fr << " Hz";
        if (db > -30) {
            EXPECT_NEAR(filtered[i].phase, std::arg(h) * Degrees, 2.0) << fr << " Hz";
        }
        ++checked;
    }
    EXPECT_GT(checked, 200);

    // dBu is the dBV trace plus 2.218487499 at every point.
    f->Scaling = 2;
    ASSERT_EQ(f->ProcessData(nullptr, nullptr), 0);
    const std::vector<Point> dbu = Trace(f);
    ASSERT_EQ(dbu.size(), filtered.size());
    for (std::size_t i = 0; i < dbu.size(); ++i)
        EXPECT_NEAR(dbu[i].magnitude, filtered[i].magnitude + DbuOffset, 1e-4);
}

// One sweep through a wire reads, at every point from its start to its stop, the level a meter reads
// for a sine of the sweep's amplitude (closed form), within 0.1 dB: at every rate the instrument
// offers, at every resolution (sweep length), at the default 0 dBFS and below, with and without the
// input's level calibration.
TEST_F(SineFrameTest, FrequencyResponseReadsTheMetersLevelAtEveryRateAndResolution)
{
    const struct {
        int rateIndex;  // 44100, 48000, 96000, 192000
        int resolution;
        double dbfs;
        bool calibrated;
        double calibration;  // dB, channel B's level value
    } cases[] = {
        {1, 0, 0, false, 0},  {1, 1, -6, true, -3.5}, {1, 2, 0, false, 0}, {0, 2, -20, true, 3},
        {2, 1, -6, false, 0}, {3, 0, -6, true, 1.25}, {3, 2, 0, false, 0},
    };
    const double rates[] = {44100, 48000, 96000, 192000};
    SetDut("jig=ab");
    int made = 0;
    for (const auto &c : cases) {
        const double rate = rates[c.rateIndex];
        SCOPED_TRACE(testing::Message() << rate << " Hz, resolution " << c.resolution << ", " << c.dbfs << " dBFS");
        SetRate(c.rateIndex);
        const QString input = InputCalibrationSection(LoopbackDeviceName());
        Config().WriteInteger(input, QStringLiteral("ChannelBLevelCalibrationStatus"), c.calibrated ? 1 : 0);
        Config().WriteFloat(input, QStringLiteral("ChannelBLevelCalibrationValue"), c.calibrated ? c.calibration : 0.0);
        // Calibrated at the full record volume, which a calibrated input is then set to.
        Config().WriteInteger(input, QStringLiteral("InputLevelCalibrationValue"), 65535);
        TSineMeasureForm *f = Create("actSinusoidalFrequencyResponse", QStringLiteral("Level%1").arg(++made));
        ASSERT_NE(f, nullptr);
        f->settings.SweepMeasurementResolution = c.resolution;
        f->MicrophoneChannel = 1;
        f->outputLevelDbfs = c.dbfs;
        ASSERT_TRUE(Measure(f));
        EXPECT_EQ(f->calibration.ChannelBLevelCalibrationValue, c.calibrated ? c.calibration : 0.0);
        const std::vector<Point> trace = Trace(f);
        ASSERT_GT(trace.size(), 100u);
        const double stop = std::min(20000.0, rate / 2);
        EXPECT_NEAR(trace.front().f, 10, 1e-3) << "the sweep's start is measured";
        EXPECT_GT(trace.back().f * std::pow(2.0, 1.0 / SweepResolution(c.resolution).octaveDivisions), stop);
        const double expected = SineLevel(c.dbfs, c.calibrated ? c.calibration : 0.0);
        double worst = 0;
        for (const Point &p : trace)
            worst = std::max(worst, std::abs(p.magnitude - expected));
        EXPECT_LT(worst, 0.1);
        f->close();
    }
}

// A resolution chosen in the property window while the sweep runs is the next measurement's: the
// recording is analysed at the length of the sweep it holds, so a wire still reads the sweep's sine
// level from its start to its stop, drawn at the resolution now chosen. (Read at the longer length
// the whole trace lay 3 dB low; at the shorter one only the sweep's first octaves were read, 3 dB
// high, and the rest was noise.)
TEST_F(SineFrameTest, AResolutionChosenWhileTheSweepRunsWaitsForTheNextMeasurement)
{
    SetRate(2);  // 96000 Hz: the sweeps last half as long as at 48 kHz
    SetDut("jig=ab");
    const struct {
        int measured, chosen;
    } cases[] = {{0, 1}, {1, 0}};
    int made = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "resolution " << c.chosen << " chosen while " << c.measured
                                        << " runs");
        TSineMeasureForm *f = Create("actSinusoidalFrequencyResponse", QStringLiteral("Wire%1").arg(++made));
        ASSERT_NE(f, nullptr);
        f->MicrophoneChannel = 1;
        f->settings.SweepMeasurementResolution = c.measured;
        Trigger("actStart");
        ASSERT_TRUE(f->IsRunning());
        f->BuildPropertyList();
        ASSERT_EQ(f->PropertyRows[6], QStringLiteral("\"Resolution\",1,0,0,0"));
        f->PropertyValues[6] = QStringLiteral("\"1/12 oct.\",\"1/24 oct.\",\"1/48 oct.\",%1").arg(c.chosen);
        f->ApplyPropertyList(nullptr, 0, 0);
        ASSERT_EQ(f->settings.SweepMeasurementResolution, c.chosen);
        ASSERT_TRUE(f->IsRunning()) << "chosen while the sweep runs";
        ASSERT_TRUE(WaitUntil([f] { return !f->IsRunning(); }));
        EXPECT_EQ(f->Data()->spectrumCount, SweepResolution(c.measured).sweepLength);
        const std::vector<Point> trace = Trace(f);
        ASSERT_GT(trace.size(), 100u);
        EXPECT_NEAR(trace.front().f, 10, 1e-3);
        EXPECT_LE(trace.back().f, 20000);
        EXPECT_GT(trace.back().f * std::pow(2.0, 1.0 / SweepResolution(c.chosen).octaveDivisions), 20000);
        double worst = 0;
        for (const Point &p : trace)
            worst = std::max(worst, std::abs(p.magnitude - SineLevel(0, 0)));
        EXPECT_LT(worst, 0.1);
        f->close();
    }
}

// A sweep over 100 Hz .. 5 kHz: the trace covers what it excites. Set up for a wider sweep
// afterwards, the instrument still shows only what this one measured, at the same levels, until the
// next measurement; so does the set saved then, reopened and set up for the wider sweep again.
TEST_F(SineFrameTest, PointsTheSweepDidNotReachAreNotShownAsMeasured)
{
    SetDut("jig=ab");
    TSineMeasureForm *f = Create("actSinusoidalFrequencyResponse", QStringLiteral("Band"));
    ASSERT_NE(f, nullptr);
    f->MicrophoneChannel = 1;
    f->settings.StartFrequency = 100;
    f->settings.StopFrequency = 5000;
    ASSERT_TRUE(Measure(f));
    const double step = std::pow(2.0, 1 / 12.0);
    const auto check = [&](const char *when) {
        const std::vector<Point> trace = Trace(f);
        ASSERT_GT(trace.size(), 50u) << when;
        // The points nearest the sweep's ends, on whatever grid the start frequency lays.
        EXPECT_GT(trace.front().f, 100 / step) << when;
        EXPECT_LT(trace.front().f, 100 * step) << when;
        EXPECT_GT(trace.back().f, 5000 / step) << when;
        EXPECT_LT(trace.back().f, 5000 * step) << when;
        for (const Point &p : trace)
            EXPECT_NEAR(p.magnitude, SineLevel(0, 0), 0.1) << when << " at " << p.f << " Hz";
    };
    check("as measured");
    f->settings.StartFrequency = 10;
    f->settings.StopFrequency = 20000;
    ASSERT_EQ(f->ProcessData(nullptr, nullptr), 0);
    check("set up for a wider sweep");

    // The set saved then keeps the sweep the trace was measured with; reopened, and set up for a
    // wider sweep again, the trace stays the same.
    const auto band = SaveAndReopen(dir.filePath(QStringLiteral("band.ixm")));
    ASSERT_EQ(band.size(), 1);
    f = qobject_cast<TSineMeasureForm *>(band.front());
    ASSERT_NE(f, nullptr);
    check("reopened");
    f->settings.StartFrequency = 10;
    f->settings.StopFrequency = 20000;
    ASSERT_EQ(f->ProcessData(nullptr, nullptr), 0);
    check("reopened, then set up for a wider sweep");
}

// The first response a new window measures lies above the default axis (-50 .. 0 dBV): it is fitted
// into view, to multiples of 5; a range chosen afterwards stays for the next measurement. A window
// saved in a set before it measured comes back as a new one, and its first response is fitted the
// same way; an axis the user set (before saving, or after reopening) is kept.
TEST_F(SineFrameTest, TheFirstResultIsFittedIntoViewUnlessTheUserSetTheAxis)
{
    SetDut("jig=ab");
    // Close All (the changes given up), File > New and a new frequency response on channel B.
    const auto newWindow = [&](const QString &name) {
        if (frame->Mset.modified)
            rui->messageBoxAnswers.push_back(IModalUi::No);
        Trigger("actCloseAll");
        rui->inputAnswers.push_back(QStringLiteral("Untitled"));
        Trigger("actNew");
        TSineMeasureForm *f = Create("actSinusoidalFrequencyResponse", name);
        if (f)
            f->MicrophoneChannel = 1;
        return f;
    };
    const auto fitted = [&](TSineMeasureForm *f) {
        double lo = 1e9, hi = -1e9;
        for (const Point &p : Trace(f)) {
            lo = std::min(lo, p.magnitude);
            hi = std::max(hi, p.magnitude);
        }
        EXPECT_GT(hi, 0) << "the response lies above the default axis";
        return f->dBMin == std::floor(lo / 5) * 5 && f->dBMax == std::ceil(hi / 5) * 5;
    };
    // The user's axis, through the ranges sheet.
    const auto setAxis = [&](TSineMeasureForm *f, const char *min, const char *max) {
        OnSheet(f, QStringLiteral("Ranges"), [&](TSubSetupForm *sheet) {
            sheet->PropertyValues[7] = QString::fromLatin1(min);
            sheet->PropertyValues[8] = QString::fromLatin1(max);
            sheet->btn_OkClick();
        });
    };
    // File > Save as, Close All, File > Open: the reopened window.
    const auto reopened = [&](const QString &name) {
        const QString file = dir.filePath(name);
        rui->saveFileAnswers.push_back(file);
        Trigger("actSaveas");
        Trigger("actCloseAll");
        EXPECT_TRUE(frame->InstrumentWindows().isEmpty());
        rui->openFileAnswers.push_back(file);
        Trigger("actOpen");
        return qobject_cast<TSineMeasureForm *>(frame->ActiveInstrument());
    };

    TSineMeasureForm *f = newWindow(QStringLiteral("Fit"));
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->dBMin, -50);
    EXPECT_EQ(f->dBMax, 0);
    ASSERT_TRUE(Measure(f));
    EXPECT_TRUE(fitted(f));
    f->dBMin = -50;
    f->dBMax = 0;
    ASSERT_TRUE(Measure(f));
    EXPECT_EQ(f->dBMin, -50) << "only the first result is fitted";
    EXPECT_EQ(f->dBMax, 0);

    // Saved before it measured, reopened: fitted as a new window's.
    ASSERT_NE(newWindow(QStringLiteral("Reopened")), nullptr);
    f = reopened(QStringLiteral("fr.ixm"));
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(f->Name(), QStringLiteral("Reopened"));
    EXPECT_EQ(f->dBMin, -50);
    ASSERT_TRUE(Measure(f));
    EXPECT_TRUE(fitted(f)) << "the reopened window's first result";

    // The axis set in the sheet before the first result and saved with the set; then one set after
    // reopening.
    f = newWindow(QStringLiteral("Set"));
    ASSERT_NE(f, nullptr);
    setAxis(f, "\"-80\"", "\"-40\"");
    f = reopened(QStringLiteral("set.ixm"));
    ASSERT_NE(f, nullptr);
    ASSERT_TRUE(Measure(f));
    EXPECT_EQ(f->dBMin, -80) << "the axis saved with the set is the user's";
    EXPECT_EQ(f->dBMax, -40);

    ASSERT_NE(newWindow(QStringLiteral("Later")), nullptr);
    f = reopened(QStringLiteral("later.ixm"));
    ASSERT_NE(f, nullptr);
    setAxis(f, "\"-70\"", "\"-30\"");
    ASSERT_TRUE(Measure(f));
    EXPECT_EQ(f->dBMin, -70) << "the axis set after reopening";
    EXPECT_EQ(f->dBMax, -30);
    frame->Mset.modified = false;
    Trigger("actCloseAll");
}

// Without a measuring jig both inputs carry the same sweep: there is no impedance to measure, and
// the run says so in the LCR meter's words instead of ending with an empty plot; so do inputs that
// differ by no more than the meter can tell apart. A part in its jig is measured without the notice.
TEST_F(SineFrameTest, AnImpedanceRunWithoutAJigSaysAJigIsNeeded)
{
    TSineMeasureForm *f = Create("actSinusoidalImpedance", QStringLiteral("Z"));
    ASSERT_NE(f, nullptr);
    const auto hint = [&] {
        for (const QLabel *label : f->StatusBar1->findChildren<QLabel *>())
            if (label->text() == f->StatusText(2))
                return label->toolTip();
        return QString();
    };
    for (const char *dut : {"", "gainb=-0.01"}) {
        SetDut(dut);
        ASSERT_TRUE(Measure(f)) << dut;
        EXPECT_EQ(f->StatusText(0), QStringLiteral("Idle"));
        EXPECT_EQ(f->StatusText(2), QStringLiteral(" Needs a measuring jig on two channels")) << dut;
        EXPECT_TRUE(hint().contains(QStringLiteral("Ch A across both and Ch B across the part"))) << dut;
    }
    EXPECT_GT(f->Data()->traceCount, 0) << "channels a hair apart still give a (meaningless) trace";
    // The curve carries the warning: saved and reopened, it still says so.
    const auto reopened = SaveAndReopen(dir.filePath(QStringLiteral("nojig.ixm")));
    ASSERT_EQ(reopened.size(), 1);
    f = qobject_cast<TSineMeasureForm *>(reopened.front());
    ASSERT_NE(f, nullptr);
    EXPECT_GT(f->Data()->traceCount, 0);
    EXPECT_EQ(f->StatusText(2), QStringLiteral(" Needs a measuring jig on two channels"));
    EXPECT_TRUE(hint().contains(QStringLiteral("Ch A across both and Ch B across the part")));
    SetDut("jig=z;rs=680;re=8");
    ASSERT_TRUE(Measure(f));
    EXPECT_EQ(f->StatusText(2), QString());
    EXPECT_EQ(hint(), QString());
    EXPECT_GT(f->Data()->traceCount, 0);
}

TEST_F(SineFrameTest, ASequenceAdvancesOnTheFinishedMeasurementAndOnStop)
{
    SetDut("jig=z;rs=680;re=8");
    TSineMeasureForm *f = Create("actSinusoidalImpedance", QStringLiteral("Z1"));
    ASSERT_NE(f, nullptr);
    f->sequencerThreadId = CurrentThreadId();
    f->StartMode = 0;

    // Start posts nothing; the finished measurement posts TM_INSTRUMENT_DONE with the handle.
    Trigger("actStart");
    EXPECT_TRUE(f->IsRunning());
    EXPECT_EQ(f->StatusText(0), QStringLiteral("Acquiring..."));
    EXPECT_FALSE(Enabled("actStart"));
    EXPECT_TRUE(Drain().empty());
    ASSERT_TRUE(WaitUntil([f] { return !f->IsRunning(); }));
    std::vector<Msg> got = Drain();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].message, TM_INSTRUMENT_DONE);
    EXPECT_EQ(got[0].lParam, qintptr(f->Handle()));
    EXPECT_GT(f->Data()->traceCount, 0);
    EXPECT_TRUE(Enabled("actStart"));

    // Stop while acquiring: no analysis, the traces Start emptied stay empty, TM_NEXT_STEP.
    Trigger("actStart");
    Trigger("actStop");
    got = Drain();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].message, TM_NEXT_STEP);
    EXPECT_FALSE(f->IsRunning());
    EXPECT_EQ(f->StatusText(0), QStringLiteral("Idle"));
    WaitUntil([] { return false; }, std::chrono::milliseconds(200));
    EXPECT_EQ(f->Data()->traceCount, 0);
    EXPECT_TRUE(Drain().empty()) << "a stopped measurement is not reported";

    // A driven Autorange advances the sequence with no trace to fit as well.
    f->AutoRangeY();
    got = Drain();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].message, TM_NEXT_STEP);

    // Detached: neither message.
    f->StartMode = 1;
    ASSERT_TRUE(Measure(f));
    Trigger("actStop");
    EXPECT_TRUE(Drain().empty());
    f->sequencerThreadId = 0;
}

TEST_F(SineFrameTest, StartChecksCalibrationAndTheStopFrequency)
{
    SetRate(0);  // 44100 Hz
    SetDut("jig=z;rs=680;re=8");
    TSineMeasureForm *f = Create("actSinusoidalImpedance", QStringLiteral("Z1"));
    ASSERT_NE(f, nullptr);
    f->settings.StopFrequency = 30000;
    f->settings.StimulusSource = 1;  // external: nothing lowered
    Config().WriteInteger(QStringLiteral("MainOptions"), QStringLiteral("AudioDeviceCalibrationWarning"), 1);
    rui->messageBoxAnswers.push_back(IModalUi::Yes);
    Trigger("actStart");
    EXPECT_EQ(f->settings.StopFrequency, 30000);
    EXPECT_TRUE(LastCall().text.contains(QStringLiteral("hasn't been yet calibrated")));
    Trigger("actStop");

    f->settings.StimulusSource = 0;
    rui->messageBoxAnswers.push_back(IModalUi::Yes);
    ASSERT_TRUE(Measure(f));
    EXPECT_EQ(f->settings.StopFrequency, 22050);
    const int measured = f->Data()->traceCount;
    ASSERT_GT(measured, 0);

    // No: nothing starts and the previous traces stay.
    const std::size_t calls = rui->log.size();
    rui->messageBoxAnswers.push_back(IModalUi::No);
    Trigger("actStart");
    EXPECT_EQ(rui->log.size(), calls + 1);
    EXPECT_FALSE(f->IsRunning());
    EXPECT_EQ(f->Data()->traceCount, measured);
}

TEST_F(SineFrameTest, ProcessingWithAnOverlayKeepsTheOverlayAndUndoesExactly)
{
    SetDut("jig=ab;lowpass=2000");
    TSineMeasureForm *f = Create("actSinusoidalFrequencyResponse", QStringLiteral("FR"));
    ASSERT_NE(f, nullptr);
    f->MicrophoneChannel = 1;
    ASSERT_TRUE(Measure(f));
    const HWND overlay = f->MeasureToMemory(QStringLiteral("first"), 1, 1);
    ASSERT_NE(overlay, HWND(0));
    SetDut("jig=ab;gain=-10;lowpass=2000");
    ASSERT_TRUE(Measure(f));

    std::vector<float> before, overlayBefore;
    {
        auto d = f->Data();
        before = d->spectrumReB;
        overlayBefore = FindMemory(*d, overlay)->spectrumReB;
    }
    const std::vector<Point> measured = Trace(f);
    TMemoryData *m = nullptr;
    {
        auto d = f->Data();
        m = FindMemory(*d, overlay);
    }
    // Merging the low frequencies from the overlay matches its level at 200 Hz to the measurement's.
    f->BeginProcessing();
    procparams merge;
    merge.operation = 7;
    merge.option = 0;
    merge.value1 = 200;
    ASSERT_EQ(f->ProcessData(m, &merge), 0);
    {
        auto d = f->Data();
        EXPECT_EQ(FindMemory(*d, overlay)->spectrumReB, overlayBefore) << "the overlay is never changed";
    }
    const std::vector<Point> merged = Trace(f);
    ASSERT_EQ(merged.size(), measured.size());
    for (std::size_t i = 0; i < merged.size(); ++i) {
        if (merged[i].f > 20 && merged[i].f < 1000) {
            EXPECT_NEAR(merged[i].magnitude, measured[i].magnitude, 0.5) << merged[i].f;
        }
    }
    f->UndoProcessing();
    EXPECT_EQ(f->Data()->spectrumReB, before);

    // Dividing by a memory refuses zero divisors and leaves everything as it was.
    {
        auto d = f->Data();
        std::fill(FindMemory(*d, overlay)->spectrumReA.begin(), FindMemory(*d, overlay)->spectrumReA.end(), 0.0f);
        std::fill(FindMemory(*d, overlay)->spectrumImA.begin(), FindMemory(*d, overlay)->spectrumImA.end(), 0.0f);
    }
    procparams divide;
    divide.operation = 5;
    f->BeginProcessing();
    EXPECT_EQ(f->ProcessData(m, &divide), -1);
    EXPECT_EQ(f->Data()->spectrumReB, before);
    EXPECT_GT(f->Data()->traceCount, 0) << "a refused operation keeps the traces";
    f->UndoProcessing();

    // dB scaling, then Undo: every bin back, bin 0 included.
    procparams scale;
    scale.operation = 1;
    scale.value1 = 6;
    f->BeginProcessing();
    ASSERT_EQ(f->ProcessData(nullptr, &scale), 0);
    EXPECT_NE(f->Data()->spectrumReB[0], before[0]);
    f->UndoProcessing();
    EXPECT_EQ(f->Data()->spectrumReB, before);
    const std::vector<Point> after = Trace(f);
    ASSERT_EQ(after.size(), measured.size());
    for (std::size_t i = 0; i < after.size(); ++i)
        EXPECT_EQ(after[i].magnitude, measured[i].magnitude);
}

TEST_F(SineFrameTest, PropertyRowsAreReadBackAndAFrequencyResponseNeverKeepsOhm)
{
    TSineMeasureForm *z = Create("actSinusoidalImpedance", QStringLiteral("Z1"));
    TSineMeasureForm *fr = Create("actSinusoidalFrequencyResponse", QStringLiteral("FR1"));
    ASSERT_TRUE(z && fr);
    z->BuildPropertyList();
    ASSERT_EQ(z->PropertyRows.size(), 18);
    EXPECT_EQ(z->PropertyRows[12], QStringLiteral("\"Ref. Resist. [Ohm]\",0,0,0,1,2,1,0"));
    EXPECT_EQ(z->PropertyValues[3], QStringLiteral("Normal,Detached,Linked,1"));
    z->PropertyValues[2] = QStringLiteral("\"Woofer\"");
    z->PropertyValues[6] = QStringLiteral("\"1/12 oct.\",\"1/24 oct.\",\"1/48 oct.\",2");
    z->PropertyValues[7] = QStringLiteral("\"20\"");
    z->PropertyValues[11] = QStringLiteral("ChA,ChB,1");
    z->PropertyValues[12] = QStringLiteral("\"8.2\"");
    z->ApplyPropertyList(nullptr, 0, 1);
    EXPECT_EQ(z->Title, QStringLiteral("Woofer"));
    EXPECT_EQ(z->windowTitle(), QStringLiteral("Z1 - Woofer"));
    EXPECT_EQ(z->settings.SweepMeasurementResolution, 2);
    EXPECT_EQ(z->settings.StartFrequency, 20);
    EXPECT_EQ(z->ReferenceChannel, 1);
    EXPECT_EQ(z->settings.ReferenceResistor, 8.2);

    // The other impedance instrument is offered as a link; a frequency response is not.
    fr->BuildPropertyList();
    EXPECT_EQ(fr->PropertyValues[5], QStringLiteral("\"None\",\"None\""));
    EXPECT_EQ(fr->PropertyRows[12], QStringLiteral("\"Mic-Input correction\",7,0,0,0"));
    fr->PropertyValues[10] = QStringLiteral("Ohm,dBV,dBu,dBSpl,0");
    fr->ApplyPropertyList(nullptr, 1, 1);
    EXPECT_EQ(fr->Scaling, 1);
    EXPECT_EQ(fr->PropertyValues[10], QStringLiteral("Ohm,dBV,dBu,dBSpl,1")) << "the rows were rebuilt";

    // A start frequency below 1 Hz is refused.
    z->BuildPropertyList();
    z->PropertyValues[7] = QStringLiteral("\"0.5\"");
    z->ApplyPropertyList(nullptr, 0, 0);
    EXPECT_EQ(z->settings.StartFrequency, 20);
}

TEST_F(SineFrameTest, ReportNamesTheLimitVerdict)
{
    TSineMeasureForm *fr = Create("actSinusoidalFrequencyResponse", QStringLiteral("FR1"));
    TSineMeasureForm *z = Create("actSinusoidalImpedance", QStringLiteral("Z1"));
    ASSERT_TRUE(z && fr);

    // Nothing measured: never a pass, whatever the limit lines say.
    TResultNode cycle;
    EXPECT_EQ(fr->ReportResult(&cycle, nullptr), -1);
    EXPECT_EQ(fr->resultJson, QByteArray("{\"MeasureName\":\"FR1\",\"MeasureTitle\":\"Frequency Response\","
                                         "\"MeasureClass\":1,\"MeasureType\":2,\"Measurement\":0,\"Limits\":0,"
                                         "\"OverallResult\":0}"));
    ASSERT_EQ(cycle.children.size(), 1u);
    EXPECT_EQ(cycle.children[0].imageIndex, TResultNode::Failed);
    ASSERT_EQ(cycle.children[0].children.size(), 2u);
    EXPECT_EQ(cycle.children[0].children[0].text, QStringLiteral("Measurement: FAILED"));
    EXPECT_EQ(cycle.children[0].children[1].text, QStringLiteral("Limit: FAILED"));

    SetDut("jig=z;rs=680;re=8");
    ASSERT_TRUE(Measure(z));
    cycle = {};
    EXPECT_EQ(z->ReportResult(&cycle, nullptr), 0);
    EXPECT_EQ(z->resultJson, QByteArray("{\"MeasureName\":\"Z1\",\"MeasureTitle\":\"Impedance\","
                                        "\"MeasureClass\":1,\"MeasureType\":1,\"Limits\":1,\"OverallResult\":1}"));
    EXPECT_EQ(cycle.children[0].text, QStringLiteral("Impedance"));
    EXPECT_EQ(cycle.children[0].imageIndex, TResultNode::Passed);
    ASSERT_EQ(cycle.children[0].children.size(), 1u);
    EXPECT_EQ(cycle.children[0].children[0].text, QStringLiteral("Limits: PASSED"));
    EXPECT_EQ(cycle.children[0].children[0].imageIndex, TResultNode::Passed);

    // An upper line at 7 Ohm under the 8 Ohm trace, over the whole sweep; the operator panel's words.
    {
        auto line = std::make_unique<TLimit>(1, 1);
        line->frequencies = {10, 20000};
        line->levels = {7, 7};
        z->Data()->limits.push_back(std::move(line));
    }
    TResultNode panel;
    panel.passText = QStringLiteral("GOOD");
    panel.failText = QStringLiteral("SCRAP");
    cycle = {};
    EXPECT_EQ(z->ReportResult(&cycle, &panel), -1);
    EXPECT_EQ(z->resultJson, QByteArray("{\"MeasureName\":\"Z1\",\"MeasureTitle\":\"Impedance\","
                                        "\"MeasureClass\":1,\"MeasureType\":1,\"Limits\":0,\"OverallResult\":0}"));
    EXPECT_EQ(cycle.children[0].imageIndex, TResultNode::Failed);
    EXPECT_EQ(cycle.children[0].children[0].text, QStringLiteral("Limits: SCRAP"));
    EXPECT_EQ(cycle.children[0].children[0].imageIndex, TResultNode::Failed);
}

TEST_F(SineFrameTest, ATriggerStartsTheMeasurementAndTheSequenceGoesOn)
{
    SetDut("jig=z;rs=680;re=8;noise=-30");  // the noise on the inputs meets the level condition
    TSineMeasureForm *f = Create("actSinusoidalImpedance", QStringLiteral("Z1"));
    ASSERT_NE(f, nullptr);
    f->sequencerThreadId = CurrentThreadId();
    f->StartMode = 0;
    f->triggerLevel = 50;  // -48 dB
    f->waitForTrigger = 1;
    Perform(f->Handle(), WM_START_TRIGGER_WAIT, 0, 0);
    ASSERT_TRUE(WaitUntil([f] { return !f->IsRunning() && f->Data()->traceCount > 0; }));
    std::vector<quint32> told;
    Msg m;
    while (PeekMessage(m))
        if (m.message == TM_INSTRUMENT_PENDING || m.message == TM_NEXT_STEP || m.message == TM_INSTRUMENT_DONE)
            told.push_back(m.message);
    EXPECT_EQ(told, (std::vector<quint32>{TM_INSTRUMENT_PENDING, TM_NEXT_STEP, TM_INSTRUMENT_DONE}));
    EXPECT_EQ(f->startedByTrigger.load(), 0);
    f->sequencerThreadId = 0;
}

// Without a wire from the output to the stimulus input, the stimulus passes the device too: a 1 kHz
// low-pass leaves the recording kept where that input carries at least 5 % of its peak, up to the
// frequency where the filter's gain is 0.05 (closed form). The curve ends there, reads the filter
// up to there, and the status says which part was measured and why; a set keeps that.
TEST_F(SineFrameTest, ACurveIsDrawnOnlyWhereTheRecordingHeldTheSweep)
{
    TSineMeasureForm *f = Create("actSinusoidalFrequencyResponse", QStringLiteral("Nowire"));
    ASSERT_NE(f, nullptr);
    SetDut("lowpass=1000");
    ASSERT_TRUE(Measure(f));
    const double rate = 48000;
    const std::array<double, 5> c = CookbookLowPass(1000, 0.7071, rate);
    double lo = 1000, hi = 20000;
    while (hi - lo > 0.1) {
        const double mid = (lo + hi) / 2;
        (std::abs(BiquadResponse(c, mid, rate)) > 0.05 ? lo : hi) = mid;
    }
    const double edge = lo;
    EXPECT_NEAR(f->MeasuredBand().high, edge, 0.02 * edge);
    EXPECT_NEAR(f->MeasuredBand().low, 10, 0.5);
    const QString status = f->StatusText(2);
    EXPECT_TRUE(status.startsWith(QStringLiteral(" Measured 10.0 Hz - 4.3"))) << status.toStdString();
    EXPECT_TRUE(status.contains(QStringLiteral("stimulus input (Ch B)"))) << status.toStdString();

    const double step = std::pow(2.0, 1 / 12.0);
    const auto check = [&](const char *when) {
        const std::vector<Point> trace = Trace(f);
        ASSERT_GT(trace.size(), 100u) << when;
        EXPECT_LE(trace.back().f, edge * 1.02) << when;
        EXPECT_GT(trace.back().f, edge / step / 1.02) << when;
        for (const Point &p : trace) {
            const double db = 20 * std::log10(std::abs(BiquadResponse(c, p.f, rate)));
            EXPECT_NEAR(p.magnitude, SineLevel(0, 0) + db, 0.3) << when << " at " << p.f << " Hz";
            EXPECT_NEAR(p.phase, 0.0, 0.5) << when << " at " << p.f << " Hz";
        }
    };
    check("as measured");
    const auto reopened = SaveAndReopen(dir.filePath(QStringLiteral("nowire.ixm")));
    ASSERT_EQ(reopened.size(), 1);
    f = qobject_cast<TSineMeasureForm *>(reopened.front());
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->StatusText(2), status);
    check("reopened");

    // With the wire, the whole sweep is measured and nothing is said.
    f->MicrophoneChannel = 1;
    SetDut("jig=ab;lowpass=1000");
    ASSERT_TRUE(Measure(f));
    EXPECT_TRUE(f->MeasuredBand().Whole());
    EXPECT_EQ(f->StatusText(2), QString());
    EXPECT_GT(Trace(f).back().f, 20000 / step);
}

// A steep, resonant low-pass (6 kHz, Q 2; the stimulus 12 dB down so that its peak does not clip)
// reads its closed-form response up to the sweep's end: a point whose band reaches past the end is
// read about itself, not from the part of its band below the end.
TEST_F(SineFrameTest, ASteepResponseIsReadAboutEachPointUpToTheSweepsEnd)
{
    TSineMeasureForm *f = Create("actSinusoidalFrequencyResponse", QStringLiteral("Steep"));
    ASSERT_NE(f, nullptr);
    f->MicrophoneChannel = 1;
    f->outputLevelDbfs = -12;
    SetDut("jig=ab;lowpass=6000,2");
    ASSERT_TRUE(Measure(f));
    const double rate = 48000;
    const std::array<double, 5> c = CookbookLowPass(6000, 2, rate);
    int checked = 0;
    for (const Point &p : Trace(f)) {
        const Complex h = BiquadResponse(c, p.f, rate);
        EXPECT_NEAR(p.magnitude, SineLevel(-12, 0) + 20 * std::log10(std::abs(h)), 0.5) << p.f << " Hz";
        EXPECT_NEAR(p.phase, std::arg(h) * Degrees, 3.0) << p.f << " Hz";
        checked += p.f > 19000;
    }
    EXPECT_GT(checked, 0) << "the last point lies within a step of the end";
}
