#pragma once
// Ours beside a reference, in interleaved rounds: every iteration of a benchmark's loop is one round
// that times our job and then the reference job, so that whatever else the machine does falls on
// both alike. The counters give each side's minimum and median over the rounds in milliseconds and
// the ratios ours / reference of the minima ("ratio") and of the medians ("ratio_median"); the
// time Google Benchmark reports is that of whole rounds.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <utility>
#include <vector>

namespace bench {

// Seconds one call of job takes, over `repeat` calls.
template <typename Job> double Seconds(Job &&job, int repeat = 1)
{
    const auto start = std::chrono::steady_clock::now();
    for (int k = 0; k < repeat; ++k)
        job();
    benchmark::ClobberMemory();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / repeat;
}

inline double Median(std::vector<double> v)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

inline void Report(benchmark::State &state, const std::vector<double> &ours, const std::vector<double> &reference)
{
    if (ours.empty() || reference.empty())
        return;
    const double oursMin = *std::min_element(ours.begin(), ours.end());
    const double referenceMin = *std::min_element(reference.begin(), reference.end());
    state.counters["ours_ms"] = oursMin * 1e3;
    state.counters["ours_median_ms"] = Median(ours) * 1e3;
    state.counters["ref_ms"] = referenceMin * 1e3;
    state.counters["ref_median_ms"] = Median(reference) * 1e3;
    state.counters["ratio"] = referenceMin > 0 ? oursMin / referenceMin : 0;
    state.counters["ratio_median"] = Median(reference) > 0 ? Median(ours) / Median(reference) : 0;
}

// A reference that is our job with one part done the reference's way: its time is ours less our
// part plus theirs, each side taken at its minimum (and again at its median) over the rounds, as
// single rounds of the parts are too short to subtract one by one.
inline void ReportReplaced(benchmark::State &state, const std::vector<double> &ours, const std::vector<double> &ourPart,
                           const std::vector<double> &theirPart)
{
    if (ours.empty())
        return;
    const auto min = [](const std::vector<double> &v) { return *std::min_element(v.begin(), v.end()); };
    const double reference = min(ours) - min(ourPart) + min(theirPart);
    const double referenceMedian = Median(ours) - Median(ourPart) + Median(theirPart);
    state.counters["ours_ms"] = min(ours) * 1e3;
    state.counters["ours_median_ms"] = Median(ours) * 1e3;
    state.counters["ref_ms"] = reference * 1e3;
    state.counters["ref_median_ms"] = referenceMedian * 1e3;
    state.counters["ratio"] = reference > 0 ? min(ours) / reference : 0;
    state.counters["ratio_median"] = referenceMedian > 0 ? Median(ours) / referenceMedian : 0;
}

// Rounds of `round`, which returns the seconds of our job and of the reference job.
template <typename Round> void Rounds(benchmark::State &state, Round &&round)
{
    std::vector<double> ours, reference;
    for (auto _ : state) {
        const std::pair<double, double> t = round();
        ours.push_back(t.first);
        reference.push_back(t.second);
    }
    Report(state, ours, reference);
}

// Rounds that time `ours` and then `reference`, each called `repeat` times.
template <typename Ours, typename Reference>
void SideBySide(benchmark::State &state, Ours &&ours, Reference &&reference, int repeat = 1)
{
    Rounds(state, [&] {
        const double a = Seconds(ours, repeat);
        return std::make_pair(a, Seconds(reference, repeat));
    });
}

}  // namespace bench
