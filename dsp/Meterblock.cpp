#include "dsp/Meterblock.h"

#include "dsp/Blocklevels.h"
#include "dsp/Fourier.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <vector>

namespace {

constexpr double NegInf = -std::numeric_limits<double>::infinity();
constexpr double DbvToDbu = 2.218487499;
constexpr double ReferencePressure = 0.00002;  // Pa
constexpr int LobeHalfWidth = 3;               // bins either side of the fundamental's peak

// The unnormalised IEC 61672 A and C magnitude curves.
double RawA(double f)
{
    const double F = f * f;
    const double num = 12194.0 * 12194.0 * F * F;
    const double den = (F + 20.6 * 20.6) * (F + 12194.0 * 12194.0) * std::sqrt(F + 107.7 * 107.7) *
                       std::sqrt(F + 737.9 * 737.9);
    return den > 0 ? num / den : 0.0;
}

double RawC(double f)
{
    const double F = f * f;
    const double den = (F + 20.6 * 20.6) * (F + 12194.0 * 12194.0);
    return den > 0 ? 12194.0 * 12194.0 * F / den : 0.0;
}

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

double Leq(double sum, qint32 blocks)
{
    return blocks > 0 && sum > 0 ? 10.0 * std::log10(sum / blocks) : NegInf;
}

bool FitsBlock(std::span<const qint32> interleaved, int n)
{
    return n >= 8 && n <= 65536 && (n & (n - 1)) == 0 && interleaved.size() >= 2 * std::size_t(n);
}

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
    std::vector<double> in(N), reA(N), imA(N), reB(N), imB(N);
    for (int ch = 0; ch < 2; ++ch) {
        for (int j = 0; j < n; ++j) {
            const double w = 0.5 + 0.5 * std::cos(double(j - half) * std::numbers::pi / half);
            in[std::size_t(j)] = w * interleaved[2 * std::size_t(j) + std::size_t(ch)] / n;
        }
        fft_real_double(quint32(n), in.data(), ch == 0 ? reA.data() : reB.data(), ch == 0 ? imA.data() : imB.data());
    }

    // One-sided powers of the bins between the filters; the source channel's in `power`.
    const bool sourceB = s.sourceChannel == 1;
    const std::vector<double> &re = sourceB ? reB : reA;
    const std::vector<double> &im = sourceB ? imB : imA;
    std::vector<double> power(std::size_t(half) + 1, 0.0);
    double total = 0, weightedA = 0, weightedC = 0, peak = -1;
    int C = 0;
    for (int k = 0; k <= half; ++k) {
        const double f = k * d;
        if ((s.highPassHz > 0 && !(f > s.highPassHz)) || (s.lowPassHz > 0 && !(f < s.lowPassHz)))
            continue;
        const std::size_t i = std::size_t(k);
        const double p = (k == 0 || k == half ? 1.0 : 2.0) * (re[i] * re[i] + im[i] * im[i]);
        power[i] = p;
        total += p;
        weightedA += AWeightingPower(f) * p;
        weightedC += CWeightingPower(f) * p;
        if (p > peak) {
            peak = p;
            C = k;
        }
    }

    out.levelA = levels.levelA;
    out.levelB = levels.levelB;
    out.signalA = !levels.silentA;
    out.signalB = !levels.silentB;
    const bool filtered = s.highPassHz > 0 || s.lowPassHz > 0;
    const bool sourceSilent = sourceB ? levels.silentB : levels.silentA;
    out.signal = !sourceSilent && total > 0 && peak > 0;
    out.peakBin = C;
    out.binA = {reA[std::size_t(C)], imA[std::size_t(C)]};
    out.binB = {reB[std::size_t(C)], imB[std::size_t(C)]};

    const double cal = sourceB ? s.calibrationB : s.calibrationA;
    if (out.signal) {
        // The unfiltered level is the calibration's level itself.
        const double level = filtered ? PowerDb(total) : (sourceB ? levels.levelB : levels.levelA);
        r[R::LevelDbV] = level + cal;
        r[R::LevelDbu] = r[R::LevelDbV] + DbvToDbu;
        r[R::VoltageVrms] = std::pow(10.0, r[R::LevelDbV] / 20.0);
        r[R::FrequencyHz] = C * d;
        r[R::FrequencyRpm] = C * d * 60.0;
        r[R::LevelDbSpl] = SplOf(r[R::LevelDbV], s);
        r[R::LevelDbA] = SplOf(PowerDb(weightedA) + cal, s);
        r[R::LevelDbC] = SplOf(PowerDb(weightedC) + cal, s);

        // Harmonics 2 .. 20 of the peak, each the largest of its three bins, all within the real half.
        if (C > 0) {
            double harmonics = 0;
            for (int j = 2; j <= 20 && j * C + 1 <= half; ++j) {
                const std::size_t h = std::size_t(j * C);
                double H = power[h];
                if (power[h - 1] > H)
                    H = power[h - 1];
                else if (power[h + 1] > H)
                    H = power[h + 1];
                harmonics += H;
            }
            if (harmonics > 0 && peak > 0) {
                r[R::ThdPercent] = std::sqrt(harmonics / peak) * 100.0;
                r[R::ThdDb] = 20.0 * std::log10(r[R::ThdPercent] / 100.0);
            }
        }
        // THD+N: everything outside the fundamental's main lobe against the lobe.
        double lobe = 0;
        for (int k = std::max(0, C - LobeHalfWidth); k <= std::min(half, C + LobeHalfWidth); ++k)
            lobe += power[std::size_t(k)];
        const double rest = std::max(0.0, total - lobe);
        if (lobe > 0 && rest > 0) {
            r[R::ThdNPercent] = std::sqrt(rest / lobe) * 100.0;
            r[R::ThdNDb] = 20.0 * std::log10(r[R::ThdNPercent] / 100.0);
        }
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

    // Leq: the energy mean of the block levels since Start (a silent block adds no energy).
    ++state.blockCount;
    const auto energy = [](double spl) { return std::isfinite(spl) ? std::pow(10.0, spl / 10.0) : 0.0; };
    state.leqSum += energy(r[R::LevelDbSpl]);
    state.leqSumA += energy(r[R::LevelDbA]);
    state.leqSumC += energy(r[R::LevelDbC]);
    r[R::Leq] = Leq(state.leqSum, state.blockCount);
    r[R::LeqA] = Leq(state.leqSumA, state.blockCount);
    r[R::LeqC] = Leq(state.leqSumC, state.blockCount);
    return out;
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
