#include "dsp/Sweepanalysis.h"

#include "dsp/Blocklevels.h"
#include "dsp/Calrules.h"
#include "dsp/Fourier.h"
#include "dsp/Sweepwave.h"
#include "dsp/Wavfile.h"
#include "platform/Regularfile.h"

#include <QFile>

#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <deque>
#include <limits>
#include <mutex>
#include <numbers>
#include <numeric>

namespace {

constexpr std::array<sweepresolution, 3> Resolutions{{
    {131072, 12, 300},
    {262144, 24, 600},
    {524288, 48, 1200},
}};

constexpr double RadToDeg = 57.29577951308232;
constexpr double LowestFrequency = 1.0;  // Hz
// A point whose band holds less than this share of the power an even spread of the sweep over its
// octaves would put there lies outside what the sweep excites.
constexpr double ExcitedShare = 0.1;
// A cut in a recording fades over this many of the sweep's time resolutions where it lies, and the
// sweep is read well this many of its frequency resolutions past the fade.
constexpr double FadeResolutions = 3;
constexpr double MarginResolutions = 2;
// A point's band narrows while a parabola through its bins, or the bins about it alone, read it
// further than this share of its power (0.02 dB) from the line through them, down to this many
// bins either side; then the point is interpolated between the bins about it, and a point whose
// interpolation may be off by more than the second share is not sure (TBandReading).
constexpr double CurvatureShare = 0.0046;
constexpr double UnsureShare = 0.005;
constexpr double NarrowestBins = 3;
// A bin's noise is told by the bins of a point's widest band and at least the first number either
// side, at most the second.
constexpr double NoiseBins = 32;
constexpr double MostNoiseBins = 128;
// Sweep models kept for the next computation (a form recomputes its traces on every setting).
constexpr std::size_t KeptSweepModels = 4;

// A sample's bytes (little-endian in the file) decoded as the meters decode them.
qint32 Decode(const char *p, int bytesPerSample)
{
    std::array<quint8, 4> word{};
    if (bytesPerSample == 1) {
        // 8-bit WAV samples are unsigned around 128.
        word[0] = quint8(quint8(p[0]) ^ 0x80);
    } else {
        for (int i = 0; i < bytesPerSample; ++i)
            word[std::size_t(i)] = quint8(p[bytesPerSample - 1 - i]);
    }
    return DecodeSample(std::span<const quint8, 4>(word));
}

bool AllZero(std::span<const float> re, std::span<const float> im)
{
    return std::all_of(re.begin(), re.end(), [](float v) { return v == 0.0f; }) &&
           std::all_of(im.begin(), im.end(), [](float v) { return v == 0.0f; });
}

void Fail(sweeptraces &out)
{
    out.last = 0;
    out.unread = 0;
    out.unreadLow = out.unreadHigh = 0;
    out.unreadX.clear();
}

// (1 + j) X[k] for all N bins of the real samples x, into re and im (N values each): bins 0 .. N / 2
// from the real transform, the others from X[N - k] = conj X[k].
bool SweepSpectrum(const std::vector<float> &x, std::vector<float> &re, std::vector<float> &im)
{
    const std::size_t n = x.size();
    if (fft_real_float(uint32_t(n), x.data(), re.data(), im.data()) != 1)
        return false;
    for (std::size_t k = n / 2 + 1; k < n; ++k) {
        re[k] = re[n - k];
        im[k] = -im[n - k];
    }
    for (std::size_t k = 0; k < n; ++k) {
        const float xr = re[k], xi = im[k];
        re[k] = xr - xi;
        im[k] = xr + xi;
    }
    return true;
}

struct sweepmodelkey {
    double start, stop, rate;
    int length;
    bool operator==(const sweepmodelkey &) const = default;
};

// The readings of one or two spectra against the sweep's own about a frequency fc: every bin the
// sweep excites within fc / q .. fc q gives its own power over the sweep's there (the (1 + j) of
// the measured spectra taken out), and a line through those over the octaves, weighted by a tent
// that peaks at fc and ends at the band's ends, is read at fc. So a slope is read where the point
// lies however the bins fall about it, and the sweep's uneven spectrum near its ends weighs
// nothing.
//
// A line misreads a curve that bends within the band: a resonance or a notch narrower than the band
// would be cut down or filled in. The band therefore narrows while a parabola through the same
// bins, or the cubic through the four bins about fc (below), reads fc further than CurvatureShare
// from the line, beyond what the bins' noise explains, so that a noisy recording is not narrowed
// onto its noise. The parabola alone misses a bend whose shape it does not share: where a peak lies
// off fc within the band the line and the parabola can both read fc high by the same amount (a
// 17.5 kHz peak of Q 10 at 44.1 kHz, which the rate's warping leaves a few hundred Hz wide, read
// 1.8 dB high 226 Hz above it); the bins about fc are not moved by what lies further out. A band
// that would hold fewer than NarrowestBins either side of fc gives way to the cubic through the
// four bins about fc (in frequency, as the bins lie); where the bins about fc turn so fast that the
// cubic may be off by more than UnsureShare, beyond what their noise explains, the curve changes
// faster than the bins can follow (a resonance a few bins wide), and the reading is not sure.
//
// A bin's noise (the recording's, beside the sweep's) varies its power y by about c y, c the
// noise's power over the sweep's there, which changes little over a band. c is told by the fourth
// differences y(k - 2) - 4 y(k - 1) + 6 y(k) - 4 y(k + 1) + y(k + 2) of the bins of the widest
// band, and of at least NoiseBins either side of fc, at most MostNoiseBins (a median of a few
// hundred is told well enough, and a noisy recording asks for it at nearly every point): a curve
// wider than a few bins hardly has them (its second differences it has: a steep flank's would pass
// for noise and let a bend through), their squares over y have a median of 70 x 0.455 c under such
// noise, and a resonance narrower than that moves only the few bins it covers.
class TBandReading
{
public:
    // bins: the sweep's power per bin (SweepBinPowers); a bin is excited where it holds at least
    // ExcitedShare of what an even spread of the sweep over its octaves (ln ratio) would put there.
    TBandReading(std::span<const float> sweepPower, double df, double lnRatio)
        : sweep_(sweepPower), df_(df), even_(ExcitedShare * df / (4 * lnRatio))
    {
    }

