#include "dsp/Thielesmall.h"

#include <cmath>
#include <initializer_list>
#include <utility>

namespace {

constexpr double DegreesPerRadian = 57.29577951308232;
constexpr double TwoPi = 6.283185307179586;
constexpr double Pi = 3.141592653589793;
constexpr double AirDensity = 1.18;    // kg/m3
constexpr double AirLoadFactor = 0.394;
constexpr double SensitivityOffset = 112.2;  // dB
constexpr double ReferenceFrequency = 1000;  // Hz, of Le1K
constexpr double PeakFallRatio = 0.2;

// The curve holds points 0 .. last in all three traces.
bool Holds(const tscurve &c)
{
    if (c.last < 0)
        return false;
    const auto count = std::size_t(c.last) + 1;
    return c.x.size() >= count && c.magnitude.size() >= count && c.phase.size() >= count;
}

bool Finite(std::initializer_list<double> values)
{
    for (const double v : values)
        if (!std::isfinite(v))
            return false;
    return true;
}

// Piston area, m2, of a cone of diameter d mm.
double PistonArea(double d)
{
    const double r = d / 1000 / 2;
    return Pi * r * r;
}

// Bl, Res, Lces, Cmes, the reference efficiency and the sensitivity from Fs, Re, Qms, Qes, Mms,
// Cms and Vas. 0, or 1 on an arithmetic fault.
int CommonTail(TSParameters &p, double c)
{
    const double mass = p.Mms / 1000;  // kg
    p.BxL = std::sqrt(TwoPi * p.Fs * p.Re * mass / p.Qes);
    const double bl2 = p.BxL * p.BxL;
    p.Res = bl2 * p.Qms / (TwoPi * p.Fs * mass);
    p.Lces = bl2 * p.Cms;
    p.Cmes = mass / bl2 * 1e6;
    p.noref = 4 * Pi * Pi * p.Fs * p.Fs * p.Fs * p.Vas / (c * c * c * p.Qes) / 10;
    p.SPL = 10 * std::log10(p.noref / 100) + SensitivityOffset;
    return Finite({p.Sd, p.Mms, p.Cms, p.Vas, p.BxL, p.Res, p.Lces, p.Cmes, p.noref, p.SPL}) ? 0 : 1;
}

// A measured curve holds points a fraction of an octave apart, while the Q factors hang on the
// distance between two band edges and the moving mass on the ratio of two resonances: read at the
// nearest points alone they would be off by up to half a step each. The peak is therefore refined
// by the parabola through it and its neighbours, and an edge by the straight line between the
// nearest point and its neighbour on the other side of the level, both over log frequency.

// The peak's frequency and height from the parabola through points peak - 1 .. peak + 1; the
// point itself when it has no neighbour on both sides or the parabola does not open downwards
// within them.
std::pair<double, double> RefinedPeak(const tscurve &c, int peak)
{
    const auto x = [&](int i) { return double(c.x[std::size_t(i)]); };
    const auto a = [&](int i) { return double(c.magnitude[std::size_t(i)]); };
    const std::pair<double, double> point{x(peak), a(peak)};
    if (peak < 1 || peak >= c.last || !(x(peak - 1) > 0) || !(x(peak - 1) < x(peak)) || !(x(peak) < x(peak + 1)))
        return point;
    const double u0 = std::log(x(peak - 1)), u1 = std::log(x(peak)), u2 = std::log(x(peak + 1));
    const double a0 = a(peak - 1), a1 = a(peak), a2 = a(peak + 1);
    // a(u) = a1 + b (u - u1) + q (u - u1)^2 through the three points.
    const double d0 = u0 - u1, d2 = u2 - u1;
    const double q = ((a0 - a1) / d0 - (a2 - a1) / d2) / (d0 - d2);
    const double b = (a0 - a1) / d0 - q * d0;
    if (!(q < 0))
        return point;
    const double vertex = -b / (2 * q);
    if (!(vertex >= d0 && vertex <= d2))
        return point;
    const double height = a1 + b * vertex + q * vertex * vertex;
    if (!std::isfinite(height) || height < a1)
        return point;
    return {std::exp(u1 + vertex), height};
}

// The frequency where the curve reaches level between point k and its neighbour within lo .. hi on
// the other side of the level; x[k] when no neighbour lies across it.
double Crossing(const tscurve &c, int k, int lo, int hi, double level)
{
    const auto x = [&](int i) { return double(c.x[std::size_t(i)]); };
    const auto a = [&](int i) { return double(c.magnitude[std::size_t(i)]); };
    for (const int j : {k + 1, k - 1}) {
        if (j < lo || j > hi || !(x(j) > 0) || !(x(k) > 0) || x(j) == x(k))
            continue;
        const double dk = a(k) - level, dj = a(j) - level;
        if (dk == 0)
            return x(k);
        if (dk * dj > 0 || a(j) == a(k))
            continue;
        const double t = dk / (a(k) - a(j));
        return std::exp(std::log(x(k)) + t * (std::log(x(j)) - std::log(x(k))));
    }
    return x(k);
}

// The ratio of neighbouring frequencies at point k: the curve's frequency resolution there (1 when
// the curve has no usable neighbour).
double PointStep(const tscurve &c, int k)
{
    const auto x = [&](int i) { return double(c.x[std::size_t(i)]); };
    for (const int j : {k + 1, k - 1}) {
        if (j < 0 || j > c.last)
            continue;
        const double step = j > k ? x(j) / x(k) : x(k) / x(j);
        if (step > 1 && std::isfinite(step))
            return step;
    }
    return 1.0;
}

// Whether the curve holds its points from a to b (clipped to the curve) without a gap: a measured
// curve leaves out the points it could not read (a resonance only a few of its frequency steps
// wide), and a resonance read across such a gap would be read off its flanks. A gap is a step (in
// octaves) half as large again as the smaller of the steps beside it.
bool Unbroken(const tscurve &c, int a, int b)
{
    const auto step = [&](int i) {
        const double x0 = c.x[std::size_t(i)], x1 = c.x[std::size_t(i) + 1];
        return x0 > 0 && x1 > x0 ? std::log(x1 / x0) : 0.0;
    };
    for (int i = std::max(a, 0); i < std::min(b, c.last); ++i) {
        double beside = 0;
        for (const int j : {i - 1, i + 1})
            if (j >= 0 && j < c.last && step(j) > 0)
                beside = beside > 0 ? std::min(beside, step(j)) : step(j);
        if (beside > 0 && step(i) > 1.5 * beside)
            return false;
    }
    return true;
}

// Refined between points, two measurements of one curve differ only by their noise: a second
// resonance counts as moved only when it lies more than one point step of its curve away from Fs.
bool MovedBelow(double fs, double second, double step)
{
    return second * step < fs;
}

}  // namespace

