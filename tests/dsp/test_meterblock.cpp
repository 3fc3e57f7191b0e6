// The multimeter's block analysis against closed-form references: the level of a tone, its
// frequency, the A and C weightings, harmonic distortion of a known polynomial, THD+N against a
// least-squares sine fit, the phase between the channels around the whole circle, silence, filters
// and the Leq energy mean.
#include "dsp/Blocklevels.h"
#include "dsp/Meterblock.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <numbers>
#include <random>
#include <vector>

namespace {

using R = MultimeterReadings;
constexpr double Rate = 48000;
constexpr double Pi = std::numbers::pi;

qint32 Decoded(double fraction)
{
    const qint32 s = qint32(std::lround(std::clamp(fraction, -1.0, 1.0) * 32767));
    return qint32(qint64(s) * 65536 / 32767);
}

// n frames; channel A = a(i), channel B = b(i) in fractions of full scale.
std::vector<qint32> Block(int n, const std::function<double(int)> &a, const std::function<double(int)> &b)
{
    std::vector<qint32> x(2 * std::size_t(n));
    for (int i = 0; i < n; ++i) {
        x[2 * std::size_t(i)] = Decoded(a(i));
        x[2 * std::size_t(i) + 1] = Decoded(b(i));
    }
    return x;
}

std::function<double(int)> Sine(double amplitude, double f, double phaseDeg = 0)
{
    return [=](int i) { return amplitude * std::sin(2 * Pi * f * i / Rate + phaseDeg * Pi / 180); };
}

double Db(double ratio)
{
    return 20 * std::log10(ratio);
}

struct Meter {
    meterblocksettings settings;
    meterstate state;
    R readings;
    meterblock Run(const std::vector<qint32> &x, int n = 8192)
    {
        return ComputeMeterBlock(x, n, settings, state, readings);
    }
};

// The level a sine of this amplitude (fraction of full scale) has on the calibration's scale.
double SineLevel(double amplitude)
{
    return FullScaleSineBlockLevelDb + Db(amplitude);
}

}  // namespace

// A -20 dBFS tone reads its closed-form level (with the channel's calibration) and its frequency
// within half a bin, on or between bins, with either source channel.
TEST(MeterBlock, ToneLevelAndFrequency)
{
    const double amplitude = 0.1;
    for (const double f : {1000.0, 8000.0, 997.0, 48000.0 / 8192 * 300}) {
        Meter m;
        m.settings.calibrationA = 3.5;
        const meterblock b = m.Run(Block(8192, Sine(amplitude, f), Sine(0.5, 440)));
        ASSERT_TRUE(b.signal);
        EXPECT_NEAR(m.readings[R::LevelDbV], SineLevel(amplitude) + 3.5, 0.01) << f;
        EXPECT_NEAR(m.readings[R::LevelDbu], m.readings[R::LevelDbV] + 2.218487499, 1e-9);
        EXPECT_NEAR(m.readings[R::VoltageVrms], std::pow(10, m.readings[R::LevelDbV] / 20), 1e-12);
        EXPECT_LE(std::abs(m.readings[R::FrequencyHz] - f), Rate / 8192 / 2) << f;
        EXPECT_DOUBLE_EQ(m.readings[R::FrequencyRpm], m.readings[R::FrequencyHz] * 60);
    }
    Meter b;
    b.settings.sourceChannel = 1;
    b.settings.calibrationB = -1;
    b.Run(Block(8192, Sine(0.5, 440), Sine(amplitude, 8000)));
    EXPECT_NEAR(b.readings[R::LevelDbV], SineLevel(amplitude) - 1, 0.01);
    EXPECT_NEAR(b.readings[R::FrequencyHz], 8000, Rate / 8192 / 2);
}

