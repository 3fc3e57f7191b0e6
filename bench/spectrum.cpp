// ComputeSpectrum per captured block, as the analyzer's capture thread runs it: two channels, Hann
// window, A weighting, exponential averaging over 8 blocks. BM_ComputeSpectrum/N gives the
// narrowband spectrum, BM_ComputeSpectrumBands/N the 1/3-octave bands. The state is warmed up by one
// block outside the timing, as it is after the first block of a running analyzer.
//
// Beside it, in interleaved rounds (bench/Sidebyside.h), the reference: the same computation with
// its two transforms made by FFTW r2c plans (FFTW_MEASURE) instead of ours. Its time is that of a
// ComputeSpectrum less our two real transforms of the block's length plus FFTW's two, the three
// timed in the same rounds and taken at their minima (and medians), so both sides share every
// other step to the instruction.
#include "bench/Sidebyside.h"
#include "dsp/Fourier.h"
#include "dsp/Spectrum.h"

#include <benchmark/benchmark.h>
#include <fftw3.h>

#include <cstring>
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

    const size_t n = size_t(s.fftSize);
    std::vector<float> a(n), b(n);
    for (size_t k = 0; k < n; ++k) {
        a[k] = float(block[2 * k]) / float(n);
        b[k] = float(block[2 * k + 1]) / float(n);
    }
    std::vector<float> re(n / 2 + 1), im(n / 2 + 1);
    float *in = fftwf_alloc_real(n);
    fftwf_complex *out = fftwf_alloc_complex(n / 2 + 1);
    fftwf_plan plan = fftwf_plan_dft_r2c_1d(int(n), in, out, FFTW_MEASURE);
    float *in2 = fftwf_alloc_real(n);
    std::memcpy(in, a.data(), n * sizeof(float));
    std::memcpy(in2, b.data(), n * sizeof(float));

    const int repeat = n <= 4096 ? 20 : 1;
    std::vector<double> ours, ourTransforms, fftwTransforms;
    for (auto _ : state) {
        const double whole = bench::Seconds([&] { ComputeSpectrum(s, block, correction, spectrum); }, repeat);
        const double part = bench::Seconds(
            [&] {
                fft_real_float(uint32_t(n), a.data(), re.data(), im.data());
                fft_real_float(uint32_t(n), b.data(), re.data(), im.data());
            },
            repeat);
        const double fftw = bench::Seconds(
            [&] {
                fftwf_execute_dft_r2c(plan, in, out);
                fftwf_execute_dft_r2c(plan, in2, out);
            },
            repeat);
        ours.push_back(whole);
        ourTransforms.push_back(part);
        fftwTransforms.push_back(fftw);
    }
    bench::ReportReplaced(state, ours, ourTransforms, fftwTransforms);
    state.SetItemsProcessed(int64_t(state.iterations()) * s.fftSize);
    fftwf_destroy_plan(plan);
    fftwf_free(in);
    fftwf_free(in2);
    fftwf_free(out);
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

BENCHMARK(BM_ComputeSpectrum)->Arg(1024)->Arg(131072)->Iterations(30)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ComputeSpectrumBands)->Arg(1024)->Arg(131072)->Iterations(30)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
