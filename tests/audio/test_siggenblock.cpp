// The generator's block filler: waveform shapes and levels, noise spectra and channel
// independence, continuity across blocks, and holding samples at full scale.
#include "audio/Siggenblock.h"
#include "dsp/Fourier.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numeric>
#include <vector>

namespace {

// At 48 kHz a 1 kHz period is exactly 48 frames, so a quarter period is 12 frames and an eighth is
// 6. The frame numbers in the shape tests rest on this and change with the rate.
constexpr int Rate = 48000;

TSignalParameters Signal(qint32 code, double fA = 1000, double fB = 1000, double phase = 0,
                         double level = 0, qint32 noiseMode = 0)
{
    // The waveform code is split into its tens and its last digit: 23 becomes class 20 and type 3.
    // Noise callers pass 0 for both frequencies and the phase.
    TSignalParameters p;
    p.SignalClass = code / 10 * 10;
    p.SignalType = code % 10;
    p.level = level;
    p.NoiseChannelsMode = noiseMode;
    p.ChAFrequency = fA;
    p.ChBFrequency = fB;
    p.PhaseDifferance = phase;
    return p;
}

// Decoded samples of one channel of interleaved frames.
std::vector<qint64> Channel(const std::vector<char> &bytes, int bits, int channels, int channel)
{
    const int b = bits / 8;
    std::vector<qint64> out;
    // Starts at the channel's own offset and steps one frame at a time. For channel 1 of 16-bit
    // stereo the offsets are 2, 6, 10 and so on. The bound drops an incomplete sample at the end
    // instead of reading past the buffer.
    for (size_t at = size_t(channel * b); at + size_t(b) <= bytes.size(); at += size_t(b * channels)) {
        // Bytes are joined lowest first. The cast to quint8 keeps a negative char from
        // sign-extending over the higher bits.
        quint64 u = 0;
        for (int i = 0; i < b; ++i)
            u |= quint64(quint8(bytes[at + size_t(i)])) << (8 * i);
        qint64 v = qint64(u);
        // 8-bit samples are unsigned around 128, so byte 0 decodes to -128 and 255 to 127. Wider
        // samples are two's complement: a set top bit means subtracting 2^bits, so 65535 at 16
        // bits becomes -1.
        if (bits == 8)
            v -= 128;
        else if (u >> (bits - 1))
            v -= qint64(1) << bits;
        out.push_back(v);
    }
    return out;
}

// `blocks` blocks of `frames` frames from one filler, concatenated.
std::vector<char> Render(const TSignalParameters &p, int blocks, int frames, int bits = 16,
                      int channels = 2)
{
    // One filler serves all blocks, so its phase and noise state carry over from block to block. A
    // new Render call starts from a fresh filler, which the repeatability and continuity tests
    // depend on.
    TSignalBlockFiller filler(Rate, bits, channels);
    const size_t blockBytes = size_t(frames) * size_t(bits / 8 * channels);
    std::vector<char> all(blockBytes * size_t(blocks));
    for (int i = 0; i < blocks; ++i)
        filler.Fill(p, std::span<char>(all.data() + blockBytes * size_t(i), blockBytes));
    return all;
}

// Pearson correlation, between -1 and 1, with the means removed first so that an offset does not
// count. `b` needs at least as many samples as `a`, and neither may be constant, because the
// result is divided by both spreads.
double Correlation(const std::vector<qint64> &a, const std::vector<qint64> &b)
{
    const double n = double(a.size());
    const double ma = std::accumulate(a.begin(), a.end(), 0.0) / n;
    const double mb = std::accumulate(b.begin(), b.end(), 0.0) / n;
    double sab = 0, saa = 0, sbb = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        sab += (double(a[i]) - ma) * (double(b[i]) - mb);
        saa += (double(a[i]) - ma) * (double(a[i]) - ma);
        sbb += (double(b[i]) - mb) * (double(b[i]) - mb);
    }
    return sab / std::sqrt(saa * sbb);
}

