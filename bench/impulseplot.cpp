// The impulse-response window's screen work at the largest FFT size (131 072 samples at 48 kHz), in a
// 1280 x 900 window with the time panel shown. BM_ImpulseRedraw: both plots painted and composed,
// the time plot showing the whole response (131 072 samples, faded outside the window) and the
// frequency plot its 65 536 points of magnitude and phase. BM_TimeWindowDragStep: one mouse move of a
// time-window drag, from the handler to the composed time plot, as every move of the drag costs.
// BM_TimeWindowDragRelease: the release that ends such a drag (the window from just before the main
// peak to the middle of the first 20 ms), which derives the frequency response, its traces and
// the step response from the new window and repaints the frequency plot, with the response's
// lead-in correction worked out beforehand, as a measurement leaves it. It builds at the version
// before that correction too (which had none): run there, its ratio to the reference is the
// previous version's.
//
// Beside each, in interleaved rounds, the reference (bench/Referenceplot.h): the same plots drawn
// with plain QPainter at the same sizes, every trace one vertical line a pixel column from its lowest
// to its highest point there (the frequency plot's magnitude and phase, the time plot's response).
#include "bench/Referenceplot.h"
#include "bench/Sidebyside.h"
#include "framework/Plotpaintbox.h"
#include "instruments/impulse/Impmeasure_frm.h"
#include "instruments/impulse/Impulseinteraction.h"
#include "platform/Guirequests.h"
#include "platform/Registrystore.h"
#include "platform/Workerthread.h"

#include <QApplication>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <random>

namespace {

constexpr int Length = 131072;
constexpr double Rate = 48000;

// A room-like response: a decaying oscillation with noise after the main peak.
std::unique_ptr<TImpulseMeasureForm> MakeForm()
{
    auto form = std::make_unique<TImpulseMeasureForm>(nullptr, nullptr, 2, 0, QStringLiteral("Bench"), nullptr);
    {
        auto d = form->Data();
        std::mt19937 gen(5);
        std::normal_distribution<float> noise(0, 30);
        d->impulseResponse.resize(Length);
        for (int i = 0; i < Length; ++i)
            d->impulseResponse[std::size_t(i)] =
                i < 144 ? noise(gen) : float(32767 * std::exp(-(i - 144) / 2000.0) * std::cos((i - 144) * 0.05)) + noise(gen);
        d->impulseLength = Length;
    }
    form->settings.sampleRate = Rate;
    form->settings.fftSizeIndex = 3;
    form->ComputeFrequencyResponse();
    form->ProcessData(nullptr, nullptr);
    form->ComputeStepResponse();
    form->settings.timeWindowStart = 1000;
    form->settings.timeWindowEnd = 60000;
    form->settings.timeDomainXMin = 0;
    form->settings.timeDomainXMax = Length / Rate;
    form->settings.showTimeDomain = 1;
    form->resize(1280, 900);
    form->UpdateSettings(0, 1);
    QApplication::processEvents();
    form->ResizeAndRedraw();
    return form;
}

// The reference frequency plot of the traces drawn, at the frequency plot's size.
struct FrequencyReference {
    bench::ReferencePlot plot;
    std::vector<float> magnitude, phase;
    double df = 1;

    explicit FrequencyReference(TImpulseMeasureForm &form)
        : plot(form.FrequencyDataPaintBox->width(), form.FrequencyDataPaintBox->height())
    {
        auto d = form.Data();
        magnitude = d->traceA;
        phase = d->traceB;
        if (d->traceX.size() > 1)
            df = d->traceX[1] - d->traceX[0];
    }
    void Paint()
    {
        plot.Frame();
        plot.LogTrace(magnitude.data(), magnitude.size(), df, 10, 20000, -50, 0, Qt::blue);
        plot.LogTrace(phase.data(), phase.size(), df, 10, 20000, -180, 180, Qt::red);
        plot.Compose();
    }
};

// The reference time plot of the response, at the time plot's size.
struct TimeReference {
    bench::ReferencePlot plot;
    std::vector<float> response;

