#include "dsp/Lcrmeasure.h"

#include "dsp/Calrules.h"
#include "dsp/Fourier.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdlib>
#include <numbers>

namespace {

constexpr double Degrees = 180.0 / std::numbers::pi;
constexpr double MinimumRunRatio = 0.015;

double Wrap(double radians)
{
    double e = std::remainder(radians, 2 * std::numbers::pi);
    if (e <= -std::numbers::pi)
        e += 2 * std::numbers::pi;
    return e;
}

double Volts(double levelDb)
{
    return std::isfinite(levelDb) ? std::pow(10.0, levelDb / 20.0) : 0.0;
}

}  // namespace

bool LcrVoltageAcrossComponent(double levelA, double levelB, int referenceChannel, double levelDifferenceDb)
{
    const bool refA = referenceChannel == 0;
    const double shift = LevelDifferenceShiftDb(refA ? 1 : 0, levelDifferenceDb);
    const double va = refA ? Volts(levelA) : Volts(levelA + shift);
    const double vb = refA ? Volts(levelB + shift) : Volts(levelB);
    return refA ? va - vb > 0.005 : vb - va >= 0.005;
}

bool LcrBlockStep(const meterblock &block, const lcrsettings &s, MultimeterReadings &r)
{
    using R = MultimeterReadings;
    const bool refA = s.referenceChannel == 0;
    const double shift = LevelDifferenceShiftDb(refA ? 1 : 0, s.levelDifferenceDb);
    const bool enough = LcrVoltageAcrossComponent(block.levelA, block.levelB, s.referenceChannel, s.levelDifferenceDb);
    const std::complex<double> reference = refA ? block.binA : block.binB;
    const std::complex<double> component = (refA ? block.binB : block.binA) * std::pow(10.0, shift / 20.0);
    if (!enough || !(block.signalA || block.signalB) || std::abs(reference) == 0)
        return false;
    const std::complex<double> h = (refA ? block.signalB : block.signalA) ? component / reference : 0.0;
    if (h == std::complex<double>(1.0))
        return false;
    const std::complex<double> z = s.referenceResistor * h / (1.0 - h);
    const double phase = h == 0.0 ? 0.0 : Wrap(std::arg(h));
    r[R::PhaseRadians] = phase;
    r[R::PhaseDegrees] = phase * Degrees;
    r[R::ResistanceOhm] = std::abs(z);
    // An external stimulus: the frequency the meter reads, not its bin's, which lies up to half a
    // bin away (3 Hz in a Fast block, 6 % at 50 Hz).
    const double f = s.frequency > 0 ? s.frequency : block.frequency;
    const double x = std::abs(z.imag());
    if (f > 0) {
        const double w = 2 * std::numbers::pi * f;
        r[R::InductanceH] = x / w;
        r[R::CapacitanceF] = 1.0 / (w * x);
    }
    return true;
}

