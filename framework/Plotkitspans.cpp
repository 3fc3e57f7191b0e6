#include "framework/Plotkitspans.h"

#include <QImage>
#include <QPainter>
#include <QPen>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace {

constexpr double PixelLimit = 1e6;
constexpr std::size_t NoIndex = std::numeric_limits<std::size_t>::max();

double Clamped(double v)
{
    return std::clamp(v, -PixelLimit, PixelLimit);
}

// The smallest integer not below v, for v within the pixel limit (a conversion, not a library call).
int CeilPixel(double v)
{
    const double shifted = 2 * PixelLimit - Clamped(v);  // positive: truncation is floor
    return -int(static_cast<long long>(shifted) - static_cast<long long>(2 * PixelLimit));
}

typedef float F4 __attribute__((vector_size(16)));
typedef int I4 __attribute__((vector_size(16)));

// The lowest and highest of count values when all of them are finite; false otherwise.
bool FiniteExtremes(const float *y, std::size_t count, float &low, float &high)
{
    float lo = y[0], hi = y[0];
    bool finite = std::isfinite(y[0]);
    std::size_t i = 1;
    if (count >= 9) {
        F4 l0, l1;
        std::memcpy(&l0, y + 1, sizeof l0);
        std::memcpy(&l1, y + 5, sizeof l1);
        F4 h0 = l0, h1 = l1;
        I4 ok = (l0 - l0 == 0) & (l1 - l1 == 0);
        for (i = 9; i + 8 <= count; i += 8) {
            F4 a, b;
            std::memcpy(&a, y + i, sizeof a);
            std::memcpy(&b, y + i + 4, sizeof b);
            l0 = a < l0 ? a : l0;
            h0 = a > h0 ? a : h0;
            l1 = b < l1 ? b : l1;
            h1 = b > h1 ? b : h1;
            ok &= (a - a == 0) & (b - b == 0);
        }
        for (int k = 0; k < 4; ++k) {
            finite = finite && ok[k] != 0;
            lo = std::min({lo, l0[k], l1[k]});
            hi = std::max({hi, h0[k], h1[k]});
        }
    }
    for (; i < count; ++i) {
        const float v = y[i];
        finite = finite && std::isfinite(v);
        lo = v < lo ? v : lo;
        hi = v > hi ? v : hi;
    }
    low = lo;
    high = hi;
    return finite;
}

// What one column's points give: the extremes and the ends of its finite values.
struct ColumnPoints {
    bool any = false;
    float low = 0, high = 0, first = 0, last = 0;
    std::size_t firstIndex = 0, lastIndex = 0;
    bool breakBefore = false;  // a value that cannot be placed before the first finite one
    bool breakAfter = false;   // ... after the last
};

ColumnPoints Gather(const float *y, std::size_t b, std::size_t e)
{
    ColumnPoints p;
    if (FiniteExtremes(y + b, e - b, p.low, p.high)) {
        p.any = true;
        p.first = y[b];
        p.last = y[e - 1];
        p.firstIndex = b;
        p.lastIndex = e - 1;
        return p;
    }
    bool broken = false;
    for (std::size_t i = b; i < e; ++i) {
        const float v = y[i];
        if (!std::isfinite(v)) {
            broken = true;
            continue;
        }
        if (!p.any) {
            p.any = true;
            p.low = p.high = p.first = v;
            p.firstIndex = i;
            p.breakBefore = broken;
        }
        p.low = std::min(p.low, v);
        p.high = std::max(p.high, v);
        p.last = v;
        p.lastIndex = i;
        broken = false;
    }
    p.breakAfter = broken;
    return p;
}

// The last finite value of y[b, e) (for the points left of the plot, of which only it can show).
ColumnPoints LastOf(const float *y, std::size_t b, std::size_t e)
{
    ColumnPoints p;
    for (std::size_t i = e; i-- > b;) {
        if (std::isfinite(y[i])) {
            p.any = true;
            p.low = p.high = p.first = p.last = y[i];
            p.firstIndex = p.lastIndex = i;
            return p;
        }
        p.breakAfter = true;
    }
    return p;
}

