// Long traces drawn as one span a pixel column: what each column covers against the points that
// fall into it (worked out here from the scales, apart from the toolkit), how neighbouring columns
// join, what breaks the trace, the lines across sparse stretches, and the pen's width.
#include "framework/Plotkitspans.h"

#include <QImage>
#include <QPainter>
#include <QPen>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace {

constexpr float Gap = std::numeric_limits<float>::quiet_NaN();

// The rows a column's span covers for a one-pixel pen, from Rectangles: -1, -1 when none.
struct Rows {
    int top = -1, bottom = -1;
};
std::vector<Rows> ColumnRows(const TColumnSpans &spans, int columns, double penWidth = 1)
{
    std::vector<Rows> rows(static_cast<std::size_t>(columns));
    for (const QRect &r : spans.Rectangles(penWidth))
        for (int x = r.left(); x <= r.right(); ++x)
            rows[std::size_t(x)] = {r.top(), r.bottom() + 1};
    return rows;
}

// The rows whose middles lie within half a pixel of the span low..high (at least one).
Rows Covering(double low, double high)
{
    const int top = int(std::ceil(low - 1));
    return {top, std::max(top + 1, int(std::ceil(high)))};
}

TEST(PlotkitSpans, EachColumnSpansItsPointsAndReachesTheLastOneBefore)
{
    // 1000 samples over 100 columns: ten a column, a sine of amplitude 40 around row 50.
    const int columns = 100;
    std::vector<float> y(1000);
    for (std::size_t i = 0; i < y.size(); ++i)
        y[i] = float(40 * std::sin(double(i) / 70));
    const PlotScale xs{0, 1000, double(columns), false, false};
    const PlotScale ys{-50, 100, 100, false, true};  // +50 at row 0, -50 at row 100
    TColumnSpans spans;
    ASSERT_TRUE(spans.BuildUniform(y, y.size(), 0, xs, ys, 0, columns));
    const std::vector<Rows> rows = ColumnRows(spans, columns);
    for (int c = 0; c < columns; ++c) {
        // Column c holds samples 10c .. 10c + 9 and is joined to sample 10c - 1.
        double low = 1e9, high = -1e9;
        for (int i = std::max(0, 10 * c - 1); i < 10 * c + 10; ++i) {
            const double row = 50 - y[std::size_t(i)];
            low = std::min(low, row);
            high = std::max(high, row);
        }
        const Rows want = Covering(low, high);
        EXPECT_EQ(rows[std::size_t(c)].top, want.top) << c;
        EXPECT_EQ(rows[std::size_t(c)].bottom, want.bottom) << c;
    }
    EXPECT_TRUE(spans.LinePoints().empty()) << "every column is occupied: no lines";

    // The same points given with their x values, and offset by 10 (the trace moves 10 rows up).
    std::vector<float> x(y.size());
    for (std::size_t i = 0; i < x.size(); ++i)
        x[i] = float(i);
    TColumnSpans same;
    ASSERT_TRUE(same.Build(x, y, y.size(), xs, ys, 10, columns));
    const std::vector<Rows> moved = ColumnRows(same, columns);
    for (int c = 0; c < columns; ++c) {
        EXPECT_EQ(moved[std::size_t(c)].top, rows[std::size_t(c)].top - 10) << c;
        EXPECT_EQ(moved[std::size_t(c)].bottom, rows[std::size_t(c)].bottom - 10) << c;
    }
}

TEST(PlotkitSpans, UnplaceableValuesBreakTheTrace)
{
    // Four points a column over 10 columns, flat at row 20.5; a NaN at sample 20 (column 5) and
    // nothing placeable in column 8.
    std::vector<float> y(40, 30.0f);
    y[20] = Gap;
    for (int i = 32; i < 36; ++i)
        y[std::size_t(i)] = i == 33 ? std::numeric_limits<float>::infinity() : Gap;
    y[37] = 10;  // column 9 reaches down to row 40.5
    const PlotScale xs{0, 40, 10, false, false};
    const PlotScale ys{-49.5, 100, 100, false, true};  // row 50.5 - v
    TColumnSpans spans;
    ASSERT_TRUE(spans.BuildUniform(y, y.size(), 0, xs, ys, 0, 10));
    const std::vector<Rows> rows = ColumnRows(spans, 10);
    EXPECT_EQ(rows[4].top, 20);
    EXPECT_EQ(rows[4].bottom, 21);
    EXPECT_EQ(rows[5].top, 20) << "the Gap inside the column leaves its other points";
    EXPECT_EQ(rows[8].top, -1) << "nothing placed in column 8";
    // Column 9 is not joined to column 7 across the unplaceable column: it spans its own points.
    EXPECT_EQ(rows[9].top, 20);
    EXPECT_EQ(rows[9].bottom, 41);
    EXPECT_TRUE(spans.LinePoints().empty());
}

