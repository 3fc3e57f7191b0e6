#include "dsp/Meterblock.h"

#include "dsp/Blocklevels.h"
#include "dsp/Fourier.h"
#include "dsp/Tonefit.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <numbers>
#include <vector>

namespace {

constexpr double NegInf = -std::numeric_limits<double>::infinity();
// A reading not measured: never the last block's value.
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
constexpr double DbvToDbu = 2.218487499;
constexpr double ReferencePressure = 0.00002;  // Pa

double PowerDb(double power)
{
    return power > 0 ? 10.0 * std::log10(power) - 85.0 : NegInf;
}

// Sound pressure level (dB re 20 uPa) of a dBV level at the microphone's sensitivity and gain.
double SplOf(double dbv, const meterblocksettings &s)
{
    if (!std::isfinite(dbv) || !(s.microphoneSensitivity > 0))
        return NegInf;
    const double pascal =
        std::pow(10.0, dbv / 20.0) * 1000.0 / std::pow(10.0, s.preampGain / 20.0) / s.microphoneSensitivity;
    return pascal > 0 ? 20.0 * std::log10(pascal / ReferencePressure) : NegInf;
}

// A distortion in percent as dB of the fundamental: -infinity for none, NaN for not measured.
double DbOfPercent(double percent)
{
    return percent > 0 ? 20.0 * std::log10(percent / 100.0) : percent == 0 ? NegInf : percent;
}

double Leq(double sum, qint32 blocks)
{
    return blocks > 0 && sum > 0 ? 10.0 * std::log10(sum / blocks) : NegInf;
}

bool FitsBlock(std::span<const qint32> interleaved, int n)
{
    return n >= 8 && n <= MaxMeterBlockLength && (n & (n - 1)) == 0 && interleaved.size() >= 2 * std::size_t(n);
}

// The centred Hann window of the block levels, 0.5 + 0.5 cos(pi (j - n/2) / (n/2)) at sample j of
// n, kept by each thread for the block length it last had: the meter windows every block with it
// three times.
const std::vector<double> &HannWindow(int n)
{
    thread_local std::vector<double> window;
    if (window.size() != std::size_t(n)) {
        window.resize(std::size_t(n));
        const int half = n / 2;
        for (int j = 0; j < n; ++j)
            window[std::size_t(j)] = 0.5 + 0.5 * std::cos(double(j - half) * std::numbers::pi / half);
    }
    return window;
}

// The mean of that window's square: a steady signal's windowed power is this much of its own.
constexpr double HannMeanSquare = 0.375;

// The bins the high- and low-pass limits keep: strictly between them (0 = no limit).
struct passband {
    double highPassHz = 0, lowPassHz = 0;
    bool Holds(double f) const
    {
        return (highPassHz <= 0 || f > highPassHz) && (lowPassHz <= 0 || f < lowPassHz);
    }
};

// The weightings' power gains (1 at 1 kHz): A, then C.
double WeightingPower(int curve, double f)
{
    return curve == 0 ? AWeightingPower(f) : CWeightingPower(f);
}

// Sums over the one-sided bins of the source channel, each bin counted with its mirror image.
struct bandsums {
    double all = 0;                            // power of every bin
    double bins = 0;                           // bins counted, N in all
    double plain = 0, weightedA = 0, weightedC = 0;  // power between the filters, and weighted
    double flatPlain = 0;                            // bins between the filters
    void Add(double f, double p, double count)
    {
        plain += p;
        weightedA += AWeightingPower(f) * p;
        weightedC += CWeightingPower(f) * p;
        flatPlain += count;
    }
};

// The transforms' arrays, N values each, kept by each thread from one block to the next (fresh
// pages for a long block cost more than its analysis).
struct meterarrays {
    std::vector<double> in, reA, imA, reB, imB;  // the windowed channels and their transforms
    std::vector<double> source;                  // the source channel's samples
    std::vector<double> rest, restRe, restIm;    // what the fit leaves over, windowed, transformed
};
thread_local meterarrays arrays;

// Bins either side of a fitted component over which its weighting is taken exactly; its window
// leaks about 1e-8 of its power beyond them.
constexpr int ExactWeightingReach = 16;

// The block as long at 44.1 or 48 kHz is this many times shorter.
int BlockScale(double sampleRate)
{
    return sampleRate > 132300 ? 4 : sampleRate > 66150 ? 2 : 1;
}

// The source channel's transform as the search for its tone sees it, where the dc holds its
// strongest bin without it. The window puts a steady offset in bin 0 and, a quarter of it and
// opposite in sign, in bin 1, and nowhere else; with the filters off an offset stronger than the
// tone (0.71 of its peak on a bin) holds the strongest bin, and one above its peak the strongest
// bin beside 0 Hz. All of bin 0 then counts as dc, what a tone leaks there too: a tone within a bin
// of 0 Hz is none to fit. Where the strongest bin is another (a tone within a bin of 0 Hz holds
// bin 1), the transform is as it is.
struct tonespectrum {
    const std::vector<double> &re, &im;
    std::complex<double> bin0, bin1;