// The unfiltered level is the calibration's own level of the block.
TEST(MeterBlock, UnfilteredLevelIsTheCalibrationLevel)
{
    std::mt19937 rng(3);
    std::normal_distribution<double> g(0, 0.05);
    const auto x = Block(
        8192, [&](int) { return g(rng); }, Sine(0.3, 1234));
    Meter m;
    m.Run(x);
    EXPECT_NEAR(m.readings[R::LevelDbV], MeasureBlockLevels(x, 8192).levelA, 1e-6);
}

// A low-pass above the tone costs nothing; a high-pass removes a hum below it; a low-pass below
// the tone leaves only what lies under it.
TEST(MeterBlock, FiltersKeepTheBandBetweenThem)
{
    Meter plain;
    plain.Run(Block(8192, Sine(0.1, 1000), Sine(0.1, 1000)));
    Meter lowPass;
    lowPass.settings.lowPassHz = 20000;
    lowPass.Run(Block(8192, Sine(0.1, 1000), Sine(0.1, 1000)));
    EXPECT_NEAR(lowPass.readings[R::LevelDbV], plain.readings[R::LevelDbV], 0.01);

    const auto hum = [](int i) { return 0.1 * std::sin(2 * Pi * 1000 * i / Rate) + 0.3 * std::sin(2 * Pi * 50 * i / Rate); };
    Meter highPass;
    highPass.settings.highPassHz = 400;
    highPass.Run(Block(8192, hum, hum));
    EXPECT_NEAR(highPass.readings[R::LevelDbV], plain.readings[R::LevelDbV], 0.01);
    EXPECT_NEAR(highPass.readings[R::FrequencyHz], 1000, 3) << "the hum is not the strongest line";

    Meter below;
    below.settings.lowPassHz = 400;
    below.Run(Block(8192, hum, hum));
    EXPECT_NEAR(below.readings[R::LevelDbV], SineLevel(0.3), 0.01);
}

// Weighted levels against IEC 61672-1 (class 1 design goals) at 100 Hz, 1 kHz and 8 kHz.
TEST(MeterBlock, WeightingsFollowTheStandard)
{
    struct Case {
        double f, a, c;
    };
    for (const Case &k : {Case{100, -19.1, -0.3}, Case{1000, 0.0, 0.0}, Case{8000, -1.1, -3.0}}) {
        Meter m;
        m.Run(Block(32768, Sine(0.2, k.f), Sine(0.2, k.f)), 32768);
        EXPECT_NEAR(m.readings[R::LevelDbA] - m.readings[R::LevelDbSpl], k.a, 0.1) << k.f;
        EXPECT_NEAR(m.readings[R::LevelDbC] - m.readings[R::LevelDbSpl], k.c, 0.1) << k.f;
    }
    EXPECT_NEAR(10 * std::log10(AWeightingPower(1000)), 0, 1e-12);
    EXPECT_NEAR(10 * std::log10(CWeightingPower(1000)), 0, 1e-12);
}

// SPL from dBV through the microphone's sensitivity and preamp gain.
TEST(MeterBlock, SoundPressureUsesTheMicrophone)
{
    Meter m;
    m.settings.microphoneSensitivity = 50;  // mV/Pa
    m.settings.preampGain = 6;
    m.Run(Block(8192, Sine(0.1, 1000), Sine(0.1, 1000)));
    const double pascal = std::pow(10, m.readings[R::LevelDbV] / 20) * 1000 / std::pow(10, 0.3) / 50;
    EXPECT_NEAR(m.readings[R::LevelDbSpl], Db(pascal / 0.00002), 1e-9);
}

