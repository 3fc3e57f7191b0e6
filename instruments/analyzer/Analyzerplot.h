#pragma once
// The analyzer's two plots: the narrowband spectrum (magnitude or phase against a logarithmic or
// linear frequency axis) and the fractional-octave bands (one equal slot per band, as bars or a
// staircase), each with the memory overlays, the limit lines and the read-out cursor. A paint draws
// the frame (background, axis labels, unit captions, ticks under the plot) with one painter and the
// plot area (grid, overlays, limit lines, curves, cursor) with another whose origin is the plot
// area's top-left corner; the caller composes the two. The same paint serves the screen, the
// printer and graph export.
//
// Pure drawing over a snapshot; any thread. The spans and lists of the snapshot belong to the
// instrument: the caller holds its data lock for the whole paint.
#include "framework/Limits.h"
#include "framework/Memdata.h"
#include "framework/Plotkit.h"
#include "framework/Zoom.h"
#include "instruments/analyzer/Analyzersettings.h"

#include <QString>

#include <optional>
#include <span>

class QPainter;

struct AnalyzerPlotInput {
    AnalyzerSettings settings;  // appearance, plot mode, cursor, FFT length, band resolution
    int subkind = 1;            // 1 narrowband, 2 fractional-octave
    int magnitudeUnit = 1;      // 1 dBV, 2 dBu, 3 dB SPL; any other: no level range and no unit
    int channelsMode = 3;
    bool frequencyAxisLog = true;
    double frequencyMin = 10, frequencyMax = 20000;  // Hz
    double levelMindB = -100, levelMaxdB = 0;        // dBV and dBu
    double levelMindBSpl = 60, levelMaxdBSpl = 120;
    double phaseMin = -180, phaseMax = 180;          // degrees
    double sampleRate = 48000;
    double microphoneSensitivity = 10;  // mV/Pa, for dB SPL
    double microphoneGain = 0;          // preamplifier dB
    // The level range the previous paint used, kept by a unit without a range of its own.
    double previousLevelMin = 0, previousLevelMax = 0;

    // Live traces in dBV (degrees in phase mode), entries 0 .. traceCount: narrowband bins at their
    // frequency, or one entry per band of the band list. traceCount 0 or below: nothing measured.
    // NaN entries have no level and are not drawn.
    std::span<const float> traceX, traceA, traceB;
    int traceCount = 0;

    const TMemoryList *overlays = nullptr;
    const TLimitList *limits = nullptr;
    const TLimit *selectedLimit = nullptr;
    int limitMode = 0;  // 0 lines hidden, 1 shown, 2 editable
    int limitDotRadius = 3;
    int cursorIndex = 0;
    bool zoomMode = false;  // the dragged rectangle (paint-box pixels) is shown on screen
    zoomrect zoomRect;

    PlotOutput output = PlotOutput::Screen;
    bool monochrome = false;
};

// What a paint leaves for the mouse conversions and the status bar.
struct AnalyzerPlotAxes {
    double frequencyAxisMin = 0, frequencyAxisMax = 0, frequencyAxisSpan = 0;  // span in decades when log
    double levelAxisMin = 0, levelAxisMax = 0, levelAxisSpan = 0;
    int displayBandCount = 0;        // band slots of the fractional-octave plot
    std::optional<QString> readout;  // panel 2 of the status bar; nullopt leaves it as it is
};

// The level shift from dBV to the plot unit: 0 for dBV (and for phase), 2.218487499 for dBu, and for
// dB SPL the microphone's sensitivity (mV/Pa) and preamplifier gain (dB) against 20 uPa; 0 when the
// sensitivity is not above 0.
double LevelUnitOffset(int magnitudeUnit, double microphoneSensitivity, double microphoneGain);

// Paints the plot of the input's subkind (nothing for other subkinds) into the frame (width x
// height) and the plot area (the inner area, a tenth of each side inset).
AnalyzerPlotAxes PaintAnalyzerPlot(QPainter &frame, QPainter &plot, int width, int height, const AnalyzerPlotInput &in);
AnalyzerPlotAxes PaintSpectrumPlot(QPainter &frame, QPainter &plot, int width, int height, const AnalyzerPlotInput &in);
AnalyzerPlotAxes PaintRtaPlot(QPainter &frame, QPainter &plot, int width, int height, const AnalyzerPlotInput &in);
