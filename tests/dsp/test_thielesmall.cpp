// The Thiele/Small computations on their own: the peak detector, the free-air curve, the three ways
// to the moving mass, and their failures, on hand-made curves and on the loudspeaker model sampled
// the way the swept-sine instrument samples it (1/48 octave).
#include "dsp/Thielesmall.h"
#include "dsp/Dsptesthelpers.h"
#include "platform/Loopbackdut.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <limits>
#include <numbers>
#include <vector>

namespace {


struct Curve
{
    std::vector<float> x, a, b;
    tscurve View() const { return {x, a, b, int(x.size()) - 1}; }
};

// Magnitudes at 100, 110, 120, ... Hz with phase 0.
Curve Flat(std::vector<float> a)
{
    Curve c;
    c.a = std::move(a);
    for (std::size_t i = 0; i < c.a.size(); ++i) {
        c.x.push_back(float(100 + 10 * i));
        c.b.push_back(0);
    }
    return c;
}

// A resonance at fs on points 10 % apart, its neighbours equally high (the refined peak is fs).
Curve Peaked(double fs)
{
    Curve c = Flat({6, 8, 10, 20, 30, 20, 10, 8, 7, 9});
    for (std::size_t i = 0; i < c.x.size(); ++i)
        c.x[i] = float(fs * std::pow(1.1, double(i) - 4));
    return c;
}

// The model sampled at 1/48 octave from 10 Hz up to 20 kHz.
Curve Model(const LoopbackDut &dut)
{
    Curve c;
    for (double f = 10; f <= 20000; f *= std::pow(2.0, 1.0 / 48)) {
        const std::complex<double> z = LoudspeakerImpedance(dut, f);
        c.x.push_back(float(f));
        c.a.push_back(float(std::abs(z)));
        c.b.push_back(float(std::arg(z) * 180 / Pi));
    }
    return c;
}

LoopbackDut Speaker(double re, double le, double fs, double qms, double qes)
{
    LoopbackDut d;
    d.jig = LoopbackDut::ImpedanceJig;
    d.rs = 680, d.re = re, d.le = le, d.fs = fs, d.qms = qms, d.qes = qes;
    return d;
}

}  // namespace

TEST(ThieleSmall, PeakDetectorNeedsThreeRisesAndThreeFalls)
{
    const struct {
        const char *what;
        std::vector<float> a;
        int peak;
    } cases[] = {
        {"a clean peak", {1, 2, 3, 4, 3, 2, 1}, 3},
        {"only rising", {1, 2, 3, 4, 5, 6, 7}, -1},
        {"two rises are not a peak", {1, 2, 3, 2, 1, 0, -1}, -1},
        {"the higher of two peaks", {1, 2, 3, 4, 3, 2, 1, 2, 3, 4, 5, 4, 3, 2}, 10},
        {"of equal heights the first", {1, 2, 3, 4, 3, 2, 1, 2, 3, 4, 3, 2, 1}, 3},
        {"a plateau counts as falling", {1, 2, 3, 4, 4, 4, 4}, 3},
        {"one point", {5}, -1},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ResonancePeakIndex(c.a, int(c.a.size()) - 1), c.peak) << c.what;
    const std::vector<float> shortCurve{1, 2, 3, 4, 3, 2, 1};
    EXPECT_EQ(ResonancePeakIndex(shortCurve, 9), -1) << "a count past the data reads nothing";
}

