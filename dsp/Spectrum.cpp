/*
 * Turns blocks of interleaved two-channel samples into averaged spectra and the traces drawn from
 * them. ComputeSpectrum checks the input, drops an average that no longer suits the settings, lets
 * AddBlock fold in the block's power or phase per bin, and has Derive turn the average into dB,
 * degrees or band levels. Because the average is stored before weighting, calibration and
 * correction, those can change without new samples through RecomputeSpectrum or
 * DeriveSpectrumLevels. SpectrumState carries the average, the record of what it was formed from,
 * and the cached window, weights and bands; its buffers must be sized by ResetSpectrumState before
 * a block is added.
 */
#include "dsp/Spectrum.h"

#include "dsp/Fourier.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

constexpr int MaxFftSize = 1 << 22;
// The level scale of dsp/Blocklevels, which the calibration values refer to: a sine there is its
// Hann-windowed RMS less 85 dB, sqrt(3 / 4) of the half amplitude its bin holds once the window's
// gain is undone, so the reference lies 20 log10(2 / sqrt 3) = 1.249 dB above the raw 85 dB.
const double ReferenceLevelDb = 85.0 + 20.0 * std::log10(2.0 / std::sqrt(3.0));
constexpr double DegreesPerRadian = 57.29577951308232;
constexpr float NoLevel = std::numeric_limits<float>::quiet_NaN();

// A power of two has a single bit set, so n & (n - 1) clears it to 0: 1024 & 1023 is 0, while 1000
// & 999 leaves 992.
bool ValidSize(int n)
{
    return n >= 2 && n <= MaxFftSize && (n & (n - 1)) == 0;
}

bool ValidRate(double rate)
{
    return rate > 0 && std::isfinite(rate);
}

bool IsBands(const SpectrumSettings &s)
{
    return s.subkind == 2;
}

// Modes 0..3 transform both channels alike, so switching among them keeps the average.
int CombinationOf(const SpectrumSettings &s)
{
    return s.channelsMode >= 4 && s.channelsMode <= 8 ? s.channelsMode : 0;
}

// Band displays sum power over bins, so the phase plot applies only outside them and the plot mode
// is ignored for bands.
int PhaseOf(const SpectrumSettings &s)
{
    return !IsBands(s) && s.plotMode == 1 ? 1 : 0;
}

// Tells whether the stored average can be reused for these settings. Only choices that act before
// or during averaging are compared; weighting, calibration and correction are applied afterwards
// by Derive and do not make it stale.
bool FormedFor(const SpectrumSettings &s, const SpectrumState &st)
{
    return st.fftSize == s.fftSize && st.averagedBlocks > 0 && st.formedWindow == s.timeWindow &&
           st.formedCombination == CombinationOf(s) && st.formedPhase == PhaseOf(s);
}

void MarkFormed(const SpectrumSettings &s, SpectrumState &st)
{
    st.formedWindow = s.timeWindow;
    st.formedCombination = CombinationOf(s);
    st.formedPhase = PhaseOf(s);
}

// Rebuilds the weights and both level corrections together when the type or length changes. Derive
// calls this as well as AddBlock, because a restored average may be shown before a block has been
// windowed.
void EnsureWindow(const SpectrumSettings &s, SpectrumState &st)
{
    if (st.windowType == s.timeWindow && st.window.size() == size_t(st.fftSize))
        return;
    st.window = WindowWeights(s.timeWindow, st.fftSize);
    st.windowAmplitudeCorrectionDb = WindowAmplitudeCorrectionDb(s.timeWindow, st.fftSize);
    st.windowPowerCorrectionDb = WindowPowerCorrectionDb(s.timeWindow, st.fftSize);
    st.windowType = s.timeWindow;
}