// The first finite value of y[b, e) (for the points right of the plot).
ColumnPoints FirstOf(const float *y, std::size_t b, std::size_t e)
{
    ColumnPoints p;
    for (std::size_t i = b; i < e; ++i) {
        if (std::isfinite(y[i])) {
            p.any = true;
            p.low = p.high = p.first = p.last = y[i];
            p.firstIndex = p.lastIndex = i;
            p.breakAfter = true;  // nothing after it is drawn
            return p;
        }
        p.breakBefore = true;
    }
    return p;
}

// A linear or logarithmic scale as one multiply-add per value (after the logarithm).
struct Mapping {
    bool log;
    double origin, factor, base;
    explicit Mapping(const PlotScale &s)
        : log(s.log), origin(s.log ? PlotLog10(s.origin) : s.origin),
          factor((s.flipped ? -s.pixels : s.pixels) / s.span), base(s.flipped ? s.pixels : 0.0)
    {
    }
    double operator()(double v) const { return Clamped(base + ((log ? PlotLog10(v) : v) - origin) * factor); }
};

}  // namespace

bool TColumnSpans::Build(std::span<const float> x, std::span<const float> y, std::size_t count,
                         const PlotScale &xScale, const PlotScale &yScale, double yOffset, int columns)
{
    columns_ = 0;
    spans_.clear();
    linePoints_.clear();
    lineStarts_.clear();
    const std::size_t n = std::min({count, x.size(), y.size()});
    if (!xScale.Usable() || xScale.flipped || !(xScale.pixels / xScale.span > 0) || !yScale.Usable() || yScale.log)
        return false;
    for (std::size_t i = 1; i < n; ++i)
        if (!(x[i] >= x[i - 1]))
            return false;
    columns = std::max(columns, 0);
    // A point at 0 Hz or below has no place on a logarithmic axis; ascending, they all come first.
    const std::size_t start =
        xScale.log ? std::size_t(std::upper_bound(x.begin(), x.begin() + std::ptrdiff_t(n), 0.0f) - x.begin()) : 0;
    const Mapping mapX(xScale);
    edges_.resize(std::size_t(columns) + 1);
    for (int c = 0; c <= columns; ++c)
        edges_[std::size_t(c)] = xScale.log ? xScale.origin * std::pow(10.0, c / mapX.factor)
                                            : xScale.origin + c / mapX.factor;
    bounds_.resize(std::size_t(columns) + 3);
    bounds_[0] = start;
    for (int c = 0; c <= columns; ++c) {
        const double edge = edges_[std::size_t(c)];
        const auto from = x.begin() + std::ptrdiff_t(bounds_[std::size_t(c)]);
        bounds_[std::size_t(c) + 1] = std::size_t(
            std::partition_point(from, x.begin() + std::ptrdiff_t(n), [edge](float v) { return double(v) < edge; }) -
            x.begin());
    }
    bounds_[std::size_t(columns) + 2] = n;
    Scan(y, bounds_, yScale, yOffset, [&](std::size_t i) { return mapX(double(x[i])); });
    return true;
}

bool TColumnSpans::BuildUniform(std::span<const float> y, std::size_t count, double x0, const PlotScale &xScale,
                                const PlotScale &yScale, double yOffset, int columns)
{
    columns_ = 0;
    spans_.clear();
    linePoints_.clear();
    lineStarts_.clear();
    const std::size_t n = std::min(count, y.size());
    if (!xScale.Usable() || xScale.log || xScale.flipped || !(xScale.pixels / xScale.span > 0) ||
        !yScale.Usable() || yScale.log || !std::isfinite(x0))
        return false;
    columns = std::max(columns, 0);
    const Mapping mapX(xScale);
    bounds_.resize(std::size_t(columns) + 3);
    bounds_[0] = 0;
    for (int c = 0; c <= columns; ++c) {
        // The first point at or right of the column's left edge.
        const double first = std::ceil(xScale.origin + c / mapX.factor - x0);
        const std::size_t at = first <= 0 ? 0 : first >= double(n) ? n : std::size_t(first);
        bounds_[std::size_t(c) + 1] = std::max(at, bounds_[std::size_t(c)]);
    }
    bounds_[std::size_t(columns) + 2] = n;
    Scan(y, bounds_, yScale, yOffset, [&](std::size_t i) { return mapX(x0 + double(i)); });
    return true;
}

