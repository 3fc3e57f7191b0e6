// The swept-sine plot painter: where the grid lines and labels go on the log frequency axis and on
// the linear and logarithmic magnitude axes, what a range without extent draws, the cursor and its
// read-out, printing's fonts and pens, and the curves drawn as bridged polylines. A recording paint
// device keeps what was drawn where.
#include "framework/Memdata.h"
#include "framework/Plotbuffer.h"
#include "framework/Plotkit.h"
#include "instruments/sine/Sineplot.h"

#include <QImage>
#include <QPaintDevice>
#include <QPaintEngine>
#include <QPainter>
#include <QPainterPath>

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <limits>

namespace {

constexpr float NaN = std::numeric_limits<float>::quiet_NaN();

// What one paint left on a device, filled by RecordingEngine and read by the tests. Positions are
// stored after the painter's transform, so they can be compared with positions computed from the
// plot geometry.
struct Drawn {
    struct TextAt {
        QPointF at;
        QString text;
        // The font's size in pixels; the print test uses it to check font scaling.
        int pixels;
    };
    std::vector<TextAt> texts;
    std::vector<QLineF> lines;
    // Colour and width are those of the pen at the moment of drawing, which is how a test tells
    // one curve from another.
    struct Polyline {
        std::vector<QPointF> points;
        QColor colour;
        double width;
    };
    std::vector<Polyline> polylines;
    std::vector<QRectF> ellipses;
    // Set once a NaN or infinite coordinate arrives and not cleared again, so one look after the
    // paint covers all of it.
    bool nonFinite = false;