void EnsureWeights(const SpectrumSettings &s, SpectrumState &st)
{
    const size_t bins = size_t(st.fftSize / 2 + 1);
    if (st.weightType == s.frequencyWeight && st.weightRate == s.sampleRate && st.weightPower.size() == bins)
        return;
    // Bin spacing in Hz: 48000 / 4096 gives 11.71875, so bin m is weighted for m times that. The
    // table includes bin N / 2.
    const double df = s.sampleRate / st.fftSize;
    st.weightPower.resize(bins);
    for (size_t m = 0; m < bins; ++m)
        st.weightPower[m] = FrequencyWeightPower(s.frequencyWeight, double(m) * df);
    st.weightType = s.frequencyWeight;
    st.weightRate = s.sampleRate;
}

// Amplitude gain of a correction entry as a factor on power; a gain that cannot divide counts as 1.
double CorrectionPower(const CorrectionCurve &c, bool applies, size_t i)
{
    if (!applies || i >= c.gain.size())
        return 1.0;
    const double g = c.gain[i];
    // Squared because the caller divides power by it: a gain of 2 divides by 4 and lowers the
    // level by 6.02 dB.
    return g > 0 && std::isfinite(g) ? g * g : 1.0;
}

// Windows and transforms one block, then folds its power (or phase) into the average.
void AddBlock(const SpectrumSettings &s, std::span<const int32_t> samples, SpectrumState &st)
{
    const int n = st.fftSize;
    EnsureWindow(s, st);
    st.scratchA.resize(size_t(n));
    st.scratchB.resize(size_t(n));
    float *a = st.scratchA.data();
    float *b = st.scratchB.data();
    const float *w = st.window.data();
    // The factor 1 / N is applied before the transform, so a steady tone's level does not grow
    // with the block length.
    const float scale = 1.0f / float(n);
    for (int k = 0; k < n; ++k) {
        a[k] = w[k] * float(samples[2 * size_t(k)]) * scale;
        b[k] = w[k] * float(samples[2 * size_t(k) + 1]) * scale;
    }
    // Sums and differences can be formed on the samples because the transform is linear. The ratio
    // modes 7 and 8 cannot, and are formed from the two spectra below.
    switch (s.channelsMode) {
    case 4:
        for (int k = 0; k < n; ++k)
            a[k] += b[k];
        break;
    case 5:
        for (int k = 0; k < n; ++k)
            a[k] -= b[k];
        break;
    case 6:
        for (int k = 0; k < n; ++k)
            a[k] = b[k] - a[k];
        break;
    default:
        break;
    }
    // Channel B is always transformed, so trace B shows channel B in every mode. The blocks are
    // real: bins 0 .. N / 2 are all there is.
    fft_real_float(uint32_t(n), a, st.spectrumReA.data(), st.spectrumImA.data());
    fft_real_float(uint32_t(n), b, st.spectrumReB.data(), st.spectrumImB.data());

    const int bins = n / 2;
    const bool ratio = s.channelsMode == 7 || s.channelsMode == 8;
    if (ratio) {
        // Complex ratio num / den = num conj(den) / |den|^2 into the A arrays; a zero denominator
        // (or a quotient beyond float range) leaves 0, which has no level, and marks the bin missing.
        const bool aOverB = s.channelsMode == 7;
        st.ratioMissing.assign(size_t(bins) + 1, 0);
        // For num = 3 + 4i and den = 2 the squared magnitude is 4, giving 6 / 4 = 1.5 and 8 / 4 =
        // 2. Products are taken in double, and the inputs are copied out first because the result
        // overwrites the A arrays.
        for (int m = 0; m <= bins; ++m) {
            const double ar = st.spectrumReA[size_t(m)], ai = st.spectrumImA[size_t(m)];
            const double br = st.spectrumReB[size_t(m)], bi = st.spectrumImB[size_t(m)];
            const double nr = aOverB ? ar : br, ni = aOverB ? ai : bi;
            const double dr = aOverB ? br : ar, di = aOverB ? bi : ai;
            const double den = dr * dr + di * di;
            float qr = 0, qi = 0;
            bool missing = true;
            if (den > 0) {
                qr = float((nr * dr + ni * di) / den);
                qi = float((ni * dr - nr * di) / den);
                missing = !std::isfinite(qr) || !std::isfinite(qi);
                if (missing)
                    qr = qi = 0;
            }
            st.ratioMissing[size_t(m)] = missing;
            st.spectrumReA[size_t(m)] = qr;
            st.spectrumImA[size_t(m)] = qi;
        }
    }

    const int K = std::max(1, s.averageNumber);
    const bool linear = s.averagingMode == 1;
    float weight; // share of this block in the new average; 0 holds it
    if (K == 1) {
        weight = 1;
        st.averagedBlocks = 1;
    } else if (linear && st.averagedBlocks >= K) {
        // A completed linear average is held: further blocks are still transformed but leave it
        // unchanged, apart from ratio bins that have not yet collected K values.
        weight = 0;
    } else {
        // Linear: the running mean of the blocks so far. Exponential: the same until K blocks are
        // in, then a fixed 1 / K, so the display does not creep up from zero after a reset.
        st.averagedBlocks = std::min(st.averagedBlocks + 1, K);
        // With K = 4 the weights run 1, 1/2, 1/3, 1/4. Powers 2, 4, 6 thus give averages 2, 3, 4.
        // After the fourth block the exponential mode stays at 1/4.
        weight = 1.0f / float(st.averagedBlocks);
    }
    MarkFormed(s, st);

    const bool phase = PhaseOf(s) == 1;
    if (st.ratioBlocks.size() < st.averageA.size())
        st.ratioBlocks.resize(st.averageA.size(), 0);
    for (int m = 0; m <= bins; ++m) {
        const size_t i = size_t(m);
        float va, vb;
        if (phase) {
            // Kept in radians; Derive converts to degrees.
            va = std::atan2(st.spectrumImA[i], st.spectrumReA[i]);
            vb = std::atan2(st.spectrumImB[i], st.spectrumReB[i]);
        } else {
            va = st.spectrumReA[i] * st.spectrumReA[i] + st.spectrumImA[i] * st.spectrumImA[i];
            vb = st.spectrumReB[i] * st.spectrumReB[i] + st.spectrumImB[i] * st.spectrumImB[i];
        }
        // The first block replaces the stored values outright, so nothing left in the arrays can
        // leak into a new average.
        if (weight == 1) {
            st.averageA[i] = va;
            st.averageB[i] = vb;
        } else if (weight > 0) {
            st.averageB[i] += (vb - st.averageB[i]) * weight;
            if (!ratio)
                st.averageA[i] += (va - st.averageA[i]) * weight;
        }
        // A bin without a ratio in this block is skipped, not averaged in as 0. If it is missing
        // in block 1 and then has 4 and 6, its own count gives 4 and then 5, where the common
        // weight of 1/2 would have given 2 after the second block.
        if (ratio && K > 1 && !st.ratioMissing[i]) {
            // The bin's own count of blocks, by the same rule as the whole average's.
            int &count = st.ratioBlocks[i];
            if (!(linear && count >= K)) {
                count = std::min(count + 1, K);
                st.averageA[i] += (va - st.averageA[i]) / float(count);
            }
        }
    }
}