    // Reads the spectra (re, im pairs; the second may be empty) about fc within fc / q .. fc q, or
    // a narrower band about fc. false when no bin about fc is excited.
    bool Read(double fc, double q, std::span<const float> re0, std::span<const float> im0,
              std::span<const float> re1, std::span<const float> im1)
    {
        re_ = {re0, re1};
        im_ = {im0, im1};
        spectra_ = re1.empty() ? 1 : 2;
        fc_ = fc;
        noise_ = {-1, -1};
        value_ = {0, 0};
        sure_ = true;
        double half = std::log(q);
        const double narrowest = NarrowestBins * df_ / fc;
        widest_ = Bins(half);
        // The bins about fc read alone: what a line over a wider band must agree with, and the
        // reading where the band cannot narrow further.
        const bool local = Interpolate();
        local_ = value_;
        const bool localSure = sure_;
        sure_ = true;
        while (half > narrowest) {
            Gather(Bins(half), half);
            if (m_.bins < 2)
                break;
            const double excess = std::max(Bend(), local ? Strays() : 0.0);
            if (excess <= 1) {
                for (std::size_t c = 0; c < 2; ++c)
                    value_[c] = Line(c);
                return true;
            }
            // The line's error grows with the square of the band's width.
            half = std::max(narrowest, half * std::clamp(0.8 / std::sqrt(excess), 0.25, 0.7));
            if (half <= narrowest * (1 + 1e-9))
                break;
        }
        value_ = local_;
        sure_ = localSure;
        return local;
    }

    // The reading of spectrum c (0 or 1) at fc.
    double Power(int c) const { return value_[std::size_t(c)]; }

    // false when the last reading was not sure.
    bool Sure() const { return sure_; }

private:
    // Sums over the bins of a band, their offsets u from fc in octaves as a share of the band's
    // half width (-1 .. 1) and their tent's weights w: w u^m (m 0 .. 4), and for each spectrum
    // w u^m y (m 0 .. 2).
    struct moments {
        std::array<double, 5> s{};
        std::array<std::array<double, 3>, 2> t{};
        int bins = 0;
    };

    // The first and last bin within fc e^-half .. fc e^half.
    std::pair<std::size_t, std::size_t> Bins(double half) const
    {
        return {std::max<std::size_t>(1, std::size_t(std::ceil(fc_ * std::exp(-half) / df_))),
                std::min(std::size_t(fc_ * std::exp(half) / df_), sweep_.size() / 2)};
    }

    // Each spectrum's power in bin k over the sweep's; nullopt when the sweep does not excite it.
    std::optional<std::array<double, 2>> BinPower(std::size_t k) const
    {
        const double s = sweep_[k];
        if (!(s * (double(k) * df_) >= even_))
            return std::nullopt;
        std::array<double, 2> y{};
        for (std::size_t c = 0; c < std::size_t(spectra_); ++c)
            y[c] = (double(re_[c][k]) * re_[c][k] + double(im_[c][k]) * im_[c][k]) / (2 * s);
        return y;
    }

    // The excited bins of range, weighted by the tent over fc e^-half .. fc e^half.
    void Gather(std::pair<std::size_t, std::size_t> range, double half)
    {
        m_ = {};
        auto &[s, t, bins] = m_;
        const bool two = spectra_ > 1;
        for (std::size_t k = range.first; k <= range.second; ++k) {
            const double f = double(k) * df_;
            // ln(f / fc) to a few parts in a million within a band.
            const double u = 2 * (f - fc_) / (f + fc_) / half;
            const double w = 1 - std::abs(u);
            const double power = sweep_[k];
            if (!(w > 0) || !(power * f >= even_))
                continue;
            const double y0 = (double(re_[0][k]) * re_[0][k] + double(im_[0][k]) * im_[0][k]) / (2 * power);
            const double y1 = two ? (double(re_[1][k]) * re_[1][k] + double(im_[1][k]) * im_[1][k]) / (2 * power)
                                  : 0.0;
            const double wu = w * u, wu2 = wu * u;
            s[0] += w;
            s[1] += wu;
            s[2] += wu2;
            s[3] += wu2 * u;
            s[4] += wu2 * u * u;
            t[0][0] += w * y0;
            t[0][1] += wu * y0;
            t[0][2] += wu2 * y0;
            t[1][0] += w * y1;
            t[1][1] += wu * y1;
            t[1][2] += wu2 * y1;
            ++bins;
        }
    }

    // The line's reading of spectrum c at fc, or the weighted mean where the bins cannot place a
    // line or the line does not stay above 0 there.
    double Line(std::size_t c) const
    {
        const auto &s = m_.s;
        const auto &t = m_.t[c];
        if (!(s[0] > 0))
            return 0.0;
        const double mean = t[0] / s[0];
        const double d = s[0] * s[2] - s[1] * s[1];
        if (!(d > 1e-9 * s[0] * s[2]))
            return mean;
        const double a = (t[0] * s[2] - s[1] * t[1]) / d;
        return a > 0 ? a : mean;
    }

    // How far beyond CurvatureShare (1 at it) the parabola through the gathered bins reads fc from
    // the line, in the spectrum where that is furthest; 0 where that lies within three standard
    // errors of the difference under the bins' noise. The line's reading minus the parabola's is a
    // sum of the bins' y weighted by w (alpha . (1, u, u^2)); under noise of variance v per bin its
    // variance is v sum w^2 (alpha . (1, u, u^2))^2, taken here as v sum w (...)^2 (the tent's
    // weights are at most 1, so noise is judged a little larger than it is).
    double Bend()
    {
        const auto &s = m_.s;
        if (m_.bins < 4)
            return 0;
        // The parabola's normal matrix [s(i + j)]: its cofactors, over det its inverse.
        std::array<std::array<double, 3>, 3> inv{};
        inv[0][0] = s[2] * s[4] - s[3] * s[3];
        inv[0][1] = inv[1][0] = s[2] * s[3] - s[1] * s[4];
        inv[0][2] = inv[2][0] = s[1] * s[3] - s[2] * s[2];
        inv[1][1] = s[0] * s[4] - s[2] * s[2];
        inv[1][2] = inv[2][1] = s[1] * s[2] - s[0] * s[3];
        inv[2][2] = s[0] * s[2] - s[1] * s[1];
        const double det = s[0] * inv[0][0] + s[1] * inv[0][1] + s[2] * inv[0][2];
        if (!(det > 1e-9 * s[0] * s[2] * s[4]) || !(inv[2][2] > 1e-9 * s[0] * s[2]))
            return 0;
        // The line's weights (s2, -s1, 0) / (s0 s2 - s1^2) less the parabola's first row of the inverse.
        const std::array<double, 3> alpha{s[2] / inv[2][2] - inv[0][0] / det,
                                          -s[1] / inv[2][2] - inv[0][1] / det, -inv[0][2] / det};
        double spread = 0;
        for (std::size_t i = 0; i < 3; ++i)
            for (std::size_t j = 0; j < 3; ++j)
                spread += alpha[i] * alpha[j] * s[i + j];
        double excess = 0;
        for (std::size_t c = 0; c < std::size_t(spectra_); ++c) {
            const auto &t = m_.t[c];
            const double a = Line(c);
            const double parabola = (inv[0][0] * t[0] + inv[0][1] * t[1] + inv[0][2] * t[2]) / det;
            const double reference = std::max(a, parabola), d = a - parabola;
            if (!(reference > 0) || !(std::abs(d) > CurvatureShare * reference))
                continue;
            if (d * d > 9 * Noise(c) * reference * spread)
                excess = std::max(excess, std::abs(d) / (CurvatureShare * reference));
        }
        return excess;
    }

