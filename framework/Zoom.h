#pragma once
// Zoom of an instrument's frequency plot: the rectangle dragged with the mouse, the same rectangle in
// plot values, and the stack of ranges saved before each zoom that Zoom Out walks back. GUI thread.
#include <array>

class TBaseIxoInstrumentForm;

// The rectangle being dragged, in paint-box pixels, with the drag directions (-1, 0, 1).
struct zoomrect {
    int x1 = 0, x2 = 0, y1 = 0, y2 = 0;
    int dirX = 0, dirY = 0;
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

inline constexpr int MaxZoomDepth = 32;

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

// The instrument operations.
// Maps the mouse point through the primary plot's axes (linear or logarithmic as drawn) into
// zoomTarget; nothing happens when the mapping is not usable (see MouseMappingUsable).
void ZoomRectFromMouse(TBaseIxoInstrumentForm &form, int phase, int x, int y);
// Inverts zoomMode: on clears zoomRect and shows the cross cursor on the form, off the default.
void ToggleZoomMode(TBaseIxoInstrumentForm &form);
// Zoom mode off, default cursor; restores the ranges saved at zoomDepth (the Y pair of the current
// Scaling: 0 Ohm, 1 and 2 dB, 3 dB SPL; none for others) and lowers the depth; redraws.
void ZoomOut(TBaseIxoInstrumentForm &form);
// Saves the current ranges on the stack (the instruments call it before applying zoomTarget).
void PushZoom(TBaseIxoInstrumentForm &form);
