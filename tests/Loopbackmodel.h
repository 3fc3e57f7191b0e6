#pragma once
// The loopback's simulated device under test as a closed form, computed apart from the program: the
// path's gain times its biquads (low- and high-pass and peaking: the bilinear transform of the
// audio-EQ cookbook, RBJ; or the coefficients given), at f Hz for a stream of `rate`. Delays,
// noise and other filters are not modelled.
#include "platform/Loopbackdut.h"

#include <cmath>
#include <complex>
#include <numbers>

inline std::complex<double> CookbookBiquad(double f, const LoopbackBiquad &b, double rate)
{
    const double w0 = 2 * std::numbers::pi * b.frequency / rate, alpha = std::sin(w0) / (2 * b.q), c = std::cos(w0);
    double b0 = b.b0, b1 = b.b1, b2 = b.b2, a0 = 1, a1 = b.a1, a2 = b.a2;
    switch (b.kind) {
    case LoopbackBiquad::LowPass:
        b0 = b2 = (1 - c) / 2, b1 = 1 - c, a0 = 1 + alpha, a1 = -2 * c, a2 = 1 - alpha;
        break;
    case LoopbackBiquad::HighPass:
        b0 = b2 = (1 + c) / 2, b1 = -(1 + c), a0 = 1 + alpha, a1 = -2 * c, a2 = 1 - alpha;
        break;
    case LoopbackBiquad::Peaking: {
        const double A = std::pow(10.0, b.gainDb / 40);
        b0 = 1 + alpha * A, b1 = -2 * c, b2 = 1 - alpha * A, a0 = 1 + alpha / A, a1 = -2 * c, a2 = 1 - alpha / A;
        break;
    }
    case LoopbackBiquad::Coefficients:
        break;
    }
    const std::complex<double> z1 = std::polar(1.0, -2 * std::numbers::pi * f / rate), z2 = z1 * z1;
    return (b0 + b1 * z1 + b2 * z2) / (a0 + a1 * z1 + a2 * z2);
}

inline std::complex<double> LoopbackDutResponse(double f, const LoopbackDut &dut, double rate)
{
    std::complex<double> h = std::pow(10.0, dut.gainDb / 20);
    for (const LoopbackBiquad &b : dut.filters)
        h *= CookbookBiquad(f, b, rate);
    return h;
}
