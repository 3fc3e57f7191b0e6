#pragma once
// The swept-sine plot: magnitude (impedance in Ohm, or a level in dBV, dBu or dBSpl) and phase in
// degrees over a logarithmic frequency axis, with title, grid, axis labels, memory overlays, limit
// lines, and on screen the zoom rubber band and the read-out cursor. One paint serves the screen,
// the printer and graph export. The frame (backgrounds, title, labels, ticks, captions) and the plot
// area (grid, overlays, limit lines, traces, band, cursor) are two layers: on screen and for an
// export each has its painter (the plot area's origin at its top-left corner) and the caller
// composes them; on a printed page one painter draws the frame and then the plot area over it.
//
// Pure drawing over a snapshot; any thread. The spans and lists belong to the instrument: the caller
// holds its data lock for the whole paint. An axis whose range has no extent (minimum equal to
// maximum) is drawn over a widened range and a level or phase range that is not a number over one
// of its own, so no coordinate that is not a number reaches the painter.
#include "framework/Limits.h"
#include "framework/Memdata.h"
#include "instruments/sine/Sinesettings.h"
#include "platform/Handles.h"

#include <QRect>
#include <QString>

#include <span>

class QPainter;

struct SinePlotInput {
    SineSettings settings;  // appearance
    QString title;
    int scaling = 0;  // 0 Ohm, 1 dBV, 2 dBu, 3 dBSpl
    double frequencyMin = 10, frequencyMax = 20000;  // Hz
    int plotMagnitude = 1, plotPhase = 1;
    int plotMagnitudeLog = 0;  // 1: logarithmic impedance axis (Ohm only)
    int yAxisSteps = 0;        // 0: 5 divisions, else 10
    double ohmMin = 0, ohmMax = 50;
    int ohmLogMin = 2, ohmLogMax = 1;  // choices: 10, 1, 0.1, 0.01 Ohm and 10 .. 100000 Ohm
    double dBMin = -50, dBMax = 0, dBSplMin = 40, dBSplMax = 100;
    double degMin = -180, degMax = 180;

    // The measured trace, points 0 .. traceCount; traceCount 0: nothing measured. traceGaps: the
    // frequencies (Hz, rising) where it leaves a point out; its curves break there.
    std::span<const float> traceX, traceA, traceB;
    int traceCount = 0;
    std::span<const float> traceGaps;
    const TMemoryList *overlays = nullptr;
    const TLimitList *limits = nullptr;
    const TLimit *selectedLimit = nullptr;
    int limitMode = 0;  // 0 lines hidden

    int mode = 0;  // 0 screen, 1 print, 2 export
    bool blackAndWhite = false;

    // Screen only. The zoom rubber band, in paint-box pixels, shown while zoomMode is on.
    bool zoomMode = false;
    QRect zoomBand;
    // The read-out cursor: on, the point it stands on (clamped to the trace's last point) and its
    // trace: 0 the measured one, else the overlay with that handle.
    bool cursorOn = false;
    int cursorIndex = -1;
    HWND cursorTrace = 0;
};

// The axes a paint used, for the mouse conversions (a widened range as drawn). On a logarithmic
// magnitude axis the span is in decades. All 0 when nothing was drawn (a frequency range that is
// not above 0). readout: the cursor's read-out when a cursor was drawn; clearReadout: neither a
// cursor nor a selected limit line wants the read-out panel.
struct SinePlotAxes {
    double frequencyMin = 0, frequencyMax = 0, frequencyDecades = 0;
    double magnitudeMin = 0, magnitudeMax = 0, magnitudeSpan = 0;
    bool logMagnitude = false;
    QString readout;
    bool clearReadout = false;
};

// The unit caption of a scaling ("[Ohm]", "[dBV]", "[dBu]", "[dBSpl]").
QString SineUnitCaption(int scaling);

// The cursor read-out of one point: "Frequency :50.00 Hz    Magnitude :-12.50 dBV    Phase :45.00 Deg".
QString SineCursorReadout(double frequency, double magnitude, double phase, int scaling);

// Paints the plot into the frame (width x height) and the plot area (a tenth of each side inset).
// For a printed page frame and plot are the one page painter: the frame is painted, then the plot
// area over it (framework/Plotkit EnterPlotArea).
SinePlotAxes PaintSinePlot(QPainter &frame, QPainter &plot, int width, int height, const SinePlotInput &in);
