// ComputeSpectrum per captured block, as the analyzer's capture thread runs it: two channels, Hann
// window, A weighting, exponential averaging over 8 blocks. BM_ComputeSpectrum/N gives the
// narrowband spectrum, BM_ComputeSpectrumBands/N the 1/3-octave bands. The state is warmed up by one
// block outside the timing, as it is after the first block of a running analyzer.
#include "dsp/Spectrum.h"

#include <benchmark/benchmark.h>

#include <random>
#include <vector>

namespace {

std::vector<int32_t> noiseBlock(int n)
{
    std::mt19937 gen(3);
    std::uniform_int_distribution<int32_t> dist(-65536, 65536);
    std::vector<int32_t> raw(2 * size_t(n));
    for (auto &x : raw)
        x = dist(gen);
    return raw;
}

void run(benchmark::State &state, int subkind)
{
    SpectrumSettings s;
    s.subkind = subkind;
    s.fftSize = int(state.range(0));
    s.sampleRate = 48000;
    s.timeWindow = 2;
    s.frequencyWeight = 1;
    s.averageNumber = 8;
    s.octaveResolution = 1;
    const std::vector<int32_t> block = noiseBlock(s.fftSize);
    const CorrectionCurve correction = BuildCorrectionCurve(s, {}, {}, false);
    SpectrumState spectrum;
    ComputeSpectrum(s, block, correction, spectrum);
    for (auto _ : state) {
        benchmark::DoNotOptimize(ComputeSpectrum(s, block, correction, spectrum));
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * s.fftSize);
}

void BM_ComputeSpectrum(benchmark::State &state)
{
    run(state, 1);
}
void BM_ComputeSpectrumBands(benchmark::State &state)
{
    run(state, 2);
}

} // namespace

BENCHMARK(BM_ComputeSpectrum)->Arg(1024)->Arg(131072)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ComputeSpectrumBands)->Arg(1024)->Arg(131072)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
