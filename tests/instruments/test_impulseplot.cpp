// The impulse-response plots and the time plot's mouse work as plain functions: where the frequency
// grid and labels go, ranges that cannot be drawn as stored, the time plot's labels, faded samples
// and cursors, the time cursor's offsets and window edges, the time zoom stack and the read-outs;
// a printed page drawn straight onto the printer's painter.
#include "test_analyzerhelpers.h"

#include "framework/Plotbuffer.h"
#include "instruments/impulse/Impmeasure_frm.h"
#include "instruments/impulse/Impulseplot.h"
#include "instruments/impulse/Impulsereport.h"
#include "instruments/impulse/Impulsetimecursor.h"

#include <QPaintDevice>
#include <QPaintEngine>
#include <QPainter>
#include <QPainterPath>

#include <cmath>
#include <limits>

namespace {

// A paint device that keeps what reaches the engine: every coordinate (in the painter's own
// coordinates, before its transform), the polylines with their pen colour, and any picture.
class TRecordingEngine : public QPaintEngine
{
public:
    // Claiming every feature keeps QPainter from emulating any, which would turn shapes into other
    // calls or transformed coordinates before they arrive here.
    TRecordingEngine() : QPaintEngine(QPaintEngine::AllFeatures) {}

    struct polyline {
        QColor colour;
        std::vector<QPointF> points;
    };
    // Kept in drawing order, which the tests rely on when they address them by index.
    std::vector<polyline> polylines;
    int pictures = 0;
    int badCoordinates = 0;
    int coordinates = 0;

