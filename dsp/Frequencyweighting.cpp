#include "dsp/Frequencyweighting.h"

#include "dsp/Fourier.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <numbers>
#include <vector>

namespace {

// The curves' poles, Hz.
constexpr double PoleLow = 20.6;   // double, both curves
constexpr double PoleA1 = 107.7;   // A only
constexpr double PoleA2 = 737.9;   // A only
constexpr double PoleHigh = 12194; // double, both curves

// The unnormalised IEC 61672 A and C magnitude curves.
double RawA(double f)
{
    const double F = f * f;
    const double num = PoleHigh * PoleHigh * F * F;
    const double den = (F + PoleLow * PoleLow) * (F + PoleHigh * PoleHigh) * std::sqrt(F + PoleA1 * PoleA1) *
                       std::sqrt(F + PoleA2 * PoleA2);
    return den > 0 ? num / den : 0.0;
}

double RawC(double f)
{
    const double F = f * f;
    const double den = (F + PoleLow * PoleLow) * (F + PoleHigh * PoleHigh);
    return den > 0 ? PoleHigh * PoleHigh * F / den : 0.0;
}

// The shared high-frequency part as a power gain, 1 at 0 Hz.
double HighPolesPower(double f)
{
    const double r = PoleHigh * PoleHigh / (f * f + PoleHigh * PoleHigh);
    return r * r;
}

// A first-order high-pass at corner fc by the bilinear transform with its corner kept exact:
// y[t] = b (x[t] - x[t - 1]) + a y[t - 1].
struct section {
    double b = 1, a = 0;
    double corner = 0;  // tan(pi fc / rate)
};

section HighPass(double fc, double rate)
{
    const double k = std::tan(std::numbers::pi * fc / rate);
    return {1 / (1 + k), (1 - k) / (1 + k), k};
}

// Its power gain at f: the analog section's at the warped frequency, tan(pi f / rate) against its
// corner (written with sine and cosine so that half the rate gives 1).
double SectionPower(const section &s, double f, double rate)
{
    const double w = std::numbers::pi * f / rate;
    const double sn = std::sin(w), cs = std::cos(w);
    const double den = sn * sn + s.corner * s.corner * cs * cs;
    return den > 0 ? sn * sn / den : 0.0;
}

// The two sections of C, then the two more of A.
struct sections {
    section s[4];
    explicit sections(double rate)
        : s{HighPass(PoleLow, rate), HighPass(PoleLow, rate), HighPass(PoleA1, rate), HighPass(PoleA2, rate)}
    {
    }
    double PowerC(double f, double rate) const { return SectionPower(s[0], f, rate) * SectionPower(s[1], f, rate); }
    double PowerA(double f, double rate) const
    {
        return PowerC(f, rate) * SectionPower(s[2], f, rate) * SectionPower(s[3], f, rate);
    }
};

// How far the fitted tone describes the first 10 ms of the block (at least 16 samples): 1 where
// what it leaves over there is within 1 % of its own power, 0 from 25 % on, and in between
// linearly.
double ToneShareAtStart(std::span<const double> x, const tonefit &tone, double rate)
{
    const std::size_t length = std::min(x.size(), std::max<std::size_t>(16, std::size_t(rate / 100)));
    double model = 0, rest = 0;
    for (std::size_t t = 0; t < length; ++t) {
        double m = tone.dc;
        for (int h = 1; h <= tone.harmonics(); ++h)
            m += (tone.amplitude[std::size_t(h)] * std::polar(1.0, h * tone.omega * double(t))).real();
        model += m * m;
        rest += (x[t] - m) * (x[t] - m);
    }
    if (!(model > 0))
        return 0;
    return std::clamp((0.25 - rest / model) / (0.25 - 0.01), 0.0, 1.0);
}

bool PowerOfTwo(std::size_t n)
{
    return n >= 2 && (n & (n - 1)) == 0 && n <= (std::size_t(1) << 30);
}

// The filtered block and the transforms, N values each, kept by each thread from one block to the
// next.
struct weightingarrays {
    std::vector<double> c, a, re, im;
};
thread_local weightingarrays arrays;

}  // namespace

double AWeightingPower(double f)
{
    static const double ref = RawA(1000.0);
    const double g = RawA(f) / ref;
    return g * g;
}

