#include "dsp/Tonefit.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

using complex = std::complex<double>;
constexpr double Pi = std::numbers::pi;

// Samples are fitted on a time axis centred on the block, tau = t - (N - 1) / 2, and weighted with
// the Hann taper symmetric about it: every weighted sum of a cosine and a sine of the axis is then
// 0, so the cosine and sine coefficients form two separate, smaller systems.

// sum over tau of cos(phi tau) = sin(N phi / 2) / sin(phi / 2), and its limit N cos(N phi / 2) /
// cos(phi / 2) where the sine below vanishes.
double AxisSum(double phi, int n)
{
    const double below = std::sin(phi / 2);
    if (std::abs(below) < 1e-12)
        return n * std::cos(n * phi / 2) / std::cos(phi / 2);
    return std::sin(n * phi / 2) / below;
}

// The same sum weighted with the taper 0.5 + 0.5 cos(2 pi tau / N).
double TaperedSum(double phi, int n)
{
    const double shift = 2 * Pi / n;
    return 0.5 * AxisSum(phi, n) + 0.25 * (AxisSum(phi + shift, n) + AxisSum(phi - shift, n));
}

// Solves the symmetric positive definite system a x = b in place (a is m x m, row-major) by its
// Cholesky factor; false when a pivot is not positive.
bool SolveInPlace(std::vector<double> &a, std::vector<double> &b, int m)
{
    for (int j = 0; j < m; ++j) {
        double d = a[std::size_t(j * m + j)];
        for (int k = 0; k < j; ++k)
            d -= a[std::size_t(j * m + k)] * a[std::size_t(j * m + k)];
        if (!(d > 0))
            return false;
        const double l = std::sqrt(d);
        a[std::size_t(j * m + j)] = l;
        for (int i = j + 1; i < m; ++i) {
            double s = a[std::size_t(i * m + j)];
            for (int k = 0; k < j; ++k)
                s -= a[std::size_t(i * m + k)] * a[std::size_t(j * m + k)];
            a[std::size_t(i * m + j)] = s / l;
        }
    }
    for (int i = 0; i < m; ++i) {
        double s = b[std::size_t(i)];
        for (int k = 0; k < i; ++k)
            s -= a[std::size_t(i * m + k)] * b[std::size_t(k)];
        b[std::size_t(i)] = s / a[std::size_t(i * m + i)];
    }
    for (int i = m - 1; i >= 0; --i) {
        double s = b[std::size_t(i)];
        for (int k = i + 1; k < m; ++k)
            s -= a[std::size_t(k * m + i)] * b[std::size_t(k)];
        b[std::size_t(i)] = s / a[std::size_t(i * m + i)];
    }
    return true;
}

// Sum of a[t] b[t] over n samples, in four running sums so that the additions need not wait for
// each other.
double Dot(const double *a, const double *b, std::size_t n)
{
    double s0 = 0, s1 = 0, s2 = 0, s3 = 0;
    std::size_t t = 0;
    for (; t + 4 <= n; t += 4) {
        s0 += a[t] * b[t];
        s1 += a[t + 1] * b[t + 1];
        s2 += a[t + 2] * b[t + 2];
        s3 += a[t + 3] * b[t + 3];
    }
    for (; t < n; ++t)
        s0 += a[t] * b[t];
    return (s0 + s1) + (s2 + s3);
}

// Work arrays of the fit, N values each, kept by each thread from one block to the next: a block
// of 65536 samples would otherwise ask the system for some ten megabytes of fresh pages each time.
struct fitarrays {
    std::vector<double> tau, taper, weighted;  // the block's time axis, taper and weighted samples
    std::vector<double> zr, zi, cos, sin;      // a harmonic walk (below)
    std::vector<double> model, slope, wd;      // a Gauss-Newton step
};
thread_local fitarrays arrays;

