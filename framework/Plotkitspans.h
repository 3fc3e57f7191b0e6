#pragma once
// A long trace drawn the way a raster screen shows it: the points that fall into one pixel column
// become one vertical span from their lowest to their highest pixel, reaching the previous
// column's last point so that neighbouring spans join, and the whole trace costs one rectangle per
// column whatever its length (384 000 points or 40). Where the points are sparser than the columns,
// the lines between occupied columns are drawn as such (smoothed when the painter smooths). A pen
// wider than one pixel widens each span by its width, upwards and downwards and over the
// neighbouring columns, without painting a pixel twice (a translucent trace keeps one shade).
// Points whose value cannot be placed (NaN or infinite) break the trace as in TPolylines; points
// outside the plot join it by a line from the nearest of them. Pure; any thread.
#include "framework/Plotkit.h"
#include "framework/Plotkitpolyline.h"

#include <QPointF>
#include <QRect>

#include <span>
#include <vector>

class QPainter;
class QPen;

class TColumnSpans {
public:
    // Points (x[i], y[i] + yOffset), i below count (and below both lengths), x ascending, through
    // the two scales onto a plot `columns` pixels wide. False, with nothing to draw, when the x
    // values do not ascend or the x scale runs right to left or cannot be used: such a trace is
    // for a polyline.
    bool Build(std::span<const float> x, std::span<const float> y, std::size_t count, const PlotScale &xScale,
               const PlotScale &yScale, double yOffset, int columns);
    // The same for points at x = x0 + i on a linear x scale (the samples of a time trace).
    bool BuildUniform(std::span<const float> y, std::size_t count, double x0, const PlotScale &xScale,
                      const PlotScale &yScale, double yOffset, int columns);

    // Paints the spans in the pen's colour, penWidth wide (below 1: one pixel), and the lines
    // between occupied columns with the pen.
    void Draw(QPainter &painter, const QPen &pen) const;

    // Per pixel column, the rows [top, bottom) its span covers for a pen of that width (bottom <=
    // top: nothing); and the lines, as polylines: their points and where each one starts.
    std::vector<QRect> Rectangles(double penWidth) const;
    const std::vector<QPointF> &LinePoints() const { return linePoints_; }
    const std::vector<int> &LineStarts() const { return lineStarts_; }

private:
    struct Span {
        double low = 0, high = 0;  // pixel rows of the span's ends, low <= high
        bool drawn = false;
    };
    template <typename XAt>
    void Scan(std::span<const float> y, const std::vector<std::size_t> &bounds, const PlotScale &yScale,
              double yOffset, XAt xAt);

    int columns_ = 0;
    std::vector<Span> spans_;
    std::vector<QPointF> linePoints_;
    std::vector<int> lineStarts_;
    std::vector<std::size_t> bounds_;  // kept from build to build
    std::vector<double> edges_;
};

// A trace drawn with the painter's pen as it suits the output: spans on a raster screen (`spans`
// true) when the pen is solid and the trace has at least two points a column, else the decimated
// polyline, which also takes the traces spans refuse.
void DrawTrace(QPainter &painter, TPolylines &lines, TColumnSpans &columnSpans, bool spans,
               std::span<const float> x, std::span<const float> y, std::size_t count, const PlotScale &xScale,
               const PlotScale &yScale, double yOffset, int columns);
// Points at x = x0 + i on a linear x scale drawn as spans when they suit (a raster screen, a solid
// pen, at most half a pixel a point); false, with nothing drawn, otherwise.
bool DrawUniformSpans(QPainter &painter, TColumnSpans &columnSpans, bool spans, std::span<const float> y,
                      std::size_t count, double x0, const PlotScale &xScale, const PlotScale &yScale, double yOffset,
                      int columns);
