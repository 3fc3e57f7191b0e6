#pragma once
// The reference of the plot benchmarks: the same screen drawn the simplest good way with plain
// QPainter. The frame and plot-area images are filled, the border drawn, a dotted grid of ten by
// ten divisions with a label at each line, and every trace as one vertical line a pixel column from
// its lowest to its highest point there (no smoothing, nothing joined); then the plot area is
// copied into the frame. X-Y figures are their points set as pixels.
#include "framework/Plotbuffer.h"

#include <QImage>
#include <QLineF>
#include <QPainter>
#include <QString>

#include <algorithm>
#include <cmath>
#include <vector>

namespace bench {

class ReferencePlot {
public:
    ReferencePlot(int width, int height)
        : g(PlotGeometry(width, height)), frame(width, height, QImage::Format_ARGB32_Premultiplied),
          plot(g.width, g.height, QImage::Format_ARGB32_Premultiplied)
    {
    }

    // Backgrounds, border, grid and labels.
    void Frame()
    {
        QPainter f(&frame);
        f.fillRect(frame.rect(), QColor(200, 200, 200));
        f.setPen(QColor(128, 128, 128));
        f.drawRect(g.left - 1, g.top - 1, g.width + 1, g.height + 1);
        f.setPen(Qt::black);
        for (int k = 0; k <= 10; ++k) {
            f.drawText(QPointF(g.left + k * g.width / 10.0 - 10, g.top + g.height + g.top / 2.0), QString::number(k * 100));
            f.drawText(QPointF(g.left / 3.0, g.top + k * g.height / 10.0), QString::number(-10.0 * k, 'f', 1));
        }
        QPainter p(&plot);
        p.fillRect(plot.rect(), QColor(200, 200, 200));
        p.setPen(QPen(QColor(128, 128, 128), 1, Qt::DotLine));
        for (int k = 1; k < 10; ++k) {
            p.drawLine(QPointF(k * g.width / 10.0, 0), QPointF(k * g.width / 10.0, g.height));
            p.drawLine(QPointF(0, k * g.height / 10.0), QPointF(g.width, k * g.height / 10.0));
        }
    }

    // `count` values spread evenly over the plot's width, rows from `top` (row 0) down to `bottom`.
    void UniformTrace(const float *v, std::size_t count, double bottom, double top, const QColor &colour)
    {
        const std::size_t columns = std::size_t(g.width);
        lines.clear();
        for (std::size_t c = 0; c < columns; ++c) {
            const std::size_t from = c * count / columns, to = std::max(from + 1, (c + 1) * count / columns);
            Column(v, from, std::min(to, count), double(c) + 0.5, bottom, top);
        }
        Draw(colour);
    }

    // Bins m at m x df Hz (m below count) on a logarithmic axis from fmin to fmax.
    void LogTrace(const float *v, std::size_t count, double df, double fmin, double fmax, double bottom, double top,
                  const QColor &colour)
    {
        const int columns = g.width;
        const double ratio = std::pow(fmax / fmin, 1.0 / columns);
        lines.clear();
        double edge = fmin;
        std::size_t from = std::size_t(std::ceil(edge / df));
        for (int c = 0; c < columns; ++c) {
            edge *= ratio;
            const std::size_t to = std::min(count, std::size_t(std::ceil(edge / df)));
            Column(v, from, to, double(c) + 0.5, bottom, top);
            from = std::max(from, to);
        }
        Draw(colour);
    }

    // Points (x[i], y[i]) already in pixels of the plot area, each set as a pixel.
    void Points(const float *x, const float *y, std::size_t count, const QColor &colour)
    {
        const QRgb pixel = colour.rgba();
        const int w = plot.width(), h = plot.height();
        QRgb *const pixels = reinterpret_cast<QRgb *>(plot.bits());
        const std::size_t stride = std::size_t(plot.bytesPerLine()) / sizeof(QRgb);
        for (std::size_t i = 0; i < count; ++i) {
            const int px = int(x[i]), py = int(y[i]);
            if (px >= 0 && px < w && py >= 0 && py < h)
                pixels[std::size_t(py) * stride + std::size_t(px)] = pixel;
        }
    }

    void Compose()
    {
        QPainter f(&frame);
        f.drawImage(g.left, g.top, plot);
    }

    plotgeometry g;
    QImage frame, plot;

private:
    void Column(const float *v, std::size_t from, std::size_t to, double x, double bottom, double top)
    {
        if (from >= to)
            return;
        const auto [low, high] = std::minmax_element(v + from, v + to);
        const double scale = g.height / (top - bottom);
        lines.emplace_back(x, (top - *high) * scale, x, (top - *low) * scale);
    }

    void Draw(const QColor &colour)
    {
        QPainter p(&plot);
        p.setPen(QPen(colour, 1));
        p.drawLines(lines.data(), int(lines.size()));
    }

    std::vector<QLineF> lines;
};

}  // namespace bench
