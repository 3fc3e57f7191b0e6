/*
 * Works in place on complex spectra held as separate real and imaginary arrays, and turns power
 * series into corrected or smoothed ones. ApplySpectrumOperation checks what all operations share,
 * then takes the operand path or the constant path depending on whether an operand was passed.
 * Both paths finish their checks before the first write, which is what makes a refused call leave
 * the data alone. Smoothing is separate: it cuts each band into pieces between neighbouring bins,
 * integrates them and divides by the band's width. Nothing is kept between calls.
 */
#include "dsp/Spectrumops.h"

#include <algorithm>
#include <cmath>
#include <complex>

namespace {

using Complex = std::complex<double>;

// Widens to double, so a sum, product or quotient is rounded to float once, when Put stores it.
Complex At(const SpectrumChannel &c, int k)
{
    return {c.re[std::size_t(k)], c.im[std::size_t(k)]};
}

void Put(const SpectrumChannel &c, int k, Complex v)
{
    c.re[std::size_t(k)] = float(v.real());
    c.im[std::size_t(k)] = float(v.imag());
}

// An empty channel list passes, and the loops over it then do nothing. A negative bins would
// convert to a huge size, so ApplySpectrumOperation refuses bins below 1 before calling this.
bool Holds(std::span<const SpectrumChannel> channels, int bins)
{
    return std::all_of(channels.begin(), channels.end(), [bins](const SpectrumChannel &c) {
        return c.re.size() >= std::size_t(bins) && c.im.size() >= std::size_t(bins);
    });
}

// Hands f the channel index rather than the channel, so that f can reach the operand's channel at
// the same index; WithOperand therefore insists on equal channel counts first.
template <class F> void ForEachBin(std::span<const SpectrumChannel> own, int bins, F f)
{
    for (std::size_t c = 0; c < own.size(); ++c)
        for (int k = 0; k < bins; ++k)
            f(c, k);
}

// Covers bins from .. to - 1. The channel is const, but its spans point at writable floats, so the
// caller's arrays change.
void Scale(const SpectrumChannel &c, int from, int to, double factor)
{
    for (int k = from; k < to; ++k) {
        c.re[std::size_t(k)] = float(c.re[std::size_t(k)] * factor);
        c.im[std::size_t(k)] = float(c.im[std::size_t(k)] * factor);
    }
}

int WithOperand(std::span<const SpectrumChannel> own, std::span<const SpectrumChannel> operand, int bins,
                double binWidth, const SpectrumOperation &op)
{
    if (operand.size() != own.size() || !Holds(operand, bins))
        return -1;
    switch (op.operation) {
    case SpectrumOperation::Sum:
    case SpectrumOperation::Difference: {
        const double sign = op.operation == SpectrumOperation::Sum ? 1.0 : -1.0;
        ForEachBin(own, bins, [&](std::size_t c, int k) { Put(own[c], k, At(own[c], k) + sign * At(operand[c], k)); });
        return 0;
    }
    case SpectrumOperation::Multiply:
        ForEachBin(own, bins, [&](std::size_t c, int k) { Put(own[c], k, At(own[c], k) * At(operand[c], k)); });
        return 0;
    case SpectrumOperation::Divide:
        // The whole operand is searched before any bin is divided; a zero found halfway through
        // the division would leave the measurement partly changed.
        for (const SpectrumChannel &c : operand)
            for (int k = 0; k < bins; ++k)
                if (At(c, k) == Complex(0, 0))
                    return -1;
        ForEachBin(own, bins, [&](std::size_t c, int k) { Put(own[c], k, At(own[c], k) / At(operand[c], k)); });
        return 0;
    case SpectrumOperation::Combine: {
        if (!std::isfinite(op.value1) || !std::isfinite(op.value2) || op.value2 == 0)
            return -1;
        // With value1 = 5 and value2 = 20, g is 0.25, which lowers the scaled side by about 12 dB
        // before the sum. Any option other than 1 scales the measurement.
        const double g = op.value1 / op.value2;
        for (const SpectrumChannel &c : op.option == 1 ? operand : own)
            Scale(c, 0, bins, g);
        ForEachBin(own, bins, [&](std::size_t c, int k) { Put(own[c], k, At(own[c], k) + At(operand[c], k)); });
        return 0;
    }
    case SpectrumOperation::Merge: {
        if (!std::isfinite(op.value1) || op.value1 < 0)
            return -1;
        // The bin stays a double until it is known to be in range, because converting an oversized
        // double to int is undefined. The negated test also refuses an infinite quotient. At 100
        // Hz with bins 2.93 Hz apart, 34.13 becomes bin 34.
        const double bin = std::trunc(op.value1 / binWidth);
        if (!(bin <= bins / 2))
            return -1;
        const int k = int(bin);
        // The gains of all channels are settled before the first copy, so a second channel without
        // level at bin k cannot cause a refusal after the first was already merged.
        std::vector<double> gains;
        for (std::size_t c = 0; c < own.size(); ++c) {
            const double mine = std::abs(At(own[c], k)), theirs = std::abs(At(operand[c], k));
            if (!(mine > 0) || !(theirs > 0) || !std::isfinite(mine) || !std::isfinite(theirs))
                return -1;
            gains.push_back(mine / theirs);
        }
        // Both ranges include bin k, so the operand supplies the merging bin either way: with k =
        // 34 and 4096 bins, 0 .. 34 or 34 .. 4095.
        const int from = op.option == 0 ? 0 : k;
        const int to = op.option == 0 ? k + 1 : bins;
        for (std::size_t c = 0; c < own.size(); ++c) {
            Scale(operand[c], 0, bins, gains[c]);
            std::copy(operand[c].re.begin() + from, operand[c].re.begin() + to, own[c].re.begin() + from);
            std::copy(operand[c].im.begin() + from, operand[c].im.begin() + to, own[c].im.begin() + from);
        }
        return 0;
    }
    default:
        return 0;
    }
}

int WithValues(std::span<const SpectrumChannel> own, int bins, double binWidth, const SpectrumOperation &op)
{
    const Complex value(op.value1, op.value2);
    switch (op.operation) {
    case SpectrumOperation::DbScaling: {
        if (!std::isfinite(op.value1))
            return -1;
        // The value is an amplitude level, hence the division by 20: 6 dB multiplies both parts by
        // about 1.995 and keeps the phase.
        for (const SpectrumChannel &c : own)
            Scale(c, 0, bins, std::pow(10.0, op.value1 / 20));
        return 0;
    }
    case SpectrumOperation::Sum:
    case SpectrumOperation::Difference:
    case SpectrumOperation::Multiply:
    case SpectrumOperation::Divide: {
        if (!std::isfinite(op.value1) || !std::isfinite(op.value2))
            return -1;
        // Compared as a whole complex number: a constant with only one part zero is a valid
        // divisor.
        if (op.operation == SpectrumOperation::Divide && value == Complex(0, 0))
            return -1;
        ForEachBin(own, bins, [&](std::size_t c, int k) {
            const Complex v = At(own[c], k);
            switch (op.operation) {
            case SpectrumOperation::Sum: Put(own[c], k, v + value); break;
            case SpectrumOperation::Difference: Put(own[c], k, v - value); break;
            case SpectrumOperation::Multiply: Put(own[c], k, v * value); break;
            default: Put(own[c], k, v / value); break;
            }
        });
        return 0;
    }
    case SpectrumOperation::MicrophoneInTheBox: {
        if (!std::isfinite(op.value1) || !(op.value1 > 0))
            return -1;
        // The factor grows with the square of frequency, 12 dB per octave: 0.15 (-16.5 dB) at the
        // reference frequency, 0.6 (-4.4 dB) at twice that. It is real, so phases stay. Bin 0 is
        // skipped because its factor would be 0 and wipe out the constant component.
        ForEachBin(own, bins, [&](std::size_t c, int k) {
            if (k == 0)
                return;
            const double ratio = k * binWidth / op.value1;
            const double factor = 0.15 * ratio * ratio;
            own[c].re[std::size_t(k)] = float(own[c].re[std::size_t(k)] * factor);
            own[c].im[std::size_t(k)] = float(own[c].im[std::size_t(k)] * factor);
        });
        return 0;
    }
    default:
        return 0;
    }
}

}  // namespace

