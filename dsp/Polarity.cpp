/*
 * Decides whether two channels, or an impulse response, show the same or opposite polarity.
 * ComputePolarity picks the method: the capture path finds the microphone's positive peak in a
 * first pass, then counts swings in a second and compares signs at the deciding one, while the
 * impulse path needs one pass. Nothing is kept between calls.
 */
#include "dsp/Polarity.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace {

constexpr int SwingsToDecide = 20;

int SignOf(qint64 v)
{
    return v > 0 ? 1 : v < 0 ? -1 : 0;
}

}  // namespace

int PolarityOfCapture(const polaritysource &s, int thresholdPercent)
{
    const int c = s.microphoneChannel == 1 ? 1 : 0;
    const int r = 1 - c;
    // A negative count becomes 0 and a count beyond the data is cut to its whole frames, which
    // keeps every index of at() within the span.
    const int frames = int(std::min<qint64>(std::max(s.frames, 0), qint64(s.rawSamples.size() / 2)));
    const auto at = [&](int frame, int channel) { return qint64(s.rawSamples[std::size_t(2 * frame + channel)]); };

    qint64 peak = 0;  // the positive peak, not the magnitude
    for (int i = 0; i < frames; ++i)
        peak = std::max(peak, at(i, c));
    const double threshold = double(peak * thresholdPercent) / 100.0;

    enum { None, Up, Down } direction = None;
    qint64 level = 0;
    int count = 0;
    for (int i = 0; i < frames; ++i) {
        const qint64 v = at(i, c);
        if (double(std::llabs(v)) < threshold)
            continue;
        // The level moves only by steps of a threshold, and only a reversal counts. With peak 1000
        // and 50 percent, 600 counts as Up, 900 changes nothing, and -500 lies below 600 - 500, so
        // it counts as Down.
        if (double(v) >= double(level) + threshold) {
            if (direction != Up) {
                ++count;
                direction = Up;
            }
            level = v;
        } else if (double(v) < double(level) - threshold) {
            if (direction != Down) {
                ++count;
                direction = Down;
            }
            level = v;
        }
        if (count == SwingsToDecide) {
            const int a = SignOf(at(i, r));
            const int m = SignOf(v);
            if (a == 0 || m == 0)
                return PolarityUndefined;
            return a == m ? PolarityInPhase : PolarityOutOfPhase;
        }
    }
    return PolarityUndefined;
}

int PolarityOfImpulse(std::span<const float> response)
{
    float largest = 0;
    float peak = 0;
    for (const float v : response) {
        // NaN and infinities are passed over, since one infinity would otherwise outrank every
        // real sample.
        if (std::isfinite(v) && std::fabs(v) > largest) {
            largest = std::fabs(v);
            peak = v;
        }
    }
    return peak > 0 ? PolarityInPhase : peak < 0 ? PolarityOutOfPhase : PolarityUndefined;
}

int ComputePolarity(const polaritysource &source, int method, int thresholdPercent)
{
    switch (method) {
    case PolarityCapturedSignal:
        return PolarityOfCapture(source, thresholdPercent);
    case PolarityImpulsePeak:
        return PolarityOfImpulse(source.impulseResponse);
    default:
        return 0;
    }
}
