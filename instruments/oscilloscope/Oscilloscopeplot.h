#pragma once
// The oscilloscope's two displays: Y-T (channels A and B and the math channel against time over a
// 10 x 10 division graticule with time labels, the position and trigger markers, the trigger search
// that decides where the trace starts, and the read-out cursor) and X-Y (channel A across against
// channel B up, one screen of frames, with a position marker per channel). A paint draws the frame
// (margins, border, labels, markers) with one painter and the plot area with another whose origin is
// the plot area's top-left corner; the caller composes the two. The same paint serves the screen,
// the printer and graph export.
//
// Pure drawing over a snapshot; any thread. The spans of the snapshot belong to the instrument: the
// caller holds its data lock for the whole paint.
#include "dsp/Scopetrace.h"
#include "framework/Plotkit.h"
#include "framework/Plotkitpolyline.h"
#include "framework/Plotkitspans.h"
#include "instruments/oscilloscope/Oscilloscopesettings.h"

#include <QImage>
#include <QPolygonF>
#include <QString>

#include <optional>
#include <span>
#include <vector>

class QPainter;

struct ScopePlotInput {
    OscilloscopeSettings settings;
    double sampleRate = 48000;
    // Whether channel A, B show volts (ScopeCalibrated); the math channel does when both do.
    bool chACalibrated = false, chBCalibrated = false;
    // The frames converted from the last block, as stored (before their channel's inversion), all of
    // one length; mathTrace (ScopeMathTrace, with its inversion) only when the math channel is on or
    // triggers, else empty. Nothing is read past their end.
    std::span<const float> traceA, traceB, mathTrace;
    int windowFrames = 0;  // frames the last block gave the window; 0: none yet
    bool leftMarkerDrag = false, rightMarkerDrag = false, bottomMarkerDrag = false;
    PlotOutput output = PlotOutput::Screen;
    bool monochrome = false;
};

struct ScopePlotResult {
    ScopeTrigger trigger;            // frame 0 and not found with the trigger off
    std::optional<QString> readout;  // panel 2 of the status bar; nullopt leaves it as it is
};

// Memory the painters reuse from paint to paint; the instrument keeps one.
struct ScopePlotCache {
    TPolylines line;
    TColumnSpans spans;
    std::vector<float> frameOffsets;  // 1, 2, 3, ...: a frame's place after the trigger point
    QPolygonF xy;
    std::vector<quint8> seen;  // X-Y: the pixels the trace has passed through
    QImage xyLayer;            // X-Y of a long screen: the figure in its colour, laid over the plot
    std::vector<int> xyLines;  // X-Y of a long screen: the pixels of short lines, as places in the mask
    int xyLineStride = 0;      // the mask row length xyLines was made for
};

ScopePlotResult PaintYtPlot(QPainter &frame, QPainter &plot, int width, int height, const ScopePlotInput &in,
                            ScopePlotCache &cache);
void PaintXyPlot(QPainter &frame, QPainter &plot, int width, int height, const ScopePlotInput &in,
                 ScopePlotCache &cache);

// The channel ranges a paint uses: A, B and the math channel.
ScopeRange ScopeRangeA(const ScopePlotInput &in);
ScopeRange ScopeRangeB(const ScopePlotInput &in);
ScopeRange ScopeRangeMath(const ScopePlotInput &in);