// Rebuilds the traces from the average without altering it, so it may be repeated after a change
// of weighting, calibration or correction.
void Derive(const SpectrumSettings &s, const CorrectionCurve &correction, SpectrumState &st)
{
    const int n = st.fftSize;
    const int bins = n / 2;
    const double df = s.sampleRate / n;
    // A curve built for another length, rate or band layout would put gains on the wrong
    // frequencies, so it is then ignored as a whole.
    const bool applies = correction.fits(s);
    EnsureWindow(s, st);
    EnsureWeights(s, st);

    if (!IsBands(s)) {
        const size_t size = size_t(n) + 1;
        if (st.traceX.size() < size) {
            st.traceX.resize(size);
            st.traceA.resize(size);
            st.traceB.resize(size);
        }
        const bool phase = st.formedPhase == 1;
        // Single bins use the window's amplitude correction, which suits a tone's peak; the band
        // branch uses the power correction because it adds up power over bins.
        const double offsetA = s.ChannelALevelCalibrationValue - ReferenceLevelDb + st.windowAmplitudeCorrectionDb;
        const double offsetB = s.ChannelBLevelCalibrationValue - ReferenceLevelDb + st.windowAmplitudeCorrectionDb;
        for (int m = 0; m <= bins; ++m) {
            const size_t i = size_t(m);
            st.traceX[i] = float(m * df);
            // Phase takes no weighting, calibration or correction, only the change of unit.
            if (phase) {
                st.traceA[i] = float(st.averageA[i] * DegreesPerRadian);
                st.traceB[i] = float(st.averageB[i] * DegreesPerRadian);
                continue;
            }
            const double k = st.weightPower[i] / CorrectionPower(correction, applies, i);
            const double pa = k * st.averageA[i], pb = k * st.averageB[i];
            // Zero power has no logarithm, so the point becomes NaN, not minus infinity.
            st.traceA[i] = pa > 0 ? float(10.0 * std::log10(pa) + offsetA) : NoLevel;
            st.traceB[i] = pb > 0 ? float(10.0 * std::log10(pb) + offsetB) : NoLevel;
        }
        // Bin N / 2 is written but not counted, so the entry at index traceCount holds a value
        // here just as the closing entry does for bands.
        st.traceCount = bins;
        return;
    }

    // The band layout depends only on rate, length and resolution, so it is kept until one of them
    // changes.
    if (!st.bands.matches(s.sampleRate, n, s.octaveResolution))
        st.bands = BuildRtaBands(s.sampleRate, n, s.octaveResolution);
    const size_t count = st.bands.bands.size();
    // One entry more than the bands leaves room for the closing point written after the loop.
    const size_t size = std::max(size_t(n) + 1, count + 1);
    if (st.traceX.size() < size) {
        st.traceX.resize(size);
        st.traceA.resize(size);
        st.traceB.resize(size);
    }
    const double offsetA = s.ChannelALevelCalibrationValue - ReferenceLevelDb + st.windowPowerCorrectionDb;
    const double offsetB = s.ChannelBLevelCalibrationValue - ReferenceLevelDb + st.windowPowerCorrectionDb;
    for (size_t i = 0; i < count; ++i) {
        const RtaBand &band = st.bands.bands[i];
        double sumA = 0, sumB = 0;
        // Both bin limits are inclusive. Weighting acts on each bin, while the correction acts
        // once on the whole band, as its gain was evaluated at the band's centre.
        for (int j = band.firstBin; j <= band.lastBin; ++j) {
            sumA += st.weightPower[size_t(j)] * st.averageA[size_t(j)];
            sumB += st.weightPower[size_t(j)] * st.averageB[size_t(j)];
        }
        const double c = CorrectionPower(correction, applies, i);
        st.traceX[i] = float(band.centre);
        st.traceA[i] = sumA > 0 ? float(10.0 * std::log10(sumA / c) + offsetA) : NoLevel;
        st.traceB[i] = sumB > 0 ? float(10.0 * std::log10(sumB / c) + offsetB) : NoLevel;
    }
    // Closing entry just past the counted bands, with no level.
    st.traceX[count] = 0;
    st.traceA[count] = NoLevel;
    st.traceB[count] = NoLevel;
    st.traceCount = int(count);
}

