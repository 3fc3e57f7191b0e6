// The multimeter's work per captured block at 192 kHz, as its capture thread runs it: every reading
// from both channels, the tone and its harmonics fitted by least squares, the A and C weighting
// filters of Leq (BM_MeterBlock/N, for the block lengths of the three integration times at that
// rate, 32768, 131072 and 262144 frames, as long as at 48 kHz), side by side in interleaved rounds
// (bench/Sidebyside.h, timed in the thread's processor time) with the reference: what a meter that reads everything per bin must do at
// the least, FFTW's transforms of both Hann-windowed channels and one pass of powers and weighted
// sums over the bins. "ratio" is ours over the reference (minima; "ratio_median" of the medians),
// the figure to compare between versions, as whatever else the machine does falls on both alike;
// the lines after the table give each block's time beside the block's duration.
//
// Beside the distorted tone, the signals that leave the meter most peaks to choose the fundamental
// from, where a choice the fit takes long over costs many times the block: 31 equal tones on the
// third-octave centres from 20 Hz to 20 kHz (BM_MeterBlockMultitone), 400 equal tones over the
// whole band (BM_MeterBlockEqualPeaks) and white noise, whose strongest bins are many and nearly
// equal (BM_MeterBlockNoise).
#include "bench/Sidebyside.h"
#include "dsp/Meterblock.h"

#include <benchmark/benchmark.h>
#include <fftw3.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <numbers>
#include <random>
#include <string>
#include <time.h>
#include <utility>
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

// n frames of v(i, channel) on both channels, as decoded 16-bit words (clipped at full scale).
template <typename Signal> std::vector<qint32> Words(int n, Signal &&v)
{
    std::vector<qint32> x(2 * std::size_t(n));
    for (int i = 0; i < n; ++i)
        for (int ch = 0; ch < 2; ++ch)
            x[2 * std::size_t(i) + std::size_t(ch)] =
                qint32(std::lround(std::clamp(v(i, ch), -1.0, 1.0) * 32767) * 65536 / 32767);
    return x;
}

// Equal tones at these frequencies, each at `amplitude` of full scale, at phases of their own (B
// shifted).
std::vector<qint32> EqualTones(int n, const std::vector<double> &frequencies, double amplitude)
{
    std::mt19937 gen(5);
    std::uniform_real_distribution<double> phase(0, 2 * std::numbers::pi);
    std::vector<double> phases(frequencies.size());
    for (double &p : phases)
        p = phase(gen);
    return Words(n, [&](int i, int ch) {
        double v = 0;
        for (std::size_t k = 0; k < frequencies.size(); ++k)
            v += std::sin(2 * std::numbers::pi * frequencies[k] * i / Rate + phases[k] + ch);
        return amplitude * v;
    });
}

// 31 tones on the third-octave centres from 20 Hz to 20 kHz.
std::vector<qint32> Multitone(int n)
{
    std::vector<double> f;
    for (int band = -17; band <= 13; ++band)
        f.push_back(1000 * std::pow(10.0, band / 10.0));
    return EqualTones(n, f, 0.03);
}

// 400 tones from 30 Hz to 60 kHz, evenly apart on a log scale, most of them between bins.
std::vector<qint32> EqualPeaks(int n)
{
    std::vector<double> f;
    for (int k = 0; k < 400; ++k)
        f.push_back(30 * std::pow(2000.0, k / 399.0));
    return EqualTones(n, f, 0.004);
}

// White noise of 0.1 of full scale RMS.
std::vector<qint32> WhiteNoise(int n)
{
    std::mt19937 gen(3);
    std::normal_distribution<double> noise(0, 0.1);
    return Words(n, [&](int, int) { return noise(gen); });
}

