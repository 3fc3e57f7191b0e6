// Limit lines: the point operations, default points, the pass/fail check and an instrument's lines.
#include "Frameworktesthelpers.h"
#include "framework/Instrumentdata.h"
#include "framework/Limits.h"
#include "framework/Plotbuffer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace {

// lastIndex is the number of points less one, so three frequencies give 2. Both vectors must have
// the same length, as point i is frequencies[i] with levels[i].
TLimit Line(int id, const std::vector<float> &frequencies, const std::vector<float> &levels)
{
    TLimit line(id, int(frequencies.size()) - 1);
    line.frequencies = frequencies;
    line.levels = levels;
    return line;
}

// traceCount also holds the last index, not the number of points: four x values give 3. An omitted
// b becomes zeros as long as a, so channel B then has data and is not taken for missing.
TInstrumentData Traces(const std::vector<float> &x, const std::vector<float> &a,
                       const std::vector<float> &b = {})
{
    TInstrumentData d;
    d.traceX = x;
    d.traceA = a;
    d.traceB = b.empty() ? std::vector<float>(a.size(), 0.0f) : b;
    d.traceCount = int(x.size()) - 1;
    return d;
}

constexpr float NaN = std::numeric_limits<float>::quiet_NaN();

}  // namespace

// One line is carried through every step, so each expectation builds on the insertions before it.
TEST(LimitLine, InsertKeepsFrequencyOrderAndReplacesAnExistingFrequency)
{
    TLimit line = Line(1, {100, 200, 400, 800}, {0, 1, 2, 3});
    // Selecting a point other than the one replaced shows that replacing a level leaves the
    // selection alone, while a real insertion selects the new point.
    line.selectedPoint = 3;
    line.InsertPoint(200, 9);
    EXPECT_EQ(line.lastIndex, 3);
    EXPECT_EQ(line.levels, (std::vector<float>{0, 9, 2, 3}));
    EXPECT_EQ(line.selectedPoint, 3);
    // 300 goes between 200 and 400, at index 2, and the selection follows it there.
    line.InsertPoint(300, 5);
    EXPECT_EQ(line.frequencies, (std::vector<float>{100, 200, 300, 400, 800}));
    EXPECT_EQ(line.selectedPoint, 2);
    // The two ends: 50 becomes index 0 and pushes the others up, then 900 is appended as index 6.
    // That makes seven points and selects the last.
    line.InsertPoint(50, 7);
    line.InsertPoint(900, 8);
    EXPECT_EQ(line.frequencies, (std::vector<float>{50, 100, 200, 300, 400, 800, 900}));
    EXPECT_EQ(line.lastIndex, 6);
    EXPECT_EQ(line.selectedPoint, 6);
    // NaN compares false with every frequency, so it has no place in the order. Letting it in
    // would break the ascending order the line relies on.
    line.InsertPoint(std::nan(""), 1);  // cannot be placed
    EXPECT_EQ(line.lastIndex, 6);
}

// Deletion is refused at four points, so it cannot take a line below four. Five points with a
// selection is the smallest case that works.
TEST(LimitLine, DeleteNeedsFivePointsAndASelection)
{
    TLimit four = Line(1, {1, 2, 3, 4}, {0, 0, 0, 0});
    four.selectedPoint = 1;
    four.DeleteSelectedPoint();
    EXPECT_EQ(four.PointCount(), 4);

    TLimit five = Line(1, {1, 2, 3, 4, 5}, {0, 1, 2, 3, 4});
    five.selectedPoint = -1;
    five.DeleteSelectedPoint();
    EXPECT_EQ(five.PointCount(), 5);
    five.selectedPoint = 1;
    five.DeleteSelectedPoint();
    EXPECT_EQ(five.frequencies, (std::vector<float>{1, 3, 4, 5}));
    EXPECT_EQ(five.lastIndex, 3);
    // The index stays at 1 and now stands for the point after the deleted one, 3 Hz instead of 2
    // Hz.
    EXPECT_EQ(five.selectedPoint, 1);

    TLimit last = Line(1, {1, 2, 3, 4, 5}, {0, 1, 2, 3, 4});
    last.selectedPoint = 4;
    last.DeleteSelectedPoint();
    // Index 4 no longer exists once the last of five points is deleted, so the selection is
    // cleared and does not point past the end.
    EXPECT_EQ(last.selectedPoint, -1);
}