    explicit TimeReference(TImpulseMeasureForm &form)
        : plot(form.TimeDataPaintBox->width(), form.TimeDataPaintBox->height()), response(form.Data()->impulseResponse)
    {
    }
    void Paint()
    {
        plot.Frame();
        plot.UniformTrace(response.data(), response.size(), -32767, 32767, Qt::red);
        plot.Compose();
    }
};

void BM_ImpulseRedraw(benchmark::State &state)
{
    const auto form = MakeForm();
    TimeReference time(*form);
    FrequencyReference frequency(*form);
    bench::SideBySide(
        state, [&] { form->Redraw(); },
        [&] {
            time.Paint();
            frequency.Paint();
        });
    state.SetItemsProcessed(int64_t(state.iterations()) * (Length + Length / 2));
}
BENCHMARK(BM_ImpulseRedraw)->Iterations(60)->Unit(benchmark::kMillisecond);

void BM_TimeWindowDragStep(benchmark::State &state)
{
    const auto form = MakeForm();
    TImpulseInteraction *in = form->interaction;
    in->time.timeCursorMode = 3;
    const int left = form->timePlotLeft, width = form->timePlotWidth, y = form->timePlotTop + 10;
    in->TimeDataPaintBoxMouseDown(Qt::LeftButton, {}, left + width / 10, y);
    int step = 0;
    TimeReference time(*form);
    bench::SideBySide(
        state,
        [&] {
            // The window's end moves back and forth over the middle of the plot.
            in->TimeDataPaintBoxMouseMove(Qt::LeftButton, {}, left + width / 2 + (step++ % 40) * 5, y);
        },
        [&] { time.Paint(); });
}
BENCHMARK(BM_TimeWindowDragStep)->Iterations(60)->Unit(benchmark::kMillisecond);

// Waits for the worker that works out the lead-in correction of the form's response, where the
// version has one.
template <class Form> void AwaitLeadIn(Form &form)
{
    if constexpr (requires { form.LeadInWorkedOut(); }) {
        while (!form.LeadInWorkedOut()) {
            ServeGuiRequests(10);
            QApplication::processEvents();
        }
    }
}

void BM_TimeWindowDragRelease(benchmark::State &state)
{
    const auto form = MakeForm();
    AwaitLeadIn(*form);
    form->settings.timeDomainXMax = 0.02;
    form->RepaintTimePlot();
    TImpulseInteraction *in = form->interaction;
    in->time.timeCursorMode = 3;
    const int left = form->timePlotLeft, width = form->timePlotWidth, y = form->timePlotTop + 10;
    FrequencyReference frequency(*form);
    int step = 0;
    bench::Rounds(state, [&] {
        // From 48 samples in (the main peak lies at 144) to about the middle of the 20 ms shown.
        in->TimeDataPaintBoxMouseDown(Qt::LeftButton, {}, left + width / 20, y);
        const int x = left + width / 2 + (step++ % 8) * 5;
        in->TimeDataPaintBoxMouseMove(Qt::LeftButton, {}, x, y);
        const double ours = bench::Seconds([&] { in->TimeDataPaintBoxMouseUp(Qt::LeftButton, {}, x, y); });
        const double reference = bench::Seconds([&] {
            frequency.Paint();
        });
        return std::make_pair(ours, reference);
    });
    state.counters["window_start"] = form->settings.timeWindowStart;
}
BENCHMARK(BM_TimeWindowDragRelease)->Iterations(30)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char **argv)
{
    // Widgets need an application (no window is shown on the offscreen platform); the settings are
    // read from a folder of their own.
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
    // The forms are gone: the lead-in workers they let go of are waited for until they have ended.
    TWorkerThread::WaitForClosingThreads();
    return 0;
}