// The processor time one call of job takes on this thread: on a machine busy with other work a
// block's wall time holds the time it waited for a core, its processor time does not.
template <typename Job> double CpuSeconds(Job &&job)
{
    const auto now = [] {
        timespec t{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
        return double(t.tv_sec) + 1e-9 * double(t.tv_nsec);
    };
    const double start = now();
    job();
    benchmark::ClobberMemory();
    return now() - start;
}

// The reference: FFTW's transforms of both Hann-windowed channels, powers, weighted sums and peak.
class PerBinMeter {
public:
    PerBinMeter(const std::vector<qint32> &block, int n)
        : block(block), n(n), in(fftwf_alloc_real(std::size_t(n))), out(fftwf_alloc_complex(std::size_t(n / 2 + 1))),
          plan(fftwf_plan_dft_r2c_1d(n, in, out, FFTW_ESTIMATE)), window(std::size_t(n)), a(std::size_t(n / 2 + 1)),
          c(std::size_t(n / 2 + 1))
    {
        for (int j = 0; j < n; ++j)
            window[std::size_t(j)] = 0.5 + 0.5 * std::cos((j - n / 2) * std::numbers::pi / (n / 2));
        for (int k = 0; k <= n / 2; ++k) {
            a[std::size_t(k)] = AWeightingPower(k * Rate / n);
            c[std::size_t(k)] = CWeightingPower(k * Rate / n);
        }
    }
    ~PerBinMeter()
    {
        fftwf_destroy_plan(plan);
        fftwf_free(out);
        fftwf_free(in);
    }
    PerBinMeter(const PerBinMeter &) = delete;
    PerBinMeter &operator=(const PerBinMeter &) = delete;

    void Run()
    {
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

private:
    const std::vector<qint32> &block;
    int n;
    float *in;
    fftwf_complex *out;
    fftwf_plan plan;
    std::vector<double> window, a, c;
};

// The meter's block of signal(n), n the benchmark's argument, beside the reference.
template <std::vector<qint32> (*Signal)(int)> void BM_Meter(benchmark::State &state)
{
    const int n = int(state.range(0));
    const std::vector<qint32> block = Signal(n);
    meterblocksettings settings;
    settings.sampleRate = Rate;
    meterstate meter;
    MultimeterReadings readings;
    ComputeMeterBlock(block, n, settings, meter, readings);  // twiddle tables outside the timing
    PerBinMeter reference(block, n);
    bench::Rounds(state, [&] {
        const double ours = CpuSeconds([&] { benchmark::DoNotOptimize(ComputeMeterBlock(block, n, settings, meter, readings)); });
        return std::make_pair(ours, CpuSeconds([&] { reference.Run(); }));
    });
}

// The console table, and each benchmark's counters kept for the lines after it.
class CountersReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run> &runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run &run : runs)
            if (run.run_type == Run::RT_Iteration && run.iterations > 0)
                for (const auto &[name, counter] : run.counters)
                    counters[run.benchmark_name()][name] = counter.value;
    }
    std::map<std::string, std::map<std::string, double>> counters;
};

}  // namespace

int main(int argc, char **argv)
{
    const int lengths[] = {MeterBlockLength(0, Rate), MeterBlockLength(1, Rate), MeterBlockLength(2, Rate)};
    const std::pair<const char *, void (*)(benchmark::State &)> signals[] = {
        {"BM_MeterBlock", BM_Meter<DistortedTone>},
        {"BM_MeterBlockMultitone", BM_Meter<Multitone>},
        {"BM_MeterBlockEqualPeaks", BM_Meter<EqualPeaks>},
        {"BM_MeterBlockNoise", BM_Meter<WhiteNoise>},
    };
    for (const auto &[name, bench] : signals)
        for (const int n : lengths)
            benchmark::RegisterBenchmark(name, bench)->Arg(n)->Unit(benchmark::kMillisecond);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    CountersReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    for (const auto &[name, bench] : signals)
        for (const int n : lengths) {
            const auto found = reporter.counters.find(std::string(name) + "/" + std::to_string(n));
            if (found == reporter.counters.end())
                continue;
            std::map<std::string, double> &c = found->second;
            const double block = n / Rate * 1e3;
            std::printf("%s N %6d at %.0f Hz: %.3f ms per block of %.1f ms (median %.3f), %.1fx real time; %.2fx the "
                        "per-bin reference (median %.2fx)\n",
                        name, n, Rate, c["ours_ms"], block, c["ours_median_ms"], block / c["ours_ms"], c["ratio"],
                        c["ratio_median"]);
        }
    benchmark::Shutdown();
    fftwf_cleanup();
    return 0;
}
