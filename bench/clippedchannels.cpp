// The overload check every captured block goes through (ClippedChannels), on one second of
// two-channel audio at 48 kHz.
//
// BM_ClippedChannels/bits/signal, in 16-, 24- and 32-bit words, beside what the capture itself does
// with every sample of the block at the least: decoding it into the full-scale doubles the loopback
// and the instruments work in (DecodeWaveFrames). Signals: 0 a 997 Hz tone at -6 dBFS, far from the
// ends of the range; 1 a 5 kHz tone at full scale, whose peaks reach an end on single samples, each
// judged; 2 the same tone 0.05 dB beyond full scale, clipped too little to be told, so that every
// clipped peak is judged and none ends the search. The counters give each side's time per sample in
// nanoseconds and "ratio", the check's time over the decoding's.
//
// BM_ClippedWorst/source/signal/frames: the signals that put the most samples alone at an end, each
// of them judged, beside a plain scan of the same samples (the simplest loop that finds a sample at
// an end of the word), the second checked in blocks of 48000 frames, or of 4096 or 256 as a sound
// server's periods come. Sources, how the words are made: 8, 16, 24, 32 a converter as wide as the word; 24c16,
// 32c16, 32c24 a narrower converter's codes left-aligned in the word; 32float a floating-point sound
// server's samples (a float's 24-bit mantissa) rounded into 32-bit words. Full scale is the top code
// plus one (the loopback's), so that a clean crest rests on the top and its trough on the bottom;
// from floats it is 1.0. Signals:
//   quarter, third     a clean full-scale tone at exactly a quarter or a third of the rate, its
//                      crests on samples: an end every two or three samples, the worst of them
//   quarter~, third~   the same 0.05 dB beyond full scale, its crests 0.1 rad off the samples:
//                      clipped on single samples too little to be told
//   near4, near3       a clean full-scale tone at 0.2495 and 0.333 of the rate, crests drifting
//   drift              a clean full-scale tone about a quarter of the rate whose phase wanders
//                      slowly, its crests near samples throughout
//   noise              Gaussian noise at -6 dBFS RMS, clamped at the ends
//   alternate          an end on every other sample, the others anywhere in the range
//   pairs              the top held on two samples, then 20 codes below it on two, over and over
//   square, dc         a full-scale square wave of 1 kHz; the top held throughout
//   clips              "quarter" that from 90 % of the second on is 3 dB beyond full scale, its
//                      crests 0.3 rad off the samples: clipped on single samples from within a block
//   retune             "quarter" for half the second, then "third"
//   hops               "quarter" whose phase steps by 0.05 rad every 100 samples
//   settles            "quarter" for a tenth of the second, then "drift"
// "told" is the mask of channels the check tells clipped in any block; it must not change between
// versions.
#include "platform/Wavedevicesamples.h"

#include "Sidebyside.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <numbers>
#include <random>
#include <string>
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

struct Source {
    const char *name;
    int word, width;
    bool fromFloat;
};
const Source Sources[] = {{"8", 8, 8, false},      {"16", 16, 16, false},   {"24", 24, 24, false},
                          {"24c16", 24, 16, false}, {"32", 32, 32, false},   {"32c16", 32, 16, false},
                          {"32c24", 32, 24, false}, {"32float", 32, 32, true}};

// A signal's value at sample n of channel c, in full scale.
struct Signal {
    const char *name;
    // n, c, and one code of the converter in full scale.
    std::function<double(int n, int c, double code)> at;
};

const std::vector<Signal> &Signals()
{
    static const std::vector<Signal> all = [] {
        constexpr double pi = std::numbers::pi;
        const double over = std::pow(10.0, 0.05 / 20);
        // Noise drawn once, the same for every source.
        std::vector<double> noise(2 * std::size_t(Frames)), anywhere(2 * std::size_t(Frames));
        std::mt19937 random(5);
        std::normal_distribution<double> gauss(0, 0.5);
        std::uniform_real_distribution<double> uniform(-1, 1);
        for (std::size_t k = 0; k < noise.size(); ++k) {
            noise[k] = gauss(random);
            anywhere[k] = uniform(random);
        }
        return std::vector<Signal>{
            {"quarter", [](int n, int c, double) { return std::cos(pi / 2 * n + pi * c); }},
            {"third", [](int n, int c, double) { return std::cos(2 * pi / 3 * n + 2 * pi / 3 * c); }},
            {"quarter~", [over](int n, int c, double) { return over * std::cos(pi / 2 * n + 0.1 + pi * c); }},
            {"third~", [over](int n, int c, double) { return over * std::cos(2 * pi / 3 * n + 0.1 + 2 * pi / 3 * c); }},
            {"near4", [](int n, int c, double) { return std::cos(2 * pi * 0.2495 * n + c); }},
            {"near3", [](int n, int c, double) { return std::cos(2 * pi * 0.333 * n + c); }},
            {"drift", [](int n, int c, double) { return std::cos(pi / 2 * n + 0.02 * std::sin(2 * pi * 3 * n / Rate) + pi * c); }},
            {"noise", [noise](int n, int c, double) { return noise[2 * std::size_t(n) + std::size_t(c)]; }},
            {"alternate", [anywhere](int n, int c, double) { return n % 2 == 0 ? 2.0 : anywhere[2 * std::size_t(n) + std::size_t(c)]; }},
            {"pairs", [](int n, int, double code) { return n % 4 < 2 ? 1.0 : 1 - 20 * code; }},
            {"square", [](int n, int c, double) { return (n / 24 + c) % 2 == 0 ? 1.0 : -1.0; }},
            {"dc", [](int, int, double) { return 1.0; }},
            {"clips", [](int n, int c, double) {
                 return n < Frames * 9 / 10 ? std::cos(pi / 2 * n + pi * c) : std::sqrt(2.0) * std::cos(pi / 2 * n + 0.3 + pi * c);
             }},
            {"retune", [](int n, int c, double) {
                 return n < Frames / 2 ? std::cos(pi / 2 * n + pi * c) : std::cos(2 * pi / 3 * n + 2 * pi / 3 * c);
             }},
            {"hops", [](int n, int c, double) { return std::cos(pi / 2 * n + 0.05 * (n / 100) + pi * c); }},
            {"settles", [](int n, int c, double) {
                 const double wander = n < Frames / 10 ? 0 : 0.02 * std::sin(2 * pi * 3 * n / Rate);
                 return std::cos(pi / 2 * n + wander + pi * c);
             }},
        };
    }();
    return all;
}

