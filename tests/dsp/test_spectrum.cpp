/*
 * Checks the spectrum computation against levels worked out by hand. Blocks of interleaved raw
 * words are built from mathematical signals and passed with a SpectrumSettings and a
 * CorrectionCurve to ComputeSpectrum, which leaves its results in a SpectrumState. That state
 * carries the average from call to call, so the order of calls matters: a block enters the
 * average, the traces are derived from it, and a recompute or a restored average must lead to the
 * same traces. Narrowband traces are indexed by FFT bin and band traces by the band list. NaN
 * stands for "no level" throughout.
 */
#include "dsp/Spectrum.h"
#include "dsp/Dsptesthelpers.h"

#include "dsp/Fourier.h"
#include "dsp/Wavfile.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <random>
#include <vector>

namespace {

// The level scale of the calibration's block level: a sine of raw amplitude a reads its
// Hann-windowed RMS, 20 log10(a sqrt(3 / 16)) - 85 dB, so a full-scale 16-bit sine (a = 65536)
// reads about 4.06 dB; a value v in one bin (half a sine's amplitude) reads 20 log10(v) - ReferenceDb.
const double FullScaleDb = 20 * std::log10(65536 * std::sqrt(3.0 / 16)) - 85;
// Follows from the sine formula: a sine of amplitude a puts a / 2 in its bin, and 20 log10(a / 2)
// - ReferenceDb must equal 20 log10(a sqrt(3 / 16)) - 85. That gives about 86.25 dB.
const double ReferenceDb = 85 + 20 * std::log10(2 / std::sqrt(3.0));

using Signal = std::function<double(int)>; // 16-bit sample value at frame k

// The analyzer's raw word of a 16-bit sample: placed in the high half of 32 bits, divided by 32767.
int32_t Raw16(double value)
{
    // Rounding comes first and clamping second, so a value that rounds past the range is still
    // held to 16 bits. Full scale 32767 becomes 32767 * 65536 / 32767 = 65536, the amplitude
    // FullScaleDb is built on.
    const long s = std::clamp(std::lround(value), -32768L, 32767L);
    return NormalisedSampleWord(int64_t(s) * 65536);
}

// Channel A goes to the even words and channel B to the odd ones, so a block of n frames holds 2n
// words.
std::vector<int32_t> Block(int frames, const Signal &a, const Signal &b)
{
    std::vector<int32_t> raw(2 * size_t(frames));
    for (int k = 0; k < frames; ++k) {
        raw[2 * size_t(k)] = Raw16(a(k));
        raw[2 * size_t(k) + 1] = Raw16(b(k));
    }
    return raw;
}

// The frequency is given in cycles per n frames: a whole number puts the sine exactly on one bin
// of an n-point transform, a fraction between two. It is a cosine, so the phase read at that bin
// is the phase passed in. The captures are by value because the function outlives this call.
Signal Sine(double amplitude, double bin, int n, double phase = 0)
{
    return [=](int k) { return amplitude * std::cos(2 * Pi * bin * k / n + phase); };
}

const Signal Silence = [](int) { return 0.0; };

// Settings not named here keep their defaults. The exponential averaging test depends on that, as
// it never sets averagingMode.
SpectrumSettings Narrowband(int n, int window = 0)
{
    SpectrumSettings s;
    s.subkind = 1;
    s.fftSize = n;
    s.sampleRate = Rate;
    s.timeWindow = window;
    return s;
}

// Resolution 0 gives octave bands (11 of them, 16 Hz to 16 kHz, at 65536 points) and resolution 1
// gives 32 bands from 16 Hz to 20 kHz.
SpectrumSettings Bands(int n, int resolution, int window = 0)
{
    SpectrumSettings s = Narrowband(n, window);
    s.subkind = 2;
    s.octaveResolution = resolution;
    return s;
}

const CorrectionCurve NoCorrection;

// Starts from a fresh state, so the result holds this one block and no earlier average. The check
// is an EXPECT because ASSERT macros cannot be used in a function that returns a value.
SpectrumState Computed(const SpectrumSettings &s, const std::vector<int32_t> &block)
{
    SpectrumState st;
    EXPECT_TRUE(ComputeSpectrum(s, block, NoCorrection, st));
    return st;
}

// Undoes 10 log10, because levels must be turned back into power before they are added or
// averaged: 20 dB gives 100. A NaN level stays NaN.
double Power(double db)
{
    return std::pow(10.0, db / 10);
}

// Traces may be longer than the part in use, so comparisons are cut to the first count values. The
// count must not exceed the vector's size.
std::vector<float> Head(const std::vector<float> &v, size_t count)
{
    return {v.begin(), v.begin() + long(count)};
}

// Trace equality where NaN (no level) equals NaN.
MATCHER_P(SameTrace, expected, "")
{
    return testing::ExplainMatchResult(testing::Pointwise(testing::NanSensitiveFloatEq(), expected), arg,
                                       result_listener);
}

TEST(NarrowbandSpectrum, FullScaleSineReadsTheSameLevelUnderEveryWindow)
{
    // A whole number of cycles in the block, so no power leaks past what the window itself
    // spreads, and bin 100 must read the full-scale level once the window's gain is divided out.
    const int n = 4096, k = 100;
    const auto block = Block(n, Sine(32767, k, n), Silence);
    const double df = Rate / n;
    for (int window = 0; window <= 6; ++window) {
        SCOPED_TRACE(window);
        const SpectrumState st = Computed(Narrowband(n, window), block);
        ASSERT_EQ(st.traceCount, n / 2);
        EXPECT_NEAR(st.traceA[k], FullScaleDb, 0.005);
        EXPECT_FLOAT_EQ(st.traceX[k], float(k * df));
        EXPECT_EQ(st.traceX[0], 0.0f);
        EXPECT_TRUE(std::isnan(st.traceB[k])); // a silent channel has no level, not 0 dB
    }
}

TEST(NarrowbandSpectrum, WeightingAndCalibrationApplyAtTheBinFrequency)
{
    const int n = 4096, k = 3; // 35.2 Hz, where the weightings change fast
    const auto block = Block(n, Sine(20000, k, n), Sine(10000, k, n));
    SpectrumSettings s = Narrowband(n);
    const SpectrumState plain = Computed(s, block);
    for (int weight = 1; weight <= 3; ++weight) {
        s.frequencyWeight = weight;
        const SpectrumState weighted = Computed(s, block);
        // A weighting is a gain at the bin's own frequency, so in decibels it simply adds to the
        // unweighted level.
        EXPECT_NEAR(weighted.traceA[k], plain.traceA[k] + FrequencyWeightDb(weight, k * Rate / n), 0.01);
        EXPECT_TRUE(std::isnan(weighted.traceA[0])); // 0 Hz has no weighted level
    }
    // Weighting goes off again so that the calibration is the one difference from the plain
    // result. The two channels get different signs to show that each takes its own value.
    s.frequencyWeight = 0;
    s.ChannelALevelCalibrationValue = 4.5;
    s.ChannelBLevelCalibrationValue = -2;
    const SpectrumState calibrated = Computed(s, block);
    EXPECT_NEAR(calibrated.traceA[k], plain.traceA[k] + 4.5, 1e-4);
    EXPECT_NEAR(calibrated.traceB[k], plain.traceB[k] - 2, 1e-4);
}

// Supplies eight blocks of one sine at different strengths, with channel B at half of A, and the
// power of each block measured alone. The tests form their expected averages from these powers.
class SpectrumAveraging : public testing::Test
{
  protected:
    static constexpr int n = 1024, k = 50;
    std::vector<std::vector<int32_t>> blocks;
    std::vector<double> power; // each block's own power at bin k