    // How far beyond CurvatureShare (1 at it) the line reads fc from the bins about it (local_), in
    // the spectrum where that is furthest; 0 where that lies within four standard errors of the
    // difference under the bins' noise (v per bin: v times the sum of the squares of the cubic's
    // weights, and v s2 / (s0 s2 - s1^2) for the line, its tent's weights taken as at most 1). A
    // band is read at many points and may narrow several times: a wider margin than the
    // parabola's keeps it from narrowing onto noise.
    double Strays()
    {
        const auto &s = m_.s;
        const double d0 = s[0] * s[2] - s[1] * s[1];
        const double lineSpread = d0 > 0 ? s[2] / d0 : 0.0;
        double excess = 0;
        for (std::size_t c = 0; c < std::size_t(spectra_); ++c) {
            const double a = Line(c), b = local_[c];
            const double reference = std::max(a, b), d = a - b;
            if (!(reference > 0) || !(std::abs(d) > CurvatureShare * reference))
                continue;
            if (d * d > 16 * Noise(c) * reference * (localSpread_ + lineSpread))
                excess = std::max(excess, std::abs(d) / (CurvatureShare * reference));
        }
        return excess;
    }

    // The cubic through the four bins about fc (fewer where the sweep does not excite them all, at
    // its ends: the parabola or line through those, or the one bin). A cubic's remainder is the
    // fourth derivative of what it goes through (per bin) times (t + 1) t (t - 1) (t - 2) / 24, t
    // the offset of fc from the bin below it in bins, and the largest fourth difference centred on
    // one of the four bins stands for that derivative. Beside a dip, the lowest of the eight bins
    // about fc not at their ends, the cubic goes through the bins' power; elsewhere through the
    // power or its reciprocal, whichever that tells the smaller remainder of: a resonance's power
    // is the reciprocal of a polynomial in frequency, which a cubic follows where the power turns
    // too fast. The remainder so told may be ten times low where the curve turns within a few
    // bins, so UnsureShare is kept small. Under noise of variance v per bin a fourth difference
    // has variance 70 v (of the power; of its reciprocal 70 v / y^4). false when no bin about fc is
    // excited.
    bool Interpolate()
    {
        const double at = fc_ / df_;
        const std::size_t below = std::size_t(at), top = sweep_.size() / 2;
        const double t = at - double(below);
        // Bins below - 3 .. below + 4, those the sweep excites; the cubic's are 2 .. 5.
        std::array<std::optional<std::array<double, 2>>, 8> bins;
        for (std::size_t i = 0; i < 8; ++i)
            if (below + i >= 4 && below + i - 3 <= top)
                bins[i] = BinPower(below + i - 3);
        std::array<double, 4> w{};
        std::size_t count = 0;
        for (std::size_t i = 0; i < 4; ++i) {
            if (!bins[i + 2])
                continue;
            double l = 1;
            for (std::size_t j = 0; j < 4; ++j)
                if (j != i && bins[j + 2])
                    l *= (t - (double(j) - 1)) / (double(i) - double(j));
            w[i] = l;
            ++count;
        }
        if (count == 0)
            return false;
        localSpread_ = 0;
        for (double l : w)
            localSpread_ += l * l;
        const bool all = std::all_of(bins.begin(), bins.end(), [](const auto &b) { return b.has_value(); });
        const double remainder = std::abs((t + 1) * t * (t - 1) * (t - 2)) / 24;
        // The cubic's reading of y and its remainder as a share of it.
        const auto cubic = [&](const std::array<double, 8> &y) {
            double a = 0, fourth = 0;
            for (std::size_t i = 0; i < 4; ++i)
                if (bins[i + 2])
                    a += w[i] * y[i + 2];
            for (std::size_t i = 2; all && i < 6; ++i) {
                const double d = y[i - 2] - 4 * y[i - 1] + 6 * y[i] - 4 * y[i + 1] + y[i + 2];
                fourth = std::max(fourth, std::abs(d));
            }
            return std::pair{a, a > 0 ? remainder * fourth / a : 0.0};
        };
        for (std::size_t c = 0; c < std::size_t(spectra_); ++c) {
            std::array<double, 8> y{};
            for (std::size_t i = 0; i < 8; ++i)
                y[i] = bins[i] ? (*bins[i])[c] : 0.0;
            auto [a, share] = cubic(y);
            const std::size_t lowest = std::size_t(std::min_element(y.begin(), y.end()) - y.begin());
            if (all && (lowest == 0 || lowest == 7) && y[lowest] > 0) {
                std::array<double, 8> reciprocal{};
                for (std::size_t i = 0; i < 8; ++i)
                    reciprocal[i] = 1 / y[i];
                const auto [b, other] = cubic(reciprocal);
                if (b > 0 && other < share) {
                    a = 1 / b;
                    share = other;
                }
            }
            if (!(a > 0)) {
                // Below 0 between bins that are not: the curve turns faster than they follow.
                const double nearest = y[t < 0.5 ? 3 : 4];
                sure_ = sure_ && !(nearest > 0);
                value_[c] = std::max(0.0, nearest);
                continue;
            }
            value_[c] = a;
            // The share's variance under the noise is 70 remainder^2 c / a in either domain; the
            // largest of four differences is judged against four standard errors.
            if (share > UnsureShare && share * share > 16 * 70 * remainder * remainder * Noise(c) / a)
                sure_ = false;
        }
        return true;
    }

    // The noise's share c of spectrum c's bins (see the class); 0 when too few bins tell it.
    double Noise(std::size_t c)
    {
        if (noise_[c] >= 0)
            return noise_[c];
        const std::size_t nb = std::size_t(NoiseBins), most = std::size_t(MostNoiseBins);
        const std::size_t kc = std::size_t(std::lround(fc_ / df_));
        const std::size_t first = std::max<std::size_t>(
            {1, std::min(widest_.first, kc > nb ? kc - nb : 1), kc > most ? kc - most : 1});
        const std::size_t last = std::min({std::max(widest_.second, kc + nb), kc + most, sweep_.size() / 2});
        seconds_.clear();
        std::array<double, 4> before{};
        int run = 0;
        for (std::size_t k = first; k <= last; ++k) {
            const std::optional<std::array<double, 2>> y = BinPower(k);
            if (!y) {
                run = 0;
                continue;
            }
            if (run >= 4 && before[2] > 0) {
                const double d = before[0] - 4 * before[1] + 6 * before[2] - 4 * before[3] + (*y)[c];
                seconds_.push_back(d * d / before[2]);
            }
            before = {before[1], before[2], before[3], (*y)[c]};
            ++run;
        }
        noise_[c] = 0;
        if (!seconds_.empty()) {
            const auto middle = seconds_.begin() + std::ptrdiff_t(seconds_.size() / 2);
            std::nth_element(seconds_.begin(), middle, seconds_.end());
            noise_[c] = *middle / (70 * 0.455);
        }
        return noise_[c];
    }

