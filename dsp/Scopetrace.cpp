/*
 * Turns the oscilloscope's knob positions into numbers and finds where a trace starts. Time-base
 * and level indices are clamped into two tables, and frame counts follow from rate times seconds
 * per division, with Frames making the conversion to int. The range computed for a channel
 * supplies both the trigger level and the largest allowed step, which the trigger search then
 * takes as plain values. Nothing is kept between calls.
 */
#include "dsp/Scopetrace.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr double SecondsPerDivision[ScopeTimeBaseCount] = {0.00001, 0.00002, 0.00005, 0.0001, 0.0002,
                                                           0.0005,  0.001,   0.002,   0.005,  0.01,
                                                           0.02,    0.05,    0.1,     0.2};
constexpr double VoltsPerDivision[ScopeLevelCount] = {0.0001, 0.0002, 0.0005, 0.001, 0.002,
                                                      0.005,  0.01,   0.02,   0.05,  0.1,
                                                      0.2,    0.5,    1,      2,     5};

// Truncates towards zero; NaN, infinity and values not above zero give 0. The cap of 2.0e9 lies
// below the largest int, so the conversion cannot overflow.
int Frames(double value)
{
    return std::isfinite(value) && value > 0 ? int(std::min(value, 2.0e9)) : 0;
}

}  // namespace

double ScopeSecondsPerDivision(int timeBase)
{
    return SecondsPerDivision[std::clamp(timeBase, 0, ScopeTimeBaseCount - 1)];
}

double ScopeVoltsPerDivision(int level)
{
    return VoltsPerDivision[std::clamp(level, 0, ScopeLevelCount - 1)];
}

int ScopeScreenFrames(double sampleRate, int timeBase)
{
    return Frames(sampleRate * ScopeSecondsPerDivision(timeBase) * 10.0);
}

int ScopeWindowFrames(double sampleRate, int timeBase)
{
    return Frames(sampleRate * ScopeSecondsPerDivision(timeBase) * 10.0 * 2.0);
}

ScopeCaptureSize ScopeCaptureBufferSize(double sampleRate, int bits, int timeBase, double minimumSeconds)
{
    if (bits != 24 && bits != 32)
        bits = 16;
    ScopeCaptureSize s;
    const int frameBytes = 2 * bits / 8;
    // At 48 kHz, 16 bits and 10 ms per division this is 4 x 48000 x 0.01 x 20 = 38400 bytes, or
    // 9600 frames: two screens of 4800.
    s.blockBytes = double(frameBytes) * sampleRate * ScopeSecondsPerDivision(timeBase) * ((bits / 8) * 10.0);
    const int blockFrames = Frames(s.blockBytes) / frameBytes;
    // A hair below whole frames, so that 10 ms of 48 kHz is 480 frames whatever the rounding.
    const int minimumFrames = Frames(std::ceil(sampleRate * minimumSeconds - 1e-6));
    // At 0.01 ms per division the same format needs only 38.4 bytes, 9 whole frames, so the 480
    // frames of the 10 ms minimum win. The 1 keeps the buffer from being empty when the rate is
    // zero.
    s.bufferFrames = std::max({blockFrames, minimumFrames, 1});
    s.bufferBytes = s.bufferFrames * frameBytes;
    s.windowFrames = ScopeWindowFrames(sampleRate, timeBase);
    return s;
}

bool ScopeCalibrated(int calibrationStatus, double vppFactor)
{
    return calibrationStatus == 1 && vppFactor != 1.0;
}

ScopeRange ScopeChannelRange(int level, bool calibrated, int positionPercent)
{
    ScopeRange r;
    level = std::clamp(level, 0, ScopeLevelCount - 1);
    // Raw ranges double with each level: level 0 gives 5 x 2 = 10 units, level 14 gives 5 x 32768
    // = 163840.
    r.halfRange = calibrated ? 5.0 * VoltsPerDivision[level] : 5.0 * std::ldexp(1.0, level + 1);
    r.min = -r.halfRange;
    r.span = 2.0 * r.halfRange;
    r.pos = r.halfRange / 100.0 * positionPercent;
    return r;
}

float ScopeMathValue(int operation, float a, float b, double mathPerDivision, bool inverse)
{
    double v;
    switch (operation) {
    case 1:
    case 2:
        v = double(a) + double(b);
        break;
    case 3:
        v = double(a) - double(b);
        break;
    case 4:
        v = double(b) - double(a);
        break;
    case 5:
    case 6:
        // Written as a negated test so that a NaN scale is refused along with zero and negative
        // ones.
        if (!(mathPerDivision > 0))
            return NAN;
        v = double(a) * double(b) / mathPerDivision;
        break;
    default:
        return 0.0f;
    }
    if (inverse)
        v = -v;
    const float f = float(v);
    return std::isfinite(f) ? f : NAN;
}

void ScopeMathTrace(int operation, bool inverse, double mathPerDivision, std::span<const float> a,
                    std::span<const float> b, std::span<float> out)
{
    const std::size_t n = std::min({a.size(), b.size(), out.size()});
    for (std::size_t i = 0; i < n; ++i)
        out[i] = ScopeMathValue(operation, a[i], b[i], mathPerDivision, inverse);
}

double ScopeTriggerLevel(const ScopeRange &range, int levelPercent, bool inverse)
{
    const double level = range.halfRange / 100.0 * levelPercent;
    return inverse ? -level : level;
}

double ScopeTriggerThreshold(const ScopeRange &range, int thresholdPercent)
{
    return thresholdPercent * range.span / 100.0;
}

ScopeTrigger ScopeFindTrigger(std::span<const float> source, float sign, double level, double threshold,
                              bool rising, int screenFrames)
{
    ScopeTrigger t;
    t.frame = std::max(screenFrames, 0) + 1;
    if (source.empty())
        return t;
    // Frame 0 serves only as the first previous value, so a one-frame source never triggers.
    const std::size_t last = std::min(std::size_t(std::max(screenFrames, 0)), source.size() - 1);
    double cur = double(sign * source[0]);
    // With a rising slope, level 0.5 and threshold 1, the values 0, 0.4, 0.9 trigger at frame 2.
    for (std::size_t i = 1; i <= last; ++i) {
        const double prev = cur;
        cur = double(sign * source[i]);
        // A math sample that could not be formed (NaN) fails every comparison: it never triggers.
        const bool found = rising ? prev <= level && cur >= level && cur > prev && cur - prev <= threshold
                                  : prev >= level && cur <= level && !(cur > prev) && prev - cur <= threshold;
        if (found) {
            t.found = true;
            t.frame = int(i);
            return t;
        }
    }
    return t;
}