    // QPainter stays inactive if this returns false; there is nothing to prepare.
    bool begin(QPaintDevice *) override { return true; }
    bool end() override { return true; }
    Type type() const override { return QPaintEngine::User; }
    // The drawing calls carry no pen, so the last one is remembered here for the polylines that
    // follow.
    void updateState(const QPaintEngineState &state) override
    {
        if (state.state() & QPaintEngine::DirtyPen)
            pen_ = state.pen();
        // Coordinates arrive untransformed, so the transform is checked by itself: where it puts
        // the origin shows a shift that is not finite or far too large.
        if (state.state() & QPaintEngine::DirtyTransform)
            Check(state.transform().map(QPointF(0, 0)));
    }
    void drawPixmap(const QRectF &r, const QPixmap &, const QRectF &) override
    {
        ++pictures;
        Check(r);
    }
    void drawImage(const QRectF &r, const QImage &, const QRectF &, Qt::ImageConversionFlags) override
    {
        ++pictures;
        Check(r);
    }
    void drawLines(const QLineF *lines, int count) override
    {
        for (int i = 0; i < count; ++i) {
            Check(lines[i].p1());
            Check(lines[i].p2());
        }
    }
    void drawLines(const QLine *lines, int count) override
    {
        for (int i = 0; i < count; ++i) {
            Check(QPointF(lines[i].p1()));
            Check(QPointF(lines[i].p2()));
        }
    }
    void drawRects(const QRectF *rects, int count) override
    {
        for (int i = 0; i < count; ++i)
            Check(rects[i]);
    }
    void drawRects(const QRect *rects, int count) override
    {
        for (int i = 0; i < count; ++i)
            Check(QRectF(rects[i]));
    }
    void drawEllipse(const QRectF &r) override { Check(r); }
    // Elements include the control points of curves, so those are checked as well.
    void drawPath(const QPainterPath &path) override
    {
        for (int i = 0; i < path.elementCount(); ++i)
            Check(QPointF(path.elementAt(i)));
    }
    void drawPolygon(const QPointF *points, int count, PolygonDrawMode mode) override
    {
        // Only open polylines, the curves, are stored; filled polygons just have their points
        // checked.
        if (mode == PolylineMode)
            polylines.push_back({pen_.color(), std::vector<QPointF>(points, points + count)});
        for (int i = 0; i < count; ++i)
            Check(points[i]);
    }
    // Handed on to the floating-point version, so each point is still counted once.
    void drawPolygon(const QPoint *points, int count, PolygonDrawMode mode) override
    {
        std::vector<QPointF> f(points, points + count);
        drawPolygon(f.data(), count, mode);
    }
    void drawTextItem(const QPointF &p, const QTextItem &) override { Check(p); }

private:
    void Check(const QPointF &p)
    {
        ++coordinates;
        // Finiteness is tested first because a comparison with NaN is false and would let it pass.
        // The limit of 1e7 lies far beyond devices that are at most some thousand pixels wide.
        if (!std::isfinite(p.x()) || !std::isfinite(p.y()) || std::abs(p.x()) > 1e7 || std::abs(p.y()) > 1e7)
            ++badCoordinates;
    }
    // Two corners are enough, since a bad position or size shows in one of them; a rectangle
    // therefore counts as two coordinates.
    void Check(const QRectF &r)
    {
        Check(r.topLeft());
        Check(r.bottomRight());
    }
    QPen pen_;
};

// A device of a given size that draws nothing and hands every painter its recording engine. The
// painter has to end before the device goes, as the engine is a member.
class TRecordingDevice : public QPaintDevice
{
public:
    TRecordingDevice(int width, int height) : width_(width), height_(height) {}
    QPaintEngine *paintEngine() const override { return &engine; }
    // Mutable because paintEngine() is const in Qt while painting changes the engine.
    mutable TRecordingEngine engine;

protected:
    // Fixed answers, 96 dpi and a pixel ratio of 1, make the layouts independent of the screen the
    // tests run on.
    int metric(PaintDeviceMetric m) const override
    {
        switch (m) {
        case PdmWidth:
            return width_;
        case PdmHeight:
            return height_;
        case PdmDpiX:
        case PdmDpiY:
        case PdmPhysicalDpiX:
        case PdmPhysicalDpiY:
            return 96;
        case PdmDepth:
            return 32;
        case PdmDevicePixelRatio:
            return 1;
        case PdmDevicePixelRatioScaled:
            // Qt expects this ratio multiplied by its fixed scale factor and divides by it again;
            // a plain 1 would come out as almost 0.
            return int(QPaintDevice::devicePixelRatioFScale());
        default:
            return QPaintDevice::metric(m);
        }
    }

private:
    int width_, height_;
};

QStringList Texts(const std::vector<ImpulsePlotLabel> &labels)
{
    QStringList texts;
    for (const ImpulsePlotLabel &l : labels)
        texts.append(l.text);
    return texts;
}

TEST(ImpulsePlot, FrequencyGridAndLabelsLeaveTheRangeEndsToTheirOwnLabels)
{
    const ImpulseSettings s;
    ImpulseFrequencyPlotInput in;
    // The input only points to the settings, so they have to outlive it and later changes to them
    // count.
    in.settings = &s;
    in.frequencyMin = 20;
    in.frequencyMax = 20000;
    const ImpulseFrequencyLayout l = FrequencyPlotLayout(1000, 500, in);
    ASSERT_TRUE(l.drawable);
    // 30 .. 90, 100 .. 900, 1000 .. 9000, 10000: nothing at 20 Hz or 20 kHz.
    ASSERT_EQ(l.gridX.size(), 7u + 9u + 9u + 1u);
    EXPECT_GT(l.gridX.front(), 0.0);
    EXPECT_LT(l.gridX.back(), double(l.g.width));
    // The decades come first and the two range ends last, so the order is not that of the axis.
    EXPECT_EQ(Texts(l.frequencyLabels),
              (QStringList{"100.0", "1.0K", "10.0K", "20.0", "20.0K"}));
    // 20 Hz to 20 kHz is three decades, and log10(1000 / 20) = 1.699 of them puts 1 kHz at 0.566
    // of the width.
    EXPECT_NEAR(l.frequencyLabels[1].at.x(), l.g.left + l.g.width * std::log10(50.0) / 3 - l.g.left / 10, 0.01)
        << "1 kHz where it lies on the three decades, shifted left by a tenth of the margin";

    // A decade at a range end gets its end label only.
    in.frequencyMin = 100;
    in.frequencyMax = 10000;
    const ImpulseFrequencyLayout decades = FrequencyPlotLayout(1000, 500, in);
    EXPECT_EQ(Texts(decades.frequencyLabels), (QStringList{"1.0K", "100.0", "10.0K"}));
    // 200 to 900 and 1000 to 9000; 100 and 10000 are the edges and get no line.
    EXPECT_EQ(decades.gridX.size(), 8u + 9u);
}

TEST(ImpulsePlot, LevelAndPhaseLabelsByDivisionSteps)
{
    const ImpulseSettings s;
    ImpulseFrequencyPlotInput in;
    in.settings = &s;
    // This setting gives ten divisions, here 5 dB each over -50 to 0.
    in.yAxisSteps = 1;
    const ImpulseFrequencyLayout l = FrequencyPlotLayout(1000, 500, in);
    EXPECT_EQ(Texts(l.levelLabels), (QStringList{"-50.0", "-45.0", "-40.0", "-35.0", "-30.0", "-25.0", "-20.0",
                                                 "-15.0", "-10.0", "-5.0", "0.0"}));
    // Eleven labels but ten lines.
    EXPECT_EQ(l.levelGridY.size(), 10u) << "none at the top edge";
    // Ten divisions make five minor steps in each.
    EXPECT_EQ(l.divisions * l.minorSteps, 50);
    EXPECT_EQ(l.phaseLabels.size(), 11u);
    EXPECT_EQ(l.phaseLabels.front().text, QStringLiteral("-180.0"));

    // The other setting gives five divisions: -1000 to 1500 Ohm is 2500, so 500 for each.
    in.yAxisSteps = 0;
    in.magnitudeUnit = 0;
    in.ohmMin = -1000;
    in.ohmMax = 1500;
    in.plotPhase = 0;
    const ImpulseFrequencyLayout ohm = FrequencyPlotLayout(1000, 500, in);
    EXPECT_EQ(Texts(ohm.levelLabels), (QStringList{"-1.0K", "-500.0", "0.0", "500.0", "1.0K", "1.5K"}));
    EXPECT_EQ(ohm.unitCaption, QStringLiteral("[Ohm]"));
    EXPECT_TRUE(ohm.phaseLabels.empty());
    in.ohmMax = 1250;
    // Five divisions of 1 Ohm below 1250: the top label needs two decimals after the change to K,
    // or it would not read 1.25K.
    in.ohmMin = 1250 - 5 * 1;
    EXPECT_EQ(FrequencyPlotLayout(1000, 500, in).levelLabels.back().text, QStringLiteral("1.25K"));
}

TEST(ImpulsePlot, RangesThatCannotBeDrawnAsStoredReachThePainterAsFiniteNumbers)
{
    const ImpulseSettings s;
    // Four points go with a traceCount of 3 below: the count is again one less than the number of
    // values.
    std::vector<float> x{0, 10, 100, 1000}, a{-10, -20, -30, -40}, b{0, 45, 90, 180};
    // The last column tells whether a plot is expected at all. Equal, reversed or non-finite
    // limits still give one; a frequency limit of 0 or less does not, as it has no logarithm.
    struct Case {
        const char *what;
        double fMin, fMax, dbMin, dbMax, degMin, degMax;
        bool drawn;
    } cases[] = {
        {"equal frequencies", 1000, 1000, -50, 0, -180, 180, true},
        {"equal levels", 10, 20000, -20, -20, -180, 180, true},
        {"reversed levels", 10, 20000, 0, -50, -180, 180, true},
        {"phase not a number", 10, 20000, -50, 0, std::nan(""), 180, true},
        {"infinite level", 10, 20000, -50, std::numeric_limits<double>::infinity(), -180, 180, true},
        {"frequency at 0", 0, 20000, -50, 0, -180, 180, false},
        {"negative frequency", 10, -5, -50, 0, -180, 180, false},
    };
    for (const Case &c : cases) {
        ImpulseFrequencyPlotInput in;
        in.settings = &s;
        in.frequencyMin = c.fMin;
        in.frequencyMax = c.fMax;
        in.levelMindB = c.dbMin;
        in.levelMaxdB = c.dbMax;
        in.phaseMin = c.degMin;
        in.phaseMax = c.degMax;
        in.traceX = x;
        in.traceA = a;
        in.traceB = b;
        in.traceCount = 3;
        // Two recorders, since the frame with its labels and the plot area inside it are painted
        // by separate painters.
        TRecordingDevice frame(800, 400), plot(640, 320);
        ImpulseFrequencyAxes axes;
        {
            // The painters end with this block, before the recorders are read.
            QPainter pf(&frame), pp(&plot);
            axes = PaintFrequencyPlot(pf, pp, 800, 400, in);
        }
        EXPECT_EQ(axes.drawn, c.drawn) << c.what;
        EXPECT_EQ(frame.engine.badCoordinates + plot.engine.badCoordinates, 0) << c.what;
        if (c.drawn) {
            EXPECT_GT(plot.engine.coordinates, 0) << c.what;
            // Both spans must be positive even where the stored limits are equal or reversed,
            // because positions are found by dividing by them.
            EXPECT_GT(axes.frequencyAxisSpan, 0) << c.what;
            EXPECT_GT(axes.levelAxisSpan, 0) << c.what;
        } else {
            // A refused range must leave both painters untouched, the frame included.
            EXPECT_EQ(frame.engine.coordinates + plot.engine.coordinates, 0) << c.what << ": nothing drawn";
        }
    }
}

TEST(ImpulsePlot, TimeLabelsAndPenFollowTheVisibleSpan)
{
    ImpulseSettings s;
    ImpulseTimePlotInput in;
    in.settings = &s;
    const ImpulseTimeLayout wide = TimePlotLayout(1000, 300, in);
    // The pen is thinner for the default span of 0.3 s than for the 0.05 s set further down, where
    // it is 2.2.
    EXPECT_DOUBLE_EQ(wide.penWidth, 1.8);
    EXPECT_EQ(Texts(wide.timeLabels), (QStringList{"0.0", "30.0", "60.0", "90.0", "120.0", "150.0", "180.0", "210.0",
                                                   "240.0", "270.0", "300.0"}));
    EXPECT_EQ(wide.valueLabels.front().text, QStringLiteral("-1.000"));
    EXPECT_EQ(wide.caption, QStringLiteral("[unity]"));
    // The input points to these settings, so the next layout sees the change. Ten divisions of
    // 0.05 s are 5 ms each.
    s.timeDomainXMax = 0.05;
    s.timeDomainData = 2;
    const ImpulseTimeLayout narrow = TimePlotLayout(1000, 300, in);
    EXPECT_DOUBLE_EQ(narrow.penWidth, 2.2);
    EXPECT_EQ(narrow.timeLabels[1].text, QStringLiteral("5.0"));
    EXPECT_EQ(narrow.timeLabels.back().text, QStringLiteral("50.0"));
    EXPECT_EQ(narrow.caption, QStringLiteral("[dB]"));
    EXPECT_EQ(narrow.valueLabels.front().text, QStringLiteral("-100.0"));
    s.timeDomainXMax = 0.0123;
    // A tenth of 12.3 ms is 1.23 ms, so the labels gain a second decimal.
    EXPECT_EQ(TimePlotLayout(1000, 300, in).timeLabels[1].text, QStringLiteral("1.23"));

    // The ETC is the level of each sample; a sample of 0 lies far below any usual bottom.
    EXPECT_NEAR(TimePlotValue(2, 0.0f, 0.0f), -210.3, 0.01);
    EXPECT_NEAR(TimePlotValue(2, -32767.0f, 0.0f), 0.0, 1e-9);
    // Kind 1 reads the second value and ignores the first: 16383.5 / 32767 = 0.5.
    EXPECT_DOUBLE_EQ(TimePlotValue(1, 1.0f, 16383.5f), 0.5);
}

// 1000 samples a second over 0 .. 0.3 s on a plot area 2400 wide: sample n at x = 8 n.
struct TimeFixture {
    ImpulseSettings s;
    std::vector<float> ir = std::vector<float>(1000, 1000.0f);
    ImpulseTimePlotInput in;
    // 0.3 s at 1000 samples a second is 300 samples, and 2400 / 300 gives the 8 pixels for each.
    TRecordingDevice frame{3000, 500}, plot{2400, 400};
    // The input refers to members of this same object, so a copied fixture would still use the
    // settings of the original.
    TimeFixture()
    {
        s.timeDomainXMax = 0.3;
        in.settings = &s;
        in.sampleRate = 1000;
        in.impulseResponse = ir;
    }
    // Both painters have ended when this returns. Painting twice would add to the recorded lines,
    // not replace them.
    void Paint()
    {
        QPainter pf(&frame), pp(&plot);
        PaintTimePlot(pf, pp, 3000, 500, in);
    }
};

TEST(ImpulsePlot, SamplesOutsideTheWindowAreFadedAndCursorsShowWhereVisible)
{
    TimeFixture f;
    f.s.timeWindowStart = 100;
    f.s.timeWindowEnd = 200;
    f.in.cursorMode = 2;
    f.in.cursorASample = 150;
    f.in.cursorBSample = 400;  // outside 0 .. 0.3 s
    f.Paint();
    const auto &lines = f.plot.engine.polylines;
    // Before, inside and after the window. Neighbouring lines share their end point, at samples
    // 101 and 200, so the curve has no gap where the colour changes.
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0].colour.alpha(), 80);
    EXPECT_DOUBLE_EQ(lines[0].points.back().x(), 8 * 101.0) << "the segment from sample 100 is faded";
    EXPECT_EQ(lines[1].colour.alpha(), 255);
    EXPECT_DOUBLE_EQ(lines[1].points.front().x(), 8 * 101.0) << "101 .. 199 opaque";
    EXPECT_DOUBLE_EQ(lines[1].points.back().x(), 8 * 200.0);
    EXPECT_EQ(lines[2].colour.alpha(), 80);
    EXPECT_DOUBLE_EQ(lines[2].points.front().x(), 8 * 200.0);
    EXPECT_DOUBLE_EQ(lines[2].points.back().x(), 8 * 300.0) << "the last visible sample";
    EXPECT_EQ(f.plot.engine.badCoordinates, 0);
}