    void SetUp() override
    {
        for (double amplitude : {32767, 16000, 8000, 24000, 1000, 30000, 500, 2000}) {
            blocks.push_back(Block(n, Sine(amplitude, k, n), Sine(amplitude / 2, k, n)));
            // Measured with a fresh state, so no earlier block is mixed in. The level is converted
            // back to power because the expected averages are means of power, not of decibels.
            power.push_back(Power(Computed(Narrowband(n), blocks.back()).traceA[k]));
        }
    }
};

TEST_F(SpectrumAveraging, LinearShowsTheMeanSoFarAndHoldsItAfterKBlocks)
{
    SpectrumSettings s = Narrowband(n);
    s.averagingMode = 1;
    s.averageNumber = 4;
    SpectrumState st;
    for (size_t j = 0; j < blocks.size(); ++j) {
        ASSERT_TRUE(ComputeSpectrum(s, blocks[j], NoCorrection, st));
        // The mean grows over the first four blocks and then stands still: after block 6 it is
        // still the mean of blocks 1 to 4, and averagedBlocks stays at 4.
        const size_t in = std::min<size_t>(j + 1, 4);
        double mean = 0;
        for (size_t i = 0; i < in; ++i)
            mean += power[i] / double(in);
        EXPECT_NEAR(st.traceA[k], 10 * std::log10(mean), 1e-3) << "after block " << j + 1;
        EXPECT_EQ(st.averagedBlocks, int(in));
    }

    // After the reset the next block stands alone again. Without it the full average would go on
    // holding the first four blocks.
    ResetSpectrumAverage(st);
    ASSERT_TRUE(ComputeSpectrum(s, blocks[4], NoCorrection, st));
    EXPECT_NEAR(st.traceA[k], 10 * std::log10(power[4]), 1e-3);
}

TEST_F(SpectrumAveraging, ExponentialStartsFromTheFirstBlock)
{
    SpectrumSettings s = Narrowband(n);
    s.averageNumber = 2;
    SpectrumState st;
    // With an average number of 2 a new block gets weight 1/2 and the old average keeps 1/2. The
    // first block is taken whole; starting from zero instead would give power[0] / 2, 3 dB too
    // low.
    const double expected[] = {power[0], (power[0] + power[1]) / 2, (power[0] + power[1]) / 4 + power[2] / 2};
    for (size_t j = 0; j < 3; ++j) {
        ASSERT_TRUE(ComputeSpectrum(s, blocks[j], NoCorrection, st));
        EXPECT_NEAR(st.traceA[k], 10 * std::log10(expected[j]), 1e-3) << "after block " << j + 1;
    }

    s.averageNumber = 1; // no averaging: the last block alone
    ASSERT_TRUE(ComputeSpectrum(s, blocks[3], NoCorrection, st));
    EXPECT_NEAR(st.traceA[k], 10 * std::log10(power[3]), 1e-3);
}

TEST_F(SpectrumAveraging, IdleRecomputeDerivesFromTheStoredAverageWithoutAddingAgain)
{
    SpectrumSettings s = Narrowband(n);
    s.averagingMode = 1;
    s.averageNumber = 4;
    SpectrumState st;
    ComputeSpectrum(s, blocks[0], NoCorrection, st);
    ComputeSpectrum(s, blocks[1], NoCorrection, st);
    const std::vector<float> shown = Head(st.traceA, n / 2 + 1);
    // Copied now so that later recomputes can be shown to leave the stored average untouched.
    const std::vector<float> stored = st.averageA;

    ASSERT_TRUE(RecomputeSpectrum(s, blocks[1], NoCorrection, st));
    EXPECT_THAT(Head(st.traceA, n / 2 + 1), SameTrace(shown));
    EXPECT_EQ(st.averagedBlocks, 2);

    // Weighting and calibration are applied when the levels are derived, not when power is stored,
    // so changing them moves the trace while averageA stays as it was.
    s.frequencyWeight = 1;
    s.ChannelALevelCalibrationValue = 3;
    ASSERT_TRUE(RecomputeSpectrum(s, blocks[1], NoCorrection, st));
    EXPECT_NEAR(st.traceA[k], shown[k] + 3 + FrequencyWeightDb(1, k * Rate / n), 1e-3);
    EXPECT_EQ(st.averageA, stored);

    // A set reload puts the stored average back and derives the same display from it.
    SpectrumState reloaded;
    // Restoring fills the average alone; the traces appear with the derive call that follows. The
    // settings must be the ones the average was formed with.
    ASSERT_TRUE(RestoreSpectrumAverage(s, st.averageA, st.averageB, reloaded));
    ASSERT_TRUE(DeriveSpectrumLevels(s, NoCorrection, reloaded));
    EXPECT_THAT(Head(reloaded.traceA, n / 2 + 1), SameTrace(Head(st.traceA, n / 2 + 1)));
    EXPECT_THAT(Head(reloaded.traceB, n / 2 + 1), SameTrace(Head(st.traceB, n / 2 + 1)));

    // A new window changes the power itself: the average restarts from the stored block, once.
    s.timeWindow = 2;
    ASSERT_TRUE(RecomputeSpectrum(s, blocks[1], NoCorrection, st));
    EXPECT_EQ(st.averagedBlocks, 1);
    EXPECT_THAT(Head(st.traceA, n / 2 + 1), SameTrace(Head(Computed(s, blocks[1]).traceA, n / 2 + 1)));

    s.timeWindow = 0; // the stored power was formed with the Hann window
    // Deriving has no samples to start again from, so it refuses an average formed with another
    // window and sets the trace count to 0, which keeps old values from being shown as current.
    EXPECT_FALSE(DeriveSpectrumLevels(s, NoCorrection, st));
    EXPECT_EQ(st.traceCount, 0);
}

TEST(SpectrumRestore, RefusesArraysThatCannotBeAnAverage)
{
    const SpectrumSettings s = Narrowband(1024);
    // A full average for 1024 points has 1025 values. 513 values, bins 0 to 512, are accepted too
    // and the rest is filled with zeros, but 512 values are one too few.
    std::vector<float> good(1025, 1.0f), shortArray(512, 1.0f), nan(1025, 1.0f), negative(1025, 1.0f);
    nan[7] = NAN;
    negative[3] = -1;
    SpectrumState st;
    EXPECT_TRUE(RestoreSpectrumAverage(s, good, std::vector<float>(513, 2.0f), st));
    EXPECT_EQ(st.averageB[512], 2.0f);
    EXPECT_EQ(st.averageB[513], 0.0f);
    // The bad array is passed for channel B with a good one for channel A. A refusal must also
    // drop the average restored earlier, so the derive call that follows fails instead of showing
    // a mixture.
    for (const auto *bad : {&shortArray, &nan, &negative}) {
        EXPECT_FALSE(RestoreSpectrumAverage(s, good, *bad, st));
        EXPECT_FALSE(DeriveSpectrumLevels(s, NoCorrection, st));
    }
    SpectrumSettings phase = s;
    phase.plotMode = 1; // phases may be negative
    EXPECT_TRUE(RestoreSpectrumAverage(phase, good, negative, st));
}

TEST(ChannelModes, RatiosDivideComplexValues)
{
    const int n = 1024, k = 40;
    const double phaseA = 0.7, phaseB = -0.4;
    const auto block = Block(n, Sine(16000, k, n, phaseA), Sine(8000, k, n, phaseB));
    // The 16-bit amplitude is scaled to raw units by 65536 / 32767 and halved for one bin, giving
    // about 16000.5, or -2.17 dB.
    const double levelA = 20 * std::log10(16000.0 * 65536 / 32767 / 2) - ReferenceDb;
    struct Case
    {
        int mode;
        double level, phase; // at bin k: dB, radians
    };
    // Modes 7 and 8 divide the bin values, A / B and B / A: the magnitudes divide and the phases
    // subtract. For mode 7 that is a ratio of 2 and 0.7 - (-0.4) = 1.1 radians, about 63 degrees.
    const Case cases[] = {
        {1, levelA, phaseA},
        {3, levelA, phaseA},
        {7, 20 * std::log10(2.0) - ReferenceDb, phaseA - phaseB},
        {8, 20 * std::log10(0.5) - ReferenceDb, phaseB - phaseA},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.mode);
        SpectrumSettings s = Narrowband(n);
        s.channelsMode = c.mode;
        EXPECT_NEAR(Computed(s, block).traceA[k], c.level, 0.01);
        s.plotMode = 1;
        const SpectrumState phase = Computed(s, block);
        EXPECT_NEAR(phase.traceA[k], c.phase * 180 / Pi, 0.05);
        EXPECT_NEAR(phase.traceB[k], phaseB * 180 / Pi, 0.05); // trace B stays channel B
    }
}