// A frequency that reaches or passes a neighbour is refused and the old one kept, not clamped to
// the nearest allowed value: moving 300 to 400 leaves 300. Equality is refused too, because two
// points at one frequency would leave a segment of zero width. The first and last points have a
// neighbour on one side only, so the first may even go to -5.
TEST(LimitLine, MoveKeepsFrequenciesStrictlyBetweenTheNeighbours)
{
    struct Case {
        int point;
        double frequency;
        float expected;
    };
    const Case cases[] = {
        {2, 350, 350}, {2, 400, 300}, {2, 500, 300}, {2, 200, 300},  // between 200 and 400 only
        {0, 150, 150}, {0, 200, 100}, {0, -5, -5},                   // first: below the second
        {3, 401, 401}, {3, 400, 400}, {3, 300, 400},                 // last: above the one before
    };
    for (const Case &c : cases) {
        TLimit line = Line(1, {100, 200, 300, 400}, {0, 0, 0, 0});
        line.selectedPoint = c.point;
        line.MoveSelectedPoint(c.frequency, 7);
        EXPECT_EQ(line.frequencies[std::size_t(c.point)], c.expected) << c.point << " to " << c.frequency;
        // The level is taken over in each case, also where the frequency was refused.
        EXPECT_EQ(line.levels[std::size_t(c.point)], 7);
    }
    TLimit none = Line(1, {100, 200}, {0, 0});
    // With no point selected the call must change nothing. An index of -1 must not reach the
    // vectors.
    none.selectedPoint = -1;
    none.MoveSelectedPoint(150, 7);
    EXPECT_EQ(none.levels, (std::vector<float>{0, 0}));
}

// The selected point is brought to the given level and the others move by the same difference:
// from 5 to 8 is +3, so 0, 5, -2 become 3, 8, 1.
TEST(LimitLine, ShiftKeepsTheShape)
{
    TLimit line = Line(1, {1, 2, 3}, {0, 5, -2});
    line.selectedPoint = 1;
    line.ShiftLevels(8);
    EXPECT_EQ(line.levels, (std::vector<float>{3, 8, 1}));
    // Without a selected point there is no level to measure the difference from, so the line stays
    // as it was.
    line.selectedPoint = -1;
    line.ShiftLevels(0);
    EXPECT_EQ(line.levels, (std::vector<float>{3, 8, 1}));
}

TEST(LimitLine, SelectPointInABox)
{
    TLimit line = Line(1, {100, 200, 300, 400}, {0, 10, 20, 30});
    // The arguments are lowest and highest frequency, then lowest and highest level. 200 and 300
    // Hz are both within the frequencies, but only 300 has a level, 20, between 15 and 25.
    line.SelectPointIn(150, 350, 15, 25);
    EXPECT_EQ(line.selectedPoint, 2);
    // A box that holds no point clears the earlier selection; it does not keep it.
    line.SelectPointIn(150, 350, 40, 50);  // right frequencies, wrong levels
    EXPECT_EQ(line.selectedPoint, -1);
    line.SelectPointIn(500, 600, 0, 100);
    EXPECT_EQ(line.selectedPoint, -1);
}

TEST(LimitLine, DefaultFrequenciesAlwaysAscendStrictly)
{
    using F = std::array<float, 4>;
    // The values match twice and ten times the low end, then a tenth and half of the high end: 2 x
    // 10, 10 x 10, 20000 / 10, 20000 / 2.
    EXPECT_EQ(DefaultLimitFrequencies(10, 20000), (F{20, 100, 2000, 10000}));
    // 200, 1000, 100, 500 would not ascend: evenly spaced inside 100..1000 instead.
    EXPECT_EQ(DefaultLimitFrequencies(100, 1000), (F{280, 460, 640, 820}));
    // A low end of 0 would make the first two values both 0, so the even spacing applies again, in
    // steps of 20000 / 5.
    EXPECT_EQ(DefaultLimitFrequencies(0, 20000), (F{4000, 8000, 12000, 16000}));
    // Empty, reversed, negative, NaN and huge ranges. At 1e30 a small step added to a float is
    // lost in rounding and neighbours would come out equal, so the spacing has to grow with the
    // magnitude.
    for (const auto &[low, high] : {std::pair{5.0, 5.0}, std::pair{20000.0, 10.0}, std::pair{-1.0, 1.0},
                                    std::pair{std::nan(""), 100.0}, std::pair{1e30, 1e30}}) {
        const F f = DefaultLimitFrequencies(low, high);
        EXPECT_TRUE(std::isfinite(f[0]) && f[0] < f[1] && f[1] < f[2] && f[2] < f[3]) << low << ".." << high;
    }
}

