// The oscilloscope's two displays as pure paints: where the Y-T trace starts and how the trigger,
// the inversion, the math channel and the cursor read-out behave; the X-Y figure; what monochrome
// printing keeps in colour; and that a paint never reads past the frames it was given.
#include "framework/Plotbuffer.h"
#include "framework/Plotkit.h"
#include "instruments/oscilloscope/Oscilloscopeplot.h"

#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

namespace {

struct Picture {
    QImage image;
    plotgeometry g;
    ScopePlotResult result;
};

Picture Paint(const ScopePlotInput &in, int subkind, int width = 800, int height = 600)
{
    Picture p;
    p.g = PlotGeometry(width, height);
    p.image = QImage(width, height, QImage::Format_ARGB32_Premultiplied);
    QImage area(p.g.width, p.g.height, QImage::Format_ARGB32_Premultiplied);
    ScopePlotCache cache;
    {
        QPainter frame(&p.image);
        QPainter plot(&area);
        if (subkind == 2)
            PaintXyPlot(frame, plot, width, height, in, cache);
        else
            p.result = PaintYtPlot(frame, plot, width, height, in, cache);
        plot.end();
        frame.drawImage(p.g.left, p.g.top, area);
    }
    return p;
}

bool Near(QRgb pixel, const QColor &c, int tolerance = 40)
{
    return std::abs(qRed(pixel) - c.red()) + std::abs(qGreen(pixel) - c.green()) + std::abs(qBlue(pixel) - c.blue()) <=
           tolerance;
}

// Whether a pixel within `reach` of (x, y) in plot-area coordinates passes the test.
template <class Test> bool AnyNear(const Picture &p, double x, double y, int reach, Test test)
{
    for (int dx = -reach; dx <= reach; ++dx)
        for (int dy = -reach; dy <= reach; ++dy) {
            const int px = p.g.left + int(std::lround(x)) + dx, py = p.g.top + int(std::lround(y)) + dy;
            if (p.image.rect().contains(px, py) && test(p.image.pixel(px, py)))
                return true;
        }
    return false;
}

// About the colour; the tolerance takes an anti-aliased one-pixel line over the light grey plot area
// that covers less than half of a pixel row.
bool ColourNear(const Picture &p, double x, double y, const QColor &c, int reach = 2, int tolerance = 190)
{
    return AnyNear(p, x, y, reach, [&](QRgb pixel) { return Near(pixel, c, tolerance); });
}

// A sine of `frames` frames, `period` frames a period, amplitude in raw units, starting at phase.
std::vector<float> Sine(std::size_t frames, double period, double amplitude, double phase = 0)
{
    std::vector<float> v(frames);
    for (std::size_t i = 0; i < frames; ++i)
        v[i] = float(amplitude * std::sin(2 * std::numbers::pi * double(i) / period + phase));
    return v;
}

ScopePlotInput Input(const std::vector<float> &a, const std::vector<float> &b)
{
    ScopePlotInput in;
    in.sampleRate = 48000;
    in.traceA = a;
    in.traceB = b;
    in.windowFrames = int(a.size());
    in.settings.chBOn = 0;
    return in;
}

TEST(OscilloscopePlot, RisingTriggerStartsTheTraceAtTheCrossing)
{
    // 2 ms/div at 48 kHz: 960 frames a screen, a 1 kHz sine of 48 frames a period starting at a
    // quarter period (its peak): it next rises through 0 between frames 36 and 37.
    const std::vector<float> a = Sine(1920, 48, 20000, std::numbers::pi / 2 - 2 * std::numbers::pi * 0.5 / 48);
    const std::vector<float> b(1920, 0.0f);
    ScopePlotInput in = Input(a, b);
    in.settings.chALevel = 14;  // +-163840 raw units
    in.settings.triggerSource = 1;
    in.settings.triggerSlope = 1;
    in.settings.triggerThreshold = 5;
    const Picture p = Paint(in, 1);
    ASSERT_TRUE(p.result.trigger.found);
    EXPECT_EQ(p.result.trigger.frame, 37);
    EXPECT_GE(a[37], 0.0f);
    EXPECT_LT(a[36], 0.0f);

    // The trace's first point (frame 38, one frame after the trigger) sits just above the zero line
    // at the left edge, and the filled trigger marker points at the level.
    const QColor chA = PlotColor(in.settings.chAColor);
    const double y0 = p.g.height / 2.0;
    const double perFrame = p.g.width / 960.0;
    EXPECT_TRUE(ColourNear(p, 1 * perFrame, y0 - a[38] / 163840.0 * y0, chA));
    const int markerX = p.g.left - p.g.top / 10, markerY = p.g.top + p.g.height / 2;
    EXPECT_TRUE(Near(p.image.pixel(markerX, markerY), chA)) << "filled: the trigger fired";

    // Trigger off: the trace starts at frame 1, nothing is searched.
    in.settings.triggerSource = 0;
    const Picture off = Paint(in, 1);
    EXPECT_FALSE(off.result.trigger.found);
    EXPECT_EQ(off.result.trigger.frame, 0);
    EXPECT_TRUE(ColourNear(off, 1 * perFrame, y0 - a[1] / 163840.0 * y0, chA));

    // A threshold below the step between two frames never triggers: the display shows frames N + 2 on.
    in.settings.triggerSource = 1;
    in.settings.triggerThreshold = 1;
    in.settings.chALevel = 10;  // the step of about 2600 exceeds 1 % of +-10240
    const Picture jump = Paint(in, 1);
    EXPECT_FALSE(jump.result.trigger.found);
    EXPECT_EQ(jump.result.trigger.frame, 961);
    EXPECT_FALSE(Near(jump.image.pixel(markerX, markerY), chA)) << "an outline only";
}

TEST(OscilloscopePlot, InvertedSourceTriggersAtTheNegatedLevelOnEveryPaint)
{
    std::vector<float> ramp(1920);
    for (std::size_t i = 0; i < ramp.size(); ++i)
        ramp[i] = float(100.0 * double(i) - 5000);
    const std::vector<float> b(1920, 0.0f);
    ScopePlotInput in = Input(ramp, b);
    in.settings.chAInverse = 1;
    in.settings.triggerSource = 1;
    in.settings.triggerSlope = 0;  // the drawn trace falls
    in.settings.triggerLevel = 20;
    in.settings.triggerThreshold = 10;
    // Drawn: 5000 - 100 i, through -2048 (-20 % of +-10240) at frame 71.
    EXPECT_EQ(Paint(in, 1).result.trigger.frame, 71);
    EXPECT_EQ(Paint(in, 1).result.trigger.frame, 71);
    EXPECT_EQ(in.settings.triggerLevel, 20) << "painting keeps the stored level";
}

TEST(OscilloscopePlot, MathProductIsScaledByItsOwnDivisionAndDrawnWhereItBelongs)
{
    // Both channels hold 2 raw units; at level 0 a division is 2 units, so A x B shows 2: one
    // division above the zero line, even at the level index 0 that used to divide by zero.
    const std::vector<float> a(1920, 2.0f), b(1920, 2.0f);
    std::vector<float> math(1920);
    ScopePlotInput in = Input(a, b);
    in.settings.chAOn = 0;
    in.settings.mathOperation = 5;
    in.settings.mathLevel = 0;
    const double perDivision = ScopeRangeMath(in).PerDivision();
    EXPECT_DOUBLE_EQ(perDivision, 2);
    ScopeMathTrace(5, false, perDivision, a, b, math);
    in.mathTrace = math;
    const Picture p = Paint(in, 1);
    const QColor colour = PlotColor(in.settings.mathColor);
    EXPECT_TRUE(ColourNear(p, p.g.width / 2.0, p.g.height * 0.4, colour));
    EXPECT_FALSE(ColourNear(p, p.g.width / 2.0, p.g.height * 0.5, colour, 0));
}

TEST(OscilloscopePlot, CursorReadOutTellsTimeAndTheChannelsShown)
{
    std::vector<float> a(1920, 1.5f), b(1920, -0.25f);
    ScopePlotInput in = Input(a, b);
    in.settings.chAOn = 0;
    in.settings.chBOn = 1;
    in.settings.cursorMode = 4;
    in.settings.cursorPosition = 1;
    const Picture p = Paint(in, 1);
    ASSERT_TRUE(p.result.readout);
    EXPECT_EQ(*p.result.readout, QStringLiteral("0.021 ms  Ch B:-0.25  ")) << "only the channel shown";

    in.settings.chAOn = 1;
    in.settings.cursorMode = 1;
    in.settings.cursorPosition = 48;
    EXPECT_EQ(*Paint(in, 1).result.readout, QStringLiteral("1 ms  Ch A:1.5  "));
    in.settings.cursorMode = 0;
    EXPECT_FALSE(Paint(in, 1).result.readout) << "no cursor: the read-out stays as it was";
}

TEST(OscilloscopePlot, XyOfEqualChannelsIsTheDiagonal)
{
    // Full scale at 16 bits (+-65536) at level 14 (+-163840) keeps to the middle 40 %.
    const std::vector<float> a = Sine(1920, 48, 65536);
    ScopePlotInput in = Input(a, a);
    in.settings.chALevel = in.settings.chBLevel = 14;
    const Picture p = Paint(in, 2, 600, 600);
    const QColor colour = PlotColor(in.settings.mathColor);
    const double w = p.g.width, h = p.g.height;
    for (double f : {0.32, 0.4, 0.5, 0.6, 0.68})
        EXPECT_TRUE(ColourNear(p, f * w, (1 - f) * h, colour)) << f;
    int off = 0, outside = 0;
    for (int y = 0; y < int(h); ++y)
        for (int x = 0; x < int(w); ++x) {
            if (!Near(p.image.pixel(p.g.left + x, p.g.top + y), colour, 60))
                continue;
            off += std::abs(x / w - (1 - y / h)) > 0.02 ? 1 : 0;
            outside += std::abs(x / w - 0.5) > 0.21 || std::abs(y / h - 0.5) > 0.21 ? 1 : 0;
        }
    EXPECT_EQ(off, 0) << "lower left to upper right, nowhere else";
    EXPECT_EQ(outside, 0);
}

// A long screen (200 ms/div at 192 kHz: 384 000 frames) is rasterised: steps of three pixels still
// leave no gap, nothing strays from the figure, and a wider pen widens it.
TEST(OscilloscopePlot, LongXyScreenIsADiagonalWithoutGaps)
{
    const std::vector<float> a = Sine(768000, 192, 65536);
    ScopePlotInput in = Input(a, a);
    in.sampleRate = 192000;
    in.settings.timeBase = 13;
    in.settings.chALevel = in.settings.chBLevel = 14;
    const QColor colour = PlotColor(in.settings.mathColor);
    for (int width : {1, 3}) {
        in.settings.mathLineWidth = width;
        const Picture p = Paint(in, 2, 600, 600);
        const int w = p.g.width, h = p.g.height;
        int strays = 0, widest = 0;
        for (int y = 0; y < h; ++y) {
            int count = 0;
            for (int x = 0; x < w; ++x) {
                if (!Near(p.image.pixel(p.g.left + x, p.g.top + y), colour, 60))
                    continue;
                ++count;
                strays += std::abs(x - (w - 1 - y)) > width + 1 ? 1 : 0;
            }
            widest = std::max(widest, count);
            // Every row the figure crosses (0.3 .. 0.7 of the height) holds it.
            if (y > 0.31 * h && y < 0.69 * h) {
                EXPECT_GT(count, 0) << "row " << y << " pen " << width;
            }
        }
        EXPECT_EQ(strays, 0) << "pen " << width;
        EXPECT_GE(widest, width) << "pen " << width;
        EXPECT_LE(widest, 2 * width + 2) << "pen " << width;
    }
}

// A long screen of a circle, a period of 60, 120 or 400 frames (steps of about 11, 6 and 2
// pixels, every direction): the figure is closed all round and nothing strays from it.
TEST(OscilloscopePlot, LongXyScreenIsAClosedCircle)
{
    for (double period : {60.0, 120.0, 400.0}) {
        const std::vector<float> a = Sine(768000, period, 65536, std::numbers::pi / 2), b = Sine(768000, period, 65536);
        ScopePlotInput in = Input(a, b);
        in.sampleRate = 192000;
        in.settings.timeBase = 13;
        in.settings.chALevel = in.settings.chBLevel = 14;
        const Picture p = Paint(in, 2, 600, 600);
        const QColor colour = PlotColor(in.settings.mathColor);
        // 65536 of +-163840 is 0.2 of the plot's width (and height) from its middle.
        const double rx = 0.2 * p.g.width, ry = 0.2 * p.g.height, cx = p.g.width / 2.0, cy = p.g.height / 2.0;
        for (int k = 0; k < 720; ++k) {
            const double t = k * std::numbers::pi / 360;
            EXPECT_TRUE(AnyNear(p, cx + rx * std::cos(t) - 0.5, cy - ry * std::sin(t) - 0.5, 1,
                                [&](QRgb c) { return Near(c, colour, 60); }))
                << "period " << period << " angle " << k / 2.0;
        }
        int strays = 0, drawn = 0;
        for (int y = 0; y < p.g.height; ++y)
            for (int x = 0; x < p.g.width; ++x) {
                if (!Near(p.image.pixel(p.g.left + x, p.g.top + y), colour, 60))
                    continue;
                ++drawn;
                const double u = (x + 0.5 - cx) / rx, v = (y + 0.5 - cy) / ry;
                strays += std::abs(std::hypot(u, v) - 1) * std::min(rx, ry) > 1.5 ? 1 : 0;
            }
        EXPECT_GT(drawn, 0);
        EXPECT_EQ(strays, 0) << "period " << period;
    }
}

TEST(OscilloscopePlot, MonochromePrintBlackensTheFrameButKeepsTheXyTraceColoured)
{
    const std::vector<float> a = Sine(1920, 48, 5000);
    ScopePlotInput in = Input(a, a);
    in.output = PlotOutput::Printer;
    in.monochrome = true;
    const Picture xy = Paint(in, 2, 1200, 1200);
    EXPECT_TRUE(Near(xy.image.pixel(2, 2), Qt::white)) << "frame";
    EXPECT_TRUE(Near(xy.image.pixel(xy.g.left + 3, xy.g.top + 3), Qt::white)) << "plot area";
    EXPECT_TRUE(Near(xy.image.pixel(xy.g.left - 1, xy.g.top + 5), Qt::black)) << "border";
    EXPECT_TRUE(ColourNear(xy, xy.g.width / 2.0, xy.g.height / 2.0, PlotColor(in.settings.mathColor)));

    // Y-T: a monochrome print draws its traces black too.
    const Picture yt = Paint(in, 1, 1200, 900);
    // Frame 244 (2500 raw units) lies away from every grid line.
    const double x = 244 * yt.g.width / 960.0, y = yt.g.height / 2.0 - a[244] / 10240.0 * yt.g.height / 2;
    const auto grey = [](QRgb c) { return qRed(c) < 160 && qRed(c) == qGreen(c) && qGreen(c) == qBlue(c); };
    const auto tinted = [](QRgb c) { return qBlue(c) > qRed(c) + 20; };
    EXPECT_TRUE(AnyNear(yt, x, y, 2, grey));
    EXPECT_FALSE(AnyNear(yt, x, y, 3, tinted));
}

TEST(OscilloscopePlot, PaintsReadOnlyTheFramesTheyWereGiven)
{
    // A short stored block under the longest time base at the highest rate, every part of the plot on.
    const std::vector<float> a = Sine(10, 4, 3000), b = Sine(10, 5, 3000);
    std::vector<float> math(10);
    ScopePlotInput in = Input(a, b);
    in.sampleRate = 192000;
    in.settings.timeBase = 13;
    in.windowFrames = 768000;
    in.settings.chBOn = 1;
    in.settings.mathOperation = 6;
    ScopeMathTrace(6, false, 1, a, b, math);
    in.mathTrace = math;
    in.settings.cursorMode = 4;
    in.settings.positionSelect = 3;
    in.leftMarkerDrag = in.rightMarkerDrag = true;
    for (int source = 0; source <= 3; ++source) {
        in.settings.triggerSource = source;
        for (int cursor : {0, 5, 9, 10, 384000}) {
            in.settings.cursorPosition = cursor;
            const Picture p = Paint(in, 1);
            ASSERT_TRUE(p.result.readout);
        }
    }
    EXPECT_FALSE(Paint(in, 2).image.isNull());
    in.traceA = {};
    in.traceB = {};
    in.mathTrace = {};
    EXPECT_FALSE(Paint(in, 1).image.isNull()) << "nothing captured yet";
    EXPECT_FALSE(Paint(in, 2).image.isNull());
}

}  // namespace
