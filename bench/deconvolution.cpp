// The impulse-response deconvolution of a whole recording, for 48 kHz with the 16K response
// (M = 2^18) and 192 kHz with the 128K response (9 s of recording, M = 2^22):
// BM_Deconvolve/<rate>/<fft size index> beside the reference, in interleaved rounds
// (bench/Sidebyside.h). The reference does the same job the plain way with FFTW plans
// (FFTW_ESTIMATE: measuring at these lengths takes minutes, and a first measurement could not wait
// for it): the inverse filter and the recording each through an r2c transform, their product back
// through c2r, the peak found and the response cut and scaled around it, and the stimulus's energy
// summed for the reference level.
// BM_FirstDeconvolution, registered first, is the first measurement of the largest case in the
// process, when no transform of its length has been made yet (the reference plans its transforms
// then), against the later ones: the goal is well under 0.2 s. As in the instrument, the
// preparation (PrepareDeconvolution: the work arrays' memory and the tables; ImpulseWireResponse:
// the instrument's own response to a wire, made once per rate and size) runs while the recording
// does; its time is reported apart (ours_prepare_ms), the first deconvolution after it is
// ours_first_ms.
// BM_MeasurementResponse/<rate>/<fft size index>: everything the instrument computes from a
// recording before the response is shown: the deconvolution (with the recording's noise), the
// lead-in correction worked out for it, the frequency response (whole response, rectangular) and
// the band it reads, the step response and the frequency plot's traces, beside the same reference.
#include "bench/Sidebyside.h"
#include "dsp/Impulseresponse.h"

#include <benchmark/benchmark.h>
#include <fftw3.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <memory>
#include <vector>

namespace {

// A logarithmic sweep of 2^index s from 5 Hz to half the rate, then 1 s of silence, as normalised
// 16-bit words; the recording, on both channels, is what a device with a loudspeaker's slow low end
// (a second-order high pass at 100 Hz, Q 0.7071) makes of it, 100 samples late, one period of it
// played over and over.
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
    const double w0 = 2 * M_PI * 100 / rate, alpha = std::sin(w0) / (2 * 0.7071), c = std::cos(w0);
    const double b0 = (1 + c) / 2 / (1 + alpha), b1 = -(1 + c) / (1 + alpha), a1 = -2 * c / (1 + alpha),
                 a2 = (1 - alpha) / (1 + alpha);
    double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
    std::vector<double> out(static_cast<std::size_t>(frames));
    for (int period = 0; period < 2; ++period)
        for (std::int64_t n = 0; n < frames; ++n) {
            const double x = s.stimulus[std::size_t(n)], y = b0 * x + b1 * x1 + b0 * x2 - a1 * y1 - a2 * y2;
            x2 = x1;
            x1 = x;
            y2 = y1;
            y1 = y;
            out[std::size_t(n)] = y;
        }
    s.recording.assign(std::size_t(2 * frames), 0);
    for (std::int64_t n = 0; n < frames; ++n) {
        const int32_t v = int32_t(std::lround(out[std::size_t((n + frames - 100) % frames)]));
        s.recording[std::size_t(2 * n)] = s.recording[std::size_t(2 * n + 1)] = v;
    }
    return s;
}

ImpulseParameters Parameters(double rate, int index)
{
    ImpulseParameters p;
    p.sampleRate = rate;
    p.fftSizeIndex = index;
    p.stopFrequency = rate / 2;
    return p;
}

// The reference deconvolution; the plans are made on first use (of a length) and kept.
struct Reference {
    int m = 0;
    float *filter = nullptr, *recording = nullptr;
    fftwf_complex *g = nullptr, *x = nullptr;
    fftwf_plan forwardG = nullptr, forwardX = nullptr, inverse = nullptr;

    ~Reference()
    {
        for (fftwf_plan p : {forwardG, forwardX, inverse})
            if (p)
                fftwf_destroy_plan(p);
        fftwf_free(filter);
        fftwf_free(recording);
        fftwf_free(g);
        fftwf_free(x);
    }

    std::vector<float> Run(const ImpulseParameters &p, const Signals &s)
    {
        const std::int64_t f = std::int64_t(s.stimulus.size()), frames = std::int64_t(s.recording.size()) / 2;
        const std::int64_t silence = std::int64_t(p.sampleRate * p.postSilence);
        if (m != DeconvolutionLength(frames)) {
            m = DeconvolutionLength(frames);
            filter = fftwf_alloc_real(std::size_t(m));
            recording = fftwf_alloc_real(std::size_t(m));
            g = fftwf_alloc_complex(std::size_t(m) / 2 + 1);
            x = fftwf_alloc_complex(std::size_t(m) / 2 + 1);
            forwardG = fftwf_plan_dft_r2c_1d(m, filter, g, FFTW_ESTIMATE);
            forwardX = fftwf_plan_dft_r2c_1d(m, recording, x, FFTW_ESTIMATE);
            inverse = fftwf_plan_dft_c2r_1d(m, g, filter, FFTW_ESTIMATE);
        }
        const std::int64_t used = std::min<std::int64_t>(frames, m);
        std::fill(filter, filter + m, 0.0f);
        std::fill(recording, recording + m, 0.0f);
        const double step = std::pow(0.5, std::log2(p.stopFrequency / p.startFrequency) / double(f - silence));
        double envelope = 1;
        for (std::int64_t j = 0; j < std::min(f, used); ++j) {
            double v = s.stimulus[std::size_t(f - 1 - j)];
            if (j >= silence) {
                v *= envelope;
                envelope *= step;
            }
            filter[j] = float(v);
        }
        for (std::int64_t i = 0; i < used; ++i)
            recording[i] = float(s.recording[2 * std::size_t(i)]);
        fftwf_execute(forwardG);
        fftwf_execute(forwardX);
        for (int k = 0; k <= m / 2; ++k) {
            const std::complex<float> c = std::complex<float>(g[k][0], g[k][1]) * std::complex<float>(x[k][0], x[k][1]);
            g[k][0] = c.real() / float(m);
            g[k][1] = c.imag() / float(m);
        }
        fftwf_execute(inverse);
        int peak = 0;
        for (int i = 1; i < m; ++i)
            if (std::abs(filter[i]) > std::abs(filter[peak]))
                peak = i;
        const int n = ImpulseLength(p.fftSizeIndex);
        const std::int64_t start = std::int64_t(peak) - std::int64_t(p.sampleRate * EffectiveImpulseDelay(p.impulseDelay, n, p.sampleRate));
        const float scale = 32767.0f / std::abs(filter[peak]);
        std::vector<float> response(std::size_t(n), 0.0f);
        for (int i = 0; i < n; ++i)
            if (start + i >= 0 && start + i < m)
                response[std::size_t(i)] = filter[start + i] * scale;
        double energy = 0;
        for (int32_t v : s.stimulus)
            energy += double(v) * v;
        benchmark::DoNotOptimize(energy);
        return response;
    }
};