TEST(CheckLimitLines, InterpolatedMode)
{
    // Upper line from (100 Hz, 0) to (1000 Hz, 9): 4 at 500 Hz.
    const TLimit upper = Line(1, {100, 1000}, {0, 9});
    // The lower line is flat at -10, far below most of the traces, so each case can break one line
    // without touching the other.
    const TLimit lower = Line(2, {100, 1000}, {-10, -10});
    // 50 and 2000 Hz lie outside both lines on purpose: values there must have no effect on the
    // result, not even 99 or NaN.
    const std::vector<float> x{50, 100, 500, 1000, 2000};
    struct Case {
        const char *what;
        std::vector<float> a;
        int expected;
    };
    // 0 means passed and -1 failed. A level equal to the limit passes, so 4 at 500 Hz is accepted
    // and 4.01 is not. NaN needs a test of its own in the check, because every comparison with it
    // is false and it would otherwise slip through as no violation.
    const Case cases[] = {
        {"exactly on the line passes", {0, 0, 4, 9, 0}, 0},
        {"above the interpolated limit fails", {0, 0, 4.01f, 9, 0}, -1},
        {"outside the line's range is not judged", {99, 0, 0, 0, 99}, 0},
        {"on the last point passes", {0, 0, 0, 9, 0}, 0},
        {"above the last point fails", {0, 0, 0, 9.5f, 0}, -1},
        {"below the lower line fails", {0, -10.5f, 0, 0, 0}, -1},
        {"a judged NaN fails", {0, 0, NaN, 0, 0}, -1},
        {"a NaN outside the lines is not judged", {NaN, 0, 0, 0, NaN}, 0},
    };
    for (const Case &c : cases)
        EXPECT_EQ(CheckLimitLines(&upper, &lower, Traces(x, c.a), 1, 0), c.expected) << c.what;
    // A null pointer stands for a line that is not there; the other one is then judged alone.
    EXPECT_EQ(CheckLimitLines(&upper, nullptr, Traces(x, {0, 0, 0, 0, 0}), 1, 0), 0);
    EXPECT_EQ(CheckLimitLines(nullptr, &lower, Traces(x, {0, 0, 0, 0, 0}), 1, 0), 0);
}

TEST(CheckLimitLines, ATraceOnASlopedLineInItsOwnPrecisionPasses)
{
    // At 400 Hz the lines stand at +-1/3, which a float trace holds as +-0.33333334.
    const TLimit upper = Line(1, {100, 1000}, {0, 1});
    const TLimit lower = Line(2, {100, 1000}, {0, -1});
    const std::vector<float> x{100, 400, 1000};
    // Rounded to float, a third is slightly larger than the double 1/3. Comparing the trace with a
    // limit computed in double would therefore fail a trace that lies on the line.
    const float third = float(1.0 / 3.0);
    EXPECT_EQ(CheckLimitLines(&upper, nullptr, Traces(x, {0, third, 1}), 1, 0), 0);
    EXPECT_EQ(CheckLimitLines(nullptr, &lower, Traces(x, {0, -third, -1}), 1, 0), 0);
    // One float step beyond the line already fails, so the rounding is allowed for by comparing in
    // float and not by a wider tolerance.
    EXPECT_EQ(CheckLimitLines(&upper, nullptr, Traces(x, {0, std::nextafter(third, 1.0f), 1}), 1, 0), -1);
    EXPECT_EQ(CheckLimitLines(nullptr, &lower, Traces(x, {0, std::nextafter(-third, -1.0f), -1}), 1, 0), -1);
}

