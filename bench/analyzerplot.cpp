// One redraw of the narrowband analyzer's plot, as every captured block paints it: a spectrum of
// N / 2 + 1 bins for both channels (BM_SpectrumRedraw/N, up to the 65 537 bins of N = 131 072) into
// the frame and plot-area images of a 1280 x 800 window, composed as the screen shows it. Grid,
// labels and the read-out cursor are part of the paint. Beside it, in interleaved rounds, the
// reference (bench/Referenceplot.h): the same window drawn with plain QPainter, each trace one
// vertical line a pixel column from its lowest to its highest bin there.
#include "bench/Referenceplot.h"
#include "bench/Sidebyside.h"
#include "framework/Plotbuffer.h"
#include "instruments/analyzer/Analyzerplot.h"

#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <random>
#include <vector>

namespace {

void BM_SpectrumRedraw(benchmark::State &state)
{
    const int n = int(state.range(0));
    const int bins = n / 2;
    std::mt19937 gen(7);
    std::normal_distribution<float> noise(-80, 6);
    std::vector<float> x(std::size_t(bins) + 1), a(x.size()), b(x.size());
    for (int m = 0; m <= bins; ++m) {
        x[std::size_t(m)] = float(m * 48000.0 / n);
        a[std::size_t(m)] = noise(gen);
        b[std::size_t(m)] = noise(gen) - 10;
    }
    a[std::size_t(bins / 24)] = -10;  // a tone

    AnalyzerPlotInput in;
    in.traceX = x;
    in.traceA = a;
    in.traceB = b;
    in.traceCount = bins;
    in.settings.cursorMode = true;
    in.cursorIndex = bins / 24;

    constexpr int width = 1280, height = 800;
    const plotgeometry g = PlotGeometry(width, height);
    QImage frame(width, height, QImage::Format_ARGB32_Premultiplied);
    QImage plot(g.width, g.height, QImage::Format_ARGB32_Premultiplied);
    QPainter framePainter(&frame);
    QPainter plotPainter(&plot);
    bench::ReferencePlot reference(width, height);
    const auto ours = [&] {
        const AnalyzerPlotAxes axes = PaintSpectrumPlot(framePainter, plotPainter, width, height, in);
        framePainter.drawImage(g.left, g.top, plot);
        benchmark::DoNotOptimize(axes);
    };
    const auto plain = [&] {
        reference.Frame();
        reference.LogTrace(a.data(), a.size(), 48000.0 / n, in.frequencyMin, in.frequencyMax, in.levelMindB,
                           in.levelMaxdB, Qt::blue);
        reference.LogTrace(b.data(), b.size(), 48000.0 / n, in.frequencyMin, in.frequencyMax, in.levelMindB,
                           in.levelMaxdB, Qt::red);
        reference.Compose();
    };
    bench::SideBySide(state, ours, plain);
    state.SetItemsProcessed(int64_t(state.iterations()) * (bins + 1));
}
BENCHMARK(BM_SpectrumRedraw)->Arg(4096)->Arg(131072)->Iterations(60)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char **argv)
{
    // Fonts need a GUI application; no window is shown.
    if (!std::getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
