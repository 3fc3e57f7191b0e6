// The multimeter's block analysis against closed-form references: the level of a tone, its
// frequency, the A and C weightings against the IEC 61672 table, harmonic distortion of known
// harmonics and of a known polynomial, THD+N against a least-squares sine fit, on and between bins
// from 20 Hz to 20 kHz, the phase between the channels around the whole circle, silence, filters
// and the Leq against the energy mean of the samples.
#include "dsp/Blocklevels.h"
#include "dsp/Dsptesthelpers.h"
#include "dsp/Meterblock.h"
#include "dsp/Wavfile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <functional>
#include <numbers>
#include <random>
#include <string>
#include <vector>

namespace {

using R = MultimeterReadings;

// n frames; channel A = a(i), channel B = b(i) in fractions of full scale.
std::vector<qint32> Block(int n, const std::function<double(int)> &a, const std::function<double(int)> &b)
{
    std::vector<qint32> x(2 * std::size_t(n));
    for (int i = 0; i < n; ++i) {
        x[2 * std::size_t(i)] = Word16(a(i));
        x[2 * std::size_t(i) + 1] = Word16(b(i));
    }
    return x;
}

std::function<double(int)> Sine(double amplitude, double f, double phaseDeg = 0, double rate = Rate)
{
    return [=](int i) { return amplitude * std::sin(2 * Pi * f * i / rate + phaseDeg * Pi / 180); };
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

// Least squares of the decoded channel A of a block on dc, cos and sin at the known frequency f:
// the fitted amplitude and the RMS of what it leaves over, both in decoded units.
struct sinefit {
    double amplitude = 0, residual = 0;
};
sinefit SineFit(const std::vector<qint32> &block, int n, double f, double rate = Rate)
{
    // Normal equations of the three columns 1, cos, sin, solved by Cramer's rule.
    double g[3][3] = {}, p[3] = {};
    for (int i = 0; i < n; ++i) {
        const double col[3] = {1, std::cos(2 * Pi * f * i / rate), std::sin(2 * Pi * f * i / rate)};
        for (int a = 0; a < 3; ++a) {
            p[a] += col[a] * block[2 * std::size_t(i)];
            for (int b = 0; b < 3; ++b)
                g[a][b] += col[a] * col[b];
        }
    }
    const auto det = [](const double m[3][3]) {
        return m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) - m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
               m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
    };
    double c[3];
    for (int k = 0; k < 3; ++k) {
        double m[3][3];
        for (int a = 0; a < 3; ++a)
            for (int b = 0; b < 3; ++b)
                m[a][b] = b == k ? p[a] : g[a][b];
        c[k] = det(m) / det(g);
    }
    double residual = 0;
    for (int i = 0; i < n; ++i) {
        const double v = block[2 * std::size_t(i)] - c[0] - c[1] * std::cos(2 * Pi * f * i / rate) -
                         c[2] * std::sin(2 * Pi * f * i / rate);
        residual += v * v;
    }
    return {std::hypot(c[1], c[2]), std::sqrt(residual / n)};
}

// Frequencies from 20 Hz to 20 kHz, most of them between bins of an 8192-point block at 48 kHz.
const double Spread[] = {20.0, 31.7, 63.1, 97.3, 250.6, 440.1, 997.0, 1000.0, 2512.2, 4999.1, 8123.4, 12001.7, 15848.9, 19997.0};

// The rates the meter offers.
const double Rates[] = {44100, 48000, 96000, 192000};

// A transform of our own for the references: in place, radix 2, x.size() a power of two.
void Transform(std::vector<std::complex<double>> &x)
{
    const std::size_t n = x.size();
    for (std::size_t i = 1, j = 0; i < n; ++i) {
        std::size_t bit = n >> 1;
        for (; j & bit; bit >>= 1)
            j ^= bit;
        j ^= bit;
        if (i < j)
            std::swap(x[i], x[j]);
    }
    std::vector<std::complex<double>> twiddle(n / 2);
    for (std::size_t k = 0; k < n / 2; ++k)
        twiddle[k] = std::polar(1.0, -2 * Pi * double(k) / double(n));
    for (std::size_t len = 2; len <= n; len <<= 1) {
        for (std::size_t i = 0; i < n; i += len) {
            for (std::size_t k = 0; k < len / 2; ++k) {
                const std::complex<double> u = x[i + k], v = x[i + k + len / 2] * twiddle[k * (n / len)];
                x[i + k] = u + v;
                x[i + k + len / 2] = u - v;
            }
        }
    }
}

// The A and C weightings of IEC 61672-1 as it writes them: the closed forms with their 1 kHz
// constants A1000 = -2.000 dB and C1000 = -0.062 dB, as power ratios.
double IecA(double f)
{
    const double f2 = f * f;
    const double ra = 12194.0 * 12194.0 * f2 * f2 /
                      ((f2 + 20.6 * 20.6) * std::sqrt((f2 + 107.7 * 107.7) * (f2 + 737.9 * 737.9)) * (f2 + 12194.0 * 12194.0));
    return std::pow(10, (20 * std::log10(ra) + 2.000) / 10);
}
double IecC(double f)
{
    const double f2 = f * f;
    const double rc = 12194.0 * 12194.0 * f2 / ((f2 + 20.6 * 20.6) * (f2 + 12194.0 * 12194.0));
    return std::pow(10, (20 * std::log10(rc) + 0.062) / 10);
}

// Sound pressure at the meter's default 10 mV/Pa of a mean square of sample words, on the level
// scale (3/8 of it, the Hann-weighted block level of a steady signal).
double SplOfMeanSquare(double meanSquare)
{
    const double level = 10 * std::log10(0.375 * meanSquare) - 85;
    return Db(std::pow(10, level / 20) * 1000 / 10 / 0.00002);
}

}  // namespace

// A -20 dBFS tone reads its closed-form level (with the channel's calibration) and its frequency
// within 0.01 %, on or between bins, with either source channel.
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
        EXPECT_NEAR(m.readings[R::FrequencyHz], f, 1e-4 * f) << f;
        EXPECT_DOUBLE_EQ(m.readings[R::FrequencyRpm], m.readings[R::FrequencyHz] * 60);
    }
    Meter b;
    b.settings.sourceChannel = 1;
    b.settings.calibrationB = -1;
    b.Run(Block(8192, Sine(0.5, 440), Sine(amplitude, 8000)));
    EXPECT_NEAR(b.readings[R::LevelDbV], SineLevel(amplitude) - 1, 0.01);
    EXPECT_NEAR(b.readings[R::FrequencyHz], 8000, 8000e-4);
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