TEST(CheckLimitLines, ChannelsJudged)
{
    const TLimit upper = Line(1, {100, 1000}, {0, 0});
    // quiet lies exactly on the upper line and passes; loud exceeds it by 1 at 500 Hz only. Each
    // case thus fails only through a channel that is both loud and judged.
    const std::vector<float> x{100, 500, 1000}, quiet{0, 0, 0}, loud{0, 1, 0};
    struct Case {
        int channelsMode;
        bool aLoud, bLoud;
        int expected;
    };
    const Case cases[] = {
        {1, true, false, -1}, {1, false, true, 0},   // A only
        {2, true, false, 0},  {2, false, true, -1},  // B only
        {3, true, false, -1}, {3, false, true, -1},  // both
        {5, true, false, -1}, {5, false, true, 0},   // a combination: its result is in A
        {0, true, true, 0},                          // nothing shown, nothing judged
    };
    // Both traces are filled in every case, so a result of 0 for a loud channel means that it was
    // ignored, not that its data was missing.
    for (const Case &c : cases) {
        const TInstrumentData d = Traces(x, c.aLoud ? loud : quiet, c.bLoud ? loud : quiet);
        EXPECT_EQ(CheckLimitLines(&upper, nullptr, d, c.channelsMode, 0), c.expected)
            << "mode " << c.channelsMode;
    }
}

TEST(CheckLimitLines, PointModeIndexesTheTraces)
{
    // Band indexes 1 and 3 of the four bands.
    const TLimit upper = Line(1, {1, 3}, {5, 6});
    // In this mode a line's frequencies are trace indexes with the fraction cut off. Rounding 3.5
    // would give 4, past the last of the four bands.
    const TLimit lower = Line(2, {1.9f, 3.5f}, {-5, -5});
    // The last argument, 1, selects index mode. The x values can all be zero, as the position in
    // the trace takes their place.
    EXPECT_EQ(CheckLimitLines(&upper, &lower, Traces({0, 0, 0, 0}, {0, 5, 0, 6}), 1, 1), 0);
    EXPECT_EQ(CheckLimitLines(&upper, &lower, Traces({0, 0, 0, 0}, {0, 5, 0, 6.5f}), 1, 1),
              -1);  // last point
    EXPECT_EQ(CheckLimitLines(&upper, &lower, Traces({0, 0, 0, 0}, {-6, 5, 0, 6}), 1, 1),
              0);  // index 0: not on a line
    EXPECT_EQ(CheckLimitLines(&upper, &lower, Traces({0, 0, 0, 0}, {0, 5, 0, -6}), 1, 1), -1);  // 3.5 -> 3
}

// Missing data counts against a line: an empty instrument fails in both modes as soon as there is
// a line to judge, and passes only when there is none.
TEST(CheckLimitLines, NoDataFailsNoLinePasses)
{
    const TLimit upper = Line(1, {100, 1000}, {0, 0});
    TInstrumentData empty;
    EXPECT_EQ(CheckLimitLines(&upper, nullptr, empty, 1, 0), -1);
    EXPECT_EQ(CheckLimitLines(&upper, nullptr, empty, 1, 1), -1);
    EXPECT_EQ(CheckLimitLines(nullptr, nullptr, empty, 1, 0), 0);
    // traceCount larger than the arrays: only what the arrays hold is judged, and a line that
    // reaches past them fails.
    TInstrumentData shortArrays = Traces({100, 500}, {0, 0});
    // The sizes of the vectors must limit the loop, not this count; trusting 1000 would read past
    // two elements.
    shortArrays.traceCount = 1000;
    const TLimit within = Line(1, {100, 500}, {0, 0});
    // Both points of this line were measured, so the wrong count alone does not fail it.
    EXPECT_EQ(CheckLimitLines(&within, nullptr, shortArrays, 1, 0), 0);
    EXPECT_EQ(CheckLimitLines(&upper, nullptr, shortArrays, 1, 0), -1);
    // The tested channel has nothing.
    TInstrumentData noB = Traces({100, 500}, {0, 0});
    noB.traceB.clear();
    EXPECT_EQ(CheckLimitLines(&upper, nullptr, noB, 2, 0), -1);
}