    std::span<const float> sweep_;
    double df_, even_;
    // The reading under way: its spectra, frequency, widest band, the noise of each spectrum
    // (below 0 until needed) and the readings.
    std::array<std::span<const float>, 2> re_, im_;
    int spectra_ = 1;
    double fc_ = 0;
    std::pair<std::size_t, std::size_t> widest_;
    std::array<double, 2> noise_{}, value_{};
    // The reading of the bins about fc alone, and the sum of the squares of their weights in it.
    std::array<double, 2> local_{};
    double localSpread_ = 0;
    bool sure_ = true;
    moments m_;
    std::vector<double> seconds_;
};

// The phase (radians) of spectrum B over spectrum A at fc: their ratio in the four bins about fc
// (those where A is not 0) through a cubic, as the bins lie. Each spectrum's own phase turns with
// the time the sweep passes a bin, by up to a turn from one bin to the next; their ratio's turns
// with the device alone. As for a bin's power (TBandReading::Interpolate), the cubic goes through
// the ratio or its reciprocal, whichever the fourth differences of the eight bins about fc tell the
// smaller remainder of: through a resonance a few bins wide the ratio runs round a circle that a
// cubic cuts short (a loudspeaker's impedance peak two bins wide read 3 degrees off, and its
// impedance 0.035 dB), where its reciprocal runs nearly straight. mid: the bin read where none of
// the four can be.
double CrossPhase(double fc, double df, std::size_t mid, std::span<const float> reA,
                      std::span<const float> imA, std::span<const float> reB, std::span<const float> imB)
{
    using complex = std::complex<double>;
    const std::size_t n = std::min({reA.size(), imA.size(), reB.size(), imB.size()});
    const double at = fc / df;
    const std::size_t below = std::size_t(at);
    const double t = at - double(below);
    // Bins below - 3 .. below + 4; the cubic's are 2 .. 5.
    std::array<std::optional<complex>, 8> ratio;
    for (std::size_t i = 0; i < 8; ++i) {
        const std::size_t k = below + i;
        if (k < 4 || k - 3 >= n)
            continue;
        const complex a(reA[k - 3], imA[k - 3]), b(reB[k - 3], imB[k - 3]);
        if (a != 0.0)
            ratio[i] = b / a;
    }
    std::array<double, 4> w{};
    std::size_t count = 0;
    for (std::size_t i = 0; i < 4; ++i) {
        if (!ratio[i + 2])
            continue;
        double l = 1;
        for (std::size_t j = 0; j < 4; ++j)
            if (j != i && ratio[j + 2])
                l *= (t - (double(j) - 1)) / (double(i) - double(j));
        w[i] = l;
        ++count;
    }
    if (count == 0)
        return std::atan2(double(imB[mid]), double(reB[mid])) - std::atan2(double(imA[mid]), double(reA[mid]));
    const bool all = std::all_of(ratio.begin(), ratio.end(), [](const auto &r) { return r.has_value(); });
    const double remainder = std::abs((t + 1) * t * (t - 1) * (t - 2)) / 24;
    // The cubic's reading of y and its remainder as a share of it.
    const auto cubic = [&](const std::array<complex, 8> &y) {
        complex a = 0;
        double fourth = 0;
        for (std::size_t i = 0; i < 4; ++i)
            if (ratio[i + 2])
                a += w[i] * y[i + 2];
        for (std::size_t i = 2; all && i < 6; ++i)
            fourth = std::max(fourth, std::abs(y[i - 2] - 4.0 * y[i - 1] + 6.0 * y[i] - 4.0 * y[i + 1] + y[i + 2]));
        return std::pair{a, std::abs(a) > 0 ? remainder * fourth / std::abs(a) : 0.0};
    };
    std::array<complex, 8> y{};
    for (std::size_t i = 0; i < 8; ++i)
        y[i] = ratio[i].value_or(0.0);
    auto [r, share] = cubic(y);
    if (all && std::all_of(y.begin(), y.end(), [](const complex &v) { return v != 0.0; })) {
        std::array<complex, 8> reciprocal{};
        for (std::size_t i = 0; i < 8; ++i)
            reciprocal[i] = 1.0 / y[i];
        const auto [b, other] = cubic(reciprocal);
        if (b != 0.0 && other < share) {
            r = 1.0 / b;
        }
    }
    return std::arg(r);
}

}  // namespace

std::shared_ptr<const std::vector<float>> SweepBinPowers(double start, double stop, int sweepLength,
                                                         double sampleRate)
{
    static std::mutex lock;
    static std::deque<std::pair<sweepmodelkey, std::shared_ptr<const std::vector<float>>>> kept;
    const sweepmodelkey key{start, stop, sampleRate, sweepLength};
    const std::lock_guard<std::mutex> guard(lock);
    for (const auto &[k, powers] : kept)
        if (k == key)
            return powers;

    const std::size_t n = std::size_t(std::max(sweepLength, 0));
    auto powers = std::make_shared<std::vector<float>>(n, 0.0f);
    if (n >= 2 && (n & (n - 1)) != 0 && sampleRate > 0 && stop > start) {
        // No transform of this length (spectra from elsewhere): the even spread over the octaves, a
        // quarter of the power in the positive bins.
        const double df = sampleRate / double(n), lnRatio = std::log(stop / start);
        for (std::size_t k = 1; k <= n / 2; ++k) {
            const double f = double(k) * df;
            if (f >= start && f <= stop)
                (*powers)[k] = (*powers)[n - k] = float(df / f / lnRatio / 4);
        }
    } else if (n >= 2 && sampleRate > 0) {
        // The frame count the stimulus is rendered with: its duration N / rate in whole frames.
        const qint64 frames = std::max<qint64>(1, qint64(std::floor(sampleRate * (double(n) / sampleRate))));
        std::vector<float> x(n);
        TSweepWave wave(start, stop, true, frames, sampleRate);
        std::vector<double> period;
        period.reserve(std::size_t(std::min<qint64>(frames, qint64(n))));
        for (std::size_t i = 0; i < n; ++i) {
            if (qint64(i) < frames)
                period.push_back(wave.Next());
            x[i] = float(period[i % period.size()] / double(n));
        }
        std::vector<float> re(n / 2 + 1), im(n / 2 + 1);
        if (fft_real_float(uint32_t(n), x.data(), re.data(), im.data()) == 1) {
            for (std::size_t k = 0; k <= n / 2; ++k) {
                const float pk = re[k] * re[k] + im[k] * im[k];
                (*powers)[k] = pk;
                if (k > 0 && k < n / 2)
                    (*powers)[n - k] = pk;
            }
        }
    }
    kept.emplace_front(key, powers);
    if (kept.size() > KeptSweepModels)
        kept.pop_back();
    return powers;
}