TEST(ThieleSmall, FreeAirFailuresLeaveNoResonanceBehind)
{
    TSParameters p;
    const Curve one = Flat({8});
    EXPECT_EQ(CalcFreeAirParameters(p, one.View(), 0), 1);
    EXPECT_EQ(p.Fs, 0);

    // No peak: never the first frequency as Fs.
    const Curve rising = Flat({6, 7, 8, 9, 10, 11, 12, 13});
    EXPECT_EQ(CalcFreeAirParameters(p, rising.View(), 0), -1);
    EXPECT_EQ(p.Fs, 0);
    const Curve shortRise = Flat({6, 7, 8, 7, 6, 6, 6, 6});
    EXPECT_EQ(CalcFreeAirParameters(p, shortRise.View(), 0), -1);
    EXPECT_EQ(p.Fs, 0);

    // A phase beyond 90 degrees at the minimum gives no resistance: Re is 0 and the curve unusable.
    Curve reactive = Flat({6, 8, 10, 20, 30, 20, 10, 8, 7, 9});
    reactive.b.assign(reactive.a.size(), 100);
    p = {};
    EXPECT_EQ(CalcFreeAirParameters(p, reactive.View(), 1), -1);
    EXPECT_EQ(p.Re, 0);

    // A given Re above the peak: no resonance (the Q factors would come out negative).
    const Curve low = Flat({6, 8, 10, 12, 14, 12, 10, 8, 7, 9});
    p = {};
    p.Re = 20;
    EXPECT_EQ(CalcFreeAirParameters(p, low.View(), 0), -1);

    // Traces shorter than the count claims are not read.
    Curve cut = Flat({6, 8, 10, 20, 30, 20, 10, 8, 7, 9});
    cut.b.resize(3);
    p = {};
    EXPECT_EQ(CalcFreeAirParameters(p, cut.View(), 0), 1);
}

TEST(ThieleSmall, FreeAirOnAHandMadeCurve)
{
    // Peak 30 at 140 Hz between two 20s; minimum 6 at 100 Hz before it, 7 at 180 Hz after it.
    Curve c = Flat({6, 8, 10, 20, 30, 20, 10, 8, 7, 9});
    c.b[0] = 60;  // Re = 6 x cos(60 degrees) = 3
    TSParameters p;
    ASSERT_EQ(CalcFreeAirParameters(p, c.View(), 0), 0);
    EXPECT_DOUBLE_EQ(p.Re, 3.0);
    // The peak is refined between its neighbours (a parabola over log frequency): a little below
    // 140 Hz, a little above 30 Ohm.
    EXPECT_GT(p.Fs, 139);
    EXPECT_LT(p.Fs, 140);
    EXPECT_GE(p.Zmax, 30);
    EXPECT_LT(p.Zmax, 30.2);
    EXPECT_EQ(p.Zmin, 7);
    EXPECT_DOUBLE_EQ(p.r0, p.Zmax / 3);
    EXPECT_DOUBLE_EQ(p.zCross, std::sqrt(p.r0) * 3);
    // The band edges where the curve crosses zCross (about 9.5): between the 8 and the 10 on each side.
    const double t = (10 - p.zCross) / 2;
    EXPECT_NEAR(p.fLow, std::exp(std::log(120.0) + t * std::log(110.0 / 120)), 1e-9);
    EXPECT_NEAR(p.fHigh, std::exp(std::log(160.0) + t * std::log(170.0 / 160)), 1e-9);
    EXPECT_DOUBLE_EQ(p.Qms, std::sqrt(p.r0) * p.Fs / (p.fHigh - p.fLow));
    EXPECT_DOUBLE_EQ(p.Qes, p.Qms / (p.r0 - 1));
    EXPECT_DOUBLE_EQ(p.Qts, p.Qms * p.Qes / (p.Qms + p.Qes));
    // The curve ends below 1 kHz: the inductance is read at its last point (phase 0 here).
    EXPECT_EQ(p.zAt1k, 9);
    EXPECT_EQ(p.Le1K, 0);

    // A given Re stays unless Re is always measured.
    p = {};
    p.Re = 6.0;
    ASSERT_EQ(CalcFreeAirParameters(p, c.View(), 0), 0);
    EXPECT_EQ(p.Re, 6.0);
    ASSERT_EQ(CalcFreeAirParameters(p, c.View(), 1), 0);
    EXPECT_DOUBLE_EQ(p.Re, 3.0);
}

