// Peak levels of PCM blocks in dBFS, as the level meter reads them.
#include "dsp/Peaklevel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

namespace {

// n frames of a 1 kHz sine at 48 kHz on channel A (amplitude a x full scale) and channel B
// (amplitude b x full scale), little-endian samples of the given width.
std::vector<char> Sines(int bits, int channels, double a, double b, int n = 4800)
{
    const int bytes = bits / 8;
    const double full = std::ldexp(1.0, bits - 1) - 1.0;
    std::vector<char> block(size_t(n) * channels * bytes);
    for (int f = 0; f < n; ++f) {
        const double s = std::sin(2 * std::numbers::pi * 1000.0 * f / 48000.0);
        for (int c = 0; c < channels; ++c) {
            qint64 v = std::llround((c == 0 ? a : b) * full * s);
            if (bits == 8)
                v += 128;
            for (int i = 0; i < bytes; ++i)
                block[size_t((f * channels + c) * bytes + i)] = char((v >> (8 * i)) & 0xFF);
        }
    }
    return block;
}

}  // namespace

TEST(PeakLevel, SinesReadTheirLevelAtEveryWidth)
{
    struct Case {
        int bits;
        double a, b;
        double levelA, levelB;
    } cases[] = {
        {16, 1.0, 0.1, 0.0, -20.0},
        {16, 0.5, 0.01, -6.0206, -40.0},
        {24, 1.0, 0.1, 0.0, -20.0},
        {32, 0.1, 1.0, -20.0, 0.0},
        {8, 1.0, 0.5, 0.0, -6.0206},
    };
    for (const Case &c : cases) {
        const auto block = Sines(c.bits, 2, c.a, c.b);
        const TPeakLevels l = PeakLevelsDbfs(block, c.bits, 2);
        // Rounding to whole steps costs most at 8 bits.
        const double tolerance = c.bits == 8 ? 0.1 : 0.01;
        EXPECT_NEAR(l.a, c.levelA, tolerance) << c.bits << " bits";
        EXPECT_NEAR(l.b, c.levelB, c.bits == 8 ? 0.2 : 0.02) << c.bits << " bits";
    }
}

TEST(PeakLevel, NegativePeaksCountAndSilenceReadsBelowEveryScale)
{
    // Only negative samples: the peak is their magnitude.
    const std::vector<char> negative = {char(0x00), char(0x80), char(0x00), char(0x00)};  // -32768, 0
    TPeakLevels l = PeakLevelsDbfs(negative, 16, 2);
    EXPECT_NEAR(l.a, 0.0, 0.001);
    EXPECT_EQ(l.b, SilenceLevelDb);

    const std::vector<char> silence(4000, 0);
    l = PeakLevelsDbfs(silence, 16, 2);
    EXPECT_EQ(l.a, SilenceLevelDb);
    EXPECT_EQ(l.b, SilenceLevelDb);

    // A mono block reads the same level on both channels; no whole frame and odd formats: silence.
    const auto mono = Sines(16, 1, 0.1, 0);
    l = PeakLevelsDbfs(mono, 16, 1);
    EXPECT_NEAR(l.a, -20.0, 0.01);
    EXPECT_EQ(l.b, l.a);
    EXPECT_EQ(PeakLevelsDbfs(std::span<const char>(mono.data(), 3), 16, 2).a, SilenceLevelDb);
    EXPECT_EQ(PeakLevelsDbfs(mono, 12, 2).a, SilenceLevelDb);
    EXPECT_EQ(PeakLevelsDbfs(mono, 16, 0).a, SilenceLevelDb);
}
