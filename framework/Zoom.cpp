#include "framework/Zoom.h"

#include "framework/Baseixoinstr_frm.h"
#include "framework/Plotbuffer.h"

#include <algorithm>

void PushZoomEntry(zoomstack &stack, int &depth, const zoomentry &entry)
{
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
    if (phase == 1) {
        t.xFrom = x;
        t.yTop = y;
        t.secondTop = second;
        return;
    }
    if (x > t.xFrom) {
        t.xTo = x;
    } else {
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
    zoomentry e;
    if (PopZoomEntry(form.zoomStack, form.zoomDepth, e)) {
        form.FrequencyMin = e.frequencyMin;
        form.FrequencyMax = e.frequencyMax;
        form.DegMin = e.degMin;
        form.DegMax = e.degMax;
        switch (form.Scaling) {
        case 0:
            form.OhmMax = e.yMax;
            form.OhmMin = e.yMin;
            break;
        case 1:
        case 2:
            form.dBMax = e.yMax;
            form.dBMin = e.yMin;
            break;
        case 3:
            form.dBSplMax = e.yMax;
            form.dBSplMin = e.yMin;
            break;
        default:
            break;
        }
    }
    form.Redraw();
}

void PushZoom(TBaseIxoInstrumentForm &form)
{
    zoomentry e;
    e.frequencyMin = form.FrequencyMin;
    e.frequencyMax = form.FrequencyMax;
    e.degMax = form.DegMax;
    e.degMin = form.DegMin;
    switch (form.Scaling) {
    case 0:
        e.yMax = form.OhmMax;
        e.yMin = form.OhmMin;
        break;
    case 1:
    case 2:
        e.yMax = form.dBMax;
        e.yMin = form.dBMin;
        break;
    case 3:
        e.yMax = form.dBSplMax;
        e.yMin = form.dBSplMin;
        break;
    default:
        break;
    }
    PushZoomEntry(form.zoomStack, form.zoomDepth, e);
}
