// fft_float against FFTW's single-precision complex transform, out of place, same sizes side by
// side: BM_fft_float/N and BM_fftw/N. FFTW is planned with FFTW_ESTIMATE outside the timed loop.
#include "dsp/Fourier.h"

#include <benchmark/benchmark.h>
#include <fftw3.h>

#include <cmath>
#include <random>
#include <vector>

namespace {

std::vector<float> noise(size_t n, unsigned seed)
{
    std::mt19937 gen(seed);
    std::uniform_real_distribution<float> dist(-1.0f, 1.0f);
    std::vector<float> v(n);
    for (auto &x : v)
        x = dist(gen);
    return v;
}

// Conventional FFT speed figure: 5 N log2 N flops per transform, in billions per second.
void setCounters(benchmark::State &state, size_t n)
{
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(n));
    state.counters["GFLOPS"] = benchmark::Counter(5.0 * double(n) * std::log2(double(n)) * 1e-9,
                                                  benchmark::Counter::kIsIterationInvariantRate);
}

void BM_fft_float(benchmark::State &state)
{
    const size_t n = size_t(state.range(0));
    const auto re = noise(n, 1), im = noise(n, 2);
    std::vector<float> outRe(n), outIm(n);
    // The first call builds the twiddle tables; keep that out of the timing.
    fft_float(uint32_t(n), 0, re.data(), im.data(), outRe.data(), outIm.data());
    for (auto _ : state) {
        benchmark::DoNotOptimize(fft_float(uint32_t(n), 0, re.data(), im.data(), outRe.data(), outIm.data()));
        benchmark::ClobberMemory();
    }
    setCounters(state, n);
}

void BM_fftw(benchmark::State &state)
{
    const size_t n = size_t(state.range(0));
    auto *in = static_cast<fftwf_complex *>(fftwf_malloc(sizeof(fftwf_complex) * n));
    auto *out = static_cast<fftwf_complex *>(fftwf_malloc(sizeof(fftwf_complex) * n));
    fftwf_plan plan = fftwf_plan_dft_1d(int(n), in, out, FFTW_FORWARD, FFTW_ESTIMATE);
    const auto re = noise(n, 1), im = noise(n, 2);
    for (size_t k = 0; k < n; ++k) {
        in[k][0] = re[k];
        in[k][1] = im[k];
    }
    for (auto _ : state) {
        fftwf_execute(plan);
        benchmark::ClobberMemory();
    }
    setCounters(state, n);
    fftwf_destroy_plan(plan);
    fftwf_free(in);
    fftwf_free(out);
}

} // namespace

int main(int argc, char **argv)
{
    for (int bits = 10; bits <= 22; ++bits) {
        benchmark::RegisterBenchmark("BM_fft_float", BM_fft_float)->Arg(int64_t(1) << bits);
        benchmark::RegisterBenchmark("BM_fftw", BM_fftw)->Arg(int64_t(1) << bits);
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    fftwf_cleanup();
    return 0;
}
