// Our FFT beside FFTW's single-precision plans, in interleaved rounds (bench/Sidebyside.h), N from
// 2^8 to 2^22: BM_Complex/N (fft_float, split arrays) against a complex plan, BM_Real/N
// (fft_real_float) against r2c, BM_RealInverse/N (ifft_real_float) against c2r with its input kept,
// as ours keeps it. Plans are FFTW_MEASURE up to 2^16 and FFTW_ESTIMATE above (measuring takes
// minutes there), made outside the timing. BM_FirstReal, registered first so that it runs before any
// other transform of its size, times the first real transform of 2^22 points in the process (the
// twiddle factors it needs are made then) against the later ones, and FFTW's plan and first
// execution against its later executions.
#include "bench/Sidebyside.h"
#include "dsp/Fourier.h"

#include <benchmark/benchmark.h>
#include <fftw3.h>

#include <algorithm>
#include <cmath>
#include <cstring>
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

unsigned planFlags(size_t n)
{
    return n <= (size_t(1) << 16) ? FFTW_MEASURE : FFTW_ESTIMATE;
}

// Calls enough to last about a tenth of a millisecond at the smallest sizes.
int repeats(size_t n)
{
    return int(std::max<size_t>(1, (size_t(1) << 16) / n));
}

void BM_FirstReal(benchmark::State &state)
{
    const size_t n = size_t(state.range(0));
    const auto x = noise(n, 1);
    std::vector<float> re(n / 2 + 1), im(n / 2 + 1);
    float *in = fftwf_alloc_real(n);
    fftwf_complex *out = fftwf_alloc_complex(n / 2 + 1);
    std::memcpy(in, x.data(), n * sizeof(float));
    for (auto _ : state) {
        const double first = bench::Seconds([&] { fft_real_float(uint32_t(n), x.data(), re.data(), im.data()); });
        double steady = 1e9;
        for (int k = 0; k < 5; ++k)
            steady = std::min(steady, bench::Seconds([&] { fft_real_float(uint32_t(n), x.data(), re.data(), im.data()); }));
        fftwf_plan plan = nullptr;
        const double fftwFirst = bench::Seconds([&] {
            plan = fftwf_plan_dft_r2c_1d(int(n), in, out, FFTW_ESTIMATE);
            fftwf_execute(plan);
        });
        double fftwSteady = 1e9;
        for (int k = 0; k < 5; ++k)
            fftwSteady = std::min(fftwSteady, bench::Seconds([&] { fftwf_execute(plan); }));
        fftwf_destroy_plan(plan);
        state.counters["ours_first_ms"] = first * 1e3;
        state.counters["ours_ms"] = steady * 1e3;
        state.counters["ours_first_over_later"] = first / steady;
        state.counters["fftw_first_ms"] = fftwFirst * 1e3;
        state.counters["fftw_ms"] = fftwSteady * 1e3;
    }
    fftwf_free(in);
    fftwf_free(out);
}

void BM_Complex(benchmark::State &state)
{
    const size_t n = size_t(state.range(0));
    auto *in = fftwf_alloc_complex(n);
    auto *out = fftwf_alloc_complex(n);
    fftwf_plan plan = fftwf_plan_dft_1d(int(n), in, out, FFTW_FORWARD, planFlags(n));
    const auto re = noise(n, 1), im = noise(n, 2);
    for (size_t k = 0; k < n; ++k) {
        in[k][0] = re[k];
        in[k][1] = im[k];
    }
    std::vector<float> outRe(n), outIm(n);
    fft_float(uint32_t(n), 0, re.data(), im.data(), outRe.data(), outIm.data());
    bench::SideBySide(
        state, [&] { fft_float(uint32_t(n), 0, re.data(), im.data(), outRe.data(), outIm.data()); },
        [&] { fftwf_execute(plan); }, repeats(n));
    fftwf_destroy_plan(plan);
    fftwf_free(in);
    fftwf_free(out);
}

void BM_Real(benchmark::State &state)
{
    const size_t n = size_t(state.range(0));
    float *in = fftwf_alloc_real(n);
    fftwf_complex *out = fftwf_alloc_complex(n / 2 + 1);
    fftwf_plan plan = fftwf_plan_dft_r2c_1d(int(n), in, out, planFlags(n));
    const auto x = noise(n, 1);
    std::memcpy(in, x.data(), n * sizeof(float));
    std::vector<float> re(n / 2 + 1), im(n / 2 + 1);
    fft_real_float(uint32_t(n), x.data(), re.data(), im.data());
    bench::SideBySide(
        state, [&] { fft_real_float(uint32_t(n), x.data(), re.data(), im.data()); }, [&] { fftwf_execute(plan); },
        repeats(n));
    fftwf_destroy_plan(plan);
    fftwf_free(in);
    fftwf_free(out);
}

void BM_RealInverse(benchmark::State &state)
{
    const size_t n = size_t(state.range(0));
    fftwf_complex *in = fftwf_alloc_complex(n / 2 + 1);
    float *out = fftwf_alloc_real(n);
    fftwf_plan plan = fftwf_plan_dft_c2r_1d(int(n), in, out, planFlags(n) | FFTW_PRESERVE_INPUT);
    const auto x = noise(n, 1);
    std::vector<float> re(n / 2 + 1), im(n / 2 + 1), back(n), scratch(n);
    fft_real_float(uint32_t(n), x.data(), re.data(), im.data());
    for (size_t k = 0; k <= n / 2; ++k) {
        in[k][0] = re[k];
        in[k][1] = im[k];
    }
    ifft_real_float(uint32_t(n), re.data(), im.data(), back.data(), scratch.data());
    bench::SideBySide(
        state, [&] { ifft_real_float(uint32_t(n), re.data(), im.data(), back.data(), scratch.data()); },
        [&] { fftwf_execute(plan); }, repeats(n));
    fftwf_destroy_plan(plan);
    fftwf_free(in);
    fftwf_free(out);
}

} // namespace

int main(int argc, char **argv)
{
    benchmark::RegisterBenchmark("BM_FirstReal", BM_FirstReal)->Arg(1 << 22)->Iterations(1)->Unit(benchmark::kMillisecond);
    for (int bits = 8; bits <= 22; ++bits) {
        const int64_t n = int64_t(1) << bits;
        const int rounds = bits <= 18 ? 15 : 5;
        benchmark::RegisterBenchmark("BM_Complex", BM_Complex)->Arg(n)->Iterations(rounds)->Unit(benchmark::kMicrosecond);
        benchmark::RegisterBenchmark("BM_Real", BM_Real)->Arg(n)->Iterations(rounds)->Unit(benchmark::kMicrosecond);
        benchmark::RegisterBenchmark("BM_RealInverse", BM_RealInverse)->Arg(n)->Iterations(rounds)->Unit(benchmark::kMicrosecond);
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    fftwf_cleanup();
    return 0;
}