// Weighted tones against the IEC 61672-1 table (A and C, to 0.1 dB, at the exact base-ten band
// frequencies) from 20 Hz to 20 kHz at every rate the meter offers, at the default integration's
// block (8192 frames at 48 kHz, where the window's main lobe spans 23 Hz); and white noise, whose
// weighted level is the mean of the weighting over the band.
TEST(MeterBlock, WeightingsFollowTheStandard)
{
    struct Case {
        int band;  // the IEC band number: 1000 x 10^((band - 30) / 10) Hz
        double a, c;
    };
    const Case table[] = {
        {13, -50.5, -6.2}, {14, -44.7, -4.4}, {15, -39.4, -3.0}, {16, -34.6, -2.0}, {17, -30.2, -1.3},
        {18, -26.2, -0.8}, {19, -22.5, -0.5}, {20, -19.1, -0.3}, {21, -16.1, -0.2}, {22, -13.4, -0.1},
        {23, -10.9, 0.0},  {24, -8.6, 0.0},   {25, -6.6, 0.0},   {26, -4.8, 0.0},   {27, -3.2, 0.0},
        {28, -1.9, 0.0},   {29, -0.8, 0.0},   {30, 0.0, 0.0},    {31, 0.6, 0.0},    {32, 1.0, -0.1},
        {33, 1.2, -0.2},   {34, 1.3, -0.3},   {35, 1.2, -0.5},   {36, 1.0, -0.8},   {37, 0.5, -1.3},
        {38, -0.1, -2.0},  {39, -1.1, -3.0},  {40, -2.5, -4.4},  {41, -4.3, -6.2},  {42, -6.6, -8.5},
        {43, -9.3, -11.2}};
    for (const double rate : Rates) {
        const int n = MeterBlockLength(0, rate);
        for (const Case &k : table) {
            const double f = 1000 * std::pow(10.0, (k.band - 30) / 10.0);
            Meter m;
            m.settings.sampleRate = rate;
            m.Run(Block(n, Sine(0.2, f, 30, rate), Sine(0.2, f, 0, rate)), n);
            EXPECT_NEAR(m.readings[R::LevelDbA] - m.readings[R::LevelDbSpl], k.a, 0.1) << f << " Hz at " << rate;
            EXPECT_NEAR(m.readings[R::LevelDbC] - m.readings[R::LevelDbSpl], k.c, 0.1) << f << " Hz at " << rate;
        }
    }
    EXPECT_NEAR(10 * std::log10(AWeightingPower(1000)), 0, 1e-12);
    EXPECT_NEAR(10 * std::log10(CWeightingPower(1000)), 0, 1e-12);

    std::mt19937 rng(11);
    std::normal_distribution<double> g(0, 0.05);
    const int n = 65536;
    const auto noise = Block(n, [&](int) { return g(rng); }, [](int) { return 0.0; });
    double a = 0, c = 0;
    for (int k = 1; k < n / 2; ++k) {
        a += AWeightingPower(k * Rate / n);
        c += CWeightingPower(k * Rate / n);
    }
    Meter m;
    m.Run(noise, n);
    EXPECT_NEAR(m.readings[R::LevelDbA] - m.readings[R::LevelDbSpl], 10 * std::log10(a / (n / 2)), 0.15);
    EXPECT_NEAR(m.readings[R::LevelDbC] - m.readings[R::LevelDbSpl], 10 * std::log10(c / (n / 2)), 0.15);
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

// Wherever the tone falls between bins, from 20 Hz to 20 kHz at the default block: a pure
// full-scale 16-bit sine reads THD+N below -90 dB and its frequency within 0.01 %; with 1 % and 0.1 % of second and
// third harmonic (where they lie below half the rate), THD reads the harmonics' closed-form share
// within 1 % and THD+N the least-squares sine fit's residual within 0.3 dB. A tone of -59 dBFS
// still reads its frequency within 0.01 %.
TEST(MeterBlock, DistortionAndFrequencyDoNotDependOnTheBins)
{
    const int n = 8192;
    for (const double f : Spread) {
        SCOPED_TRACE(f);
        Meter clean;
        clean.Run(Block(n, Sine(1.0, f, 10), Sine(0.5, f)), n);
        EXPECT_LT(clean.readings[R::ThdNDb], -90);
        EXPECT_NEAR(clean.readings[R::FrequencyHz], f, 1e-4 * f);
        Meter weak;
        weak.Run(Block(n, Sine(std::pow(10, -59 / 20.0), f, 70), Sine(0.5, f)), n);
        EXPECT_NEAR(weak.readings[R::FrequencyHz], f, 1e-4 * f);

        for (const double share : {0.01, 0.001}) {
            const double h2 = 2 * f < Rate / 2 - 50 ? share * 0.6 : 0, h3 = 3 * f < Rate / 2 - 50 ? share * 0.8 : 0;
            if (h2 == 0)
                continue;
            const auto y = [&](int i) {
                const double p = 2 * Pi * f * i / Rate + 0.3;
                return 0.5 * (std::sin(p) + h2 * std::sin(2 * p + 1) + h3 * std::sin(3 * p - 2));
            };
            const auto block = Block(n, y, y);
            Meter m;
            m.Run(block, n);
            const double thd = std::hypot(h2, h3) * 100;
            EXPECT_NEAR(m.readings[R::ThdPercent], thd, 0.01 * thd) << share;
            const sinefit fit = SineFit(block, n, f);
            EXPECT_NEAR(m.readings[R::ThdNDb], Db(fit.residual / (fit.amplitude / std::sqrt(2.0))), 0.3) << share;
            EXPECT_NEAR(m.readings[R::FrequencyHz], f, 1e-4 * f) << share;
        }
    }
}

// Each integration's block lasts as long at every rate: 8192, 32768 and 65536 frames at 44.1 and
// 48 kHz, twice and four times that at the double and quadruple rates.
TEST(MeterBlock, BlocksLastAsLongAtEveryRate)
{
    const int lengths[3] = {8192, 32768, 65536};
    for (int integration = 0; integration < 3; ++integration) {
        for (const double rate : {44100.0, 48000.0})
            EXPECT_EQ(MeterBlockLength(integration, rate), lengths[integration]) << rate;
        for (const double rate : {88200.0, 96000.0})
            EXPECT_EQ(MeterBlockLength(integration, rate), 2 * lengths[integration]) << rate;
        for (const double rate : {176400.0, 192000.0})
            EXPECT_EQ(MeterBlockLength(integration, rate), 4 * lengths[integration]) << rate;
    }
}

// At every rate the meter offers and its default integration's block, from 20 Hz to 20 kHz: a tone
// with 1 % of second and 0.5 % of third harmonic (where they lie below half the rate) reads its
// frequency within 0.01 %, THD within 1 % of the closed form and THD+N within 0.3 dB of a
// least-squares sine fit; where no harmonic lies below half the rate THD is not measured, for want of
// a harmonic. At 192 kHz
// the longer integrations read a 20 Hz and a 1 kHz tone as well.
TEST(MeterBlock, EveryRateAndIntegrationReadsTheTone)
{
    struct Case {
        double rate;
        int integration;
        std::vector<double> tones;
    };
    const std::vector<double> band = {20.0, 23.47, 31.7, 63.1, 250.6, 997.0, 4999.1, 12001.7, 19997.0};
    const Case cases[] = {{44100, 0, band}, {48000, 0, band}, {96000, 0, band}, {192000, 0, band},
                          {192000, 1, {20.0, 997.0}}, {192000, 2, {20.0, 997.0}}};
    for (const Case &c : cases) {
        const int n = MeterBlockLength(c.integration, c.rate);
        for (const double f : c.tones) {
            SCOPED_TRACE(testing::Message() << f << " Hz at " << c.rate << ", " << n << " frames");
            const double h2 = 2 * f < c.rate / 2 ? 0.01 : 0, h3 = 3 * f < c.rate / 2 ? 0.005 : 0;
            const auto y = [&](int i) {
                const double p = 2 * Pi * f * i / c.rate + 0.3;
                return 0.5 * (std::sin(p) + h2 * std::sin(2 * p + 1) + h3 * std::sin(3 * p - 2));
            };
            const auto block = Block(n, y, y);
            Meter m;
            m.settings.sampleRate = c.rate;
            const meterblock b = m.Run(block, n);
            EXPECT_NEAR(m.readings[R::FrequencyHz], f, 1e-4 * f);
            if (h2 > 0) {
                const double thd = std::hypot(h2, h3) * 100;
                EXPECT_NEAR(m.readings[R::ThdPercent], thd, 0.01 * thd);
            } else {
                EXPECT_TRUE(std::isnan(m.readings[R::ThdPercent])) << m.readings[R::ThdPercent];
                EXPECT_TRUE(std::isnan(m.readings[R::ThdDb]));
                EXPECT_EQ(b.thdWhy, notmeasured::NoHarmonic);
            }
            const sinefit fit = SineFit(block, n, f, c.rate);
            EXPECT_NEAR(m.readings[R::ThdNDb], Db(fit.residual / (fit.amplitude / std::sqrt(2.0))), 0.3);
        }
    }
}

// A block shorter than the integrations' (the meter takes any power of two from 8 frames) reads a
// tone with 1 % of second and 0.5 % of third harmonic as the default block does: its frequency
// within 0.01 %, THD within 1 % of the closed form and THD+N within 0.3 dB of a least-squares sine
// fit. The tone lies some bins above 0 Hz and its harmonics below half the rate.
TEST(MeterBlock, ShortBlocksReadTheTone)
{
    for (const int n : {128, 512, 1024, 4096}) {
        const double f = Rate / n * 9.37;
        SCOPED_TRACE(testing::Message() << f << " Hz, " << n << " frames");
        const auto y = [&](int i) {
            const double p = 2 * Pi * f * i / Rate + 0.3;
            return 0.5 * (std::sin(p) + 0.01 * std::sin(2 * p + 1) + 0.005 * std::sin(3 * p - 2));
        };
        const auto block = Block(n, y, y);
        Meter m;
        m.Run(block, n);
        EXPECT_NEAR(m.readings[R::FrequencyHz], f, 1e-4 * f);
        const double thd = std::hypot(0.01, 0.005) * 100;
        EXPECT_NEAR(m.readings[R::ThdPercent], thd, 0.01 * thd);
        const sinefit fit = SineFit(block, n, f);
        EXPECT_NEAR(m.readings[R::ThdNDb], Db(fit.residual / (fit.amplitude / std::sqrt(2.0))), 0.3);
    }
}

// White noise has no tone: its strongest bin is only the strongest of many, so every block reads
// THD and THD+N as not measured for want of a tone, at every rate and block length, where a few
// blocks in a hundred read a THD of tens of percent from the noise around that bin and the rest
// said the tone was not steady.
TEST(MeterBlock, NoiseAloneIsNoTone)
{
    std::mt19937 rng(17);
    std::normal_distribution<double> g(0, 0.1);
    for (const double rate : {48000.0, 192000.0})
        for (const int integration : {0, 2}) {
            const int n = MeterBlockLength(integration, rate);
            Meter m;
            m.settings.sampleRate = rate;
            for (int block = 0; block < 20; ++block) {
                SCOPED_TRACE(testing::Message() << rate << " Hz, " << n << " points, block " << block);
                const meterblock b = m.Run(Block(n, [&](int) { return g(rng); }, [](int) { return 0.0; }), n);
                ASSERT_TRUE(b.signal);
                EXPECT_TRUE(std::isnan(m.readings[R::ThdPercent])) << m.readings[R::ThdPercent];
                EXPECT_TRUE(std::isnan(m.readings[R::ThdNPercent])) << m.readings[R::ThdNPercent];
                ASSERT_EQ(b.thdWhy, notmeasured::NoTone);
                ASSERT_EQ(b.thdnWhy, notmeasured::NoTone);
            }
        }
}

// Where no tone can be fitted the distortion is measured afresh, never left from the block before:
// after a block of 1 % THD, two tones 9 Hz apart, a tone burst filling a tenth of the block, a
// 100 Hz tone with 10 % second harmonic starting mid-block, a one-sample click mid-block, a 5 Hz
// tone and a tone 1 Hz under half the rate show THD and THD+N as not measured, for want of a tone:
// the fundamental is not known well enough to take it out. At 192 kHz the same. A click on the first sample, where the
// window sees nothing, is no signal (the face shows "RANGE"). The strongest bin is the strongest of
// a transform of our own.
TEST(MeterBlock, DistortionIsNeverStale)
{
    for (const double rate : {48000.0, 192000.0}) {
        const int n = MeterBlockLength(0, rate);
        struct Case {
            const char *what;
            std::function<double(int)> signal;
        };
        const Case cases[] = {
            {"two tones 9 Hz apart", [&](int i) { return 0.3 * std::sin(2 * Pi * 1000 * i / rate) + 0.3 * std::sin(2 * Pi * 1009 * i / rate); }},
            {"a burst", [&](int i) { return i >= n / 2 && i < n / 2 + n / 10 ? 0.5 * std::sin(2 * Pi * 1000 * i / rate) : 0.0; }},
            {"a harmonic tone starting mid-block", [&](int i) {
                 const double p = 2 * Pi * 100 * i / rate;
                 return i < n / 2 ? 0.0 : 0.5 * (std::sin(p) + 0.1 * std::sin(2 * p + 0.5));
             }},
            {"a click on the first sample", [&](int i) { return i == 0 ? 0.9 : 0.0; }},
            {"a click mid-block", [&](int i) { return i == n / 2 + 3 ? 0.9 : 0.0; }},
            {"5 Hz", [&](int i) { return 0.5 * std::sin(2 * Pi * 5 * i / rate + 0.4); }},
            {"1 Hz under half the rate", [&](int i) { return 0.5 * std::sin(2 * Pi * (rate / 2 - 1) * i / rate + 0.4); }},
        };
        for (const Case &c : cases) {
            SCOPED_TRACE(testing::Message() << c.what << " at " << rate);
            Meter m;
            m.settings.sampleRate = rate;
            const auto distorted = [&](int i) {
                const double p = 2 * Pi * 997.3 * i / rate;
                return 0.5 * (std::sin(p) + 0.01 * std::sin(2 * p + 1));
            };
            m.Run(Block(n, distorted, distorted), n);
            ASSERT_NEAR(m.readings[R::ThdPercent], 1.0, 0.01);

            const auto block = Block(n, c.signal, c.signal);
            const meterblock b = m.Run(block, n);
            if (!b.signal) {
                // The window sees nothing of it: no signal, shown as such.
                EXPECT_EQ(c.what, std::string("a click on the first sample"));
                continue;
            }
            EXPECT_TRUE(std::isnan(m.readings[R::ThdPercent])) << m.readings[R::ThdPercent];
            EXPECT_TRUE(std::isnan(m.readings[R::ThdDb]));
            EXPECT_TRUE(std::isnan(m.readings[R::ThdNPercent])) << m.readings[R::ThdNPercent];
            EXPECT_TRUE(std::isnan(m.readings[R::ThdNDb]));
            EXPECT_EQ(b.thdWhy, notmeasured::NoTone);
            EXPECT_EQ(b.thdnWhy, notmeasured::NoTone);

            std::vector<std::complex<double>> x(std::size_t(n), 0.0);
            for (int i = 0; i < n; ++i)
                x[std::size_t(i)] = (0.5 - 0.5 * std::cos(2 * Pi * i / n)) * block[2 * std::size_t(i)];
            Transform(x);
            // The strongest bin: the meter's, which must be one (a click's bins are all equal, to
            // the rounding).
            double strongest = 0;
            for (int k = 0; k <= n / 2; ++k)
                strongest = std::max(strongest, std::norm(x[std::size_t(k)]));
            EXPECT_GE(std::norm(x[std::size_t(b.peakBin)]), strongest * (1 - 1e-9));
        }
    }
}

// A fitted tone is a measurement only when it explains the block. Two tones 9 Hz apart (closer
// than the window tells apart, beating within the block) at forty phase pairs, equal or 3 dB
// apart, and a tone filling the last third of the block are not measured, whatever frequency a fit
// would settle on. A tone that the fit does explain is measured however distorted or noisy: 30 %
// THD of odd harmonics (a square-ish wave) and 40 % of second and third harmonic at 20 Hz read THD
// within 1 % of the closed form sqrt(sum h_k^2) / a1; a tone with noise of half its RMS reads
// THD+N within 0.3 dB of what a least-squares sine fit at the known frequency leaves over (50 %),
// and its frequency; a tone with another 10 dB weaker 9 Hz away is explained at any phase, so it is
// not measured for the second tone beside it, not for a tone that strays.
TEST(MeterBlock, OnlyAToneThatExplainsTheBlockIsMeasured)
{
    const int n = 8192;
    for (const double weaker : {1.0, std::pow(10, -3 / 20.0)}) {
        for (int pair = 0; pair < 40; ++pair) {
            const double a = 2 * Pi * pair / 40, b = 2 * Pi * ((7 * pair) % 40) / 40 + 0.3;
            const auto y = [&](int i) {
                return 0.3 * std::sin(2 * Pi * 1000 * i / Rate + a) +
                       0.3 * weaker * std::sin(2 * Pi * 1009 * i / Rate + b);
            };
            Meter m;
            m.Run(Block(n, y, y), n);
            EXPECT_TRUE(std::isnan(m.readings[R::ThdPercent]))
                << "phases " << a << ", " << b << ", " << weaker << ": " << m.readings[R::ThdPercent] << " % at "
                << m.readings[R::FrequencyHz] << " Hz";
        }
    }
    {
        const auto y = [&](int i) { return i < 2 * n / 3 ? 0.0 : 0.5 * std::sin(2 * Pi * 997.3 * i / Rate); };
        Meter m;
        m.Run(Block(n, y, y), n);
        EXPECT_TRUE(std::isnan(m.readings[R::ThdPercent])) << m.readings[R::ThdPercent];
    }

    struct Harmonic {
        int order;
        double share;  // of the fundamental's amplitude
    };
    struct Distorted {
        double f;
        std::vector<Harmonic> harmonics;
    };
    const Distorted distorted[] = {
        {997.3, {{3, 0.25}, {5, 0.15}, {7, 0.06}, {9, 0.03}}},
        {20.0, {{2, 0.3}, {3, 0.26}}},
    };
    for (const Distorted &c : distorted) {
        double squares = 0;
        for (const Harmonic &h : c.harmonics)
            squares += h.share * h.share;
        const auto y = [&](int i) {
            const double p = 2 * Pi * c.f * i / Rate + 0.2;
            double v = std::sin(p);
            for (const Harmonic &h : c.harmonics)
                v += h.share * std::sin(h.order * p + 0.7 * h.order);
            return 0.4 * v;
        };
        Meter m;
        m.Run(Block(n, y, y), n);
        const double thd = std::sqrt(squares) * 100;
        EXPECT_NEAR(m.readings[R::ThdPercent], thd, 0.01 * thd) << c.f;
        EXPECT_NEAR(m.readings[R::FrequencyHz], c.f, 1e-4 * c.f);
    }

    std::mt19937 rng(11);
    std::normal_distribution<double> g(0, 0.5 * 0.5 / std::sqrt(2.0));  // half the tone's RMS
    std::vector<double> noise(static_cast<std::size_t>(n));
    for (double &v : noise)
        v = g(rng);
    const auto block = Block(
        n, [&](int i) { return 0.5 * std::sin(2 * Pi * 997.3 * i / Rate) + noise[std::size_t(i)]; },
        [&](int i) { return 0.5 * std::sin(2 * Pi * 997.3 * i / Rate); });
    Meter m;
    m.Run(block, n);
    const sinefit fit = SineFit(block, n, 997.3);
    EXPECT_NEAR(m.readings[R::ThdNDb], Db(fit.residual / (fit.amplitude / std::sqrt(2.0))), 0.3);
    EXPECT_NEAR(m.readings[R::ThdNPercent], 50, 5);
    EXPECT_FALSE(std::isnan(m.readings[R::ThdPercent]));
    EXPECT_NEAR(m.readings[R::FrequencyHz], 997.3, 997.3e-4);

    for (int phase = 0; phase < 8; ++phase) {
        const auto y = [&](int i) {
            return 0.5 * std::sin(2 * Pi * 1000 * i / Rate) +
                   0.15 * std::sin(2 * Pi * 1009 * i / Rate + phase * Pi / 4);
        };
        Meter beside;
        EXPECT_EQ(beside.Run(Block(n, y, y), n).thdWhy, notmeasured::SecondTone) << phase;
    }
}

// THD+N of two tones is the weaker against the stronger, or not measured: never what one phase or
// another happens to give. Tones further apart than the window's main lobe read the closed form
// (the second tone's amplitude against the first's) within 0.3 dB at each of twelve phase pairs
// (where a least-squares fit of the first tone alone swings by 0.7 dB); tones within each other's lobe
// (1.7, 1.7, 0.7 and 1.5 bins apart, equal or weaker), a 5 Hz tone (not a bin from 0 Hz) and a
// tone with 1 % of second harmonic that swells by 10 % at 1 Hz are not measured at any phase,
// whatever the fit made of them; the swelling tone is one tone all the same, not two: it reads
// its THD within 5 % and says its THD+N is not measured as the tone is not steady. A 60 Hz tone
// with hum 6 dB down at 50 Hz is such a pair in the default block (8192 frames at 48 kHz) and a
// resolved one in the slow block (32768 frames).
TEST(MeterBlock, ThdPlusNoiseOfTwoTones)
{
    struct Case {
        double f1, f2, second;  // Hz, Hz, the second tone's amplitude against the first's
        int n;
        bool measured;
    };
    const Case cases[] = {
        {1000, 1060, 1.0, 8192, true},   {1000, 1060, 0.5, 8192, true},   {1000, 1020, 1.0, 8192, true},
        {1000, 7000, 0.1, 8192, true},   {60, 50, 0.5, 32768, true},      {60, 50, 0.5, 8192, false},
        {200, 210, 1.0, 8192, false},    {1000, 1004, 1.0, 8192, false},  {1000, 1004, 0.1, 8192, false},
        {1000, 1009, 0.316, 8192, false}, {5, 0, 0.0, 8192, false},
    };
    for (const Case &c : cases) {
        for (int pair = 0; pair < 12; ++pair) {
            SCOPED_TRACE(testing::Message() << c.f1 << " Hz and " << c.second << " of it at " << c.f2 << " Hz, "
                                            << c.n << " frames, phases " << pair);
            const double a = 2 * Pi * pair / 12, b = 2 * Pi * ((5 * pair) % 12) / 12 + 0.3;
            const auto y = [&](int i) {
                return 0.4 * (std::sin(2 * Pi * c.f1 * i / Rate + a) + c.second * std::sin(2 * Pi * c.f2 * i / Rate + b));
            };
            const auto block = Block(c.n, y, y);
            Meter m;
            m.Run(block, c.n);
            if (!c.measured) {
                EXPECT_TRUE(std::isnan(m.readings[R::ThdNPercent])) << m.readings[R::ThdNPercent] << " %";
                EXPECT_TRUE(std::isnan(m.readings[R::ThdNDb]));
                continue;
            }
            EXPECT_NEAR(m.readings[R::ThdNDb], Db(c.second), 0.3);
            EXPECT_NEAR(m.readings[R::ThdNPercent], 100 * std::pow(10, m.readings[R::ThdNDb] / 20), 1e-9);
        }
    }
    for (int pair = 0; pair < 12; ++pair) {
        const double a = 2 * Pi * pair / 12, b = 2 * Pi * ((5 * pair) % 12) / 12;
        const auto y = [&](int i) {
            const double p = 2 * Pi * 997.3 * i / Rate + a;
            return 0.4 * (1 + 0.1 * std::sin(2 * Pi * i / Rate + b)) * (std::sin(p) + 0.01 * std::sin(2 * p + 1));
        };
        Meter m;
        const meterblock swelling = m.Run(Block(8192, y, y));
        EXPECT_NEAR(m.readings[R::ThdPercent], 1.0, 0.05) << pair;
        EXPECT_TRUE(std::isnan(m.readings[R::ThdNPercent])) << pair << ": " << m.readings[R::ThdNPercent] << " %";
        EXPECT_EQ(swelling.thdWhy, notmeasured::No) << pair;
        EXPECT_EQ(swelling.thdnWhy, notmeasured::NotSteady) << pair;
    }
}

// THD is taken against the fitted fundamental as THD+N is: beside a second tone within the
// fundamental's lobe, which leaves THD+N not measured, THD is not measured either (the harmonics
// of 20 Hz took in a 27 Hz tone 6 dB down and read 0.9 % where there is none), and both say why; the
// fundamental is the strongest tone, not the tone on the strongest bin. At 48, 96 and 192 kHz (the
// default block, as long at each) and twelve phase pairs, a tone of 0.4 of full scale with 1 % of
// second harmonic: beside another 6 dB down at 27 Hz (the tone at 20 Hz) and at 50 Hz (at 60 Hz),
// and 10 dB down 9 Hz from 1 kHz, is not measured, for a second tone or a tone not steady; alone at
// 20 Hz, and at 1 kHz beside a tone 40 dB down far below it at 50 Hz, it reads THD within 1 % of the
// harmonic's share and THD+N within 0.3 dB of the root sum of the harmonic and that tone. A tone
// half-way between two bins beside one 0.76 dB weaker on a bin (so the weaker has the strongest
// bin) is the fundamental: THD+N reads the weaker against it, 91.6 % (10^(-0.76 / 20)) within
// 0.1 dB where 109.1 % was read, and the frequency the stronger's; so too at 192 kHz in 65536 points.
// Each case is a test of its own: a case reads 36 blocks of up to 32768 frames, and the sanitizer
// build took up to the five minutes a test is given to read the seven in turn.
namespace {
struct beside {
    const char *name;
    double f1, h2, f2, second;        // Hz; the second harmonic and the second tone against the fundamental
    std::vector<notmeasured> why;     // empty: measured
    double tolerance = 0.3;           // dB, of THD+N
    double rate = 0;                  // 0: 48, 96 and 192 kHz
    int n = 0;                        // 0: the default block
};
const double DefaultBin = 48000.0 / 8192;  // the default block's bin width at every rate
const double Weaker = std::pow(10, -0.76 / 20);
const beside BesideCases[] = {
    {"Hz20And27", 20, 0.01, 27, 0.5, {notmeasured::SecondTone, notmeasured::NotSteady}},
    {"Hz60And50", 60, 0.01, 50, 0.5, {notmeasured::SecondTone, notmeasured::NotSteady}},
    {"Hz1000And1009", 1000, 0.01, 1009, 0.316, {notmeasured::SecondTone}},
    {"Hz20Alone", 20, 0.01, 0, 0, {}},
    {"Hz1000And50Hz40dBDown", 1000, 0.01, 50, 0.01, {}},
    {"HalfABinAndOnABin", 170.5 * DefaultBin, 0, 222 * DefaultBin, Weaker, {}, 0.1},
    {"Hz1000_49And1300At192kIn65536", 341.5 * 192000 / 65536, 0, 1300, Weaker, {}, 0.1, 192000, 65536},
};
// What gtest prints of a case.
void PrintTo(const beside &c, std::ostream *os)
{
    *os << c.name;
}
class MeterBlockBeside : public testing::TestWithParam<beside> {};
}  // namespace

TEST_P(MeterBlockBeside, DistortionBesideASecondTone)
{
    const beside &c = GetParam();
    for (const double rate : c.rate > 0 ? std::vector<double>{c.rate} : std::vector<double>{48000, 96000, 192000}) {
        const int n = c.n > 0 ? c.n : MeterBlockLength(0, rate);
        for (int pair = 0; pair < 12; ++pair) {
            SCOPED_TRACE(testing::Message() << c.name << " at " << rate << ", phases " << pair);
            const double a = 2 * Pi * pair / 12, b = 2 * Pi * ((5 * pair) % 12) / 12 + 0.3;
            const auto y = [&](int i) {
                const double p = 2 * Pi * c.f1 * i / rate + a;
                return 0.4 * (std::sin(p) + c.h2 * std::sin(2 * p + 1) + c.second * std::sin(2 * Pi * c.f2 * i / rate + b));
            };
            Meter m;
            m.settings.sampleRate = rate;
            const meterblock block = m.Run(Block(n, y, y), n);
            if (!c.why.empty()) {
                EXPECT_TRUE(std::isnan(m.readings[R::ThdPercent])) << m.readings[R::ThdPercent] << " %";
                EXPECT_TRUE(std::isnan(m.readings[R::ThdDb]));
                EXPECT_TRUE(std::isnan(m.readings[R::ThdNPercent])) << m.readings[R::ThdNPercent] << " %";
                EXPECT_NE(std::find(c.why.begin(), c.why.end(), block.thdWhy), c.why.end()) << int(block.thdWhy);
                EXPECT_EQ(block.thdnWhy, block.thdWhy);
                continue;
            }
            EXPECT_EQ(block.thdWhy, notmeasured::No);
            EXPECT_EQ(block.thdnWhy, notmeasured::No);
            if (c.h2 > 0) {
                EXPECT_NEAR(m.readings[R::ThdPercent], 100 * c.h2, c.h2);
            }
            EXPECT_NEAR(m.readings[R::ThdNDb], Db(std::hypot(c.h2, c.second)), c.tolerance);
            EXPECT_NEAR(m.readings[R::FrequencyHz], c.f1, 1e-4 * c.f1);
        }
    }
}
INSTANTIATE_TEST_SUITE_P(MeterBlock, MeterBlockBeside, testing::ValuesIn(BesideCases),
                         [](const testing::TestParamInfo<beside> &info) { return std::string(info.param.name); });

// A tone that swells and ebbs slowly or drifts is one tone, not a tone beside a second one: at
// every rate in the default block (as long at each), tones of 63.1 Hz, 997.3 Hz and 4999.1 Hz at
// 0.4 of full scale with 0.1, 1 and 10 % of second harmonic, the whole modulated in amplitude by
// 0.3, 1 and 5 % at 0.1, 1 and 5 Hz, read THD within 5 % of the harmonic's share and their
// frequency within 0.01 %, where a third of them said "second tone"; where the swell leaves THD+N
// not measured the tone is said not to be steady. So do tones of 20 Hz, 997.3 Hz and 4999.1 Hz
// with 0.1 and 1 % of second harmonic drifting up by 0.01 % a second, half a minute on, where half
// of them said "second tone". Each rate is a test of its own, as the sanitizer build takes a minute
// over all four on a loaded machine.
namespace {
class MeterBlockAtRate : public testing::TestWithParam<double> {};
}  // namespace

TEST_P(MeterBlockAtRate, ASlowSwellOrDriftIsOneTone)
{
    const double rate = GetParam();
    const int n = MeterBlockLength(0, rate);
    const auto check = [](Meter &m, const meterblock &b, double f, double h) {
        EXPECT_EQ(b.thdWhy, notmeasured::No);
        EXPECT_NEAR(m.readings[R::ThdPercent], 100 * h, 5 * h);
        EXPECT_NEAR(m.readings[R::FrequencyHz], f, 1e-4 * f);
        if (b.thdnWhy != notmeasured::No) {
            EXPECT_EQ(b.thdnWhy, notmeasured::NotSteady);
        }
    };
    int index = 0;
    for (const double f : {63.1, 997.3, 4999.1})
        for (const double h : {0.001, 0.01, 0.1})
            for (const double depth : {0.003, 0.01, 0.05})
                for (const double fm : {0.1, 1.0, 5.0}) {
                    SCOPED_TRACE(testing::Message() << f << " Hz with " << h << " of second harmonic, swelling by "
                                                    << depth << " at " << fm << " Hz");
                    const double phase = 2.1 * index++;  // of the swell where the block starts
                    const auto y = [&](int i) {
                        const double t = i / rate, p = 2 * Pi * f * t + 0.3;
                        return 0.4 * (1 + depth * std::sin(2 * Pi * fm * t + phase)) *
                               (std::sin(p) + h * std::sin(2 * p + 1));
                    };
                    Meter m;
                    m.settings.sampleRate = rate;
                    const meterblock b = m.Run(Block(n, y, y), n);
                    check(m, b, f, h);
                }
    for (const double f : {20.0, 997.3, 4999.1})
        for (const double h : {0.001, 0.01}) {
            SCOPED_TRACE(testing::Message() << f << " Hz with " << h << " of second harmonic, drifting");
            const auto y = [&](int i) {
                const double t = 30 + i / rate, p = 2 * Pi * f * (t + 1e-4 * t * t / 2) + 0.3;
                return 0.4 * (std::sin(p) + h * std::sin(2 * p + 1));
            };
            Meter m;
            m.settings.sampleRate = rate;
            const meterblock b = m.Run(Block(n, y, y), n);
            check(m, b, f * (1 + 30e-4), h);
        }
}
INSTANTIATE_TEST_SUITE_P(MeterBlock, MeterBlockAtRate, testing::ValuesIn(Rates),
                         [](const testing::TestParamInfo<double> &info) {
                             return "Hz" + std::to_string(int(info.param));
                         });

// With the filters off an offset is no tone: a tone of 20 Hz, 997.3 Hz or 12001.7 Hz with 1 % of
// second harmonic, at 0.354 of full scale on an offset of 0.4 or -0.64 (up to full scale), and at
// 0.1 on one of 0.89, reads at every rate its frequency within 0.01 %, THD within 1 % of the
// harmonic's share (not measured where the harmonic lies above half the rate, for want of one),
// THD+N within 0.3 dB of it and the phase of the same tone 30 degrees on in the other channel,
// where an offset above 0.71 of the tone's peak held the strongest bin and read 0 Hz, "no tone" and
// the phase of the offsets; its level stays the calibration's level of the block, offset and all.
// An offset with noise far below it and nothing else still reads 0 Hz, and a 5 Hz tone (within a
// bin of 0 Hz, which holds the strongest bin beside 0 Hz) with the second harmonic and the small
// offset of y = x + 0.04 x^2 is still no tone at twelve phases.
TEST(MeterBlock, AToneOnAnOffsetIsTheTone)
{
    struct Case {
        double amplitude, offset;
    };
    for (const double rate : Rates) {
        const int n = MeterBlockLength(0, rate);
        for (const double f : {20.0, 997.3, 12001.7})
            for (const Case c : {Case{0.354, 0.4}, Case{0.354, -0.64}, Case{0.1, 0.89}}) {
                SCOPED_TRACE(testing::Message() << f << " Hz at " << c.amplitude << " on " << c.offset << ", " << rate);
                const double h = 2 * f < rate / 2 ? 0.01 : 0;
                const auto y = [&](int i) {
                    const double p = 2 * Pi * f * i / rate + 0.3;
                    return c.offset + c.amplitude * (std::sin(p) + h * std::sin(2 * p + 1));
                };
                Meter m;
                m.settings.sampleRate = rate;
                const auto block = Block(n, y, Sine(0.3, f, 0.3 * 180 / Pi + 30, rate));
                const meterblock b = m.Run(block, n);
                ASSERT_TRUE(b.signal);
                EXPECT_NEAR(m.readings[R::FrequencyHz], f, 1e-4 * f);
                if (h > 0) {
                    EXPECT_EQ(b.thdWhy, notmeasured::No);
                    EXPECT_NEAR(m.readings[R::ThdPercent], 1, 0.01);
                } else {
                    EXPECT_EQ(b.thdWhy, notmeasured::NoHarmonic);
                }
                EXPECT_EQ(b.thdnWhy, notmeasured::No);
                if (h > 0) {
                    EXPECT_NEAR(m.readings[R::ThdNDb], Db(h), 0.3);
                }
                EXPECT_NEAR(m.readings[R::PhaseDegrees], 30, 0.5);
                EXPECT_NEAR(m.readings[R::LevelDbV], MeasureBlockLevels(block, n).levelA, 1e-6);
            }
    }
    std::mt19937 rng(5);
    std::normal_distribution<double> g(0, 1e-4);
    Meter offset;
    const meterblock alone = offset.Run(Block(8192, [&](int) { return 0.5 + g(rng); }, Sine(0.3, 1000)));
    EXPECT_EQ(offset.readings[R::FrequencyHz], 0);
    EXPECT_EQ(alone.thdWhy, notmeasured::NoTone);
    for (int phase = 0; phase < 12; ++phase) {
        const auto y = [&](int i) {
            const double x = 0.5 * std::sin(2 * Pi * 5 * i / Rate + phase * Pi / 6);
            return x + 0.04 * x * x;  // its second harmonic and an offset of 0.005
        };
        Meter low;
        const meterblock five = low.Run(Block(8192, y, Sine(0.3, 5)));
        EXPECT_EQ(five.thdWhy, notmeasured::NoTone) << phase;
        EXPECT_EQ(five.thdnWhy, notmeasured::NoTone) << phase;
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
    EXPECT_NEAR(m.readings[R::Leq], before[R::LevelDbSpl] - 10 * std::log10(2.0), 0.01);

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

// Leq is the energy mean of the samples since the state was reset, whatever falls where in the
// blocks: 50 ms tone bursts across block boundaries, single clicks (one on a block's first sample,
// where the window sees nothing) and a steady tone, within 0.1 dB. The reference: the mean square of
// all samples on the level scale (3/8 of it, as the Hann-weighted block level of a steady signal)
// turned into sound pressure at the meter's default 10 mV/Pa.
TEST(MeterBlock, LeqIsTheEnergyMeanOfTheSamples)
{
    const int n = 8192, blocks = 6;
    struct Case {
        const char *what;
        std::function<double(int)> signal;  // at sample i of the whole run
    };
    const Case cases[] = {
        {"bursts", [](int i) { return (i + 1200) % 9000 < 2400 ? 0.3 * std::sin(2 * Pi * 1000 * i / Rate) : 0.0; }},
        {"clicks", [](int i) { return i % n == 0 || i % 5000 == 77 ? 0.9 : 0.0; }},
        {"steady", [](int i) { return 0.2 * std::sin(2 * Pi * 997 * i / Rate); }},
    };
    for (const Case &c : cases) {
        Meter m;
        double square = 0;
        for (int b = 0; b < blocks; ++b) {
            const auto block = Block(n, [&](int i) { return c.signal(b * n + i); }, [](int) { return 0.0; });
            for (int i = 0; i < n; ++i)
                square += double(block[2 * std::size_t(i)]) * block[2 * std::size_t(i)];
            m.Run(block, n);
        }
        const double level = 10 * std::log10(0.375 * square / (blocks * n)) - 85;
        const double spl = Db(std::pow(10, level / 20) * 1000 / 10 / 0.00002);
        EXPECT_NEAR(m.readings[R::Leq], spl, 0.1) << c.what;
        if (c.what != std::string("clicks")) {
            EXPECT_NEAR(m.readings[R::LeqA], spl, 0.1) << c.what << ": 0 dB at 1 kHz";
        }
    }
    Meter m;
    m.Run(Block(n, Sine(0.5, 1000), Sine(0.5, 1000)));
    ResetMeterState(m.state);
    m.Run(Block(n, Sine(0.1, 1000), Sine(0.1, 1000)));
    EXPECT_NEAR(m.readings[R::Leq], m.readings[R::LevelDbSpl], 0.01) << "a reset starts over";
}

// Leq(A) and Leq(C) are the weighted energy of the whole record, within 0.2 dB, wherever the blocks
// divide it: steady tones, 50 ms tone bursts at 31.5 Hz, 63 Hz and 1 kHz, clicks (single samples,
// some on a block's first sample, and short ones on a block's first samples) and white noise, at 48
// and 192 kHz at the default integration and at 44.1 kHz at the longest. The reference: the
// record's transform (our own, zero-padded), each bin weighted by the IEC 61672 closed forms. Each
// record ends in silence, so that what the weighting rings on after it is in neither; the steady
// tones fade in and out over 50 ms, as a tone that was on before the meter started has no onset for
// the weighting to count.
TEST(MeterBlock, WeightedLeqIsTheWeightedEnergyOfTheRecord)
{
    struct Setup {
        double rate;
        int integration, blocks;
    };
    for (const Setup &setup : {Setup{48000, 0, 4}, Setup{192000, 0, 4}, Setup{44100, 2, 2}}) {
        const double rate = setup.rate;
        const int n = MeterBlockLength(setup.integration, rate);
        const int total = setup.blocks * n;
        const int quiet = total - int(0.03 * rate);  // silence from here on
        const int fade = int(0.05 * rate);           // the steady tones' fades
        const auto steady = [&](double f) {
            return [=](int i) {
                const double gain = i >= quiet          ? 0
                                    : i < fade          ? 0.5 - 0.5 * std::cos(Pi * i / fade)
                                    : i < quiet - fade  ? 1
                                                        : 0.5 + 0.5 * std::cos(Pi * (i - quiet + fade) / fade);
                return 0.3 * gain * std::sin(2 * Pi * f * i / rate);
            };
        };
        const auto bursts = [&](double f) {
            // 50 ms on, 120 ms off, the first starting 30 ms in: across the block edges.
            return [=](int i) {
                const int period = int(0.17 * rate), on = int(0.05 * rate);
                const int j = i - int(0.03 * rate);
                return j >= 0 && i < quiet && j % period < on ? 0.4 * std::sin(2 * Pi * f * i / rate + 0.7) : 0.0;
            };
        };
        std::mt19937 rng(5);
        std::normal_distribution<double> g(0, 0.1);
        std::vector<double> noise(static_cast<std::size_t>(total), 0.0);
        for (int i = 0; i < quiet; ++i)
            noise[std::size_t(i)] = g(rng);
        struct Case {
            const char *what;
            std::function<double(int)> signal;
        };
        const Case cases[] = {
            {"steady 31.5 Hz", steady(31.5)},
            {"steady 1 kHz", steady(1000)},
            {"bursts of 31.5 Hz", bursts(31.5)},
            {"bursts of 63 Hz", bursts(63)},
            {"bursts of 1 kHz", bursts(1000)},
            {"clicks", [&](int i) { return i < quiet && (i % n == 0 || i % n == n / 3 + 7) ? 0.9 : 0.0; }},
            {"short clicks on a block's first samples",
             [&](int i) { return i < quiet && i % n < 12 ? 0.9 * std::exp(-(i % n) / 3.0) * std::cos(0.4 * (i % n)) : 0.0; }},
            {"white noise", [&](int i) { return noise[std::size_t(i)]; }},
        };
        // Zero-padded by a quarter of a second and more, far longer than the weightings ring (the
        // slowest, the double pole at 20.6 Hz, falls by e in 8 ms): the record's end does not
        // reach round to its start.
        std::size_t padded = 1;
        while (padded < std::size_t(total) + std::size_t(0.25 * rate))
            padded <<= 1;
        std::vector<double> weightA(padded / 2 + 1), weightC(padded / 2 + 1);
        for (std::size_t k = 1; k <= padded / 2; ++k) {
            weightA[k] = IecA(double(k) * rate / double(padded));
            weightC[k] = IecC(double(k) * rate / double(padded));
        }
        // Two records to a transform, one the real part and one the imaginary: the transform's
        // symmetry tells them apart, X_k + conj X_(N-k) being twice the first one's and
        // X_k - conj X_(N-k) twice i times the second one's.
        static_assert(std::size(cases) % 2 == 0);
        for (std::size_t pair = 0; pair < std::size(cases); pair += 2) {
            Meter meters[2];
            std::vector<std::complex<double>> x(padded, 0.0);
            for (std::size_t part = 0; part < 2; ++part) {
                const Case &c = cases[pair + part];
                Meter &m = meters[part];
                m.settings.sampleRate = rate;
                const std::complex<double> unit = part == 0 ? 1.0 : std::complex<double>(0, 1);
                for (int b = 0; b < setup.blocks; ++b) {
                    const auto block = Block(n, [&](int i) { return c.signal(b * n + i); }, [](int) { return 0.0; });
                    for (int i = 0; i < n; ++i)
                        x[std::size_t(b * n + i)] += unit * double(block[2 * std::size_t(i)]);
                    m.Run(block, n);
                }
            }
            Transform(x);
            for (std::size_t part = 0; part < 2; ++part) {
                const Case &c = cases[pair + part];
                SCOPED_TRACE(testing::Message() << c.what << " at " << rate << ", " << n << " frames");
                double a = 0, cw = 0;
                for (std::size_t k = 1; k < padded; ++k) {
                    const std::complex<double> mirror = std::conj(x[padded - k]);
                    const double twice = std::norm(part == 0 ? x[k] + mirror : x[k] - mirror);
                    const std::size_t f = std::min(k, padded - k);
                    a += weightA[f] * twice / 4;
                    cw += weightC[f] * twice / 4;
                }
                // Parseval: the energy is the sum over the bins divided by their count.
                const double scale = 1.0 / (double(padded) * total);
                EXPECT_NEAR(meters[part].readings[R::LeqA], SplOfMeanSquare(a * scale), 0.2);
                EXPECT_NEAR(meters[part].readings[R::LeqC], SplOfMeanSquare(cw * scale), 0.2);
            }
        }
    }
}

// A tone already on when the meter starts, at any phase, has no onset for the weightings to count:
// over four blocks Leq(A) and Leq(C) read the tone's level weighted by the IEC 61672 closed forms
// within 0.2 dB, at 20 Hz (where A is -50 dB and the least bend at the start would count) and
// 31.5 Hz, at 48 and 192 kHz.
TEST(MeterBlock, WeightedLeqOfAToneAlreadyOn)
{
    for (const double rate : {48000.0, 192000.0}) {
        const int n = MeterBlockLength(0, rate);
        for (const double f : {20.0, 31.5}) {
            for (const double phase : {0.0, 60.0, 135.0, 250.0}) {
                SCOPED_TRACE(testing::Message() << f << " Hz at " << rate << ", phase " << phase);
                Meter m;
                m.settings.sampleRate = rate;
                for (int b = 0; b < 4; ++b) {
                    const auto tone = [&](int i) { return 0.5 * std::sin(2 * Pi * f * (b * n + i) / rate + phase * Pi / 180); };
                    m.Run(Block(n, tone, tone), n);
                }
                EXPECT_NEAR(m.readings[R::LeqA] - m.readings[R::Leq], 10 * std::log10(IecA(f)), 0.2);
                EXPECT_NEAR(m.readings[R::LeqC] - m.readings[R::Leq], 10 * std::log10(IecC(f)), 0.2);
            }
        }
    }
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