int ApplySpectrumOperation(std::span<const SpectrumChannel> own, std::span<const SpectrumChannel> operand,
                           int bins, double binWidth, const SpectrumOperation &op)
{
    // The order matters: bins is known to be positive before Holds converts it to an unsigned
    // size. Writing the width test as a negation makes it refuse NaN too.
    if (bins < 1 || !(binWidth > 0) || !std::isfinite(binWidth) || !Holds(own, bins))
        return -1;
    if (!operand.empty())
        return WithOperand(own, operand, bins, binWidth, op);
    return WithValues(own, bins, binWidth, op);
}

void DivideAmplitudeByGain(std::span<float> power, std::span<const float> gain)
{
    const std::size_t n = std::min(power.size(), gain.size());
    for (std::size_t k = 0; k < n; ++k) {
        const double g = gain[k];
        // NaN fails the first comparison and infinity the second. A gain of 2 takes a power of 8
        // to 2, about 6 dB less.
        if (g > 0 && std::isfinite(g) && g != 1.0)
            power[k] = float(power[k] / (g * g));
    }
}

namespace {

// The power at x (in bins, k <= x <= k + 1) on the way from bin k to bin k + 1: in equal ratios
// (a straight line in dB, as a filter's slope runs), or in equal steps where either bin holds none.
double Between(std::span<const float> power, std::ptrdiff_t k, double x)
{
    const double p0 = power[std::size_t(k)], p1 = power[std::size_t(k + 1)], t = x - double(k);
    // Halfway between powers 1 and 100 this gives 10, not 50.5. A bin without power has no
    // logarithm, hence the straight line there. Bin k + 1 is read, so k may be at most the last
    // bin less one.
    return p0 > 0 && p1 > 0 ? p0 * std::pow(p1 / p0, t) : p0 + t * (p1 - p0);
}

// The integral of that power from x0 to x1 (k <= x0 < x1 <= k + 1).
double Segment(std::span<const float> power, std::ptrdiff_t k, double x0, double x1)
{
    const double p0 = power[std::size_t(k)], p1 = power[std::size_t(k + 1)];
    const double ln = p0 > 0 && p1 > 0 ? std::log(p1 / p0) : 0.0;
    // A whole segment, as most are, needs no power of its ends.
    const bool whole = x0 == double(k) && x1 == double(k + 1);
    const double v0 = whole ? p0 : Between(power, k, x0), v1 = whole ? p1 : Between(power, k, x1);
    // Nearly equal ends would make the quotient below approach 0 / 0, so the trapezoid takes over.
    // It also serves segments with an empty bin, where ln was set to 0 and the power runs
    // linearly, so the trapezoid is exact. Otherwise the exponential integrates in closed form:
    // from 1 to 100 over one bin, 99 / 4.605 = 21.5.
    if (std::abs(ln) < 1e-6)
        return (x1 - x0) * (v0 + v1) / 2;
    return (v1 - v0) / ln;
}

}  // namespace

