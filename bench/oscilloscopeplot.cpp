// The oscilloscope's screen work. BM_YtRedraw: one Y-T paint of a full screen, both channels with the
// trigger search, at 48 kHz and 2 ms/div (960 frames) and at 192 kHz and 200 ms/div (384 000 frames a
// screen, decimated to the pixel columns), into the frame and plot-area images of a 1280 x 800
// window. BM_XyRedraw: the X-Y figure of the same screens. BM_CaptureToScreen: one captured block
// from the capture thread's handler to the composed picture (conversion, paint, composition), as
// every block costs when a paint is due (up to 60 a second); BM_CaptureBlockStream: the average
// block of a stream far faster than the screen, where a paint is due only every 1/60 s and the other
// blocks are only converted.
//
// Beside the first three, in interleaved rounds, the reference (bench/Referenceplot.h): the same
// screen drawn with plain QPainter, each Y-T trace one vertical line a pixel column from its lowest
// to its highest frame there, the X-Y figure its frames set as pixels; for a captured block, the
// block's 16-bit frames converted to floats, the first rising crossing of zero looked for, and the
// screen from there drawn so.
#include "bench/Referenceplot.h"
#include "bench/Sidebyside.h"
#include "framework/Plotbuffer.h"
#include "instruments/oscilloscope/Oscilloscope_frm.h"
#include "instruments/oscilloscope/Oscilloscopeplot.h"
#include "platform/Registrystore.h"
#include "platform/Workerthread.h"

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <numbers>
#include <random>
#include <thread>
#include <vector>

namespace {

constexpr int Width = 1280, Height = 800;

struct Screen {
    double rate;
    int timeBase;
};
const Screen Screens[] = {{48000, 7}, {192000, 13}};

// Two screens of a 1 kHz sine with noise on A and a 3 kHz sine on B, in raw units.
void Traces(double rate, int frames, std::vector<float> &a, std::vector<float> &b)
{
    std::mt19937 gen(3);
    std::normal_distribution<float> noise(0, 300);
    a.resize(std::size_t(frames));
    b.resize(std::size_t(frames));
    for (int i = 0; i < frames; ++i) {
        a[std::size_t(i)] = float(30000 * std::sin(2 * std::numbers::pi * 1000 * i / rate)) + noise(gen);
        b[std::size_t(i)] = float(20000 * std::sin(2 * std::numbers::pi * 3000 * i / rate));
    }
}

void Paint(benchmark::State &state, int subkind)
{
    const Screen &screen = Screens[state.range(0)];
    const int window = ScopeWindowFrames(screen.rate, screen.timeBase);
    std::vector<float> a, b;
    Traces(screen.rate, window, a, b);
    ScopePlotInput in;
    in.sampleRate = screen.rate;
    in.settings.timeBase = screen.timeBase;
    in.settings.chALevel = in.settings.chBLevel = int(state.range(1));
    in.settings.triggerSource = 1;
    in.settings.triggerSlope = 1;
    in.settings.triggerThreshold = 10;
    in.traceA = a;
    in.traceB = b;
    in.windowFrames = window;
    const plotgeometry g = PlotGeometry(Width, Height);
    QImage frame(Width, Height, QImage::Format_ARGB32_Premultiplied);
    QImage plot(g.width, g.height, QImage::Format_ARGB32_Premultiplied);
    QPainter framePainter(&frame);
    QPainter plotPainter(&plot);
    ScopePlotCache cache;
    const auto ours = [&] {
        if (subkind == 2) {
            PaintXyPlot(framePainter, plotPainter, Width, Height, in, cache);
        } else {
            const ScopePlotResult r = PaintYtPlot(framePainter, plotPainter, Width, Height, in, cache);
            benchmark::DoNotOptimize(r.trigger.frame);
        }
        framePainter.drawImage(g.left, g.top, plot);
    };
    const int screenFrames = ScopeScreenFrames(screen.rate, screen.timeBase);
    const ScopeRange range = ScopeRangeA(in);
    bench::ReferencePlot reference(Width, Height);
    std::vector<float> x(a.size()), y(b.size());
    const auto plain = [&] {
        reference.Frame();
        if (subkind == 2) {
            const float kx = float(g.width / range.span), bx = float(g.width / 2.0);
            const float ky = float(-g.height / range.span), by = float(g.height / 2.0);
            for (std::size_t i = 0; i < std::size_t(screenFrames); ++i) {
                x[i] = kx * a[i] + bx;
                y[i] = ky * b[i] + by;
            }
            reference.Points(x.data(), y.data(), std::size_t(screenFrames), Qt::magenta);
        } else {
            reference.UniformTrace(a.data() + 1, std::size_t(screenFrames), range.min, -range.min, Qt::blue);
            reference.UniformTrace(b.data() + 1, std::size_t(screenFrames), range.min, -range.min, Qt::red);
        }
        reference.Compose();
    };
    bench::SideBySide(state, ours, plain);
    state.SetItemsProcessed(int64_t(state.iterations()) * screenFrames);
}

void BM_YtRedraw(benchmark::State &state)
{
    Paint(state, 1);
}
BENCHMARK(BM_YtRedraw)->Args({0, 14})->Args({1, 14})->Args({0, 10})->Iterations(60)->Unit(benchmark::kMillisecond);

void BM_XyRedraw(benchmark::State &state)
{
    Paint(state, 2);
}
BENCHMARK(BM_XyRedraw)->Args({0, 14})->Args({1, 14})->Iterations(60)->Unit(benchmark::kMillisecond);

// A Y-T oscilloscope window of 1280 x 800 whose capture buffers are those of the screen, and one
// captured block of 16-bit stereo frames to hand it.
struct Bench {
    std::unique_ptr<TOscilloscopeForm> form;
    std::vector<qint16> samples;
    WAVEHDR header{};