const sweepresolution &SweepResolution(int index)
{
    return Resolutions[std::size_t(std::clamp(index, 0, int(Resolutions.size()) - 1))];
}

int SweepReferenceChannel(int subkind, int referenceChannel, int microphoneChannel)
{
    if (subkind == 2)
        return microphoneChannel == 0 ? 1 : 0;
    return referenceChannel == 1 ? 1 : 0;
}

// --- analysis of the recording ------------------------------------------------------------------

namespace {

// How far into the sweep (s) the first of the kept frames of raw lies, told by the cycles the
// reference channel's sine completes between its zero crossings where it is strong: the sweep's
// phase completes start L (e^(t / L) - 1) cycles by the time t, L = T / ln(stop / start). Of the
// upward zero crossings (interpolated) of the cycles that reach below a fifth of the channel's
// typical amplitude (the median of every sixteenth |sample| over sqrt(1/2), as for a sine), the
// longest run without a missed cycle counts: the sweep only shortens its period, so an interval
// that grows by half marks a gap. Not a fifth of the peak: a reference through a device that
// resonates near half the rate peaks there, where a cycle lasts two or three samples and its
// crossings cannot be counted, and the rest of it would not reach that far. nullopt when fewer
// than 8 crossings run on.
std::optional<double> SweepTimeOfKeptStart(const std::vector<qint32> &raw, std::size_t kept, std::size_t c,
                                           const sweepplay &sweep, int sweepLength)
{
    const auto sample = [&](std::size_t i) { return double(raw[2 * i + c]); };
    std::vector<double> magnitudes;
    magnitudes.reserve(kept / 16 + 1);
    for (std::size_t i = 0; i < kept; i += 16)
        magnitudes.push_back(std::abs(sample(i)));
    if (magnitudes.empty())
        return std::nullopt;
    const auto middle = magnitudes.begin() + std::ptrdiff_t(magnitudes.size() / 2);
    std::nth_element(magnitudes.begin(), middle, magnitudes.end());
    if (!(*middle > 0))
        return std::nullopt;
    const double h = 0.2 * *middle / std::sqrt(0.5);
    std::vector<double> crossings;
    bool armed = false;
    for (std::size_t i = 1; i < kept; ++i) {
        const double prev = sample(i - 1), v = sample(i);
        if (v < -h)
            armed = true;
        else if (armed && prev < 0 && v >= 0) {
            crossings.push_back(double(i - 1) + prev / (prev - v));
            armed = false;
        }
    }
    std::size_t bestFirst = 0, bestCount = 0;
    for (std::size_t first = 0; first < crossings.size();) {
        std::size_t last = first + 1;
        while (last < crossings.size() &&
               (last < first + 2 ||
                crossings[last] - crossings[last - 1] < 1.5 * (crossings[last - 1] - crossings[last - 2])))
            ++last;
        if (last - first > bestCount) {
            bestFirst = first;
            bestCount = last - first;
        }
        first = last;
    }
    if (bestCount < 8)
        return std::nullopt;

    const double duration = double(sweepLength) / sweep.rate, lnRatio = std::log(sweep.stop / sweep.start);
    const double l = duration / lnRatio;
    const double ta = crossings[bestFirst] / sweep.rate;
    const double tb = crossings[bestFirst + bestCount - 1] / sweep.rate;
    const double span = sweep.start * l * (std::exp(tb / l) - std::exp(ta / l));
    if (!(span > 0))
        return std::nullopt;
    const double t0 = l * std::log(double(bestCount - 1) / span);
    if (!std::isfinite(t0))
        return std::nullopt;
    return std::clamp(t0, 0.0, duration);
}

// The reference channel's level (TBandReading within a twelfth of an octave either side) at every
// twelfth of an octave from the sweep's start up to its stop, and the part of the sweep it carries:
// from where the level first rises above 10 % of its peak (in amplitude) up to where it last stays
// at or above 5 %, each crossing placed between the grid's frequencies on the level's dB. The grid
// does not depend on the sweep's length, so neither does the part found.
sweepband CarriedBand(std::span<const float> re, std::span<const float> im,
                      const std::vector<float> &sweepPower, const sweepplay &sweep)
{
    const std::size_t n = std::min({re.size(), im.size(), sweepPower.size()});
    const double df = sweep.rate / double(n);
    const double top = std::min(sweep.stop, sweep.rate / 2);
    const double step = std::pow(2.0, 1.0 / 12);
    TBandReading reading(sweepPower, df, std::log(sweep.stop / sweep.start));
    std::vector<double> f, level;
    for (double fc = sweep.start; fc <= top * (1 + 1e-9); fc *= step) {
        f.push_back(fc);
        level.push_back(reading.Read(fc, step, re.first(n), im.first(n), {}, {}) ? reading.Power(0) : 0.0);
    }
    if (f.empty())
        return {};
    const double peak = *std::max_element(level.begin(), level.end());
    if (!(peak > 0))
        return {};
    const auto db = [&](std::size_t j) { return 10 * std::log10(std::max(level[j] / peak, 1e-30)); };
    const double rise = -20, fall = 20 * std::log10(0.05);
    // Where the level crosses threshold between the grid's points j - 1 and j, on a line through
    // their dB.
    const auto crossing = [&](std::size_t j, double threshold) {
        const double a = db(j - 1), b = db(j);
        const double x = b != a ? std::clamp((threshold - a) / (b - a), 0.0, 1.0) : 1.0;
        return f[j - 1] * std::pow(step, x);
    };
    std::size_t first = 0;
    while (first < f.size() && !(db(first) > rise))
        ++first;
    if (first == f.size())
        return {};
    std::size_t last = f.size() - 1;
    while (last > first && !(db(last) >= fall))
        --last;
    return {first == 0 ? sweep.start : crossing(first, rise),
            last + 1 == f.size() ? top : crossing(last + 1, fall)};
}

// A play the recording holds only part of (frames heldFrom .. heldTo of N): each end where it is
// cut fades in or out over a few of the sweep's time resolutions at the frequency there (a sweep
// that rises f / L Hz a second tells frequencies apart by sqrt(f / L) Hz, and times by the inverse),
// so that the cut spreads over no more of the spectrum than the fade; the part read well starts
// past the fade and a few of the frequency resolutions further. Fades a and b; returns that part.
sweepband FadeHeldPart(std::vector<float> &a, std::vector<float> &b, qint64 heldFrom, qint64 heldTo,
                       const sweepplay &sweep, int sweepLength)
{
    const std::size_t n = a.size();
    const double top = std::min(sweep.stop, sweep.rate / 2);
    const double l = double(sweepLength) / sweep.rate / std::log(sweep.stop / sweep.start);
    const auto frequencyAt = [&](double frame) { return sweep.start * std::exp(frame / sweep.rate / l); };
    const auto fadeFrames = [&](double frame) {
        return std::min(FadeResolutions * std::sqrt(l / frequencyAt(frame)) * sweep.rate,
                        double(heldTo - heldFrom) / 2);
    };
    const auto fade = [&](qint64 first, qint64 count, bool in) {
        for (qint64 i = 0; i < count; ++i) {
            const double w = 0.5 * (1 - std::cos(std::numbers::pi * (double(i) + 0.5) / double(count)));
            const std::size_t k = std::size_t(in ? first + i : first + count - 1 - i);
            if (k < n) {
                a[k] = float(a[k] * w);
                b[k] = float(b[k] * w);
            }
        }
    };
    sweepband part{sweep.start, top};
    if (heldFrom > 0) {
        const qint64 m = qint64(std::ceil(fadeFrames(double(heldFrom))));
        fade(heldFrom, m, true);
        const double f = frequencyAt(double(heldFrom + m));
        part.low = f + MarginResolutions * std::sqrt(f / l);
    }
    if (heldTo < qint64(n)) {
        const qint64 m = qint64(std::ceil(fadeFrames(double(heldTo))));
        fade(heldTo - m, m, false);
        const double f = frequencyAt(double(heldTo - m));
        part.high = std::min(top, f - MarginResolutions * std::sqrt(f / l));
    }
    return part;
}

}  // namespace