// A line is judged only on what was measured: one that reaches outside it fails, whatever the
// measured part says, and the verdict says which line spans what and what was measured.
TEST(JudgeLimitLines, ALineReachingWhereNothingWasMeasuredFailsWithTheReason)
{
    // A curve from 10 Hz to 4340 Hz, well inside every line below.
    const TInstrumentData d = Traces({10, 100, 1000, 4340}, {0, 0, 0, 0});
    // The span's ends equal the first and last x of the trace, so the cases with a span and those
    // without can expect the same wording.
    const measuredspan measured{10, 4340};
    struct Case {
        const char *what;
        std::vector<float> upper, lower;  // frequencies; empty: no line
        const measuredspan *span;
        int result;
        QString reason;
    };
    // The reason names only the lines that reach outside, each with its own span, and then what
    // was measured. When both do, they share one sentence and the second name starts in lower
    // case. Frequencies change to kHz from 1000 on, so 4340 reads 4.34 kHz.
    const Case cases[] = {
        {"both within", {10, 4340}, {100, 1000}, &measured, 0, QString()},
        {"the traces' own extent without a span", {10, 4340}, {}, nullptr, 0, QString()},
        {"lower above the measured end", {}, {100, 20000}, &measured, -1,
         QStringLiteral("Lower limit line spans 100 Hz - 20.0 kHz, measured 10.0 Hz - 4.34 kHz only")},
        {"upper below the measured start", {5, 1000}, {}, &measured, -1,
         QStringLiteral("Upper limit line spans 5.0 Hz - 1.00 kHz, measured 10.0 Hz - 4.34 kHz only")},
        {"both", {2, 1000}, {100, 30000}, &measured, -1,
         QStringLiteral("Upper limit line spans 2.0 Hz - 1.00 kHz and lower limit line spans 100 Hz - 30.0 kHz, "
                        "measured 10.0 Hz - 4.34 kHz only")},
        {"without a span, past the last point", {}, {100, 5000}, nullptr, -1,
         QStringLiteral("Lower limit line spans 100 Hz - 5.00 kHz, measured 10.0 Hz - 4.34 kHz only")},
    };
    for (const Case &c : cases) {
        // With limits at 10 and -10 around traces of 0 no level can break a line, so a failure can
        // only come from the span.
        const TLimit upper = Line(1, c.upper, std::vector<float>(c.upper.size(), 10));
        const TLimit lower = Line(2, c.lower, std::vector<float>(c.lower.size(), -10));
        // An empty frequency list is turned into a null pointer here; the pointless line built
        // from it above is not passed on.
        const limitverdict v =
            JudgeLimitLines(c.upper.empty() ? nullptr : &upper, c.lower.empty() ? nullptr : &lower, d, 1, 0, c.span);
        EXPECT_EQ(v.result, c.result) << c.what;
        EXPECT_EQ(v.reason, c.reason) << c.what;
    }

    // A span the instrument gives stands for the traces' extent: a point at 19.3 kHz measured the
    // band up to the sweep's 20 kHz, a line to there passes; a line to a span's edge as a float
    // lies within it.
    const TInstrumentData sweep = Traces({10, 1000, 19300}, {0, 0, 0});
    const TLimit toTheEnd = Line(2, {100, 20000}, {-10, -10});
    const measuredspan whole{10, 20000};
    // Without a span the last x, 19300, is the end of what was measured, and a line to 20000
    // reaches past it. The next check differs only in the span and passes.
    EXPECT_EQ(JudgeLimitLines(nullptr, &toTheEnd, sweep, 1, 0).result, -1);
    EXPECT_EQ(JudgeLimitLines(nullptr, &toTheEnd, sweep, 1, 0, &whole).result, 0);
    const TLimit toAThird = Line(1, {100, float(20000.0 / 3)}, {10, 10});
    const measuredspan third{10, 20000.0 / 3};
    EXPECT_EQ(JudgeLimitLines(&toAThird, nullptr, sweep, 1, 0, &third).result, 0);

    // A failure on the measured part with every line within: no reason.
    const limitverdict breaks = JudgeLimitLines(nullptr, &toTheEnd, Traces({10, 1000, 19300}, {0, -11, 0}), 1, 0, &whole);
    // At 1000 Hz the trace has -11 against a limit of -10. A reason is given only for a line
    // outside the measured range, so callers must go by the result and not take an empty reason as
    // a pass.
    EXPECT_EQ(breaks.result, -1);
    EXPECT_TRUE(breaks.reason.isEmpty());

    // Band indexes past the bands the traces hold, or below the first.
    const TInstrumentData bands = Traces({0, 0, 0, 0}, {0, 0, 0, 0});
    // Four bands have the indexes 0 to 3, so 7 is outside. Its level of 100 could not be broken by
    // these traces, which leaves the reach as the only cause of failure.
    const TLimit pastUpper = Line(1, {1, 3, 7}, {5, 6, 100});
    // -1.5 cut to a whole number is -1, still below the first band.
    const TLimit belowLower = Line(2, {-1.5f, 2}, {-5, -5});
    const limitverdict past = JudgeLimitLines(&pastUpper, nullptr, bands, 1, 1);
    EXPECT_EQ(past.result, -1);
    EXPECT_EQ(past.reason, QStringLiteral("Upper limit line reaches past the 4 bands measured"));
    // The verb changes to the plural for two lines, and the wording is the same whether a line
    // goes beyond the last band or starts before the first.
    EXPECT_EQ(JudgeLimitLines(&pastUpper, &belowLower, bands, 1, 1).reason,
              QStringLiteral("Upper limit line and lower limit line reach past the 4 bands measured"));
}