TEST(ImpulsePlot, AZeroSampleOnTheEtcStaysFinite)
{
    TimeFixture f;
    f.s.timeDomainData = 2;
    // Done after the fixture is built; the input sees it because it refers to the vector.
    std::fill(f.ir.begin(), f.ir.end(), 0.0f);
    // One full-scale sample gives the curve a point at 0 dB, so it has to run from the top to far
    // below the plot.
    f.ir[5] = 32767;
    f.Paint();
    EXPECT_EQ(f.plot.engine.badCoordinates, 0);
    ASSERT_FALSE(f.plot.engine.polylines.empty());
    // -210.3 dB on a -100 .. 0 dB plot 400 high lies 441 pixels below its top.
    double lowest = 0;
    // Device coordinates grow downwards, so the lowest point has the largest y.
    for (const auto &l : f.plot.engine.polylines)
        for (const QPointF &p : l.points)
            lowest = std::max(lowest, p.y());
    // 400 pixels for 100 dB are 4 for each dB, so -210.3 dB lies 841 pixels from the top, well off
    // the plot but an ordinary number.
    EXPECT_NEAR(lowest, 400 * 2.103, 1.0);
}

// --- the time cursor ----------------------------------------------------------------------------

impulsetimeview View(int length = 1000)
{
    impulsetimeview v;
    // 800 pixels for 480 samples: each pixel is 0.6 of a sample, the factor behind the numbers in
    // the tests below.
    v.plotLeft = 100;
    v.plotWidth = 800;
    v.xMin = 0.01;
    v.xMax = 0.02;
    v.sampleRate = 48000;  // 480 samples across, from sample 480
    // With the default length the response ends at sample 1000, that is 520 samples right of the
    // plot's left edge.
    v.impulseLength = length;
    return v;
}

