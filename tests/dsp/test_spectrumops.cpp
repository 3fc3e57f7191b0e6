// The data-processing arithmetic on complex spectra, the correction as an amplitude division and the
// fractional-octave smoothing of display points.
#include "dsp/Spectrumops.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <vector>

namespace {

using C = std::complex<float>;

// A one-channel spectrum that owns its arrays.
struct Spectrum
{
    explicit Spectrum(std::vector<C> bins)
    {
        for (const C &c : bins) {
            re.push_back(c.real());
            im.push_back(c.imag());
        }
    }
    C operator[](std::size_t k) const { return {re[k], im[k]}; }
    SpectrumChannel Channel() { return {re, im}; }
    std::vector<float> re, im;
};

int Apply(Spectrum &own, Spectrum *operand, int op, double v1 = 0, double v2 = 0, int option = 0, double bw = 10)
{
    SpectrumOperation o;
    o.operation = op;
    o.option = option;
    o.value1 = v1;
    o.value2 = v2;
    const SpectrumChannel mine[] = {own.Channel()};
    if (!operand)
        return ApplySpectrumOperation(mine, {}, int(own.re.size()), bw, o);
    const SpectrumChannel theirs[] = {operand->Channel()};
    return ApplySpectrumOperation(mine, theirs, int(own.re.size()), bw, o);
}

void ExpectBins(const Spectrum &s, const std::vector<C> &expected, const char *what)
{
    ASSERT_EQ(s.re.size(), expected.size()) << what;
    for (std::size_t k = 0; k < expected.size(); ++k) {
        EXPECT_NEAR(s[k].real(), expected[k].real(), 1e-5) << what << " bin " << k;
        EXPECT_NEAR(s[k].imag(), expected[k].imag(), 1e-5) << what << " bin " << k;
    }
}

TEST(SpectrumOperations, ArithmeticIsComplexWithAnOverlayAndWithAConstant)
{
    const std::vector<C> a = {{1, 2}, {-3, 0.5f}, {0, -1}, {4, 4}};
    const std::vector<C> b = {{2, -1}, {1, 1}, {0.5f, 0}, {-2, 3}};
    const C value(3, -2);
    struct Case {
        int op;
        C (*f)(C, C);
    };
    const Case cases[] = {
        {SpectrumOperation::Sum, [](C x, C y) { return x + y; }},
        {SpectrumOperation::Difference, [](C x, C y) { return x - y; }},
        {SpectrumOperation::Multiply, [](C x, C y) { return x * y; }},
        {SpectrumOperation::Divide, [](C x, C y) { return x / y; }},
    };
    for (const Case &c : cases) {
        Spectrum own(a), operand(b);
        ASSERT_EQ(Apply(own, &operand, c.op), 0) << c.op;
        std::vector<C> expected;
        for (std::size_t k = 0; k < a.size(); ++k)
            expected.push_back(c.f(a[k], b[k]));
        ExpectBins(own, expected, "overlay");
        ExpectBins(operand, b, "the operand stays");

        Spectrum constant(a);
        ASSERT_EQ(Apply(constant, nullptr, c.op, value.real(), value.imag()), 0) << c.op;
        expected.clear();
        for (const C &x : a)
            expected.push_back(c.f(x, value));
        ExpectBins(constant, expected, "constant");
    }
}

TEST(SpectrumOperations, RefusalsChangeNothing)
{
    const std::vector<C> a = {{1, 2}, {-3, 0.5f}, {5, -1}, {4, 4}, {1, 1}};
    const std::vector<C> withZero = {{2, -1}, {1, 1}, {0, 0}, {-2, 3}, {1, 0}};
    struct Case {
        const char *what;
        int op;
        double v1, v2;
        bool overlay;
        int option;
    };
    const Case cases[] = {
        {"divide by an overlay with a zero bin", SpectrumOperation::Divide, 0, 0, true, 0},
        {"divide by zero", SpectrumOperation::Divide, 0, 0, false, 0},
        {"microphone in the box at 0 Hz", SpectrumOperation::MicrophoneInTheBox, 0, 0, false, 0},
        {"merge above half the bins", SpectrumOperation::Merge, 30, 0, true, 0},
        {"merge below 0 Hz", SpectrumOperation::Merge, -1, 0, true, 1},
        {"merge where the overlay has no level", SpectrumOperation::Merge, 20, 0, true, 0},
        {"combine with no larger diameter", SpectrumOperation::Combine, 10, 0, true, 0},
        {"a value that is not a number", SpectrumOperation::DbScaling, NAN, 0, false, 0},
    };
    for (const Case &c : cases) {
        Spectrum own(a), operand(withZero);
        EXPECT_EQ(Apply(own, c.overlay ? &operand : nullptr, c.op, c.v1, c.v2, c.option), -1) << c.what;
        ExpectBins(own, a, c.what);
        ExpectBins(operand, withZero, c.what);
    }
    Spectrum own(a), shorter(std::vector<C>{{1, 1}});
    EXPECT_EQ(Apply(own, &shorter, SpectrumOperation::Sum), -1) << "an overlay of fewer bins";
    ExpectBins(own, a, "fewer bins");
}

TEST(SpectrumOperations, MergeMatchesTheOverlayLevelAtTheMergingBinThenTakesItsBins)
{
    // bin width 10 Hz, merging at 25 Hz: bin 2. The measurement is 3x the overlay's level there.
    const std::vector<C> own0 = {{6, 0}, {0, 6}, {3, 0}, {0, -3}, {9, 9}, {1, 0}};
    const std::vector<C> mem0 = {{1, 1}, {2, 0}, {0, 1}, {5, 0}, {1, -1}, {2, 2}};
    for (int option : {0, 1}) {
        Spectrum own(own0), mem(mem0);
        ASSERT_EQ(Apply(own, &mem, SpectrumOperation::Merge, 25, 0, option), 0);
        std::vector<C> scaled;
        for (const C &m : mem0)
            scaled.push_back(m * 3.0f);
        ExpectBins(mem, scaled, "the overlay keeps its level-matched spectrum");
        std::vector<C> expected = own0;
        for (std::size_t k = 0; k < own0.size(); ++k)
            if (option == 0 ? k <= 2 : k >= 2)
                expected[k] = scaled[k];
        ExpectBins(own, expected, option == 0 ? "low-frequency overlay" : "high-frequency overlay");
        EXPECT_NEAR(std::abs(own[2]), std::abs(C(own0[2])), 1e-5) << "the level is continuous at the merge";
    }
}

TEST(SpectrumOperations, CombineScalesOneSideByTheDiameterRatioThenAdds)
{
    const std::vector<C> a = {{2, 0}, {0, 4}};
    const std::vector<C> b = {{1, 1}, {3, 0}};
    Spectrum own(a), mem(b);
    ASSERT_EQ(Apply(own, &mem, SpectrumOperation::Combine, 50, 200, 0), 0);
    ExpectBins(own, {{1.5f, 1}, {3, 1}}, "measurement scaled by 1/4");
    Spectrum own2(a), mem2(b);
    ASSERT_EQ(Apply(own2, &mem2, SpectrumOperation::Combine, 50, 200, 1), 0);
    ExpectBins(mem2, {{0.25f, 0.25f}, {0.75f, 0}}, "overlay scaled and kept");
    ExpectBins(own2, {{2.25f, 0.25f}, {0.75f, 4}}, "then summed");
}

TEST(SpectrumOperations, ScalingAndMicrophoneInTheBox)
{
    Spectrum own({{1, -1}, {2, 0}, {0, 2}, {1, 1}});
    ASSERT_EQ(Apply(own, nullptr, SpectrumOperation::DbScaling, 20), 0);
    ExpectBins(own, {{10, -10}, {20, 0}, {0, 20}, {10, 10}}, "+20 dB");
    // bin width 10 Hz, reference 20 Hz: bin k is multiplied by 0.15 (10 k / 20)^2; bin 0 stays.
    ASSERT_EQ(Apply(own, nullptr, SpectrumOperation::MicrophoneInTheBox, 20), 0);
    ExpectBins(own, {{10, -10}, {20 * 0.0375f, 0}, {0, 20 * 0.15f}, {10 * 0.3375f, 10 * 0.3375f}}, "mic box");
}

TEST(SpectrumOperations, CorrectionDividesTheAmplitude)
{
    std::vector<float> power = {4, 4, 4, 4};
    const std::vector<float> gain = {1, float(std::pow(10.0, 6 / 20.0)), 0, float(std::pow(10.0, -3 / 20.0))};
    DivideAmplitudeByGain(power, gain);
    EXPECT_FLOAT_EQ(power[0], 4);
    EXPECT_NEAR(10 * std::log10(power[1] / 4), -6, 1e-5) << "a +6 dB entry lowers the level by 6 dB";
    EXPECT_FLOAT_EQ(power[2], 4) << "no gain, no correction";
    EXPECT_NEAR(10 * std::log10(power[3] / 4), 3, 1e-5);
}

TEST(FractionalOctaveSmoothing, AveragesEachBandAtHalfBandSteps)
{
    // 1 Hz bins up to 1000 Hz; power equal to the bin's frequency.
    std::vector<float> power(1001), phase(1001);
    for (std::size_t k = 0; k < power.size(); ++k) {
        power[k] = float(k);
        phase[k] = float(k) / 10;
    }
    const SmoothedSpectrum s = SmoothFractionalOctave(power, phase, 1.0, 3, 1.0, 1000);
    ASSERT_GT(s.frequency.size(), 10u);
    const double r = std::pow(2.0, 1.0 / 6);
    for (std::size_t i = 1; i < s.frequency.size(); ++i)
        EXPECT_GT(s.frequency[i], s.frequency[i - 1]);
    // The point at 500 Hz (a centre of the series 1 x r^j? pick the closest one) averages its band:
    // of a power that rises as the frequency, the band's middle.
    std::size_t at = 0;
    for (std::size_t i = 0; i < s.frequency.size(); ++i)
        if (std::abs(s.frequency[i] - 500) < std::abs(s.frequency[at] - 500))
            at = i;
    const double f = s.frequency[at];
    EXPECT_NEAR(s.power[at], (f / r + f * r) / 2, 0.01 * f);
    EXPECT_NEAR(s.phase[at], std::round(f) / 10, 1e-5) << "the centre bin's phase";
    EXPECT_LE(s.frequency.back(), 1000.0f);
}

// Where the bins lie far apart for the bands (the low end, a short response), a band reads the
// spectrum where it lies, not at the bin nearest to it: a slope of 24 dB an octave (power as the
// frequency's fourth power), sampled at 3 Hz bins, reads within 0.1 dB of its 1/24-octave mean at
// every centre; below the centre where a band is half a bin wide the bins are the points, at their
// own frequencies.
TEST(FractionalOctaveSmoothing, BandsOfABinOrTwoReadTheSpectrumWhereTheyLie)
{
    const double bin = 3;
    std::vector<float> power(400), phase(400, 0.0f);
    const auto slope = [](double f) { return std::pow(f / 100, 4); };
    for (std::size_t k = 0; k < power.size(); ++k)
        power[k] = float(slope(double(k) * bin));
    const double r = std::pow(2.0, 1.0 / 48);
    const SmoothedSpectrum s = SmoothFractionalOctave(power, phase, bin, 24, bin, 1000);
    ASSERT_GT(s.frequency.size(), 100u);
    int bins = 0;
    for (std::size_t i = 0; i < s.frequency.size(); ++i) {
        const double f = s.frequency[i];
        // The band's mean of f^4 over [f / r, f r], in closed form.
        const double mean = (std::pow(f * r, 5) - std::pow(f / r, 5)) / (5 * (f * r - f / r)) / std::pow(100.0, 4);
        const double onBin = std::abs(f / bin - std::round(f / bin));
        if (f * (r - 1 / r) < bin / 2 * 0.999) {
            EXPECT_LT(onBin, 1e-4) << f << " Hz lies on a bin";
            ++bins;
        }
        EXPECT_NEAR(10 * std::log10(s.power[i] / mean), 0, 0.1) << f << " Hz";
    }
    EXPECT_GT(bins, 5);
}

TEST(FractionalOctaveSmoothing, NothingForUnusableArguments)
{
    const std::vector<float> p = {1, 2, 3};
    EXPECT_TRUE(SmoothFractionalOctave(p, p, 1, 0, 1, 10).frequency.empty());
    EXPECT_TRUE(SmoothFractionalOctave(p, p, 0, 3, 1, 10).frequency.empty());
    EXPECT_TRUE(SmoothFractionalOctave(p, p, 1, 3, 0, 10).frequency.empty());
    EXPECT_TRUE(SmoothFractionalOctave(std::vector<float>{1}, p, 1, 3, 1, 10).frequency.empty());
}

}  // namespace