template <typename XAt>
void TColumnSpans::Scan(std::span<const float> y, const std::vector<std::size_t> &bounds, const PlotScale &yScale,
                        double yOffset, XAt xAt)
{
    const int columns = int(bounds.size()) - 3;
    columns_ = columns;
    spans_.assign(std::size_t(columns), Span());
    const Mapping mapY(yScale);
    const auto pixelY = [&](float v) { return mapY(double(v) + yOffset); };

    bool havePrevious = false;  // a point before, with nothing unplaceable since
    int previousColumn = 0;
    double previousY = 0;
    std::size_t previousIndex = 0, lineEnd = NoIndex;
    const auto line = [&](std::size_t from, double fromY, std::size_t to, double toY) {
        if (lineEnd != from || lineStarts_.empty()) {
            lineStarts_.push_back(int(linePoints_.size()));
            linePoints_.emplace_back(xAt(from), fromY);
        }
        linePoints_.emplace_back(xAt(to), toY);
        lineEnd = to;
    };
    // k = 0 holds the points left of the plot, k = columns + 1 those right of it.
    for (int k = 0; k <= columns + 1; ++k) {
        const std::size_t b = bounds[std::size_t(k)], e = bounds[std::size_t(k) + 1];
        if (b >= e)
            continue;
        const int c = k - 1;
        const ColumnPoints p = k == 0 ? LastOf(y.data(), b, e)
                               : k == columns + 1 ? FirstOf(y.data(), b, e)
                                                  : Gather(y.data(), b, e);
        if (!p.any) {
            havePrevious = false;
            continue;
        }
        const double first = pixelY(p.first);
        const bool joined = havePrevious && !p.breakBefore;
        const bool adjacent = joined && previousColumn == c - 1 && previousColumn >= 0 && c < columns;
        if (c >= 0 && c < columns) {
            Span &s = spans_[std::size_t(c)];
            const double a = pixelY(p.low), z = pixelY(p.high);
            s.low = std::min(a, z);
            s.high = std::max(a, z);
            if (adjacent) {
                s.low = std::min(s.low, previousY);
                s.high = std::max(s.high, previousY);
            }
            // A lone point that no neighbour reaches is drawn by the lines, if any.
            s.drawn = adjacent || p.lastIndex > p.firstIndex;
        }
        if (joined && !adjacent)
            line(previousIndex, previousY, p.firstIndex, first);
        havePrevious = !p.breakAfter;
        previousColumn = c;
        previousY = pixelY(p.last);
        previousIndex = p.lastIndex;
    }
}

std::vector<QRect> TColumnSpans::Rectangles(double penWidth) const
{
    std::vector<QRect> rects;
    const double w = penWidth < 1 ? 1.0 : penWidth;
    const int wide = std::max(1, int(w + 0.5));
    const int left = (wide - 1) / 2, right = wide / 2;  // columns a span covers besides its own
    int runStart = 0, runTop = 0, runBottom = 0;
    bool inRun = false;
    const auto flush = [&](int end) {
        if (inRun)
            rects.emplace_back(runStart, runTop, end - runStart, runBottom - runTop);
        inRun = false;
    };
    for (int x = 0; x < columns_; ++x) {
        int top = 0, bottom = 0;
        bool any = false;
        for (int c = std::max(0, x - right); c <= std::min(columns_ - 1, x + left); ++c) {
            const Span &s = spans_[std::size_t(c)];
            if (!s.drawn)
                continue;
            // The rows whose middle lies within the span widened by half the pen each way.
            const int t = CeilPixel(s.low - w / 2 - 0.5);
            const int b = std::max(t + 1, CeilPixel(s.high + w / 2 - 0.5));
            top = any ? std::min(top, t) : t;
            bottom = any ? std::max(bottom, b) : b;
            any = true;
        }
        if (!any) {
            flush(x);
            continue;
        }
        if (inRun && top == runTop && bottom == runBottom)
            continue;
        flush(x);
        inRun = true;
        runStart = x;
        runTop = top;
        runBottom = bottom;
    }
    flush(columns_);
    return rects;
}

