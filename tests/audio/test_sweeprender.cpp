// The sweep stimulus checked against closed forms of its phase, its layout and its sample coding.
#include "audio/Sweeprender.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

constexpr double TwoPi = 6.283185307179586;

// Device id -1 names no device; these tests render into memory and play nothing.
streamdata Format(qint32 rate = 48000, qint32 bits = 16, qint32 channels = 1)
{
    streamdata f;
    f.deviceId = -1;
    f.sampleRate = rate;
    f.bitsPerSample = bits;
    f.channels = channels;
    return f;
}

sweepdata Sweep(double f0, double f1, double seconds, qint32 interpolation)
{
    sweepdata s;
    s.startFrequency = f0;
    s.stopFrequency = f1;
    s.duration = seconds;
    s.interpolation = interpolation;
    s.level = 0;
    return s;
}

// Sample `frame`, channel `channel`, sign-extended from its little-endian bytes.
qint64 SampleAt(const std::vector<char> &pcm, const streamdata &f, qint64 frame, int channel = 0)
{
    const int bytes = f.bitsPerSample / 8;
    // Byte offset of the sample: frame 2, channel 1 of 24-bit stereo is (2 * 2 + 1) * 3 = 15.
    const auto *p = reinterpret_cast<const quint8 *>(pcm.data()) +
                    (size_t(frame) * size_t(f.channels) + size_t(channel)) * size_t(bytes);
    quint32 v = 0;
    for (int b = 0; b < bytes; ++b)
        v |= quint32(p[b]) << (8 * b);
    // Moves the sample's top bit to bit 31 and shifts back arithmetically, which copies the sign
    // downwards. At 16 bits 0xFFFE becomes 0xFFFE0000 and then -2; at 32 bits the shift is 0.
    const int shift = 32 - 8 * bytes;
    return qint64(qint32(v << shift) >> shift);
}

qint64 Frames(const std::vector<char> &pcm, const streamdata &f)
{
    return qint64(pcm.size()) / (f.bitsPerSample / 8 * f.channels);
}

// sin of the phase sum_{k=1..n} 2 pi f(k) / rate, computed in closed form.
double ExpectedSine(const sweepdata &s, double rate, qint64 frames, qint64 n)
{
    const double f0 = s.startFrequency, f1 = s.stopFrequency, N = double(frames), k = double(n);
    double cycles;
    if (s.interpolation == 1) {
        // Here f(k) = f0 * q^k, and the sum from 1 to n is f0 * q * (q^n - 1) / (q - 1). From 20
        // to 20000 Hz in 48000 frames ln q is only about 0.00014, so expm1 is used to keep the
        // digits that subtracting 1 would lose. The frequencies must be positive and different.
        const double step = std::log(f1 / f0) / N;  // ln q
        cycles = f0 * std::exp(step) * std::expm1(k * step) / std::expm1(step);
    } else {
        // The sum of f0 + (f1 - f0) * k / N for k from 1 to n, using n(n + 1) / 2 for the sum of
        // k. At n = 0 both forms give zero phase, so the sweep starts at sample 0.
        cycles = k * f0 + (f1 - f0) / N * k * (k + 1) / 2;
    }
    return std::sin(TwoPi * cycles / rate);
}

}  // namespace

TEST(SweepRender, LinearAndLogarithmicSweepsFollowTheirPhaseFromZero)
{
    const streamdata f = Format();
    // Covers a linear rise, a logarithmic rise over three decades and a logarithmic fall, for
    // which ln q is negative.
    for (const sweepdata &s : {Sweep(100, 10000, 1.0, 0), Sweep(20, 20000, 1.0, 1), Sweep(5000, 50, 0.5, 1)}) {
        const std::vector<char> pcm = RenderSweep(f, s);
        const qint64 frames = qint64(std::floor(48000 * s.duration));
        ASSERT_EQ(Frames(pcm, f), frames);
        EXPECT_EQ(SampleAt(pcm, f, 0), 0);
        int worst = 0;
        for (qint64 n = 0; n < frames; ++n) {
            const auto expected = qint64(std::trunc(ExpectedSine(s, 48000, frames, n) * 32767));
            // One step of difference is allowed, since tiny phase errors can push a value across a
            // whole number before the fraction is cut off. A phase error that built up along the
            // sweep would show as a growing difference.
            worst = std::max(worst, int(std::abs(SampleAt(pcm, f, n) - expected)));
        }
        EXPECT_LE(worst, 1) << s.startFrequency << " -> " << s.stopFrequency;
    }
}

