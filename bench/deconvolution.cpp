// The impulse-response deconvolution of a whole recording: BM_Deconvolve/<rate>/<fft size index>
// for 48 kHz with the 16K response (M = 2^18) and 192 kHz with the 128K response (9 s of recording,
// M = 2^22), and BM_DeconvolutionFfts/<M>, the two complex transforms of length M it runs, for its
// FFT share. Goal: the largest case well under 0.3 s.
#include "dsp/Fourier.h"
#include "dsp/Impulseresponse.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

namespace {

// A logarithmic sweep of 2^index s from 5 Hz to half the rate, then 1 s of silence, as normalised
// 16-bit words; the recording is the same sweep delayed by 100 samples on both channels.
struct Signals {
    std::vector<int32_t> stimulus, recording;
};

Signals Make(double rate, int index)
{
    const std::int64_t sweep = std::int64_t(rate * (1 << index)), frames = sweep + std::int64_t(rate);
    Signals s;
    s.stimulus.assign(std::size_t(frames), 0);
    const double ln = std::log(rate / 2 / 5);
    double phase = 0;
    for (std::int64_t n = 0; n < sweep; ++n) {
        phase += 2 * M_PI * 5 * std::exp(ln * double(n) / double(sweep)) / rate;
        s.stimulus[std::size_t(n)] = int32_t(std::sin(phase) * 65536);
    }
    s.recording.assign(std::size_t(2 * frames), 0);
    for (std::int64_t n = 100; n < frames; ++n)
        s.recording[std::size_t(2 * n)] = s.recording[std::size_t(2 * n + 1)] = s.stimulus[std::size_t(n - 100)];
    return s;
}

void BM_Deconvolve(benchmark::State &state)
{
    const double rate = double(state.range(0));
    const int index = int(state.range(1));
    const Signals s = Make(rate, index);
    ImpulseParameters p;
    p.sampleRate = rate;
    p.fftSizeIndex = index;
    p.stopFrequency = rate / 2;
    for (auto _ : state) {
        DeconvolutionResult r = DeconvolveImpulse(p, s.stimulus, 1, s.recording, 2);
        benchmark::DoNotOptimize(r.impulseResponse.data());
        if (!r.valid())
            state.SkipWithError("deconvolution failed");
    }
    state.counters["M"] = DeconvolutionLength(std::int64_t(s.stimulus.size()));
}

void BM_DeconvolutionFfts(benchmark::State &state)
{
    const uint32_t m = uint32_t(state.range(0));
    std::vector<float> re(m, 0.5f), im(m, 0.25f), outRe(m), outIm(m);
    fft_float(m, 0, re.data(), im.data(), outRe.data(), outIm.data());
    for (auto _ : state) {
        fft_float(m, 0, re.data(), im.data(), outRe.data(), outIm.data());
        fft_float(m, 1, outRe.data(), outIm.data(), re.data(), im.data());
        benchmark::ClobberMemory();
    }
}

}  // namespace

BENCHMARK(BM_Deconvolve)->Args({48000, 0})->Args({192000, 3})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DeconvolutionFfts)->Arg(1 << 18)->Arg(1 << 22)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
