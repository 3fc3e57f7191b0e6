/*
 * Turns a mouse drag into new plot ranges and keeps the old ones for stepping back. A drag feeds
 * two separate records: zoomRect in pixels, which decides whether the drag was large enough, and
 * zoomTarget in plot values, which supplies the new ranges. FinishZoomDrag pushes the current
 * ranges before it replaces them, and ZoomOut pops them again. StartZoomDrag must come first,
 * since a release without its anchored mark changes no range.
 */
#include "framework/Zoom.h"

#include "framework/Baseixoinstr_frm.h"
#include "framework/Plotbuffer.h"

#include <algorithm>
#include <cstdlib>
#include <utility>

void PushZoomEntry(zoomstack &stack, int &depth, const zoomentry &entry)
{
    // Clamped before use, because the depth is kept by the caller and indexes the array here.
    depth = std::clamp(depth, 0, MaxZoomDepth);
    if (depth < MaxZoomDepth)
        ++depth;
    stack.entries[std::size_t(depth)] = entry;
}

bool PopZoomEntry(const zoomstack &stack, int &depth, zoomentry &entry)
{
    depth = std::clamp(depth, 0, MaxZoomDepth);
    if (depth == 0)
        return false;
    entry = stack.entries[std::size_t(depth)];
    --depth;
    return true;
}

void ZoomCorner(zoomtarget &t, int phase, double x, double y, double second)
{
    // The first corner is parked in xFrom, yTop and secondTop until the second one shows which
    // side each belongs to.
    if (phase == 1) {
        t.xFrom = x;
        t.yTop = y;
        t.secondTop = second;
        return;
    }
    if (x > t.xFrom) {
        t.xTo = x;
    } else {
        // The parked value moves over before it is overwritten: a press at 1000 and a release at
        // 200 give xTo = 1000, then xFrom = 200.
        t.xTo = t.xFrom;
        t.xFrom = x;
    }
    if (y < t.yTop) {
        t.yBottom = y;
    } else {
        t.yBottom = t.yTop;
        t.yTop = y;
    }
    if (second < t.secondTop) {
        t.secondBottom = second;
    } else {
        t.secondBottom = t.secondTop;
        t.secondTop = second;
    }
}

namespace {

// One axis of the rubber band: low and high are the edges (x1, x2), dir the drag direction.
void StretchEdge(int &low, int &high, int &dir, int at)
{
    // A press at 100 sets both edges to 100. Moving to 150 gives 100..150 with dir 1, back to 120
    // gives 100..120, and on to 80 gives 80..120 with dir -1.
    if (at > low && at > high) {
        high = at;
        dir = 1;
    } else if (low < at && at < high && dir == 1) {
        high = at;
    } else if (at < low && at < high) {
        low = at;
        dir = -1;
    } else if (at < low && high == 0 && dir == 0) {
        high = at;
        dir = -1;
    } else if (low < at && at < high && dir == -1) {
        low = at;
    }
}

}  // namespace

void StretchZoomRect(zoomrect &r, int x, int y)
{
    StretchEdge(r.x1, r.x2, r.dirX, x);
    StretchEdge(r.y1, r.y2, r.dirY, y);
}

bool ZoomRectLargeEnough(const zoomrect &r)
{
    // Widened to 64 bits so the difference cannot overflow, and made absolute because the corners
    // are unordered. A side of 2 pixels fails, 3 passes.
    return std::abs(qint64(r.x2) - r.x1) > 2 && std::abs(qint64(r.y2) - r.y1) > 2;
}

levelrange LevelRangeOf(TBaseIxoInstrumentForm &form)
{
    switch (form.Scaling) {
    case 0:
        return {&form.OhmMax, &form.OhmMin};
    case 1:
    case 2:
        return {&form.dBMax, &form.dBMin};
    case 3:
        return {&form.dBSplMax, &form.dBSplMin};
    default:
        return {};
    }
}

