// The mouse on a frequency plot, as every plotting instrument shares it: the zoom rubber band and
// its release, limit-line edits with the pick box, the axis drag, and the "Cursor" submenu.
#include "Frameworktesthelpers.h"
#include "framework/Cursormenu.h"
#include "framework/Limits.h"
#include "framework/Memdata.h"
#include "framework/Plotinteraction.h"
#include "framework/Zoom.h"

#include <QMenu>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

// The rectangle keeps two edges per axis and the direction of the last stretch. Outside both edges
// the nearer one moves and sets the direction; between them the direction tells which edge the
// mouse is holding. So 100..150 going right, with the mouse at 90, becomes 90..150 going left.
TEST(ZoomBand, EdgesFollowTheMouseByTheDirectionRules)
{
    struct Case {
        zoomrect before;
        int x;
        zoomrect after;
    };
    // One axis shown (x); y follows the same rules with its own fields.
    const Case cases[] = {
        {{100, 100, 0, 0, 0, 0}, 150, {100, 150, 0, 0, 1, 0}},   // right of both: x2, right
        {{100, 150, 0, 0, 1, 0}, 120, {100, 120, 0, 0, 1, 0}},   // between, going right: x2
        {{100, 150, 0, 0, 1, 0}, 90, {90, 150, 0, 0, -1, 0}},    // left of both: x1, left
        {{100, 0, 0, 0, 0, 0}, 60, {100, 60, 0, 0, -1, 0}},     // left of x1, x2 and dir still 0
        {{60, 100, 0, 0, -1, 0}, 80, {80, 100, 0, 0, -1, 0}},    // between, going left: x1
        {{100, 100, 0, 0, 0, 0}, 100, {100, 100, 0, 0, 0, 0}},   // on the anchor: nothing
    };
    for (const Case &c : cases) {
        zoomrect r = c.before;
        StretchZoomRect(r, c.x, 0);
        EXPECT_EQ(r.x1, c.after.x1) << c.x;
        EXPECT_EQ(r.x2, c.after.x2) << c.x;
        EXPECT_EQ(r.dirX, c.after.dirX) << c.x;
    }
    zoomrect r{10, 10, 50, 50, 0, 0};
    StretchZoomRect(r, 10, 20);
    EXPECT_EQ(r.y1, 20);
    EXPECT_EQ(r.y2, 50);
    EXPECT_EQ(r.dirY, -1);

    EXPECT_FALSE(ZoomRectLargeEnough({10, 12, 10, 60, 1, 1})) << "2 pixels wide";
    EXPECT_FALSE(ZoomRectLargeEnough({10, 60, 12, 10, 1, -1})) << "2 pixels high";
    // The size is measured without sign: 60 to 10 is 50 wide and 13 to 10 is 3 high, and 3 pixels
    // are enough where 2 are not.
    EXPECT_TRUE(ZoomRectLargeEnough({60, 10, 13, 10, -1, -1})) << "dragged up and left";
}

// The shift is start minus now, cut towards zero, so the grabbed level stays under the mouse to
// within a unit: dragging from -50 to -53.7 raises the range by 3, and the mouse then points at
// -50.7. Cutting -3.8 gives -3, not -4.
TEST(AxisDrag, WholeUnitsBothEndsOrTheTopAndNeverBelowTheSmallestSpan)
{
    struct Case {
        double start, now;
        bool topOnly;
        bool taken;
        double top, bottom;
    };
    const Case cases[] = {
        {-50, -53.7, false, true, 3, -97},   // 3.7 dB down moves by 3 dB
        {-50, -46.2, false, true, -3, -103}, // up: the range goes down
        {-50, -40, true, true, -10, -100},   // Ctrl: the top alone
        {-50, 46, true, false, 0, -100},     // a span of 4 dB is refused
        {-50, 45, true, true, -95, -100},    // exactly 5 dB is taken
        {-50, std::numeric_limits<double>::quiet_NaN(), false, false, 0, -100},
    };
    for (const Case &c : cases) {
        double top = 0, bottom = -100;
        EXPECT_EQ(DragAxisRange(top, bottom, c.start, c.now, c.topOnly, 5), c.taken) << c.now;
        EXPECT_EQ(top, c.top) << c.now;
        EXPECT_EQ(bottom, c.bottom) << c.now;
    }
}