TEST(ChannelModes, ZeroDenominatorGivesNoLevelAndDoesNotCountForTheAverage)
{
    const int n = 1024, k = 40;
    const auto signal = Block(n, Sine(16000, k, n), Sine(8000, k, n));
    for (int mode : {7, 8}) {
        SCOPED_TRACE(mode);
        // Mode 7 divides by channel B and mode 8 by channel A, so the silent channel changes with
        // the mode.
        const auto silentDenominator =
            mode == 7 ? Block(n, Sine(16000, k, n), Silence) : Block(n, Silence, Sine(8000, k, n));
        SpectrumSettings s = Narrowband(n);
        s.channelsMode = mode;
        s.averagingMode = 1;
        s.averageNumber = 4;
        SpectrumState st;
        ASSERT_TRUE(ComputeSpectrum(s, silentDenominator, NoCorrection, st));
        EXPECT_TRUE(std::all_of(st.traceA.begin(), st.traceA.begin() + n / 2 + 1,
                                [](float v) { return std::isnan(v); }));
        // A NaN or infinity stored here would spoil every later mean, so the stored average must
        // stay finite even while the trace shows no level.
        EXPECT_TRUE(
            std::all_of(st.averageA.begin(), st.averageA.end(), [](float v) { return std::isfinite(v); }));
        // The silent block is no block of the ratio's average: the mean is the signal's alone, also
        // when the silence comes between two signal blocks.
        const double ratio = mode == 7 ? 4.0 : 0.25; // power of the ratio
        // Silence has already come first and now alternates with the signal. Were it counted as a
        // block of zero power, the mean for mode 7 would fall from 4 to 2 after the first signal
        // block, a drop of 3 dB.
        for (int block = 0; block < 2; ++block) {
            ASSERT_TRUE(ComputeSpectrum(s, signal, NoCorrection, st));
            EXPECT_NEAR(st.traceA[k], 10 * std::log10(ratio) - ReferenceDb, 0.01);
            ASSERT_TRUE(ComputeSpectrum(s, silentDenominator, NoCorrection, st));
            EXPECT_NEAR(st.traceA[k], 10 * std::log10(ratio) - ReferenceDb, 0.01);
        }
        ASSERT_TRUE(ComputeSpectrum(s, signal, NoCorrection, st));
        EXPECT_NEAR(st.traceA[k], 10 * std::log10(ratio) - ReferenceDb, 0.01);
    }
}

