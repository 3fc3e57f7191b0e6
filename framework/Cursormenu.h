#pragma once
// The "Cursor" submenu of an instrument's plot popup, which chooses the trace the read-out cursor
// follows: "Cursor OFF", then "[MES] " + the instrument's title while it holds live traces, then
// "[MEM] " + the name of each memory overlay in order; at most MaxCursorItems entries, one of them
// checked. The check stays at its position when the menu is rebuilt (the position, not the trace).
// GUI thread.
#include "platform/Handles.h"

#include <span>
#include <vector>

class QAction;
class QMenu;
class TBaseIxoInstrumentForm;

inline constexpr int MaxCursorItems = 32;

// What the entry at a position follows: nothing ("Cursor OFF", position 0), the live traces
// (overlay 0) or an overlay; pointCount is that trace's point count (traceCount or the overlay's
// pointCount).
struct cursormenuentry {
    bool off = false;
    HWND overlay = 0;
    int pointCount = 0;
};

// Clears menu and fills it from the form's data (under its data lock); every entry is checkable.
// The entry at the position checked before is checked again; when that position has gone (overlays
// were deleted) the last entry is, so a cursor that was on stays on a trace while one exists.
// Returns the entries by position.
std::vector<cursormenuentry> BuildCursorSubmenu(QMenu &menu, const TBaseIxoInstrumentForm &form);
// Checks item alone and returns its position; -1 (nothing changes) when item is not in menu.
int CheckCursorItem(QMenu &menu, QAction *item);
// The position of the first checked entry, 0 when none is.
int CheckedCursorPosition(const QMenu &menu);

// The point of a trace (points 0 .. last, ascending X) the read-out cursor takes for the X value
// under the mouse: the first whose X is not below value, else the last one (also when value is not
// a number). -1 when the trace has no point.
int CursorPointAt(std::span<const float> x, int last, double value);