TEST(SweepRender, AmplitudeFollowsLevelAndWidth)
{
    // Amplitudes are whole numbers and can be compared exactly. At -6 dB 32767 * 0.5012 is cut to
    // 16422; at -200 dB the product is far below 1 and becomes 0.
    const struct {
        qint32 bits;
        double level;
        double amplitude;
    } cases[] = {{16, 0, 32767}, {16, -6, 16422}, {24, 0, 8388607}, {32, 0, 2147483647}, {16, -200, 0}};
    for (const auto &c : cases)
        EXPECT_EQ(SweepAmplitude(c.bits, c.level), c.amplitude) << c.bits << " bits, " << c.level << " dB";
}

// Above full scale the sine clips at the integer limits; it never wraps to the other sign.
TEST(SweepRender, SamplesAboveFullScaleSaturate)
{
    for (const qint32 bits : {16, 24, 32}) {
        const streamdata f = Format(48000, bits);
        sweepdata s = Sweep(100, 2000, 0.1, 0);
        s.level = 6;
        const std::vector<char> pcm = RenderSweep(f, s);
        // The negative limit lies one step further out, at -top - 1, so the two ends are checked
        // separately.
        const qint64 top = (qint64(1) << (bits - 1)) - 1;
        qint64 lo = 0, hi = 0;
        int wrapped = 0;
        for (qint64 n = 0; n < Frames(pcm, f); ++n) {
            const qint64 v = SampleAt(pcm, f, n);
            const double sine = ExpectedSine(s, 48000, Frames(pcm, f), n);
            lo = std::min(lo, v);
            hi = std::max(hi, v);
            // A wrapped sample has the opposite sign to the sine. Values near the zero crossings
            // are passed over, because there the sample may be cut to 0, which counts as not
            // positive.
            if (std::abs(sine) > 0.01 && (v > 0) != (sine > 0))
                ++wrapped;
        }
        EXPECT_EQ(hi, top) << bits;
        EXPECT_EQ(lo, -top - 1) << bits;
        EXPECT_EQ(wrapped, 0) << bits;
    }
}

TEST(SweepRender, PartsAreLaidOutInFramesWithUnusedTriggerTimeAtTheEnd)
{
    const streamdata f = Format();
    const qint64 sweepFrames = 48000;

    // No trigger tone: its duration and delay are still reserved, as silence after everything.
    sweepdata noTone = Sweep(100, 1000, 1.0, 0);
    noTone.triggerDelay = 100;
    noTone.triggerToneDuration = 50;
    const SweepLayout l = SweepFrameCounts(noTone, 48000);
    // 100 ms of delay and 50 ms of tone are 4800 + 2400 = 7200 frames at 48 kHz. The total length
    // therefore does not depend on whether the trigger tone is switched on.
    EXPECT_EQ(l.tone + l.delay, 7200);
    std::vector<char> pcm = RenderSweep(f, noTone);
    ASSERT_EQ(Frames(pcm, f), sweepFrames + 7200);
    // Sample 0 of a sweep is 0 in any case, so sample 1 is the first that can show the sweep
    // starting at once.
    EXPECT_NE(SampleAt(pcm, f, 1), 0);
    for (qint64 n = sweepFrames; n < sweepFrames + 7200; ++n)
        ASSERT_EQ(SampleAt(pcm, f, n), 0) << n;

    // Silences around the sweep.
    sweepdata framed = Sweep(100, 1000, 1.0, 0);
    framed.preSilence = 100;
    framed.postSilence = 500;
    pcm = RenderSweep(f, framed);
    // 100 ms before and 500 ms after the sweep are 4800 and 24000 frames.
    ASSERT_EQ(Frames(pcm, f), 4800 + sweepFrames + 24000);
    for (qint64 n = 0; n <= 4800; ++n)   // the sweep's own first sample is 0 as well
        ASSERT_EQ(SampleAt(pcm, f, n), 0) << n;
    EXPECT_NE(SampleAt(pcm, f, 4801), 0);
    for (qint64 n = 4800 + sweepFrames; n < Frames(pcm, f); ++n)
        ASSERT_EQ(SampleAt(pcm, f, n), 0) << n;

    // Trigger tone and delay between the pre-silence and the sweep.
    sweepdata tone = framed;
    tone.triggerTone = 1;
    tone.triggerToneFrequency = 1000;
    tone.triggerToneDuration = 50;
    tone.triggerDelay = 100;
    tone.level = -6;
    pcm = RenderSweep(f, tone);
    // Order of the parts: pre-silence to frame 4800, tone to 7200, delay to 12000, then the sweep
    // and the post-silence.
    ASSERT_EQ(Frames(pcm, f), 4800 + 2400 + 4800 + sweepFrames + 24000);
    // The tone has its own phase, starting from 0 at its first frame, and shares the sweep's
    // level: 16422 is the 16-bit amplitude at -6 dB.
    for (qint64 i = 0; i < 2400; ++i)
        ASSERT_EQ(SampleAt(pcm, f, 4800 + i), qint64(std::trunc(std::sin(double(i) * TwoPi * 1000 / 48000) * 16422)))
            << i;
    for (qint64 n = 7200; n < 12000; ++n)
        ASSERT_EQ(SampleAt(pcm, f, n), 0) << n;
    // Frame 12000 is the sweep's zero first sample, so the first sounding one is 12001.
    EXPECT_NE(SampleAt(pcm, f, 12001), 0);
}

