// The sound pressure level of a frequency response by its three methods and units.
#include "dsp/Spllevel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

// Paired by index with the levels of each case. The 200 Hz to 800 Hz band therefore covers the
// ramp's 70, 80 and 90.
const std::vector<float> X{100, 200, 400, 800, 1600};

// Gives the source five frequencies whatever the length of levels. Sensitivity is in mV/Pa and
// gain in dB; gain comes last, so a caller that sets it must pass the sensitivity too.
std::optional<double> Spl(const std::vector<float> &levels, int unit, int method, double f1 = 0, double f2 = 0,
                          double sensitivity = 10, double gain = 0)
{
    splsource s;
    s.frequencies = X;
    s.levels = levels;
    s.magnitudeUnit = unit;
    s.microphoneSensitivity = sensitivity;
    s.preamplifierGain = gain;
    return ComputeSpl(s, method, f1, f2);
}

TEST(SplLevelTest, MethodsUnitsAndEmptySelections)
{
    const std::vector<float> flat(5, -20.0f);
    const std::vector<float> ramp{60, 70, 80, 90, 100};
    const double worked = 20 * std::log10(10 / 0.00002);  // 113.979 dB: 0.1 V at 10 mV/Pa is 10 Pa
    struct Case {
        const char *what;
        const std::vector<float> &levels;
        int unit, method;
        double f1, f2, gain;
        std::optional<double> expected;
    };
    // A Case holds its levels by reference, so flat and ramp must outlive the loop.
    for (const Case &c : {
             // The band row reaches 80 only with both edges counted: without 200 Hz the mean would
             // be 85, without 800 Hz it would be 75. The 20 dB preamplifier row divides 10 Pa by
             // ten, giving 93.979 dB.
             Case{"average of a flat -20 dBV", flat, 1, SplAverageAll, 0, 0, 0, worked},
             Case{"the same in dBu is 2.218 dB lower", flat, 2, SplAverageAll, 0, 0, 0, worked - 2.218487499},
             Case{"Ohm is taken as dBV", flat, 0, SplAverageAll, 0, 0, 0, worked},
             Case{"a 20 dB preamplifier", flat, 1, SplAverageAll, 0, 0, 20, worked - 20},
             Case{"dB SPL: the mean as it is", ramp, 3, SplAverageAll, 0, 0, 0, 80},
             Case{"the last point counts too", ramp, 3, SplAtFrequency, 1600, 0, 0, 100},
             Case{"between two points: the upper", ramp, 3, SplAtFrequency, 250, 0, 0, 80},
             Case{"on a point: that point", ramp, 3, SplAtFrequency, 200, 0, 0, 70},
             Case{"a band", ramp, 3, SplAverageBand, 200, 800, 0, 80},
             Case{"a band of one point", ramp, 3, SplAverageBand, 400, 400, 0, 80},
             Case{"no point above freq.1", ramp, 3, SplAtFrequency, 2000, 0, 0, std::nullopt},
             Case{"an empty band", ramp, 3, SplAverageBand, 450, 500, 0, std::nullopt},
             Case{"method None", ramp, 3, SplNone, 0, 0, 0, std::nullopt},
         }) {
        SCOPED_TRACE(c.what);
        const std::optional<double> got = Spl(c.levels, c.unit, c.method, c.f1, c.f2, 10, c.gain);
        // A mismatch ends the test here, so expected surely holds a value when it is dereferenced
        // below.
        ASSERT_EQ(got.has_value(), c.expected.has_value());
        if (got) {
            EXPECT_NEAR(*got, *c.expected, 1e-9);
        }
    }
    // Ties the formula behind the expected values to a figure worked out separately.
    EXPECT_NEAR(worked, 113.979, 0.0005);
    // Only the levels are empty here; the frequencies still hold five points.
    EXPECT_FALSE(Spl({}, 1, SplAverageAll).has_value()) << "an empty trace";
    EXPECT_FALSE(Spl(flat, 1, SplAverageAll, 0, 0, 0).has_value()) << "no sensitivity gives no level";
}

}  // namespace
