#include "instruments/oscilloscope/Oscilloscopeplot.h"

#include "framework/Plotbuffer.h"
#include "framework/Plotkitprint.h"
#include "framework/Plotkitspans.h"

#include <QPainter>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>

namespace {

const QColor White(255, 255, 255);
const QColor Black(0, 0, 0);
constexpr double PixelLimit = 1e6;

// What both displays share: geometry, output rules and the label font.
struct Frame {
    const ScopePlotInput &in;
    const OscilloscopeSettings &s;
    plotgeometry g;
    int width, height;
    bool styled;  // the colours of the settings: not monochrome and not printing
    QFont font;
    int markerSize;  // T / 5: the markers' half height and the mouse strips' width

    Frame(const ScopePlotInput &input, int w, int h)
        : in(input), s(input.settings), g(PlotGeometry(w, h)), width(w), height(h),
          styled(!input.monochrome && input.output != PlotOutput::Printer),
          font(PlotFont(input.settings.fontName, input.settings.fontStyle, input.settings.fontSize,
                        input.output == PlotOutput::Printer ? PrintFontScale(h) : 1)),
          markerSize(g.top / 5)
    {
    }

    QColor Styled(TColor c) const { return styled ? PlotColor(c) : Black; }
    // Traces and the cursor keep their colour on a colour print.
    QColor Trace(TColor c) const { return in.monochrome ? Black : PlotColor(c); }
    // A trace: on paper darkened where it would read fainter than the grid, and never thinner than
    // the grid outside the screen.
    QColor Curve(TColor c) const
    {
        return !in.monochrome && in.output == PlotOutput::Printer ? PaperColor(PlotColor(c)) : Trace(c);
    }
    int CurveWidth(int w) const { return OutputCurveWidth(w, s.gridLineWidth, in.output); }

    void Backgrounds(QPainter &frame, QPainter &plot) const
    {
        frame.fillRect(QRect(0, 0, width, height), styled ? PlotColor(s.frameColor) : White);
        plot.fillRect(QRect(0, 0, g.width, g.height), styled ? PlotColor(s.backgroundColor) : White);
    }

    void Border(QPainter &frame) const
    {
        frame.setRenderHint(QPainter::Antialiasing, false);
        frame.setPen(PlotPen(Styled(s.gridLineColor), 1, 0));
        frame.setBrush(Qt::NoBrush);
        frame.drawRect(QRectF(g.left - 1, g.top - 1, g.width + 1, g.height + 1));
    }

    QPen GridPen(int style) const { return PlotPen(Styled(s.gridLineColor), s.gridLineWidth, style); }

    // Ten divisions each way, and five minor ticks a division along both centre lines.
    void Graticule(QPainter &plot) const
    {
        const int w = g.width, h = g.height;
        plot.setRenderHint(QPainter::Antialiasing, false);
        plot.setPen(GridPen(s.gridLineStyle));
        for (int j = 1; j <= 10; ++j) {
            plot.drawLine(QPointF(j * w / 10, 0), QPointF(j * w / 10, h));
            plot.drawLine(QPointF(0, j * h / 10), QPointF(w, j * h / 10));
        }
        plot.setPen(GridPen(0));
        for (int k = 1; k <= 50; ++k) {
            const int x = k * w / 50, y = k * h / 50;
            plot.drawLine(QPointF(x, h / 2 - 2), QPointF(x, h / 2 + 2));
            plot.drawLine(QPointF(w / 2 - 2, y), QPointF(w / 2 + 2, y));
        }
    }

    // Text with its top-left corner at the point.
    void Label(QPainter &frame, QPointF at, const QString &text) const
    {
        frame.setFont(font);
        frame.setPen(Styled(s.fontColor));
        frame.drawText(QRectF(at, QSizeF(100000, 100000)), Qt::AlignLeft | Qt::AlignTop | Qt::TextDontClip, text);
    }

    static void Triangle(QPainter &p, QPointF a, QPointF b, QPointF c, const QColor &colour, int width, bool filled)
    {
        const QPointF points[3] = {a, b, c};
        p.setPen(PlotPen(colour, width, 0));
        p.setBrush(filled ? QBrush(colour) : QBrush(Qt::NoBrush));
        p.drawPolygon(points, 3, Qt::OddEvenFill);
        p.setBrush(Qt::NoBrush);
    }