namespace {

// The rectangles in one colour written straight into the pixels of the image the painter paints
// on, when nothing stands between them (no transformation, clipping, opacity or other composition)
// and the image is 32-bit premultiplied: Qt's raster engine would hand the thousands of rows of a
// long trace to its thread pool, which on a busy machine costs more than writing them. False when
// the painter's state asks for the engine.
bool WriteRectangles(QPainter &painter, const std::vector<QRect> &rects, const QColor &colour)
{
    QPaintDevice *device = painter.device();
    if (!device || device->devType() != QInternal::Image || !painter.transform().isIdentity() ||
        painter.hasClipping() || painter.opacity() != 1 ||
        painter.compositionMode() != QPainter::CompositionMode_SourceOver)
        return false;
    QImage &image = *static_cast<QImage *>(device);
    if (image.format() != QImage::Format_ARGB32_Premultiplied)
        return false;
    const QRgb source = qPremultiply(colour.rgba());
    const quint32 alpha = qAlpha(source), keep = 255 - alpha;
    const QRect bounds = image.rect();
    for (const QRect &rect : rects) {
        const QRect r = rect.intersected(bounds);
        for (int y = r.top(); y <= r.bottom(); ++y) {
            QRgb *row = reinterpret_cast<QRgb *>(image.scanLine(y));
            for (int x = r.left(); x <= r.right(); ++x) {
                if (keep == 0) {
                    row[x] = source;
                    continue;
                }
                // Source over destination, premultiplied, channel by channel.
                const QRgb d = row[x];
                const auto over = [&](int shift) {
                    const quint32 s = (source >> shift) & 0xFF, t = (d >> shift) & 0xFF;
                    return (s + (t * keep + 127) / 255) << shift;
                };
                row[x] = over(24) | over(16) | over(8) | over(0);
            }
        }
    }
    return true;
}

}  // namespace

void TColumnSpans::Draw(QPainter &painter, const QPen &pen) const
{
    const std::vector<QRect> rects = Rectangles(pen.widthF());
    if (!rects.empty() && !WriteRectangles(painter, rects, pen.color())) {
        painter.save();
        painter.setRenderHint(QPainter::Antialiasing, false);
        painter.setPen(Qt::NoPen);
        painter.setBrush(pen.brush());
        painter.drawRects(rects.data(), int(rects.size()));
        painter.restore();
    }
    painter.setPen(pen);
    for (std::size_t r = 0; r < lineStarts_.size(); ++r) {
        const int start = lineStarts_[r];
        const int end = r + 1 < lineStarts_.size() ? lineStarts_[r + 1] : int(linePoints_.size());
        if (end - start >= 2)
            painter.drawPolyline(linePoints_.data() + start, end - start);
    }
}

void DrawTrace(QPainter &painter, TPolylines &lines, TColumnSpans &columnSpans, bool spans,
               std::span<const float> x, std::span<const float> y, std::size_t count, const PlotScale &xScale,
               const PlotScale &yScale, double yOffset, int columns)
{
    const std::size_t n = std::min({count, x.size(), y.size()});
    if (spans && painter.pen().style() == Qt::SolidLine && n >= 2 * std::size_t(std::max(columns, 0)) &&
        columnSpans.Build(x, y, n, xScale, yScale, yOffset, columns)) {
        columnSpans.Draw(painter, painter.pen());
        return;
    }
    lines.Build(x, y, n, xScale, yScale, yOffset, columns);
    lines.Draw(painter);
}

bool DrawUniformSpans(QPainter &painter, TColumnSpans &columnSpans, bool spans, std::span<const float> y,
                      std::size_t count, double x0, const PlotScale &xScale, const PlotScale &yScale, double yOffset,
                      int columns)
{
    const bool dense = std::abs(xScale.pixels) <= 0.5 * std::abs(xScale.span);  // pixels a point
    if (!spans || !dense || painter.pen().style() != Qt::SolidLine ||
        !columnSpans.BuildUniform(y, count, x0, xScale, yScale, yOffset, columns))
        return false;
    columnSpans.Draw(painter, painter.pen());
    return true;
}