// The harmonics of one fundamental at every sample of the time axis, e^(i h omega tau), walked
// from h = 1 upwards one harmonic at a time over all samples, in the thread's work arrays.
class HarmonicWalk {
public:
    HarmonicWalk(double omega, const std::vector<double> &tau)
        : zr(arrays.zr), zi(arrays.zi), cos(arrays.cos), sin(arrays.sin)
    {
        zr.resize(tau.size());
        zi.resize(tau.size());
        cos.resize(tau.size());
        sin.resize(tau.size());
        // Renewed every 64 samples from the exact value, so the rotation cannot drift.
        const complex rotation = std::polar(1.0, omega);
        complex z;
        for (std::size_t t = 0; t < tau.size(); ++t) {
            z = t % 64 == 0 ? std::polar(1.0, omega * tau[t]) : z * rotation;
            cos[t] = zr[t] = z.real();
            sin[t] = zi[t] = z.imag();
        }
    }
    // From harmonic h to h + 1.
    void Next()
    {
        for (std::size_t t = 0; t < cos.size(); ++t) {
            const double c = cos[t] * zr[t] - sin[t] * zi[t];
            sin[t] = cos[t] * zi[t] + sin[t] * zr[t];
            cos[t] = c;
        }
    }

private:
    std::vector<double> &zr, &zi;

public:
    std::vector<double> &cos, &sin;  // cos(h omega tau), sin(h omega tau) of the current h
};

// One block being fitted: its samples on the centred time axis, the taper and the weighted samples.
class Fitter {
public:
    explicit Fitter(std::span<const double> x)
        : x(x), n(int(x.size())), tau(arrays.tau), taper(arrays.taper), weighted(arrays.weighted)
    {
        tau.resize(x.size());
        taper.resize(x.size());
        weighted.resize(x.size());
        energy = 0;
        for (std::size_t t = 0; t < x.size(); ++t) {
            tau[t] = double(t) - (n - 1) / 2.0;
            taper[t] = 0.5 + 0.5 * std::cos(2 * Pi * tau[t] / n);
            weighted[t] = taper[t] * x[t];
            energy += weighted[t] * x[t];
        }
    }

    // The fit at omega with `harmonics` components: dc, cosine and sine coefficients (index 1 ..
    // harmonics) and the weighted squared residual. False when the system cannot be solved.
    struct solution {
        double omega = 0;
        int harmonics = 0;
        std::vector<double> c, s;  // c[0] is dc
        double residual = 0;
    };
    bool Solve(double omega, int harmonics, solution &out) const
    {
        const int H = harmonics;
        std::vector<double> gc, gs;
        Systems(omega, H, gc, gs);
        // Weighted projections of the block on dc, cos(h omega tau) and sin(h omega tau).
        std::vector<double> pc(std::size_t(H + 1), 0.0), ps(std::size_t(H), 0.0);
        for (const double v : weighted)
            pc[0] += v;
        HarmonicWalk walk(omega, tau);
        for (int k = 1; k <= H; ++k) {
            if (k > 1)
                walk.Next();
            pc[std::size_t(k)] = Dot(weighted.data(), walk.cos.data(), weighted.size());
            ps[std::size_t(k - 1)] = Dot(weighted.data(), walk.sin.data(), weighted.size());
        }
        out.omega = omega;
        out.harmonics = H;
        out.c = pc;
        out.s = ps;
        if (!SolveInPlace(gc, out.c, H + 1) || !SolveInPlace(gs, out.s, H))
            return false;
        double explained = 0;
        for (int i = 0; i <= H; ++i)
            explained += pc[std::size_t(i)] * out.c[std::size_t(i)];
        for (int i = 0; i < H; ++i)
            explained += ps[std::size_t(i)] * out.s[std::size_t(i)];
        out.residual = energy - explained;
        for (const double v : out.c)
            if (!std::isfinite(v))
                return false;
        for (const double v : out.s)
            if (!std::isfinite(v))
                return false;
        return std::isfinite(out.residual);
    }