    // A dashed line across the plot area where a dragged marker points.
    void DragLine(QPainter &plot, const QColor &colour, QPointF from, QPointF to) const
    {
        plot.setRenderHint(QPainter::Antialiasing, false);
        plot.setPen(PlotPen(colour, s.gridLineWidth, 1));
        plot.drawLine(from, to);
    }
};

double Clamped(double pixel)
{
    return std::clamp(pixel, -PixelLimit, PixelLimit);
}

void EnsureOffsets(ScopePlotCache &cache, std::size_t count)
{
    if (cache.frameOffsets.size() < count) {
        const std::size_t from = cache.frameOffsets.size();
        cache.frameOffsets.resize(count);
        for (std::size_t i = from; i < count; ++i)
            cache.frameOffsets[i] = float(i + 1);
    }
}

// The part of the segment inside [0, w) x [0, h) (Liang-Barsky); false when none of it is.
bool ClipSegment(float &x0, float &y0, float &x1, float &y1, float w, float h)
{
    const float dx = x1 - x0, dy = y1 - y0;
    float t0 = 0, t1 = 1;
    const float p[4] = {-dx, dx, -dy, dy}, q[4] = {x0, w - x0, y0, h - y0};
    for (int k = 0; k < 4; ++k) {
        if (p[k] == 0) {
            if (q[k] < 0)
                return false;
            continue;
        }
        const float t = q[k] / p[k];
        if (p[k] < 0)
            t0 = std::max(t0, t);
        else
            t1 = std::min(t1, t);
    }
    if (t0 > t1)
        return false;
    x1 = x0 + t1 * dx;
    y1 = y0 + t1 * dy;
    x0 += t0 * dx;
    y0 += t0 * dy;
    return true;
}

typedef float F4 __attribute__((vector_size(16)));
typedef int I4 __attribute__((vector_size(16)));

// The X-Y figure of a long screen, rasterised: every step from one frame to the next sets the
// pixels along it in a mask, with no library call a frame; the mask, widened to the pen, is laid
// over the plot area in the pen's colour. A step from or to a frame that cannot be placed is left
// out. Points are (kx a + bx, ky b + by).
void RasterXy(QPainter &plot, std::span<const float> a, std::span<const float> b, std::size_t last, float kx,
              float bx, float ky, float by, int width, int height, const QPen &pen, ScopePlotCache &cache)
{
    // The mask has a margin of Margin pixels all round, never shown: mask pixel (x + Margin,
    // y + Margin) is plot pixel (x, y), pixel x covering [x, x + 1). A step between two points
    // inside the mask stays inside it: it sets points along it at most a pixel apart without a
    // further test. A step from or to a point outside is clipped to the mask first.
    constexpr int Margin = 8;
    // Mask rows are an odd number of cache lines long, so that the rows of one column do not crowd
    // into a few cache sets.
    const int across = width + 2 * Margin, rows = height + 2 * Margin;
    int stride = (across + 63) / 64 * 64;
    if (stride / 64 % 2 == 0)
        stride += 64;
    std::vector<quint8> &mask = cache.seen;
    mask.assign(std::size_t(stride) * std::size_t(rows), 0);
    quint8 *const pixels = mask.data();
    const float farX = float(across) - 0.001f, farY = float(rows) - 0.001f;
    int left = stride, right = -1, top = rows, bottom = -1;  // the pixels set, bounded
    const auto bound = [&](int x, int y) {
        left = x < left ? x : left;
        right = x > right ? x : right;
        top = y < top ? y : top;
        bottom = y > bottom ? y : bottom;
    };
    const auto set = [&](float x, float y) { pixels[int(y) * stride + int(x)] = 1; };
    // Points from (ax, ay) to (zx, zy), both inside the mask, at most a pixel apart.
    const auto line = [&](float ax, float ay, float zx, float zy) {
        const float dx = zx - ax, dy = zy - ay;
        const int n = int(std::max(std::abs(dx), std::abs(dy))) + 1;
        const float sx = dx / float(n), sy = dy / float(n);
        for (int k = 0; k <= n; ++k)
            set(ax + float(k) * sx, ay + float(k) * sy);
        bound(int(ax), int(ay));
        bound(int(zx), int(zy));
    };
    const float mx = bx + float(Margin), my = by + float(Margin);
    // The general way for the step to frame l: from the frame before when that one can be placed
    // (frame 0 never is), clipped to the mask where either end lies outside it.
    const auto slowStep = [&](std::size_t l) {
        const float x = kx * a[l] + mx, y = ky * b[l] + my;
        if (!(std::abs(x) < 1e6f) || !(std::abs(y) < 1e6f))
            return;
        const float px = kx * a[l - 1] + mx, py = ky * b[l - 1] + my;
        const bool have = l > 1 && std::abs(px) < 1e6f && std::abs(py) < 1e6f;
        const auto in = [&](float u, float v) { return (u >= 0) & (u <= farX) & (v >= 0) & (v <= farY); };
        if (have && in(x, y) && in(px, py)) {
            line(px, py, x, y);
        } else if (have) {
            float ax = px, ay = py, zx = x, zy = y;
            if (ClipSegment(ax, ay, zx, zy, farX, farY))
                line(ax, ay, zx, zy);
        } else if (in(x, y)) {
            set(x, y);
            bound(int(x), int(y));
        }
    };
    // A step of at most Reach pixels across and down between two frames inside the mask sets the
    // pixels of the straight line between their pixels: eight places from a table by the step's
    // pixel distances (a shorter line repeats its end), each one load and one store.
    constexpr int Reach = 8, Side = 2 * Reach + 1;
    std::vector<int> &table = cache.xyLines;
    if (cache.xyLineStride != stride) {
        table.assign(std::size_t(Side * Side * 8), 0);
        for (int dy = -Reach; dy <= Reach; ++dy)
            for (int dx = -Reach; dx <= Reach; ++dx) {
                const int n = std::max(std::abs(dx), std::abs(dy));
                int *const places = table.data() + ((dy + Reach) * Side + dx + Reach) * 8;
                for (int k = 1; k <= 8; ++k) {
                    const int j = std::min(k, n);
                    const int along = n > 0 ? int(std::lround(double(j * dx) / n)) : 0;
                    const int down = n > 0 ? int(std::lround(double(j * dy) / n)) : 0;
                    places[k - 1] = down * stride + along;
                }
            }
        cache.xyLineStride = stride;
    }
    const int *const lines = table.data();
    // Frames go in blocks. First every frame's pixel, in vectors of four (column -1 for a frame
    // outside the mask or not placeable); then the steps, the general way for those the table
    // does not serve.
    constexpr int Block = 512;
    alignas(16) int columns[Block + 4], rowsOf[Block + 4];  // frames from - 1 .. from - 1 + count
    int lowX = INT_MAX, highX = -1, lowY = INT_MAX, highY = -1;  // pixels reached by the table
    for (std::size_t from = 1; from <= last; from += Block) {
        const int count = int(std::min<std::size_t>(Block, last + 1 - from));
        const float *const av = a.data() + from - 1, *const bv = b.data() + from - 1;
        const int placed = count + 1;
        int i = 0;
        for (; i + 4 <= placed; i += 4) {
            F4 x, y;
            std::memcpy(&x, av + i, sizeof x);
            std::memcpy(&y, bv + i, sizeof y);
            x = x * kx + mx;
            y = y * ky + my;
            const I4 inside = (x >= 0) & (x <= farX) & (y >= 0) & (y <= farY);
            const I4 ix = (__builtin_convertvector(x, I4) & inside) | ~inside;
            const I4 iy = __builtin_convertvector(y, I4) & inside;
            std::memcpy(columns + i, &ix, sizeof ix);
            std::memcpy(rowsOf + i, &iy, sizeof iy);
        }
        for (; i < placed; ++i) {
            const float x = kx * av[i] + mx, y = ky * bv[i] + my;
            const bool inside = (x >= 0) & (x <= farX) & (y >= 0) & (y <= farY);
            columns[i] = inside ? int(x) : -1;
            rowsOf[i] = inside ? int(y) : 0;
        }
        if (from == 1)
            columns[0] = -1;
        int fx = columns[0], fy = rowsOf[0];
        for (i = 0; i < count; ++i) {
            const int tx = columns[i + 1], ty = rowsOf[i + 1];
            const int dx = tx - fx, dy = ty - fy;
            if ((fx >= 0) & (tx >= 0) & (std::abs(dx) <= Reach) & (std::abs(dy) <= Reach)) {
                quint8 *const start = pixels + fy * stride + fx;
                const int *const places = lines + ((dy + Reach) * Side + dx + Reach) * 8;
                for (int k = 0; k < 8; ++k)
                    start[places[k]] = 1;
                lowX = std::min(lowX, tx);
                highX = std::max(highX, tx);
                lowY = std::min(lowY, ty);
                highY = std::max(highY, ty);
            } else {
                slowStep(from + std::size_t(i));
            }
            fx = tx;
            fy = ty;
        }
    }
    if (highX >= 0) {
        bound(lowX, lowY);
        bound(highX, highY);
    }
    // Back to plot pixels; a step ends in the margin at worst, so the box may reach into it.
    left = std::max(left - Margin, 0);
    right = std::min(right - Margin, width - 1);
    top = std::max(top - Margin, 0);
    bottom = std::min(bottom - Margin, height - 1);
    // A wider pen: each set pixel covers `wide` columns and rows, from `before` before it.
    const int wide = std::max(1, pen.width()), before = (wide - 1) / 2, after = wide / 2;
    const int x0 = std::max(0, left - before), x1 = std::min(width - 1, right + after);
    const int y0 = std::max(0, top - before), y1 = std::min(height - 1, bottom + after);
    if (x1 < x0 || y1 < y0)
        return;
    const auto at = [&](int x, int y) -> quint8 & { return pixels[(y + Margin) * stride + x + Margin]; };
    if (wide > 1) {
        // Along one row or column of `count` pixels (`pixel` gives pixel i of it), each marked
        // pixel marks those from `before` before it to `after` after it; rows first, then columns.
        std::vector<quint8> copy(std::size_t(std::max(width, height)));
        const auto widen = [&](int count, int from, int to, auto pixel) {
            for (int i = 0; i < count; ++i)
                copy[std::size_t(i)] = pixel(i);
            for (int i = from; i <= to; ++i)
                for (int k = std::max(0, i - after); k <= std::min(count - 1, i + before); ++k)
                    pixel(i) |= copy[std::size_t(k)];
        };
        for (int y = y0; y <= y1; ++y)
            widen(width, x0, x1, [&](int x) -> quint8 & { return at(x, y); });
        for (int x = x0; x <= x1; ++x)
            widen(height, y0, y1, [&](int y) -> quint8 & { return at(x, y); });
    }
    QImage &layer = cache.xyLayer;
    if (layer.size() != QSize(width, height))
        layer = QImage(width, height, QImage::Format_ARGB32_Premultiplied);
    if (layer.isNull())
        return;
    const QRgb colour = qPremultiply(pen.color().rgba());
    for (int y = y0; y <= y1; ++y) {
        QRgb *out = reinterpret_cast<QRgb *>(layer.scanLine(y));
        for (int x = x0; x <= x1; ++x)
            out[x] = at(x, y) ? colour : 0;
    }
    plot.drawImage(QPoint(x0, y0), layer, QRect(x0, y0, x1 - x0 + 1, y1 - y0 + 1));
}

}  // namespace