// Slope in dB per octave of the mean power density in octave bands from `lowHz` on.
double SpectralSlope(const std::vector<qint64> &x, double lowHz, int octaves)
{
    // With 4096 points a bin is 48000 / 4096 = 11.72 Hz wide.
    constexpr int N = 4096;
    std::vector<double> psd(N / 2, 0.0), re(N), im(N), in(N);
    int windows = 0;
    // Windows overlap by half and their power spectra are summed, which evens out the scatter of a
    // single noise spectrum. A remainder shorter than N is left out, so `x` must hold at least N
    // samples or the later division by `windows` has nothing to divide.
    for (size_t start = 0; start + N <= x.size(); start += N / 2, ++windows) {
        for (int i = 0; i < N; ++i)
            in[size_t(i)] = double(x[start + size_t(i)]) * double(WindowValue(2, N / 2, i - N / 2));
        fft_double(N, 0, in.data(), nullptr, re.data(), im.data());
        for (int k = 0; k < N / 2; ++k)
            psd[size_t(k)] += re[size_t(k)] * re[size_t(k)] + im[size_t(k)] * im[size_t(k)];
    }
    std::vector<double> levels;
    for (int o = 0; o < octaves; ++o) {
        // Both edges are rounded up and the upper one is excluded, so neighbouring octaves share
        // no bin. From 93.75 Hz the first band is bins 8 to 15 and the next 16 to 31. The top edge
        // must stay at or below N / 2, the size of `psd`.
        const int k0 = int(std::ceil(lowHz * std::exp2(o) * N / Rate));
        const int k1 = int(std::ceil(lowHz * std::exp2(o + 1) * N / Rate));
        double sum = 0;
        for (int k = k0; k < k1; ++k)
            sum += psd[size_t(k)];
        // Dividing by the bin count turns band power into density. Without it each octave, being
        // twice as wide, would read 3 dB higher and white noise would not come out flat.
        levels.push_back(10 * std::log10(sum / (k1 - k0) / windows));
    }
    // Least-squares line through the band levels.
    const double mo = (octaves - 1) / 2.0;
    const double ml = std::accumulate(levels.begin(), levels.end(), 0.0) / octaves;
    // Slope of the fitted line: covariance of band number and level over the variance of the band
    // number. Bands are one octave apart, so the result is already dB per octave. Seven bands have
    // mean index 3 and `den` 28.
    double num = 0, den = 0;
    for (int o = 0; o < octaves; ++o) {
        num += (o - mo) * (levels[size_t(o)] - ml);
        den += (o - mo) * (o - mo);
    }
    return num / den;
}

}  // namespace

TEST(SignalBlockFiller, LevelSetsThePeakOfEverySampleSize)
{
    struct Case { int bits; double level; qint64 peak; };
    // The peak is full scale times 10^(level / 20), with the fraction cut off: 32767 * 0.1 =
    // 3276.7 gives 3276 at -20 dB. A square wave sits at plus or minus its peak, so each sample
    // checks the level.
    for (const Case c : {Case{16, 0, 32767}, Case{16, -20, 3276}, Case{24, 0, 8388607},
                         Case{24, -6, 4204262}, Case{32, 0, 2147483647}, Case{8, 0, 127}}) {
        SCOPED_TRACE(testing::Message() << c.bits << " bits, " << c.level << " dB");
        const auto a = Channel(Render(Signal(SignalSquare, 1000, 1000, 0, c.level), 2, 100, c.bits),
                               c.bits, 2, 0);
        for (qint64 v : a)
            ASSERT_TRUE(v == c.peak || v == -c.peak) << v;
    }
}

TEST(SignalBlockFiller, PeriodicWaveformShapes)
{
    // Sine: B leads A by the phase difference (a quarter period at 1 kHz is 12 frames).
    auto bytes = Render(Signal(SignalSine, 1000, 1000, 90), 3, 1024);
    auto a = Channel(bytes, 16, 2, 0), b = Channel(bytes, 16, 2, 1);
    // 90 degrees at 1 kHz is 12 of 48 frames, so B at frame n equals A at n + 12. The loop stops
    // 12 frames early to keep that index inside `a`.
    for (size_t n = 0; n + 12 < a.size(); ++n)
        ASSERT_NEAR(double(b[n]), double(a[n + 12]), 1.0) << n;
    EXPECT_NEAR(double(a[12]), 32767, 1.0);

    // Triangle: linear between the peaks, A / 2 an eighth of a period in.
    a = Channel(Render(Signal(SignalTriangle), 1, 48), 16, 2, 0);
    EXPECT_EQ(a[0], 0);
    EXPECT_NEAR(double(a[6]), 32767 / 2.0, 1.0);
    EXPECT_NEAR(double(a[12]), 32767, 1.0);
    EXPECT_NEAR(double(a[36]), -32767, 1.0);

    // Sawtooth at 440 Hz: the overshoot is dropped, so the ramp restarts every 110 frames.
    a = Channel(Render(Signal(SignalSawtooth, 440, 440), 4, 256), 16, 2, 0);
    // A 440 Hz period is 109.09 frames, so the ramp first passes its end at frame 110. Because the
    // excess is not carried over, the spacing stays 110 and does not drop to 109 now and then. The
    // 1024 frames leave room for nine restarts.
    std::vector<size_t> restarts;
    for (size_t n = 1; n < a.size(); ++n) {
        ASSERT_GE(a[n], 0);
        if (a[n] < a[n - 1])
            restarts.push_back(n);
    }
    ASSERT_GE(restarts.size(), 8u);
    for (size_t i = 1; i < restarts.size(); ++i)
        EXPECT_EQ(restarts[i] - restarts[i - 1], 110u);
}