void ZoomRectFromMouse(TBaseIxoInstrumentForm &form, int phase, int x, int y)
{
    const plotgeometry g = PrimaryPlotGeometry(form);
    const plotaxes a = PrimaryPlotAxes(form);
    if (!MouseMappingUsable(g, a))
        return;
    ZoomCorner(form.zoomTarget, phase, PixelToX(g, a, x), PixelToY(g, a, y),
               PixelToSecondAxis(g, y, form.DegMin, form.DegMax));
}

void ToggleZoomMode(TBaseIxoInstrumentForm &form)
{
    form.zoomMode = !form.zoomMode;
    if (form.zoomMode) {
        // A fresh rectangle also drops the anchored mark, so a release left over from an earlier
        // drag does not zoom.
        form.zoomRect = zoomrect();
        form.setCursor(Qt::CrossCursor);
    } else {
        form.unsetCursor();
    }
}

void ZoomOut(TBaseIxoInstrumentForm &form)
{
    form.zoomMode = false;
    form.unsetCursor();
    {
        // All ranges change under one lock, so a painter that takes it sees either the old set or
        // the new one.
        auto lock = form.Data();
        zoomentry e;
        if (PopZoomEntry(form.zoomStack, form.zoomDepth, e)) {
            form.FrequencyMin = e.frequencyMin;
            form.FrequencyMax = e.frequencyMax;
            form.DegMin = e.degMin;
            form.DegMax = e.degMax;
            if (const levelrange level = LevelRangeOf(form); level.top) {
                *level.top = e.yMax;
                *level.bottom = e.yMin;
            }
        }
    }
    form.Redraw();
}

void PushZoom(TBaseIxoInstrumentForm &form)
{
    // Takes no lock itself; FinishZoomDrag calls it with the data lock held.
    zoomentry e;
    e.frequencyMin = form.FrequencyMin;
    e.frequencyMax = form.FrequencyMax;
    e.degMax = form.DegMax;
    e.degMin = form.DegMin;
    if (const levelrange level = LevelRangeOf(form); level.top) {
        e.yMax = *level.top;
        e.yMin = *level.bottom;
    }
    PushZoomEntry(form.zoomStack, form.zoomDepth, e);
}

void StartZoomDrag(TBaseIxoInstrumentForm &form, int x, int y)
{
    {
        auto lock = form.Data();
        form.zoomRect = zoomrect{x, x, y, y, 0, 0, true};
    }
    form.ZoomRectFromMouse(1, x, y);
}

bool FinishZoomDrag(TBaseIxoInstrumentForm &form, int paintWidth, int paintHeight, int x, int y, bool applyLevel)
{
    // Cleared before any early return, so one press can finish at most one zoom.
    const bool anchored = std::exchange(form.zoomRect.anchored, false);
    if (!anchored || !MouseMappingUsable(PrimaryPlotGeometry(form), PrimaryPlotAxes(form)))
        return false;
    // The inner max keeps the upper limit from falling below the lower, which std::clamp does not
    // allow: with plotLeft 50 a width of 600 limits x to 50..550, and a width of 80 forces it to
    // 50.
    x = std::clamp(x, form.plotLeft, std::max(form.plotLeft, paintWidth - form.plotLeft));
    y = std::clamp(y, form.plotTop, std::max(form.plotTop, paintHeight - form.plotTop));
    // Mapped while the old ranges still stand, because the conversion from pixels depends on them.
    form.ZoomRectFromMouse(2, x, y);
    auto lock = form.Data();
    StretchZoomRect(form.zoomRect, x, y);
    if (!ZoomRectLargeEnough(form.zoomRect))
        return false;
    PushZoom(form);
    const zoomtarget &t = form.zoomTarget;
    form.FrequencyMin = t.xFrom;
    form.FrequencyMax = t.xTo;
    form.DegMax = t.secondTop;
    form.DegMin = t.secondBottom;
    if (const levelrange level = LevelRangeOf(form); applyLevel && level.top) {
        *level.top = t.yTop;
        *level.bottom = t.yBottom;
    }
    form.zoomMode = false;
    return true;
}