TEST(ChannelModes, CombinedChannelsKeepChannelBOnTraceB)
{
    const int n = 1024, k = 40;
    const auto same = Block(n, Sine(8000, k, n), Sine(8000, k, n));
    const double levelB = Computed(Narrowband(n), same).traceB[k];
    SpectrumSettings s = Narrowband(n);
    s.channelsMode = 4; // A + B: twice the amplitude
    SpectrumState sum = Computed(s, same);
    EXPECT_NEAR(sum.traceA[k], levelB + 20 * std::log10(2.0), 0.01);
    EXPECT_FLOAT_EQ(sum.traceB[k], float(levelB));
    for (int mode : {5, 6}) { // A - B and B - A of equal channels: nothing left
        s.channelsMode = mode;
        const SpectrumState diff = Computed(s, same);
        // Equal samples cancel to exactly zero, which is shown as NaN and not as minus infinity.
        EXPECT_TRUE(std::isnan(diff.traceA[k]));
        EXPECT_FLOAT_EQ(diff.traceB[k], float(levelB));
    }
}

TEST(SpectrumState, NewFftLengthReallocatesBeforeComputing)
{
    // 2048 frames, enough for both lengths used below. Bin 37 of 1024 points is the same frequency
    // as bin 74 of 2048.
    const auto block = Block(2048, Sine(20000, 37, 1024), Sine(9000, 11, 1024));
    SpectrumSettings s = Narrowband(1024);
    s.averagingMode = 1;
    s.averageNumber = 4;
    SpectrumState st;
    ComputeSpectrum(s, block, NoCorrection, st);
    ComputeSpectrum(s, block, NoCorrection, st);
    ASSERT_EQ(st.averagedBlocks, 2);

    s.fftSize = 2048;
    // Power at 1024 points cannot be averaged with power at 2048, so the arrays grow to n + 1 =
    // 2049 values and the average restarts with this block alone.
    ASSERT_TRUE(ComputeSpectrum(s, block, NoCorrection, st));
    EXPECT_EQ(st.fftSize, 2048);
    EXPECT_EQ(st.averageA.size(), 2049u);
    EXPECT_EQ(st.spectrumReB.size(), 2049u);
    EXPECT_GE(st.traceA.size(), 2049u);
    EXPECT_EQ(st.averagedBlocks, 1);
    EXPECT_EQ(st.traceCount, 1024);
    EXPECT_THAT(Head(st.traceA, 1025), SameTrace(Head(Computed(s, block).traceA, 1025)));

    // Too few samples for the new length, or a length that is no power of two: nothing computed.
    s.fftSize = 4096;
    // The block has 4096 words but just 2048 frames, so the length has to be checked against
    // frames. A refused call clears the trace count and leaves the buffers at their old length.
    EXPECT_FALSE(ComputeSpectrum(s, block, NoCorrection, st));
    EXPECT_FALSE(RecomputeSpectrum(s, block, NoCorrection, st));
    EXPECT_EQ(st.traceCount, 0);
    EXPECT_EQ(st.fftSize, 2048);
    s.fftSize = 1000;
    EXPECT_FALSE(ComputeSpectrum(s, block, NoCorrection, st));

    // An idle recompute at a new length works on buffers of that length too.
    s.fftSize = 1024;
    ASSERT_TRUE(RecomputeSpectrum(s, block, NoCorrection, st));
    EXPECT_EQ(st.averageA.size(), 1025u);
    EXPECT_THAT(Head(st.traceA, 513), SameTrace(Head(Computed(s, block).traceA, 513)));
}