bool CanCompute(const SpectrumSettings &s, std::span<const int32_t> samples)
{
    // Each frame holds two values, so N frames need 2N samples; extra ones are not read.
    return ValidSize(s.fftSize) && ValidRate(s.sampleRate) && samples.size() >= 2 * size_t(s.fftSize);
}

// Linear interpolation in dB over ascending rows; 0 dB outside them.
double CorrectionLevelDb(const std::vector<double> &f, const std::vector<double> &l, double x)
{
    // The negated test also sends a NaN frequency to 0 dB. The rows must not be empty; the caller
    // asks for at least four.
    if (!(x >= f.front()) || x > f.back())
        return 0.0;
    // The first row strictly above x. Since x is at least the first frequency, j is 1 or more and
    // row j - 1 exists.
    const size_t j = size_t(std::upper_bound(f.begin(), f.end(), x) - f.begin());
    if (j >= f.size())
        return l.back(); // x is the last row's frequency
    // Rows of 100 Hz at 0 dB and 200 Hz at 6 dB give 0 + 6 x 50 / 100 = 3 dB at 150 Hz. Strictly
    // ascending rows keep the divisor above zero.
    return l[j - 1] + (l[j] - l[j - 1]) * (x - f[j - 1]) / (f[j] - f[j - 1]);
}

} // namespace