TEST(SignalBlockFiller, SquareRealignsChannelBAtEveryBlock)
{
    TSignalBlockFiller filler(Rate, 16, 2);
    // 1000 frames are 20.83 periods of 1 kHz, so the second Fill begins in the middle of a period
    // and not at a convenient zero phase.
    std::vector<char> block(1000 * 4);
    filler.Fill(Signal(SignalSquare, 1000, 1000, 0), block);
    auto a = Channel(block, 16, 2, 0), b = Channel(block, 16, 2, 1);
    EXPECT_EQ(a, b);
    // A new phase difference applies from the next block on: 180 degrees inverts B.
    filler.Fill(Signal(SignalSquare, 1000, 1000, 180), block);
    a = Channel(block, 16, 2, 0);
    b = Channel(block, 16, 2, 1);
    int inverted = 0;
    for (size_t n = 0; n < a.size(); ++n) {
        ASSERT_TRUE(a[n] == 32767 || a[n] == -32767);
        inverted += b[n] == -a[n];
    }
    EXPECT_GE(inverted, 990);  // all but the frames that land on a phase boundary
}

TEST(SignalBlockFiller, SignalContinuesAcrossBlocks)
{
    for (qint32 code : {SignalSine, SignalSquare, SignalSawtooth, SignalTriangle, SignalPinkNoise,
                        SignalWhiteNoise, SignalBrownNoise}) {
        SCOPED_TRACE(code);
        const TSignalParameters p = Signal(code, 997, 1511, 30, -3, 1);
        // 37 frames per block matches no period of 997 or 1511 Hz, so block edges fall at changing
        // phases. Comparing whole byte vectors means state lost or advanced once too often at an
        // edge shows up.
        EXPECT_EQ(Render(p, 64, 37), Render(p, 1, 64 * 37));
    }
}

TEST(SignalBlockFiller, NoiseIsRepeatableAndMonophonicCopiesChannelA)
{
    const auto first = Render(Signal(SignalWhiteNoise), 2, 512);
    EXPECT_EQ(first, Render(Signal(SignalWhiteNoise), 2, 512));
    EXPECT_NEAR(double(Channel(first, 16, 2, 0)[0]), -32075, 1.0);  // the source starts at seed 1
    for (qint32 code : {SignalPinkNoise, SignalWhiteNoise, SignalBrownNoise}) {
        // Noise mode 0 must give the same samples on both channels; mode 1, used by the next test,
        // gives each channel its own noise.
        const auto bytes = Render(Signal(code, 0, 0, 0, 0, 0), 4, 512);
        EXPECT_EQ(Channel(bytes, 16, 2, 0), Channel(bytes, 16, 2, 1)) << code;
    }
}

TEST(SignalBlockFiller, DualChannelNoiseIsUncorrelated)
{
    for (qint32 code : {SignalPinkNoise, SignalWhiteNoise, SignalBrownNoise}) {
        SCOPED_TRACE(code);
        // About a million frames keep the chance correlation of independent noise far below the
        // 0.05 limit. The -6 dB level leaves headroom, because samples held at full scale would
        // distort the comparison.
        const auto bytes = Render(Signal(code, 0, 0, 0, -6, 1), 1024, 1024);
        const auto a = Channel(bytes, 16, 2, 0), b = Channel(bytes, 16, 2, 1);
        EXPECT_LT(std::abs(Correlation(a, b)), 0.05);
        // Both channels carry the same kind of noise at the same level.
        const double ra = std::sqrt(std::inner_product(a.begin(), a.end(), a.begin(), 0.0) / double(a.size()));
        const double rb = std::sqrt(std::inner_product(b.begin(), b.end(), b.begin(), 0.0) / double(b.size()));
        EXPECT_NEAR(20 * std::log10(ra / rb), 0.0, 0.5);
    }
}

