// The multimeter's work per captured block at 192 kHz, as its capture thread runs it: every reading
// from both channels, the tone and its harmonics fitted by least squares, the A and C weighting
// filters of Leq (BM_MeterBlock/N, for the block lengths of the three integration times at that
// rate, 32768, 131072 and 262144 frames, as long as at 48 kHz). Beside it the reference
// BM_PerBinMeter/N: what a meter that reads everything per bin must do at the least, FFTW's
// transforms of both Hann-windowed channels and one pass of powers and weighted sums over the
// bins. The counter "xRealtime" is the audio time analysed per second of computation (above 1 the
// meter keeps up with the capture); the lines after the table give each block's time beside the
// block's duration and the ratio of the two benchmarks.
#include "dsp/Meterblock.h"

#include <benchmark/benchmark.h>
#include <fftw3.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <numbers>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr double Rate = 192000;

// A 997.3 Hz tone at -6 dBFS with 1 % of second and third harmonic and noise 90 dB below, on both
// channels (B shifted), as decoded 16-bit words.
std::vector<qint32> DistortedTone(int n)
{
    std::mt19937 gen(9);
    std::normal_distribution<double> noise(0, 3e-5);
    std::vector<qint32> x(2 * std::size_t(n));
    for (int i = 0; i < n; ++i) {
        for (int ch = 0; ch < 2; ++ch) {
            const double p = 2 * std::numbers::pi * 997.3 * i / Rate + ch;
            const double v = 0.5 * (std::sin(p) + 0.006 * std::sin(2 * p) + 0.008 * std::sin(3 * p)) + noise(gen);
            x[2 * std::size_t(i) + std::size_t(ch)] = qint32(std::lround(v * 32767) * 65536 / 32767);
        }
    }
    return x;
}

void SetRealtime(benchmark::State &state, int n)
{
    state.counters["xRealtime"] = benchmark::Counter(n / Rate, benchmark::Counter::kIsIterationInvariantRate);
}

void BM_MeterBlock(benchmark::State &state)
{
    const int n = int(state.range(0));
    const std::vector<qint32> block = DistortedTone(n);
    meterblocksettings settings;
    settings.sampleRate = Rate;
    meterstate meter;
    MultimeterReadings readings;
    ComputeMeterBlock(block, n, settings, meter, readings);  // twiddle tables outside the timing
    for (auto _ : state) {
        benchmark::DoNotOptimize(ComputeMeterBlock(block, n, settings, meter, readings));
        benchmark::ClobberMemory();
    }
    SetRealtime(state, n);
}

void BM_PerBinMeter(benchmark::State &state)
{
    const int n = int(state.range(0));
    const std::vector<qint32> block = DistortedTone(n);
    float *in = fftwf_alloc_real(std::size_t(n));
    fftwf_complex *out = fftwf_alloc_complex(std::size_t(n / 2 + 1));
    const fftwf_plan plan = fftwf_plan_dft_r2c_1d(n, in, out, FFTW_ESTIMATE);
    const std::size_t frames = std::size_t(n), bins = frames / 2 + 1;
    std::vector<double> window(frames), a(bins), c(bins);
    for (int j = 0; j < n; ++j)
        window[std::size_t(j)] = 0.5 + 0.5 * std::cos((j - n / 2) * std::numbers::pi / (n / 2));
    for (int k = 0; k <= n / 2; ++k) {
        a[std::size_t(k)] = AWeightingPower(k * Rate / n);
        c[std::size_t(k)] = CWeightingPower(k * Rate / n);
    }
    for (auto _ : state) {
        double sums[4] = {};
        for (int ch = 0; ch < 2; ++ch) {
            for (int j = 0; j < n; ++j)
                in[j] = float(window[std::size_t(j)] * block[2 * std::size_t(j) + std::size_t(ch)] / n);
            fftwf_execute(plan);
            double peak = 0;
            for (int k = 0; k <= n / 2; ++k) {
                const double p = double(out[k][0]) * out[k][0] + double(out[k][1]) * out[k][1];
                sums[0] += p;
                sums[1] += a[std::size_t(k)] * p;
                sums[2] += c[std::size_t(k)] * p;
                peak = std::max(peak, p);
            }
            sums[3] += peak;
        }
        benchmark::DoNotOptimize(sums);
    }
    SetRealtime(state, n);
    fftwf_destroy_plan(plan);
    fftwf_free(out);
    fftwf_free(in);
}

// The console table, and each benchmark's time per block kept for the ratios.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run> &runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run &run : runs)
            if (run.run_type == Run::RT_Iteration && run.iterations > 0)
                seconds[run.benchmark_name()] = run.real_accumulated_time / double(run.iterations);
    }
    std::map<std::string, double> seconds;
};

}  // namespace

int main(int argc, char **argv)
{
    const int lengths[] = {MeterBlockLength(0, Rate), MeterBlockLength(1, Rate), MeterBlockLength(2, Rate)};
    for (const int n : lengths) {
        benchmark::RegisterBenchmark("BM_MeterBlock", BM_MeterBlock)->Arg(n)->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark("BM_PerBinMeter", BM_PerBinMeter)->Arg(n)->Unit(benchmark::kMillisecond);
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    for (const int n : lengths) {
        const std::string arg = "/" + std::to_string(n);
        const auto ours = reporter.seconds.find("BM_MeterBlock" + arg);
        const auto reference = reporter.seconds.find("BM_PerBinMeter" + arg);
        if (ours == reporter.seconds.end() || reference == reporter.seconds.end() || !(reference->second > 0))
            continue;
        std::printf("N %6d at %.0f Hz: %.3f ms per block of %.1f ms, %.1fx real time; %.1fx the per-bin reference\n", n,
                    Rate, ours->second * 1e3, n / Rate * 1e3, n / Rate / ours->second, ours->second / reference->second);
    }
    benchmark::Shutdown();
    fftwf_cleanup();
    return 0;
}