void AnalyzeSweepSamples(std::vector<qint32> frames, int sweepLength, int referenceChannel, sweepspectra &out,
                         const sweepplay &sweep)
{
    const std::size_t n = std::size_t(std::max(sweepLength, 0));
    const std::size_t frameCount = frames.size() / 2;
    const std::size_t ref = referenceChannel == 1 ? 1 : 0;

    double peak = 0;
    for (std::size_t f = 0; f < frameCount; ++f)
        peak = std::max(peak, std::abs(double(frames[2 * f + ref])));
    // From the first frame above 10 % of the peak to the last at or above 5 %, which is not kept.
    std::size_t start = frameCount;
    for (std::size_t f = 0; f < frameCount; ++f)
        if (std::abs(double(frames[2 * f + ref])) > 0.1 * peak) {
            start = f;
            break;
        }
    std::size_t end = 0;
    for (std::size_t f = frameCount; f-- > 1;)
        if (std::abs(double(frames[2 * f + ref])) >= 0.05 * peak) {
            end = f;
            break;
        }
    const std::size_t kept = end > start ? end - start : 0;

    std::vector<qint32> raw(2 * n, 0);
    const std::size_t used = std::min(kept, n);
    std::copy_n(frames.begin() + std::ptrdiff_t(2 * start), 2 * used, raw.begin());

    // Where the played sweep began: the transform takes one whole play from there, the frames
    // before the stretch kept and after it included, so that it holds the device's response to the
    // whole periodic sweep and reads it at every bin. Without the sweep, or where its cycles cannot
    // be followed, the stretch kept alone.
    const bool known =
        sweep.rate > 0 && sweep.start > 0 && sweep.stop > sweep.start && std::isfinite(sweep.stop) && n >= 2;
    const std::optional<double> t0 =
        known ? SweepTimeOfKeptStart(raw, used, ref, sweep, sweepLength) : std::nullopt;
    qint64 from = qint64(start);
    if (t0) {
        from = qint64(start) - std::llround(*t0 * sweep.rate);
        // The sweep's first frames are all but silent: a play found to begin a few frames before
        // the recording did is taken from the recording's start.
        const double slack = std::max(2.0, 0.01 * sweep.rate / sweep.start);
        if (from < 0 && double(-from) <= slack)
            from = 0;
    }
    const qint64 heldFrom = std::clamp<qint64>(-from, 0, qint64(n));
    const qint64 heldTo =
        t0 ? std::clamp<qint64>(qint64(frameCount) - from, heldFrom, qint64(n)) : qint64(used);

    std::vector<float> a(n, 0.0f), b(n, 0.0f);
    const double scale = n > 0 ? 1.0 / double(n) : 0.0;
    for (qint64 i = heldFrom; i < heldTo; ++i) {
        const std::size_t f = std::size_t(from + i);
        a[std::size_t(i)] = float(frames[2 * f] * scale);
        b[std::size_t(i)] = float(frames[2 * f + 1] * scale);
    }
    const sweepband held = t0 && (heldFrom > 0 || heldTo < qint64(n))
                               ? FadeHeldPart(a, b, heldFrom, heldTo, sweep, sweepLength)
                               : sweepband{sweep.start, std::min(sweep.stop, sweep.rate / 2)};
    out.reA.assign(n, 0.0f);
    out.imA.assign(n, 0.0f);
    out.reB.assign(n, 0.0f);
    out.imB.assign(n, 0.0f);
    out.rawSamples = std::move(raw);
    out.keptFrames = int(used);
    out.band = {};
    out.count = 0;
    if (n < 2)
        return;
    // The spectra kept are those of the samples taken as the imaginary input as well: every bin
    // is (1 + j) X, X the transform of the (real) samples.
    if (!SweepSpectrum(a, out.reA, out.imA) || !SweepSpectrum(b, out.reB, out.imB))
        return;
    out.count = int(n);
    if (t0) {
        const std::shared_ptr<const std::vector<float>> model =
            SweepBinPowers(sweep.start, sweep.stop, sweepLength, sweep.rate);
        const bool refB = ref == 1;
        sweepband band = CarriedBand(refB ? out.reB : out.reA, refB ? out.imB : out.imA, *model, sweep);
        const double top = std::min(sweep.stop, sweep.rate / 2);
        if (band.Whole())
            band = {sweep.start, top};
        band.low = std::max(band.low, held.low);
        band.high = std::min(band.high, held.high);
        const double margin = std::pow(2.0, 1.0 / 24);
        out.band = band.low <= sweep.start * margin && band.high >= top / margin ? sweepband{} : band;
    }
}