// --- an instrument's lines ----------------------------------------------------------------------------

namespace {

using TLimitInstrument = TRedrawCountingInstrument;

// Drives a form's limit functions without painting: SetUp writes the axis values that the mouse
// mapping needs. Tests build a line with Add, act on the form, then read the result through
// Data(), the redraw counter and the notices the frame received.
class InstrumentLimitTest : public FrameworkTest {
protected:
    void SetUp() override
    {
        // The base set-up runs first and its tear-down last, so the form exists only while the
        // base fixture is ready.
        FrameworkTest::SetUp();
        form = std::make_unique<TLimitInstrument>(&frame, nullptr, 3, 0, QStringLiteral("Analyzer1"), &set);
        form->FrequencyMin = 10;
        form->FrequencyMax = 20000;
        form->Scaling = 1;
        // These two bound the level of a default line when Scaling is 1: the middle of -50 and 10
        // is -20.
        form->dBMax = 10;
        form->dBMin = -50;
        form->ChannelsMode = 1;
        // A linear plot 0..1000 Hz by -50..10 dB.
        form->CreatePlotBuffers(619, 461);
        form->frequencyAxisMin = 0;
        form->frequencyAxisMax = 1000;
        form->frequencyAxisSpan = 1000;
        form->levelAxisMin = -50;
        form->levelAxisSpan = 60;
    }
    void TearDown() override
    {
        // As a member the form would otherwise outlive TearDown and be destroyed only after the
        // base had cleaned up.
        form.reset();
        FrameworkTest::TearDown();
    }

    // The leading :: is needed, as the plain name would find this member and not the helper that
    // takes the frame.
    int ModifiedNotices() const { return ::ModifiedNotices(frame); }
    // Adds a line of the given points.
    void Add(int id, const std::vector<float> &f, const std::vector<float> &l)
    {
        form->Data()->limits.push_back(std::make_unique<TLimit>(Line(id, f, l)));
    }
    // PixelX and PixelY turn values into mouse positions with the form's own geometry and axes, so
    // the picking tests need no fixed pixel numbers and still hold if the margins change.
    double PixelX(double hz) const
    {
        return XToPixel(PrimaryPlotGeometry(*form), PrimaryPlotAxes(*form), hz);
    }
    double PixelY(double db) const
    {
        return YToPixel(PrimaryPlotGeometry(*form), PrimaryPlotAxes(*form), db);
    }

    mset set;
    TFakeMainFrame frame;
    std::unique_ptr<TLimitInstrument> form;
};

}  // namespace