int ResonancePeakIndex(std::span<const float> a, int last)
{
    if (last < 1 || a.size() < std::size_t(last) + 1)
        return -1;
    // The counters run on through changes of direction; only an examined candidate resets them.
    int rising = 0, falling = 0, lastRise = 0;
    int peak = -1;
    for (int i = 0; i < last; ++i) {
        if (a[std::size_t(i) + 1] > a[std::size_t(i)]) {
            ++rising;
            lastRise = i;
            continue;
        }
        ++falling;
        if (rising > 2 && falling > 2 && falling >= PeakFallRatio * rising) {
            const int candidate = lastRise + 1;
            if (peak < 0 || a[std::size_t(candidate)] > a[std::size_t(peak)])
                peak = candidate;
            rising = falling = lastRise = 0;
        }
    }
    return peak;
}

int CalcFreeAirParameters(TSParameters &p, const tscurve &curve, int reMeasureMode)
{
    const int n = curve.last;
    if (!Holds(curve) || n < 1)
        return 1;
    auto x = [&](int i) { return double(curve.x[std::size_t(i)]); };
    auto a = [&](int i) { return double(curve.magnitude[std::size_t(i)]); };
    auto b = [&](int i) { return double(curve.phase[std::size_t(i)]); };

    // The inductance at the measured point nearest 1 kHz (a later point only when strictly nearer).
    int i1k = 0;
    for (int i = 1; i <= n; ++i)
        if (std::fabs(ReferenceFrequency - x(i)) < std::fabs(ReferenceFrequency - x(i1k)))
            i1k = i;
    p.zAt1k = a(i1k);
    p.xAt1k = a(i1k) * std::sin(b(i1k) / DegreesPerRadian);
    p.Le1K = p.xAt1k / (TwoPi * x(i1k)) * 1000;

    int iMin = 0;
    for (int i = 1; i < n; ++i)
        if (a(i) < a(iMin))
            iMin = i;
    const int peak = ResonancePeakIndex(curve.magnitude, n);
    if (peak < 0)
        return -1;
    const auto [resonance, height] = RefinedPeak(curve, peak);
    p.Zmax = height;
    int minIndex = peak;
    for (int k = peak + 1; k < n; ++k)
        if (a(k) < a(minIndex))
            minIndex = k;
    p.Zmin = a(minIndex);

    // The real part of the impedance where its modulus is lowest: the motional part adds least
    // there, and the coil's reactance none.
    if (p.Re <= 0 || reMeasureMode == 1) {
        p.Re = a(iMin) * std::cos(b(iMin) / DegreesPerRadian);
        if (!(p.Re > 0) || !std::isfinite(p.Re)) {
            p.Re = 0;
            return -1;
        }
    }

    p.Fs = resonance;
    p.r0 = p.Zmax / p.Re;
    // A peak that does not rise above Re is no resonance: the Q factors would come out negative.
    if (!(p.r0 > 1) || !std::isfinite(p.r0))
        return -1;
    p.zCross = std::sqrt(p.r0) * p.Re;

    int low = 0;
    for (int k = 1; k <= peak; ++k)
        if (std::fabs(p.zCross - a(k)) < std::fabs(p.zCross - a(low)))
            low = k;
    int high = peak;
    for (int k = peak + 1; k <= minIndex; ++k)
        if (std::fabs(a(k) - p.zCross) < std::fabs(a(high) - p.zCross))
            high = k;
    p.fLow = Crossing(curve, low, 0, peak, p.zCross);
    p.fHigh = Crossing(curve, high, peak, minIndex, p.zCross);
    if (!(p.fHigh > p.fLow) || !Unbroken(curve, low - 1, high + 1))
        return -1;

    p.Qms = std::sqrt(p.r0) * p.Fs / (p.fHigh - p.fLow);
    p.Qes = p.Qms / (p.r0 - 1);
    p.Qts = p.Qms * p.Qes / (p.Qms + p.Qes);
    return Finite({p.Le1K, p.Fs, p.Zmax, p.Zmin, p.Re, p.Qms, p.Qes, p.Qts}) ? 0 : -1;
}

