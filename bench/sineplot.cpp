// The swept-sine plot: one redraw of the window (BM_SineRedraw: the 1/48-octave trace of 1200
// points with magnitude and phase, eleven overlays of the same length, a limit line and the read-out
// cursor, into the frame and plot-area images of a 1280 x 800 window), and one printed page painted
// straight onto a landscape A4 PDF page at 1200 dpi (BM_SinePrintPage), as Print does it.
#include "framework/Memdata.h"
#include "framework/Plotbuffer.h"
#include "instruments/sine/Sineplot.h"

#include <QBuffer>
#include <QGuiApplication>
#include <QImage>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <vector>

namespace {

// Holds the fixed plot input that both benchmarks paint. The pointers in `in` refer to this
// object's own overlays and limits, so a Scene must stay where it was built: in a moved one they
// would still point at the old lists.
struct Scene {
    std::vector<float> x, a, b;
    TMemoryList overlays;
    TLimitList limits;
    SinePlotInput in;

    Scene()
    {
        for (int i = 0; i < 1200; ++i) {
            // 48 steps double the frequency: i = 0 gives 10 Hz, i = 48 gives 20 Hz and i = 96
            // gives 40 Hz, where the magnitude peaks at 36.5 and the phase crosses zero.
            const double f = 10 * std::pow(2.0, i / 48.0);
            x.push_back(float(f));
            a.push_back(float(6.5 + 30 / (1 + std::pow(std::log2(f / 40) * 3, 2))));
            b.push_back(float(45 * std::sin(std::log2(f / 40))));
        }
        for (int k = 0; k < MaxMemoryOverlays; ++k) {
            auto m = std::make_unique<TMemoryData>(QStringLiteral("M%1").arg(k));
            m->displayX = x;
            m->displayY1 = a;
            m->displayY2 = b;
            // Raises overlay k by k, so M0 lies on the live trace and the others run as separate
            // curves above it.
            for (float &v : m->displayY1)
                v += float(k);
            m->pointCount = int(x.size()) - 1;
            m->visible2 = true;
            overlays.push_back(std::move(m));
        }
        auto line = std::make_unique<TLimit>(1, 3);
        line->frequencies = {20, 200, 2000, 20000};
        line->levels = {40, 40, 40, 40};
        limits.push_back(std::move(line));
        in.title = QStringLiteral("Impedance");
        in.traceX = x;
        in.traceA = a;
        in.traceB = b;
        in.traceCount = int(x.size()) - 1;
        in.overlays = &overlays;
        in.limits = &limits;
        // Taken from the list because `line` is null once it has been moved in.
        in.selectedLimit = limits.front().get();
        in.limitMode = 2;
        in.cursorOn = true;
        // Point 300 is 10 * 2^6.25, about 761 Hz.
        in.cursorIndex = 300;
    }
};

void BM_SineRedraw(benchmark::State &state)
{
    Scene scene;
    constexpr int width = 1280, height = 800;
    const plotgeometry g = PlotGeometry(width, height);
    QImage frame(width, height, QImage::Format_ARGB32_Premultiplied);
    QImage plot(g.width, g.height, QImage::Format_ARGB32_Premultiplied);
    // Both painters stay open across the passes, so starting them is not timed.
    QPainter framePainter(&frame);
    QPainter plotPainter(&plot);
    for (auto _ : state) {
        const SinePlotAxes axes = PaintSinePlot(framePainter, plotPainter, width, height, scene.in);
        // The plot area is painted in its own image, so copying it into the frame is part of a
        // redraw's cost.
        framePainter.drawImage(g.left, g.top, plot);
        benchmark::DoNotOptimize(axes);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_SineRedraw)->Unit(benchmark::kMillisecond);

void BM_SinePrintPage(benchmark::State &state)
{
    Scene scene;
    scene.in.mode = 1;
    for (auto _ : state) {
        QBuffer pdf;
        pdf.open(QIODevice::WriteOnly);
        QPdfWriter writer(&pdf);
        writer.setResolution(1200);
        writer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Landscape, QMarginsF(10, 10, 10, 10)));
        QPainter page(&writer);
        // The resolution must match the writer's 1200. The margins are in points, QPageLayout's
        // default unit, leaving about 13700 x 9600 pixels.
        const QSize size = writer.pageLayout().paintRectPixels(1200).size();
        // One painter serves as both frame and plot area, so no image is copied afterwards.
        const SinePlotAxes axes = PaintSinePlot(page, page, size.width(), size.height(), scene.in);
        // Ending the painter completes the PDF, which must happen before its size is read below.
        page.end();
        benchmark::DoNotOptimize(axes);
        state.counters["bytes"] = double(pdf.size());
    }
}
BENCHMARK(BM_SinePrintPage)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char **argv)
{
    // Fonts need a GUI application; no window is shown.
    if (!std::getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // Constructed before the benchmark library reads the arguments, so Qt has already removed its
    // own options and they are not reported as unrecognized.
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
