/*
 * Renders a complete sweep stimulus in memory. RenderSweep has the format and sweep checked, turns
 * the times into frame counts, allocates a zeroed buffer and writes the optional trigger tone and
 * the sweep over it through SampleWriter; whatever is not written stays as silence. The checks
 * come first because the frame arithmetic and the sample conversion rely on finite, bounded
 * values.
 */
#include "audio/Sweeprender.h"

#include "dsp/Sweepwave.h"

#include <algorithm>
#include <cmath>

namespace {

// The trigger tone's phase is accumulated with this value of 2 pi, as the sweep's (dsp/Sweepwave).
constexpr double TwoPi = 6.283185307179586;
// Sample bytes one WAV file (and one wave header) can hold.
constexpr double MaxStimulusBytes = double(0xFFFFFFFFu - 36u);
// Far above any full scale, yet small enough that sin x A stays finite and 0 x A stays 0.
constexpr double MaxAmplitude = 1e18;

qint64 WholeFrames(double frames)
{
    // Each section is rounded down on its own, so the sections together can be a few frames
    // shorter than the summed times.
    return qint64(std::floor(frames));
}

double PartFrames(double sampleRate, double milliseconds)
{
    return sampleRate * milliseconds / 1000;
}

// Writes one value, saturated to the sample width, into the first channel of a frame and, for
// stereo, into the second.
class SampleWriter {
public:
    SampleWriter(std::vector<char> &out, const streamdata &format)
        : out_(out), bytes_(format.bitsPerSample / 8), channels_(format.channels),
          frameBytes_(size_t(bytes_) * size_t(format.channels)),
          max_(std::ldexp(1.0, format.bitsPerSample - 1) - 1),
          min_(-std::ldexp(1.0, format.bitsPerSample - 1))
    {
    }

    void Put(qint64 frame, double value)
    {
        // Limited while still a double, since converting an out-of-range value to an integer is
        // undefined; at 16 bits 40000 becomes 32767. The frame number is not checked: it must lie
        // inside the buffer.
        const double v = std::clamp(std::trunc(value), min_, max_);
        const auto bits = quint32(qint32(qint64(v)));
        char *p = out_.data() + size_t(frame) * frameBytes_;
        for (int b = 0; b < bytes_; ++b)
            p[b] = char((bits >> (8 * b)) & 0xFFu);
        // With more than two channels only the first carries the signal; the others keep the
        // buffer's zeros.
        if (channels_ == 2)
            std::copy(p, p + bytes_, p + bytes_);
    }

private:
    std::vector<char> &out_;
    const int bytes_;
    const int channels_;
    const size_t frameBytes_;
    const double max_;
    const double min_;
};

}  // namespace

SweepLayout SweepFrameCounts(const sweepdata &sweep, qint32 sampleRate)
{
    const double rate = sampleRate;
    SweepLayout l;
    l.pre = WholeFrames(PartFrames(rate, sweep.preSilence));
    l.tone = WholeFrames(PartFrames(rate, sweep.triggerToneDuration));
    l.delay = WholeFrames(PartFrames(rate, sweep.triggerDelay));
    // The sweep's duration is in seconds, the other times are in milliseconds.
    l.sweep = WholeFrames(rate * sweep.duration);
    l.post = WholeFrames(PartFrames(rate, sweep.postSilence));
    return l;
}

double SweepAmplitude(qint32 bitsPerSample, double levelDb)
{
    const double fullScale = std::ldexp(1.0, bitsPerSample) / 2 - 1;
    // At 16 bits, -20 dB gives 3276.7, so 3276, while -100 dB gives 0 and a silent stimulus. The
    // limit also replaces an infinite power from a huge level.
    return std::min(std::floor(fullScale * std::pow(10.0, levelDb / 20)), MaxAmplitude);
}

QString SweepRenderError(const streamdata &format, const sweepdata &sweep)
{
    if (const QString e = StreamFormatError(format); !e.isEmpty())
        return e;
    // StreamFormatError accepts 8 bits, but Put writes signed samples and the zeroed buffer is
    // silence only for signed ones.
    if (format.bitsPerSample == 8)
        return QStringLiteral("Sweeps are rendered with 16, 24 or 32 bits per sample");
    const struct {
        double value;
        const char *name;
    } times[] = {{sweep.duration, "sweep duration"},
                 {sweep.preSilence, "pre-silence"},
                 {sweep.postSilence, "post-silence"},
                 {sweep.triggerDelay, "trigger delay"},
                 {sweep.triggerToneDuration, "trigger tone duration"}};
    for (const auto &t : times)
        if (!std::isfinite(t.value) || t.value < 0)
            return QStringLiteral("Invalid %1: %2").arg(QLatin1String(t.name)).arg(t.value);
    if (!std::isfinite(sweep.startFrequency) || !std::isfinite(sweep.stopFrequency) ||
        !std::isfinite(sweep.triggerToneFrequency))
        return QStringLiteral("Invalid sweep frequency");
    if (!std::isfinite(sweep.level))
        return QStringLiteral("Invalid sweep level");
    const double rate = format.sampleRate;
    // Summed as doubles before any conversion, so huge times cannot overflow. The unrounded sum is
    // no smaller than the rounded sections, and tone and delay count even with the trigger off. At
    // 48000 Hz, 16-bit stereo, the limit is about 6.2 hours.
    const double frames = PartFrames(rate, sweep.preSilence) + PartFrames(rate, sweep.triggerToneDuration) +
                          PartFrames(rate, sweep.triggerDelay) + rate * sweep.duration +
                          PartFrames(rate, sweep.postSilence);
    if (frames * (format.bitsPerSample / 8) * format.channels > MaxStimulusBytes)
        return QStringLiteral("The sweep stimulus is too long");
    return {};
}

std::vector<char> RenderSweep(const streamdata &format, const sweepdata &sweep)
{
    // An accepted sweep of zero length is empty too, so only SweepRenderError tells a refusal from
    // it.
    if (!SweepRenderError(format, sweep).isEmpty())
        return {};
    const SweepLayout l = SweepFrameCounts(sweep, format.sampleRate);
    const size_t frameBytes = size_t(format.bitsPerSample / 8) * size_t(format.channels);
    std::vector<char> out(size_t(l.Total()) * frameBytes, 0);
    SampleWriter writer(out, format);
    const double a = SweepAmplitude(format.bitsPerSample, sweep.level);
    const double rate = format.sampleRate;

    // At 48000 Hz, with 100 ms pre-silence, a 50 ms tone and a 200 ms delay, the sweep starts at
    // frame 16800 with the trigger on, at 4800 without.
    qint64 pos = l.pre;
    if (sweep.triggerTone == 1) {
        for (qint64 i = 0; i < l.tone; ++i)
            writer.Put(pos + i, std::sin(double(i) * TwoPi * sweep.triggerToneFrequency / rate) * a);
        pos += l.tone + l.delay;
    }

    TSweepWave wave(sweep.startFrequency, sweep.stopFrequency, sweep.interpolation == 1, l.sweep, rate);
    // Next takes no frame number, so it is called exactly once per frame, in order.
    for (qint64 n = 0; n < l.sweep; ++n)
        writer.Put(pos + n, wave.Next() * a);
    return out;
}