TEST(ThieleSmall, SecondStepsAndKnownMmsFollowTheirFormulas)
{
    TSParameters base;
    base.Re = 6, base.Fs = 50, base.Qms = 4, base.Qes = 0.4, base.D = 160;
    const double c = SpeedOfSound(20);
    EXPECT_DOUBLE_EQ(c, 343.42);

    // Added mass: the second curve's resonance at 40 Hz.
    const Curve mass = Peaked(40);
    TSParameters p = base;
    ASSERT_EQ(CalcAddedMassParameters(p, mass.View(), 10, 20), 0);
    EXPECT_NEAR(p.fsSecond, 40, 1e-4);
    const double sd = Pi * 0.08 * 0.08;
    EXPECT_DOUBLE_EQ(p.Sd, sd);
    const double mms = 10 / (50.0 * 50 / (p.fsSecond * p.fsSecond) - 1);
    EXPECT_DOUBLE_EQ(p.Mms, mms);
    const double cms = 1e6 / (4 * Pi * Pi * 2500 * mms);
    EXPECT_DOUBLE_EQ(p.Cms, cms);
    EXPECT_DOUBLE_EQ(p.Vas, c * c * 1.18 * cms * sd * sd);
    const double bl = std::sqrt(2 * Pi * 50 * 6 * (mms / 1000) / 0.4);
    EXPECT_DOUBLE_EQ(p.BxL, bl);
    EXPECT_DOUBLE_EQ(p.Res, bl * bl * 4 / (2 * Pi * 50 * mms / 1000));
    EXPECT_DOUBLE_EQ(p.Lces, bl * bl * cms);
    EXPECT_DOUBLE_EQ(p.Cmes, mms / 1000 / (bl * bl) * 1e6);
    EXPECT_DOUBLE_EQ(p.noref, 4 * Pi * Pi * 125000 * p.Vas / (c * c * c * 0.4) / 10);
    EXPECT_DOUBLE_EQ(p.SPL, 10 * std::log10(p.noref / 100) + 112.2);

    // The resonance must move the right way; an equal one is refused by both methods.
    const Curve same = Peaked(50);
    p = base;
    CalcAddedMassParameters(p, same.View(), 10, 20);
    EXPECT_NEAR(p.fsSecond, 50, 1e-4);
    TSParameters equal = base;
    equal.Fs = p.fsSecond;
    p = equal;
    EXPECT_EQ(CalcAddedMassParameters(p, same.View(), 10, 20), 2);
    EXPECT_EQ(p.fsSecond, equal.Fs) << "written before the comparison";
    p = equal;
    EXPECT_EQ(CalcKnownVolumeParameters(p, same.View(), 20, 20), 2);
    p = base;
    EXPECT_EQ(CalcKnownVolumeParameters(p, mass.View(), 20, 20), 2) << "a box never lowers it";

    // Refined between points, two measurements of one curve differ by their noise: a resonance that
    // moved by no more than one point step of its curve (10 % here) counts as not moved at all.
    struct Moved {
        double fsSecond;
        bool box;
        int result;
    };
    for (const Moved &m : {Moved{46, false, 2}, Moved{45, false, 0}, Moved{54, true, 2}, Moved{56, true, 0}}) {
        p = base;
        const Curve second = Peaked(m.fsSecond);
        EXPECT_EQ(m.box ? CalcKnownVolumeParameters(p, second.View(), 20, 20)
                        : CalcAddedMassParameters(p, second.View(), 10, 20),
                  m.result)
            << m.fsSecond;
        EXPECT_EQ(p.Mms > 0, m.result == 0) << m.fsSecond << ": no parameters without a moved resonance";
    }

    // Known volume: 60 Hz in the box.
    const Curve box = Peaked(60);
    p = base;
    ASSERT_EQ(CalcKnownVolumeParameters(p, box.View(), 20, 20), 0);
    EXPECT_NEAR(p.fsSecond, 60, 1e-4);
    EXPECT_DOUBLE_EQ(p.Vas, (p.fsSecond * p.fsSecond / 2500 - 1) * 20);
    EXPECT_DOUBLE_EQ(p.Cms, p.Vas / (1.18 * c * c * sd * sd));
    EXPECT_DOUBLE_EQ(p.Mms, 1e6 / (4 * Pi * Pi * 2500 * p.Cms));

    // No peak on the second curve is a faulty measurement, not a resonance at its first point.
    const Curve rising = Flat({6, 7, 8, 9, 10, 11, 12, 13});
    p = base;
    EXPECT_EQ(CalcAddedMassParameters(p, rising.View(), 10, 20), 1);
    EXPECT_EQ(CalcKnownVolumeParameters(p, rising.View(), 20, 20), 1);

    // Known Mms: the air load of a 250 mm cone.
    p = base;
    p.D = 250;
    ASSERT_EQ(CalcKnownMmsParameters(p, 20, 20), 0);
    EXPECT_DOUBLE_EQ(p.Mms, 26.15625);
    p = base;
    p.Qes = 0;
    EXPECT_EQ(CalcKnownMmsParameters(p, 20, 20), 1) << "no electrical Q";
    p = base;
    p.Fs = 0;
    EXPECT_EQ(CalcKnownMmsParameters(p, 20, 20), 1) << "no resonance";
}