// Shift picks the top edge alone, Shift with Ctrl the phase pair, and otherwise both level ends
// move. The level step is 5 and the phase step 15. Shrinking must leave at least one step: 0..-10
// may become -5..-10, but 0..-9 would leave only 4.
TEST(AxisWheel, MovesOrStretchesTheLevelPairAndWidensOrNarrowsThePhaseWithinItsBounds)
{
    struct Case {
        bool up, shift, ctrl;
        double top, bottom, degMax, degMin;  // before
        bool changed;
        double wantTop, wantBottom, wantDegMax, wantDegMin;
    };
    const Case cases[] = {
        {true, false, false, 0, -50, 180, -180, true, 5, -45, 180, -180},      // both ends up
        {false, false, true, 0, -50, 180, -180, true, -5, -55, 180, -180},     // Ctrl alone: the same
        {true, true, false, 0, -50, 180, -180, true, 5, -50, 180, -180},       // Shift: the top
        {false, true, false, 0, -50, 180, -180, true, -5, -50, 180, -180},
        {false, true, false, 0, -9, 180, -180, false, 0, -9, 180, -180},       // would leave < 2 steps
        {false, true, false, 0, -10, 180, -180, true, -5, -10, 180, -180},     // exactly 2 steps
        {true, true, true, 0, -50, 180, -180, false, 0, -50, 180, -180},       // already at +-180
        {true, true, true, 0, -50, 90, -90, true, 0, -50, 105, -105},
        {false, true, true, 0, -50, 90, -90, true, 0, -50, 75, -75},
        {false, true, true, 0, -50, 15, -90, false, 0, -50, 15, -90},          // the top would reach 0
    };
    for (const Case &c : cases) {
        double top = c.top, bottom = c.bottom, degMax = c.degMax, degMin = c.degMin;
        EXPECT_EQ(WheelAxisRanges(top, bottom, degMax, degMin, c.up, c.shift, c.ctrl, 5, 15), c.changed)
            << c.up << c.shift << c.ctrl << " " << c.bottom << " " << c.degMax;
        EXPECT_EQ(top, c.wantTop);
        EXPECT_EQ(bottom, c.wantBottom);
        EXPECT_EQ(degMax, c.wantDegMax);
        EXPECT_EQ(degMin, c.wantDegMin);
    }
}

// The second argument is the last valid index, not a count, and it is also held to the array. An
// empty array gives -1, which a caller must test before indexing.
TEST(CursorPoint, TheFirstPointAtOrAboveTheValueElseTheLast)
{
    const std::vector<float> x{10, 20, 40, 80};
    EXPECT_EQ(CursorPointAt(x, 3, 5), 0);
    EXPECT_EQ(CursorPointAt(x, 3, 20), 1);
    EXPECT_EQ(CursorPointAt(x, 3, 21), 2);
    EXPECT_EQ(CursorPointAt(x, 3, 1000), 3);
    EXPECT_EQ(CursorPointAt(x, 2, 1000), 2) << "only the points up to the last index";
    EXPECT_EQ(CursorPointAt(x, 9, 1000), 3) << "never past the array";
    EXPECT_EQ(CursorPointAt(x, 3, std::numeric_limits<double>::quiet_NaN()), 3);
    EXPECT_EQ(CursorPointAt({}, 3, 10), -1);
}

// The regions overlap at the shared edges: x = 60 is in the plot area and in the left margin. A
// caller that tests them in turn gets the first match, so its order decides. Margins cover only
// the height of the plot, which is why y = 39 fails.
TEST(PlotRegions, PlotAreaAndBothAxisMarginsIncludeTheirEdges)
{
    const plotgeometry g = PlotGeometry(600, 400);  // 60, 40, 480 x 320
    EXPECT_TRUE(InPlotArea(g, 60, 40));
    EXPECT_TRUE(InPlotArea(g, 540, 360));
    EXPECT_FALSE(InPlotArea(g, 59, 100));
    EXPECT_TRUE(InLeftMargin(g, 0, 200));
    EXPECT_TRUE(InLeftMargin(g, 60, 200));
    EXPECT_FALSE(InLeftMargin(g, 30, 39));
    EXPECT_TRUE(InRightMargin(g, 540, 200));
    EXPECT_TRUE(InRightMargin(g, 600, 200));
    EXPECT_FALSE(InRightMargin(g, 601, 200));
}

// --- on an instrument --------------------------------------------------------------------------------

namespace {

using TPlotInstrument = TRedrawCountingInstrument;

// Gives each test an instrument with known ranges and axes, without painting. The requested ranges
// (FrequencyMin and its like) and the axes of the last paint are separate fields, and the mouse is
// mapped through the latter; both have to be set to agree here.
class PlotInteractionTest : public FrameworkTest {
protected:
    void SetUp() override
    {
        FrameworkTest::SetUp();
        form = std::make_unique<TPlotInstrument>(&frame, nullptr, 2, 0, QStringLiteral("Impulse1"), &set);
        form->CreatePlotBuffers(600, 400);  // plot area 60, 40, 480 x 320
        form->Scaling = 1;
        form->FrequencyMin = 20, form->FrequencyMax = 20000;
        form->dBMin = -100, form->dBMax = 0;
        form->DegMin = -180, form->DegMax = 180;
        // A logarithmic plot 20 Hz .. 20 kHz by -100 .. 0 dB, as the last paint left it.
        form->FrequencyAxisLog = 1;
        form->frequencyAxisMin = 20;
        form->frequencyAxisMax = 20000;
        form->frequencyAxisSpan = 3;
        form->levelAxisMin = -100;
        form->levelAxisMax = 0;
        form->levelAxisSpan = 100;
    }
    void TearDown() override
    {
        form.reset();
        FrameworkTest::TearDown();
    }
    int ModifiedNotices() const { return ::ModifiedNotices(frame); }