TEST(ImpulseTimeCursor, OffsetsFromThePlotsLeftEdge)
{
    const impulsetimeview v = View();
    // Left of the plot the offset is held at 0, but right of it it goes on: (1300 - 100) * 0.6 =
    // 720. One pixel is 0.6 and rounds to 1.
    const struct {
        int x, offset;
    } cases[] = {{100, 0}, {50, 0}, {101, 1}, {500, 240}, {900, 480}, {1300, 720}};
    for (const auto &c : cases)
        EXPECT_EQ(TimeOffsetFromX(c.x, v), c.offset) << c.x;
    // An offset counts from the left edge, so 480 is added to get the sample: 480 + 240 = 720, or
    // 15 ms.
    EXPECT_EQ(MouseSample(240, v), 720);
    EXPECT_DOUBLE_EQ(MouseTime(240, v), 0.015);
    EXPECT_EQ(MouseSample(720, v), 1000) << "held at the response's end";
    EXPECT_DOUBLE_EQ(MouseTime(720, v), 1000 / 48000.0) << "the time of the sample it was held at";
    impulsetimeview none = v;
    // A plot without width or a response without a sample rate gives offset 0, with no division by
    // zero; the time is then that of the left edge.
    none.plotWidth = 0;
    EXPECT_EQ(TimeOffsetFromX(500, none), 0);
    none = v;
    none.sampleRate = 0;
    EXPECT_EQ(TimeOffsetFromX(500, none), 0);
    EXPECT_DOUBLE_EQ(MouseTime(10, none), 0.01);
}