    // The Gauss-Newton step of the frequency from a solution, the amplitudes following it: the
    // residual projected on the model's derivative by omega, after removing from that derivative
    // what the amplitudes themselves can follow. 0 when the step cannot be formed.
    double Step(const solution &f) const
    {
        const int H = f.harmonics;
        const std::size_t N = x.size();
        // The model and its derivative by omega, d = tau sum h (b cos - a sin), at every sample.
        std::vector<double> &model = arrays.model, &slope = arrays.slope;
        model.assign(N, f.c[0]);
        slope.assign(N, 0.0);
        {
            HarmonicWalk walk(f.omega, tau);
            for (int k = 1; k <= H; ++k) {
                if (k > 1)
                    walk.Next();
                const double a = f.c[std::size_t(k)], b = f.s[std::size_t(k - 1)];
                for (std::size_t t = 0; t < N; ++t) {
                    model[t] += a * walk.cos[t] + b * walk.sin[t];
                    slope[t] += k * (b * walk.cos[t] - a * walk.sin[t]);
                }
            }
        }
        std::vector<double> &wd = arrays.wd;  // taper x derivative
        wd.resize(N);
        double dr = 0, dd = 0, w0 = 0;
        for (std::size_t t = 0; t < N; ++t) {
            const double d = tau[t] * slope[t];
            wd[t] = taper[t] * d;
            dr += wd[t] * (x[t] - model[t]);
            dd += wd[t] * d;
            w0 += wd[t];
        }
        // g = the weighted derivative's projections on the model's columns, and g' G^-1 g.
        std::vector<double> gc(std::size_t(H + 1), 0.0), gs(std::size_t(H), 0.0);
        gc[0] = w0;
        HarmonicWalk walk(f.omega, tau);
        for (int k = 1; k <= H; ++k) {
            if (k > 1)
                walk.Next();
            gc[std::size_t(k)] = Dot(wd.data(), walk.cos.data(), N);
            gs[std::size_t(k - 1)] = Dot(wd.data(), walk.sin.data(), N);
        }
        std::vector<double> mc, ms;
        Systems(f.omega, H, mc, ms);
        std::vector<double> yc = gc, ys = gs;
        if (!SolveInPlace(mc, yc, H + 1) || !SolveInPlace(ms, ys, H))
            return 0;
        double explained = 0;
        for (int i = 0; i <= H; ++i)
            explained += gc[std::size_t(i)] * yc[std::size_t(i)];
        for (int i = 0; i < H; ++i)
            explained += gs[std::size_t(i)] * ys[std::size_t(i)];
        const double curvature = dd - explained;
        if (!(curvature > 0) || !std::isfinite(dr))
            return 0;
        return dr / curvature;
    }

private:
    // The normal equations of the fit at omega in closed form: the cosine system over dc and
    // cos(h omega tau) ((H + 1) x (H + 1)) and the sine system over sin(h omega tau) (H x H),
    // from cos x cos = (cos(a - b) + cos(a + b)) / 2 and sin x sin = (cos(a - b) - cos(a + b)) / 2.
    void Systems(double omega, int H, std::vector<double> &gc, std::vector<double> &gs) const
    {
        std::vector<double> sums(std::size_t(2 * H + 1));
        for (int m = 0; m <= 2 * H; ++m)
            sums[std::size_t(m)] = TaperedSum(m * omega, n);
        gc.assign(std::size_t((H + 1) * (H + 1)), 0.0);
        gs.assign(std::size_t(H * H), 0.0);
        for (int a = 0; a <= H; ++a)
            for (int b = 0; b <= H; ++b) {
                const double minus = sums[std::size_t(std::abs(a - b))], plus = sums[std::size_t(a + b)];
                gc[std::size_t(a * (H + 1) + b)] = (minus + plus) / 2;
                if (a > 0 && b > 0)
                    gs[std::size_t((a - 1) * H + b - 1)] = (minus - plus) / 2;
            }
    }