    // set and frame stand before form because the instrument is given their addresses; members are
    // destroyed in reverse order, so both outlive it.
    mset set;
    TFakeMainFrame frame;
    std::unique_ptr<TPlotInstrument> form;
};

}  // namespace

TEST_F(PlotInteractionTest, AZoomDragAppliesItsRectangleOrLeavesTheModeArmed)
{
    form->ToggleZoomMode(nullptr);
    StartZoomDrag(*form, 300, 120);
    EXPECT_FALSE(FinishZoomDrag(*form, 600, 400, 302, 300, true)) << "2 pixels wide";
    EXPECT_TRUE(form->zoomMode);
    EXPECT_EQ(form->FrequencyMin, 20);
    EXPECT_EQ(form->zoomDepth, 0);

    // Released left of the plot area: the rectangle ends at its left edge (20 Hz).
    StartZoomDrag(*form, 300, 120);
    // x = 5 is held to 60. The other edge, 300, lies halfway across 480 pixels, or 1.5 decades
    // above 20 Hz. Vertically 120 and 200 are a quarter and a half of the way down, so -25 and -50
    // dB, and 90 and 0 degrees on the -180..180 phase axis.
    ASSERT_TRUE(FinishZoomDrag(*form, 600, 400, 5, 200, true));
    EXPECT_FALSE(form->zoomMode);
    EXPECT_EQ(form->zoomDepth, 1);
    EXPECT_DOUBLE_EQ(form->FrequencyMin, 20);
    EXPECT_NEAR(form->FrequencyMax, 20 * std::pow(10.0, 1.5), 1e-9);
    EXPECT_DOUBLE_EQ(form->dBMax, -25);
    EXPECT_DOUBLE_EQ(form->dBMin, -50);
    EXPECT_DOUBLE_EQ(form->DegMax, 90);
    EXPECT_DOUBLE_EQ(form->DegMin, 0);

    // Without the level (a plot showing phase on its level axis) only frequency and phase change.
    form->zoomMode = true;
    // The painted axis fields still span 20 Hz to 20 kHz, as nothing has repainted, so dragging
    // over the whole plot asks for 20000 Hz again and not for the zoomed maximum. The phase is
    // taken from its current range, whose top is now 90.
    StartZoomDrag(*form, 60, 40);
    ASSERT_TRUE(FinishZoomDrag(*form, 600, 400, 540, 360, false));
    EXPECT_DOUBLE_EQ(form->FrequencyMax, 20000);
    EXPECT_DOUBLE_EQ(form->dBMax, -25);
    EXPECT_DOUBLE_EQ(form->DegMax, 90);

    ZoomOut(*form);
    ZoomOut(*form);
    EXPECT_EQ(form->FrequencyMax, 20000);
    EXPECT_EQ(form->dBMin, -100);
    EXPECT_EQ(form->DegMin, -180);

    // A release without a press inside the plot zooms nothing.
    form->zoomMode = true;
    // The earlier press was used up by its own release; if its rectangle lingered, this call would
    // zoom to a stale area.
    EXPECT_FALSE(FinishZoomDrag(*form, 600, 400, 400, 300, true));
    EXPECT_EQ(form->zoomDepth, 0);

    // Axes that cannot be mapped zoom nothing.
    form->zoomMode = true;
    form->frequencyAxisMin = 0;
    StartZoomDrag(*form, 100, 100);
    EXPECT_FALSE(FinishZoomDrag(*form, 600, 400, 400, 300, true));
    EXPECT_EQ(form->zoomDepth, 0);
}