TEST(ImpulseTimeCursor, WindowDragsKeepOneSampleBetweenTheEdges)
{
    const impulsetimeview v = View();
    impulsetimecursor c;
    c.timeCursorMode = 3;
    impulsewindow w{0, 1000};
    TimeCursorPress(c, w, v, {}, 500);  // sample 720
    EXPECT_EQ(w.start, 720);
    EXPECT_EQ(w.end, 720) << "a plain click puts both edges there";
    // Each step starts from the edges the step before left, so their order matters.
    struct Step {
        const char *what;
        Qt::KeyboardModifiers keys;
        int x;
        int start, end;
    } steps[] = {
        {"end to the right", {}, 600, 720, 780},
        {"end left of the start stops at start + 1", {}, 300, 720, 721},
        {"end past the last sample is held at the length", {}, 5000, 720, 1000},
        {"Ctrl drags the start", Qt::ControlModifier, 200, 540, 1000},
        {"the start drag goes on without Ctrl and stops at end - 1", {}, 1200, 999, 1000},
        {"back inside", {}, 900, 960, 1000},
    };
    for (const Step &s : steps) {
        // The sample under the mouse is 480 + (x - 100) * 0.6: 600 gives 780, 200 gives 540, while
        // 300 gives 600, left of the start, and is moved to 721.
        TimeCursorDrag(c, w, v, s.keys, s.x);
        EXPECT_EQ(w.start, s.start) << s.what;
        EXPECT_EQ(w.end, s.end) << s.what;
        EXPECT_LT(w.start, w.end) << s.what;
    }
    double xMin = v.xMin, xMax = v.xMax;
    // False means that the visible range did not change, as no zoom was under way.
    EXPECT_FALSE(TimeCursorRelease(c, xMin, xMax, v, 900));
    EXPECT_FALSE(c.windowStartDrag) << "the release ends the start drag";
    // x = 850 is sample 930, left of the start at 960, so the end stops at 961.
    TimeCursorDrag(c, w, v, {}, 850);
    EXPECT_EQ(w.start, 960);
    EXPECT_EQ(w.end, 961) << "the next drag moves the end again";

    // Ctrl moves A alone, Alt B alone; a single edge never crosses the other.
    TimeCursorPress(c, w, v, Qt::ControlModifier, 950);  // sample 990, past the end
    EXPECT_EQ(w.start, 960);
    // The cursor shows the edge as it stayed, not sample 990 where the mouse was pressed.
    EXPECT_EQ(c.cursorASample, 960);
    TimeCursorPress(c, w, v, Qt::AltModifier, 120);  // sample 492, before the start
    EXPECT_EQ(w.end, 961);
}