// y = x + a2 x^2 + a3 x^3 of a bin-centred tone: THD within 1 % of the closed form.
TEST(MeterBlock, ThdOfAKnownPolynomial)
{
    const double f = Rate / 8192 * 171;  // bin-centred, about 1002 Hz
    struct Case {
        double a2, a3;
    };
    for (const Case &k : {Case{0.01, 0.0}, Case{0.0, 0.05}, Case{0.03, 0.02}, Case{0.2, 0.1}}) {
        const double A = 0.5;
        const auto y = [&](int i) {
            const double x = A * std::sin(2 * Pi * f * i / Rate);
            return x + k.a2 * x * x + k.a3 * x * x * x;
        };
        const double h2 = k.a2 * A * A / 2, h3 = k.a3 * A * A * A / 4;
        const double fundamental = A + 3 * k.a3 * A * A * A / 4;
        const double thd = std::hypot(h2, h3) / fundamental * 100;
        Meter m;
        m.Run(Block(8192, y, y));
        EXPECT_NEAR(m.readings[R::ThdPercent], thd, 0.01 * thd) << k.a2 << " " << k.a3;
        EXPECT_NEAR(m.readings[R::ThdDb], Db(m.readings[R::ThdPercent] / 100), 1e-9);
    }
}

// THD+N: all outside the fundamental's main lobe against the lobe, within 0.3 dB of what a
// least-squares sine fit of the same block leaves over.
TEST(MeterBlock, ThdPlusNoiseMatchesASineFit)
{
    const int n = 8192;
    const double f = Rate / n * 171;
    for (const double noise : {0.001, 0.01, 0.05}) {
        std::mt19937 rng(7);
        std::normal_distribution<double> g(0, noise);
        std::vector<double> y(n);
        for (int i = 0; i < n; ++i) {
            const double x = 0.5 * std::sin(2 * Pi * f * i / Rate + 0.3);
            y[std::size_t(i)] = x + 0.02 * x * x * x + g(rng);
        }
        const auto block = Block(
            n, [&](int i) { return y[std::size_t(i)]; }, [&](int i) { return y[std::size_t(i)]; });
        // Least squares of the decoded block on sin, cos and a constant (orthogonal at a bin centre).
        double s = 0, c = 0, m0 = 0;
        for (int i = 0; i < n; ++i) {
            const double v = block[2 * std::size_t(i)];
            s += v * std::sin(2 * Pi * f * i / Rate);
            c += v * std::cos(2 * Pi * f * i / Rate);
            m0 += v;
        }
        s *= 2.0 / n, c *= 2.0 / n, m0 /= n;
        double residual = 0;
        for (int i = 0; i < n; ++i) {
            const double v = block[2 * std::size_t(i)] - s * std::sin(2 * Pi * f * i / Rate) -
                             c * std::cos(2 * Pi * f * i / Rate) - m0;
            residual += v * v;
        }
        const double fit = Db(std::sqrt(residual / n) / std::sqrt((s * s + c * c) / 2));
        Meter m;
        m.Run(block);
        EXPECT_NEAR(m.readings[R::ThdNDb], fit, 0.3) << noise;
        EXPECT_NEAR(m.readings[R::ThdNPercent], 100 * std::pow(10, m.readings[R::ThdNDb] / 20), 1e-9);
    }
}

// The phase of B against A (source A) or A against B (source B), around the whole circle, in
// (-180, 180].
TEST(MeterBlock, PhaseAroundTheCircle)
{
    for (const double shift : {-179.0, -135.0, -90.0, -30.0, 0.0, 0.2, 45.0, 90.0, 135.0, 179.5, 180.0}) {
        for (const double f : {1000.0, 997.3}) {
            Meter m;
            m.Run(Block(8192, Sine(0.3, f), Sine(0.2, f, shift)));
            const double got = m.readings[R::PhaseDegrees];
            EXPECT_GT(got, -180);
            EXPECT_LE(got, 180);
            EXPECT_NEAR(std::remainder(got - shift, 360.0), 0, 0.5) << shift << " at " << f;
            EXPECT_NEAR(m.readings[R::PhaseRadians], got * Pi / 180, 1e-12);
            Meter b;
            b.settings.sourceChannel = 1;
            b.Run(Block(8192, Sine(0.3, f), Sine(0.2, f, shift)));
            EXPECT_NEAR(std::remainder(b.readings[R::PhaseDegrees] + shift, 360.0), 0, 0.5) << shift;
        }
    }
}

