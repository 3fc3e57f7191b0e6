#pragma once
// The impulse-response instrument's two plots. The frequency plot shows the magnitude (left axis, in
// the chosen unit) and the phase (right axis, degrees) of the frequency response against a
// logarithmic frequency axis, with the memory overlays and limit lines; the time plot shows the
// impulse response, the step response or the energy-time curve (ETC) against time, the samples
// outside the analysis window faded, with the time cursors and the zoom band. A paint draws the
// frame (background, title, labels, ticks, captions) first and then the plot area (grid, curves,
// overlays, limits, cursors), each with its painter; the plot painter's origin is the plot area's
// top-left corner. On screen the two are images the caller composes (TPlotBuffers); on a printed
// page both are the page's painter (EnterPlotArea), so the page gets lines and text, not a picture.
//
// Pure drawing over a snapshot; any thread. The spans and lists of an input belong to the instrument:
// the caller holds its data lock for the whole paint. No coordinate that is not a finite number
// reaches a painter: ranges that cannot be drawn as stored are widened (DrawableRange), and long
// curves are drawn decimated to what the pixel columns show (TPolylines).
#include "framework/Limits.h"
#include "framework/Memdata.h"
#include "framework/Plotbuffer.h"
#include "framework/Zoom.h"
#include "instruments/impulse/Impulsesettings.h"

#include <QPointF>
#include <QString>

#include <span>
#include <vector>

class QPainter;

// Where a paint goes: the screen (mode 0), a printer (1: fonts scaled by the height / 600, at least
// 1; white background, black frame, grid and labels; curves one pixel wider) or an exported
// picture (2).
enum ImpulsePlotMode { ImpulsePlotScreen = 0, ImpulsePlotPrinter = 1, ImpulsePlotExport = 2 };

// A text placed on the frame.
struct ImpulsePlotLabel {
    QPointF at;
    QString text;
};

struct ImpulseFrequencyPlotInput {
    const ImpulseSettings *settings = nullptr;  // appearance
    QString title;
    int magnitudeUnit = 1;  // 0 Ohm, 1 dBV, 2 dBu, 3 dB SPL; other: the previous level range, no caption
    double frequencyMin = 10, frequencyMax = 20000;  // Hz
    double ohmMin = 0, ohmMax = 50;
    double levelMindB = -50, levelMaxdB = 0;
    double levelMindBSpl = 40, levelMaxdBSpl = 100;
    double phaseMin = -180, phaseMax = 180;
    double previousLevelMin = 0, previousLevelMax = 0;
    int plotMagnitude = 1, plotPhase = 1;
    int yAxisSteps = 0;  // 0: 5 divisions of 10 minor steps, else 10 of 5

    // The live traces, points 0 .. traceCount (traceCount 0 or less: nothing measured). NaN
    // magnitudes have no level; a point at 0 Hz is left out by the logarithmic axis.
    std::span<const float> traceX, traceA, traceB;
    int traceCount = 0;

    const TMemoryList *overlays = nullptr;
    const TLimitList *limits = nullptr;
    const TLimit *selectedLimit = nullptr;
    int limitMode = 0;  // 0 lines hidden, 1 shown, 2 editable
    int limitDotRadius = 3;
    bool zoomMode = false;  // the dragged rectangle (paint-box pixels) is shown on screen
    zoomrect zoomRect;
    // The frequency cursor: a vertical line at this frequency (Hz; none when not above 0).
    double cursorFrequency = 0;

    int mode = ImpulsePlotScreen;
    bool monochrome = false;
};

// Where the frequency plot puts its grid and labels for a picture of width x height. drawable is
// false when the frequency range has an end not above 0: nothing is drawn then.
struct ImpulseFrequencyLayout {
    bool drawable = false;
    plotgeometry g;
    double frequencyMin = 0, frequencyMax = 0;  // the range drawn (widened when its ends are equal)
    double levelBottom = 0, levelTop = 0;       // likewise
    double phaseBottom = 0, phaseTop = 0;
    QString unitCaption;                        // empty for a unit without one
    int divisions = 5, minorSteps = 10;
    std::vector<double> gridX;                  // plot-area x of each frequency grid line, ticked below
    std::vector<ImpulsePlotLabel> frequencyLabels;  // top-left corners: decades inside, then both ends
    std::vector<double> levelGridY;             // plot-area y of each level grid line
    std::vector<ImpulsePlotLabel> levelLabels;  // right edge, vertical middle; bottom to top
    std::vector<ImpulsePlotLabel> phaseLabels;  // left edge, vertical middle; none without phase
};
ImpulseFrequencyLayout FrequencyPlotLayout(int width, int height, const ImpulseFrequencyPlotInput &in);

// What a frequency paint leaves for the mouse conversions: the frequency range and its span in
// decades, the level range and its span. drawn is false when nothing was drawn (a frequency range
// that is not above 0): the previous axes then stay.
struct ImpulseFrequencyAxes {
    bool drawn = false;
    double frequencyAxisMin = 0, frequencyAxisMax = 0, frequencyAxisSpan = 0;
    double levelAxisMin = 0, levelAxisMax = 0, levelAxisSpan = 0;
};

ImpulseFrequencyAxes PaintFrequencyPlot(QPainter &frame, QPainter &plot, int width, int height,
                                        const ImpulseFrequencyPlotInput &in);

struct ImpulseTimePlotInput {
    const ImpulseSettings *settings = nullptr;  // appearance, time ranges, data choice, window
    double timeDomainYdBMin = -100, timeDomainYdBMax = 0;
    double sampleRate = 48000;
    std::span<const float> impulseResponse;  // main peak at +-32767
    std::span<const float> stepResponse;     // largest magnitude 32767
    // Time cursors (mode 0 off: none drawn) and the zoom band being dragged (plot-area pixels).
    int cursorMode = 0;
    int cursorASample = 0, cursorBSample = 0;
    bool zoomBand = false;
    int bandFrom = 0, bandTo = 0;
    int mode = ImpulsePlotScreen;
    bool monochrome = false;
};

// Where the time plot puts its labels, and how it draws the curve.
struct ImpulseTimeLayout {
    plotgeometry g;
    double xMin = 0, xMax = 0;      // s, the range drawn (widened when its ends are equal)
    double bottom = 0, top = 0;     // the y range drawn: unity, or dB for the ETC
    double penWidth = 1.8;          // of the curve, before the print widening
    QString caption;                // "[unity]" or "[dB]"
    std::vector<ImpulsePlotLabel> timeLabels;   // milliseconds, top-left corners, 11 from the left
    std::vector<ImpulsePlotLabel> valueLabels;  // right edge, vertical middle, 11 from the bottom
};
ImpulseTimeLayout TimePlotLayout(int width, int height, const ImpulseTimePlotInput &in);

void PaintTimePlot(QPainter &frame, QPainter &plot, int width, int height, const ImpulseTimePlotInput &in);

// The value the time plot draws for sample n: 0 impulse response / 32767, 1 step response / 32767,
// 2 the ETC, 20 log10 |impulse response / 32767| (a sample of 0 counts as 1e-6 / 32767: -210.3 dB).
double TimePlotValue(int timeDomainData, float impulse, float step);

// The fill alpha of a zoom rectangle or band: it follows the background colour, 10 on white and 55
// on black.
int ZoomFillAlpha(TColor backgroundColor);
