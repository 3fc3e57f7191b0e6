#pragma once
// Zoom of an instrument's frequency plot: the rectangle dragged with the mouse (the rubber band), the
// same rectangle in plot values, and the stack of ranges saved before each zoom that Zoom Out walks
// back. Every instrument with a frequency plot (analyzer, impulse, swept sine) zooms through these:
// its mouse handlers call StartZoomDrag at the press, StretchZoomRect at each move and
// FinishZoomDrag at the release, and its painter outlines zoomRect while zoomMode is on.
// GUI thread; the ranges change under the instrument's data lock, which a painting capture thread
// also takes.
#include <array>

class TBaseIxoInstrumentForm;

// The rectangle being dragged, in paint-box pixels, with the drag directions (-1, 0, 1). The two
// corners are not ordered: x2 may lie left of x1. anchored: a press inside the plot started it.
struct zoomrect {
    int x1 = 0, x2 = 0, y1 = 0, y2 = 0;
    int dirX = 0, dirY = 0;
    bool anchored = false;
};

// The rectangle in plot values: X from < X to, Y top > Y bottom, second axis top > bottom.
struct zoomtarget {
    double xFrom = 0.0, xTo = 0.0;
    double yTop = 0.0, yBottom = 0.0;
    double secondTop = 0.0, secondBottom = 0.0;
};

// The ranges saved before one zoom.
struct zoomentry {
    double frequencyMin = 0.0, frequencyMax = 0.0;
    double yMax = 0.0, yMin = 0.0;  // the level pair of the Scaling in use
    double degMax = 0.0, degMin = 0.0;
};

// Zooms kept for Zoom Out; a further zoom overwrites the deepest.
inline constexpr int MaxZoomDepth = 31;

// Entries 1 .. MaxZoomDepth; entry 0 is never used. The depth lives beside it (zoomDepth).
struct zoomstack {
    std::array<zoomentry, MaxZoomDepth + 1> entries{};
};

// Below the top the depth grows first and the entry goes there; at the top it overwrites the top.
// A depth outside 0 .. MaxZoomDepth is brought inside first.
void PushZoomEntry(zoomstack &stack, int &depth, const zoomentry &entry);
// The entry at depth, and the depth one less; false (nothing changes) at depth 0 or below.
bool PopZoomEntry(const zoomstack &stack, int &depth, zoomentry &entry);

// Phase 1 starts the rectangle at the point; any other phase ends it there and orders each pair.
// A rectangle dragged either way round gives the same target.
void ZoomCorner(zoomtarget &target, int phase, double x, double y, double second);

// The rubber band follows the mouse, per axis, by the first rule that matches (x shown; y the same
// with y1, y2, dirY): right of both edges: x2 = x, dir 1; between them while dragging right: x2 = x;
// left of both: x1 = x, dir -1; left of x1 while x2 and dir are still 0: x2 = x, dir -1; between
// them while dragging left: x1 = x. A band started with both corners at the press keeps that corner
// while the mouse stays on one side of it; a mouse crossing over it leaves the edge it crossed last.
void StretchZoomRect(zoomrect &rect, int x, int y);
// A band wider and taller than 2 pixels; a smaller one is no zoom.
bool ZoomRectLargeEnough(const zoomrect &rect);

// The level pair of the instrument's current Scaling (0 Ohm, 1 and 2 dB, 3 dB SPL); both null for
// any other Scaling.
struct levelrange {
    double *top = nullptr;
    double *bottom = nullptr;
};
levelrange LevelRangeOf(TBaseIxoInstrumentForm &form);

// The instrument operations.
// Maps the mouse point through the primary plot's axes (linear or logarithmic as drawn) into
// zoomTarget; nothing happens when the mapping is not usable (see MouseMappingUsable).
void ZoomRectFromMouse(TBaseIxoInstrumentForm &form, int phase, int x, int y);
// Inverts zoomMode: on clears zoomRect and shows the cross cursor on the form, off the default.
void ToggleZoomMode(TBaseIxoInstrumentForm &form);
// Zoom mode off, default cursor; restores the ranges saved at zoomDepth (the Y pair of the current
// Scaling: 0 Ohm, 1 and 2 dB, 3 dB SPL; none for others) and lowers the depth; redraws.
void ZoomOut(TBaseIxoInstrumentForm &form);
// Saves the current ranges on the stack.
void PushZoom(TBaseIxoInstrumentForm &form);

// A left press inside the plot while zoomMode is on: a new band anchored with both corners at the
// point and no direction, and the start of zoomTarget (through the form's ZoomRectFromMouse).
void StartZoomDrag(TBaseIxoInstrumentForm &form, int x, int y);
// The release of a zoom drag on a paint box of paintWidth x paintHeight. The point is first brought
// into the plot area (a release left of it ends the rectangle at its left edge), the band stretched
// to it and zoomTarget completed. When the band is large enough, the current ranges are pushed, the
// frequency range, the second (phase) axis and, with applyLevel, the level pair of the Scaling take
// zoomTarget, zoomMode goes off and the result is true; the caller redraws and resets its cursor.
// A smaller band, a release without an anchored band (the press was outside the plot) or axes
// that cannot be mapped change nothing and leave zoomMode on: false. Either way the band is no
// longer anchored: the next press starts a new one.
bool FinishZoomDrag(TBaseIxoInstrumentForm &form, int paintWidth, int paintHeight, int x, int y, bool applyLevel);