TEST(PlotkitSpans, SparseStretchesAreLinesBetweenThePointsThemselves)
{
    // A spectrum on a logarithmic axis from 10 Hz to 20 kHz over 200 columns: bins every 10 Hz up to
    // 19.98 kHz, so the first columns hold no bin or one and the last ones several.
    std::vector<float> f(1999), level(1999);
    for (std::size_t m = 0; m < f.size(); ++m) {
        f[m] = float(10.0 * double(m));
        level[m] = float(-40 + 20 * std::sin(double(m)));
    }
    const int columns = 200;
    const PlotScale xs = PlotScale::Between(10, 20000, columns, true);
    const PlotScale ys = PlotScale::Between(-100, 0, 100, false, true);
    TColumnSpans spans;
    ASSERT_TRUE(spans.Build(f, level, f.size(), xs, ys, 0, columns));
    const std::vector<QPointF> &points = spans.LinePoints();
    ASSERT_GE(points.size(), 4u);
    ASSERT_EQ(spans.LineStarts().front(), 0);
    // Bin 0 (0 Hz) has no place; bin 1 (10 Hz) is the first point, bin 2 the next, each where the
    // axis puts it.
    const auto column = [&](double hz) { return (std::log10(hz) - 1) / (std::log10(20000.0) - 1) * columns; };
    const auto row = [&](float v) { return -double(v); };
    EXPECT_NEAR(points[0].x(), column(10), 1e-9);
    EXPECT_NEAR(points[0].y(), row(level[1]), 1e-9);
    EXPECT_NEAR(points[1].x(), column(20), 1e-9);
    EXPECT_NEAR(points[1].y(), row(level[2]), 1e-9);
    // The lines stop where the bins come closer than a column apart; from there the spans go on.
    EXPECT_LT(points.back().x(), columns / 2.0);
    const std::vector<Rows> rows = ColumnRows(spans, columns);
    for (int c = columns / 2; c < columns; ++c)
        EXPECT_GE(rows[std::size_t(c)].top, 0) << c;
}

TEST(PlotkitSpans, AWidePenWidensEverySpanOnceWithoutPaintingAPixelTwice)
{
    // A flat trace at row 50.5 over 20 columns, drawn 3 pixels wide in a translucent colour.
    const std::vector<float> y(200, 0.0f);
    const PlotScale xs{0, 200, 20, false, false};
    const PlotScale ys{-49.5, 100, 100, false, true};  // row 50.5 - v
    TColumnSpans spans;
    ASSERT_TRUE(spans.BuildUniform(y, y.size(), 0, xs, ys, 0, 20));
    const std::vector<Rows> wide = ColumnRows(spans, 20, 3);
    for (int c = 0; c < 20; ++c) {
        EXPECT_EQ(wide[std::size_t(c)].top, 49) << c;
        EXPECT_EQ(wide[std::size_t(c)].bottom, 52) << c;
    }

    // One spike in column 10: the wide pen carries it into columns 9 and 11, not further.
    std::vector<float> spike = y;
    spike[105] = 30;  // row 20.5
    TColumnSpans peaked;
    ASSERT_TRUE(peaked.BuildUniform(spike, spike.size(), 0, xs, ys, 0, 20));
    const std::vector<Rows> rows = ColumnRows(peaked, 20, 3);
    EXPECT_EQ(rows[8].top, 49);
    EXPECT_EQ(rows[9].top, 19);
    EXPECT_EQ(rows[10].top, 19);
    EXPECT_EQ(rows[11].top, 19);
    EXPECT_EQ(rows[12].top, 49);

    QImage image(20, 100, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    {
        QPainter p(&image);
        QPen pen(QColor(0, 0, 255, 80));
        pen.setWidthF(3);
        peaked.Draw(p, pen);
    }
    // Every painted pixel has the one shade of a single translucent layer.
    const QRgb painted = image.pixel(10, 20);
    EXPECT_NE(painted, QColor(Qt::white).rgb());
    for (int x = 0; x < 20; ++x)
        for (int yy = 0; yy < 100; ++yy)
            EXPECT_TRUE(image.pixel(x, yy) == painted || image.pixel(x, yy) == QColor(Qt::white).rgb())
                << x << " " << yy;
}

TEST(PlotkitSpans, PointsOutsideThePlotJoinItAndWhatCannotBeSpannedIsRefused)
{
    // Samples 0 .. 99 of which 40 .. 59 are shown over 10 columns (two a column): the samples just
    // outside join the first and last columns by lines.
    std::vector<float> y(100);
    for (std::size_t i = 0; i < y.size(); ++i)
        y[i] = float(i);
    const PlotScale xs{40, 20, 10, false, false};
    const PlotScale ys{0, 100, 100, false, false};
    TColumnSpans spans;
    ASSERT_TRUE(spans.BuildUniform(y, y.size(), 0, xs, ys, 0, 10));
    const std::vector<QPointF> &points = spans.LinePoints();
    ASSERT_EQ(points.size(), 4u);
    EXPECT_EQ(points[0], QPointF(-0.5, 39));  // sample 39
    EXPECT_EQ(points[1], QPointF(0, 40));
    EXPECT_EQ(points[2], QPointF(9.5, 59));
    EXPECT_EQ(points[3], QPointF(10, 60));

    // Values that do not ascend, a scale running backwards or a logarithmic level scale: no spans.
    const std::vector<float> x = {0, 2, 1, 3};
    const std::vector<float> v = {1, 2, 3, 4};
    EXPECT_FALSE(spans.Build(x, v, 4, PlotScale{0, 4, 10, false, false}, ys, 0, 10));
    EXPECT_FALSE(spans.BuildUniform(v, 4, 0, PlotScale{0, 4, 10, false, true}, ys, 0, 10));
    EXPECT_FALSE(spans.BuildUniform(v, 4, 0, PlotScale{0, 4, 10, false, false}, PlotScale{1, 2, 10, true, false}, 0, 10));
    EXPECT_TRUE(spans.Rectangles(1).empty());
}

}  // namespace