TEST(SignalBlockFiller, NoiseSpectraHaveTheirSlopes)
{
    struct Case { qint32 code; double lowHz; int octaves; double slope; };
    // White noise has constant density, pink loses 3 dB and brown 6 dB per octave. The bands run
    // from 93.75 Hz to 12 kHz, and for brown from 375 Hz to 6 kHz.
    for (const Case c : {Case{SignalWhiteNoise, 93.75, 7, 0.0}, Case{SignalPinkNoise, 93.75, 7, -3.0},
                         Case{SignalBrownNoise, 375, 4, -6.0}}) {
        SCOPED_TRACE(c.code);
        // Many small blocks, both channels of dual mode.
        const auto bytes = Render(Signal(c.code, 0, 0, 0, -6, 1), 256, 1024);
        for (int ch : {0, 1})
            EXPECT_NEAR(SpectralSlope(Channel(bytes, 16, 2, ch), c.lowHz, c.octaves), c.slope, 0.5) << ch;
    }
}

TEST(SignalBlockFiller, SamplesAboveFullScaleAreHeldNotWrapped)
{
    for (int bits : {8, 16, 24, 32}) {
        SCOPED_TRACE(bits);
        // The limits are asymmetric: 32767 and -32768 at 16 bits. At +6 dB the sine's peak would
        // be about 65378, which wrapped to 16 bits would read -158, so a wrong sign reveals
        // wrapping.
        const qint64 max = (qint64(1) << (bits - 1)) - 1, min = -max - 1;
        const auto a = Channel(Render(Signal(SignalSine, 1000, 1000, 0, 6), 1, 480, bits), bits, 2, 0);
        for (size_t n = 0; n < a.size(); ++n) {
            const double ideal = std::sin(double(n) * float(2 * M_PI * 1000 / Rate));
            // Close to a zero crossing the sample may be cut to 0 or fall on either side, so signs
            // are compared only away from it.
            if (std::abs(ideal) > 0.01) {
                ASSERT_EQ(a[n] > 0, ideal > 0) << n;
            }
        }
        EXPECT_EQ(*std::max_element(a.begin(), a.end()), max);
        EXPECT_EQ(*std::min_element(a.begin(), a.end()), min);
    }
    // Pink noise at 0 dBFS peaks past full scale: the same noise 12 dB lower shows the sign and
    // a magnitude no larger.
    const auto loud = Channel(Render(Signal(SignalPinkNoise, 0, 0, 0, 0), 64, 1024), 16, 2, 0);
    // Fresh fillers repeat the same noise, so `loud` and `soft` correspond frame by frame. The
    // quieter one, at about a quarter of the amplitude, supplies the true sign.
    const auto soft = Channel(Render(Signal(SignalPinkNoise, 0, 0, 0, -12), 64, 1024), 16, 2, 0);
    int held = 0;
    for (size_t n = 0; n < loud.size(); ++n) {
        held += loud[n] == 32767 || loud[n] == -32768;
        if (std::abs(soft[n]) > 100) {
            ASSERT_EQ(loud[n] > 0, soft[n] > 0) << n;
            ASSERT_GE(std::abs(loud[n]), std::abs(soft[n])) << n;
        }
    }
    // Without at least one sample at the limits the loop above would have proved nothing about
    // holding.
    EXPECT_GT(held, 0);
}

TEST(SignalBlockFiller, UnknownCodeGivesSilence)
{
    TSignalBlockFiller filler(Rate, 16, 2);
    // The non-zero fill matters: a filler that returned without touching the block would otherwise
    // pass as silent. The white noise at the end of the loop serves the same purpose for the next
    // code.
    std::vector<char> block(256 * 4, char(0x55));
    for (const TSignalParameters &p : {Signal(0), Signal(14), Signal(23), Signal(SignalSine + 90)}) {
        filler.Fill(p, block);
        EXPECT_TRUE(std::all_of(block.begin(), block.end(), [](char c) { return c == 0; }));
        filler.Fill(Signal(SignalWhiteNoise), block);
    }
}
