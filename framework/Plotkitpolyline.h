#pragma once
// A long series drawn as a line across a plot of a few hundred pixel columns. Of the points that
// fall into one pixel column only the first, the lowest, the highest and the last are kept, in
// their order, so a spectrum of 65 536 bins becomes a few thousand points and still shows every
// peak and dip exactly where a full drawing would. Points whose value or position cannot be placed
// (NaN: no level, or a frequency of 0 on a logarithmic axis) are left out and split the line.
// Pure; any thread.
#include "framework/Plotkit.h"

#include <QPointF>

#include <span>
#include <vector>

class QPainter;

class TPolylines {
public:
    // Maps points (x[i], y[i] + yOffset) for i below count (and below both lengths) through the two
    // scales and keeps what a plot `columns` pixels wide needs. Pixel positions are held within a
    // million pixels of the plot, so a wild value cannot overflow the painter. With bridge, a point
    // that cannot be placed is left out without splitting the line: the line goes on from the point
    // before it to the next one that can be placed.
    void Build(std::span<const float> x, std::span<const float> y, std::size_t count, const PlotScale &xScale,
               const PlotScale &yScale, double yOffset, int columns, bool bridge = false);
    // Lines through the kept points, one polyline per unbroken run; a run of one point draws nothing.
    void Draw(QPainter &painter) const;

    // The kept points of every run, in order, and where each run starts in them.
    const std::vector<QPointF> &Points() const { return points_; }
    const std::vector<int> &RunStarts() const { return runStarts_; }

private:
    std::vector<QPointF> points_;
    std::vector<int> runStarts_;
    std::vector<double> edges_;  // values at the pixel columns' left edges, kept for the next build
};