// One period of noise with the given power density: random phases, exact magnitudes, so band sums
// differ from the density's integral only by how bins fall into bands.
std::vector<double> ShapedNoise(int n, double (*density)(double), unsigned seed)
{
    std::mt19937 gen(seed);
    std::uniform_real_distribution<double> phase(0, 2 * Pi);
    std::vector<double> re(size_t(n), 0.0), im(size_t(n), 0.0), x(size_t(n), 0.0), y(size_t(n), 0.0);
    // Bins 0 and n / 2 stay zero, which also keeps the pink density 1 / f from being asked for at
    // 0 Hz. Bin n - m gets the complex conjugate of bin m, and that symmetry makes the transformed
    // signal real.
    for (int m = 1; m < n / 2; ++m) {
        const double mag = std::sqrt(density(m * Rate / n)), p = phase(gen);
        re[size_t(m)] = re[size_t(n - m)] = mag * std::cos(p);
        im[size_t(m)] = mag * std::sin(p);
        im[size_t(n - m)] = -im[size_t(m)];
    }
    fft_double(uint32_t(n), 1, re.data(), im.data(), x.data(), y.data());
    // Holds the mean square until the root is taken in the scaling below. Scaling to an RMS of
    // 3000 cancels any factor of the transform and leaves room for peaks of nearly 11 times the
    // RMS before Raw16 clamps.
    double rms = 0;
    for (double v : x)
        rms += v * v / n;
    for (double &v : x)
        v *= 3000 / std::sqrt(rms);
    return x;
}

