// Plot geometry, pixel-value mapping and the off-screen buffers.
#include "Frameworktesthelpers.h"
#include "framework/Plotbuffer.h"

#include <gtest/gtest.h>

#include <cmath>

// A margin is a whole number of pixels, cut down and not rounded: 619 / 10 gives 61 and 461 / 10
// gives 46. The plot area is what the two margins leave, 619 - 2 * 61 = 497, and not eight tenths
// of the width, which would be 495.
TEST(PlotGeometry, MarginsAreATenthOnEachSide)
{
    const plotgeometry g = PlotGeometry(619, 461);
    EXPECT_EQ(g.left, 61);
    EXPECT_EQ(g.top, 46);
    EXPECT_EQ(g.width, 497);
    EXPECT_EQ(g.height, 369);
    const plotgeometry none = PlotGeometry(-5, 0);
    EXPECT_EQ(none.width, 0);
    EXPECT_EQ(none.height, 0);
}

TEST(PlotMapping, PixelsAndValuesRoundTripOnLinearAndLogAxes)
{
    const plotgeometry g = PlotGeometry(619, 461);
    plotaxes lin;
    lin.xOrigin = 0, lin.xEnd = 24000, lin.xSpan = 24000;
    lin.yOrigin = -120, lin.ySpan = 120;
    plotaxes log = lin;
    log.xLog = log.yLog = true;
    // On a logarithmic axis the origin stays a plain value while the span counts decades:
    // log10(20000 / 20) = 3 here, and 0.1 with a span of 4 reaches 1000 at the top.
    log.xOrigin = 20, log.xEnd = 20000, log.xSpan = 3;  // decades
    log.yOrigin = 0.1, log.ySpan = 4;

    // Corners: left is the origin, the top of the plot area the largest value.
    EXPECT_DOUBLE_EQ(PixelToX(g, lin, g.left), 0);
    EXPECT_DOUBLE_EQ(PixelToX(g, lin, g.left + g.width), 24000);
    EXPECT_DOUBLE_EQ(PixelToY(g, lin, g.top + g.height), -120);
    EXPECT_DOUBLE_EQ(PixelToY(g, lin, g.top), 0);
    EXPECT_NEAR(PixelToX(g, log, g.left + g.width), 20000, 1e-9);
    // Half the width is half the decades, so 20 * 10^1.5, about 632.5 Hz. The 2.0 matters because
    // 497 is odd and integer division would land half a pixel to the left.
    EXPECT_NEAR(PixelToX(g, log, g.left + g.width / 2.0), 20 * std::pow(10, 1.5), 1e-9);
    EXPECT_NEAR(PixelToY(g, log, g.top), 1000, 1e-9);

    for (const plotaxes &a : {lin, log}) {
        for (double px : {61.0, 100.5, 309.0, 558.0}) {
            EXPECT_NEAR(XToPixel(g, a, PixelToX(g, a, px)), px, 1e-9) << "log " << a.xLog;
        }
        for (double py : {46.0, 200.25, 415.0}) {
            EXPECT_NEAR(YToPixel(g, a, PixelToY(g, a, py)), py, 1e-9) << "log " << a.yLog;
        }
    }
    EXPECT_DOUBLE_EQ(PixelToSecondAxis(g, g.top, -180, 180), 180);
    EXPECT_DOUBLE_EQ(PixelToSecondAxis(g, g.top + g.height, -180, 180), -180);
}

TEST(PlotMapping, ZeroSizedPlotsAndUnusableAxesGiveNoDivisionByZero)
{
    const plotgeometry empty = PlotGeometry(0, 0);
    plotaxes a;
    a.xOrigin = 10, a.xEnd = 100, a.xSpan = 90, a.yOrigin = -5, a.ySpan = 10;
    // With no width or height to divide by, a pixel maps to the axis origin.
    EXPECT_EQ(PixelToX(empty, a, 30), 10);
    EXPECT_EQ(PixelToY(empty, a, 30), -5);
    EXPECT_EQ(PixelToSecondAxis(empty, 30, -90, 90), -90);
    EXPECT_TRUE(std::isfinite(XToPixel(empty, a, 50)));
    plotaxes noSpan = a;
    noSpan.xSpan = 0;
    EXPECT_TRUE(std::isfinite(XToPixel(PlotGeometry(100, 100), noSpan, 50)));

    const plotgeometry g = PlotGeometry(619, 461);
    plotaxes logFromZero = a;
    logFromZero.xLog = true;
    logFromZero.xOrigin = 0;
    // A power of ten times an origin of 0 would give a plausible 0, so NaN is expected to mark a
    // position that has no value.
    EXPECT_TRUE(std::isnan(PixelToX(g, logFromZero, 100)));

    struct Case {
        const char *what;
        plotgeometry g;
        bool log;
        double origin, end;
        bool usable;
    };
    const Case cases[] = {
        {"linear from 0 Hz", g, false, 0, 24000, true},  {"log from 0 Hz", g, true, 0, 24000, false},
        {"log from 20 Hz", g, true, 20, 20000, true},    {"not painted yet", g, false, 0, 0, false},
        {"no plot area", empty, false, 0, 24000, false},
    };
    for (const Case &c : cases) {
        plotaxes axes;
        axes.xLog = c.log;
        axes.xOrigin = c.origin;
        axes.xEnd = c.end;
        // Both logarithmic rows get the same 3 decades, so the refusal from 0 Hz comes from the
        // origin and not from the span. The unpainted row ends up with a span of 0.
        axes.xSpan = c.log ? 3 : c.end - c.origin;
        EXPECT_EQ(MouseMappingUsable(c.g, axes), c.usable) << c.what;
    }
}