// Rates are compared exactly, and the octave resolution counts only for bands.
bool CorrectionCurve::fits(const SpectrumSettings &s) const
{
    const bool bands = s.subkind == 2;
    return subkind == (bands ? 2 : 1) && fftSize == s.fftSize && sampleRate == s.sampleRate &&
           (!bands || octaveResolution == s.octaveResolution);
}

CorrectionCurve BuildCorrectionCurve(const SpectrumSettings &s, std::span<const float> frequencies,
                                     std::span<const float> levels, bool enabled)
{
    CorrectionCurve curve;
    const bool bands = IsBands(s);
    curve.subkind = bands ? 2 : 1;
    curve.fftSize = s.fftSize;
    curve.sampleRate = s.sampleRate;
    curve.octaveResolution = bands ? s.octaveResolution : -1;
    // The curve goes back without gains, which CorrectionPower treats as a factor of 1.
    if (!ValidSize(s.fftSize) || !ValidRate(s.sampleRate))
        return curve;

    std::vector<double> at; // where each gain is evaluated
    if (bands) {
        for (const RtaBand &band : BuildRtaBands(s.sampleRate, s.fftSize, s.octaveResolution).bands)
            at.push_back(band.centre);
    } else {
        const double df = s.sampleRate / s.fftSize;
        for (int m = 0; m <= s.fftSize / 2; ++m)
            at.push_back(m * df);
    }
    // Starts flat, so a disabled curve or one with too few rows still has the right size and
    // changes nothing.
    curve.gain.assign(at.size(), 1.0f);

    std::vector<double> f, l;
    const size_t rows = std::min(frequencies.size(), levels.size());
    for (size_t j = 0; j < rows; ++j) {
        const double fj = frequencies[j], lj = levels[j];
        // Keeps only finite rows that rise above the last kept one: 100, 200, 150, 300 becomes
        // 100, 200, 300. The interpolation relies on this order.
        if (!std::isfinite(fj) || !std::isfinite(lj) || (!f.empty() && !(fj > f.back())))
            continue;
        f.push_back(fj);
        l.push_back(lj);
    }
    if (!enabled || f.size() < 4)
        return curve;
    for (size_t i = 0; i < at.size(); ++i) {
        // An amplitude gain, hence the 20. Derive divides by its square, so a row of +6 dB lowers
        // the trace by 6 dB.
        const double g = std::pow(10.0, CorrectionLevelDb(f, l, at[i]) / 20.0);
        curve.gain[i] = g > 0 && std::isfinite(float(g)) ? float(g) : 1.0f;
    }
    return curve;
}

void ResetSpectrumState(const SpectrumSettings &s, SpectrumState &state)
{
    if (!ValidSize(s.fftSize)) {
        state = SpectrumState();
        return;
    }
    const size_t size = size_t(s.fftSize) + 1;
    if (state.fftSize != s.fftSize) {
        // A new length gets new buffers; nothing of the old length survives.
        state = SpectrumState();
        state.fftSize = s.fftSize;
        for (auto *v : {&state.spectrumReA, &state.spectrumImA, &state.spectrumReB, &state.spectrumImB,
                        &state.averageA, &state.averageB, &state.traceX, &state.traceA, &state.traceB})
            v->assign(size, 0.0f);
        state.ratioBlocks.assign(size, 0);
        return;
    }
    // With an unchanged length the buffers are cleared in place, and the cached window, weights
    // and bands stay usable.
    for (auto *v : {&state.spectrumReA, &state.spectrumImA, &state.spectrumReB, &state.spectrumImB,
                    &state.averageA, &state.averageB, &state.traceX, &state.traceA, &state.traceB})
        std::fill(v->begin(), v->end(), 0.0f);
    state.traceCount = 0;
    ResetSpectrumAverage(state);
}