std::vector<char> WorstBlock(const Source &s, const Signal &signal)
{
    const int bytes = s.word / 8;
    std::vector<char> raw(std::size_t(Frames) * 2 * std::size_t(bytes));
    for (int n = 0; n < Frames; ++n) {
        for (int c = 0; c < 2; ++c) {
            const double x = signal.at(n, c, std::ldexp(1.0, 1 - (s.fromFloat ? 24 : s.width)));
            qint64 v = 0;
            if (s.fromFloat) {
                const double full = std::ldexp(1.0, s.word - 1);
                v = std::clamp<qint64>(std::llround(double(float(x)) * full), qint64(-full), qint64(full) - 1);
            } else {
                const double full = std::ldexp(1.0, s.width - 1);
                v = qint64(std::clamp(std::nearbyint(x * full), -full, full - 1)) * (qint64(1) << (s.word - s.width));
            }
            const quint64 stored = quint64(s.word == 8 ? v + 128 : v);
            for (int k = 0; k < bytes; ++k)
                raw[(std::size_t(n) * 2 + std::size_t(c)) * std::size_t(bytes) + std::size_t(k)] = char(quint8(stored >> (8 * k)));
        }
    }
    return raw;
}

// The simplest loop that finds a sample at an end of the word, in each channel.
template <int Bits> quint32 PlainScanOf(const unsigned char *raw, qint64 frames)
{
    constexpr int bytes = Bits / 8;
    constexpr qint32 top = qint32((qint64(1) << (Bits - 1)) - 1), bottom = -top - 1;
    quint32 mask = 0;
    for (int c = 0; c < 2; ++c) {
        int found = 0;
        for (qint64 i = 0; i < frames; ++i) {
            const unsigned char *p = raw + (2 * i + c) * bytes;
            qint32 v = 0;
            if constexpr (Bits == 8) {
                v = qint32(p[0]) - 128;
            } else if constexpr (Bits == 16) {
                qint16 w;
                std::memcpy(&w, p, 2);
                v = w;
            } else if constexpr (Bits == 24) {
                v = qint32((quint32(p[0]) | quint32(p[1]) << 8 | quint32(p[2]) << 16) << 8) >> 8;
            } else {
                std::memcpy(&v, p, 4);
            }
            found |= int(v == top) | int(v == bottom);
        }
        mask |= found ? 1u << c : 0;
    }
    return mask;
}

quint32 PlainScan(const char *raw, int bits, qint64 frames)
{
    const auto *p = reinterpret_cast<const unsigned char *>(raw);
    switch (bits) {
    case 8:
        return PlainScanOf<8>(p, frames);
    case 16:
        return PlainScanOf<16>(p, frames);
    case 24:
        return PlainScanOf<24>(p, frames);
    default:
        return PlainScanOf<32>(p, frames);
    }
}

void BM_ClippedWorst(benchmark::State &state, const Source &s, const Signal &signal, int block)
{
    const WAVEFORMATEX f = Stereo(s.word);
    const std::vector<char> raw = WorstBlock(s, signal);
    quint32 told = 0, found = 0;
    // Each side over the second in blocks.
    const auto blocks = [&](const auto &check) {
        quint32 mask = 0;
        for (int first = 0; first < Frames; first += block)
            mask |= check(raw.data() + std::size_t(first) * f.nBlockAlign, std::min(block, Frames - first));
        return mask;
    };
    bench::SideBySide(
        state, [&] { told = blocks([&](const char *p, int n) { return ClippedChannels(p, f, n); }); },
        [&] { found |= blocks([&](const char *p, int n) { return PlainScan(p, s.word, n); }); });
    benchmark::DoNotOptimize(found);
    state.counters["told"] = told;
    state.counters["ours_ns_per_sample"] = state.counters["ours_ms"] * 1e6 / (2.0 * Frames);
    state.counters["ref_ns_per_sample"] = state.counters["ref_ms"] * 1e6 / (2.0 * Frames);
}

}  // namespace

int main(int argc, char **argv)
{
    for (const int block : {Frames, 4096, 256})
        for (const Source &s : Sources)
            for (const Signal &signal : Signals())
                benchmark::RegisterBenchmark(
                    (std::string("BM_ClippedWorst/") + s.name + "/" + signal.name + "/" + std::to_string(block)).c_str(),
                    [&s, &signal, block](benchmark::State &state) { BM_ClippedWorst(state, s, signal, block); })
                    ->Unit(benchmark::kMillisecond);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