TEST(ThieleSmall, ModelCurvesGiveTheModelsParameters)
{
    // Drivers of different size and Q, sampled as a 1/48-octave measurement samples them.
    const LoopbackDut drivers[] = {
        Speaker(6.0, 0.3e-3, 50, 4, 0.4),
        Speaker(6.5, 0.5e-3, 40, 3, 0.5),
        Speaker(3.2, 0.1e-3, 120, 6, 0.8),
        Speaker(7.2, 1.0e-3, 28, 2.5, 0.3),
    };
    for (const LoopbackDut &d : drivers) {
        SCOPED_TRACE(testing::Message() << "Fs " << d.fs << " Qms " << d.qms << " Qes " << d.qes);
        const Curve free = Model(d);
        TSParameters p;
        ASSERT_EQ(CalcFreeAirParameters(p, free.View(), 1), 0);
        const double qts = d.qms * d.qes / (d.qms + d.qes);
        EXPECT_NEAR(p.Fs, d.fs, 0.002 * d.fs);
        EXPECT_NEAR(p.Re, d.re, 0.01 * d.re);
        EXPECT_NEAR(p.Qms, d.qms, 0.03 * d.qms);
        EXPECT_NEAR(p.Qes, d.qes, 0.03 * d.qes);
        EXPECT_NEAR(p.Qts, qts, 0.03 * qts);
        // The inductance of the whole reactance at the point nearest 1 kHz, the motional part's included.
        std::size_t i1k = 0;
        for (std::size_t i = 0; i < free.x.size(); ++i)
            if (std::fabs(free.x[i] - 1000) < std::fabs(free.x[i1k] - 1000))
                i1k = i;
        const double le1k = LoudspeakerImpedance(d, free.x[i1k]).imag() / (2 * Pi * free.x[i1k]) * 1000;
        EXPECT_NEAR(p.Le1K, le1k, 1e-4);

        // The same driver with its own moving mass added, and in a box of its own Vas.
        const double mms = 20, d_mm = 160, c = SpeedOfSound(20);
        const double cms = 1e6 / (4 * Pi * Pi * d.fs * d.fs * mms);  // mm/N
        const double sd = Pi * std::pow(d_mm / 2000, 2);
        const double vas = c * c * 1.18 * cms * sd * sd;
        LoopbackDut loaded = d;
        loaded.mms = mms, loaded.mass = mms;
        TSParameters m = p;
        m.D = d_mm;
        ASSERT_EQ(CalcAddedMassParameters(m, Model(loaded).View(), mms, 20), 0);
        EXPECT_NEAR(m.Mms, mms, 0.05 * mms);
        EXPECT_NEAR(m.Vas, vas, 0.05 * vas);
        LoopbackDut boxed = d;
        boxed.vas = vas, boxed.box = vas;
        TSParameters v = p;
        v.D = d_mm;
        ASSERT_EQ(CalcKnownVolumeParameters(v, Model(boxed).View(), vas, 20), 0);
        EXPECT_NEAR(v.Vas, vas, 0.05 * vas);
        EXPECT_NEAR(v.Mms, mms, 0.05 * mms);
    }
}
