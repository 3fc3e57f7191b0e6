#include "dsp/Pinknoise.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>

namespace {

// The six sections: pole and input weight, as laid out for 44.1 kHz.
constexpr float Poles[6] = {0.997f, 0.985f, 0.95f, 0.85f, 0.62f, 0.25f};
constexpr float Weights[6] = {0.029591f, 0.032534f, 0.048056f, 0.090579f, 0.10899f, 0.255784f};
constexpr double OutputScale = 0.45;
// The highest rate the six sections serve.
constexpr double SixSectionsUpTo = 48000;
constexpr double LayoutRate = 44100;

// The pairs: a pole at 3 Hz x 10^(k / 2) while it lies below PairsUpTo of the rate, its zero a
// quarter of a decade above it.
constexpr double FirstPole = 3;
constexpr double PoleStep = 3.1622776601683795;  // 10^(1/2)
constexpr double ZeroAbovePole = 1.7782794100389228;  // 10^(1/4)
constexpr double PairsUpTo = 0.45;

double Coefficient(double f, double rate)
{
    return std::exp(-2 * std::numbers::pi * f / rate);
}

// The six sections' gain at f Hz and rate, with their output scale.
double SixSectionsMagnitude(double f, double rate)
{
    const std::complex<double> z = std::polar(1.0, -2 * std::numbers::pi * f / rate);  // z^-1
    std::complex<double> h = 0;
    for (int i = 0; i < 6; ++i)
        h += double(Weights[i]) / (1.0 - double(Poles[i]) * z);
    return std::abs(h) * OutputScale;
}

}  // namespace

TPinkNoiseFilter::TPinkNoiseFilter(double sampleRate)
{
    const double rate = std::max(1.0, sampleRate);
    sixSections_ = rate <= SixSectionsUpTo;
    if (sixSections_)
        return;
    for (double pole = FirstPole; pole < PairsUpTo * rate; pole *= PoleStep) {
        section s;
        s.a = Coefficient(pole, rate);
        s.b = Coefficient(pole * ZeroAbovePole, rate);
        s.gain = (1 - s.a) / (1 - s.b);  // 1 at 0 Hz
        pairs_.push_back(s);
    }
    // A band at 1 kHz holds what it holds at the six sections' own rate: the white input's power
    // per hertz falls as the rate rises, the gain makes up for it.
    const std::complex<double> z = std::polar(1.0, -2 * std::numbers::pi * 1000 / rate);
    std::complex<double> h = 1;
    for (const section &s : pairs_)
        h *= s.gain * (1.0 - s.b * z) / (1.0 - s.a * z);
    gain_ = SixSectionsMagnitude(1000, LayoutRate) * std::sqrt(rate / LayoutRate) / std::abs(h);
}

double TPinkNoiseFilter::Next(double u)
{
    if (sixSections_) {
        const float x = float(u);
        float sum = 0;
        for (int i = 0; i < 6; ++i) {
            states_[i] = Poles[i] * states_[i] + Weights[i] * x;
            sum += states_[i];
        }
        return double(sum) * OutputScale;
    }
    double v = u;
    for (section &s : pairs_) {
        const double y = s.a * s.y + s.gain * (v - s.b * s.x);
        s.x = v;
        s.y = y;
        v = y;
    }
    return v * gain_;
}