    tonespectrum(const std::vector<double> &re, const std::vector<double> &im, bool withoutDc)
        : re(re), im(im), bin0(withoutDc ? 0.0 : re[0], im[0]), bin1(re[1] + (withoutDc ? re[0] / 2 : 0.0), im[1])
    {
    }
    std::complex<double> Bin(int k) const
    {
        return k == 0   ? bin0
               : k == 1 ? bin1
                        : std::complex<double>(re[std::size_t(k)], im[std::size_t(k)]);
    }
    double Power(int k) const { return std::norm(Bin(k)); }
};

// Power of the one-sided transform between the filters within a component's own lobe, the bins less
// than two bins from its position (in bins): the Hann window's main lobe, which holds all but a
// thousandth of a steady tone.
double LobePower(const tonespectrum &spectrum, int n, double position, double d, const passband &band)
{
    constexpr double reach = 2;
    const int half = n / 2;
    double power = 0;
    for (int k = std::max(0, int(std::ceil(position - reach))); k <= std::min(half, int(position + reach)); ++k)
        if (std::abs(k - position) < reach && band.Holds(k * d))
            power += (k == 0 || k == half ? 1.0 : 2.0) * spectrum.Power(k);
    return power;
}

// Sum over the n samples from `start` of the periodic Hann taper 0.5 - 0.5 cos(2 pi (t - start) /
// n) times e^(i phi t), in closed form.
std::complex<double> TaperedTone(double phi, int start, int n)
{
    return double(n) * std::polar(1.0, phi * start) * HannToneBin(phi, 0, n);
}

// The fit's residual in each half of the block, taken at the fundamental: the sums over each half
// of what the fitted dc and fundamental leave over times e^(-i omega t) under the half's own Hann
// taper (the loop over the samples gathers them), less what the fitted harmonics put there, in
// closed form.
struct halfsums {
    std::complex<double> sum[2];
};

// How far the fundamental strays within the block from the fitted one, against the fitted
// amplitude: what the whole fitted tone (dc, fundamental, harmonics) leaves over, taken at the
// fundamental's frequency in each half of the block under a Hann taper of its own, the larger of
// the two. A steady tone leaves only the noise that falls within a few bins of it, however
// distorted or noisy it is; a tone whose amplitude or phase wanders (two tones closer than the
// window tells apart, beating; a tone that starts or stops within the block) leaves its wandering.
// The fit weights the middle of the block most, so even a wandering symmetric about the middle
// shows in both halves.
double UnsteadinessOf(const tonefit &fit, halfsums halves, int n)
{
    const int half = n / 2;
    for (int j = 0; j < 2; ++j)
        for (int h = 2; h <= fit.harmonics(); ++h) {
            // Re(a e^(i h omega t)) e^(-i omega t) = (a e^(i (h - 1) omega t) + conj(a) e^(-i (h + 1) omega t)) / 2.
            const std::complex<double> a = fit.amplitude[std::size_t(h)];
            halves.sum[j] -= (a * TaperedTone((h - 1) * fit.omega, j * half, half) +
                              std::conj(a) * TaperedTone(-(h + 1) * fit.omega, j * half, half)) /
                             2.0;
        }
    // The taper sums to half / 2 over a half, so 2 sum / (half / 2) is a half's complex amplitude.
    const double a1 = std::abs(fit.amplitude[1]);
    return 4 * std::max(std::abs(halves.sum[0]), std::abs(halves.sum[1])) / half / a1;
}

// The most a fitted tone may stray and still be measured: a third of its amplitude. Another tone as
// strong as a third of it (-10 dB) within the window's resolution leaves less; two tones 3 dB apart
// or closer leave more wherever the block catches their beat; broadband noise as strong as the
// tone leaves a few hundredths.
constexpr double MaxUnsteadiness = 1.0 / 3.0;

// The most a fitted tone that shares its lobe with something (FundamentalIsKnown) may stray and
// still be one tone, swelling or drifting slowly: a tenth of its amplitude. A tone swelling and
// ebbing by up to 5 % at 0.1 to 5 Hz strays by 0.05 at the most, one drifting by 0.01 % a second by
// 0.005 in the default block; another tone within the fundamental's lobe as strong as 0.3 of it
// (-10 dB) by 0.2 or more. Within that tenth the fitted fundamental is the block's, which THD is
// taken against; beyond it the fundamental is what the phases of the two tones give.
constexpr double MaxStrayOfOneTone = 0.1;

// Whether the fundamental is known well enough to take it out for THD+N, from what the fitted
// fundamental and dc leave over: its mean square under the block's Hann window (what THD+N reads)
// against its plain mean square. Noise, harmonics and tones apart from the fundamental leave the
// same everywhere in the block, and the two agree (0.07 dB apart on average for white noise in
// the shortest block, 0.28 dB at the most in 20000 blocks). Another tone within the
// fundamental's lobe, or a tone that swells or beats slowly, the fit shares with the fundamental
// in whatever proportion the phases the block caught give, and follows it where the window
// weighs most: what is left grows towards the block's ends, and the window reads it low, by as
// much as the reading would depend on those phases (6 dB for a tone swelling at an even pace).
// Components within a bin and a half of 0 Hz or of half the rate, whose square has a slow part
// of its own, count as such. The filters do not enter: the agreement is taken over the whole
// block.
constexpr double MaxWindowDisagreementDb = 0.5;

bool FundamentalIsKnown(double windowedMeanSquare, double plainMeanSquare)
{
    if (!(plainMeanSquare > 0))
        return windowedMeanSquare == 0;  // nothing left over: a tone alone, known exactly
    return std::abs(10 * std::log10(windowedMeanSquare / (HannMeanSquare * plainMeanSquare))) <=
           MaxWindowDisagreementDb;
}

// Whether the peak bin C stands out of the bins around it as a tone does, not as the strongest of
// many bins of noise: its power at least ToneOverFloor times the median of the bins up to
// FloorReach away, its own lobe left out. A bin of steady noise exceeds k times that median with a
// chance of 2^-k, so the strongest of a quarter million such bins is no tone but once in some
// million blocks, while a tone 16 dB above the noise in its own bin still is one. Where the
// filters leave too few bins around it, it counts as a tone.
constexpr double ToneOverFloor = 40;
constexpr int FloorReach = 64;
bool StandsOutOfItsFloor(const tonespectrum &spectrum, int n, int C, const passband &band, double d)
{
    const int half = n / 2;
    const auto power = [&](int k) { return spectrum.Power(k); };
    std::array<double, 2 * FloorReach> floor {};
    std::size_t count = 0;
    for (int k = std::max(1, C - FloorReach); k <= std::min(half - 1, C + FloorReach); ++k)
        if (std::abs(k - C) > 4 && band.Holds(k * d))
            floor[count++] = power(k);
    if (count < FloorReach / 4)
        return true;
    const auto median = floor.begin() + std::ptrdiff_t(count / 2);
    std::nth_element(floor.begin(), median, floor.begin() + std::ptrdiff_t(count));
    return power(C) >= ToneOverFloor * *median;
}

// The largest share of a tone's power its bin can miss under the Hann window, half-way between
// two bins (1.42 dB): the bin there holds (8 / (3 pi))^2 of the power at the tone's own bin.
constexpr double HannWorstScallop = 64 / (9 * std::numbers::pi * std::numbers::pi);

// Tone levels this close (0.1 dB) are one level to the interpolation between bins, which a
// neighbour's leakage, noise and the sample words move by hundredths of a dB.
constexpr double SameToneLevel = 1.0233;

// The bin of the strongest tone between the filters, from C, the strongest bin there: the peaks
// whose power comes within the window's worst scalloping of C's are compared by their levels with
// their offsets from their bins undone. A peak next to C is C's own tone. Of tones as strong as C's
// to SameToneLevel, C's stays the fundamental: the choice among equal tones (a multitone's) is the
// strongest bin's, not one the fit may take many times as long over.
int StrongestTone(const tonespectrum &spectrum, int n, int C, const passband &band, double d)
{
    const int half = n / 2;
    if (C <= 0 || C >= half)
        return C;
    const auto power = [&](int k) { return k < 0 || k > half ? 0.0 : spectrum.Power(k); };
    const auto level = [&](int k) {
        const double offset = HannPeakOffset(std::sqrt(power(k - 1)), std::sqrt(power(k)), std::sqrt(power(k + 1)));
        return power(k) / std::norm(2.0 * HannToneBin(2 * std::numbers::pi * offset / n, 0, n));
    };
    const double floor = power(C) * HannWorstScallop;
    int strongest = C;
    double highest = 0;
    for (int k = 1; k < half; ++k) {
        const double p = power(k);
        if (std::abs(k - C) <= 1 || p < floor || p < power(k - 1) || p < power(k + 1) || !band.Holds(k * d))
            continue;
        if (const double l = level(k); l > highest) {
            strongest = k;
            highest = l;
        }
    }
    return highest > SameToneLevel * level(C) ? strongest : C;
}

// What the fitted tone gives: the frequency, THD from the harmonics' amplitudes, THD+N from what
// the fitted fundamental leaves over between the filters, and the weighted powers with each fitted
// component weighted at its own frequency instead of at the bins its window spreads it over (at
// low frequencies the weightings change steeply across the window's main lobe). C is the peak bin
// between the filters, x the source channel's samples, re / im its Hann-windowed transform.
// Without a tone (a peak that does not stand out of the bins around it, as noise's strongest bin,
// no fit, a fitted fundamental that holds less than half of its own lobe, as for a
// click, or one that strays within the block by more than MaxUnsteadiness) the frequency is the
// interpolated peak's and the distortion is not measured; with a tone the fit shares with something
// within its lobe (FundamentalIsKnown) THD+N is not, and THD neither where that is a second tone
// (the fundamental strays by more than MaxStrayOfOneTone). Says why in out. Returns the tone, not
// ok without one.
tonefit MeasureTone(const std::vector<double> &x, const tonespectrum &spectrum, int C, const meterblocksettings &s,
                    const passband &band, MultimeterReadings &r, bandsums &sums, meterblock &out)
{
    using R = MultimeterReadings;
    const int n = int(x.size()), half = n / 2;
    const double d = s.sampleRate / n;
    const double rad = 2 * std::numbers::pi / n;  // radians per sample of one bin
    const auto noTone = [&](double frequency, notmeasured why) {
        r[R::FrequencyHz] = frequency;
        r[R::FrequencyRpm] = r[R::FrequencyHz] * 60.0;
        r[R::ThdPercent] = r[R::ThdDb] = r[R::ThdNPercent] = r[R::ThdNDb] = NaN;
        out.thdWhy = out.thdnWhy = why;
        return tonefit{};
    };
    if (C <= 0 || C >= half)
        return noTone(C * d, notmeasured::NoTone);
    const auto magnitude = [&](int k) { return std::abs(spectrum.Bin(k)); };
    const double offset = HannPeakOffset(magnitude(C - 1), magnitude(C), magnitude(C + 1));
    if (!StandsOutOfItsFloor(spectrum, n, C, band, d))
        return noTone((C + offset) * d, notmeasured::NoTone);
    tonefit fit = FitTone(x, (C + offset) * rad, 20);
    // The fitted fundamental's power on the scale of the windowed spectrum.
    const double fundamental = fit.ok ? HannMeanSquare * std::norm(fit.amplitude[1]) / 2 : 0.0;
    if (!(fundamental > 0) || fundamental < LobePower(spectrum, n, fit.omega / rad, d, band) / 2)
        return noTone((C + offset) * d, notmeasured::NoTone);

    // What the fundamental and dc leave over, windowed as the block was (its transform's power
    // between the filters is the noise and distortion), and taken at the fundamental in each half
    // of the block (how far the fundamental strays), in one pass over the samples. The halves'
    // taper is 4 w (1 - w) of the block's window w.
    const std::vector<double> &window = HannWindow(n);
    std::vector<double> &rest = arrays.rest, &rre = arrays.restRe, &rim = arrays.restIm;
    rest.resize(x.size());
    rre.resize(std::size_t(half) + 1);
    rim.resize(std::size_t(half) + 1);
    const std::complex<double> rotation = std::polar(1.0, fit.omega);
    const std::complex<double> first = fit.amplitude[1];
    halfsums halves;
    double plain = 0, windowed = 0;  // the mean squares of what is left, plain and windowed (times n)
    // e^(i omega t), walked on over both halves and renewed from the exact value every 1024 samples.
    std::complex<double> z;
    for (int j = 0; j < 2; ++j) {
        std::complex<double> sum;
        for (int t = j * half; t < (j + 1) * half; ++t) {
            z = t % 1024 == 0 ? std::polar(1.0, fit.omega * t) : z * rotation;
            const double left = x[std::size_t(t)] - fit.dc - (first.real() * z.real() - first.imag() * z.imag());
            const double w = window[std::size_t(t)];
            rest[std::size_t(t)] = w * left / n;
            sum += (4 * w * (1 - w) * left) * std::conj(z);
            plain += left * left;
            windowed += (w * left) * (w * left);
        }
        halves.sum[j] = sum;
    }
    const double stray = UnsteadinessOf(fit, halves, n);
    if (stray > MaxUnsteadiness)
        return noTone((C + offset) * d, notmeasured::NotSteady);

    r[R::FrequencyHz] = fit.omega / rad * d;
    r[R::FrequencyRpm] = r[R::FrequencyHz] * 60.0;
    const double f1 = fit.omega / rad * d;
    const double a1 = std::abs(fit.amplitude[1]);

    // Both distortions are taken against the fitted fundamental. Where the fit shares its lobe with
    // a second tone neither is measured (the harmonics of 20 Hz catch a 27 Hz tone beside it, and
    // the fundamental is what the phases give). A tone that only swells or drifts slowly is known
    // to within the little it strays, enough for THD, but what it leaves over is not the same
    // throughout the block, so THD+N is not measured: the tone is not steady. THD also needs a
    // harmonic between the filters and below half the rate.
    const bool known = FundamentalIsKnown(windowed, plain);
    const bool secondTone = !known && stray > MaxStrayOfOneTone;
    double harmonics = 0;
    int counted = 0;
    for (int h = 2; h <= fit.harmonics(); ++h)
        if (band.Holds(h * f1)) {
            harmonics += std::norm(fit.amplitude[std::size_t(h)]);
            ++counted;
        }
    out.thdWhy = secondTone ? notmeasured::SecondTone : counted == 0 ? notmeasured::NoHarmonic : notmeasured::No;
    r[R::ThdPercent] = out.thdWhy == notmeasured::No ? std::sqrt(harmonics) / a1 * 100.0 : NaN;
    r[R::ThdDb] = DbOfPercent(r[R::ThdPercent]);

    out.thdnWhy = known ? notmeasured::No : secondTone ? notmeasured::SecondTone : notmeasured::NotSteady;
    r[R::ThdNPercent] = NaN;
    if (known) {
        fft_real_double(quint32(n), rest.data(), rre.data(), rim.data());
        double noise = 0;
        for (int k = 0; k <= half; ++k)
            if (band.Holds(k * d))
                noise += (k == 0 || k == half ? 1.0 : 2.0) *
                         std::norm(std::complex<double>(rre[std::size_t(k)], rim[std::size_t(k)]));
        r[R::ThdNPercent] = std::sqrt(noise / HannMeanSquare) / (a1 / std::sqrt(2.0)) * 100.0;
    }
    r[R::ThdNDb] = DbOfPercent(r[R::ThdNPercent]);

    // Each fitted component (dc as one at 0 Hz) weighted at its own frequency: its spectrum under
    // the window, in closed form, replaces its share of the per-bin weighted sums near it.
    double correction[2] = {0, 0};
    for (int h = 0; h <= fit.harmonics(); ++h) {
        const double theta = h * fit.omega;
        // Re(a e^(i theta t)) has the spectrum a / 2 at +theta and conj(a) / 2 at -theta; dc is
        // both halves at 0.
        const std::complex<double> amplitude = h == 0 ? std::complex<double>(fit.dc) : fit.amplitude[std::size_t(h)];
        const int centre = int(std::lround(theta / rad));
        for (int k = std::max(0, centre - ExactWeightingReach); k <= std::min(half, centre + ExactWeightingReach); ++k) {
            const double f = k * d;
            if (!band.Holds(f))
                continue;
            const std::complex<double> bin = amplitude / 2.0 * HannToneBin(theta, k, n) +
                                             std::conj(amplitude) / 2.0 * HannToneBin(-theta, k, n);
            const double p = (k == 0 || k == half ? 1.0 : 2.0) * std::norm(bin);
            for (int curve = 0; curve < 2; ++curve)
                correction[curve] += (WeightingPower(curve, h * f1) - WeightingPower(curve, f)) * p;
        }
    }
    // A correction that would leave no power (a fit far off the block) is not applied.
    if (sums.weightedA + correction[0] > 0)
        sums.weightedA += correction[0];
    if (sums.weightedC + correction[1] > 0)
        sums.weightedC += correction[1];
    return fit;
}

}  // namespace