TEST(ImpulseTimeCursor, DeltaCursorsAndTheirReadOuts)
{
    // A long response, so that the drag to sample 1200 is not held at its end.
    const impulsetimeview v = View(100000);
    impulsetimecursor c;
    c.timeCursorMode = 2;
    impulsewindow w{0, 1000};
    TimeCursorPress(c, w, v, {}, 500);
    EXPECT_EQ(c.cursorASample, c.cursorBSample);
    EXPECT_TRUE(TwoCursorReadout(c.cursorATime, c.cursorBTime, 20).isEmpty()) << "nothing until a drag separates them";
    TimeCursorDrag(c, w, v, {}, 1300);  // 10 ms later: 480 samples at 48 kHz
    EXPECT_EQ(w.start, 0) << "the window is not the delta cursor's";
    // 10 ms at 343.42 m/s is 3.4342 m, and 1 / 0.01 s is 100 Hz.
    EXPECT_EQ(TwoCursorReadout(c.cursorATime, c.cursorBTime, 20),
              QStringLiteral("Xa=15 ms | Xb=25 ms | delta=10 ms <-> 3.4342 m <-> 100 Hz"));
    EXPECT_EQ(DeltaItemReadout(c.cursorATime, c.cursorBTime),
              QStringLiteral("Xa=15 ms | Xb=25 ms | delta-X=10 ms <-> 3.43 m"));
    EXPECT_EQ(WindowItemReadout(0.0025, 0.0125),
              QStringLiteral("Start=2.5 ms | End=12.5 ms | Len=10 ms <-> 100 Hz"));
    // 480 + 160 * 0.6 = 576.
    TimeCursorDrag(c, w, v, Qt::ControlModifier, 260);
    EXPECT_EQ(c.cursorASample, 480 + 96) << "Ctrl drags A";

    // Panel 0: the time of the mouse and the impulse response there, never read past its end.
    std::vector<float> ir(1000, 0.0f);
    ir[999] = 32767 / 2.0f;
    c.timeCursorOffset = 240;
    EXPECT_EQ(TimeValueReadout(c, View(), ir.data()), QStringLiteral("15.000 ms | 0.000"));
    // The time is not held here, (480 + 5000) / 48000 = 114.167 ms, but the value comes from the
    // last sample, 999, which is half of full scale.
    c.timeCursorOffset = 5000;
    EXPECT_EQ(TimeValueReadout(c, View(), ir.data()), QStringLiteral("114.167 ms | 0.500"));
    // Without a response only the time is shown, so a null pointer is accepted with length 0.
    EXPECT_EQ(TimeValueReadout(c, View(0), nullptr), QStringLiteral("114.167 ms"));
}

