// The level meter's work per captured buffer: the peak levels of 6000 bytes of 48 kHz 16-bit stereo
// (BM_PeakLevels, on the capture thread, 32 times a second), and composing the meter at its
// player/recorder size (BM_DrawBars, on the GUI thread, at most once per buffer).
#include "dsp/Peaklevel.h"
#include "instruments/Meterbars.h"

#include <QApplication>
#include <QImage>
#include <QPainter>

#include <benchmark/benchmark.h>

#include <random>
#include <vector>

namespace {

void BM_PeakLevels(benchmark::State &state)
{
    std::mt19937 gen(5);
    std::uniform_int_distribution<int> dist(-32768, 32767);
    std::vector<qint16> block(TMeterBars::BufferBytes / 2);
    for (auto &s : block)
        s = qint16(dist(gen));
    const std::span<const char> bytes(reinterpret_cast<const char *>(block.data()), block.size() * 2);
    for (auto _ : state)
        benchmark::DoNotOptimize(PeakLevelsDbfs(bytes, 16, 2));
    state.SetBytesProcessed(state.iterations() * qint64(bytes.size()));
}
BENCHMARK(BM_PeakLevels);

void BM_DrawBars(benchmark::State &state)
{
    QWidget panel;
    TMeterBars meter(&panel, 5, 5, 360, 50);
    QImage image(meter.size(), QImage::Format_RGB32);
    for (auto _ : state) {
        QPainter painter(&image);
        meter.DrawBars(painter);
    }
}
BENCHMARK(BM_DrawBars);

}  // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