void ResetSpectrumAverage(SpectrumState &state)
{
    std::fill(state.averageA.begin(), state.averageA.end(), 0.0f);
    std::fill(state.averageB.begin(), state.averageB.end(), 0.0f);
    state.averagedBlocks = 0;
    std::fill(state.ratioBlocks.begin(), state.ratioBlocks.end(), 0);
    // The combination and phase markers are never -1 for real settings, so a cleared average
    // cannot be taken for a formed one.
    state.formedWindow = state.formedCombination = state.formedPhase = -1;
}

bool ComputeSpectrum(const SpectrumSettings &s, std::span<const int32_t> samples,
                     const CorrectionCurve &correction, SpectrumState &state)
{
    // A failed call hides the trace but leaves the average as it was, so a later good block can
    // continue it.
    if (!CanCompute(s, samples)) {
        state.traceCount = 0;
        return false;
    }
    // A new length needs new buffers. A new window, channel combination or switch between power
    // and phase only restarts the average, since unlike blocks cannot be mixed.
    if (state.fftSize != s.fftSize)
        ResetSpectrumState(s, state);
    else if (state.averagedBlocks > 0 && !FormedFor(s, state))
        ResetSpectrumAverage(state);
    AddBlock(s, samples, state);
    Derive(s, correction, state);
    return true;
}

bool RecomputeSpectrum(const SpectrumSettings &s, std::span<const int32_t> samples,
                       const CorrectionCurve &correction, SpectrumState &state)
{
    // When the average still suits the settings the samples are not touched, so redrawing does not
    // count the same block twice.
    if (ValidRate(s.sampleRate) && FormedFor(s, state)) {
        Derive(s, correction, state);
        return true;
    }
    if (!CanCompute(s, samples)) {
        state.traceCount = 0;
        return false;
    }
    // The block then starts an average of its own. For a different length ComputeSpectrum does the
    // full reset itself.
    if (state.fftSize == s.fftSize)
        ResetSpectrumAverage(state);
    return ComputeSpectrum(s, samples, correction, state);
}

bool DeriveSpectrumLevels(const SpectrumSettings &s, const CorrectionCurve &correction, SpectrumState &state)
{
    // Works from the average alone; without a matching one the trace is emptied, as no samples are
    // at hand to form it.
    if (!ValidRate(s.sampleRate) || !FormedFor(s, state)) {
        state.traceCount = 0;
        return false;
    }
    Derive(s, correction, state);
    return true;
}

bool RestoreSpectrumAverage(const SpectrumSettings &s, std::span<const float> averageA,
                            std::span<const float> averageB, SpectrumState &state)
{
    // Resetting first means that a refused restore leaves an empty average, not the former one.
    ResetSpectrumState(s, state);
    if (state.fftSize == 0)
        return false;
    const size_t needed = size_t(s.fftSize / 2) + 1;
    if (averageA.size() < needed || averageB.size() < needed)
        return false;
    const bool phase = PhaseOf(s) == 1;
    // Power cannot be negative, but a phase can.
    auto usable = [phase](float v) { return std::isfinite(v) && (phase || v >= 0); };
    const size_t count = std::min(size_t(s.fftSize) + 1, std::min(averageA.size(), averageB.size()));
    // All values are checked before the first is copied, so a bad one cannot leave half an average
    // behind.
    for (size_t i = 0; i < count; ++i)
        if (!usable(averageA[i]) || !usable(averageB[i]))
            return false;
    std::copy_n(averageA.begin(), count, state.averageA.begin());
    std::copy_n(averageB.begin(), count, state.averageB.begin());
    // The restored data counts as a complete average. With K = 8, linear averaging holds it and
    // exponential averaging gives the next block 1/8. The traces are not rebuilt here; that takes
    // a call that runs Derive.
    state.averagedBlocks = std::max(1, s.averageNumber);
    std::fill(state.ratioBlocks.begin(), state.ratioBlocks.end(), state.averagedBlocks);
    MarkFormed(s, state);
    return true;
}
