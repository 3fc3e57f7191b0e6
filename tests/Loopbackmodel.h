#pragma once
// The loopback's simulated device under test as a closed form, computed apart from the program: the
// path's gain times its low- and high-pass biquads (the bilinear transform of the audio-EQ cookbook,
// RBJ), at f Hz for a stream of `rate`. Delays, noise and other filters are not modelled.
#include "platform/Loopbackdut.h"

#include <cmath>
#include <complex>
#include <numbers>

inline std::complex<double> CookbookBiquad(double f, const LoopbackBiquad &b, double rate)
{
    const double w0 = 2 * std::numbers::pi * b.frequency / rate, alpha = std::sin(w0) / (2 * b.q), c = std::cos(w0);
    const bool high = b.kind == LoopbackBiquad::HighPass;
    const double b0 = high ? (1 + c) / 2 : (1 - c) / 2, b1 = high ? -(1 + c) : 1 - c;
    const std::complex<double> z1 = std::polar(1.0, -2 * std::numbers::pi * f / rate), z2 = z1 * z1;
    return (b0 + b1 * z1 + b0 * z2) / ((1 + alpha) - 2 * c * z1 + (1 - alpha) * z2);
}

inline std::complex<double> LoopbackDutResponse(double f, const LoopbackDut &dut, double rate)
{
    std::complex<double> h = std::pow(10.0, dut.gainDb / 20);
    for (const LoopbackBiquad &b : dut.filters)
        h *= CookbookBiquad(f, b, rate);
    return h;
}