void BM_FirstDeconvolution(benchmark::State &state)
{
    const ImpulseParameters p = Parameters(double(state.range(0)), int(state.range(1)));
    const Signals s = Make(p.sampleRate, p.fftSizeIndex);
    Reference reference;
    for (auto _ : state) {
        const auto ours = [&] {
            const DeconvolutionResult r = DeconvolveImpulse(p, s.stimulus, 1, s.recording, 2);
            if (!r.valid())
                state.SkipWithError("deconvolution failed");
        };
        const auto theirs = [&] { benchmark::DoNotOptimize(reference.Run(p, s).data()); };
        const double prepare = bench::Seconds([&] {
            if (!PrepareDeconvolution(std::int64_t(s.recording.size() / 2)) || !ImpulseWireResponse(p))
                state.SkipWithError("preparation failed");
        });
        const double first = bench::Seconds(ours), referenceFirst = bench::Seconds(theirs);
        double later = 1e9, referenceLater = 1e9;
        for (int k = 0; k < 3; ++k) {
            later = std::min(later, bench::Seconds(ours));
            referenceLater = std::min(referenceLater, bench::Seconds(theirs));
        }
        state.counters["ours_prepare_ms"] = prepare * 1e3;
        state.counters["ours_first_ms"] = first * 1e3;
        state.counters["ours_ms"] = later * 1e3;
        state.counters["ref_first_ms"] = referenceFirst * 1e3;
        state.counters["ref_ms"] = referenceLater * 1e3;
        state.counters["ratio_first"] = first / referenceFirst;
    }
}

void BM_Deconvolve(benchmark::State &state)
{
    const ImpulseParameters p = Parameters(double(state.range(0)), int(state.range(1)));
    const Signals s = Make(p.sampleRate, p.fftSizeIndex);
    Reference reference;
    reference.Run(p, s);
    // Made while the recording runs, as in the instrument.
    if (!ImpulseWireResponse(p))
        state.SkipWithError("the wire's response cannot be made");
    bench::SideBySide(
        state,
        [&] {
            const DeconvolutionResult r = DeconvolveImpulse(p, s.stimulus, 1, s.recording, 2);
            benchmark::DoNotOptimize(r.impulseResponse.data());
        },
        [&] { benchmark::DoNotOptimize(reference.Run(p, s).data()); });
    state.counters["M"] = DeconvolutionLength(std::int64_t(s.stimulus.size()));
}

}  // namespace

// The instrument's work on a deconvolved response: the lead-in correction, the frequency response
// with the band it reads, the step response and the traces.
void RespondTo(const DeconvolutionResult &r, const ImpulseParameters &p, const ImpulseWire &wire)
{
    std::vector<float> re, im;
    int start = 0, end = 0;
    const ImpulseLeadIn leadIn = WorkOutImpulseLeadIn(r.impulseResponse, wire);
    ImpulseReadBand band;
    ComputeFrequencyResponse(r.impulseResponse, start, end, 0, r.referenceLevel, re, im, &wire, &leadIn, r.noisePower,
                             &band);
    benchmark::DoNotOptimize(ComputeStepResponse(r.impulseResponse, p.sampleRate).data());
    ResponseTraceSettings traces;
    traces.sampleRate = p.sampleRate;
    benchmark::DoNotOptimize(BuildResponseTraces(re, im, {}, traces).magnitude.data());
}

void BM_MeasurementResponse(benchmark::State &state)
{
    const ImpulseParameters p = Parameters(double(state.range(0)), int(state.range(1)));
    const Signals s = Make(p.sampleRate, p.fftSizeIndex);
    Reference reference;
    reference.Run(p, s);
    // Made while the recording runs, as in the instrument.
    const std::shared_ptr<const ImpulseWire> wire = ImpulseWireResponse(p);
    if (!wire)
        state.SkipWithError("the wire's response cannot be made");
    bench::SideBySide(
        state,
        [&] {
            const DeconvolutionResult r = DeconvolveImpulse(p, s.stimulus, 1, s.recording, 2);
            if (wire)
                RespondTo(r, p, *wire);
        },
        [&] { benchmark::DoNotOptimize(reference.Run(p, s).data()); });
}

BENCHMARK(BM_FirstDeconvolution)->Args({192000, 3})->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Deconvolve)->Args({48000, 0})->Args({192000, 3})->Iterations(7)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MeasurementResponse)->Args({48000, 0})->Iterations(41)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MeasurementResponse)->Args({192000, 3})->Iterations(9)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