TEST(RtaSpectrum, EveryBandOfTheListHasASlotEvenWithoutPower)
{
    const SpectrumState st = Computed(Bands(4096, 1), Block(4096, Silence, Silence));
    ASSERT_EQ(st.traceCount, 32);
    ASSERT_EQ(st.bands.bands.size(), 32u);
    EXPECT_EQ(st.traceX[0], 16.0f);
    EXPECT_EQ(st.traceX[31], 20000.0f);
    // Runs one past the 32 bands on purpose: the entry after the last band must exist and be NaN
    // too.
    for (int i = 0; i <= 32; ++i)
        EXPECT_TRUE(std::isnan(st.traceA[i]) && std::isnan(st.traceB[i]));
}

TEST(RtaSpectrum, SineBandLevelDoesNotDependOnTheWindow)
{
    const int n = 8192;
    // 1003.7 Hz falls at bin 171.3, between two bins, so the windows spread the sine differently
    // over its neighbours. The sum over the band must still give the same level.
    const auto block = Block(n, Sine(32767, 1003.7 * n / Rate, n), Silence);
    for (int window = 0; window <= 6; ++window) {
        const SpectrumState st = Computed(Bands(n, 0, window), block);
        const auto &bands = st.bands.bands;
        // The band is looked up by its nominal centre; a missing band gives an index equal to the
        // size, which the assertion below catches before the trace is read.
        const size_t i = size_t(
            std::find_if(bands.begin(), bands.end(), [](const RtaBand &b) { return b.centre == 1000; }) -
            bands.begin());
        ASSERT_LT(i, bands.size());
        EXPECT_NEAR(st.traceA[i], FullScaleDb, 0.05) << "window " << window;
    }
}