TEST(SweepRender, ChannelsAndSampleWidths)
{
    const sweepdata s = Sweep(200, 5000, 0.05, 1);
    const streamdata mono = Format(48000, 16, 1);
    const std::vector<char> reference = RenderSweep(mono, s);
    const qint64 frames = Frames(reference, mono);
    ASSERT_EQ(frames, 2400);

    const struct {
        qint32 bits, channels;
    } cases[] = {{16, 2}, {24, 1}, {24, 2}, {32, 2}, {16, 4}};
    for (const auto &c : cases) {
        const streamdata f = Format(48000, c.bits, c.channels);
        const std::vector<char> pcm = RenderSweep(f, s);
        ASSERT_EQ(Frames(pcm, f), frames);
        // Ratio of the full scales, about 256 from 16 to 24 bits. Cutting the 16-bit reference can
        // lose up to one of its steps, which is `scale` steps of the wider format, and the wider
        // sample can lose one of its own; hence the tolerance of scale + 1.
        const double scale = SweepAmplitude(c.bits, 0) / 32767;
        for (qint64 n = 0; n < frames; ++n) {
            const qint64 v = SampleAt(pcm, f, n);
            ASSERT_NEAR(double(v), double(SampleAt(reference, mono, n)) * scale, scale + 1) << n;
            // The second channel repeats the first only in a stereo stream.
            for (int ch = 1; ch < c.channels; ++ch)
                ASSERT_EQ(SampleAt(pcm, f, n, ch), c.channels == 2 ? v : 0) << n << " ch " << ch;
        }
    }
}

TEST(SweepRender, LogarithmicSweepWithoutPositiveFrequenciesIsRenderedLinear)
{
    const streamdata f = Format();
    // A logarithmic sweep needs the ratio of two positive frequencies. Zero or negative at either
    // end gives exactly the bytes of the linear sweep, not an error.
    for (const auto &[f0, f1] : {std::pair{0.0, 1000.0}, std::pair{-50.0, 1000.0}, std::pair{100.0, 0.0}}) {
        const std::vector<char> log = RenderSweep(f, Sweep(f0, f1, 0.1, 1));
        EXPECT_EQ(log, RenderSweep(f, Sweep(f0, f1, 0.1, 0))) << f0 << " -> " << f1;
    }
}

TEST(SweepRender, RefusesWhatCannotBeRendered)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // For the last case 1e5 s * 48000 * 8 bytes is about 38 GB, beyond the 4 GB that the 32-bit
    // sizes in a WAV header can express.
    const struct {
        const char *what;
        streamdata format;
        sweepdata sweep;
    } cases[] = {
        {"8 bits", Format(48000, 8), Sweep(20, 20000, 1, 1)},
        {"12 bits", Format(48000, 12), Sweep(20, 20000, 1, 1)},
        {"no channels", Format(48000, 16, 0), Sweep(20, 20000, 1, 1)},
        {"no rate", Format(0), Sweep(20, 20000, 1, 1)},
        {"negative duration", Format(), Sweep(20, 20000, -1, 1)},
        {"NaN frequency", Format(), Sweep(nan, 20000, 1, 1)},
        {"larger than a WAV file", Format(48000, 32, 2), Sweep(20, 20000, 1e5, 1)},
    };
    for (const auto &c : cases) {
        // The error text and the empty result must go together, so that a caller may test either
        // one.
        EXPECT_FALSE(SweepRenderError(c.format, c.sweep).isEmpty()) << c.what;
        EXPECT_TRUE(RenderSweep(c.format, c.sweep).empty()) << c.what;
    }
    sweepdata s = Sweep(20, 20000, 1, 1);
    s.preSilence = -1;
    EXPECT_FALSE(SweepRenderError(Format(), s).isEmpty());
    // The sweep is built anew so that the negative silence of the previous check cannot be what
    // causes the refusal.
    s = Sweep(20, 20000, 1, 1);
    s.level = nan;
    EXPECT_FALSE(SweepRenderError(Format(), s).isEmpty());
}