    // Compares whole texts, so "0.0" is not found inside "10.0".
    bool HasText(const QString &t) const
    {
        return std::any_of(texts.begin(), texts.end(), [&](const TextAt &x) { return x.text == t; });
    }
    int CountText(const QString &t) const
    {
        return int(std::count_if(texts.begin(), texts.end(), [&](const TextAt &x) { return x.text == t; }));
    }
};

// Keeps every text, line, polyline and ellipse in device coordinates.
class RecordingEngine : public QPaintEngine {
public:
    // Claiming all features keeps QPainter from emulating them itself, for example by turning
    // transformed primitives into paths. The price is that the engine has to apply the transform
    // on its own.
    explicit RecordingEngine(Drawn &d) : QPaintEngine(QPaintEngine::AllFeatures), d(d) {}
    bool begin(QPaintDevice *) override { return true; }
    bool end() override { return true; }
    // Qt passes on only what has changed since the last call, so transform and pen are kept here
    // for the drawing calls that follow.
    void updateState(const QPaintEngineState &s) override
    {
        if (s.state() & DirtyTransform)
            t = s.transform();
        if (s.state() & DirtyPen)
            pen = s.pen();
    }
    // Pure virtual in the base class, so it has to exist; pixmaps are of no interest to the tests.
    void drawPixmap(const QRectF &, const QPixmap &, const QRectF &) override {}
    void drawTextItem(const QPointF &p, const QTextItem &item) override
    {
        // Checked before mapping, as the point was handed to the painter; the mapped one is
        // stored.
        Check(p);
        d.texts.push_back({t.map(p), item.text(), item.font().pixelSize()});
    }
    void drawLines(const QLineF *lines, int n) override
    {
        for (int i = 0; i < n; ++i) {
            Check(lines[i].p1());
            Check(lines[i].p2());
            d.lines.push_back(t.map(lines[i]));
        }
    }
    // Qt also delivers drawPolyline through this function. The mode is ignored, so a closed
    // polygon would be kept as a polyline too.
    void drawPolygon(const QPointF *points, int n, PolygonDrawMode) override
    {
        Drawn::Polyline line{{}, pen.color(), pen.widthF()};
        for (int i = 0; i < n; ++i) {
            Check(points[i]);
            line.points.push_back(t.map(points[i]));
        }
        d.polylines.push_back(std::move(line));
    }
    void drawEllipse(const QRectF &r) override
    {
        Check(r.topLeft());
        Check(r.bottomRight());
        d.ellipses.push_back(t.mapRect(r));
    }
    // Rectangles are checked for finite corners but not kept.
    void drawRects(const QRectF *rects, int n) override
    {
        for (int i = 0; i < n; ++i) {
            Check(rects[i].topLeft());
            Check(rects[i].bottomRight());
        }
    }
    // Paths are not kept either; the centre of the bounding rectangle stands for the whole path in
    // the check.
    void drawPath(const QPainterPath &path) override { Check(path.boundingRect().center()); }
    Type type() const override { return QPaintEngine::User; }

private:
    void Check(const QPointF &p)
    {
        if (!std::isfinite(p.x()) || !std::isfinite(p.y()))
            d.nonFinite = true;
    }
    Drawn &d;
    QTransform t;
    QPen pen;
};

// A paint device without pixels. It reports a fixed 96 dots per inch, so that sizes given in
// points come out the same on every machine.
class RecordingDevice : public QPaintDevice {
public:
    RecordingDevice(int w, int h) : engine_(drawn), w_(w), h_(h) {}
    ~RecordingDevice() override = default;
    QPaintEngine *paintEngine() const override { return &engine_; }
    Drawn drawn;

protected:
    int metric(PaintDeviceMetric m) const override
    {
        switch (m) {
        case PdmWidth:
            return w_;
        case PdmHeight:
            return h_;
        case PdmWidthMM:
            // 25.4 mm over 96 pixels in whole numbers: 800 pixels give 211 mm.
            return w_ * 254 / 960;
        case PdmHeightMM:
            return h_ * 254 / 960;
        case PdmNumColors:
            return INT_MAX;
        case PdmDepth:
            return 32;
        case PdmDpiX:
        case PdmDpiY:
        case PdmPhysicalDpiX:
        case PdmPhysicalDpiY:
            return 96;
        case PdmDevicePixelRatio:
            return 1;
        case PdmDevicePixelRatioScaled:
            return int(devicePixelRatioFScale());
        default:
            return 0;
        }
    }

private:
    // Mutable because paintEngine is const in Qt yet has to return an engine that can be changed.
    mutable RecordingEngine engine_;
    int w_, h_;
};

// One paint into a frame device and a plot-area device, as the window and an export do it.
struct Recording {
    // Has to stay declared before plot: members are initialised in order of declaration, and plot
    // takes its size from g.
    plotgeometry g;
    RecordingDevice frame, plot;
    SinePlotAxes axes;
    Recording(const SinePlotInput &in, int width = 800, int height = 500)
        : g(PlotGeometry(width, height)), frame(width, height), plot(g.width, g.height)
    {
        // Both painters end with the constructor, so the recordings are complete when a test reads
        // them. Labels go to frame, curves and grid to plot, whose origin is the corner of the
        // plot area.
        QPainter f(&frame), p(&plot);
        axes = PaintSinePlot(f, p, width, height, in);
    }
    // Vertical grid lines across the whole plot area, by x.
    std::vector<double> VerticalGrid() const
    {
        // Keeps only lines that run from the top edge to the bottom edge exactly, which leaves out
        // shorter marks.
        std::vector<double> xs;
        for (const QLineF &l : plot.drawn.lines)
            if (l.x1() == l.x2() && l.y1() == 0 && l.y2() == g.height)
                xs.push_back(l.x1());
        return xs;
    }
    std::vector<double> HorizontalGrid() const
    {
        std::vector<double> ys;
        for (const QLineF &l : plot.drawn.lines)
            if (l.y1() == l.y2() && l.x1() == 0 && l.x2() == g.width)
                ys.push_back(l.y1());
        return ys;
    }
};

// Holds a curve's frequencies and its two value columns, magnitude and phase, for copying into
// several inputs.
struct Trace {
    std::vector<float> x, a, b;
    void Into(SinePlotInput &in) const
    {
        in.traceX = x;
        in.traceA = a;
        in.traceB = b;
        // The count is the index of the last point, not the number of points: four points give 3.
        in.traceCount = int(x.size()) - 1;
    }
};

TEST(SinePlot, LogFrequencyGridAndLabelsFrom20HzTo20kHz)
{
    SinePlotInput in;
    in.scaling = 1;
    in.frequencyMin = 20;
    const Recording r(in);
    // The same kind of scale as the painter's, so the expected positions follow the plot width
    // instead of being written as pixels.
    const PlotScale xs = PlotScale::Between(20, 20000, r.g.width, true);
    const std::vector<double> grid = r.VerticalGrid();
    // 7 + 9 + 9 + 1 = 26 lines. Neither end of the axis, 20 Hz and 20 kHz, is among them.
    EXPECT_EQ(grid.size(), 26u) << "30 .. 90, 100 .. 900, 1000 .. 9000 and 10000 Hz";
    for (const double f : {30.0, 100.0, 1000.0, 10000.0})
        EXPECT_TRUE(std::any_of(grid.begin(), grid.end(), [&](double x) { return std::abs(x - xs.Map(f)) < 1e-6; }))
            << f;
    // The phase labels lie 72 degrees apart, 360 divided by the five divisions.
    for (const char *label : {"20.0", "100.0", "1.0K", "10.0K", "20.0K", "[Hz]", "[dBV]", "[Deg]", "0.0", "-50.0",
                              "-180.0", "-108.0", "-36.0", "36.0", "108.0", "180.0"})
        EXPECT_TRUE(r.frame.drawn.HasText(QString::fromLatin1(label))) << label;
    // The axis starts at 20 Hz, so the decade below it must not be labelled.
    EXPECT_FALSE(r.frame.drawn.HasText(QStringLiteral("10.0")));
    // The 1 kHz label starts a tenth of the margin left of its line.
    for (const Drawn::TextAt &t : r.frame.drawn.texts) {
        if (t.text == QStringLiteral("1.0K")) {
            EXPECT_NEAR(t.at.x(), r.g.left + xs.Map(1000) - r.g.left / 10, 1.0);
        }
    }
    EXPECT_EQ(r.HorizontalGrid().size(), 5u) << "five divisions, the top edge is the frame";

    // From 10 Hz the decade 10 is labelled once, as the axis minimum.
    in.frequencyMin = 10;
    // Turns the five divisions into ten, which the count of horizontal lines below shows.
    in.yAxisSteps = 1;
    const Recording ten(in);
    EXPECT_EQ(ten.frame.drawn.CountText(QStringLiteral("10.0")), 1);
    EXPECT_EQ(ten.HorizontalGrid().size(), 10u);
    EXPECT_FALSE(r.frame.drawn.nonFinite || r.plot.drawn.nonFinite);
}

TEST(SinePlot, LinearAndLogarithmicOhmAxes)
{
    SinePlotInput in;
    // Scaling 0 gives the Ohm axis, 1 the dBV axis. Only the first may become logarithmic.
    in.scaling = 0;
    const Recording linear(in);
    for (const char *label : {"0.0", "10.0", "20.0", "30.0", "40.0", "50.0", "[Ohm]"})
        EXPECT_TRUE(linear.frame.drawn.HasText(QString::fromLatin1(label))) << label;
    EXPECT_FALSE(linear.axes.logMagnitude);

    in.plotMagnitudeLog = 1;  // the defaults: 0.1 .. 100 Ohm
    const Recording log(in);
    EXPECT_TRUE(log.axes.logMagnitude);
    EXPECT_DOUBLE_EQ(log.axes.magnitudeMin, 0.1);
    EXPECT_DOUBLE_EQ(log.axes.magnitudeMax, 100);
    // The span of a logarithmic axis is counted in decades: from 0.1 to 100 there are three.
    EXPECT_DOUBLE_EQ(log.axes.magnitudeSpan, 3);
    for (const char *label : {"0.1", "1.0", "10.0", "100.0"})
        EXPECT_TRUE(log.frame.drawn.HasText(QString::fromLatin1(label))) << label;
    EXPECT_FALSE(log.frame.drawn.HasText(QStringLiteral("50.0")));
    const std::vector<double> rows = log.HorizontalGrid();
    // Three decades of nine lines each and the closing one: 9 + 9 + 9 + 1 = 28.
    EXPECT_EQ(rows.size(), 28u) << "0.1 .. 0.9, 1 .. 9, 10 .. 90 and 100";
    for (const double y : rows) {
        // The small tolerance allows for rounding at the two edges, where the first and last lines
        // lie.
        EXPECT_GE(y, -1e-9);
        EXPECT_LE(y, log.g.height + 1e-9);
    }

    // A logarithmic axis asked for with a level unit stays linear; large values are written in K.
    in.scaling = 1;
    // From -1500 to 0 in five steps of 300: -1500 is written as -1.5K, while -900 stays below a
    // thousand and keeps its plain form.
    in.dBMin = -1500;
    const Recording db(in);
    EXPECT_FALSE(db.axes.logMagnitude);
    EXPECT_TRUE(db.frame.drawn.HasText(QStringLiteral("-1.5K")));
    EXPECT_TRUE(db.frame.drawn.HasText(QStringLiteral("-900.0")));
}

TEST(SinePlot, ARangeWithoutExtentIsWidenedAndNothingUnplaceableReachesThePainter)
{
    Trace t{{10, 100, 1000, 10000}, {1, 2, 3, 4}, {0, 10, 20, 30}};
    struct Case {
        const char *what;
        // A plain function pointer is enough, because the lambdas in the table capture nothing.
        void (*set)(SinePlotInput &);
    };
    const Case cases[] = {
        {"frequency", [](SinePlotInput &in) { in.frequencyMin = in.frequencyMax = 1000; }},
        {"level", [](SinePlotInput &in) { in.dBMin = in.dBMax = -20; }},
        {"phase", [](SinePlotInput &in) { in.degMin = in.degMax = 0; }},
        {"not a number", [](SinePlotInput &in) { in.dBMax = std::numeric_limits<double>::quiet_NaN(); }},
        {"log Ohm 10 .. 10", [](SinePlotInput &in) {
             in.scaling = 0;
             in.plotMagnitudeLog = 1;
             in.ohmLogMin = in.ohmLogMax = 0;
         }},
    };
    for (const Case &c : cases) {
        // A new input for each case, so that one broken range does not carry over into the next.
        SinePlotInput in;
        in.scaling = 1;
        t.Into(in);
        c.set(in);
        const Recording r(in);
        EXPECT_FALSE(r.frame.drawn.nonFinite || r.plot.drawn.nonFinite) << c.what;
        // Positions are scaled by these extents, so each has to stay above zero even where the
        // minimum equals the maximum.
        EXPECT_GT(r.axes.frequencyDecades, 0) << c.what;
        EXPECT_GT(r.axes.magnitudeSpan, 0) << c.what;
        EXPECT_FALSE(r.plot.drawn.polylines.empty()) << c.what << ": the curves are still drawn";
    }
    SinePlotInput none;
    // Zero has no logarithm, so this range cannot be widened into a usable one; the axes come back
    // with frequencyMax still 0.
    none.frequencyMin = 0;
    const Recording nothing(none);
    EXPECT_TRUE(nothing.frame.drawn.texts.empty()) << "a frequency range not above 0 draws nothing";
    EXPECT_EQ(nothing.axes.frequencyMax, 0);
}

TEST(SinePlot, CursorDrawsItsLineAndDotsAndReadsThePoint)
{
    Trace t{{20, 50, 200, 2000}, {-30.f, -12.5f, -8.f, -6.f}, {10, 45, 60, 80}};
    SinePlotInput in;
    in.scaling = 1;
    t.Into(in);
    EXPECT_TRUE(Recording(in).axes.clearReadout) << "no cursor, no selected line";

    in.cursorOn = true;
    // Selects the second point, and the read-out must repeat its stored values: 50 Hz, -12.5 dBV
    // and 45 degrees.
    in.cursorIndex = 1;
    const Recording r(in);
    EXPECT_EQ(r.axes.readout, QStringLiteral("Frequency :50.00 Hz    Magnitude :-12.50 dBV    Phase :45.00 Deg"));
    EXPECT_FALSE(r.axes.clearReadout);
    ASSERT_EQ(r.plot.drawn.ellipses.size(), 2u) << "magnitude and phase";
    // Starts at 10 Hz, the default minimum, because this input does not set one.
    const PlotScale xs = PlotScale::Between(10, 20000, r.g.width, true);
    EXPECT_NEAR(r.plot.drawn.ellipses[0].center().x(), xs.Map(50), 1e-6);
    EXPECT_NEAR(r.plot.drawn.ellipses[0].width(), 10, 1e-9);

    // Without the phase curve its dot goes as well, leaving the one on the magnitude.
    in.plotPhase = 0;
    EXPECT_EQ(Recording(in).plot.drawn.ellipses.size(), 1u);
    in.cursorIndex = 99;  // left behind by a longer trace: the last point
    EXPECT_TRUE(Recording(in).axes.readout.startsWith(QStringLiteral("Frequency :2000.00 Hz")));

    // An overlay's cursor reads the overlay.
    TMemoryList overlays;
    overlays.push_back(std::make_unique<TMemoryData>(QStringLiteral("M1")));
    TMemoryData &m = *overlays.back();
    m.displayX = {100, 1000};
    m.displayY1 = {-3, -4};
    m.displayY2 = {5, 6};
    // Counted like traceCount, as the index of the last point: two points give 1.
    m.pointCount = 1;
    in.overlays = &overlays;
    // The cursor names its curve by handle. Index 0 now means the overlay's first point at 100 Hz,
    // not the trace's at 20 Hz.
    in.cursorTrace = m.Handle();
    in.cursorIndex = 0;
    EXPECT_TRUE(Recording(in).axes.readout.startsWith(QStringLiteral("Frequency :100.00 Hz    Magnitude :-3.00 dBV")));

    // Neither printed nor exported.
    for (const int mode : {1, 2}) {
        // Mode 1 prints and 2 exports. The cursor is still switched on, so its absence comes from
        // the mode alone.
        in.mode = mode;
        const Recording other(in);
        EXPECT_TRUE(other.axes.readout.isEmpty()) << mode;
        EXPECT_TRUE(other.plot.drawn.ellipses.empty()) << mode;
    }
}

TEST(SinePlot, PrintedOnOnePainterWithScaledFontsAndWiderPens)
{
    Trace t{{10, 100, 1000, 10000}, {1, 2, 3, 4}, {0, 10, 20, 30}};
    SinePlotInput in;
    t.Into(in);
    in.mode = 1;
    bool title = false;
    in.title = QStringLiteral("Impedance");
    RecordingDevice titled(7200, 4800);
    {
        QPainter p(&titled);
        // Printing hands over one painter for both frame and plot area. The curves are therefore
        // recorded in page coordinates, shifted by the margins, and not from the corner of the
        // plot area.
        PaintSinePlot(p, p, 7200, 4800, in);
    }
    for (const Drawn::TextAt &text : titled.drawn.texts)
        if (text.text == QStringLiteral("Impedance")) {
            title = true;
            // 12 points at 96 pixels per inch are 12 * 96 / 72 = 16 pixels, and eight times that
            // is 128.
            EXPECT_EQ(text.pixels, 128) << "12 points, eight times, at 96 pixels per inch";
        }
    // Without this the loop above would pass even if no title had been drawn.
    EXPECT_TRUE(title);
    const plotgeometry g = PlotGeometry(7200, 4800);
    ASSERT_FALSE(titled.drawn.polylines.empty());
    for (const Drawn::Polyline &line : titled.drawn.polylines) {
        EXPECT_EQ(line.width, 2) << "a width of 0 prints as wide as the grid and a pixel more";
        for (const QPointF &p : line.points) {
            EXPECT_GE(p.x(), g.left - 1e-6) << "the plot area lies inside the margins of the page";
            EXPECT_LE(p.x(), g.left + g.width + 1e-6);
        }
    }
}

TEST(SinePlot, CurvesAreBridgedPolylinesAndBlackAndWhiteKeepsTheLimitDotsInColour)
{
    // A point at 0 Hz cannot be placed on the log axis: the curve goes on over it.
    Trace t{{10, 100, 0, 1000, 10000}, {1, 2, 3, 4, 5}, {0, 10, 20, 30, 40}};
    SinePlotInput in;
    in.scaling = 0;
    t.Into(in);
    const Recording r(in);
    // Picks out the magnitude curve by its colour, since the phase curve is a polyline too.
    const QColor magnitude = PlotColor(in.settings.MagnitudeLineColor);
    const auto count = std::count_if(r.plot.drawn.polylines.begin(), r.plot.drawn.polylines.end(),
                                     [&](const Drawn::Polyline &l) { return l.colour == magnitude; });
    // A curve broken at the point that cannot be placed would have been recorded as two polylines.
    EXPECT_EQ(count, 1);

    // A selected limit line in a black-and-white export: dots keep their colours.
    TLimitList limits;
    limits.push_back(std::make_unique<TLimit>(1, 3));
    TLimit &line = *limits.back();
    line.frequencies = {20, 200, 2000, 15000};
    line.levels = {30, 30, 30, 30};
    // The second point, 200 Hz at 30 Ohm, is the one whose pixel is examined below.
    line.selectedPoint = 1;
    in.limits = &limits;
    // Points into the list above, so limits has to stay alive until the painting is done.
    in.selectedLimit = &line;
    in.limitMode = 1;
    in.mode = 2;
    in.blackAndWhite = true;
    const plotgeometry g = PlotGeometry(800, 500);
    // Real images instead of recording devices, because the colour that ends up on a pixel is what
    // counts here. They start with undefined contents, so the white corner checked last must have
    // been painted.
    QImage frame(800, 500, QImage::Format_ARGB32_Premultiplied), area(g.width, g.height, QImage::Format_ARGB32_Premultiplied);
    {
        // The braces end both painters before the images are read.
        QPainter f(&frame), p(&area);
        PaintSinePlot(f, p, 800, 500, in);
    }
    const PlotScale xs = PlotScale::Between(10, 20000, g.width, true);
    const PlotScale ys = PlotScale::Between(0, 50, g.height, false, true);
    // The dot's centre rounded to the nearest pixel, where its fill colour shows.
    EXPECT_EQ(area.pixelColor(int(std::lround(xs.Map(200))), int(std::lround(ys.Map(30)))),
              PlotColor(in.settings.LimitSelectionDotColor));
    // A spot near the corner of the plot area, away from the dot, has to be plain background.
    EXPECT_EQ(area.pixelColor(5, 5), QColor(Qt::white));
}

}  // namespace