TEST(RtaSpectrum, BandsSumTheWeightedPowerOfTheirBins)
{
    const int n = 4096;
    std::mt19937 gen(7);
    std::normal_distribution<double> noise(0, 3000);
    std::vector<double> a(n), b(n);
    for (int i = 0; i < n; ++i) {
        a[size_t(i)] = noise(gen);
        b[size_t(i)] = noise(gen);
    }
    const auto block = Block(
        n, [&](int i) { return a[size_t(i)]; }, [&](int i) { return b[size_t(i)]; });
    // Both settings differ in nothing but the subkind, so the narrowband trace supplies the very
    // bin powers that the bands have to add up. Weighting is on to show that it acts on the single
    // bins before the sum.
    SpectrumSettings narrow = Narrowband(n), bands = Bands(n, 1);
    narrow.frequencyWeight = bands.frequencyWeight = 1;
    const SpectrumState nb = Computed(narrow, block), rta = Computed(bands, block);
    for (size_t i = 0; i < rta.bands.bands.size(); ++i) {
        const RtaBand &band = rta.bands.bands[i];
        SCOPED_TRACE(band.centre);
        // Bins are 48000 / 4096 = 11.7 Hz apart, so a narrow band at low frequencies can fall
        // between two of them. It keeps its slot but has no level.
        if (!band.hasBins()) {
            EXPECT_TRUE(std::isnan(rta.traceA[i]));
            continue;
        }
        double sumA = 0, sumB = 0;
        // lastBin belongs to the band, so the loop includes it.
        for (int j = band.firstBin; j <= band.lastBin; ++j) {
            sumA += Power(nb.traceA[size_t(j)]);
            sumB += Power(nb.traceB[size_t(j)]);
        }
        EXPECT_NEAR(rta.traceA[i], 10 * std::log10(sumA), 1e-3);
        EXPECT_NEAR(rta.traceB[i], 10 * std::log10(sumB), 1e-3);
    }
}

double White(double)
{
    return 1;
}
// Not defined at 0 Hz; ShapedNoise starts at bin 1.
double Pink(double f)
{
    return 1 / f;
}

TEST(RtaSpectrum, WhiteNoiseRisesThreeDecibelsPerOctavePinkNoiseIsFlat)
{
    const int n = 65536;
    for (auto density : {White, Pink}) {
        // Two states, because an average belongs to one window: switching the window on a single
        // state would restart it with each block.
        SpectrumState rect, hann;
        SpectrumSettings s = Bands(n, 0);
        s.averagingMode = 1;
        s.averageNumber = 4;
        for (unsigned seed = 1; seed <= 4; ++seed) {
            const auto x = ShapedNoise(n, density, seed);
            const auto y = ShapedNoise(n, density, seed + 100);
            const auto block = Block(
                n, [&](int i) { return x[size_t(i)]; }, [&](int i) { return y[size_t(i)]; });
            s.timeWindow = 0;
            ASSERT_TRUE(ComputeSpectrum(s, block, NoCorrection, rect));
            s.timeWindow = 2;
            ASSERT_TRUE(ComputeSpectrum(s, block, NoCorrection, hann));
        }
        // An octave band is twice as wide as the one below it. White noise therefore gains 10
        // log10(2) = 3.01 dB per band, while the 1 / f fall of pink noise cancels the extra width.
        const double slope = density == White ? 10 * std::log10(2.0) : 0.0;
        ASSERT_EQ(rect.traceCount, 11); // 16 Hz .. 16 kHz
        for (int i = 0; i < 11; ++i) {
            SCOPED_TRACE(rect.traceX[i]);
            if (i >= 2 && i < 10) { // 63 Hz .. 8 kHz
                EXPECT_NEAR(rect.traceA[i + 1] - rect.traceA[i], slope, 0.1);
                EXPECT_NEAR(rect.traceB[i + 1] - rect.traceB[i], slope, 0.1);
            }
            // The window's power correction keeps noise bands where they are; bands of many bins
            // average out the Hann window's correlation of neighbouring bins.
            if (i >= 6) {
                // Index 6 is the 1 kHz band. With bins 0.73 Hz apart it sums nearly a thousand of
                // them.
                EXPECT_NEAR(hann.traceA[i], rect.traceA[i], 0.15);
            }
        }
    }
}

