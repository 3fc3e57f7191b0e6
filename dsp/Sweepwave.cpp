/*
 * Generates a sweep one frame per call, in order only, since each frame's phase builds on the one
 * before.
 */
#include "dsp/Sweepwave.h"

#include <cmath>

namespace {

// The phase is accumulated with this value of 2 pi so that stored stimuli stay reproducible.
constexpr double TwoPi = 6.283185307179586;

}  // namespace

TSweepWave::TSweepWave(double startFrequency, double stopFrequency, bool logarithmic, qint64 frames,
                       double sampleRate)
    : start_(startFrequency), stop_(stopFrequency), lnRatio_(0), frames_(double(frames)), rate_(sampleRate),
      logarithmic_(logarithmic && startFrequency > 0 && stopFrequency > 0)
{
    if (logarithmic_)
        lnRatio_ = std::log(stop_ / start_);
}

double TSweepWave::Next()
{
    const double n = double(n_++);
    // Halfway from 20 to 20000 Hz, the logarithmic sweep is at about 632 Hz, the linear one at
    // 10010 Hz.
    const double f = logarithmic_ ? start_ * std::exp(lnRatio_ * n / frames_) : start_ + (stop_ - start_) * n / frames_;
    const double t = n / rate_;
    // Frame 0 adds nothing, as t and tPrev_ are both 0.
    phase_ += TwoPi * f * (t - tPrev_);
    tPrev_ = t;
    return std::sin(phase_);
}
