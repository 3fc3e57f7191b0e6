#include "framework/Plotkitpolyline.h"

#include <QPainter>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

constexpr double PixelLimit = 1e6;
constexpr double NotPlaced = std::numeric_limits<double>::quiet_NaN();

// A scale reduced to one multiply-add per value (after the logarithm on a logarithmic scale).
struct Mapping {
    bool usable, log;
    double origin, factor, base;
    explicit Mapping(const PlotScale &s)
        : usable(s.Usable()), log(s.log), origin(s.log ? PlotLog10(s.origin) : s.origin),
          factor((s.flipped ? -s.pixels : s.pixels) / s.span), base(s.flipped ? s.pixels : 0.0)
    {
    }
    double operator()(double v) const
    {
        if (!usable)
            return NotPlaced;
        if (log) {
            if (!(v > 0.0))
                return NotPlaced;
            v = PlotLog10(v);
        }
        return base + (v - origin) * factor;
    }
};

struct Kept {
    std::size_t index = 0;
    double x = NotPlaced;  // pixel; NaN until needed on the ascending path
    double y = 0;
};

// The points of one pixel column so far.
struct Column {
    long long column = 0;
    Kept first, lowest, highest, last;  // lowest and highest by pixel y
    int count = 0;
};

bool Ascending(std::span<const float> x, std::size_t n)
{
    for (std::size_t i = 1; i < n; ++i)
        if (!(x[i] >= x[i - 1]))
            return false;
    return true;
}

}  // namespace

void TPolylines::Build(std::span<const float> x, std::span<const float> y, std::size_t count,
                       const PlotScale &xScale, const PlotScale &yScale, double yOffset, int columns, bool bridge)
{
    points_.clear();
    runStarts_.clear();
    const std::size_t n = std::min({count, x.size(), y.size()});
    columns = std::max(columns, 0);
    const Mapping mapX(xScale), mapY(yScale);
    const auto pixelX = [&](std::size_t i) { return std::clamp(mapX(double(x[i])), -PixelLimit, columns + PixelLimit); };

    // An ascending series (every spectrum) finds its columns by comparing values with the columns'
    // left edges, so only the points kept go through the logarithm.
    const bool ascending = mapX.usable && mapX.factor > 0 && Ascending(x, n);
    std::vector<double> &edges = edges_;
    if (ascending) {
        edges.resize(std::size_t(columns) + 1);
        const double step = 1.0 / mapX.factor;
        const double ratio = mapX.log ? std::pow(10.0, step) : 0.0;
        double edge = xScale.origin;
        for (int c = 0; c <= columns; ++c) {
            edges[std::size_t(c)] = edge;
            edge = mapX.log ? edge * ratio : xScale.origin + (c + 1) * step;
        }
    }

    Column group;
    bool haveGroup = false;
    bool inRun = false;
    int inRunPoints = 0;  // points kept in the current run
    const auto keep = [&](Kept k) {
        if (std::isnan(k.x))
            k.x = pixelX(k.index);
        points_.emplace_back(k.x, k.y);
        ++inRunPoints;
    };
    const auto flush = [&] {
        if (!haveGroup)
            return;
        haveGroup = false;
        // A column of many points is the span between its extremes, whatever the order of its
        // points: it is entered at the extreme nearer to where the line comes from, so the line
        // crosses the column once instead of going over the span again.
        if (group.count > 2) {
            bool lowFirst = group.lowest.index < group.highest.index;
            if (inRunPoints > 0) {
                const double from = points_.back().y();
                lowFirst = std::abs(group.lowest.y - from) <= std::abs(group.highest.y - from);
            }
            keep(lowFirst ? group.lowest : group.highest);
            keep(lowFirst ? group.highest : group.lowest);
            return;
        }
        keep(group.first);
        if (group.count == 2)
            keep(group.last);
    };
    const auto breakRun = [&] {
        if (bridge)
            return;
        flush();
        inRun = false;
        inRunPoints = 0;
    };

    std::size_t nextEdge = 0;  // ascending path: the first column edge above the current value
    for (std::size_t i = 0; i < n; ++i) {
        double py = mapY(double(y[i]) + yOffset);
        if (!std::isfinite(py)) {
            breakRun();
            continue;
        }
        py = std::clamp(py, -PixelLimit, PixelLimit);
        Kept here{i, NotPlaced, py};
        long long column;
        if (ascending) {
            const double v = x[i];
            if (mapX.log && !(v > 0.0)) {
                breakRun();
                continue;
            }
            while (nextEdge < edges.size() && v >= edges[nextEdge])
                ++nextEdge;
            // Left of the plot is column -1, right of it column `columns`.
            column = static_cast<long long>(nextEdge) - 1;
        } else {
            here.x = mapX(double(x[i]));
            if (!std::isfinite(here.x)) {
                breakRun();
                continue;
            }
            here.x = std::clamp(here.x, -PixelLimit, columns + PixelLimit);
            // Everything left (right) of the plot is one column: only its ends can reach the plot.
            column = std::clamp<long long>(static_cast<long long>(std::floor(here.x)), -1, columns);
        }
        if (!inRun) {
            runStarts_.push_back(int(points_.size()));
            inRun = true;
        }
        if (haveGroup && column == group.column) {
            group.last = here;
            ++group.count;
            if (py < group.lowest.y)
                group.lowest = here;
            if (py > group.highest.y)
                group.highest = here;
            continue;
        }
        flush();
        group = Column{column, here, here, here, here, 1};
        haveGroup = true;
    }
    flush();
}

void TPolylines::Draw(QPainter &painter) const
{
    for (std::size_t r = 0; r < runStarts_.size(); ++r) {
        const int start = runStarts_[r];
        const int end = r + 1 < runStarts_.size() ? runStarts_[r + 1] : int(points_.size());
        if (end - start >= 2)
            painter.drawPolyline(points_.data() + start, end - start);
    }
}