// A new line takes its points from the form's frequency range and its level from the middle of the
// level range. An existing line with the same id is replaced only after a Yes.
TEST_F(InstrumentLimitTest, NewDefaultLineAndTheReplaceQuestion)
{
    form->NewDefaultLimit(1);
    ASSERT_EQ(form->LimitCount(), 1);
    {
        // d is confined to this block and gone before the form's own methods are called again.
        auto d = form->Data();
        EXPECT_EQ(d->limits[0]->frequencies, (std::vector<float>{20, 100, 2000, 10000}));
        EXPECT_EQ(d->limits[0]->levels, (std::vector<float>{-20, -20, -20, -20}));
        // A mark on the line: 5 afterwards means the line was kept, -20 that it was made anew.
        d->limits[0]->levels[0] = 5;
    }
    EXPECT_EQ(form->limitMode, 2);
    EXPECT_EQ(form->redraws, 1);
    EXPECT_EQ(ModifiedNotices(), 1);
    // HasLimit(0) is true although the only line has the id 1, so 0 does not ask for a line with
    // that very id.
    EXPECT_TRUE(form->HasLimit(1) && form->HasLimit(0) && !form->HasLimit(2));

    // The answer must be queued before the call that asks. After No the line, the count and the
    // number of notices all stay as they were.
    ui->messageBoxAnswers = {IModalUi::No};
    form->NewDefaultLimit(1);
    ASSERT_EQ(ui->log.size(), 1u);
    EXPECT_EQ(ui->log[0].text, QStringLiteral("Warning!\nAll current limit data will be lost, Continue?"));
    EXPECT_EQ(form->LimitCount(), 1);
    EXPECT_EQ(form->Data()->limits[0]->levels[0], 5);  // untouched
    EXPECT_EQ(ModifiedNotices(), 1);

    ui->messageBoxAnswers = {IModalUi::Yes};
    form->NewDefaultLimit(1);
    // Still one line: the old one was removed, not joined by a second with the same id.
    EXPECT_EQ(form->LimitCount(), 1);
    EXPECT_EQ(form->Data()->limits[0]->levels[0], -20);

    form->Scaling = 3;  // dB SPL: middle of 40..100
    form->dBSplMax = 100;
    form->dBSplMin = 40;
    form->NewDefaultLimit(2);
    // (40 + 100) / 2 = 70. There was no line with the id 2 yet, so no question came up and no
    // answer had to be queued.
    EXPECT_EQ(FindLimit(*form->Data(), 2)->levels[3], 70);
}

TEST_F(InstrumentLimitTest, CopyDeleteAndSelect)
{
    Add(1, {100, 1000}, {0, 3});
    // The arguments are the id to copy from, the id to give the copy and the amount added to its
    // levels. 1 reports that there was nothing to copy; then no line is added and no notice sent.
    EXPECT_EQ(form->CopyLimit(2, 1, 0), 1);  // no lower line to copy
    EXPECT_EQ(form->LimitCount(), 1);
    EXPECT_EQ(ModifiedNotices(), 0);

    EXPECT_EQ(form->CopyLimit(1, 2, -6), 0);
    // Copying onto an id already in use adds another line and asks nothing. The levels 0 and 3
    // become -6 and -3, then -9 and -6, and FindLimit returns the earlier of the two.
    EXPECT_EQ(form->CopyLimit(1, 2, -9), 0);  // the earlier lower line stays
    ASSERT_EQ(form->LimitCount(), 3);
    EXPECT_EQ(FindLimit(*form->Data(), 2)->levels, (std::vector<float>{-6, -3}));
    EXPECT_EQ(ModifiedNotices(), 2);

    // The selection is a plain pointer into the list of lines, which owns them.
    form->SelectLimit(2);
    EXPECT_EQ(form->Data()->selectedLimit, FindLimit(*form->Data(), 2));
    form->SelectLimit(7);  // none: nothing changes
    EXPECT_EQ(form->Data()->selectedLimit, FindLimit(*form->Data(), 2));

    const int redraws = form->redraws;
    form->DeleteLimit(2);  // the first lower line, which was selected
    // The selected line has been destroyed, so the pointer has to be cleared with it or it would
    // dangle. The later copy now becomes the first line with this id.
    EXPECT_EQ(form->Data()->selectedLimit, nullptr);
    EXPECT_EQ(FindLimit(*form->Data(), 2)->levels, (std::vector<float>{-9, -6}));
    EXPECT_EQ(form->redraws, redraws + 1);
    EXPECT_EQ(ModifiedNotices(), 3);
    // An unknown id removes nothing and sends no notice.
    form->DeleteLimit(5);
    EXPECT_EQ(form->LimitCount(), 2);
    EXPECT_EQ(ModifiedNotices(), 3);
}