TEST(ImpulseTimeCursor, ZoomStackOfFifteenLevels)
{
    const impulsetimeview v = View();
    impulsetimecursor c;
    impulsewindow w;
    double xMin = v.xMin, xMax = v.xMax;
    // Right to left zooms as left to right.
    c.timeZoomMode = true;
    // The press already adds the level, before it is known whether a drag follows.
    TimeCursorPress(c, w, v, {}, 700);
    EXPECT_EQ(c.timeZoomDepth, 1);
    // Counted from the plot's left edge: 700 - 100.
    EXPECT_EQ(c.cursorAPixel, 600);
    TimeCursorDrag(c, w, v, {}, 300);
    EXPECT_EQ(c.cursorBPixel, 200) << "the band's moving end";
    // True tells the caller that the range changed. Pixels 600 and 200 are offsets 360 and 120,
    // put in ascending order for the new range.
    EXPECT_TRUE(TimeCursorRelease(c, xMin, xMax, v, 300));
    // The release ends zooming, so it has to be switched on again for each zoom, as the loop below
    // does.
    EXPECT_FALSE(c.timeZoomMode);
    EXPECT_DOUBLE_EQ(xMin, 0.01 + 120 / 48000.0);
    EXPECT_DOUBLE_EQ(xMax, 0.01 + 360 / 48000.0);

    // A click without a drag adds a level with the range unchanged; the depth stops at 15.
    const double a = xMin, b = xMax;
    // More clicks than levels are left, so that the limit is reached and then tried several times.
    for (int i = 0; i < 20; ++i) {
        c.timeZoomMode = true;
        TimeCursorPress(c, w, v, {}, 400);
        TimeCursorRelease(c, xMin, xMax, v, 400);
    }
    EXPECT_EQ(c.timeZoomDepth, MaxTimeZoomDepth);
    EXPECT_EQ(xMin, a);
    EXPECT_EQ(xMax, b);

    // Set to something else first, to show that zooming out puts the cursor mode back to 0.
    c.timeCursorMode = 2;
    TimeZoomOut(c, xMin, xMax, 0.34);
    EXPECT_EQ(c.timeCursorMode, 0);
    EXPECT_EQ(c.timeZoomDepth, 14);
    for (int i = 0; i < 14; ++i)
        TimeZoomOut(c, xMin, xMax, 0.34);
    EXPECT_EQ(c.timeZoomDepth, 0);
    EXPECT_EQ(xMin, 0.0);
    EXPECT_EQ(xMax, 0.34) << "depth 0 shows the whole response";
    // Zooming out at depth 0 must not take the depth below it.
    TimeZoomOut(c, xMin, xMax, 0.34);
    EXPECT_EQ(c.timeZoomDepth, 0);
}

