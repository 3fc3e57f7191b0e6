// The oscilloscope's arithmetic: capture buffer sizes, channel ranges, the math channel and the
// trigger search.
#include "dsp/Scopetrace.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <vector>

namespace {

TEST(ScopeTrace, CaptureBuffersHoldDepthDiv8ScreensButNeverLessThanTheMinimum)
{
    struct Case {
        double rate;
        int bits, timeBase;
        double blockBytes;
        int bufferFrames, windowFrames, screenFrames;
    };
    const Case cases[] = {
        {48000, 16, 7, 7680, 1920, 1920, 960},          // 2 ms/div: two screens of frames
        {48000, 24, 7, 17280, 2880, 1920, 960},         // three screens at 24 bits
        {48000, 32, 7, 30720, 3840, 1920, 960},         // four at 32 bits
        {48000, 16, 0, 38.4, 480, 9, 4},                // 0.01 ms/div: 9 frames, raised to 10 ms
        {44100, 16, 13, 705600, 176400, 176400, 88200}, // 200 ms/div
        {192000, 32, 13, 12288000, 1536000, 768000, 384000},
        {96000, 16, 6, 7680, 1920, 1920, 960},          // 1 ms/div at 96 kHz: 20 ms, above the minimum
        {96000, 16, 3, 768, 960, 192, 96},              // 0.1 ms/div: 2 ms raised to 10 ms
        {96000, 16, 1, 153.6, 960, 38, 19},             // 0.02 ms/div
    };
    for (const Case &c : cases) {
        const ScopeCaptureSize s = ScopeCaptureBufferSize(c.rate, c.bits, c.timeBase);
        const std::string what = std::to_string(int(c.rate)) + " Hz, " + std::to_string(c.bits) + " bits, index " +
                                 std::to_string(c.timeBase);
        EXPECT_DOUBLE_EQ(s.blockBytes, c.blockBytes) << what;
        EXPECT_EQ(s.bufferFrames, c.bufferFrames) << what;
        EXPECT_EQ(s.bufferBytes, c.bufferFrames * 2 * c.bits / 8) << what;
        EXPECT_EQ(s.windowFrames, c.windowFrames) << what;
        EXPECT_EQ(ScopeScreenFrames(c.rate, c.timeBase), c.screenFrames) << what;
    }
    // Without a minimum the block itself, in whole frames: 38.4 bytes hold 9 frames.
    const ScopeCaptureSize bare = ScopeCaptureBufferSize(48000, 16, 0, 0.0);
    EXPECT_EQ(bare.bufferFrames, 9);
    EXPECT_EQ(bare.bufferBytes, 36);
    // Table ends: an index outside takes the nearest entry.
    EXPECT_DOUBLE_EQ(ScopeSecondsPerDivision(-3), 0.00001);
    EXPECT_DOUBLE_EQ(ScopeSecondsPerDivision(99), 0.2);
    EXPECT_DOUBLE_EQ(ScopeVoltsPerDivision(10), 0.2);
    EXPECT_DOUBLE_EQ(ScopeVoltsPerDivision(99), 5);
}

TEST(ScopeTrace, HalfRangeIsVoltsOnlyWithARealCalibration)
{
    EXPECT_FALSE(ScopeCalibrated(0, 0.5));
    EXPECT_FALSE(ScopeCalibrated(1, 1.0)) << "a factor of exactly 1 counts as uncalibrated";
    EXPECT_TRUE(ScopeCalibrated(1, 0.5));

    const ScopeRange raw = ScopeChannelRange(10, false, 0);
    EXPECT_DOUBLE_EQ(raw.halfRange, 10240);  // 5 x 2^11 raw units
    EXPECT_DOUBLE_EQ(raw.min, -10240);
    EXPECT_DOUBLE_EQ(raw.span, 20480);
    EXPECT_DOUBLE_EQ(ScopeChannelRange(14, false, 0).halfRange, 5 * 32768.0);
    EXPECT_DOUBLE_EQ(ScopeChannelRange(0, false, 0).halfRange, 10);
    const ScopeRange volts = ScopeChannelRange(10, true, 50);
    EXPECT_DOUBLE_EQ(volts.halfRange, 1.0);  // 5 x 200 mV
    EXPECT_DOUBLE_EQ(volts.PerDivision(), 0.2);
    EXPECT_DOUBLE_EQ(volts.pos, 0.5);

    // Heights in a plot 100 pixels high: the top edge is halfRange, the zero line moves up with pos.
    EXPECT_DOUBLE_EQ(raw.Y(10240, 100), 0);
    EXPECT_DOUBLE_EQ(raw.Y(0, 100), 50);
    EXPECT_DOUBLE_EQ(raw.Y(-10240, 100), 100);
    EXPECT_DOUBLE_EQ(volts.Y(0, 100), 25);
}

TEST(ScopeTrace, MathChannelScalesTheProductByItsOwnDivisionAndNeverGivesInfinity)
{
    struct Case {
        int operation;
        bool inverse;
        float expected;
    };
    const Case cases[] = {
        {0, false, 0}, {1, false, 5}, {2, false, 5}, {3, false, -1}, {4, false, 1},
        {5, false, 3},  // 2 x 3 / 2
        {6, true, -3}, {3, true, 1}, {9, false, 0},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ScopeMathValue(c.operation, 2, 3, 2.0, c.inverse), c.expected) << c.operation;
    EXPECT_TRUE(std::isnan(ScopeMathValue(5, 2, 3, 0.0, false))) << "no division by zero";
    const float huge = std::numeric_limits<float>::max();
    EXPECT_TRUE(std::isnan(ScopeMathValue(5, huge, huge, 1.0, false))) << "overflow is not drawn";
    EXPECT_TRUE(std::isnan(ScopeMathValue(1, huge, huge, 1.0, false)));

    // One division of A times one division of B shows one division on the math channel.
    const double perDivision = ScopeChannelRange(10, false, 0).PerDivision();
    EXPECT_FLOAT_EQ(ScopeMathValue(5, float(perDivision), float(perDivision), perDivision, false), perDivision);

    std::vector<float> a{1, 2, 3}, b{4, 5}, out(3, 7);
    ScopeMathTrace(3, false, 1, a, b, out);
    EXPECT_EQ(out, (std::vector<float>{-3, -3, 7})) << "no value past the shorter trace";
}

TEST(ScopeTrace, TriggerLevelFollowsTheChannelsInversion)
{
    const ScopeRange r = ScopeChannelRange(10, false, 0);
    EXPECT_DOUBLE_EQ(ScopeTriggerLevel(r, 20, false), 2048);
    EXPECT_DOUBLE_EQ(ScopeTriggerLevel(r, 20, true), -2048);
    EXPECT_DOUBLE_EQ(ScopeTriggerThreshold(r, 1), 204.8);
    EXPECT_DOUBLE_EQ(ScopeTriggerThreshold(r, 100), 20480);
}

TEST(ScopeTrace, TriggerSearch)
{
    // A sine of 48 frames a period, crossing 0 between frames: it falls through 0 at frame 12 and
    // rises at frame 36.
    std::vector<float> sine(200);
    for (std::size_t i = 0; i < sine.size(); ++i)
        sine[i] = float(1000 * std::cos(2 * std::numbers::pi * (double(i) + 0.5) / 48));
    const std::vector<float> step{0, 0, 5, 5, 5};        // one step of 5 through 2.5
    const std::vector<float> atLevel{-1, 0, 1};          // touches the level exactly at frame 1
    std::vector<float> square(100);
    for (std::size_t i = 0; i < square.size(); ++i)
        square[i] = (i / 10) % 2 ? 1000.0f : -1000.0f;

    struct Case {
        const char *what;
        const std::vector<float> &source;
        float sign;
        double level, threshold;
        bool rising;
        int screenFrames;
        bool found;
        int frame;
    };
    const Case cases[] = {
        {"rising sine", sine, 1, 0, 200, true, 100, true, 36},
        {"falling sine", sine, 1, 0, 200, false, 100, true, 12},
        {"inverted source falls where it rose", sine, -1, 0, 200, false, 100, true, 36},
        {"rising above a level", sine, 1, 500, 200, true, 100, true, 40},
        {"a step exactly of the threshold", step, 1, 2.5, 5, true, 4, true, 2},
        {"a step just above it", step, 1, 2.5, 4.99, true, 4, false, 5},
        {"a frame exactly at the level", atLevel, 1, 0, 10, true, 2, true, 1},
        {"a square wave jumping through", square, 1, 0, 200, true, 90, false, 91},
        {"the same falling", square, 1, 0, 200, false, 90, false, 91},
        {"only frames 1 .. N are searched", sine, 1, 0, 200, true, 30, false, 31},
        {"running out of frames", step, 1, 100, 1000, true, 50, false, 51},
    };
    for (const Case &c : cases) {
        const ScopeTrigger t = ScopeFindTrigger(c.source, c.sign, c.level, c.threshold, c.rising, c.screenFrames);
        EXPECT_EQ(t.found, c.found) << c.what;
        EXPECT_EQ(t.frame, c.frame) << c.what;
    }
    EXPECT_FALSE(ScopeFindTrigger({}, 1, 0, 1, true, 10).found);
    const std::vector<float> nan{-1, NAN, 1, -1, 1};
    EXPECT_EQ(ScopeFindTrigger(nan, 1, 0, 10, true, 4).frame, 4) << "a NaN frame never triggers";
}

}  // namespace
