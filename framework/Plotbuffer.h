#pragma once
// Off-screen plot buffers of an instrument and the mapping between paint-box pixels and plot values.
//
// Every instrument draws into 32-bit images kept here, recreated only when the paint box changes
// size (or for printing and graph export at another size), and copies displayBitmap to the screen.
// The painters of one instrument run on one thread at a time (the GUI thread, or a capture thread
// under the instrument's data lock); create and release the buffers the same way.
#include <QBrush>
#include <QColor>
#include <QImage>
#include <QPainter>
#include <QPen>
#include <QPointF>
#include <QRectF>
#include <QSize>
#include <QTextOption>

#include <memory>

class TBaseIxoInstrumentForm;

// Margins and plot area in pixels: a tenth of the width (height) on each side.
struct plotgeometry {
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;
};
// Negative sizes count as 0.
plotgeometry PlotGeometry(int width, int height);

// The axis mapping the last paint used. Spans are in decades on a logarithmic axis.
struct plotaxes {
    double xOrigin = 0.0;
    double xEnd = 0.0;
    double xSpan = 0.0;
    double yOrigin = 0.0;
    double ySpan = 0.0;
    bool xLog = false;
    bool yLog = false;
};

// Pixel (paint-box coordinates) to value and back. The top of the plot area is the largest Y.
// A plot area of no width (height) maps every pixel to the origin and every value to the left
// (bottom) edge; a logarithmic axis whose origin is not above 0 gives NaN values.
double PixelToX(const plotgeometry &g, const plotaxes &a, double x);
double PixelToY(const plotgeometry &g, const plotaxes &a, double y);
double XToPixel(const plotgeometry &g, const plotaxes &a, double value);
double YToPixel(const plotgeometry &g, const plotaxes &a, double value);
// The second (phase) axis, linear from degMin at the bottom to degMax at the top.
double PixelToSecondAxis(const plotgeometry &g, double y, double degMin, double degMax);
// Whether mouse positions can be mapped to X values: a logarithmic axis needs a positive origin and
// end, a linear one an end other than its origin; a plot area of width and height above 0.
bool MouseMappingUsable(const plotgeometry &g, const plotaxes &a);

// The largest plot buffer made, whatever size is asked (a window, a printer page, a graph export):
// each side at most MaxPlotBufferSide pixels and at most MaxPlotBufferPixels pixels in all (an A4
// page at 600 dpi fits); a larger request is scaled down keeping its shape.
constexpr int MaxPlotBufferSide = 8192;
constexpr qint64 MaxPlotBufferPixels = 36LL * 1024 * 1024;
// The size the buffers of a width x height request are made at.
QSize PlotBufferSize(int width, int height);

// The buffers of one plot and the drawing objects its painters share. Move-only.
class TPlotBuffers {
public:
    TPlotBuffers() = default;
    TPlotBuffers(TPlotBuffers &&) = default;
    TPlotBuffers &operator=(TPlotBuffers &&) = default;
    ~TPlotBuffers();

    // Releases the old buffers and makes displayBitmap, frameBitmap and (withSpare) spareBitmap at
    // PlotBufferSize(width, height) and plotAreaBitmap at the plot area's size (PlotGeometry), painters on the
    // frame, plot-area and spare images (fast drawing; anti-aliased text on the frame) and fresh
    // drawing objects. An image that cannot be made (size 0, no memory) stays null, without painter.
    void Create(int width, int height, bool withSpare);
    // Ends the painters, then frees the images.
    void Release();

    QImage displayBitmap;   // the composed picture copied to the paint box
    QImage frameBitmap;     // axes, grid and labels
    QImage plotAreaBitmap;  // the traces, plot area only
    QImage spareBitmap;     // a further layer (first plot only)
    std::unique_ptr<QPainter> frameGraphics;
    std::unique_ptr<QPainter> plotGraphics;
    std::unique_ptr<QPainter> spareGraphics;

    QColor drawColor{0, 0, 0};
    QPen drawPen;
    QBrush drawBrush;
    QPointF labelPoint;
    QRectF labelRect;
    QTextOption labelFormat;
};

// The instrument's primary-plot mapping from its geometry, axis and log fields.
plotgeometry PrimaryPlotGeometry(const TBaseIxoInstrumentForm &form);
plotaxes PrimaryPlotAxes(const TBaseIxoInstrumentForm &form);

// The instrument operations. CreatePlotBuffers remakes the first plot's buffers (spare layer
// included) and sets plotLeft/Top/Width/Height; ResizePlotBuffers the second plot's and
// timePlotLeft/Top/Width/Height; both at PlotBufferSize(width, height).
void CreatePlotBuffers(TBaseIxoInstrumentForm &form, int width, int height);
void ResizePlotBuffers(TBaseIxoInstrumentForm &form, int width, int height);
