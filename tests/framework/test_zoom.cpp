// The zoom rectangle, the zoom-out stack and an instrument's zoom.
#include "Frameworktesthelpers.h"
#include "framework/Zoom.h"

#include <gtest/gtest.h>

#include <cmath>

// Checks zooming at three levels: the bounded stack of saved ranges, the rectangle built from two
// dragged corners, and an instrument that uses both. The first two tests call the free functions
// on plain values. The others run on a real instrument whose plot size and axis ranges are fixed,
// so that mouse pixels map to known axis values. A drag sets corner 1 and then corner 2 of the
// target, while a push saves the ranges that a later zoom out puts back.
TEST(ZoomStack, ThirtyOneDeepTheTopIsOverwrittenAndPopsComeBackInReverse)
{
    zoomstack stack;
    int depth = 0;
    for (int i = 1; i <= 34; ++i)
        PushZoomEntry(stack, depth, zoomentry{double(i), 0, 0, 0, 0, 0});
    EXPECT_EQ(MaxZoomDepth, 31);
    EXPECT_EQ(depth, 31);
    zoomentry e;
    ASSERT_TRUE(PopZoomEntry(stack, depth, e));
    EXPECT_EQ(e.frequencyMin, 34);  // 31 to 33 went to the top and were overwritten
    ASSERT_TRUE(PopZoomEntry(stack, depth, e));
    EXPECT_EQ(e.frequencyMin, 30);
    // Pops 29 down to 1. The pop that ends the loop leaves e alone, so e still holds the first
    // entry pushed.
    while (PopZoomEntry(stack, depth, e)) {
    }
    EXPECT_EQ(e.frequencyMin, 1);
    EXPECT_EQ(depth, 0);
    // A marker no push used, to show that a pop from the empty stack does not write to e.
    e.frequencyMin = -1;
    EXPECT_FALSE(PopZoomEntry(stack, depth, e));
    EXPECT_EQ(e.frequencyMin, -1);

    int wild = 99;  // a depth from nowhere is brought inside
    PushZoomEntry(stack, wild, zoomentry{});
    EXPECT_EQ(wild, MaxZoomDepth);
    // A negative depth counts as empty: the pop fails and the depth is set to 0.
    wild = -4;
    EXPECT_FALSE(PopZoomEntry(stack, wild, e));
    EXPECT_EQ(wild, 0);
}

TEST(ZoomRectangle, EitherDragDirectionGivesTheSameTarget)
{
    // The same two corners in opposite order. The larger value has to end up as the top and the
    // smaller as the bottom, on both vertical axes.
    zoomtarget forward, backward;
    ZoomCorner(forward, 1, 100, 10, 90);
    ZoomCorner(forward, 2, 1000, -20, -45);
    ZoomCorner(backward, 1, 1000, -20, -45);
    ZoomCorner(backward, 2, 100, 10, 90);
    for (const zoomtarget &t : {forward, backward}) {
        EXPECT_EQ(t.xFrom, 100);
        EXPECT_EQ(t.xTo, 1000);
        EXPECT_EQ(t.yTop, 10);
        EXPECT_EQ(t.yBottom, -20);
        EXPECT_EQ(t.secondTop, 90);
        EXPECT_EQ(t.secondBottom, -45);
    }
}

// --- an instrument's zoom ------------------------------------------------------------------------------

namespace {

using TZoomInstrument = TRedrawCountingInstrument;

class InstrumentZoomTest : public FrameworkTest {
protected:
    void SetUp() override
    {
        FrameworkTest::SetUp();
        form = std::make_unique<TZoomInstrument>(nullptr, nullptr, 3, 0, QStringLiteral("Analyzer1"), &set);
        // The mouse mapping divides by the plot's size, so the buffers must exist before a test
        // drags.
        form->CreatePlotBuffers(619, 461);
        // Minimum -100 and span 100 put the top edge of the plot at 0.
        form->levelAxisMin = -100;
        form->levelAxisSpan = 100;
        form->DegMin = -180;
        form->DegMax = 180;
    }
    void TearDown() override
    {
        form.reset();
        FrameworkTest::TearDown();
    }
    // Sets an axis as if it had been drawn. The span of a log axis is in decades: 20 to 20000
    // gives log10(1000) = 3. A log axis needs an origin above 0 here, since the span divides by
    // it.
    void Axis(bool log, double origin, double end)
    {
        form->FrequencyAxisLog = log;
        form->frequencyAxisMin = origin;
        form->frequencyAxisMax = end;
        form->frequencyAxisSpan = log ? std::log10(end / origin) : end - origin;
    }

    // Declared before the form, which keeps a pointer to it, so that it is destroyed after the
    // form.
    mset set;
    std::unique_ptr<TZoomInstrument> form;
};

}  // namespace

