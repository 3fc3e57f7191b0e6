#pragma once
// What the mouse does on an instrument's frequency plot, shared by every plot that edits limit lines
// and drags its axes (analyzer, impulse, swept sine): where a point lies on the plot, the plot values
// around it, the limit-line edits of the main frame's limit tools, and the axis drag. Each instrument
// keeps its own handlers (which button and tool do what, in which order) and builds them from these.
//
// Mouse points are paint-box pixels, mapped through the axes the last paint left in the base fields
// (plotLeft .. plotHeight, frequencyAxis*, levelAxis*; linear or logarithmic as drawn).
// GUI thread. The edits take the instrument's data lock; a painting capture thread takes it too.
#include "framework/Plotbuffer.h"

#include <functional>

class QAction;
class QMenu;
class QString;
class TBaseIxoInstrumentForm;

// The main frame's command of that name ("actZoomIn", "actZoomOut": the zoom items of every plot
// popup are these commands), or null when the form has no main frame that has it. The frame
// enables it by its own rules (an instrument that zooms, idle) and runs it on the active instrument.
QAction *MainFrameCommand(const TBaseIxoInstrumentForm &form, const QString &name);
// A popup item (added to menu) that runs the main frame's command of that name; without a frame
// that has the command it runs fallback (a form shown on its own).
QAction *AddFrameCommandItem(QMenu &menu, const TBaseIxoInstrumentForm &form, const QString &text,
                             const QString &command, std::function<void()> fallback);
// When the popup opens: the item is enabled when the instrument's own condition holds and the
// frame's command is enabled by the frame's rules (or there is no such command).
void EnableFrameCommandItem(QAction &item, const TBaseIxoInstrumentForm &form, const QString &command, bool own);

// Inside the plot area, edges included.
bool InPlotArea(const plotgeometry &g, int x, int y);
// The margin left of the plot area (0 .. left) beside its height: where the level axis is grabbed.
bool InLeftMargin(const plotgeometry &g, int x, int y);
// The margin right of the plot area (left + width .. 2 left + width) beside its height: where a
// second (phase) axis is grabbed.
bool InRightMargin(const plotgeometry &g, int x, int y);

// The plot values around a mouse point that limit editing works with: the frequency at x and at
// x - radius and x + radius, the level at y and at y + radius (below) and y - radius (above). On a
// plot whose X values are band indexes the instrument replaces the three frequencies itself.
struct limitpick {
    double frequency = 0.0, frequencyLow = 0.0, frequencyHigh = 0.0;
    double level = 0.0, levelLow = 0.0, levelHigh = 0.0;
};
limitpick LimitPickAt(const TBaseIxoInstrumentForm &form, int x, int y, int radius);

// Edits of the selected limit line. Each acts only in edit mode (limitMode 2) with a line selected
// and returns whether it acted (a frequency or level that is not a finite number changes nothing:
// the axes could not be mapped); those that change the line tell the owner (the main frame)
// WM_SET_MODIFIED 1. None redraws: the caller does, when idle.
//
// Inserts a point (or sets the level of the point at exactly that frequency).
bool InsertLimitPoint(TBaseIxoInstrumentForm &form, double frequency, double level);
// Selects the first point inside the pick box (none: no point selected). Changes no point.
bool SelectLimitPointIn(TBaseIxoInstrumentForm &form, const limitpick &pick);
// Selects the point inside the pick box and deletes it (a line keeps at least four points).
bool EraseLimitPointIn(TBaseIxoInstrumentForm &form, const limitpick &pick);
// Moves the selected point to the level, and to the frequency while it stays between its neighbours.
bool MoveLimitPoint(TBaseIxoInstrumentForm &form, double frequency, double level);
// Moves the whole line up or down so that its selected point lies at the level.
bool ShiftLimitLine(TBaseIxoInstrumentForm &form, double level);

// An axis dragged from the value grabbed at the press (start) to the value under the mouse now:
// both ends of [bottom, top] move by the whole units trunc(start - now), or only the top with
// topOnly (Ctrl). Refused, the range unchanged and false, when the new span would be below
// minimumSpan or not finite. The next paint maps the grabbed value back under the mouse, so the
// range follows the mouse in whole units.
bool DragAxisRange(double &top, double &bottom, double start, double now, bool topOnly, double minimumSpan);

// One notch of the mouse wheel on a plot with a level axis and a phase axis (up: away from the
// user). With Shift and Ctrl the phase range widens by phaseStep at both ends while it stays within
// -180 .. 180 degrees, or narrows by it while each end stays on its side of 0; with Shift alone the
// top of the level pair moves by levelStep (down only while the pair stays at least twice levelStep
// apart); otherwise (Ctrl alone too) the whole level pair moves by levelStep. True when a range
// changed.
bool WheelAxisRanges(double &levelTop, double &levelBottom, double &degMax, double &degMin, bool up, bool shift,
                     bool ctrl, double levelStep, double phaseStep);