TEST(PlotBuffers, CreateMakes32BitImagesWithPaintersAndReleaseEndsThem)
{
    TPlotBuffers b;
    b.Create(619, 461, true);
    for (const QImage *image : {&b.displayBitmap, &b.frameBitmap, &b.spareBitmap}) {
        EXPECT_EQ(image->size(), QSize(619, 461));
        EXPECT_EQ(image->depth(), 32);
    }
    EXPECT_EQ(b.plotAreaBitmap.size(), QSize(497, 369));
    ASSERT_TRUE(b.plotGraphics && b.frameGraphics && b.spareGraphics);
    EXPECT_TRUE(b.plotGraphics->isActive());
    EXPECT_TRUE(b.frameGraphics->testRenderHint(QPainter::TextAntialiasing));
    EXPECT_EQ(b.drawColor, QColor(0, 0, 0));
    EXPECT_EQ(b.drawPen.widthF(), 1.0);
    b.plotGraphics->fillRect(QRect(0, 0, 10, 10), Qt::red);  // usable

    // The buffers are still in use here. Qt requires a painter to end before its image goes away,
    // so the old painters have to be ended first; 200 x 100 then leaves 200 - 2 * 20 by 100 - 2 *
    // 10 for the plot area.
    b.Create(200, 100, false);  // recreated at a new size, without the spare layer
    EXPECT_EQ(b.plotAreaBitmap.size(), QSize(160, 80));
    EXPECT_TRUE(b.spareBitmap.isNull());
    EXPECT_FALSE(b.spareGraphics);

    // An empty size leaves null images and null painters, so code that draws has to test the
    // pointers first.
    b.Create(0, 0, true);
    EXPECT_TRUE(b.displayBitmap.isNull());
    EXPECT_FALSE(b.plotGraphics);

    b.Create(50, 50, true);
    b.Release();
    EXPECT_FALSE(b.frameGraphics);
    EXPECT_TRUE(b.frameBitmap.isNull());
}

TEST(PlotBuffers, SizesBeyondTheCapAreScaledDownKeepingTheirShape)
{
    // Two limits apply: the side and the pixel count. A side of 7016 passes, so the square is cut
    // to 6144 by the pixel count; the tall window is cut by its side, and its width shrinks in the
    // same ratio.
    const struct {
        QSize asked, made;
    } cases[] = {
        {{800, 600}, {800, 600}},
        {{4960, 7016}, {4960, 7016}},                    // an A4 page at 600 dpi
        {{800, 200000}, {32, MaxPlotBufferSide}},        // a window height from a damaged file
        {{16777215, 16777215}, {6144, 6144}},
        {{-5, 100}, {0, 100}},
    };
    for (const auto &c : cases) {
        const QSize made = PlotBufferSize(c.asked.width(), c.asked.height());
        EXPECT_EQ(made, c.made) << c.asked.width() << " x " << c.asked.height();
        EXPECT_LE(qint64(made.width()) * made.height(), MaxPlotBufferPixels);
    }
    TPlotBuffers b;
    b.Create(800, 200000, true);
    EXPECT_EQ(b.displayBitmap.size(), QSize(32, MaxPlotBufferSide));
    EXPECT_EQ(b.plotAreaBitmap.size(), QSize(26, MaxPlotBufferSide - 2 * (MaxPlotBufferSide / 10)));
}

TEST_F(FrameworkTest, InstrumentPlotBuffersFollowThePaintBoxAndGoWithTheResources)
{
    mset set;
    TTestInstrument form(nullptr, nullptr, 2, 0, QStringLiteral("Impulse1"), &set);
    form.CreatePlotBuffers(619, 461);
    // Only the time plot follows this call; the main plot must keep its 619 x 461 geometry and its
    // spare layer, which the time plot does without.
    form.ResizePlotBuffers(300, 200);
    EXPECT_EQ(form.plotLeft, 61);
    EXPECT_EQ(form.plotTop, 46);
    EXPECT_EQ(form.plotWidth, 497);
    EXPECT_EQ(form.plotHeight, 369);
    EXPECT_EQ(form.plotBuffers.plotAreaBitmap.size(), QSize(497, 369));
    EXPECT_FALSE(form.plotBuffers.spareBitmap.isNull());
    EXPECT_EQ(form.timePlotLeft, 30);
    EXPECT_EQ(form.timePlotHeight, 160);
    EXPECT_EQ(form.timePlotBuffers.displayBitmap.size(), QSize(300, 200));
    EXPECT_TRUE(form.timePlotBuffers.spareBitmap.isNull());
    form.ReleaseResources();
    EXPECT_TRUE(form.plotBuffers.displayBitmap.isNull());
    EXPECT_FALSE(form.timePlotBuffers.frameGraphics);
}