bool AnalyzeCaptureFile(const QString &fileName, int sweepLength, int referenceChannel, sweepspectra &out,
                        const sweepplay &sweep)
{
    const std::size_t n = std::size_t(std::max(sweepLength, 0));
    const auto empty = [&] {
        out.reA.assign(n, 0.0f);
        out.imA.assign(n, 0.0f);
        out.reB.assign(n, 0.0f);
        out.imB.assign(n, 0.0f);
        out.rawSamples.assign(2 * n, 0);
        out.count = 0;
        out.keptFrames = 0;
        out.band = {};
        return false;
    };
    wavinfo info;
    if (ReadWavHeader(fileName, info) != 0 || info.channels < 1 || info.bytesPerSample < 1)
        return empty();
    QFile file(fileName);
    if (!OpenRegularFile(file) || !file.seek(info.dataOffset))
        return empty();
    const qint64 frameBytes = qint64(info.channels) * info.bytesPerSample;
    const qint64 frames = std::min<qint64>(info.frameCount, qint64(info.dataBytes) / frameBytes);
    const QByteArray data = file.read(frames * frameBytes);
    if (data.size() != frames * frameBytes)
        return empty();
    file.close();

    std::vector<qint32> decoded(2 * std::size_t(frames), 0);
    const char *p = data.constData();
    for (qint64 f = 0; f < frames; ++f, p += frameBytes) {
        decoded[2 * std::size_t(f)] = Decode(p, info.bytesPerSample);
        if (info.channels > 1)
            decoded[2 * std::size_t(f) + 1] = Decode(p + info.bytesPerSample, info.bytesPerSample);
    }
    QFile::remove(fileName);
    AnalyzeSweepSamples(std::move(decoded), sweepLength, referenceChannel, out, sweep);
    return true;
}

// --- display traces --------------------------------------------------------------------------------

std::vector<float> CorrectionPerBin(std::span<const float> frequencies, std::span<const float> levels, double df,
                                    int count)
{
    std::vector<float> c(std::size_t(std::max(count, 0)), 1.0f);
    const std::size_t rows = std::min(frequencies.size(), levels.size());
    if (rows < 2 || !(df > 0))
        return c;
    std::vector<std::pair<double, double>> table(rows);
    for (std::size_t i = 0; i < rows; ++i)
        table[i] = {frequencies[i], levels[i]};
    std::stable_sort(table.begin(), table.end(), [](const auto &x, const auto &y) { return x.first < y.first; });
    std::size_t j = 1;  // the row above the bin, remembered as the bins rise
    for (std::size_t k = 0; k < c.size(); ++k) {
        const double f = double(k) * df;
        if (f < table.front().first || f > table.back().first)
            continue;
        while (j < rows - 1 && table[j].first < f)
            ++j;
        const auto &[f0, l0] = table[j - 1];
        const auto &[f1, l1] = table[j];
        const double level = f1 > f0 ? l0 + (l1 - l0) * (f - f0) / (f1 - f0) : l1;
        c[k] = float(std::pow(10.0, level / 20.0));
    }
    return c;
}

double WrapDegrees(double degrees)
{
    double w = std::fmod(degrees + 180.0, 360.0);
    if (w <= 0)
        w += 360.0;
    return w - 180.0;
}

