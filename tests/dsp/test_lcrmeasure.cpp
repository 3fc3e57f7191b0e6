// The LCR meter's maths on the loopback's simulated measuring jig: the sweep search picks the
// frequency and the kind of a resistor, a capacitor and an inductor, and a block at that frequency
// reads the part within 0.5 %.
#include "dsp/Lcrmeasure.h"
#include "dsp/Dsptesthelpers.h"
#include "dsp/Wavfile.h"
#include "platform/Loopbackdut.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

namespace {

using R = MultimeterReadings;

// The stimulus played on output A through the jig: channel A the generator, B the part.
std::vector<qint32> ThroughJig(const LoopbackDut &dut, const std::vector<double> &stimulus)
{
    TLoopbackDutProcessor jig(dut, Rate);
    std::vector<double> a(stimulus.size()), b(stimulus.size());
    jig.Process(stimulus.data(), stimulus.data(), a.data(), b.data(), int(stimulus.size()));
    std::vector<qint32> x(2 * stimulus.size());
    for (std::size_t i = 0; i < stimulus.size(); ++i)
        x[2 * i] = Word16(a[i]), x[2 * i + 1] = Word16(b[i]);
    return x;
}

// 0.2 s of silence, the search's logarithmic sweep 10 Hz .. rate / 2, 0.2 s of silence.
std::vector<double> Sweep()
{
    const int n = LcrSweepFrames;
    const double f1 = 10, f2 = Rate / 2, T = n / Rate, k = std::log(f2 / f1);
    std::vector<double> x(9600, 0.0);
    for (int i = 0; i < n; ++i) {
        const double t = i / Rate;
        x.push_back(0.9 * std::sin(2 * Pi * f1 * T / k * (std::exp(t * k / T) - 1)));
    }
    x.resize(x.size() + 9600, 0.0);
    return x;
}

std::vector<double> Tone(double f, int frames)
{
    std::vector<double> x(std::size_t(frames) + 8192);
    for (std::size_t i = 0; i < x.size(); ++i)
        x[i] = 0.9 * std::sin(2 * Pi * f * double(i) / Rate);
    return x;
}

LoopbackDut Jig(double rs, double re, double le, double c)
{
    LoopbackDut dut;
    dut.jig = LoopbackDut::ImpedanceJig;
    dut.rs = rs, dut.re = re, dut.le = le, dut.c = c;
    return dut;
}

// One block at f (after the jig has settled), through the meter's analysis and the LCR step.
R MeasureBlock(const LoopbackDut &dut, double f, const lcrsettings &s, bool *ready = nullptr)
{
    const auto x = ThroughJig(dut, Tone(f, 8192));
    meterblocksettings ms;
    ms.sampleRate = Rate;
    ms.sourceChannel = s.referenceChannel;
    meterstate state;
    R r;
    const meterblock b = ComputeMeterBlock(std::span<const qint32>(x).subspan(2 * 8192), 8192, ms, state, r);
    const bool ok = LcrBlockStep(b, s, r);
    if (ready)
        *ready = ok;
    return r;
}

}  // namespace

// The search finds each part's kind and a frequency where its phase is telling; a block at that
// frequency reads the part within 0.5 %.
TEST(LcrMeasure, SearchThenMeasureResistorCapacitorInductor)
{
    struct Case {
        const char *name;
        LoopbackDut dut;
        int type;
        R::Index reading;
        double value;
        double low, high;  // where the part's phase lies between 86 and 89 degrees
    };
    const Case cases[] = {
        {"100 Ohm", Jig(680, 100, 0, 0), 1, R::ResistanceOhm, 100, 10, Rate / 2},
        {"1 uF", Jig(10000, 0, 0, 1e-6), 3, R::CapacitanceF, 1e-6, 228, 912},
        {"10 mH", Jig(680, 0, 0.01, 0), 2, R::InductanceH, 0.01, 189, 757},
    };
    for (const Case &c : cases) {
        lcrsettings s;
        s.referenceResistor = c.dut.rs;
        const lcrsweepresult found = AnalyzeLcrSweep(ThroughJig(c.dut, Sweep()), Rate, s);
        ASSERT_TRUE(found.ok) << c.name;
        EXPECT_EQ(found.detectedType, c.type) << c.name;
        // Not where the part takes too little voltage for its phase to mean anything.
        EXPECT_GE(found.detectedFrequency, c.low) << c.name;
        EXPECT_LE(found.detectedFrequency, c.high) << c.name;
        if (c.type != 1) {
            // The first of exactly three points between 86 and 89 degrees.
            const auto it = std::find(found.frequency.begin(), found.frequency.end(), found.detectedFrequency);
            ASSERT_NE(it, found.frequency.end());
            const double phase = std::abs(found.phase[std::size_t(it - found.frequency.begin())]);
            EXPECT_GT(phase, 86) << c.name;
            EXPECT_LT(phase, 89) << c.name;
        }
        s.frequency = found.detectedFrequency;
        bool ready = false;
        const R r = MeasureBlock(c.dut, found.detectedFrequency, s, &ready);
        ASSERT_TRUE(ready) << c.name;
        EXPECT_NEAR(r[c.reading], c.value, 0.005 * c.value) << c.name << " at " << found.detectedFrequency;
    }
}