lcrsweepresult AnalyzeLcrSweep(std::span<const qint32> interleaved, double rate, const lcrsettings &s)
{
    lcrsweepresult out;
    const int M = LcrSweepFrames;
    const std::size_t frames = interleaved.size() / 2;
    if (!(rate > 0) || frames < 2)
        return out;
    const std::size_t ref = s.referenceChannel == 0 ? 0 : 1;
    const double shift = LevelDifferenceShiftDb(ref == 0 ? 1 : 0, s.levelDifferenceDb);

    // Cut to the stretch where the reference exceeds 5 % of its peak.
    qint64 peak = 0;
    for (std::size_t f = 0; f < frames; ++f)
        peak = std::max<qint64>(peak, std::llabs(qint64(interleaved[2 * f + ref])));
    if (peak == 0)
        return out;
    const double threshold = 0.05 * double(peak);
    std::size_t first = 0;
    while (first < frames && !(std::llabs(qint64(interleaved[2 * first + ref])) > threshold))
        ++first;
    std::size_t last = frames;  // one past the kept frames
    while (last > first && !(std::llabs(qint64(interleaved[2 * (last - 1) + ref])) >= threshold))
        --last;
    if (last > first)
        --last;  // the kept samples end just before the last loud one
    const std::size_t kept = std::min<std::size_t>(last - first, std::size_t(M));

    std::vector<double> xa(M, 0.0), xb(M, 0.0), reA(M), imA(M), reB(M), imB(M);
    for (std::size_t i = 0; i < kept; ++i) {
        xa[i] = interleaved[2 * (first + i)] / double(M);
        xb[i] = interleaved[2 * (first + i) + 1] / double(M);
    }
    fft_real_double(M, xa.data(), reA.data(), imA.data());
    fft_real_double(M, xb.data(), reB.data(), imB.data());

    // Points on a 1/12-octave grid, each over the bins of a band 1/12 octave either side.
    const double d = rate / M;
    const double step = std::pow(2.0, 1.0 / 12.0);
    const int top = M / 2;  // the real half
    double prevPA = 0, prevPB = 0, prevRaw = 0;
    std::vector<double> ratio;  // component voltage / reference voltage per point
    for (double f = LcrLowestFrequency; f <= rate / 2; f *= step) {
        const double lo = f / step, hi = f * step, mid = lo + (hi - lo) / 2;
        const int iLow = int(lo / d), iMid = std::min(int(mid / d), top), iHigh = std::min(int(hi / d), top);
        double pa = 0, pb = 0;
        bool any = false;
        for (int i = iLow; i <= iHigh; ++i) {
            if (i * d < lo || i * d > hi)
                continue;
            const std::size_t k = std::size_t(i);
            pa += reA[k] * reA[k] + imA[k] * imA[k];
            pb += reB[k] * reB[k] + imB[k] * imB[k];
            any = true;
        }
        const std::size_t p = out.frequency.size();
        if (pa == 0 && pb == 0 && p > 0)
            pa = prevPA, pb = prevPB;
        prevPA = pa, prevPB = pb;
        double raw = 0;  // degrees, the non-reference channel against the reference
        if (any) {
            const std::complex<double> a(reA[std::size_t(iMid)], imA[std::size_t(iMid)]);
            const std::complex<double> b(reB[std::size_t(iMid)], imB[std::size_t(iMid)]);
            const std::complex<double> rel = ref == 0 ? b * std::conj(a) : a * std::conj(b);
            raw = std::abs(rel) > 0 ? Wrap(std::arg(rel)) * Degrees : 0.0;
        }
        // Levels as the meter measures them; a band without power counts as 0 dB.
        const double la = pa > 0 ? 10 * std::log10(pa) - 85 : 0.0;
        const double lb = pb > 0 ? 10 * std::log10(pb) - 85 : 0.0;
        const double va = std::pow(10.0, (ref == 0 ? la : la + shift) / 20.0);
        const double vb = std::pow(10.0, (ref == 0 ? lb + shift : lb) / 20.0);
        if (va == vb)
            return lcrsweepresult{};
        const double z = ref == 0 ? vb / (va - vb) * s.referenceResistor : va / (vb - va) * s.referenceResistor;
        double phase = raw;
        if ((raw > 90 || raw < -90) && p > 0)
            phase = prevRaw;
        prevRaw = raw;
        out.frequency.push_back(f);
        ratio.push_back(ref == 0 ? vb / va : va / vb);
        out.impedance.push_back(std::abs(z));
        out.phase.push_back(phase);
    }
    const int count = int(out.frequency.size()) - 1;  // index of the last point
    if (count < 5)
        return lcrsweepresult{};
    std::vector<double> &ph = out.phase;

    // Six smoothing passes over points that repeat their neighbour (or lie 5 % off it).
    for (int pass = 0; pass < 6; ++pass) {
        for (int p = 1; p < count; ++p) {
            const double prev = ph[std::size_t(p - 1)];
            const double cur = ph[std::size_t(p)];
            if (cur == prev || cur == prev - prev * 5 / 100 || cur == prev * 5 / 100 + prev)
                ph[std::size_t(p)] = cur - (prev - ph[std::size_t(p + 1)]) / 2;
        }
    }

    int best = 0;
    double largest = 0;
    for (int p = 1; p < count - 3; ++p) {
        const double m = std::abs(ph[std::size_t(p)]);
        if (m > largest)
            largest = m, best = p;
        int run = 0;
        while (run < 4) {
            // A reactance whose phase lies under 89 degrees carries at least sin 1 degree (1.75 %)
            // of the reference voltage; a point far below that is the noise of a part that barely
            // takes any voltage, and its phase is no guide.
            const double q = std::abs(ph[std::size_t(p + run)]);
            if (!(q > 86 && q < 89) || !(ratio[std::size_t(p + run)] >= MinimumRunRatio))
                break;
            ++run;
        }
        if (run == 3) {
            out.detectedFrequency = out.frequency[std::size_t(p)];
            best = p;
            break;
        }
    }
    if (out.detectedFrequency == 0)
        out.detectedFrequency = out.frequency[std::size_t(best)];
    const double q = ph[std::size_t(best)];
    out.detectedType = q > 10 ? 2 : q < -10 ? 3 : 1;
    out.ok = true;
    return out;
}