TEST_F(InstrumentLimitTest, CheckJudgesTheFirstUpperAndLowerLines)
{
    Add(1, {100, 1000}, {0, 0});
    // Its limit of -100 lies far below the trace, so judging this line would turn the first check
    // into a failure.
    Add(1, {100, 1000}, {-100, -100});  // a second upper line is not judged
    {
        auto d = form->Data();
        d->traceX = {100, 500, 1000};
        d->traceA = {0, -1, 0};
        d->traceB = {9, 9, 9};
        d->traceCount = 2;
    }
    EXPECT_EQ(form->CheckLimits(0), 0);
    // Only the channel judged changes: A stays at or below 0, while B has 9 throughout and breaks
    // the first line.
    form->ChannelsMode = 2;
    EXPECT_EQ(form->CheckLimits(0), -1);
}

TEST_F(InstrumentLimitTest, PickTakesTheLastLineUnderTheMouseAndDragShiftsIt)
{
    // From 100 to 500 Hz the line rises 40 dB, so halfway, at 300 Hz, it stands at -20, where the
    // second line runs.
    Add(1, {100, 500, 900}, {-40, 0, -40});
    Add(2, {100, 900}, {-20, -20});  // crosses the first at -20 dB near 300 and 700 Hz
    // Both lines match here and the later one in the list wins the selection. selectedPoint
    // receives the index of the segment's left point, also in the line that matched but was not
    // selected.
    form->PickLimitPoint(PixelX(300), PixelY(-20), false);
    {
        auto d = form->Data();
        ASSERT_EQ(d->selectedLimit, d->limits[1].get());
        EXPECT_EQ(d->limits[1]->selectedPoint, 0);
        EXPECT_EQ(d->limits[0]->selectedPoint, 0);  // matched too, in segment 0
    }
    // 100 of the 400 Hz down from the peak gives 0 - 40 / 4 = -10 dB at 600 Hz. The flat line at
    // -20 is too far away to match.
    form->PickLimitPoint(PixelX(600), PixelY(-10), false);  // only the first line, in its second segment
    {
        auto d = form->Data();
        ASSERT_EQ(d->selectedLimit, d->limits[0].get());
        EXPECT_EQ(d->limits[0]->selectedPoint, 1);
    }
    // The selected point, at 0 dB, goes to the mouse level of -10 and the rest follows by the same
    // -10, so -40 becomes -50. The level comes back from a whole pixel, hence the tolerance of
    // 0.2.
    form->DragLimitPoint(0, int(std::lround(PixelY(-10))));
    EXPECT_NEAR(form->Data()->limits[0]->levels[1], -10, 0.2);
    EXPECT_NEAR(form->Data()->limits[0]->levels[0], -50, 0.2);  // the whole line moved
    // Only the drag counts as a change; the two picks before it sent no notice.
    EXPECT_EQ(ModifiedNotices(), 1);

    // Picking at an empty place also clears the earlier selection.
    form->PickLimitPoint(PixelX(700), PixelY(5), false);  // nothing there
    EXPECT_EQ(form->Data()->selectedLimit, nullptr);
    form->PickLimitPoint(2, PixelY(-20), true);  // x is already a value: 2 Hz lies before every line
    EXPECT_EQ(form->Data()->selectedLimit, nullptr);

    // The pick above cleared the selection, so it is set again; otherwise the drag would do
    // nothing for want of a line and the check would prove nothing.
    form->Data()->selectedLimit = form->Data()->limits[1].get();
    form->frequencyAxisMax = 0;  // not painted: the mouse cannot be mapped
    form->DragLimitPoint(0, 10);
    EXPECT_EQ(form->Data()->limits[1]->levels[0], -20);
}