// With an external stimulus (no frequency of its own) the meter measures at the frequency the block
// reads: a part driven half-way between two bins of the block reads within 0.5 %, not the 6 % (at
// 49.8 Hz) or 2.4 % (at 120.1 Hz) that the nearest bin's frequency would give.
TEST(LcrMeasure, ExternalStimulusBetweenBins)
{
    struct Case {
        const char *name;
        LoopbackDut dut;
        double f;
        R::Index reading;
        double value;
    };
    const Case cases[] = {
        {"1 uF", Jig(10000, 0, 0, 1e-6), 49.8, R::CapacitanceF, 1e-6},
        {"10 mH", Jig(68, 0, 0.01, 0), 120.1, R::InductanceH, 0.01},
    };
    for (const Case &c : cases) {
        lcrsettings s;
        s.referenceResistor = c.dut.rs;
        bool ready = false;
        const R r = MeasureBlock(c.dut, c.f, s, &ready);
        ASSERT_TRUE(ready) << c.name;
        EXPECT_NEAR(r[c.reading], c.value, 0.005 * c.value) << c.name;
    }
}

// Reference channel B: the roles of the channels swap. Channel A reads 2 dB low, so the stored
// difference (A minus B) is -2 dB, and the compensation brings A back onto B's scale.
TEST(LcrMeasure, ReferenceChannelBAndLevelDifference)
{
    const LoopbackDut dut = Jig(680, 220, 0, 0);
    // Swap the jig's channels and make A 2 dB weaker than it should be.
    auto x = ThroughJig(dut, Tone(1000, 8192));
    const double g = std::pow(10, -2.0 / 20);
    for (std::size_t i = 0; i < x.size(); i += 2)
        std::swap(x[i], x[i + 1]), x[i] = qint32(std::lround(x[i] * g));
    meterblocksettings ms;
    ms.sourceChannel = 1;
    meterstate state;
    R r;
    const meterblock b = ComputeMeterBlock(std::span<const qint32>(x).subspan(2 * 8192), 8192, ms, state, r);
    lcrsettings s;
    s.referenceChannel = 1;
    s.levelDifferenceDb = -2;
    s.frequency = 1000;
    ASSERT_TRUE(LcrBlockStep(b, s, r));
    EXPECT_NEAR(r[R::ResistanceOhm], 220, 0.005 * 220);
}

// Too little difference between the channels (an open circuit) or no reference: waiting, and the
// readings stay.
TEST(LcrMeasure, WaitingKeepsTheReadings)
{
    R r;
    r[R::ResistanceOhm] = 42;
    meterblock open;
    open.signalA = open.signalB = true;
    open.levelA = open.levelB = -6;
    open.binA = open.binB = {1, 0};
    EXPECT_FALSE(LcrBlockStep(open, lcrsettings{}, r));
    EXPECT_FALSE(LcrBlockStep(meterblock{}, lcrsettings{}, r)) << "nothing captured";
    EXPECT_EQ(r[R::ResistanceOhm], 42);
}

// Recordings the search cannot use: silence, a recording too short for a grid.
TEST(LcrMeasure, SearchFailures)
{
    EXPECT_FALSE(AnalyzeLcrSweep(std::vector<qint32>(2 * 1000, 0), Rate, lcrsettings{}).ok);
    EXPECT_FALSE(AnalyzeLcrSweep(std::vector<qint32>{}, Rate, lcrsettings{}).ok);
    EXPECT_FALSE(AnalyzeLcrSweep(std::vector<qint32>(2 * 1000, 5), 0, lcrsettings{}).ok);
}