// --- the printed page -------------------------------------------------------------------------

class ImpulsePage : public AnalyzerTest
{
};

TEST_F(ImpulsePage, IsDrawnStraightOntoThePrintersPainter)
{
    auto *f = new TImpulseMeasureForm(frame.get(), nullptr, 2, 0, QStringLiteral("Impulse1"), &set);
    {
        auto d = f->Data();
        d->impulseResponse.assign(16384, 0.0f);
        // Silence for 144 samples, 3 ms at 48 kHz, then a cosine that decays with a time constant
        // of 40 samples. It replaces a measurement, so no audio has to run.
        for (int i = 144; i < 16384; ++i)
            d->impulseResponse[std::size_t(i)] = float(32767 * std::exp(-(i - 144) / 40.0) * std::cos((i - 144) * 0.3));
        d->impulseLength = 16384;
    }
    f->settings.sampleRate = 48000;
    // The page draws what these calls leave in the form, so they come after the response and the
    // sample rate are set.
    ASSERT_EQ(f->ComputeFrequencyResponse(), 0);
    f->ComputeStepResponse();
    ASSERT_EQ(f->ProcessData(nullptr, nullptr), 0);
    for (int both : {0, 1}) {
        f->settings.showTimeDomain = both;
        // A new recorder for each pass, so that its counts start at 0.
        TRecordingDevice page(9000, 6000);
        {
            QPainter p(&page);
            // The page area is four times the layout size in both directions: 8800 x 5800 against
            // 2200 x 1450.
            PaintImpulsePage(*f, p, QRectF(100, 100, 8800, 5800), QSize(2200, 1450), false);
        }
        EXPECT_EQ(page.engine.pictures, 0) << "no picture in between";
        EXPECT_EQ(page.engine.badCoordinates, 0);
        // With the time plot at least two more curves are expected on the page.
        EXPECT_GE(page.engine.polylines.size(), both ? 4u : 2u) << "the curves as lines";
    }
}

}  // namespace