SmoothedSpectrum SmoothFractionalOctave(std::span<const float> power, std::span<const float> phase, double binWidth,
                                        int bandsPerOctave, double firstCentre, double lastCentre)
{
    SmoothedSpectrum out;
    // Signed, so that an empty power gives -1 and is refused below instead of wrapping round.
    const std::ptrdiff_t last = std::ptrdiff_t(power.size()) - 1;
    if (bandsPerOctave < 1 || !(binWidth > 0) || !(firstCentre > 0) || last < 1 || !std::isfinite(lastCentre))
        return out;
    // For 3 bands per octave r is 1.1225: a band runs from f / 1.1225 to f x 1.1225, a third of an
    // octave, and the next centre lies half a band higher.
    const double r = std::pow(2.0, 1.0 / (2.0 * bandsPerOctave));
    const auto phaseAt = [&](std::ptrdiff_t k) { return std::size_t(k) < phase.size() ? phase[std::size_t(k)] : 0.0f; };
    const auto at = [&](double x) {
        // At x = last the segment before it is used with t = 1, since Between reads the bin after
        // k.
        const std::ptrdiff_t k = std::min<std::ptrdiff_t>(std::ptrdiff_t(x), last - 1);
        return Between(power, k, x);
    };
    // Only a reservation. The 0.0 stands first so that std::max returns it when a negative
    // lastCentre makes the logarithm NaN.
    const std::size_t expected = std::size_t(std::max(0.0, std::log(lastCentre / firstCentre) / std::log(r))) + 2;
    out.frequency.reserve(expected);
    out.power.reserve(expected);
    out.phase.reserve(expected);
    // A band narrower than half a bin reads what its nearest bin shows: there the bins themselves
    // are the points, at their own frequencies, from the first band's lower edge.
    const double narrow = 0.5 / (r - 1 / r);
    // A band centred on bin c is c x (r - 1 / r) bins wide, so at 3 bands per octave narrow is
    // about 2.16 and only bins 1 and 2 can be copied as they are. The 1e-9 keeps a bin that lies
    // exactly on the lower edge from being lost to rounding.
    for (std::ptrdiff_t k = std::max<std::ptrdiff_t>(1, std::ptrdiff_t(std::ceil(firstCentre / r / binWidth - 1e-9)));
         k <= last && double(k) < narrow && double(k) * binWidth <= lastCentre; ++k) {
        out.frequency.push_back(float(double(k) * binWidth));
        out.power.push_back(power[std::size_t(k)]);
        out.phase.push_back(phaseAt(k));
    }
    for (double f = std::max(firstCentre, narrow * binWidth); f <= lastCentre; f *= r) {
        // The band [f / r, f x r] in bins, within bins 1 .. last; its mean power is the integral of
        // the lines between the bins over it, so that a band of a bin or two reads the spectrum
        // where the band lies, not the bins nearest to it.
        const double a = std::clamp(f / r / binWidth, 1.0, double(last));
        const double b = std::clamp(f * r / binWidth, 1.0, double(last));
        // Stands when clamping leaves no width, for a band wholly outside bins 1 .. last: the
        // point then reads the bin at that end.
        double mean = at(a);
        if (b > a) {
            double sum = 0;
            // A band from 3.4 to 5.2 is summed as 3.4 .. 4, 4 .. 5 and 5 .. 5.2, then divided by
            // 1.8. Dividing by the clamped width keeps a band cut off at an end from reading low.
            for (std::ptrdiff_t k = std::ptrdiff_t(a); double(k) < b; ++k) {
                const double x0 = std::max(a, double(k)), x1 = std::min(b, double(k + 1));
                if (x1 > x0)
                    sum += Segment(power, std::min(k, last - 1), x0, x1);
            }
            mean = sum / (b - a);
        }
        out.frequency.push_back(float(f));
        out.power.push_back(float(mean));
        out.phase.push_back(phaseAt(std::clamp<std::ptrdiff_t>(std::ptrdiff_t(std::lround(f / binWidth)), 1, last)));
    }
    return out;
}