meterblock ComputeMeterBlock(std::span<const qint32> interleaved, int n, const meterblocksettings &s,
                             meterstate &state, MultimeterReadings &r)
{
    meterblock out;
    if (!FitsBlock(interleaved, n) || !(s.sampleRate > 0))
        return out;
    using R = MultimeterReadings;
    const blocklevels levels = MeasureBlockLevels(interleaved, n);
    const std::size_t N = std::size_t(n);
    const int half = n / 2;
    const double d = s.sampleRate / n;
    out.binWidth = d;

    // Both channels windowed with the centred Hann window and divided by N, then transformed.
    std::vector<double> &in = arrays.in, &reA = arrays.reA, &imA = arrays.imA, &reB = arrays.reB, &imB = arrays.imB;
    for (std::vector<double> *v : {&in, &reA, &imA, &reB, &imB})
        v->resize(N);
    const std::vector<double> &window = HannWindow(n);
    for (int ch = 0; ch < 2; ++ch) {
        for (int j = 0; j < n; ++j)
            in[std::size_t(j)] = window[std::size_t(j)] * interleaved[2 * std::size_t(j) + std::size_t(ch)] / n;
        fft_real_double(quint32(n), in.data(), ch == 0 ? reA.data() : reB.data(), ch == 0 ? imA.data() : imB.data());
    }

    // One-sided powers of the source channel: every bin, and the bins between the filters (0 for
    // the others), with their weighted sums and the strongest of them.
    const bool sourceB = s.sourceChannel == 1;
    const std::vector<double> &re = sourceB ? reB : reA;
    const std::vector<double> &im = sourceB ? imB : imA;
    const passband band{s.highPassHz, s.lowPassHz};
    bandsums sums;
    double peak = -1;
    int C = 0;
    for (int k = 0; k <= half; ++k) {
        const double f = k * d;
        const double count = k == 0 || k == half ? 1.0 : 2.0;  // the bin and its mirror image
        const double p = count * std::norm(std::complex<double>(re[std::size_t(k)], im[std::size_t(k)]));
        sums.all += p;
        sums.bins += count;
        if (!band.Holds(f))
            continue;
        sums.Add(f, p, count);
        if (p > peak) {
            peak = p;
            C = k;
        }
    }
    // Where the dc holds the strongest bin the fundamental is searched for without it; where nothing
    // else stands out as a tone the strongest bin stays (an offset alone reads 0 Hz).
    const tonespectrum spectrum(re, im, C == 0);
    if (C == 0) {
        int T = 0;
        for (int k = 1; k <= half; ++k)
            if (band.Holds(k * d) && spectrum.Power(k) > spectrum.Power(T))
                T = k;
        if (T > 0 && StandsOutOfItsFloor(spectrum, n, T, band, d))
            C = T;
    }
    C = StrongestTone(spectrum, n, C, band, d);

    out.levelA = levels.levelA;
    out.levelB = levels.levelB;
    out.signalA = !levels.silentA;
    out.signalB = !levels.silentB;
    const bool filtered = s.highPassHz > 0 || s.lowPassHz > 0;
    const bool sourceSilent = sourceB ? levels.silentB : levels.silentA;
    out.signal = !sourceSilent && sums.plain > 0 && peak > 0;
    out.peakBin = C;
    out.binA = {reA[std::size_t(C)], imA[std::size_t(C)]};
    out.binB = {reB[std::size_t(C)], imB[std::size_t(C)]};

    std::vector<double> &x = arrays.source;
    x.resize(N);
    double rect = 0;  // the block's own mean square, on the Hann-weighted scale of the levels
    for (int j = 0; j < n; ++j) {
        x[std::size_t(j)] = interleaved[2 * std::size_t(j) + (sourceB ? 1 : 0)];
        rect += x[std::size_t(j)] * x[std::size_t(j)];
    }
    rect *= HannMeanSquare / n;

    const double cal = sourceB ? s.calibrationB : s.calibrationA;
    tonefit tone;
    if (out.signal) {
        // The unfiltered level is the calibration's level itself.
        const double level = filtered ? PowerDb(sums.plain) : (sourceB ? levels.levelB : levels.levelA);
        r[R::LevelDbV] = level + cal;
        r[R::LevelDbu] = r[R::LevelDbV] + DbvToDbu;
        r[R::VoltageVrms] = std::pow(10.0, r[R::LevelDbV] / 20.0);
        tone = MeasureTone(x, spectrum, C, s, band, r, sums, out);
        out.frequency = r[R::FrequencyHz];
        r[R::LevelDbSpl] = SplOf(r[R::LevelDbV], s);
        r[R::LevelDbA] = SplOf(PowerDb(sums.weightedA) + cal, s);
        r[R::LevelDbC] = SplOf(PowerDb(sums.weightedC) + cal, s);

        // Phase of the other channel against the source channel at the peak, in (-pi, pi].
        if (!levels.silentA && !levels.silentB) {
            const std::complex<double> rel = sourceB ? out.binA * std::conj(out.binB) : out.binB * std::conj(out.binA);
            if (std::abs(rel) > 0) {
                double e = std::arg(rel);
                if (e <= -std::numbers::pi)
                    e += 2 * std::numbers::pi;
                r[R::PhaseRadians] = e;
                r[R::PhaseDegrees] = e * 180.0 / std::numbers::pi;
            }
        }
    } else {
        r[R::LevelDbV] = r[R::LevelDbu] = NegInf;
        r[R::VoltageVrms] = 0;
        r[R::LevelDbSpl] = r[R::LevelDbA] = r[R::LevelDbC] = NegInf;
    }

    // Leq: the energy mean of the samples since Start. The window weighs the middle of a block
    // more than its edges, so each block counts with its own mean square, in the proportions of
    // its spectrum between the filters (a block whose window sees nothing, a click on its first
    // sample, counts as white); the weighted ones with the mean square of its samples through the
    // weighting filters.
    ++state.blockCount;
    const auto energy = [&](double power) {
        const double spl = SplOf(PowerDb(power) + cal, s);
        return std::isfinite(spl) ? std::pow(10.0, spl / 10.0) : 0.0;
    };
    const weightedpower weighted =
        WeightedMeanSquare(x, s.sampleRate, s.highPassHz, s.lowPassHz, state.weighting, tone.ok ? &tone : nullptr);
    const bool seen = sums.all > 0;
    state.leqSum += energy(rect * (seen ? sums.plain / sums.all : sums.flatPlain / sums.bins));
    state.leqSumA += energy(weighted.a * HannMeanSquare);
    state.leqSumC += energy(weighted.c * HannMeanSquare);
    r[R::Leq] = Leq(state.leqSum, state.blockCount);
    r[R::LeqA] = Leq(state.leqSumA, state.blockCount);
    r[R::LeqC] = Leq(state.leqSumC, state.blockCount);
    return out;
}

int MeterBlockLength(int integrationIndex, double sampleRate)
{
    const int base = integrationIndex == 2 ? 65536 : integrationIndex == 1 ? 32768 : 8192;
    return base * BlockScale(sampleRate);
}

void ResetMeterState(meterstate &state)
{
    state = meterstate{};
}

void StatsReset(meterstate &state)
{
    state.statBlocks = 0;
    state.statMin = state.statMax = 0;
}

void UpdateMeterStatistics(meterstate &state, double x)
{
    if (!std::isfinite(x))
        return;
    if (state.statBlocks < 3) {
        state.statMin = state.statMax = x;
    } else {
        state.statMax = std::max(state.statMax, x);
        state.statMin = std::min(state.statMin, x);
    }
    ++state.statBlocks;
}
