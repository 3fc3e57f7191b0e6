/*
 * Converts between pixels and plot values and makes the images and painters a plot is drawn with.
 * Both directions go through a fraction of the plot area, measured from its left or bottom edge,
 * which ValueAt turns into a value and FractionOf gets from one; this is where linear and
 * logarithmic axes part. For an instrument, a requested size is first limited, then split into
 * margins and plot area, and the geometry fields and the buffers are set from that same size under
 * one data lock, so that mapping and images agree.
 */
#include "framework/Plotbuffer.h"

#include "framework/Baseixoinstr_frm.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

constexpr double NotANumber = std::numeric_limits<double>::quiet_NaN();

// Fraction of the plot width from the left edge, of the plot height from the bottom edge.
double FromLeft(const plotgeometry &g, double x)
{
    return (x - g.left) / g.width;
}

double FromBottom(const plotgeometry &g, double y)
{
    // Pixel rows count downwards, so the distance from the top is taken from the height: with top
    // 10 and height 80, y = 30 gives (80 - 20) / 80 = 0.75.
    return (g.height - (y - g.top)) / g.height;
}

double ValueAt(double origin, double span, bool log, double fraction)
{
    if (!log)
        return origin + fraction * span;
    if (!(origin > 0.0))
        return NotANumber;
    // On a logarithmic axis the span counts decades: origin 20, span 3 and a fraction of 1/3 give
    // 10^(log10(20) + 1) = 200.
    return std::pow(10.0, std::log10(origin) + fraction * span);
}

// Fraction along the axis of a value; 0 for an axis of no span.
double FractionOf(double origin, double span, bool log, double value)
{
    if (span == 0.0)
        return 0.0;
    if (!log)
        return (value - origin) / span;
    if (!(origin > 0.0) || !(value > 0.0))
        return NotANumber;
    return (std::log10(value) - std::log10(origin)) / span;
}

}  // namespace

plotgeometry PlotGeometry(int width, int height)
{
    width = std::max(width, 0);
    height = std::max(height, 0);
    plotgeometry g;
    // The division drops the remainder, which the plot area takes up: a width of 99 gives margins
    // of 9 and a plot 81 wide.
    g.left = width / 10;
    g.top = height / 10;
    g.width = width - 2 * g.left;
    g.height = height - 2 * g.top;
    return g;
}

double PixelToX(const plotgeometry &g, const plotaxes &a, double x)
{
    if (g.width <= 0)
        return a.xOrigin;
    return ValueAt(a.xOrigin, a.xSpan, a.xLog, FromLeft(g, x));
}

double PixelToY(const plotgeometry &g, const plotaxes &a, double y)
{
    if (g.height <= 0)
        return a.yOrigin;
    return ValueAt(a.yOrigin, a.ySpan, a.yLog, FromBottom(g, y));
}

double XToPixel(const plotgeometry &g, const plotaxes &a, double value)
{
    return g.left + FractionOf(a.xOrigin, a.xSpan, a.xLog, value) * std::max(g.width, 0);
}

double YToPixel(const plotgeometry &g, const plotaxes &a, double value)
{
    const int h = std::max(g.height, 0);
    // The fraction runs upwards and pixels downwards: top 60, height 480 and a fraction of 0.25
    // give 60 + 480 - 120 = 420.
    return g.top + h - FractionOf(a.yOrigin, a.ySpan, a.yLog, value) * h;
}

double PixelToSecondAxis(const plotgeometry &g, double y, double degMin, double degMax)
{
    if (g.height <= 0)
        return degMin;
    return FromBottom(g, y) * (degMax - degMin) + degMin;
}

bool MouseMappingUsable(const plotgeometry &g, const plotaxes &a)
{
    if (g.width <= 0 || g.height <= 0)
        return false;
    if (!std::isfinite(a.xOrigin) || !std::isfinite(a.xEnd) || !std::isfinite(a.xSpan))
        return false;
    if (a.xLog)
        return a.xOrigin > 0.0 && a.xEnd > 0.0;
    return a.xEnd != a.xOrigin;
}

QSize PlotBufferSize(int width, int height)
{
    double w = std::max(width, 0);
    double h = std::max(height, 0);
    // The strictest limit sets one scale for both sides. 8192 x 8192 meets the side limit but has
    // 64 Mi pixels, so the scale is sqrt(36 / 64) = 0.75 and the result 6144 x 6144. The inner
    // maxima of 1 avoid a division by zero.
    const double scale = std::min({1.0, MaxPlotBufferSide / std::max(w, 1.0), MaxPlotBufferSide / std::max(h, 1.0),
                                   std::sqrt(double(MaxPlotBufferPixels) / std::max(w * h, 1.0))});
    if (scale < 1.0) {
        w = std::floor(w * scale);
        h = std::floor(h * scale);
    }
    return QSize(int(w), int(h));
}