int CalcAddedMassParameters(TSParameters &p, const tscurve &curve, double addedMass, double airTemperature)
{
    const double c = SpeedOfSound(airTemperature);
    const int peak = Holds(curve) ? ResonancePeakIndex(curve.magnitude, curve.last) : -1;
    if (peak < 0 || !Unbroken(curve, peak - 1, peak + 1))
        return 1;
    p.fsSecond = RefinedPeak(curve, peak).first;
    if (!MovedBelow(p.Fs, p.fsSecond, PointStep(curve, peak)))
        return 2;
    p.Sd = PistonArea(p.D);
    const double ratio = p.Fs / p.fsSecond;
    p.Mms = addedMass / (ratio * ratio - 1);
    p.Cms = 1e6 / (4 * Pi * Pi * p.Fs * p.Fs * p.Mms);
    p.Vas = c * c * AirDensity * p.Cms * p.Sd * p.Sd;
    return CommonTail(p, c);
}

int CalcKnownVolumeParameters(TSParameters &p, const tscurve &curve, double boxVolume, double airTemperature)
{
    const double c = SpeedOfSound(airTemperature);
    const int peak = Holds(curve) ? ResonancePeakIndex(curve.magnitude, curve.last) : -1;
    if (peak < 0 || !Unbroken(curve, peak - 1, peak + 1))
        return 1;
    p.fsSecond = RefinedPeak(curve, peak).first;
    if (!MovedBelow(p.fsSecond, p.Fs, PointStep(curve, peak)))
        return 2;
    const double ratio = p.fsSecond / p.Fs;
    p.Vas = (ratio * ratio - 1) * boxVolume;
    p.Sd = PistonArea(p.D);
    p.Cms = p.Vas / (AirDensity * c * c * p.Sd * p.Sd);
    p.Mms = 1e6 / (4 * Pi * Pi * p.Fs * p.Fs * p.Cms);
    return CommonTail(p, c);
}

int CalcKnownMmsParameters(TSParameters &p, double movingMass, double airTemperature)
{
    const double c = SpeedOfSound(airTemperature);
    p.Sd = PistonArea(p.D);
    const double d = p.D / 1000;
    p.Mms = movingMass + AirLoadFactor * d * d * d * 1000;
    p.Cms = 1e6 / (4 * Pi * Pi * p.Fs * p.Fs * p.Mms);
    p.Vas = c * c * AirDensity * p.Cms * p.Sd * p.Sd;
    return CommonTail(p, c);
}
