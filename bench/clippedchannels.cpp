// The overload check every captured block goes through (ClippedChannels), on one second of
// two-channel audio at 48 kHz in 16-, 24- and 32-bit words (BM_ClippedChannels/bits/signal), beside
// what the capture itself does with every sample of the block at the least: decoding it into the
// full-scale doubles the loopback and the instruments work in (DecodeWaveFrames). Signals: 0 a
// 997 Hz tone at -6 dBFS, far from the ends of the range; 1 a 5 kHz tone at full scale, whose peaks
// reach an end on single samples, each judged; 2 the same tone 0.05 dB beyond full scale, clipped
// too little to be told, so that every clipped peak is judged and none ends the search. The
// counters give each side's time per sample in nanoseconds and "ratio", the check's time over the
// decoding's.
#include "platform/Wavedevicesamples.h"

#include "Sidebyside.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

namespace {

constexpr int Rate = 48000;
constexpr int Frames = Rate;

WAVEFORMATEX Stereo(int bits)
{
    WAVEFORMATEX f;
    f.wFormatTag = WAVE_FORMAT_PCM;
    f.nChannels = 2;
    f.nSamplesPerSec = Rate;
    f.wBitsPerSample = quint16(bits);
    f.nBlockAlign = quint16(2 * bits / 8);
    f.nAvgBytesPerSec = f.nBlockAlign * quint32(Rate);
    return f;
}

std::vector<char> Block(int bits, int signal)
{
    const double hz = signal == 0 ? 997 : 5000;
    const double top = std::ldexp(1.0, bits - 1) - 1;
    const double amplitude = signal == 0 ? top / 2 : signal == 1 ? top : top * std::pow(10.0, 0.05 / 20);
    const int bytes = bits / 8;
    std::vector<char> raw(std::size_t(Frames) * 2 * std::size_t(bytes));
    for (int n = 0; n < Frames; ++n) {
        for (int c = 0; c < 2; ++c) {
            const double x = amplitude * std::sin(2 * std::numbers::pi * hz * n / Rate + 0.3 + c);
            const auto v = qint64(std::clamp(std::nearbyint(x), -top - 1, top));
            for (int k = 0; k < bytes; ++k)
                raw[(std::size_t(n) * 2 + std::size_t(c)) * std::size_t(bytes) + std::size_t(k)] = char(quint8(quint64(v) >> (8 * k)));
        }
    }
    return raw;
}

void BM_ClippedChannels(benchmark::State &state)
{
    const int bits = int(state.range(0));
    const WAVEFORMATEX f = Stereo(bits);
    const std::vector<char> raw = Block(bits, int(state.range(1)));
    std::vector<double> a(Frames), b(Frames);
    quint32 clipped = 0;
    bench::SideBySide(
        state, [&] { clipped |= ClippedChannels(raw.data(), f, Frames); },
        [&] { DecodeWaveFrames(raw.data(), f, Frames, 1.0, 1.0, a.data(), b.data(), false); });
    benchmark::DoNotOptimize(clipped);
    benchmark::DoNotOptimize(a.data());
    if (clipped != 0)
        state.SkipWithError("a block that is no overload was told as one");
    state.counters["ours_ns_per_sample"] = state.counters["ours_ms"] * 1e6 / (2.0 * Frames);
    state.counters["ref_ns_per_sample"] = state.counters["ref_ms"] * 1e6 / (2.0 * Frames);
}
BENCHMARK(BM_ClippedChannels)->ArgsProduct({{16, 24, 32}, {0, 1, 2}})->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