int ComputeSweepTraces(std::span<const float> reA, std::span<const float> imA, std::span<const float> reB,
                       std::span<const float> imB, const sweeptraceparams &p, sweeptraces &out)
{
    const sweepresolution &res = SweepResolution(p.resolution);
    const std::size_t points = std::size_t(res.displayPoints);
    out.x.assign(points, 0.0f);
    out.magnitude.assign(points, 0.0f);
    out.phase.assign(points, 0.0f);
    out.correctionGain.assign(points, 1.0f);
    Fail(out);

    const std::size_t n = std::min({reA.size(), imA.size(), reB.size(), imB.size()});
    if (n < 2 || !(p.sampleRate > 0))
        return -1;
    // A spectrum that is zero throughout is a failed analysis; single zero bins are normal.
    if (AllZero(reA.first(n), imA.first(n)) || AllZero(reB.first(n), imB.first(n)))
        return -1;
    const double df = p.sampleRate / double(n);
    const double top = std::min(p.stopFrequency, p.sampleRate / 2.0);
    double fc = std::max(p.startFrequency, LowestFrequency);
    if (!std::isfinite(fc) || !(fc <= top))
        return -1;

    const bool frequencyResponse = p.subkind == 2;
    const bool corrected = frequencyResponse && p.correctionOn && p.correctionFrequencies.size() >= 2 &&
                           p.correctionLevels.size() >= 2;
    const std::vector<float> binCorrection =
        corrected ? CorrectionPerBin(p.correctionFrequencies, p.correctionLevels, df, int(n))
                  : std::vector<float>();

    // The sweep the spectra hold, and the power it puts into each bin at amplitude 1.
    const double sweepStart = std::max(p.sweepStart > 0 ? p.sweepStart : p.startFrequency, LowestFrequency);
    const double sweepStop = p.sweepStop > 0 ? p.sweepStop : top;
    if (!std::isfinite(sweepStart) || !std::isfinite(sweepStop) || n > std::size_t(std::numeric_limits<int>::max()))
        return -1;
    // The part of the sweep that was measured: no point lies outside it.
    double coveredLo = sweepStart, coveredHi = std::min(sweepStop, p.sampleRate / 2.0);
    if (!p.kept.Whole()) {
        // A recording that held too little of the sweep to read any of it well.
        if (!(p.kept.low > 0 && p.kept.high > p.kept.low))
            return -1;
        coveredLo = std::max(coveredLo, p.kept.low);
        coveredHi = std::min(coveredHi, p.kept.high);
    }
    const std::shared_ptr<const std::vector<float>> model =
        SweepBinPowers(sweepStart, sweepStop, int(n), p.sampleRate);
    if (model->size() != n || std::all_of(model->begin(), model->end(), [](float v) { return v == 0.0f; }))
        return -1;
    const std::vector<float> &sweepPower = *model;

    // Each point's band reaches one step to either side, so neighbouring bands overlap by half.
    const double r = std::pow(2.0, 1.0 / res.octaveDivisions);
    const double step = r;
    // A quarter of the sweep's power lies in the positive bins, evenly over its octaves; a sweep
    // narrower than a band puts all of that into one band.
    const double evenShare = std::log(r) / (2 * std::max(std::log(sweepStop / sweepStart), 2 * std::log(r)));
    std::vector<double> powerA(points), powerB(points), powerS(points), phaseBA(points), x(points),
        share(points);
    std::vector<char> sure(points, 1);
    TBandReading reading(sweepPower, df, std::log(sweepStop / sweepStart));
    std::size_t j = 0;
    for (;; ++j) {
        // Near an end of the covered part the band narrows to what lies within it on both sides
        // (down to half a step), so that a steep response is read about the point and not from
        // one side of it. A point outside the covered part is not shown.
        const bool inside = fc >= coveredLo * (1 - 1e-9) && fc <= coveredHi * (1 + 1e-9);
        const double q = std::min(r, std::max(std::sqrt(r), std::min(fc / coveredLo, coveredHi / fc)));
        share[j] = inside ? std::log(q) / std::log(r) : 0.0;
        const double lo = fc / q, hi = fc * q, mid = lo + (hi - lo) / 2;
        const std::size_t kLo = std::size_t(lo / df);
        const std::size_t kHi = std::min(std::size_t(hi / df), n - 1);
        std::size_t kMid = std::min(std::size_t(mid / df), n - 1);
        double sumC = 0, sumS = 0;
        int bins = 0;
        for (std::size_t k = kLo; k <= kHi; ++k) {
            const double f = double(k) * df;
            if (f < lo || f > hi)
                continue;
            sumS += sweepPower[k];
            if (corrected)
                sumC += binCorrection[k];
            ++bins;
        }
        if (bins == 0) {
            // A band narrower than the bin spacing takes the bin nearest its centre.
            kMid = std::min(std::size_t(std::lround(fc / df)), n - 1);
            sumS = sweepPower[kMid];
            sumC = corrected ? binCorrection[kMid] : 0.0;
            bins = 1;
        }
        out.correctionGain[j] = sumC > 0 ? float(sumC / bins) : 1.0f;
        double pa = 0, pb = 0;
        if (reading.Read(fc, q, reA.first(n), imA.first(n), reB.first(n), imB.first(n))) {
            pa = reading.Power(0);
            pb = reading.Power(1);
            sure[j] = reading.Sure();
        }
        if (pa == 0 && pb == 0 && j > 0) {
            pa = powerA[j - 1];
            pb = powerB[j - 1];
        }
        powerA[j] = pa;
        powerB[j] = pb;
        powerS[j] = sumS;
        phaseBA[j] = CrossPhase(fc, df, kMid, reA.first(n), imA.first(n), reB.first(n), imB.first(n));
        x[j] = fc;
        fc *= step;
        if (fc > top || j + 1 >= points)
            break;
    }

    // The points the sweep excites: one stretch between the sweep's ends.
    const auto excited = [&](std::size_t k) {
        return share[k] > 0 && powerS[k] >= ExcitedShare * evenShare * share[k];
    };
    std::size_t first = 0, last = j;
    while (first <= j && !excited(first))
        ++first;
    while (last > first && !excited(last))
        --last;
    if (first > j)
        return -1;

    // A point whose reading is not sure is left out.
    std::size_t drawn = 0;
    for (std::size_t k = first; k <= last; ++k) {
        if (!sure[k]) {
            if (out.unread++ == 0)
                out.unreadLow = x[k];
            out.unreadHigh = x[k];
            out.unreadX.push_back(float(x[k]));
            continue;
        }
        double magnitude = 0, phase = 0;
        if (!frequencyResponse) {
            // h = Vd / Vr, the device's share of the generator voltage; Z = R h / (1 - h). The level
            // difference brings the device channel to the reference channel's scale.
            const bool refA = p.referenceChannel != 1;
            const double pr = refA ? powerA[k] : powerB[k];
            const double pd = refA ? powerB[k] : powerA[k];
            const double shift = LevelDifferenceShiftDb(refA ? 1 : 0, p.levelDifference);
            if (pr > 0) {
                const double ratio = std::sqrt(pd / pr) * std::pow(10.0, shift / 20.0);
                const double theta = refA ? phaseBA[k] : -phaseBA[k];
                const std::complex<double> h = std::polar(ratio, theta);
                const std::complex<double> rest = 1.0 - h;
                if (rest == 0.0) {
                    Fail(out);
                    return -1;
                }
                const std::complex<double> z = p.referenceResistor * h / rest;
                magnitude = std::abs(z);
                phase = std::arg(z) * RadToDeg;
            }
        } else {
            const bool micA = p.microphoneChannel != 1;
            const double pm = micA ? powerA[k] : powerB[k];
            const double calibration = micA ? p.channelALevel : p.channelBLevel;
            double level = 0;
            if (pm > 0) {
                // The amplitude of the sine the channel held: its power over the sweep's at amplitude 1.
                const double amplitude = std::sqrt(pm) / out.correctionGain[k];
                level = DbvOfLevel(SineBlockLevelDb(amplitude), calibration);
            }
            switch (p.scaling) {
            case 2:
                magnitude = DbuOfDbv(level);
                break;
            case 3: {
                const double spl = DbSplOfVrms(VrmsOfDbv(level), p.microphoneSensitivity, p.microphoneGain);
                magnitude = std::isfinite(spl) ? spl : 0.0;
                break;
            }
            default:
                magnitude = level;
                break;
            }
            phase = (micA ? -phaseBA[k] : phaseBA[k]) * RadToDeg;
        }
        if (!std::isfinite(magnitude) || !std::isfinite(phase)) {
            Fail(out);
            return -1;
        }
        const std::size_t i = drawn++;
        out.x[i] = float(x[k]);
        out.correctionGain[i] = out.correctionGain[k];
        out.magnitude[i] = float(magnitude);
        out.phase[i] = float(WrapDegrees(phase));
    }
    if (drawn == 0) {
        Fail(out);
        return -1;
    }
    last = drawn - 1;
    for (std::size_t k = last + 1; k < points; ++k) {
        out.x[k] = out.magnitude[k] = out.phase[k] = 0.0f;
        out.correctionGain[k] = 1.0f;
    }

    // Points that repeat their predecessor exactly (as phases read at a band's middle bin did) move
    // half way towards their successor, six times over; the step is taken the short way round the
    // circle.
    for (int pass = 0; pass < 6; ++pass) {
        for (std::size_t k = 1; k + 1 <= last; ++k) {
            const float prev = out.phase[k - 1];
            const float v = out.phase[k];
            if (v == prev || v == prev - prev * 5 / 100 || v == prev + prev * 5 / 100)
                out.phase[k] = float(WrapDegrees(v - WrapDegrees(prev - out.phase[k + 1]) / 2));
        }
    }
    out.last = int(last);
    return 0;
}

std::optional<std::pair<double, double>> AutoRangeBounds(std::span<const float> magnitude, int last)
{
    if (last < 1 || magnitude.size() <= std::size_t(last))
        return std::nullopt;
    double lo = 1e20, hi = -10000;
    for (int i = 0; i <= last; ++i) {
        const double v = magnitude[std::size_t(i)];
        if (!std::isfinite(v))
            return std::nullopt;
        lo = std::min(lo, v);
        hi = std::max(hi, v);
    }
    return std::make_pair(std::floor(lo / 5.0) * 5.0, std::ceil(hi / 5.0) * 5.0);
}
