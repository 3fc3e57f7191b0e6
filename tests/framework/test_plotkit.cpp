// The shared plotting toolkit: number pictures, colours, pens and fonts from stored settings, axis
// scales and grids, the decimated polyline and the printing helpers.
#include "framework/Plotkit.h"
#include "framework/Plotkitpolyline.h"
#include "framework/Plotkitprint.h"

#include <QImage>
#include <QPainter>
#include <QPrinter>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace {

constexpr float NaN = std::numeric_limits<float>::quiet_NaN();

TEST(PlotkitFormat, PicturesShowTheDigitsTheyAskFor)
{
    struct Case {
        double value;
        const char16_t *picture;
        const char *expected;
    };
    // A 0 in the picture forces a digit and a # only allows one, so 31.6228 under #0.0## keeps
    // three decimals, 10 keeps one, and 0.5 under #.## loses its leading zero. Other characters
    // are copied, blanks included. A value rounded to zero loses its minus sign: -0.001 gives 0.0.
    const Case cases[] = {
        {1000.0 / 1000, u"#0.0##K", "1.0K"},
        {2.5, u"#0.0##K", "2.5K"},
        {10, u"#0.0##", "10.0"},
        {31.6228, u"#0.0##", "31.623"},
        {2, u"#0.##K", "2K"},
        {0, u"#0.##", "0"},
        {31.5, u"#0.#", "31.5"},
        {12.5, u"#0.#K", "12.5K"},
        {-100, u"#0.0#", "-100.0"},
        {-0.001, u"#0.0#", "0.0"},
        {0.999, u"#0.0#", "1.0"},
        {1.5, u"#0.## KHz ", "1.5 KHz "},
        {-20.35, u"#0.## ", "-20.35 "},
        {0.5, u"#.##", ".5"},
        {7, u"000", "007"},
        {1234567.891, u"#,##0.0", "1,234,567.9"},
        {5, u"Level #0 dB", "Level 5 dB"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(FormatPicture(c.value, c.picture), QString::fromLatin1(c.expected)) << c.expected;
    EXPECT_EQ(FormatPicture(1.5, u"#0.0#", u','), QStringLiteral("1,5"));
    EXPECT_EQ(FormatPicture(std::nan(""), u"#0.0#"), QStringLiteral("NAN"));
    EXPECT_EQ(FormatPicture(-HUGE_VAL, u"#0.0#"), QStringLiteral("-INF"));
}

TEST(PlotkitFormat, AxisLabelsShowNoMoreDigitsThanTheAxisTellsApart)
{
    // A frequency axis: "#0.0##" with three significant digits at most; decades as they always read.
    struct FrequencyCase {
        double f;
        const char *expected;
    };
    // K is chosen from the value before rounding, so 999.96 reads 1000.0 and not 1.0K. The picture
    // wins over the three digits: 550.871 would be 551, but one decimal is forced, giving 550.9.
    const FrequencyCase frequencies[] = {
        {10, "10.0"},     {100, "100.0"},  {1000, "1.0K"},    {20000, "20.0K"},  {550.871, "550.9"},
        {3427.2, "3.43K"}, {15.63, "15.6"}, {5.1234, "5.12"}, {0.5, "0.5"},      {999.96, "1000.0"},
        {0.01234, "0.012"},
    };
    for (const FrequencyCase &c : frequencies)
        EXPECT_EQ(FrequencyAxisLabel(c.f), QString::fromLatin1(c.expected)) << c.f;

    // A linear axis: the optional decimals as far as two significant digits of the step need them.
    struct StepCase {
        double value, step;
        int minDecimals, maxDecimals;
        bool kilo;
        const char *expected;
    };
    // In kilo the step is scaled too: 450 becomes 0.45, whose two digits need two decimals, so
    // 3427.2 reads 3.43K; 45 becomes 0.045 and would need three, but the maximum of 2 holds.
    // Values below 1000 stay unscaled, and the sign does not matter: -1500 reads -1.5K.
    const StepCase steps[] = {
        {-45, 5, 1, 2, false, "-45.0"},        // the default level axis, as before
        {-37.345, 2.52, 1, 2, false, "-37.3"}, // a zoomed one
        {0.25, 0.25, 1, 2, false, "0.25"},
        {550.871, 4.9, 0, 2, true, "550.9"},
        {3427.2, 450, 0, 2, true, "3.43K"},
        {3427.2, 45, 0, 2, true, "3.43K"},
        {2000, 2000, 0, 2, true, "2K"},
        {0, 2000, 0, 2, true, "0"},
        {1234.5, 100, 1, 2, true, "1.2K"},     // a step of 0.1K needs one decimal, not "0.10"
        {-1500, 500, 1, 2, true, "-1.5K"},
        {12.3456, 0, 1, 2, false, "12.35"},    // no step: as many as the picture allows
    };
    for (const StepCase &c : steps)
        EXPECT_EQ(StepAxisLabel(c.value, c.step, c.minDecimals, c.maxDecimals, c.kilo), QString::fromLatin1(c.expected))
            << c.value << " step " << c.step;

    // A read-out: four significant digits, two decimals at most.
    const std::pair<double, const char *> readouts[] = {{10135.32, "10135"}, {-13107.25, "-13107"}, {4556, "4556"},
                                                        {12.345, "12.35"},   {0.5, "0.5"},        {0, "0"},
                                                        {123.44, "123.4"},   {-0.004, "0"}};
    for (const auto &[value, expected] : readouts)
        EXPECT_EQ(SignificantText(value, 4, 2), QString::fromLatin1(expected)) << value;
}

TEST(PlotkitStyle, StoredColoursPensAndFontsBecomeQts)
{
    EXPECT_EQ(PlotColor(0x00C08000), QColor(0, 128, 192)) << "0x00BBGGRR";
    EXPECT_EQ(PlotColor(0x00C08000, 64), QColor(0, 128, 192, 64));
    // A high byte of FF marks a system colour whose number is in the low byte, so these two must
    // be looked up and not split into blue, green and red.
    EXPECT_EQ(PlotColor(TColor(0xFF000008u)), QColor(0, 0, 0)) << "window text";
    EXPECT_EQ(PlotColor(TColor(0xFF00000Fu)), QColor(240, 240, 240)) << "button face";

    // Styles are stored as numbers; 5 draws nothing, and 6 as well as a negative number fall back
    // to a solid line, so an odd setting still draws.
    const Qt::PenStyle styles[] = {Qt::SolidLine,    Qt::DashLine,         Qt::DotLine, Qt::DashDotLine,
                                   Qt::DashDotDotLine, Qt::NoPen,          Qt::SolidLine};
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ(PlotPenStyle(i), styles[i]) << i;
    EXPECT_EQ(PlotPenStyle(-3), Qt::SolidLine);
    EXPECT_TRUE(PlotPen(0, 0, 0).isCosmetic()) << "width 0 is the thinnest line";
    EXPECT_EQ(PlotPen(0, 3, 2).width(), 3);

    const QFont nine = PlotFont(QStringLiteral("Arial"), 0, 9);
    EXPECT_EQ(nine.pixelSize(), 12) << "9 points at 96 pixels per inch";
    EXPECT_EQ(PlotFont(QStringLiteral("Arial"), 0, 9, 4).pixelSize(), 48);
    const QFont styled = PlotFont(QString(), 1 | 2 | 4 | 8, 12);
    EXPECT_TRUE(styled.bold());
    EXPECT_TRUE(styled.italic());
    EXPECT_TRUE(styled.underline());
    EXPECT_TRUE(styled.strikeOut());
    // A size of 0 is raised to one pixel because QFont does not accept a pixel size of 0.
    EXPECT_EQ(PlotFont(QString(), 0, 0).pixelSize(), 1);
}

TEST(PlotkitAxes, ScalesMapValuesAndRefuseWhatCannotBePlaced)
{
    // On a logarithmic scale the span is in decades, 3.301 here, so 100 Hz, one decade up, lands
    // at 1000 / 3.301, about 303 pixels.
    const PlotScale log = PlotScale::Between(10, 20000, 1000, true);
    EXPECT_NEAR(log.span, std::log10(2000.0), 1e-12);
    EXPECT_NEAR(log.Map(10), 0, 1e-9);
    EXPECT_NEAR(log.Map(20000), 1000, 1e-9);
    EXPECT_NEAR(log.Map(100), 1000 / std::log10(2000.0), 1e-9);
    EXPECT_TRUE(std::isnan(log.Map(0))) << "0 Hz has no place on a logarithmic axis";

    // The last argument turns the axis over, as screen rows count downwards: the lowest level sits
    // at 400 and -25 dB a quarter of the way down, at 100.
    const PlotScale level = PlotScale::Between(-100, 0, 400, false, true);
    EXPECT_DOUBLE_EQ(level.Map(-100), 400);
    EXPECT_DOUBLE_EQ(level.Map(0), 0);
    EXPECT_DOUBLE_EQ(level.Map(-25), 100);

    // The tolerance grows with the result: for 1e300, whose logarithm is 300, it is 3e-13, while
    // around 1 it stays at 1e-15, since a purely relative bound would be zero for log10(1).
    for (const double v : {1e-310, 1e-5, 0.7071067811865476, 1.0, 2.0, 31.5, 1000.0, 48000.0, 1e300})
        EXPECT_NEAR(PlotLog10(v), std::log10(v), 1e-15 * std::max(1.0, std::fabs(std::log10(v)))) << v;
    EXPECT_EQ(PlotLog10(0), -HUGE_VAL);
    EXPECT_TRUE(std::isnan(PlotLog10(-1)));

    EXPECT_FALSE(PlotScale::Between(5, 5, 100, false).Usable());
    // With no span there is nothing to divide by, so the scale reports itself unusable and Map
    // gives NaN instead of a pixel.
    EXPECT_TRUE(std::isnan(PlotScale::Between(5, 5, 100, false).Map(5)));
    EXPECT_FALSE(PlotScale::Between(0, 100, 100, true).Usable());
    EXPECT_TRUE(PlotScale::Between(100, 10, 100, false).Usable()) << "a reversed range just runs backwards";
}

TEST(PlotkitAxes, LogGridHasLinesStrictlyInsideTheRange)
{
    const std::vector<LogGridLine> lines = LogGridLines(10, 20000);
    std::vector<double> decades, ticks;
    for (const LogGridLine &l : lines)
        (l.decade ? decades : ticks).push_back(l.value);
    EXPECT_EQ(decades, (std::vector<double>{100, 1000, 10000})) << "10 Hz is the edge, not inside";
    // Each of the three full decades has 8 ticks, 2 to 9 times its start, which makes 24; the last
    // stretch offers only 20000, and that is the edge.
    ASSERT_EQ(ticks.size(), 24u);
    EXPECT_DOUBLE_EQ(ticks.front(), 20);
    EXPECT_DOUBLE_EQ(ticks.back(), 9000) << "none at 20000 Hz";

    EXPECT_TRUE(LogGridLines(0, 1000).empty());
    EXPECT_TRUE(LogGridLines(1000, 10).empty());
    EXPECT_TRUE(LogGridLines(1e-300, 1e300).empty()) << "a range of 600 decades draws nothing";

    const std::vector<double> linear = LinearGridValues(0, 20000, 10);
    // Unlike the logarithmic grid this one includes both ends, so 10 divisions make 11 values.
    ASSERT_EQ(linear.size(), 11u);
    EXPECT_DOUBLE_EQ(linear[5], 10000);
    EXPECT_TRUE(LinearGridValues(0, 1, 0).empty());

    EXPECT_EQ(LevelDivisionsOf(1).major, 10);
    EXPECT_EQ(LevelDivisionsOf(1).minor, 5);
    EXPECT_EQ(LevelDivisionsOf(0).major, 5);
    EXPECT_EQ(LevelDivisionsOf(0).minor, 10);
}

TEST(PlotkitPolyline, KeepsEveryColumnsExtremesOfALongSeries)
{
    // 65537 points on 200 pixels put about 328 into each column, far more than can be drawn
    // singly. The sine stays within 1, and the two outliers at 5 and -5 are one sample wide, which
    // plain skipping of samples would be likely to miss.
    constexpr std::size_t n = 65537;
    std::vector<float> x(n), y(n);
    for (std::size_t i = 0; i < n; ++i) {
        x[i] = float(i);
        y[i] = float(std::sin(double(i) * 0.01));
    }
    y[30000] = 5;   // a one-bin peak
    y[40000] = -5;  // and a dip
    const PlotScale xs = PlotScale::Between(0, double(n - 1), 200, false);
    const PlotScale ys = PlotScale::Between(-10, 10, 100, false, true);
    TPolylines lines;
    lines.Build(x, y, n, xs, ys, 0.0, 200);
    ASSERT_EQ(lines.RunStarts().size(), 1u);
    // At most four points per column; there are 201 columns because the last x maps to exactly
    // 200, past the 0..199 range.
    EXPECT_LE(lines.Points().size(), 4u * 201);
    double top = 1e9, bottom = -1e9;
    for (const QPointF &p : lines.Points()) {
        top = std::min(top, p.y());
        bottom = std::max(bottom, p.y());
    }
    EXPECT_NEAR(top, ys.Map(5), 1e-9) << "the peak survives";
    EXPECT_NEAR(bottom, ys.Map(-5), 1e-9) << "the dip survives";
    for (std::size_t i = 1; i < lines.Points().size(); ++i)
        ASSERT_LE(std::floor(lines.Points()[i - 1].x()), std::floor(lines.Points()[i].x())) << "columns in order";
}

TEST(PlotkitPolyline, UnplaceablePointsSplitTheLine)
{
    const std::vector<float> x{0, 10, 100, 1000, 2000, 5000, 10000};
    const std::vector<float> y{-20, -30, NaN, -40, -50, -60, -70};
    const PlotScale xs = PlotScale::Between(10, 10000, 300, true);
    const PlotScale ys = PlotScale::Between(-100, 0, 100, false, true);
    TPolylines lines;
    lines.Build(x, y, 100, xs, ys, 2.0, 300);  // count beyond the arrays is cut to them
    // Five of the seven points can be placed: 10 Hz alone, then 1000 to 10000 Hz. RunStarts holds
    // indices into Points, so the second run starts at 1.
    ASSERT_EQ(lines.RunStarts().size(), 2u) << "0 Hz left out, NaN splits";
    EXPECT_EQ(lines.RunStarts()[1], 1) << "the first run holds only 10 Hz";
    EXPECT_NEAR(lines.Points()[0].y(), ys.Map(-28), 1e-9) << "offset added";
    EXPECT_EQ(lines.Points().size(), 5u);

    QImage image(300, 100, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setPen(Qt::black);
    lines.Draw(painter);  // the one-point run draws nothing, the rest a line
    painter.end();
    // 3000 Hz lies between the points at -48 and -58 dB, offset included. Along the log axis the
    // line passes there at about -52.4 dB, near row 52, so a band of two rows each way around 53
    // is searched.
    const int row = int(std::lround(ys.Map(-53)));
    bool dark = false;
    for (int dy = -2; dy <= 2; ++dy)
        dark = dark || image.pixelColor(int(xs.Map(3000)), row + dy).value() < 128;
    EXPECT_TRUE(dark);

    // Points out of order (an imported overlay) keep their order and their places.
    const std::vector<float> zx{2000, 100, 5000}, zy{-10, -20, -30};
    lines.Build(zx, zy, 3, xs, ys, 0.0, 300);
    ASSERT_EQ(lines.Points().size(), 3u);
    EXPECT_NEAR(lines.Points()[1].x(), xs.Map(100), 1e-9);
    EXPECT_NEAR(lines.Points()[2].y(), ys.Map(-30), 1e-9);

    const std::vector<float> wild{-1e30f, 1e30f};
    const std::vector<float> wx{100, 200};
    lines.Build(wx, wild, 2, xs, ys, 0.0, 300);
    // Finite values far off the scale are held and not dropped, so both points remain.
    ASSERT_EQ(lines.Points().size(), 2u);
    EXPECT_LE(std::abs(lines.Points()[0].y()), 1e6) << "held within reach of the painter";
}

TEST(PlotkitPolyline, ABridgedLineGoesOnOverWhatCannotBePlaced)
{
    // 0 Hz cannot be placed on a log axis, NaN nowhere: bridged, the line runs 10 -> 1000 -> 2000.
    const std::vector<float> x{10, 0, 100, 1000, 2000};
    const std::vector<float> y{-20, -30, NaN, -40, -50};
    const PlotScale xs = PlotScale::Between(10, 10000, 300, true);
    const PlotScale ys = PlotScale::Between(-100, 0, 100, false, true);
    TPolylines lines;
    // The last argument turns bridging on: the three placeable points form one run, where the same
    // data would otherwise split.
    lines.Build(x, y, 5, xs, ys, 0.0, 300, true);
    ASSERT_EQ(lines.RunStarts().size(), 1u);
    ASSERT_EQ(lines.Points().size(), 3u);
    EXPECT_NEAR(lines.Points()[1].x(), xs.Map(1000), 1e-9);
    for (const QPointF &p : lines.Points())
        EXPECT_TRUE(std::isfinite(p.x()) && std::isfinite(p.y()));
}

TEST(PlotkitPrint, FontScaleAndPdfPrinter)
{
    EXPECT_EQ(PrintFontScale(0), 1);
    EXPECT_EQ(PrintFontScale(599), 1) << "never below 1";
    EXPECT_EQ(PrintFontScale(1654), 2);

    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setPageSize(QPageSize(QPageSize::A4));
    printer.setPageOrientation(QPageLayout::Landscape);
    EXPECT_FALSE(IsMonochromePrinter(printer)) << "PDF prints in colour";
    const QSize size = PrintPictureSize(printer);
    EXPECT_GT(size.width(), size.height());
    // The picture is sized at 200 pixels per inch of the printable page and not at the printer's
    // own resolution; the tolerance of 1 allows for rounding to whole pixels.
    EXPECT_NEAR(size.width(), printer.pageRect(QPrinter::Inch).width() * 200, 1);
}

}  // namespace
