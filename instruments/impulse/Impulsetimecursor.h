#pragma once
// What the mouse does on the impulse-response instrument's time plot, as plain state and functions:
// the time cursors (one cursor, a delta pair, the analysis-window edges), the time zoom with its
// 15-deep stack, and the read-outs of the plot's status panels. The form's handlers
// (Impulseinteraction) call these and repaint; nothing here touches a widget. Pure; GUI thread in
// the program, any thread in tests and benchmarks.
//
// Positions: x is a paint-box pixel. An offset counts samples from the first visible one
// (timeDomainXMin x rate); the mouse sample is that sample plus the offset, held within
// 0 .. impulseLength (the window's end is exclusive), so a mouse beyond the last sample never
// reaches past the response.
#include <QString>
#include <Qt>

#include <array>

// What the handlers read of the instrument.
struct impulsetimeview {
    int plotLeft = 0, plotWidth = 0;  // timePlotLeft, timePlotWidth
    double xMin = 0, xMax = 0;        // timeDomainXMin, timeDomainXMax, s
    double sampleRate = 0;            // Hz of the impulse response; 0 before there is one
    int impulseLength = 0;
};

// The analysis window on the impulse response, samples [start, end).
struct impulsewindow {
    int start = 0, end = 0;
};

inline constexpr int MaxTimeZoomDepth = 15;

struct impulsetimecursor {
    int timeCursorMode = 0;  // 0 off, 1 on, 2 delta cursor, 3 time-window cursor
    int cursorASample = 0, cursorBSample = 0;
    double cursorATime = 0, cursorBTime = 0;  // s
    int cursorAPixel = 0, cursorBPixel = 0;   // plot-area x of the zoom band's ends
    int timeCursorOffset = 0;                 // of the last mouse position
    bool windowStartDrag = false;             // this drag moves the window's start
    bool timeZoomMode = false;                // the next left drag selects a range to zoom into
    int timeZoomStart = 0, timeZoomEnd = 0;   // offsets where the zoom drag began and ended
    int timeZoomDepth = 0;
    // timeDomainXMin and timeDomainXMax after each zoom, by depth; slot 0 is not used.
    std::array<std::array<double, 2>, MaxTimeZoomDepth + 1> timeZoomStack{};
};

// Samples from the first visible one to the paint-box x: ceil((x - left) / width x visible span x
// rate), 0 when negative or when nothing can be computed (no plot width, no rate).
int TimeOffsetFromX(int x, const impulsetimeview &v);
// The mouse sample and time of an offset.
int MouseSample(int offset, const impulsetimeview &v);
double MouseTime(int offset, const impulsetimeview &v);

// A left press (the form has checked the button and the frequency plot's zoom): a zoom press pushes
// a level and starts the band; otherwise the cursors of the mode go to the mouse (mode 2 and 3:
// Ctrl keeps B, Alt keeps A; mode 3 moves the window edges with them, a single edge never past
// the other).
void TimeCursorPress(impulsetimecursor &c, impulsewindow &w, const impulsetimeview &v, Qt::KeyboardModifiers keys, int x);
// A move with the left button held, x at or right of the plot's left edge: the band's end (zoom,
// mode 0, 1), the delta cursor B (A with Ctrl), or an edge of the window: the end, or the start
// with Ctrl for the rest of the drag. The window keeps end >= start + 1.
void TimeCursorDrag(impulsetimecursor &c, impulsewindow &w, const impulsetimeview &v, Qt::KeyboardModifiers keys, int x);
// The release: ends a window-start drag; a zoom drag sets the new range (offsets that differ) and
// stores it at the depth the press pushed. True when it was a zoom.
bool TimeCursorRelease(impulsetimecursor &c, double &xMin, double &xMax, const impulsetimeview &v, int x);
// Zoom Out: the cursor off, one level back; at depth 0 the range 0 .. wholeSpan.
void TimeZoomOut(impulsetimecursor &c, double &xMin, double &xMax, double wholeSpan);

// Panel 0: "#0.000 ms" of the mouse time, " | ", "#0.000" of the impulse response there / 32767
// (the sample held inside the response; the time alone when there is none).
QString TimeValueReadout(const impulsetimecursor &c, const impulsetimeview &v, const float *impulseResponse);
// Panel 1 from the mouse: the two cursors, their distance in time, in metres at the speed of sound
// of the temperature (331.3 + 0.606 T m/s) and as a frequency. Empty when B is not after A.
QString TwoCursorReadout(double aTime, double bTime, double temperature);
// Panel 1 from the "Delta cursor" item (the distance at 343 m/s) and the "Time Window cursor" item.
QString DeltaItemReadout(double aTime, double bTime);
QString WindowItemReadout(double aTime, double bTime);