TEST_F(InstrumentZoomTest, RectangleFollowsTheAxisAsDrawn)
{
    const int right = form->plotLeft + form->plotWidth, bottom = form->plotTop + form->plotHeight;
    Axis(false, 0, 24000);  // a linear axis from 0 Hz can be zoomed
    // Dragged from bottom right to top left, so the corners have to be sorted as well as mapped.
    form->ZoomRectFromMouse(1, right, bottom);
    form->ZoomRectFromMouse(2, form->plotLeft, form->plotTop);
    EXPECT_DOUBLE_EQ(form->zoomTarget.xFrom, 0);
    EXPECT_DOUBLE_EQ(form->zoomTarget.xTo, 24000);
    EXPECT_DOUBLE_EQ(form->zoomTarget.yTop, 0);
    EXPECT_DOUBLE_EQ(form->zoomTarget.yBottom, -100);
    EXPECT_DOUBLE_EQ(form->zoomTarget.secondTop, 180);
    EXPECT_DOUBLE_EQ(form->zoomTarget.secondBottom, -180);

    Axis(true, 20, 20000);
    form->ZoomRectFromMouse(1, form->plotLeft + form->plotWidth / 2, bottom);
    form->ZoomRectFromMouse(2, right, form->plotTop);
    // Half the width is half of the 3 decades, about 632 Hz. The integer division repeats the
    // pixel passed above, so an odd width gives no mismatch.
    EXPECT_NEAR(form->zoomTarget.xFrom, 20 * std::pow(10.0, 3.0 * (form->plotWidth / 2) / form->plotWidth),
                1e-9);
    EXPECT_NEAR(form->zoomTarget.xTo, 20000, 1e-6);

    const zoomtarget before = form->zoomTarget;
    Axis(true, 20, 20000);
    // Set after Axis, so the span stays a valid 3 and the origin alone makes the mapping
    // impossible.
    form->frequencyAxisMin = 0;  // a log axis from 0 cannot be mapped
    form->ZoomRectFromMouse(1, form->plotLeft, form->plotTop);
    EXPECT_EQ(form->zoomTarget.xFrom, before.xFrom);
    // A valid axis again, leaving the missing plot area as the one reason to keep the old target.
    Axis(false, 0, 24000);
    form->CreatePlotBuffers(0, 0);  // no plot area: nothing to divide by
    form->ZoomRectFromMouse(1, 5, 5);
    EXPECT_EQ(form->zoomTarget.xFrom, before.xFrom);
}

TEST_F(InstrumentZoomTest, ZoomOutRestoresTheRangesOfTheScalingInUse)
{
    form->zoomMode = true;
    form->ZoomOut(nullptr);  // depth 0: only the mode goes and the plot is redrawn
    EXPECT_FALSE(form->zoomMode);
    EXPECT_EQ(form->redraws, 1);

    // With this scaling the zoom out restores the dBSpl pair along with frequency and degrees, but
    // not the dB pair.
    form->Scaling = 3;
    form->FrequencyMin = 20, form->FrequencyMax = 20000;
    form->dBSplMax = 120, form->dBSplMin = 20;
    form->dBMax = 10, form->dBMin = -90;
    form->DegMax = 180, form->DegMin = -180;
    // Saves the ranges as they are now, so it must come before the narrower ones are set.
    PushZoom(*form);
    form->FrequencyMin = 100, form->FrequencyMax = 1000;
    form->dBSplMax = 90, form->dBSplMin = 60;
    form->dBMax = 0, form->dBMin = -10;
    form->DegMax = 45, form->DegMin = -45;
    EXPECT_EQ(form->zoomDepth, 1);

    form->ZoomOut(nullptr);
    EXPECT_EQ(form->zoomDepth, 0);
    EXPECT_EQ(form->FrequencyMin, 20);
    EXPECT_EQ(form->FrequencyMax, 20000);
    EXPECT_EQ(form->dBSplMax, 120);
    EXPECT_EQ(form->dBSplMin, 20);
    EXPECT_EQ(form->DegMax, 180);
    EXPECT_EQ(form->dBMax, 0);  // another scaling's pair stays
    EXPECT_EQ(form->redraws, 2);
}

TEST_F(InstrumentZoomTest, ToggleShowsTheCrossAndClearsTheRectangle)
{
    // Every field is non-zero, so a rectangle left over from an earlier drag would show after the
    // toggle.
    form->zoomRect = zoomrect{1, 2, 3, 4, 1, -1};
    form->ToggleZoomMode(nullptr);
    EXPECT_TRUE(form->zoomMode);
    EXPECT_EQ(form->cursor().shape(), Qt::CrossCursor);
    EXPECT_EQ(form->zoomRect.x2 + form->zoomRect.dirX, 0);
    form->ToggleZoomMode(nullptr);
    EXPECT_FALSE(form->zoomMode);
    EXPECT_EQ(form->cursor().shape(), Qt::ArrowCursor);
}