TEST_F(PlotInteractionTest, LimitEditsNeedEditModeAndASelectedLineAndMarkTheSet)
{
    // The pick needs only the axes, no limit line. Pixel 300, 200 is the centre of the plot:
    // 632.46 Hz, where the third point of the line below sits, and -50 dB.
    const limitpick pick = LimitPickAt(*form, 300, 200, 3);
    EXPECT_NEAR(pick.frequency, 20 * std::pow(10.0, 1.5), 1e-9);
    EXPECT_NEAR(pick.level, -50, 1e-9);
    EXPECT_LT(pick.frequencyLow, pick.frequency);
    EXPECT_GT(pick.frequencyHigh, pick.frequency);
    EXPECT_LT(pick.levelLow, pick.level);
    EXPECT_GT(pick.levelHigh, pick.level);

    auto line = std::make_unique<TLimit>(1, 4);
    line->frequencies = {100, 300, 632.4556f, 2000, 5000};
    line->levels = {-20, -20, -50, -20, -20};
    TLimit *l = line.get();
    form->Data()->limits.push_back(std::move(line));
    form->limitMode = 2;
    EXPECT_FALSE(InsertLimitPoint(*form, 1000, -30)) << "no line selected";
    form->Data()->selectedLimit = l;
    form->limitMode = 1;
    EXPECT_FALSE(EraseLimitPointIn(*form, pick)) << "shown, not editable";
    form->limitMode = 2;
    EXPECT_TRUE(SelectLimitPointIn(*form, pick));
    EXPECT_EQ(l->selectedPoint, 2);
    EXPECT_EQ(ModifiedNotices(), 0) << "selecting changes nothing";
    EXPECT_TRUE(MoveLimitPoint(*form, 700, -45));
    EXPECT_EQ(l->frequencies[2], 700);
    // The argument is the new level of the selected point, not an offset: -45 to -40 is a shift of
    // 5, which takes the others from -20 to -15.
    EXPECT_TRUE(ShiftLimitLine(*form, -40));
    EXPECT_EQ(l->levels[2], -40);
    EXPECT_EQ(l->levels[0], -15);
    EXPECT_FALSE(InsertLimitPoint(*form, std::nan(""), -30)) << "an unmapped mouse inserts nothing";
    EXPECT_EQ(l->PointCount(), 5);
    // The pixel comes from running the mapping backwards: log10(700 / 20) / 3 of the width gives x
    // of about 307, and -40 dB is 0.4 of the height, y = 168. The point must be found where the
    // two edits left it.
    EXPECT_TRUE(EraseLimitPointIn(*form, LimitPickAt(*form, 60 + 480 * std::log10(700.0 / 20) / 3, 40 + 320 * 0.4, 3)));
    EXPECT_EQ(l->PointCount(), 4);
    EXPECT_EQ(ModifiedNotices(), 3);
    EXPECT_EQ(form->redraws, 0) << "the caller redraws";
}

TEST_F(PlotInteractionTest, CursorSubmenuListsTheTracesAndKeepsTheCheckedPosition)
{
    QMenu menu;
    // The returned entries run parallel to the menu's actions, so a position in one is the same
    // position in the other.
    std::vector<cursormenuentry> entries = BuildCursorSubmenu(menu, *form);
    ASSERT_EQ(menu.actions().size(), 1);
    EXPECT_EQ(menu.actions()[0]->text(), QStringLiteral("Cursor OFF"));
    EXPECT_TRUE(menu.actions()[0]->isChecked());

    HWND second = 0;
    {
        auto d = form->Data();
        d->traceCount = 40;
        for (const char *name : {"first", "second"}) {
            auto m = std::make_unique<TMemoryData>(QString::fromLatin1(name));
            m->pointCount = 30;
            second = m->Handle();
            d->overlays.push_back(std::move(m));
        }
    }
    form->Title = QStringLiteral("Impulse");
    // Building again replaces the old actions; otherwise this list would begin with a second
    // "Cursor OFF".
    entries = BuildCursorSubmenu(menu, *form);
    QStringList texts;
    for (QAction *a : menu.actions())
        texts << a->text();
    EXPECT_EQ(texts, (QStringList{QStringLiteral("Cursor OFF"), QStringLiteral("[MES] Impulse"),
                                  QStringLiteral("[MEM] first"), QStringLiteral("[MEM] second")}));
    ASSERT_EQ(entries.size(), 4u);
    EXPECT_TRUE(entries[0].off);
    EXPECT_EQ(entries[1].overlay, HWND(0));
    EXPECT_EQ(entries[1].pointCount, 40);
    EXPECT_EQ(entries[3].overlay, second);
    EXPECT_EQ(entries[3].pointCount, 30);

    EXPECT_EQ(CheckCursorItem(menu, menu.actions()[3]), 3);
    EXPECT_EQ(CheckedCursorPosition(menu), 3);
    BuildCursorSubmenu(menu, *form);
    EXPECT_EQ(CheckedCursorPosition(menu), 3) << "the position stays checked";
    QAction stranger;
    EXPECT_EQ(CheckCursorItem(menu, &stranger), -1);

    // The checked overlay has gone: the last entry takes the check.
    form->Data()->overlays.pop_back();
    // Position 3 no longer exists among three entries, so the check falls to 2; counting makes
    // sure no second action is checked as well.
    BuildCursorSubmenu(menu, *form);
    EXPECT_EQ(CheckedCursorPosition(menu), 2);
    int checked = 0;
    for (QAction *a : menu.actions())
        checked += a->isChecked();
    EXPECT_EQ(checked, 1);
}