    std::span<const double> x;
    int n;
    std::vector<double> &tau, &taper, &weighted;
    double energy = 0;
};

}  // namespace

tonefit FitTone(std::span<const double> x, double startOmega, int maxHarmonic)
{
    tonefit out;
    out.omega = startOmega;
    const int n = int(x.size());
    const double bin = 2 * Pi / std::max(n, 1);
    if (n < 16 || !(startOmega > bin) || !(startOmega < Pi - bin) || maxHarmonic < 1)
        return out;
    // Harmonics two bins below half the rate at the most (their sine would vanish at it).
    const int harmonics = std::clamp(int((Pi - 2 * bin) / startOmega), 1, maxHarmonic);
    const Fitter fitter(x);

    // The fundamental alone first, whose frequency the harmonics hardly pull, then the whole
    // model until the frequency stands still to a ten-millionth of a bin.
    int H = 1;
    Fitter::solution best;
    if (!fitter.Solve(startOmega, H, best))
        return out;
    for (int iteration = 0; iteration < 16; ++iteration) {
        double step = std::clamp(fitter.Step(best), -bin / 4, bin / 4);
        // A step this small changes nothing that can be read: done without solving again.
        if (H == harmonics && std::abs(step) < 1e-7 * bin)
            break;
        bool moved = false;
        for (int halving = 0; halving < 4 && step != 0; ++halving, step /= 2) {
            Fitter::solution next;
            if (std::abs(best.omega + step - startOmega) > bin)
                continue;
            if (fitter.Solve(best.omega + step, H, next) && next.residual <= best.residual * (1 + 1e-12)) {
                best = next;
                moved = true;
                break;
            }
        }
        const bool settled = !moved || std::abs(step) < (H == harmonics ? 1e-7 : 1e-4) * bin;
        if (!settled)
            continue;
        if (H == harmonics)
            break;
        H = harmonics;
        if (!fitter.Solve(best.omega, H, best))
            return out;
    }
    if (H != harmonics)
        return out;
    out.ok = true;
    out.omega = best.omega;
    out.dc = best.c[0];
    out.amplitude.assign(std::size_t(H + 1), complex());
    // a cos(h w tau) + b sin(h w tau) = Re((a - i b) e^(i h w tau)), moved to the block's own time.
    const double centre = (n - 1) / 2.0;
    for (int k = 1; k <= H; ++k)
        out.amplitude[std::size_t(k)] = complex(best.c[std::size_t(k)], -best.s[std::size_t(k - 1)]) *
                                        std::polar(1.0, -k * best.omega * centre);
    return out;
}

double HannPeakOffset(double below, double at, double above)
{
    if (!(at > 0))
        return 0;
    if (above > below) {
        const double ratio = above / at;
        return std::clamp((2 * ratio - 1) / (ratio + 1), 0.0, 0.5);
    }
    if (below > above) {
        const double ratio = below / at;
        return -std::clamp((2 * ratio - 1) / (ratio + 1), 0.0, 0.5);
    }
    return 0;
}

std::complex<double> HannToneBin(double theta, int k, int n)
{
    // (1 / N) sum over t of e^(i phi t) = e^(i phi (N - 1) / 2) sin(N phi / 2) / (N sin(phi / 2)).
    const auto dirichlet = [n](double phi) {
        phi = std::remainder(phi, 2 * Pi);
        const double below = std::sin(phi / 2);
        const double ratio = std::abs(below) < 1e-300 ? double(n) : std::sin(n * phi / 2) / below;
        return std::polar(ratio / n, phi * (n - 1) / 2);
    };
    const double bin = 2 * Pi / n;
    return 0.5 * dirichlet(theta - k * bin) - 0.25 * dirichlet(theta - (k - 1) * bin) -
           0.25 * dirichlet(theta - (k + 1) * bin);
}
