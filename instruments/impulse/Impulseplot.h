#pragma once
// The impulse-response instrument's two plots. The frequency plot shows the magnitude (left axis, in
// the chosen unit) and the phase (right axis, degrees) of the frequency response against a
// logarithmic frequency axis, with the memory overlays and limit lines; the time plot shows the
// impulse response, the step response or the energy-time curve (ETC) against time, the samples
// outside the analysis window faded. A paint draws the frame (background, title, labels, ticks,
// captions) with one painter and the plot area (grid, overlays, limits, curves) with another whose
// origin is the plot area's top-left corner; the caller composes the two (TPlotBuffers). The same
// paint serves the screen, the printer and graph export.
//
// Pure drawing over a snapshot; any thread. The spans and lists of an input belong to the instrument:
// the caller holds its data lock for the whole paint. Mouse work, cursors and zoom extend these inputs.
#include "framework/Limits.h"
#include "framework/Memdata.h"
#include "framework/Zoom.h"
#include "instruments/impulse/Impulsesettings.h"

#include <QString>

#include <span>

class QPainter;

// Where a paint goes: the screen (mode 0), a printer (1: fonts scaled by the height / 600, white
// background, black frame and labels) or an exported picture (2).
enum ImpulsePlotMode { ImpulsePlotScreen = 0, ImpulsePlotPrinter = 1, ImpulsePlotExport = 2 };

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

    int mode = ImpulsePlotScreen;
    bool monochrome = false;
};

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
    int mode = ImpulsePlotScreen;
    bool monochrome = false;
};

void PaintTimePlot(QPainter &frame, QPainter &plot, int width, int height, const ImpulseTimePlotInput &in);

// The value the time plot draws for sample n: 0 impulse response / 32767, 1 step response / 32767,
// 2 the ETC, 20 log10 |impulse response / 32767| (a sample of 0 counts as 1e-6 / 32767).
double TimePlotValue(int timeDomainData, float impulse, float step);
