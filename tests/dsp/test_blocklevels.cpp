// The level of a captured block that the calibration values refer to (Hann window, power over all
// bins, less 85 dB), with its peak-to-peak spans and the silence that no calibration may use.
#include "dsp/Blocklevels.h"
#include "dsp/Dsptesthelpers.h"
#include "dsp/Fourier.h"
#include "dsp/Wavfile.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <random>
#include <vector>

namespace {

// n frames of sines at f Hz (48 kHz), channel A at a and channel B at b (fractions of full scale).
std::vector<qint32> Sines(int n, double a, double b, double f = 1000)
{
    std::vector<qint32> x(2 * std::size_t(n));
    for (int i = 0; i < n; ++i) {
        const double s = std::sin(2 * std::numbers::pi * f * i / 48000.0);
        x[2 * std::size_t(i)] = Word16(a * s);
        x[2 * std::size_t(i) + 1] = Word16(b * s);
    }
    return x;
}

}  // namespace

TEST(BlockLevels, SinesReadTheirLevelWhateverTheirFrequency)
{
    struct Case {
        double amplitude, frequency, level;
    } cases[] = {
        {1.0, 1000, 4.0596},           // full scale
        {0.1, 1000, 4.0596 - 20},      // 20 dB below
        {1.0, 97.3, 4.0596},           // not on a bin
        {0.5, 15000, 4.0596 + Db(0.5)},
    };
    for (const Case &c : cases) {
        const blocklevels r = MeasureBlockLevels(Sines(65536, c.amplitude, c.amplitude, c.frequency), 65536);
        EXPECT_NEAR(r.levelA, c.level, 0.002) << c.amplitude << " at " << c.frequency;
        EXPECT_NEAR(r.levelB, r.levelA, 1e-9);
        EXPECT_FALSE(r.silentA);
    }
    EXPECT_NEAR(FullScaleSineBlockLevelDb, Db(65536 * std::sqrt(3.0 / 16)) - 85, 1e-4);
    // The level a sine of a given amplitude reads, for the instruments that show a sine's level
    // without measuring a block of it.
    for (const Case &c : cases)
        EXPECT_NEAR(SineBlockLevelDb(c.amplitude * 65536), c.level, 0.002) << c.amplitude;
    EXPECT_EQ(SineBlockLevelDb(0), -std::numeric_limits<double>::infinity());
}

TEST(BlockLevels, EqualsThePowerOfTheWindowedTransform)
{
    // The definition itself: weight, divide by N, transform, sum every bin's power.
    const int n = 4096;
    std::mt19937 random(7);
    std::uniform_int_distribution<qint32> word(-65536, 65536);
    std::vector<qint32> x(2 * n);
    for (qint32 &v : x)
        v = word(random);
    std::vector<float> re(n), reOut(n), imOut(n);
    for (int ch = 0; ch < 2; ++ch) {
        for (int j = 0; j < n; ++j)
            re[j] = float(WindowValue(2, n / 2, j - n / 2) * x[2 * j + ch] / n);
        ASSERT_EQ(fft_float(n, 0, re.data(), nullptr, reOut.data(), imOut.data()), 1);
        double sum = 0;
        for (int k = 0; k < n; ++k)
            sum += double(reOut[k]) * reOut[k] + double(imOut[k]) * imOut[k];
        const blocklevels r = MeasureBlockLevels(x, n);
        EXPECT_NEAR(ch == 0 ? r.levelA : r.levelB, 20 * std::log10(std::sqrt(sum)) - 85, 1e-3);
    }
}

TEST(BlockLevels, DifferenceAndPeakToPeak)
{
    const blocklevels r = MeasureBlockLevels(Sines(65536, 1.0, 0.5), 65536);
    EXPECT_NEAR(r.levelDifference, 6.0206, 0.001);
    EXPECT_NEAR(r.peakToPeakA, 131074, 4) << "65536 to -65538";
    EXPECT_NEAR(r.peakToPeakB, 65536, 4);
    // A signal that never crosses zero spans its whole range, not just its distance from zero.
    std::vector<qint32> offset = Sines(4096, 0.25, 0.25);
    for (qint32 &v : offset)
        v += 40000;
    EXPECT_NEAR(MeasureBlockLevels(offset, 4096).peakToPeakA, 32768, 4);
}

TEST(BlockLevels, SilenceIsToldApart)
{
    const double minusInfinity = -std::numeric_limits<double>::infinity();
    // Digital silence, a constant, a single stray word (far below -120 dBFS), a short span.
    std::vector<qint32> zeros(2 * 8192, 0), constant(2 * 8192, 5000), stray(2 * 8192, 0);
    stray[2 * 4096] = 1;
    for (const std::vector<qint32> *block : {&zeros, &constant, &stray}) {
        const blocklevels r = MeasureBlockLevels(*block, 8192);
        EXPECT_TRUE(r.silentA);
        EXPECT_TRUE(r.silentB);
        EXPECT_EQ(r.levelDifference, 0.0);
    }
    EXPECT_EQ(MeasureBlockLevels(zeros, 8192).levelA, minusInfinity);
    EXPECT_EQ(MeasureBlockLevels(zeros, 8192).peakToPeakA, 0);
    EXPECT_TRUE(MeasureBlockLevels(std::span<const qint32>(zeros).first(100), 8192).silentA);
    EXPECT_TRUE(MeasureBlockLevels(zeros, 1).silentA);

    // One silent channel: the other is measured, the difference is not.
    const std::vector<qint32> one = Sines(8192, 0.5, 0.0);
    const blocklevels r = MeasureBlockLevels(one, 8192);
    EXPECT_FALSE(r.silentA);
    EXPECT_TRUE(r.silentB);
    EXPECT_EQ(r.levelDifference, 0.0);
}