ScopeRange ScopeRangeA(const ScopePlotInput &in)
{
    return ScopeChannelRange(in.settings.chALevel, in.chACalibrated, in.settings.chAPosition);
}

ScopeRange ScopeRangeB(const ScopePlotInput &in)
{
    return ScopeChannelRange(in.settings.chBLevel, in.chBCalibrated, in.settings.chBPosition);
}

ScopeRange ScopeRangeMath(const ScopePlotInput &in)
{
    return ScopeChannelRange(in.settings.mathLevel, in.chACalibrated && in.chBCalibrated, in.settings.mathPosition);
}

ScopePlotResult PaintYtPlot(QPainter &framePainter, QPainter &plot, int width, int height, const ScopePlotInput &in,
                            ScopePlotCache &cache)
{
    ScopePlotResult result;
    const Frame f(in, width, height);
    const OscilloscopeSettings &s = in.settings;
    const plotgeometry &g = f.g;
    const double W = g.width, H = g.height, L = g.left, T = g.top, m = f.markerSize;
    const double tdiv = ScopeSecondsPerDivision(s.timeBase);
    const double screenFrames = in.sampleRate * tdiv * 10.0;  // frames across the screen, not truncated
    int N = ScopeScreenFrames(in.sampleRate, s.timeBase);
    if (in.windowFrames > 0 && in.windowFrames / 2 < N)
        N = in.windowFrames / 2;
    const std::size_t frames = std::min(in.traceA.size(), in.traceB.size());
    const bool mathOn = s.mathOperation > 0 && in.mathTrace.size() >= frames;
    const ScopeRange ranges[4] = {ScopeRange(), ScopeRangeA(in), ScopeRangeB(in), ScopeRangeMath(in)};
    const TColor colours[4] = {0, s.chAColor, s.chBColor, s.mathColor};
    const int inverse[4] = {0, s.chAInverse, s.chBInverse, s.mathInverse};
    const std::span<const float> traces[4] = {{}, in.traceA.first(frames), in.traceB.first(frames),
                                              in.mathTrace.first(std::min(frames, in.mathTrace.size()))};

    f.Backgrounds(framePainter, plot);
    f.Border(framePainter);
    f.Graticule(plot);
    for (int j = 0; j <= 10; ++j) {
        const double seconds = (j - 5) * tdiv;
        const QString text = j * tdiv * 1000 >= 1000 ? FormatPicture(seconds, u"#0.### s")
                                                     : FormatPicture(seconds * 1000, u"#0.###");
        f.Label(framePainter, QPointF(L + j * g.width / 10 - g.left / 10, T + H + g.top / 10), text);
    }

    int t = 0;
    if (s.chAOn == 1 || s.chBOn == 1 || s.mathOperation > 0) {
        // Position marker on the right edge at the selected channel's zero line.
        if (s.positionSelect >= 1 && s.positionSelect <= 3) {
            const int c = s.positionSelect;
            const double y = T + ranges[c].Y(0, H);
            const QColor colour = f.Styled(colours[c]);
            framePainter.setRenderHint(QPainter::Antialiasing, true);
            Frame::Triangle(framePainter, QPointF(L + W + m, y - m), QPointF(L + W, y), QPointF(L + W + m, y + m),
                            colour, s.gridLineWidth, false);
            if (in.rightMarkerDrag) {
                const int percent = c == 1 ? s.chAPosition : c == 2 ? s.chBPosition : s.mathPosition;
                f.DragLine(plot, colour, QPointF(0, y - T), QPointF(W, y - T));
                f.Label(framePainter, QPointF(L + W + m, y - m), FormatPicture(percent, u"#0.###"));
            }
        }
        if (s.triggerSource >= 1 && s.triggerSource <= 3) {
            const int c = s.triggerSource;
            const ScopeRange &r = ranges[c];
            const double level = ScopeTriggerLevel(r, s.triggerLevel, inverse[c] != 0);
            const double y = T + r.Y(level, H);
            const QColor colour = f.Styled(colours[c]);
            // The search: the math channel's values carry their inversion already.
            const float sign = c != 3 && inverse[c] != 0 ? -1.0f : 1.0f;
            result.trigger = ScopeFindTrigger(traces[c], sign, level, ScopeTriggerThreshold(r, s.triggerThreshold),
                                              s.triggerSlope == 1, N);
            t = result.trigger.frame;
            framePainter.setRenderHint(QPainter::Antialiasing, true);
            Frame::Triangle(framePainter, QPointF(L - m - 1, y - m), QPointF(L - 1, y), QPointF(L - m - 1, y + m),
                            colour, s.gridLineWidth, result.trigger.found);
            if (in.leftMarkerDrag) {
                f.DragLine(plot, colour, QPointF(0, y - T), QPointF(W, y - T));
                f.Label(framePainter, QPointF(m, y - m), FormatPicture(s.triggerLevel, u"#0.###"));
            }
        }

        // Frames t + 1 .. t + N, as far as the block reaches.
        const std::ptrdiff_t first = std::ptrdiff_t(t) + 1;
        const std::ptrdiff_t count = std::clamp<std::ptrdiff_t>(std::ptrdiff_t(frames) - first, 0, N);
        if (count >= 2) {
            EnsureOffsets(cache, std::size_t(count));
            const std::span<const float> x(cache.frameOffsets.data(), std::size_t(count));
            const PlotScale xs{0.0, screenFrames, W, false, false};
            plot.setRenderHint(QPainter::Antialiasing, true);
            const auto draw = [&](int c, bool inverted, int lineWidth, int lineStyle) {
                const ScopeRange &r = ranges[c];
                // An inverted channel maps -v like v on a scale turned over.
                const PlotScale ys = inverted ? PlotScale{r.pos - r.halfRange, r.span, H, false, false}
                                              : PlotScale{r.min, r.span, H, false, true};
                const std::span<const float> y = traces[c].subspan(std::size_t(first));
                const double offset = inverted ? 0.0 : r.pos;
                plot.setPen(PlotPen(f.Curve(colours[c]), f.CurveWidth(lineWidth), lineStyle));
                if (DrawUniformSpans(plot, cache.spans, in.output == PlotOutput::Screen, y, std::size_t(count), 1.0,
                                     xs, ys, offset, g.width))
                    return;
                cache.line.Build(x, y, std::size_t(count), xs, ys, offset, g.width);
                cache.line.Draw(plot);
            };
            if (s.chAOn == 1)
                draw(1, s.chAInverse == 1, s.chALineWidth, s.chALineStyle);
            if (s.chBOn == 1)
                draw(2, s.chBInverse == 1, s.chBLineWidth, s.chBLineStyle);
            if (mathOn)
                draw(3, false, s.mathLineWidth, s.mathLineStyle);
        }
    }

    if (s.cursorMode > 0) {
        const double xc = screenFrames > 0 ? s.cursorPosition / screenFrames * W : 0.0;
        QString text = FormatPicture(s.cursorPosition / in.sampleRate * 1000.0, u"#0.### ms ") + u' ';
        const std::size_t at = std::size_t(t) + std::size_t(std::max(s.cursorPosition, 0));
        const auto dot = [&](int c, double shown) {
            const double y = ranges[c].Y(shown, H);
            if (!std::isfinite(y))
                return;
            plot.setRenderHint(QPainter::Antialiasing, true);
            plot.setPen(Qt::NoPen);
            plot.setBrush(PlotColor(colours[c], 64));
            plot.drawEllipse(QPointF(xc, Clamped(y)), 5.0, 5.0);
            plot.setBrush(Qt::NoBrush);
        };
        const bool all = s.cursorMode == 4;
        if ((s.cursorMode == 1 || all) && s.chAOn != 0 && at < frames) {
            const float v = traces[1][at];
            text += QStringLiteral("Ch A:") + SignificantText(v, 4, 2) + QStringLiteral("  ");
            dot(1, s.chAInverse == 1 ? -v : v);
        }
        if ((s.cursorMode == 2 || all) && s.chBOn != 0 && at < frames) {
            const float v = traces[2][at];
            text += QStringLiteral("Ch B:") + SignificantText(v, 4, 2) + QStringLiteral("  ");
            dot(2, s.chBInverse == 1 ? -v : v);
        }
        if ((s.cursorMode == 3 || all) && mathOn && at < traces[3].size() && std::isfinite(traces[3][at])) {
            const float v = traces[3][at];
            text += QStringLiteral("Ch Math:") + SignificantText(v, 4, 2) + u' ';
            dot(3, v);
        }
        plot.setRenderHint(QPainter::Antialiasing, false);
        plot.setPen(PlotPen(f.Trace(s.cursorColor), s.cursorLineWidth, s.cursorLineStyle));
        plot.drawLine(QPointF(Clamped(xc), 0), QPointF(Clamped(xc), H));
        result.readout = text;
    }
    return result;
}

