// The analyzer's cursor arithmetic, the band slots of its fractional-octave limit lines and the
// ranges its sheet refuses. (The mouse and the sheets in the running frame: tests/app.)
#include "instruments/analyzer/Analyzerinteraction.h"
#include "instruments/analyzer/Analyzersheets.h"

#include <gtest/gtest.h>

#include <limits>

// The expected bin is the frequency divided by df, rounded, and held to 0 .. N/2. The halfway
// point between bins 85 and 86 is 85.5 x 11.71875 = 1001.95 Hz, so 1001.9 Hz gives 85 and 1002 Hz
// gives 86.
TEST(AnalyzerCursor, NarrowbandTakesTheNearestBinWithinTheSpectrum)
{
    struct Case {
        double frequency;
        int bin;
    };
    // 48 kHz, N = 4096: df = 11.71875 Hz.
    const Case cases[] = {
        {1000, 85},          // 85 x df = 996.1 Hz is nearer than 1007.8 Hz
        {1001.9, 85},        {1002, 86}, {0, 0}, {-300, 0},
        {30000, 2048},       // above half the rate: the last bin
        {std::numeric_limits<double>::quiet_NaN(), 0},
    };
    for (const Case &c : cases)
        EXPECT_EQ(NarrowbandCursorBin(c.frequency, 48000, 4096), c.bin) << c.frequency;
    // Without a transform length or a sampling rate there is no bin width, and the answer is bin
    // 0.
    EXPECT_EQ(NarrowbandCursorBin(1000, 48000, 0), 0);
    EXPECT_EQ(NarrowbandCursorBin(1000, 0, 4096), 0);
}

TEST(AnalyzerCursor, BandSlotsSplitThePlotEvenly)
{
    // 32 slots over 480 pixels from x = 60: 15 pixels each.
    EXPECT_EQ(BandSlotAt(60, 60, 480, 32), 0);
    // Pixel 74 is 14 pixels in, the last one of slot 0; pixel 75 is exactly one slot width in and
    // opens slot 1.
    EXPECT_EQ(BandSlotAt(74, 60, 480, 32), 0);
    EXPECT_EQ(BandSlotAt(75, 60, 480, 32), 1);
    EXPECT_EQ(BandSlotAt(10, 60, 480, 32), 0) << "left of the plot";
    // 600 is 540 pixels in, which would be slot 36; the result is held at the last slot, 31.
    EXPECT_EQ(BandSlotAt(600, 60, 480, 32), 31) << "right of the plot";
    EXPECT_EQ(BandSlotAt(100, 60, 480, 0), 0);
}

TEST(AnalyzerLimits, NewLinesOfTheBandPlotSitOnWholeSlotsInFromBothEnds)
{
    // The points equal the fifths of the slot count, rounded: 32 / 5 gives 6.4, 12.8, 19.2 and
    // 25.6, hence 6, 13, 19 and 26.
    EXPECT_EQ(BandSlotLimitPoints(32), (std::array<float, 4>{6, 13, 19, 26}));
    EXPECT_EQ(BandSlotLimitPoints(10), (std::array<float, 4>{2, 4, 6, 8}));
    for (int n = 0; n <= 64; ++n) {
        const std::array<float, 4> p = BandSlotLimitPoints(n);
        EXPECT_TRUE(p[0] < p[1] && p[1] < p[2] && p[2] < p[3]) << n;
        // Four different whole slots need at least four slots, so below that only the rising order
        // is asked for, not that the last point lies inside the plot.
        if (n >= 4) {
            EXPECT_LE(p[3], n - 1) << n;
        }
    }
}

TEST(AnalyzerRangesSheet, RefusesWhatThePlotCannotShowAndKeepsTheRest)
{
    const AnalyzerRanges current;  // log 10 .. 20000 Hz, -100 .. 0 dB, 60 .. 120 dB SPL, +-180 deg
    struct Case {
        const char *what;
        AnalyzerRanges edited;
        AnalyzerRanges taken;
        int refusals;
    };
    // Each case starts from a copy of the current ranges, so the fields it doesn't name keep their
    // current values in both the input and the expectation.
    const auto with = [&](auto change) {
        AnalyzerRanges r = current;
        change(r);
        return r;
    };
    // A bad pair falls back to the current values as a whole and counts as one refusal, while
    // other fields of the same edit are still taken. The equal levels and the swapped phase are
    // two pairs, hence 2.
    const Case cases[] = {
        {"all good", with([](AnalyzerRanges &r) { r.frequencyMin = 100, r.levelMaxdB = -10; }),
         with([](AnalyzerRanges &r) { r.frequencyMin = 100, r.levelMaxdB = -10; }), 0},
        {"frequency min above max", with([](AnalyzerRanges &r) { r.frequencyMin = 30000, r.plotMode = 1; }),
         with([](AnalyzerRanges &r) { r.plotMode = 1; }), 1},
        {"log axis from 0", with([](AnalyzerRanges &r) { r.frequencyMin = 0; }), current, 1},
        {"log chosen while min is 0",
         with([](AnalyzerRanges &r) { r.frequencyAxisLog = 1, r.frequencyMin = 0; }), current, 1},
        {"linear from 0", with([](AnalyzerRanges &r) { r.frequencyAxisLog = 0, r.frequencyMin = 0; }),
         with([](AnalyzerRanges &r) { r.frequencyAxisLog = 0, r.frequencyMin = 0; }), 0},
        {"equal levels and swapped phase",
         with([](AnalyzerRanges &r) { r.levelMindB = -20, r.levelMaxdB = -20, r.phaseMin = 90, r.phaseMax = -90; }),
         current, 2},
        {"dB SPL not a number",
         with([](AnalyzerRanges &r) { r.levelMaxdBSpl = std::numeric_limits<double>::infinity(); }), current, 1},
    };
    for (const Case &c : cases) {
        QStringList refused;
        const AnalyzerRanges r = CheckedRanges(1, c.edited, current, refused);
        EXPECT_EQ(refused.size(), c.refusals) << c.what;
        EXPECT_EQ(r.plotMode, c.taken.plotMode) << c.what;
        EXPECT_EQ(r.frequencyAxisLog, c.taken.frequencyAxisLog) << c.what;
        EXPECT_EQ(r.frequencyMin, c.taken.frequencyMin) << c.what;
        EXPECT_EQ(r.frequencyMax, c.taken.frequencyMax) << c.what;
        EXPECT_EQ(r.levelMindB, c.taken.levelMindB) << c.what;
        EXPECT_EQ(r.levelMaxdB, c.taken.levelMaxdB) << c.what;
        EXPECT_EQ(r.levelMaxdBSpl, c.taken.levelMaxdBSpl) << c.what;
        EXPECT_EQ(r.phaseMin, c.taken.phaseMin) << c.what;
        EXPECT_EQ(r.phaseMax, c.taken.phaseMax) << c.what;
    }

    // The band analyzer has no frequency axis of its own to refuse.
    QStringList refused;
    // A minimum of -5 Hz passes without a refusal for subkind 2. The one refusal is the dB SPL
    // pair, where 130 lies above the maximum of 120, so the minimum returns to 60.
    AnalyzerRanges rta = current;
    rta.frequencyMin = -5;
    rta.levelMindBSpl = 130;
    const AnalyzerRanges r = CheckedRanges(2, rta, current, refused);
    EXPECT_EQ(refused.size(), 1);
    EXPECT_EQ(r.levelMindBSpl, 60);
}