TPlotBuffers::~TPlotBuffers()
{
    Release();
}

void TPlotBuffers::Release()
{
    // A painter must end before its image goes.
    frameGraphics.reset();
    plotGraphics.reset();
    spareGraphics.reset();
    displayBitmap = QImage();
    frameBitmap = QImage();
    plotAreaBitmap = QImage();
    spareBitmap = QImage();
}

void TPlotBuffers::Create(int width, int height, bool withSpare)
{
    Release();
    // Limiting a size that is already limited changes nothing, so the plot area made here matches
    // the geometry fields the callers set.
    const QSize size = PlotBufferSize(width, height);
    width = size.width();
    height = size.height();
    const plotgeometry g = PlotGeometry(width, height);
    const auto make = [](int w, int h) {
        return w > 0 && h > 0 ? QImage(w, h, QImage::Format_ARGB32_Premultiplied) : QImage();
    };
    const auto painterOn = [](QImage &image) -> std::unique_ptr<QPainter> {
        if (image.isNull())
            return nullptr;
        // A new QImage holds undefined pixels, hence the fill. The painter keeps a pointer to the
        // image member, so that member must not be replaced while the painter lives.
        image.fill(Qt::transparent);
        auto painter = std::make_unique<QPainter>(&image);
        painter->setRenderHint(QPainter::Antialiasing, false);
        return painter;
    };
    displayBitmap = make(width, height);
    if (!displayBitmap.isNull())
        displayBitmap.fill(Qt::transparent);
    frameBitmap = make(width, height);
    plotAreaBitmap = make(g.width, g.height);
    if (withSpare)
        spareBitmap = make(width, height);
    frameGraphics = painterOn(frameBitmap);
    if (frameGraphics)
        frameGraphics->setRenderHint(QPainter::TextAntialiasing, true);
    plotGraphics = painterOn(plotAreaBitmap);
    // Without a spare layer the image is still null from Release, so no painter is made.
    spareGraphics = painterOn(spareBitmap);

    drawColor = QColor(0, 0, 0);
    drawBrush = QBrush(drawColor, Qt::SolidPattern);
    drawPen = QPen(drawColor, 1.0);
    labelPoint = QPointF(0.0, 0.0);
    labelRect = QRectF(0.0, 0.0, 0.0, 0.0);
    labelFormat = QTextOption();
}

plotgeometry PrimaryPlotGeometry(const TBaseIxoInstrumentForm &form)
{
    return plotgeometry{form.plotLeft, form.plotTop, form.plotWidth, form.plotHeight};
}

plotaxes PrimaryPlotAxes(const TBaseIxoInstrumentForm &form)
{
    plotaxes a;
    a.xOrigin = form.frequencyAxisMin;
    a.xEnd = form.frequencyAxisMax;
    a.xSpan = form.frequencyAxisSpan;
    a.yOrigin = form.levelAxisMin;
    a.ySpan = form.levelAxisSpan;
    a.xLog = form.FrequencyAxisLog != 0;
    a.yLog = form.PlotMagnitudeLog != 0 && !form.linearLevelAxis;
    return a;
}

void CreatePlotBuffers(TBaseIxoInstrumentForm &form, int width, int height)
{
    // Under the data lock: a capture thread may be painting into the old buffers.
    auto lock = form.Data();
    const QSize size = PlotBufferSize(width, height);
    const plotgeometry g = PlotGeometry(size.width(), size.height());
    form.plotLeft = g.left;
    form.plotTop = g.top;
    form.plotWidth = g.width;
    form.plotHeight = g.height;
    form.plotBuffers.Create(size.width(), size.height(), true);
}

void ResizePlotBuffers(TBaseIxoInstrumentForm &form, int width, int height)
{
    // Held to the end of the function, so a thread that takes the same lock cannot see the new
    // geometry with the old buffers.
    auto lock = form.Data();
    const QSize size = PlotBufferSize(width, height);
    const plotgeometry g = PlotGeometry(size.width(), size.height());
    form.timePlotLeft = g.left;
    form.timePlotTop = g.top;
    form.timePlotWidth = g.width;
    form.timePlotHeight = g.height;
    form.timePlotBuffers.Create(size.width(), size.height(), false);
}