// A silent block has no level (never 0 dB): its levels are -infinity and Vrms 0; frequency,
// distortion and phase keep their values; the block still counts for the Leq.
TEST(MeterBlock, SilenceIsNoSignal)
{
    Meter m;
    m.Run(Block(8192, Sine(0.5, 1000, 0), [](int i) { return 0.5 * std::sin(2 * Pi * 1000 * i / Rate + 1); }));
    const R before = m.readings;
    const meterblock b = m.Run(std::vector<qint32>(2 * 8192, 0));
    EXPECT_FALSE(b.signal);
    EXPECT_EQ(m.readings[R::LevelDbV], -INFINITY);
    EXPECT_EQ(m.readings[R::LevelDbSpl], -INFINITY);
    EXPECT_EQ(m.readings[R::VoltageVrms], 0);
    for (R::Index i : {R::FrequencyHz, R::ThdPercent, R::ThdNDb, R::PhaseDegrees})
        EXPECT_EQ(m.readings[i], before[i]);
    EXPECT_EQ(m.state.blockCount, 2);
    EXPECT_NEAR(m.readings[R::Leq], before[R::LevelDbSpl] - 10 * std::log10(2.0), 1e-9);

    // Filters that leave nothing: no signal either.
    Meter f;
    f.settings.highPassHz = 5000;
    f.settings.lowPassHz = 5001;
    EXPECT_FALSE(f.Run(Block(8192, Sine(0.5, 1000), Sine(0.5, 1000))).signal);
    // A block that does not fit changes nothing.
    Meter bad;
    EXPECT_FALSE(bad.Run(std::vector<qint32>(100, 1), 8192).signal);
    EXPECT_FALSE(bad.Run(std::vector<qint32>(2 * 6000, 1), 6000).signal);
    EXPECT_EQ(bad.state.blockCount, 0);
}

// Leq is the energy mean of the block levels since the state was reset.
TEST(MeterBlock, LeqIsTheEnergyMean)
{
    Meter m;
    std::vector<double> spl;
    for (const double a : {0.5, 0.05, 0.2, 0.01}) {
        m.Run(Block(8192, Sine(a, 1000), Sine(a, 1000)));
        spl.push_back(m.readings[R::LevelDbSpl]);
    }
    double e = 0;
    for (double l : spl)
        e += std::pow(10, l / 10);
    EXPECT_NEAR(m.readings[R::Leq], 10 * std::log10(e / 4), 1e-9);
    EXPECT_LT(m.readings[R::LeqA], m.readings[R::Leq] + 0.05);
    ResetMeterState(m.state);
    m.Run(Block(8192, Sine(0.1, 1000), Sine(0.1, 1000)));
    EXPECT_NEAR(m.readings[R::Leq], m.readings[R::LevelDbSpl], 1e-9);
}

// Minimum and maximum: the first three values set both, later ones widen them; a reset starts over
// at 0; values without a signal are left out.
TEST(MeterBlock, Statistics)
{
    meterstate s;
    for (double x : {5.0, 2.0, 3.0})
        UpdateMeterStatistics(s, x);
    EXPECT_EQ(s.statMin, 3.0);
    EXPECT_EQ(s.statMax, 3.0);
    for (double x : {1.0, 7.0, double(-INFINITY), 4.0})
        UpdateMeterStatistics(s, x);
    EXPECT_EQ(s.statMin, 1.0);
    EXPECT_EQ(s.statMax, 7.0);
    StatsReset(s);
    EXPECT_EQ(s.statMin, 0.0);
    EXPECT_EQ(s.statMax, 0.0);
    UpdateMeterStatistics(s, 9.0);
    EXPECT_EQ(s.statMin, 9.0);
}