    explicit Bench(const Screen &screen)
    {
        form = std::make_unique<TOscilloscopeForm>(nullptr, nullptr, 4, 1, QStringLiteral("Bench"), nullptr);
        form->resize(Width, Height);
        form->sampleRateIndex = screen.rate == 48000 ? 1 : 3;
        form->settings.timeBase = screen.timeBase;
        form->settings.chALevel = form->settings.chBLevel = 14;
        form->settings.triggerSource = 1;
        form->settings.triggerSlope = 1;
        form->settings.triggerThreshold = 10;
        form->Start(nullptr);  // the buffers of the loopback's capture for this screen
        form->Stop(nullptr);
        form->RefreshPlot();
        const ScopeCaptureSize size = form->CaptureSize();
        std::vector<float> a, b;
        Traces(screen.rate, size.bufferFrames, a, b);
        for (std::size_t i = 0; i < a.size(); ++i) {
            samples.push_back(qint16(a[i] / 2));
            samples.push_back(qint16(b[i] / 2));
        }
        header.lpData = reinterpret_cast<char *>(samples.data());
        header.dwBufferLength = header.dwBytesRecorded = quint32(samples.size() * sizeof(qint16));
    }
};

void BM_CaptureToScreen(benchmark::State &state)
{
    const Screen &screen = Screens[state.range(0)];
    Bench bench(screen);
    const int window = ScopeWindowFrames(screen.rate, screen.timeBase);
    const int screenFrames = ScopeScreenFrames(screen.rate, screen.timeBase);
    const double halfRange = 5.0 * (1 << 15);  // level 14
    bench::ReferencePlot reference(Width, Height);
    std::vector<float> a(static_cast<std::size_t>(window)), b(static_cast<std::size_t>(window));
    const auto plain = [&] {
        const qint16 *frames = bench.samples.data();
        const int n = std::min(window, int(bench.samples.size() / 2));
        for (int k = 0; k < n; ++k) {
            a[std::size_t(k)] = float(frames[2 * k]) * (65536.0f / 32767.0f);
            b[std::size_t(k)] = float(frames[2 * k + 1]) * (65536.0f / 32767.0f);
        }
        int start = 0;
        for (int k = 1; k < screenFrames && k < n; ++k)
            if (a[std::size_t(k - 1)] <= 0 && a[std::size_t(k)] > 0) {
                start = k;
                break;
            }
        reference.Frame();
        const std::size_t count = std::size_t(std::max(0, std::min(screenFrames, n - start - 1)));
        reference.UniformTrace(a.data() + start + 1, count, -halfRange, halfRange, Qt::blue);
        reference.UniformTrace(b.data() + start + 1, count, -halfRange, halfRange, Qt::red);
        reference.Compose();
    };
    bench::Rounds(state, [&] {
        // Each block comes when a paint is due.
        std::this_thread::sleep_for(std::chrono::milliseconds(17));
        const double ours = bench::Seconds([&] { bench.form->HandleCaptureBlock(&bench.header); });
        return std::make_pair(ours, bench::Seconds(plain));
    });
}
BENCHMARK(BM_CaptureToScreen)->Arg(0)->Arg(1)->Iterations(40)->Unit(benchmark::kMillisecond);

void BM_CaptureBlockStream(benchmark::State &state)
{
    Bench bench(Screens[state.range(0)]);
    for (auto _ : state)
        bench.form->HandleCaptureBlock(&bench.header);
}
BENCHMARK(BM_CaptureBlockStream)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond)->MinTime(0.01);

}  // namespace

int main(int argc, char **argv)
{
    // Widgets need an application (no window is shown on the offscreen platform); the settings are
    // read from a folder of their own and the capture opens the built-in loopback device.
    if (!std::getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    setenv("IXO_AUDIO", "loopback", 1);
    QTemporaryDir settings;
    TRegistryStore::SetRegistryFile(settings.filePath(QStringLiteral("Ixo.reg")));
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    TWorkerThread::WaitForClosingThreads();
    return 0;
}