void PaintXyPlot(QPainter &framePainter, QPainter &plot, int width, int height, const ScopePlotInput &in,
                 ScopePlotCache &cache)
{
    const Frame f(in, width, height);
    const OscilloscopeSettings &s = in.settings;
    const plotgeometry &g = f.g;
    const double W = g.width, H = g.height, L = g.left, T = g.top, m = f.markerSize;
    const ScopeRange a = ScopeRangeA(in), b = ScopeRangeB(in);
    const auto x = [&](double v) { return (v - a.min + a.pos) / a.span * W; };

    f.Backgrounds(framePainter, plot);
    f.Border(framePainter);
    f.Graticule(plot);

    // The markers keep their channel's colour on every output.
    framePainter.setRenderHint(QPainter::Antialiasing, true);
    const QColor colourA = PlotColor(s.chAColor), colourB = PlotColor(s.chBColor);
    const double x0 = x(0);
    Frame::Triangle(framePainter, QPointF(L + x0 - m, T + H + m), QPointF(L + x0, T + H),
                    QPointF(L + x0 + m, T + H + m), colourA, s.gridLineWidth, false);
    if (in.bottomMarkerDrag) {
        f.DragLine(plot, colourA, QPointF(x0, 0), QPointF(x0, H));
        f.Label(framePainter, QPointF(L + x0 - m, T + H + m), FormatPicture(s.chAPosition, u"#0.###"));
    }
    const double y0 = b.Y(0, H);
    Frame::Triangle(framePainter, QPointF(L + W + m, T + y0 - m), QPointF(L + W, T + y0),
                    QPointF(L + W + m, T + y0 + m), colourB, s.gridLineWidth, false);
    if (in.rightMarkerDrag) {
        f.DragLine(plot, colourB, QPointF(0, y0), QPointF(W, y0));
        f.Label(framePainter, QPointF(L + W + m, T + y0 - m), FormatPicture(s.chBPosition, u"#0.###"));
    }

    // Frames 1 .. N of the window (frame 0 is never drawn); steps under half a pixel are left out. A
    // figure that repeats (a Lissajous figure does, thousands of times on a long screen) is drawn once:
    // a step of a few pixels over pixels the trace has all passed through already adds nothing.
    const std::size_t frames = std::min(in.traceA.size(), in.traceB.size());
    const std::size_t last = std::min(std::size_t(std::max(ScopeScreenFrames(in.sampleRate, s.timeBase), 0)),
                                      frames > 0 ? frames - 1 : 0);
    const double signA = s.chAInverse != 0 ? -1.0 : 1.0, signB = s.chBInverse != 0 ? -1.0 : 1.0;
    const auto point = [&](std::size_t l) { return QPointF(x(signA * in.traceA[l]), b.Y(signB * in.traceB[l], H)); };
    const int columns = g.width + 1, rows = g.height + 1;
    // A long screen (two points a pixel of the plot's edges and more) goes to the raster.
    const QPen pen = PlotPen(PlotColor(s.mathColor), s.mathLineWidth, s.mathLineStyle);
    if (last >= 2 * std::size_t(columns + rows) && pen.style() == Qt::SolidLine) {
        const float kx = float(signA * W / a.span), bx = float((a.pos - a.min) * W / a.span);
        const float ky = float(-signB * H / b.span), by = float((b.span + b.min - b.pos) * H / b.span);
        RasterXy(plot, in.traceA, in.traceB, last, kx, bx, ky, by, g.width, g.height, pen, cache);
        return;
    }
    cache.seen.assign(std::size_t(columns) * std::size_t(rows), 0);
    const auto cell = [&](QPointF p) -> quint8 * {
        const long px = std::lround(p.x()), py = std::lround(p.y());
        if (px < 0 || py < 0 || px >= columns || py >= rows)
            return nullptr;
        return &cache.seen[std::size_t(py) * std::size_t(columns) + std::size_t(px)];
    };
    constexpr int LongestKnown = 16;  // pixels: longer steps are always drawn
    // Visits the pixels along a step; false when visit says so for one of them or the step is long.
    const auto along = [&](QPointF from, QPointF to, auto visit) {
        const int n = int(std::ceil(std::max(std::abs(to.x() - from.x()), std::abs(to.y() - from.y()))));
        if (n > LongestKnown)
            return false;
        for (int i = 0; i <= n; ++i)
            if (!visit(cell(n > 0 ? from + (to - from) * (double(i) / n) : from)))
                return false;
        return true;
    };
    plot.setRenderHint(QPainter::Antialiasing, true);
    plot.setPen(pen);
    QPolygonF &run = cache.xy;
    run.clear();
    const auto flush = [&] {
        if (run.size() >= 2)
            plot.drawPolyline(run);
        run.clear();
    };
    for (std::size_t l = 1; l <= last; ++l) {
        const QPointF p = point(l);
        if (!std::isfinite(p.x()) || !std::isfinite(p.y())) {
            flush();
            continue;
        }
        const QPointF q(Clamped(p.x()), Clamped(p.y()));
        if (run.isEmpty()) {
            run.append(q);
            continue;
        }
        const QPointF from = run.back();
        if (std::abs(q.x() - from.x()) < 0.5 && std::abs(q.y() - from.y()) < 0.5 && l < last)
            continue;
        if (along(from, q, [](const quint8 *c) { return c && *c; })) {
            flush();
            run.append(q);  // the line goes on from here
            continue;
        }
        along(from, q, [](quint8 *c) {
            if (c)
                *c = 1;
            return true;
        });
        run.append(q);
    }
    flush();
}