double CWeightingPower(double f)
{
    static const double ref = RawC(1000.0);
    const double g = RawC(f) / ref;
    return g * g;
}

weightedpower WeightedMeanSquare(std::span<const double> x, double rate, double highPassHz, double lowPassHz,
                                 weightingmemory &memory, const tonefit *tone)
{
    weightedpower out;
    if (!PowerOfTwo(x.size()) || !(rate > 0))
        return out;
    const std::size_t n = x.size();
    const sections filters(rate);
    double in[4], prev[4];
    const auto step = [&](double v) {
        for (int i = 0; i < 4; ++i) {
            const double y = filters.s[i].b * (v - in[i]) + filters.s[i].a * prev[i];
            in[i] = v;
            prev[i] = y;
            v = y;
        }
    };
    if (memory.sampleRate != rate) {
        // No past: the block mirrored about its first sample, x(-t) = x(t), from the earliest
        // sample on. Where a fitted tone describes the block's first 10 ms, its mirror image m(t)
        // gives way to its continuation m(-t): the difference, m(-t) - m(t), is the sum over its
        // components of 2 Im(a) sin(h w t) (dc and the cosine parts cancel). A tone that begins
        // inside the block (silence or a fade first) keeps the plain mirror image, as its past was
        // quiet.
        const double share = tone && tone->ok && tone->harmonics() > 0 ? ToneShareAtStart(x, *tone, rate) : 0.0;
        for (int i = 0; i < 4; ++i)
            in[i] = prev[i] = 0;
        for (std::size_t t = n - 1; t >= 1; --t) {
            double v = x[t];
            if (share > 0) {
                // sin(h theta) by the recurrence sin((h + 1) theta) = 2 cos theta sin(h theta) - sin((h - 1) theta).
                const double theta = tone->omega * double(t);
                const double c1 = std::cos(theta);
                double before = 0, now = std::sin(theta), odd = 0;
                for (int h = 1; h <= tone->harmonics(); ++h) {
                    odd += tone->amplitude[std::size_t(h)].imag() * now;
                    const double next = 2 * c1 * now - before;
                    before = now;
                    now = next;
                }
                v += 2 * share * odd;
            }
            step(v);
        }
    } else {
        for (int i = 0; i < 4; ++i)
            in[i] = memory.input[i], prev[i] = memory.output[i];
    }

    // The samples through the sections, C after the second, A after the fourth.
    std::vector<double> &yc = arrays.c, &ya = arrays.a;
    yc.resize(n);
    ya.resize(n);
    for (std::size_t t = 0; t < n; ++t) {
        step(x[t]);
        yc[t] = prev[1];
        ya[t] = prev[3];
    }
    memory.sampleRate = rate;
    for (int i = 0; i < 4; ++i)
        memory.input[i] = in[i], memory.output[i] = prev[i];

    // The shared high poles bin by bin, over the bins between the limits; each bin between 0 and
    // N / 2 stands for its mirror image too. By Parseval the sum over all N bins is N times the
    // block's energy.
    std::vector<double> &re = arrays.re, &im = arrays.im;
    re.resize(n / 2 + 1);
    im.resize(n / 2 + 1);
    const double binWidth = rate / double(n);
    const auto weighted = [&](const std::vector<double> &y) {
        fft_real_double(uint32_t(n), y.data(), re.data(), im.data());
        double sum = 0;
        for (std::size_t k = 0; k <= n / 2; ++k) {
            const double f = double(k) * binWidth;
            if ((highPassHz > 0 && !(f > highPassHz)) || (lowPassHz > 0 && !(f < lowPassHz)))
                continue;
            const double count = k == 0 || k == n / 2 ? 1.0 : 2.0;
            sum += count * HighPolesPower(f) * (re[k] * re[k] + im[k] * im[k]);
        }
        return sum / (double(n) * double(n));
    };
    // 0 dB at 1 kHz for the curves as the filters make them.
    const double gainC = 1 / (filters.PowerC(1000, rate) * HighPolesPower(1000));
    const double gainA = 1 / (filters.PowerA(1000, rate) * HighPolesPower(1000));
    out.c = weighted(yc) * gainC;
    out.a = weighted(ya) * gainA;
    return out;
}