TEST(CorrectionCurve, InterpolatesTheTableInDecibels)
{
    SpectrumSettings s = Narrowband(256);
    s.sampleRate = 12800; // bins every 50 Hz
    const std::vector<float> f = {100, 200, 400, 800}, l = {0, 6, 12, 12};
    const CorrectionCurve curve = BuildCorrectionCurve(s, f, l, true);
    ASSERT_EQ(curve.gain.size(), 129u);
    EXPECT_TRUE(curve.fits(s));
    struct Point
    {
        int bin;
        double db;
    };
    // Bin 3 is 150 Hz, halfway between 100 and 200 Hz, so it gets half of 6 dB; bin 6 is 300 Hz
    // and gets 9 dB. Bin 17, at 850 Hz, lies beyond the table and gets 0 dB, not the last row's
    // 12.
    for (Point p : {Point{0, 0}, Point{1, 0}, Point{2, 0}, Point{3, 3}, Point{4, 6}, Point{6, 9},
                    Point{8, 12}, Point{16, 12}, Point{17, 0}, Point{128, 0}})
        EXPECT_NEAR(20 * std::log10(curve.gain[size_t(p.bin)]), p.db, 1e-4) << "bin " << p.bin;

    // Rows that are not numbers or not ascending are dropped; the rest still serve.
    const std::vector<float> fDirty = {100, NAN, 200, 150, 400, 800}, lDirty = {0, 3, 6, 1, 12, 12};
    // The NaN row goes, and so does 150 Hz because it follows 200 Hz. What remains is the clean
    // table, so the gains must match exactly.
    EXPECT_EQ(BuildCorrectionCurve(s, fDirty, lDirty, true).gain, curve.gain);

    const std::vector<float> ones(129, 1.0f);
    // A curve switched off, or one whose frequency and level lists differ in length, gives a gain
    // of 1 in all bins, which changes nothing.
    EXPECT_EQ(BuildCorrectionCurve(s, f, l, false).gain, ones);
    EXPECT_EQ(BuildCorrectionCurve(s, std::vector<float>(f.begin(), f.end() - 1), l, true).gain, ones);

    SpectrumSettings other = s;
    other.fftSize = 512;
    EXPECT_FALSE(curve.fits(other));
    other = s;
    other.subkind = 2;
    EXPECT_FALSE(curve.fits(other));
}

TEST(CorrectionCurve, DividesTheMeasuredLevelOnlyWhereItFits)
{
    SpectrumSettings s = Narrowband(256);
    s.sampleRate = 12800;
    const std::vector<float> f = {100, 200, 400, 800}, l = {0, 6, 12, 12};
    const auto block = Block(256, Sine(20000, 6, 256), Silence); // 300 Hz
    const double plain = Computed(s, block).traceA[6];
    SpectrumState st;
    ComputeSpectrum(s, block, BuildCorrectionCurve(s, f, l, true), st);
    // The table gives 9 dB at 300 Hz, a gain of about 2.82, and dividing by it lowers the level by
    // 9 dB.
    EXPECT_NEAR(st.traceA[6], plain - 9, 1e-3);

    SpectrumSettings other = s;
    other.fftSize = 512;
    // A curve built for 512 points has its gains at other frequencies, so a 256-point run must
    // ignore it and show the plain level.
    ComputeSpectrum(s, block, BuildCorrectionCurve(other, f, l, true), st);
    EXPECT_NEAR(st.traceA[6], plain, 1e-4);

    // Bands take the gain at their nominal centre, indexed like the band list.
    const SpectrumSettings rta = Bands(8192, 1);
    const std::vector<float> fr = {20, 500, 2000, 20000}, lr = {0, 10, -10, -10};
    const CorrectionCurve bandCurve = BuildCorrectionCurve(rta, fr, lr, true);
    // 1000 Hz is bin 170.7 here, so the sine leaks into other bands and the 2 kHz band has a level
    // to compare as well.
    const auto sine = Block(8192, Sine(32767, 1000 * 8192 / Rate, 8192), Silence);
    const SpectrumState bare = Computed(rta, sine);
    ASSERT_EQ(bandCurve.gain.size(), bare.bands.bands.size());
    ComputeSpectrum(rta, sine, bandCurve, st);
    for (size_t i = 0; i < bare.bands.bands.size(); ++i) {
        const double centre = bare.bands.bands[i].centre;
        if (centre == 1000) {
            // 1000 Hz is 500 of the 1500 Hz between the rows at 500 and 2000 Hz, so the gain is 10
            // - 20 / 3 = 3.33 dB and the level drops by that much.
            EXPECT_NEAR(st.traceA[i], bare.traceA[i] - (10 - 20.0 / 3), 1e-3); // a third of the way to 2 kHz
        } else if (centre == 2000) {
            // The table has -10 dB at 2 kHz; dividing by a gain below 1 raises the level.
            EXPECT_NEAR(st.traceA[i], bare.traceA[i] + 10, 1e-3);
        }
    }
}

} // namespace
