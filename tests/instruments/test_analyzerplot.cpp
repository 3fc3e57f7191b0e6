// The analyzer's plots: what the narrowband and band painters draw where, the cursor read-outs,
// graph export at any size, printing to PDF, the mouse cursor and the property sheets.
#include "test_analyzerhelpers.h"

#include "dsp/Spectrumtables.h"
#include "framework/Plotbuffer.h"
#include "framework/Plotkit.h"
#include "framework/Plotkitprint.h"
#include "framework/Propertyvalueline.h"
#include "framework/Subsetup_frm.h"
#include "instruments/analyzer/Analyzerplot.h"

#include <QFileInfo>
#include <QPainter>
#include <QPrinter>
#include <QTimer>

#include <cmath>
#include <limits>

namespace {

constexpr float NaN = std::numeric_limits<float>::quiet_NaN();

// colour at alpha over an opaque background.
QColor Over(const QColor &colour, int alpha, const QColor &background)
{
    // Whole-number blend of one colour channel, weighted out of 255: 255 at alpha 200 over 0 gives
    // 200, and 0 at alpha 200 over 255 gives 55.
    const auto mix = [&](int c, int b) { return (c * alpha + b * (255 - alpha)) / 255; };
    return QColor(mix(colour.red(), background.red()), mix(colour.green(), background.green()),
                  mix(colour.blue(), background.blue()));
}

// One paint composed into a picture, as the form does it.
struct Picture {
    // The image covers the whole frame with its margins; g tells where the plot area lies in it,
    // so plot coordinates need g.left and g.top added before a pixel is read.
    QImage image;
    AnalyzerPlotAxes axes;
    plotgeometry g;
};

Picture Paint(const AnalyzerPlotInput &in, int width = 800, int height = 500)
{
    Picture p;
    p.g = PlotGeometry(width, height);
    // A new QImage holds undefined pixels, so a test may only read places that the painter has
    // covered.
    p.image = QImage(width, height, QImage::Format_ARGB32_Premultiplied);
    QImage area(p.g.width, p.g.height, QImage::Format_ARGB32_Premultiplied);
    {
        QPainter frame(&p.image);
        QPainter plot(&area);
        p.axes = PaintAnalyzerPlot(frame, plot, width, height, in);
        // The plot area has its own image and painter. That painter must end before the image is
        // drawn into the frame, and the block ends the frame's painter before the picture is
        // returned.
        plot.end();
        frame.drawImage(p.g.left, p.g.top, area);
    }
    return p;
}

// True when a pixel within `reach` pixels of (x, y) in the plot area is close to the colour.
bool ColourNear(const Picture &p, double x, double y, const QColor &c, int reach = 1)
{
    // The search covers a square of 2 x reach + 1 pixels a side: 3 x 3 by default, and the one
    // exact pixel for a reach of 0.
    for (int dx = -reach; dx <= reach; ++dx)
        for (int dy = -reach; dy <= reach; ++dy) {
            const QPoint at(p.g.left + int(std::lround(x)) + dx, p.g.top + int(std::lround(y)) + dy);
            if (!p.image.rect().contains(at))
                continue;
            const QColor got = p.image.pixelColor(at);
            // The differences of the three channels are added and must stay below 60, which lets
            // through the slight blending of an anti-aliased line but not another curve's colour.
            if (std::abs(got.red() - c.red()) + std::abs(got.green() - c.green()) + std::abs(got.blue() - c.blue()) < 60)
                return true;
        }
    return false;
}

// A flat -50 dBV trace on 2049 bins of 48 kHz / 4096 (channel B 10 dB lower).
struct Flat {
    std::vector<float> x, a, b;
    Flat()
    {
        // Bin m lies at m x 11.71875 Hz, so the last one, 2048, is at 24000 Hz, half the rate.
        for (int m = 0; m <= 2048; ++m) {
            x.push_back(float(m * 48000.0 / 4096));
            a.push_back(-50);
            b.push_back(-60);
        }
    }
    void Into(AnalyzerPlotInput &in) const
    {
        in.traceX = x;
        in.traceA = a;
        in.traceB = b;
        // The count is the index of the last point, not the number of points: 2048 for 2049 bins.
        in.traceCount = 2048;
    }
};

TEST(AnalyzerPlot, NarrowbandDrawsCurvesAtTheirLevelInTheChosenUnit)
{
    Flat flat;
    AnalyzerPlotInput in;
    flat.Into(in);
    in.settings.chALineWidth = in.settings.chBLineWidth = 3;  // solid colour under anti-aliasing
    const Picture dbv = Paint(in);
    // The test builds its own scales with the default ranges of the input, 10 .. 20000 Hz on a log
    // axis and -100 .. 0 dB with 0 dB at the top, to know where a value must appear.
    const PlotScale xs = PlotScale::Between(10, 20000, dbv.g.width, true);
    const PlotScale ys = PlotScale::Between(-100, 0, dbv.g.height, false, true);
    const QColor chA = PlotColor(in.settings.chAColor), chB = PlotColor(in.settings.chBColor);
    EXPECT_EQ(dbv.image.pixelColor(1, 1), PlotColor(in.settings.frameColor));
    // 15 Hz at -95 dB is a spot clear of both curves and of the grid, so the bare background must
    // show there.
    EXPECT_EQ(dbv.image.pixelColor(dbv.g.left + int(xs.Map(15)), dbv.g.top + int(ys.Map(-95))),
              PlotColor(in.settings.backgroundColor));
    EXPECT_TRUE(ColourNear(dbv, xs.Map(1000), ys.Map(-50), chA));
    EXPECT_TRUE(ColourNear(dbv, xs.Map(1000), ys.Map(-60), chB));
    EXPECT_DOUBLE_EQ(dbv.axes.levelAxisMin, -100);
    EXPECT_DOUBLE_EQ(dbv.axes.levelAxisSpan, 100);
    EXPECT_NEAR(dbv.axes.frequencyAxisSpan, std::log10(2000.0), 1e-12) << "decades";

    in.magnitudeUnit = 2;  // dBu reads 2.2 dB higher on the same range
    const Picture dbu = Paint(in);
    // The curve is expected at -47.78 dB. A reach of 0 makes the shift count, as the colour has to
    // be on that very pixel.
    EXPECT_TRUE(ColourNear(dbu, xs.Map(1000), ys.Map(-50 + 2.218487499), chA, 0));
    EXPECT_FALSE(ColourNear(dbu, xs.Map(1000), ys.Map(-50) + 3, chA, 0));

    // Unit 1 shows the levels as they are stored: the black and white picture below finds the
    // curve at -50 dB again.
    in.magnitudeUnit = 1;
    in.channelsMode = 1;  // channel A only
    const Picture onlyA = Paint(in);
    EXPECT_FALSE(ColourNear(onlyA, xs.Map(1000), ys.Map(-60), chB));

    in.channelsMode = 3;
    in.monochrome = true;
    const Picture mono = Paint(in);
    EXPECT_EQ(mono.image.pixelColor(1, 1), QColor(Qt::white));
    EXPECT_TRUE(ColourNear(mono, xs.Map(1000), ys.Map(-50), Qt::black));
    EXPECT_FALSE(ColourNear(mono, xs.Map(1000), ys.Map(-50), chA));

    // A NaN bin (no level) breaks the curve instead of drawing it anywhere.
    Flat holed;
    // Bins 80 .. 100 span 937.5 to 1171.9 Hz. Their neighbours on both sides stand at -50 dB, so a
    // line joining them would run right through the pixel tested at bin 90.
    for (int m = 80; m <= 100; ++m)
        holed.a[std::size_t(m)] = NaN;
    AnalyzerPlotInput gap;
    holed.Into(gap);
    gap.settings.chALineWidth = 3;
    gap.channelsMode = 1;
    const Picture broken = Paint(gap);
    EXPECT_FALSE(ColourNear(broken, xs.Map(90 * 48000.0 / 4096), ys.Map(-50), chA, 0));
}

// On paper and in an exported picture a curve reads at least as strong as the grid: across a flat
// trace at -45 dB the ink (each pixel's darkness against the page, summed) is no less than across
// the grid line at -40 dB, and in black and white the trace is as black as the grid, never a grey
// hairline; on paper a light colour is darkened to stand out from the page.
TEST(AnalyzerPlot, PrintedAndExportedCurvesAreAtLeastAsStrongAsTheGrid)
{
    Flat flat;
    // The trace lies 5 dB below the grid line it is compared with, so the ink of the two can be
    // measured apart.
    std::fill(flat.a.begin(), flat.a.end(), -45.0f);
    // One minus the luminance: 0 for white paper and 1 for black. The light colour of the last
    // case comes to only about 0.19 as given, so it has to be darkened on paper to match the grid.
    const auto darkness = [](const QColor &c) {
        return 1.0 - (0.2126 * c.redF() + 0.7152 * c.greenF() + 0.0722 * c.blueF());
    };
    struct Case {
        const char *what;
        PlotOutput output;
        bool monochrome;
        TColor colour;
    };
    const Case cases[] = {
        {"exported in black and white", PlotOutput::Export, true, RgbColor(0, 128, 192)},
        {"printed in black and white", PlotOutput::Printer, true, RgbColor(0, 128, 192)},
        {"printed in colour", PlotOutput::Printer, false, RgbColor(0, 128, 192)},
        {"printed in a light colour", PlotOutput::Printer, false, RgbColor(255, 200, 120)},
    };
    for (const Case &c : cases) {
        AnalyzerPlotInput in;
        flat.Into(in);
        in.channelsMode = 1;
        in.output = c.output;
        in.monochrome = c.monochrome;
        in.settings.chAColor = c.colour;
        in.settings.chALineWidth = 0;  // the thinnest line the screen draws
        const Picture p = Paint(in);
        const PlotScale ys = PlotScale::Between(-100, 0, p.g.height, false, true);
        double traceInk = 0, tracePeak = 0, gridInk = 0, gridPeak = 0;
        // The ink is averaged over three columns, so that no single one decides.
        for (const double x : {0.3, 0.5, 0.7}) {
            const int column = p.g.left + int(x * p.g.width);
            const auto across = [&](double level, double &ink, double &peak) {
                // Eleven pixels around the line are summed, because anti-aliasing may spread its
                // ink over several rows; the peak keeps the darkest single pixel of the three
                // columns.
                const int centre = p.g.top + int(std::lround(ys.Map(level)));
                for (int y = centre - 5; y <= centre + 5; ++y) {
                    const double d = darkness(p.image.pixelColor(column, y));
                    ink += d / 3;
                    peak = std::max(peak, d);
                }
            };
            across(-45, traceInk, tracePeak);
            across(-40, gridInk, gridPeak);
        }
        EXPECT_GE(traceInk, gridInk) << c.what;
        // Ink alone would let a wide grey line equal a narrow black one, so in black and white the
        // darkest pixel is compared too. A coloured line needn't be as dark as the grid and is
        // judged by its ink only.
        if (c.monochrome) {
            EXPECT_GE(tracePeak, 0.95 * gridPeak) << c.what << ": as black as the grid";
        }
    }
}

TEST(AnalyzerPlot, LimitLinesShowOnlyWhenTheModeSaysSo)
{
    TLimitList limits;
    auto upper = std::make_unique<TLimit>(1, 1);
    upper->frequencies = {100, 10000};
    upper->levels = {-20, -20};
    limits.push_back(std::move(upper));
    AnalyzerPlotInput in;
    in.limits = &limits;
    // A TColor holds red in its lowest byte, so 0x0000FF is red and 0x00FF00 green.
    in.settings.upperLimitLineColor = 0x0000FF;  // red
    in.settings.limitLineWidth = 3;
    const PlotScale xs = PlotScale::Between(10, 20000, PlotGeometry(800, 500).width, true);
    const PlotScale ys = PlotScale::Between(-100, 0, PlotGeometry(800, 500).height, false, true);
    in.limitMode = 0;
    EXPECT_FALSE(ColourNear(Paint(in), xs.Map(1000), ys.Map(-20), Qt::red));
    in.limitMode = 1;
    EXPECT_TRUE(ColourNear(Paint(in), xs.Map(1000), ys.Map(-20), Qt::red));
    // The selection is a plain pointer to a limit the list owns, so the list must outlive every
    // paint. Points count from 0, which makes point 1 the one at 10000 Hz.
    in.selectedLimit = limits.front().get();
    limits.front()->selectedPoint = 1;
    in.settings.limitSelectionDotColor = 0x00FF00;  // green dot on the selected point
    EXPECT_TRUE(ColourNear(Paint(in), xs.Map(10000), ys.Map(-20), Qt::green));
}

TEST(AnalyzerPlot, CursorReadOutsTellFrequencyAndLevels)
{
    std::vector<float> x{100, 1500}, a{-30, -20.35f}, b{-40, -31.2f};
    AnalyzerPlotInput in;
    in.traceX = x;
    in.traceA = a;
    in.traceB = b;
    in.traceCount = 1;
    // The read-out has three states: a text to show, an empty text that clears the old one, and no
    // value at all, which leaves the old text standing.
    EXPECT_EQ(Paint(in).axes.readout, QString()) << "the cursor off clears the read-out";
    in.settings.cursorMode = true;
    in.cursorIndex = 1;
    EXPECT_EQ(Paint(in).axes.readout, QStringLiteral("Freq: 1.5 KHz  Ch A: -20.35 dBV Ch B: -31.2 dBV"));
    // In plot mode 1 the same trace values are read as phase, so only the unit in the text
    // changes.
    in.settings.plotMode = 1;
    EXPECT_EQ(Paint(in).axes.readout, QStringLiteral("Freq: 1.5 KHz  Ch A: -20.35 deg Ch B: -31.2 deg"));
    in.settings.plotMode = 0;
    in.channelsMode = 2;
    in.cursorIndex = 0;
    EXPECT_EQ(Paint(in).axes.readout, QStringLiteral("Freq: 100 Hz  Ch B: -40 dBV"));
    // With two points the last valid index is 1, so 2 is just beyond the end.
    in.cursorIndex = 2;
    EXPECT_FALSE(Paint(in).axes.readout.has_value()) << "beyond the traces the text stays";
}

// Band levels of the 32 third-octave bands at 48 kHz / 4096.
struct Bands {
    RtaBandList list = BuildRtaBands(48000, 4096, 1);
    std::vector<float> x, a, b;
    Bands()
    {
        for (const RtaBand &band : list.bands) {
            x.push_back(float(band.centre));
            a.push_back(-30);
            b.push_back(-60);
        }
        // One more entry follows the last band, with frequency 0 and no levels. The count set in
        // Into() is 31, the index of the last band, so this entry lies past it.
        x.push_back(0);
        a.push_back(NaN);
        b.push_back(NaN);
    }
    void Into(AnalyzerPlotInput &in) const
    {
        in.subkind = 2;
        in.frequencyAxisLog = false;
        in.traceX = x;
        in.traceA = a;
        in.traceB = b;
        in.traceCount = int(list.bands.size()) - 1;
    }
};

TEST(AnalyzerPlot, BandsFillTheirSlotsAsBarsOfEachChannel)
{
    Bands bands;
    // The slot widths in this test rest on 32 bands, so another number stops it here.
    ASSERT_EQ(bands.list.bands.size(), 32u);
    AnalyzerPlotInput in;
    bands.Into(in);
    const Picture p = Paint(in);
    EXPECT_EQ(p.axes.displayBandCount, 32);
    EXPECT_DOUBLE_EQ(p.axes.frequencyAxisMin, 16);
    EXPECT_DOUBLE_EQ(p.axes.frequencyAxisMax, 24000);
    const double w = double(p.g.width) / 32;
    const PlotScale ys = PlotScale::Between(-100, 0, p.g.height, false, true);
    // Slot 10: channel A's bar in the left half up to -30 dB, channel B's in the right half to -60 dB,
    // each outlined in its channel's colour.
    const QColor background = PlotColor(in.settings.backgroundColor);
    const QColor chA = PlotColor(in.settings.chAColor), chB = PlotColor(in.settings.chBColor);
    // The probes sit 3 pixels above the bottom edge of the plot, where each bar shows only its
    // side lines.
    const double x0 = 10 * w, barBottom = p.g.height - 3;
    EXPECT_TRUE(ColourNear(p, x0 + w / 2 - 1, barBottom, chA));
    EXPECT_TRUE(ColourNear(p, x0 + w / 2 + 1, barBottom, chB));
    EXPECT_TRUE(ColourNear(p, x0 + w / 4, ys.Map(-30), chA));
    EXPECT_TRUE(ColourNear(p, x0 + 3 * w / 4, ys.Map(-60), chB));
    EXPECT_FALSE(ColourNear(p, x0 + 3 * w / 4, ys.Map(-45), chB)) << "B stops at -60 dB";

    // With channel A alone its right-hand edge moves from the middle of the slot to the slot's
    // end, where channel B's edge stood before.
    in.channelsMode = 1;  // one channel fills the slot
    EXPECT_TRUE(ColourNear(Paint(in), x0 + w - 1, barBottom, chA));

    // An overlay of another band layout is not drawn; one of this layout is.
    TMemoryList overlays;
    auto m = std::make_unique<TMemoryData>(QStringLiteral("m"));
    // The third size is the index of the last band, as in the trace count: 31 fits the 32 bands
    // shown, 20 doesn't.
    m->SetSizes(-1, -1, 20);
    std::fill(m->displayY1.begin(), m->displayY1.end(), -10.0f);
    m->color1 = 0x0000FF;
    overlays.push_back(std::move(m));
    in.overlays = &overlays;
    in.channelsMode = 0;
    const QColor red = Over(Qt::red, 200, background);
    // The probe is near the right edge of slot 5 at -15 dB. That is under the overlay's top at -10
    // dB but above both channels, at -30 and -60 dB, so only the overlay can colour it, blended at
    // alpha 200 over the background.
    EXPECT_FALSE(ColourNear(Paint(in), 5 * w + w - 3, ys.Map(-15), red, 2));
    overlays.front()->SetSizes(-1, -1, 31);
    std::fill(overlays.front()->displayY1.begin(), overlays.front()->displayY1.end(), -10.0f);
    EXPECT_TRUE(ColourNear(Paint(in), 5 * w + w - 3, ys.Map(-15), red, 2));
}

// Each band label stands centred under the band it names, so the 2 kHz bar never stands above the
// "1.6K" label: the label's ink, in a colour of its own, is found in the label row and its middle
// compared with the slot's centre.
TEST(AnalyzerPlot, BandLabelsSitUnderTheirBands)
{
    Bands bands;
    AnalyzerPlotInput in;
    bands.Into(in);
    in.settings.xAxisFontColor = 0x0000FF;  // pure red, used by nothing else of the frame
    const Picture p = Paint(in);
    const double w = double(p.g.width) / 32;
    // The label row searched begins a tenth of the top margin below the plot and is at most 14
    // pixels high, cut off at the bottom of the picture.
    const int top = p.g.top + p.g.height + p.g.top / 10, bottom = std::min(p.image.height(), top + 14);
    const auto inked = [&](int x) {
        for (int y = top; y < bottom; ++y) {
            const QColor c = p.image.pixelColor(x, y);
            // The limits leave room for the paler, anti-aliased edges of the letters.
            if (c.red() > 150 && c.green() < 110 && c.blue() < 110)
                return true;
        }
        return false;
    };
    // The runs of inked columns, gaps between letters bridged, each a label.
    std::vector<double> middles;
    for (int x = 0; x < p.image.width();) {
        if (!inked(x)) {
            ++x;
            continue;
        }
        int end = x;
        // The distance counts from the last inked column, so up to 5 blank columns are bridged:
        // ink at 10 .. 13 and 18 .. 20 becomes one label from 10 to 20. A wider gap starts the
        // next label.
        for (int next = x + 1; next < p.image.width() && next - end <= 6; ++next)
            if (inked(next))
                end = next;
        middles.push_back((x + end) / 2.0);
        x = end + 1;
    }
    ASSERT_EQ(middles.size(), 16u) << "16, 25, 40 .. 16K: every second band";
    // Label i names band 2i, whose slot has its centre at (2i + 0.5) x w. "1.6K" is label 10 and
    // belongs at 20.5 slots, while the 2 kHz bar stands at 21.5.
    for (std::size_t i = 0; i < middles.size(); ++i)
        EXPECT_NEAR(middles[i], p.g.left + (2 * i + 0.5) * w, 2.0) << "label " << i;
}

TEST(AnalyzerPlot, BandReadOutAndStaircase)
{
    Bands bands;
    bands.a[15] = -20.35f;  // the 500 Hz band
    AnalyzerPlotInput in;
    bands.Into(in);
    in.settings.cursorMode = true;
    // In the band plot the cursor index is the band's number, counted from 0 at 16 Hz.
    in.cursorIndex = 15;
    in.channelsMode = 1;
    EXPECT_EQ(Paint(in).axes.readout, QStringLiteral("500 Hz  Ch A:-20.35 dBV "));
    in.channelsMode = 5;  // A-B: the combined bands, both read-outs
    EXPECT_EQ(Paint(in).axes.readout, QStringLiteral("500 Hz  Ch A:-20.35 dBV Ch B:-60 dBV"));

    in.settings.cursorMode = false;
    // Style 0 draws only a stepped line at the band levels: the colour is there at -30 dB in the
    // middle of the slot and missing near the bottom.
    in.settings.rtaBandsStyle = 0;
    in.channelsMode = 1;
    const Picture p = Paint(in);
    const double w = double(p.g.width) / 32;
    const PlotScale ys = PlotScale::Between(-100, 0, p.g.height, false, true);
    const QColor chA = PlotColor(in.settings.chAColor);
    EXPECT_TRUE(ColourNear(p, 10 * w + w / 2, ys.Map(-30), chA));
    EXPECT_FALSE(ColourNear(p, 10 * w + w / 2, p.g.height - 3, chA)) << "lines are not filled";
}

TEST_F(AnalyzerTest, ExportPaintsAnySizeAndNothingWhileRunning)
{
    TAnalyzerForm *a = Make(1);
    // The export and the window share the plot buffers, so every export must leave them at the
    // window's size again; the loop compares against this.
    const QSize screen = a->plotBuffers.displayBitmap.size();
    ASSERT_FALSE(screen.isEmpty());
    for (const QSize size : {QSize(0, 0), QSize(1, 1), QSize(7, 3), QSize(640, 480), QSize(2048, 1536)}) {
        // An image of 0 x 0 can't be painted on, so that case gets a canvas of one pixel while the
        // form is still told a size of 0.
        QImage canvas(size.isEmpty() ? QSize(1, 1) : size, QImage::Format_RGB32);
        canvas.fill(Qt::blue);
        {
            QPainter painter(&canvas);
            a->PaintToCanvas(&painter, size.width(), size.height(), false);
        }
        // The smaller sizes only have to come through without harm; a frame pixel is checked once
        // there is room for a frame.
        if (size.width() >= 640) {
            EXPECT_EQ(canvas.pixelColor(0, 0), PlotColor(a->settings.frameColor)) << size.width();
        }
        EXPECT_EQ(a->plotBuffers.displayBitmap.size(), screen) << "the window's plot is made again";
    }
    // A null painter must be accepted and simply paint nothing.
    a->PaintToCanvas(nullptr, 100, 100, true);

    QImage bw(320, 240, QImage::Format_RGB32);
    {
        QPainter painter(&bw);
        a->PaintToCanvas(&painter, 320, 240, true);
    }
    EXPECT_EQ(bw.pixelColor(0, 0), QColor(Qt::white)) << "black and white";

    Perform(a->Handle(), WM_INSTRUMENT_START, 0, 0);
    ASSERT_TRUE(a->IsRunning());
    QImage untouched(320, 240, QImage::Format_RGB32);
    // Blue is the marker: it must still be there afterwards, as a running analyzer leaves the
    // canvas alone.
    untouched.fill(Qt::blue);
    {
        QPainter painter(&untouched);
        a->PaintToCanvas(&painter, 320, 240, false);
    }
    EXPECT_EQ(untouched.pixelColor(0, 0), QColor(Qt::blue));
    Perform(a->Handle(), WM_INSTRUMENT_STOP, 0, 0);
}

TEST_F(AnalyzerTest, PrintsOneLandscapePageToPdf)
{
    TAnalyzerForm *a = Make(2);
    // Print() uses this same shared printer, so the format and file name set here are the ones it
    // prints with.
    QPrinter &printer = PlotPrinter();
    printer.setOutputFormat(QPrinter::PdfFormat);
    const QString declined = dir.filePath(QStringLiteral("declined.pdf"));
    printer.setOutputFileName(declined);
    a->Print(0);  // the scripted print dialog says no
    EXPECT_FALSE(QFileInfo::exists(declined));
    ASSERT_EQ(ui->log.size(), 1u);
    EXPECT_EQ(ui->log[0].kind, TScriptedModalUi::Kind::PrintDialog);

    const QString file = dir.filePath(QStringLiteral("plot.pdf"));
    printer.setOutputFileName(file);
    Config().WriteInteger(QStringLiteral("MainOptions"), QStringLiteral("ColorPrinting"), 1);
    // An argument of 1 prints without asking, which is why the log below still holds only the
    // earlier dialog. The colour option was written after the form was made, so it can only come
    // from a fresh read.
    a->Print(1);
    EXPECT_EQ(a->ColorPrinting, 1) << "the options are read at every print";
    EXPECT_GT(QFileInfo(file).size(), 1000);
    EXPECT_EQ(printer.pageLayout().orientation(), QPageLayout::Landscape);
    // Printing lays the plot out for the page, and the buffers must be back at the paint box's
    // size when it returns.
    EXPECT_EQ(a->plotBuffers.displayBitmap.size(), a->PaintBox1->size()) << "back to the window's plot";
    EXPECT_EQ(ui->log.size(), 1u) << "no error shown";
}

TEST_F(AnalyzerTest, MouseCursorFindsTheNearestBinOrTheBandSlot)
{
    TAnalyzerForm *a = Make(1);
    const double df = 48000.0 / 4096;
    for (const bool log : {true, false}) {
        a->FrequencyAxisLog = log;
        // The place of a frequency as a fraction of the axis: 1000 Hz is at 2 / 3.301 = 0.606 of
        // the log axis but at 990 / 19990 = 0.0495 of the linear one.
        const auto xOf = [&](double f) {
            const double fraction = log ? std::log10(f / 10) / std::log10(2000.0) : (f - 10) / 19990;
            return int(std::lround(a->plotLeft + a->plotWidth * fraction));
        };
        const auto fOf = [&](int x) {
            const double fraction = double(x - a->plotLeft) / a->plotWidth;
            return log ? 10 * std::pow(2000.0, fraction) : 10 + 19990 * fraction;
        };
        const int x = xOf(1000);
        a->UpdateCursorIndex(x);
        // The mouse position is a whole pixel, so the bin is compared with the frequency of that
        // pixel rather than with 1000 Hz, and may be off by half a bin at most.
        EXPECT_LE(std::abs(a->cursorIndex * df - fOf(x)), df / 2) << log;
        a->UpdateCursorIndex(a->plotLeft + a->plotWidth + 50);
        // The end is that of the axis, not of the spectrum: 20000 / 11.71875 = 1706.7 gives bin
        // 1707, not 2048.
        EXPECT_EQ(a->cursorIndex, int(std::lround(20000 / df))) << "beyond the range counts as its end";
    }

    TAnalyzerForm *rta = Make(2, QStringLiteral("Rta"));
    ASSERT_EQ(rta->displayBandCount, 32);
    rta->UpdateCursorIndex(0);
    EXPECT_EQ(rta->cursorIndex, 0);
    rta->UpdateCursorIndex(rta->plotLeft + rta->plotWidth + 30);
    EXPECT_EQ(rta->cursorIndex, 31);
}

// Runs `step` on the property sheet the form opens, once it shows.
template <class Step> void OnSheet(TAnalyzerForm *a, Step step)
{
    // The timer is set before the sheet opens and fires inside the sheet's own event loop, as the
    // call that opens it returns only after it has closed. The step must therefore close the sheet
    // itself, or the test hangs.
    QTimer::singleShot(0, a, [a, step] {
        auto *sheet = qobject_cast<TSubSetupForm *>(a->subSetupForm.data());
        ASSERT_NE(sheet, nullptr);
        step(sheet);
    });
}

TEST_F(AnalyzerTest, PropertySheetsApplyOnlyWhatIsConfirmed)
{
    TAnalyzerForm *a = Make(1);
    OnSheet(a, [](TSubSetupForm *sheet) {
        EXPECT_EQ(sheet->PropertyRows.size(), 30);
        EXPECT_EQ(sheet->PropertyValues[10], QStringLiteral("\"Arial\",0,9"));
        // Row 1 is the frame colour, as the check after "OK" shows.
        sheet->PropertyValues[1] = QStringLiteral("255");
        sheet->btn_CloseClick();
    });
    a->SetAppearance(a);
    EXPECT_EQ(a->settings.frameColor, clLightGray) << "Close applies nothing";
    EXPECT_TRUE(a->subSetupForm.isNull());

    OnSheet(a, [](TSubSetupForm *sheet) {
        sheet->PropertyValues[1] = QStringLiteral("255");
        // A font is one value made of name, style and size; the three checks below see each part
        // reach its own setting.
        sheet->PropertyValues[12] = QStringLiteral("\"Courier\",3,12");
        sheet->btn_OkClick();
    });
    a->SetAppearance(a);
    EXPECT_EQ(a->settings.frameColor, 255);
    EXPECT_EQ(a->settings.yAxisFontName, QStringLiteral("Courier"));
    EXPECT_EQ(a->settings.yAxisFontStyle, 3);
    EXPECT_EQ(a->settings.yAxisFontSize, 12);

    TAnalyzerForm *rta = Make(2, QStringLiteral("Rta"));
    OnSheet(rta, [](TSubSetupForm *sheet) {
        ASSERT_EQ(sheet->PropertyRows.size(), 6);
        EXPECT_EQ(sheet->PropertyRows[3], QStringLiteral("\"Level Min. [dBSpl]\",0,0,1,1,2,0,0"));
        EXPECT_EQ(sheet->PropertyValues[3], QStringLiteral("\"60\""));
        sheet->PropertyValues[2] = QStringLiteral("\"-10\"");
        // Apply takes the values over at once while this sheet stays open, and the Close that
        // follows doesn't take them back.
        sheet->btn_ApplyClick();
        sheet->btn_CloseClick();
    });
    rta->SetRanges(rta);
    EXPECT_EQ(rta->dBMax, -10);

    // "Apply" closes the correction sheet too; a file that is no table is reported with its line and
    // ignored.
    const QString bad = dir.filePath(QStringLiteral("mic.txt"));
    {
        QFile f(bad);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("frequency;level\nnot;numbers\n");
    }
    OnSheet(a, [bad](TSubSetupForm *sheet) {
        // Only the value part of the line is replaced; the rest of the row's text stays as the
        // sheet filled it in.
        sheet->PropertyValues[1] = PropertyValueLine::WithValue(sheet->PropertyValues[1], bad);
        // The choices are followed by the index of the one taken, so this asks for "Yes". The
        // correction must still be off afterwards, because the file was refused.
        sheet->PropertyValues[5] = QStringLiteral("No,Yes,1");
        sheet->btn_ApplyClick();
    });
    a->SetCompensation(a);
    EXPECT_EQ(a->correctionFileName, QString());
    EXPECT_EQ(a->correctionEnabled, 0);
    ASSERT_FALSE(ui->log.empty());
    EXPECT_EQ(ui->log.back().kind, TScriptedModalUi::Kind::MessageBox);
    EXPECT_TRUE(ui->log.back().text.endsWith(QStringLiteral("Line 1 of the file holds no number.")));
    EXPECT_TRUE(ui->log.back().text.startsWith(QStringLiteral("An error has occurred while reading correction file.")));
}

TEST_F(AnalyzerTest, MouseZoomsDragsTheLevelAxisAndEditsLimits)
{
    TAnalyzerForm *a = Make(1);
    ASSERT_GT(a->plotWidth, 100);
    const int left = a->plotLeft, top = a->plotTop, w = a->plotWidth, h = a->plotHeight;

    // A rectangle of 2 pixels changes nothing and keeps zooming on; a real one zooms and ends it.
    a->ToggleZoomMode(a);
    a->PaintBox1MouseDown(Qt::LeftButton, {}, false, left + 10, top + 10);
    a->PaintBox1MouseMove(Qt::LeftButton, {}, left + 12, top + 12);
    a->PaintBox1MouseUp(Qt::LeftButton, {}, left + 12, top + 12);
    EXPECT_TRUE(a->zoomMode);
    EXPECT_EQ(a->FrequencyMin, 10);
    // The start is the upper right corner and the end the lower left, so the corners have to be
    // put in order. A quarter to half of the width gives 66.9 to 447 Hz, and a quarter to half of
    // the height gives -25 to -50 dB.
    a->PaintBox1MouseDown(Qt::LeftButton, {}, false, left + w / 2, top + h / 4);
    a->PaintBox1MouseMove(Qt::LeftButton, {}, left + w / 4, top + h / 2);  // dragged up and left
    a->PaintBox1MouseUp(Qt::LeftButton, {}, left + w / 4, top + h / 2);
    EXPECT_FALSE(a->zoomMode);
    EXPECT_EQ(a->zoomDepth, 1);
    EXPECT_NEAR(a->FrequencyMin, 10 * std::pow(2000.0, 0.25), 2);
    EXPECT_NEAR(a->FrequencyMax, 10 * std::pow(2000.0, 0.5), 5);
    EXPECT_NEAR(a->dBMax, -25, 0.5);
    EXPECT_NEAR(a->dBMin, -50, 0.5);
    a->ZoomOut(a);
    // Zooming out brings back the stored range, so the values are compared exactly.
    EXPECT_EQ(a->FrequencyMin, 10);
    EXPECT_EQ(a->dBMin, -100);

    // The level axis follows a drag in the left margin; a span below 5 dB is refused.
    a->PaintBox1MouseDown(Qt::LeftButton, {}, false, left / 2, top + h / 2);  // -50 dB grabbed
    EXPECT_EQ(a->levelAxisDrag, 1);
    a->PaintBox1MouseMove(Qt::LeftButton, {}, left / 2, top + h / 2 + h / 10);  // the mouse reads ~-60 dB
    const auto levelAt = [&](int y) { return double(h - y) / h * 100 - 100; };
    // Pixel steps are whole numbers, so the shift may fall just short of 10 and is cut to 9: with
    // h = 404 the mouse moves 40 pixels, 9.9 dB.
    const double shift = std::trunc(levelAt(h / 2) - levelAt(h / 2 + h / 10));  // whole dB, about 10
    EXPECT_EQ(a->dBMax, shift) << "the whole range moved up";
    EXPECT_EQ(a->dBMin, -100 + shift);
    a->PaintBox1MouseMove(Qt::LeftButton, Qt::ControlModifier, left / 2, top + h);  // only the top moves
    EXPECT_EQ(a->dBMin, -100 + shift);
    EXPECT_GT(a->dBMax, shift);
    const double max = a->dBMax;
    // Far above the plot the top would have to come down so low that less than 5 dB remained, so
    // the last good range is kept.
    a->PaintBox1MouseMove(Qt::LeftButton, Qt::ControlModifier, left / 2, top - 100 * h);
    EXPECT_EQ(a->dBMax, max) << "a range of less than 5 dB is not taken";
    a->PaintBox1MouseUp(Qt::LeftButton, {}, left / 2, top + h / 2);
    EXPECT_EQ(a->levelAxisDrag, 0);

    // Limit lines are edited only in edit mode; each edit marks the set modified.
    a->dBMax = 0;
    a->dBMin = -100;
    a->Redraw();
    a->NewDefaultLimit(1);
    // Making a new limit also switches to mode 2, in which limits can be edited.
    ASSERT_EQ(a->limitMode, 2);
    a->Data()->selectedLimit = a->Data()->limits.front().get();
    const int points = a->Data()->limits.front()->PointCount();
    // The count is read after the new limit was made, so that only the click below can raise it.
    const int marked = frame->modified;
    a->limitTool = 1;  // draw
    a->PaintBox1MouseDown(Qt::LeftButton, {}, false, left + w / 3, top + h / 3);
    EXPECT_EQ(a->Data()->limits.front()->PointCount(), points + 1);
    EXPECT_GT(frame->modified, marked);
    a->limitMode = 1;
    // The click is 20 pixels further right, where a new point would be possible, so the unchanged
    // count comes from the mode alone.
    a->PaintBox1MouseDown(Qt::LeftButton, {}, false, left + w / 3 + 20, top + h / 3);
    EXPECT_EQ(a->Data()->limits.front()->PointCount(), points + 1) << "shown, not editable";
}

}  // namespace
