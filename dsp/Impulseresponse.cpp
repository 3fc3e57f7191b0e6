#include "dsp/Impulseresponse.h"

#include "dsp/Blocklevels.h"
#include "dsp/Fourier.h"
#include "dsp/Spectrumops.h"
#include "dsp/Sweepwave.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <complex>
#include <cstring>
#include <deque>
#include <limits>
#include <memory>
#include <mutex>
#include <new>
#include <utility>

namespace {

constexpr double Pi = 3.14159265358979323846;
constexpr int MinTransformBits = 15;
constexpr int MaxTransformBits = 22;
constexpr int SmoothingBands[6] = {0, 48, 24, 12, 6, 3};
// A bin where the wire's response lies more than 20 dB below its largest lies outside what the sweep
// excites: there the response is read against that floor, not against the wire.
constexpr double ExcitedShareOfWire = 0.1;
// Passes that take off what the device made of the lead-in the response lost (below): as many as
// it takes until no bin that may be drawn (from the sweep's start, within 50 dB of the largest)
// moves by more than 0.3 % (0.03 dB), and at most 16. A device that rings near the sweep's start
// (a high pass at 8 Hz) takes 10, a loudspeaker's low end 5, a plain wire one.
constexpr int LeadInPasses = 16;
constexpr double LeadInSettled = 0.003, LeadInSettledSpan = 0.00316;
// The lead-in rings at the sweep's edges, where the wire falls off: the device's response that is
// taken to have made what it lost is read against the wire down to 40 dB below the wire's largest.
// Read against the 20 dB floor of the reading there, a device read weaker than it is left part of
// what it made of the lead-in in the response, up to 1.3 dB off in the last hundred hertz below
// half the rate.
constexpr double LeadInShareOfWire = 0.01;

// The sample of one channel of frame i.
int32_t ChannelSample(std::span<const int32_t> words, int channels, int channel, std::size_t frame)
{
    return words[frame * std::size_t(channels) + std::size_t(channel)];
}

int MicrophoneIndex(int channels, int microphoneChannel)
{
    return channels >= 2 && microphoneChannel == 1 ? 1 : 0;
}

bool UsableChannels(int channels)
{
    return channels == 1 || channels == 2;
}

// The index of the first of the values of largest magnitude (0 when none is above 0; values that
// are not a number are passed over): the largest magnitude first, in vectors, then where it is.
std::size_t FirstLoudest(const float *v, std::size_t n)
{
    typedef float F4 __attribute__((vector_size(16)));
    F4 top0 = {0, 0, 0, 0}, top1 = top0;
    std::size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        F4 a, b;
        std::memcpy(&a, v + i, sizeof a);
        std::memcpy(&b, v + i + 4, sizeof b);
        a = a < 0 ? -a : a;
        b = b < 0 ? -b : b;
        top0 = a > top0 ? a : top0;
        top1 = b > top1 ? b : top1;
    }
    float top = 0;
    for (int k = 0; k < 4; ++k)
        top = std::max({top, top0[k], top1[k]});
    for (; i < n; ++i)
        top = std::abs(v[i]) > top ? std::abs(v[i]) : top;
    if (!(top > 0))
        return 0;
    for (std::size_t k = 0; k < n; ++k)
        if (std::abs(v[k]) == top)
            return k;
    return 0;
}

// The deconvolution's four arrays of M values, kept from one measurement to the next: memory the
// process has not touched yet costs more to fault in than the transforms take, so a measurement
// finds the arrays of the one before in place.
struct Workspace {
    std::vector<float> zRe, zIm, spectrumRe, spectrumIm;
    std::size_t Capacity() const { return zRe.capacity(); }
};

// The arrays of the lead-in correction and of the frequency response for a response of n samples,
// kept alike.
struct LeadInWorkspace {
    std::vector<float> mRe, mIm, gRe, gIm, rRe, rIm;  // n / 2 + 1 bins each
    std::vector<float> aRe, aIm, bRe, bIm, sRe, sIm;  // n + 1 bins each (transforms of 2 n)
    std::vector<float> h, b, bw, smear, twice, scratch; // n, n, n, n, 2 n, 2 n samples
    std::vector<double> divisor, cutOff;                // n / 2 + 1 bins
    std::vector<char> excited;                         // n / 2 + 1 bins
    // What the lead-in correction reads from the wire alone for a cut: the lost lead-in's transform
    // (n + 1 bins) and conj(W) / (|W| floored |W|) of the cut wire (n / 2 + 1 bins), kept for the
    // wire of serial wireSerial (0: none), the cut and the length they were made for.
    std::vector<float> lostRe, lostIm, readRe, readIm;
    std::uint64_t wireSerial = 0;
    std::int64_t wireCut = 0;
    std::size_t wireLength = 0;
    std::size_t Capacity() const { return twice.capacity(); }

    void Size(std::size_t n)
    {
        for (std::vector<float> *v : {&mRe, &mIm, &gRe, &gIm, &rRe, &rIm})
            v->resize(n / 2 + 1);
        for (std::vector<float> *v : {&aRe, &aIm, &bRe, &bIm, &sRe, &sIm})
            v->resize(n + 1);
        for (std::vector<float> *v : {&h, &b, &bw, &smear})
            v->resize(n);
        twice.resize(2 * n);
        scratch.resize(2 * n);
        divisor.resize(n / 2 + 1);
        cutOff.resize(n / 2 + 1);
        excited.resize(n / 2 + 1);
        for (std::vector<float> *v : {&lostRe, &lostIm})
            v->resize(n + 1);
        for (std::vector<float> *v : {&readRe, &readIm})
            v->resize(n / 2 + 1);
    }
};

// The kept arrays of one kind for one computation, given back when it ends unless larger ones are
// kept. A computation running while another holds them makes its own.
template <class W> class KeptLoan {
public:
    KeptLoan()
    {
        const std::lock_guard<std::mutex> guard(Lock());
        w = std::move(Kept());
    }
    ~KeptLoan()
    {
        const std::lock_guard<std::mutex> guard(Lock());
        W &kept = Kept();
        if (kept.Capacity() < w.Capacity())
            kept = std::move(w);
    }
    KeptLoan(const KeptLoan &) = delete;
    KeptLoan &operator=(const KeptLoan &) = delete;

    W w;

private:
    static std::mutex &Lock()
    {
        static std::mutex lock;
        return lock;
    }
    static W &Kept()
    {
        static W *const kept = new W;
        return *kept;
    }
};
using WorkspaceLoan = KeptLoan<Workspace>;

}  // namespace

int ImpulseLength(int fftSizeIndex)
{
    return 1 << (14 + std::clamp(fftSizeIndex, 0, 3));
}

int DeconvolutionLength(std::int64_t frames)
{
    for (int e = MinTransformBits; e <= MaxTransformBits; ++e)
        if (2 * frames <= (std::int64_t(1) << e))
            return 1 << e;
    return 1 << MaxTransformBits;
}

double EffectiveImpulseDelay(double delay, int impulseLength, double sampleRate)
{
    if (!(delay > 0) || !std::isfinite(delay))
        delay = 0.003;
    if (sampleRate > 0 && impulseLength > 0 && delay * sampleRate >= impulseLength)
        delay = (impulseLength - 1) / sampleRate;
    return delay;
}

bool PrepareDeconvolution(std::int64_t frames)
{
    const std::size_t m = std::size_t(DeconvolutionLength(frames));
    try {
        WorkspaceLoan work;
        for (std::vector<float> *v : {&work.w.zRe, &work.w.zIm, &work.w.spectrumRe, &work.w.spectrumIm})
            if (v->size() < m)
                v->resize(m);  // new values are written: their memory is the process's from now on
    } catch (const std::bad_alloc &) {
        return false;
    }
    return fft_prepare_float(uint32_t(m));
}

namespace {

// The stimulus of the parameters deconvolved as DeconvolveImpulse does it, as far as the main peak:
// the linear convolution of the recording's microphone channel with the inverse filter, left in
// work.spectrumRe (M values), its first largest magnitude at peak.
struct convolution {
    ImpulseFailure failure = ImpulseFailure::None;
    int m = 0;
    std::int64_t peak = 0;
    double peakValue = 0;
};

bool UsableParameters(const ImpulseParameters &p)
{
    return p.sampleRate > 0 && std::isfinite(p.sampleRate) && p.startFrequency > 0 &&
           p.stopFrequency > p.startFrequency && p.postSilence >= 0 && std::isfinite(p.stopFrequency) &&
           std::isfinite(p.postSilence);
}

convolution Convolve(const ImpulseParameters &p, std::span<const int32_t> stimulus, int stimulusChannels,
                     std::span<const int32_t> recording, int recordingChannels, Workspace &work,
                     std::vector<float> *filterPower = nullptr, int filterLength = 0)
{
    convolution c;
    const double rate = p.sampleRate;
    if (!UsableParameters(p)) {
        c.failure = ImpulseFailure::BadParameters;
        return c;
    }
    const std::int64_t silence = std::int64_t(rate * p.postSilence);
    const std::int64_t f = stimulusChannels >= 1 ? std::int64_t(stimulus.size()) / stimulusChannels : 0;
    if (f < silence + 2) {
        c.failure = ImpulseFailure::NoStimulus;
        return c;
    }
    const std::int64_t frames = UsableChannels(recordingChannels) ? std::int64_t(recording.size()) / recordingChannels : 0;
    if (frames < 1) {
        c.failure = ImpulseFailure::NoRecording;
        return c;
    }
    const int mic = MicrophoneIndex(recordingChannels, p.microphoneChannel);
    bool silent = true;
    for (std::int64_t i = 0; i < frames && silent; ++i)
        silent = ChannelSample(recording, recordingChannels, mic, std::size_t(i)) == 0;
    if (silent) {
        c.failure = ImpulseFailure::SilentRecording;
        return c;
    }

    const int m = DeconvolutionLength(frames);
    c.m = m;
    // Both are powers of two: the filter's power is taken at every filterStep-th bin.
    int filterStep = 1;
    if (filterPower) {
        if (filterLength < 2 || filterLength > m || (filterLength & (filterLength - 1)) != 0)
            filterPower = nullptr;
        else
            filterPower->assign(std::size_t(filterLength) / 2 + 1, 0.0f);
        filterStep = m / std::max(filterLength, 1);
    }
    const std::int64_t used = std::min<std::int64_t>(frames, m);
    // Both real signals go into one complex transform: the inverse filter as the real part, the
    // recording as the imaginary part; their spectra are separated from its symmetry.
    std::vector<float> &zRe = work.zRe, &zIm = work.zIm;
    // Written below as far as each signal reaches, zero from there.
    zRe.resize(std::size_t(m));
    zIm.resize(std::size_t(m));
    // The inverse filter: the stimulus reversed; over the reversed sweep (after the reversed
    // silence) its amplitude falls from 1 at the stop frequency by half per octave of sweep.
    const std::int64_t sweepLength = f - silence;
    const double octavesPerSample = std::log2(p.stopFrequency / p.startFrequency) / double(sweepLength);
    const double step = std::pow(0.5, octavesPerSample);
    double envelope = 1;
    for (std::int64_t j = 0; j < std::min<std::int64_t>(f, used); ++j) {
        double g = ChannelSample(stimulus, stimulusChannels, 0, std::size_t(f - 1 - j));
        if (j >= silence) {
            g *= envelope;
            envelope *= step;
        }
        zRe[std::size_t(j)] = float(g);
    }
    for (std::int64_t i = 0; i < used; ++i)
        zIm[std::size_t(i)] = float(ChannelSample(recording, recordingChannels, mic, std::size_t(i)));
    std::fill(zRe.begin() + std::min<std::int64_t>(f, used), zRe.end(), 0.0f);
    std::fill(zIm.begin() + used, zIm.end(), 0.0f);

    std::vector<float> &spectrumRe = work.spectrumRe, &spectrumIm = work.spectrumIm;
    spectrumRe.resize(std::size_t(m));
    spectrumIm.resize(std::size_t(m));
    if (fft_float(uint32_t(m), 0, zRe.data(), zIm.data(), spectrumRe.data(), spectrumIm.data()) != 1) {
        c.failure = ImpulseFailure::BadParameters;
        return c;
    }
    // G[k] = (Z[k] + conj Z[-k]) / 2, X[k] = (Z[k] - conj Z[-k]) / 2i; C = G X, into zRe/zIm. C is
    // the spectrum of a real signal: bins 0 .. M / 2 are all the inverse needs.
    for (int k = 0; k <= m / 2; ++k) {
        const int mirror = k == 0 ? 0 : m - k;
        const double ar = spectrumRe[std::size_t(k)], ai = spectrumIm[std::size_t(k)];
        const double br = spectrumRe[std::size_t(mirror)], bi = spectrumIm[std::size_t(mirror)];
        const double gr = (ar + br) / 2, gi = (ai - bi) / 2;
        const double xr = (ai + bi) / 2, xi = (br - ar) / 2;
        if (filterPower && (k & (filterStep - 1)) == 0)
            (*filterPower)[std::size_t(k / filterStep)] = float(gr * gr + gi * gi);
        zRe[std::size_t(k)] = float(gr * xr - gi * xi);
        zIm[std::size_t(k)] = float(gr * xi + gi * xr);
    }
    std::vector<float> &r = spectrumRe;
    if (ifft_real_float(uint32_t(m), zRe.data(), zIm.data(), r.data(), spectrumIm.data()) != 1) {
        c.failure = ImpulseFailure::BadParameters;
        return c;
    }

    // The main peak: the first largest magnitude.
    c.peak = std::int64_t(FirstLoudest(r.data(), std::size_t(m)));
    c.peakValue = r[std::size_t(c.peak)];
    if (!(std::abs(c.peakValue) > 0) || !std::isfinite(c.peakValue))
        c.failure = ImpulseFailure::NoPeak;
    return c;
}

// The power of the recording's noise through the inverse filter in the bins 0 .. n / 2 of n points,
// as the response is scaled (filterPower: the filter's power there): from the second half of the
// stimulus's silence as the recording holds it (the sweep's end `sweepEnd` samples into a period of
// the stimulus, the convolution's main peak telling where its period starts), where nothing but the
// noise sounds any more (and what the device still rings of the sweep: a room's reverberation counts
// as noise), in Hann-windowed blocks half over each other, each without its mean; smoothed over
// about 1/8 octave. Empty when that part is shorter than 256 samples.
std::vector<float> NoiseOfSilence(std::span<const int32_t> recording, int recordingChannels, int microphoneChannel,
                                  const convolution &c, std::int64_t period, std::int64_t sweepEnd,
                                  std::span<const float> filterPower, int n, double scale)
{
    const std::int64_t frames = UsableChannels(recordingChannels) ? std::int64_t(recording.size()) / recordingChannels : 0;
    const std::int64_t silence = period - sweepEnd, quiet = silence / 2;
    if (frames < 1 || filterPower.size() != std::size_t(n) / 2 + 1)
        return {};
    std::size_t block = 4096;
    while (block > 256 && std::int64_t(block) > quiet)
        block /= 2;
    if (std::int64_t(block) > quiet)
        return {};
    // The recording's period starts where the peak lies past the filter's length.
    const std::int64_t delay = c.peak - (period - 1);
    const std::int64_t from = sweepEnd + silence - quiet + delay;
    const int mic = MicrophoneIndex(recordingChannels, microphoneChannel);
    std::vector<float> x(block), re(block / 2 + 1), im(block / 2 + 1);
    std::vector<double> window(block), power(block / 2 + 1, 0.0);
    double weights = 0;
    for (std::size_t i = 0; i < block; ++i) {
        window[i] = 0.5 - 0.5 * std::cos(2 * Pi * double(i) / double(block));
        weights += window[i] * window[i];
    }
    int blocks = 0;
    for (std::int64_t at = 0; at + std::int64_t(block) <= quiet; at += std::int64_t(block / 2)) {
        // Each block without its mean: an input's offset is no noise the response holds.
        std::int64_t frame = ((from + at) % frames + frames) % frames;
        double mean = 0;
        for (std::size_t i = 0; i < block; ++i, ++frame) {
            if (frame == frames)
                frame = 0;
            x[i] = float(ChannelSample(recording, recordingChannels, mic, std::size_t(frame)));
            mean += x[i];
        }
        mean /= double(block);
        for (std::size_t i = 0; i < block; ++i)
            x[i] = float((x[i] - mean) * window[i]);
        if (fft_real_float(uint32_t(block), x.data(), re.data(), im.data()) != 1)
            return {};
        for (std::size_t k = 0; k <= block / 2; ++k)
            power[k] += double(re[k]) * re[k] + double(im[k]) * im[k];
        ++blocks;
    }
    // Per bin of n points: the noise's density at the bin's frequency (the nearest block bin) times
    // the filter's power there, over n points.
    const std::size_t bins = std::size_t(n) / 2 + 1;
    std::vector<double> density(bins);
    for (std::size_t k = 0; k < bins; ++k) {
        const std::size_t j = std::min(block / 2, (k * block + std::size_t(n) / 2) / std::size_t(n));
        density[k] = power[j] / (weights * blocks) * filterPower[k] * double(n) * scale * scale;
    }
    std::vector<double> sum(bins + 1, 0.0);
    for (std::size_t k = 0; k < bins; ++k)
        sum[k + 1] = sum[k] + density[k];
    std::vector<float> smoothed(bins);
    for (std::size_t k = 0; k < bins; ++k) {
        const std::size_t half = std::max<std::size_t>(2, k / 16);
        const std::size_t lo = k > half ? k - half : 0, hi = std::min(bins, k + half + 1);
        smoothed[k] = float((sum[hi] - sum[lo]) / double(hi - lo));
    }
    return smoothed;
}

// The model stimulus is rendered at this amplitude (sample words): far above the recordings'
// quantisation, far below what the float transforms lose precision at.
constexpr double WireAmplitude = 1 << 20;
constexpr std::size_t KeptWires = 2;

struct wirekey {
    double rate, start, stop, post;
    int index;
    bool operator==(const wirekey &) const = default;
};

std::shared_ptr<const ImpulseWire> MakeWire(const ImpulseParameters &p)
{
    const double rate = p.sampleRate;
    const std::int64_t sweep = std::int64_t(std::floor(rate * double(1 << std::clamp(p.fftSizeIndex, 0, 3))));
    const std::int64_t silence = std::int64_t(rate * p.postSilence);
    std::vector<int32_t> stimulus(std::size_t(sweep + silence), 0);
    TSweepWave wave(p.startFrequency, p.stopFrequency, true, sweep, rate);
    double energy = 0;
    for (std::int64_t n = 0; n < sweep; ++n) {
        const int32_t v = int32_t(std::lround(wave.Next() * WireAmplitude));
        stimulus[std::size_t(n)] = v;
        energy += double(v) * v;
    }
    ImpulseParameters q = p;
    q.microphoneChannel = 0;
    WorkspaceLoan work;
    const convolution c = Convolve(q, stimulus, 1, stimulus, 1, work.w);
    if (c.failure != ImpulseFailure::None)
        return nullptr;
    static std::atomic<std::uint64_t> serials{0};
    auto wire = std::make_shared<ImpulseWire>();
    wire->serial = ++serials;
    const int n = ImpulseLength(p.fftSizeIndex);
    wire->response.assign(2 * std::size_t(n), 0.0f);
    const double scale = 32767.0 / std::abs(c.peakValue);
    const std::vector<float> &r = work.w.spectrumRe;
    wire->tail.assign(std::size_t(n), 0.0f);
    for (int i = 0; i < 3 * n; ++i) {
        const std::int64_t at = c.peak - n + i;
        if (at >= 0 && at < c.m)
            (i < 2 * n ? wire->response[std::size_t(i)] : wire->tail[std::size_t(i - 2 * n)]) =
                float(r[std::size_t(at)] * scale);
    }
    wire->sweepStart = p.startFrequency / rate;
    wire->unitPeak = std::abs(c.peakValue) / (WireAmplitude * WireAmplitude);
    wire->unitEnergy = energy / (WireAmplitude * WireAmplitude);
    return wire;
}

}  // namespace

std::shared_ptr<const ImpulseWire> ImpulseWireResponse(const ImpulseParameters &p)
{
    if (!UsableParameters(p))
        return nullptr;
    static std::mutex lock;
    static std::deque<std::pair<wirekey, std::shared_ptr<const ImpulseWire>>> kept;
    const wirekey key{p.sampleRate, p.startFrequency, p.stopFrequency, p.postSilence, std::clamp(p.fftSizeIndex, 0, 3)};
    const std::lock_guard<std::mutex> guard(lock);
    for (const auto &[k, wire] : kept)
        if (k == key)
            return wire;
    std::shared_ptr<const ImpulseWire> wire = MakeWire(p);
    if (wire) {
        kept.emplace_front(key, wire);
        if (kept.size() > KeptWires)
            kept.pop_back();
    }
    return wire;
}

DeconvolutionResult DeconvolveImpulse(const ImpulseParameters &p, std::span<const int32_t> stimulus,
                                      int stimulusChannels, std::span<const int32_t> recording,
                                      int recordingChannels)
{
    DeconvolutionResult result;
    const std::shared_ptr<const ImpulseWire> wire = ImpulseWireResponse(p);
    if (!wire) {
        result.failure = ImpulseFailure::BadParameters;
        return result;
    }
    WorkspaceLoan work;
    const int n = ImpulseLength(p.fftSizeIndex);
    std::vector<float> filterPower;
    const convolution c =
        Convolve(p, stimulus, stimulusChannels, recording, recordingChannels, work.w, &filterPower, n);
    if (c.failure != ImpulseFailure::None) {
        result.failure = c.failure;
        return result;
    }
    const double rate = p.sampleRate;
    const std::vector<float> &r = work.w.spectrumRe;
    result.impulseDelay = EffectiveImpulseDelay(p.impulseDelay, n, rate);
    result.peakIndex = c.peak;
    result.start = std::int64_t(std::trunc(double(c.peak) - rate * result.impulseDelay));
    result.impulseResponse.assign(std::size_t(n), 0.0f);
    const double scale = 32767.0 / std::abs(c.peakValue);
    result.tail.assign(std::size_t(n), 0.0f);
    for (int i = 0; i < 2 * n; ++i) {
        const std::int64_t at = result.start + i;
        if (at >= 0 && at < c.m)
            (i < n ? result.impulseResponse[std::size_t(i)] : result.tail[std::size_t(i - n)]) =
                float(r[std::size_t(at)] * scale);
    }
    result.referenceLevel = ImpulseReferenceLevel(p, *wire, c.peakValue, stimulus, stimulusChannels);
    const std::int64_t period = std::int64_t(stimulus.size()) / stimulusChannels;
    result.noisePower = NoiseOfSilence(recording, recordingChannels, p.microphoneChannel, c, period,
                                       period - std::int64_t(rate * p.postSilence), filterPower, n, scale);
    return result;
}

double ImpulseReferenceLevel(const ImpulseParameters &p, const ImpulseWire &wire, double peakValue,
                             std::span<const int32_t> stimulus, int stimulusChannels)
{
    // The stimulus's amplitude A from its energy against the model's; the recording through a gain g
    // then peaks at g A^2 times the model's unit peak, and g A is the amplitude of the sine the
    // microphone channel held where the response is the wire's.
    double energy = 0;
    const std::size_t frames = stimulusChannels >= 1 ? stimulus.size() / std::size_t(stimulusChannels) : 0;
    for (std::size_t i = 0; i < frames; ++i) {
        const double v = ChannelSample(stimulus, stimulusChannels, 0, i);
        energy += v * v;
    }
    const double amplitude = std::sqrt(energy / wire.unitEnergy);
    const double level = SineBlockLevelDb(std::abs(peakValue) / (amplitude * wire.unitPeak)) + p.levelCalibration;
    return std::isfinite(level) ? level : -std::numeric_limits<double>::infinity();
}

bool PrepareImpulseLeadIn(int length)
{
    if (length < 2 || (length & (length - 1)) != 0)
        return false;
    try {
        KeptLoan<LeadInWorkspace> work;
        work.w.Size(std::size_t(length));  // new values are written: their memory is the process's now
    } catch (const std::bad_alloc &) {
        return false;
    }
    return fft_prepare_float(uint32_t(2 * length));
}

namespace {

// |re + i im| of a transform's bin (single-precision values never overflow the double squares).
double Magnitude(float re, float im)
{
    return std::sqrt(double(re) * re + double(im) * im);
}

bool PowerOfTwo(std::size_t n)
{
    return n >= 2 && (n & (n - 1)) == 0;
}

// The wire's samples [from, from + count) into out (its tail follows its response), zero where the
// wire has none.
void WireSamples(const ImpulseWire &wire, std::int64_t from, std::size_t count, float *out)
{
    const std::int64_t size = std::int64_t(wire.response.size()), end = size + std::int64_t(wire.tail.size());
    for (std::size_t i = 0; i < count; ++i) {
        const std::int64_t at = from + std::int64_t(i);
        out[i] = at >= 0 && at < size     ? wire.response[std::size_t(at)]
                 : at >= size && at < end ? wire.tail[std::size_t(at - size)]
                                          : 0.0f;
    }
}

// The wire's response rings before its main peak at the sweep's band edges (its lead-in). A cut at
// `cut` (in the wire's samples) of n samples loses the lead-in's last n samples before it: their
// transform over 2 n points into aRe, aIm (n + 1 bins). False when the cut loses none of it, or lies
// past the main peak (the cut then holds no lead-in to lose).
bool LostLeadIn(const ImpulseWire &wire, std::int64_t cut, std::size_t n, LeadInWorkspace &w)
{
    if (cut > std::int64_t(wire.response.size() / 2))
        return false;
    WireSamples(wire, cut - std::int64_t(n), n, w.twice.data());
    if (std::all_of(w.twice.begin(), w.twice.begin() + std::ptrdiff_t(n), [](float v) { return v == 0.0f; }))
        return false;
    std::fill(w.twice.begin() + std::ptrdiff_t(n), w.twice.begin() + std::ptrdiff_t(2 * n), 0.0f);
    return fft_real_float(uint32_t(2 * n), w.twice.data(), w.aRe.data(), w.aIm.data()) == 1;
}

// What the device (dRe, dIm: the 2 n-point spectrum of its response, lags 0 .. n - 1) made of the
// lost lead-in (aRe, aIm) after the cut, over the n samples from it, into out: their linear
// convolution from its n-th point on.
bool ResponseToLostLeadIn(const float *dRe, const float *dIm, std::size_t n, LeadInWorkspace &w, float *out)
{
    for (std::size_t k = 0; k <= n; ++k) {
        const float re = w.aRe[k] * dRe[k] - w.aIm[k] * dIm[k];
        w.bIm[k] = w.aRe[k] * dIm[k] + w.aIm[k] * dRe[k];
        w.bRe[k] = re;
    }
    if (ifft_real_float(uint32_t(2 * n), w.bRe.data(), w.bIm.data(), w.twice.data(), w.scratch.data()) != 1)
        return false;
    std::copy_n(w.twice.begin() + std::ptrdiff_t(n), n, out);
    return true;
}

// The device smears the cut's first samples back by the lags before its main peak (beforePeak[m - 1]
// is lag -m): before the cut, where the response has nothing of it, while the transform of n points,
// which reads the response as periodic, takes it for the last samples of the buffer. That is added
// to out's last samples (cutStart: the cut wire's first samples): with it and the lost lead-in taken
// off, the response's transform is the device's times the cut wire's. Up to DirectSmearLags lags
// the sums are taken one by one; more (a long impulse delay, a response read from a file with its
// peak far in) through transforms of 2 lags points or more (bRe, bIm, sRe, sIm, twice and scratch
// of w), where the sums alone would grow with the square of the lags: 0.4 s on the GUI thread for a
// peak 32768 samples in. False when a transform fails.
constexpr std::size_t DirectSmearLags = 512;

bool AddSmearedBack(std::span<const float> beforePeak, const float *cutStart, std::span<float> out, LeadInWorkspace &w)
{
    const std::size_t lags = std::min(beforePeak.size(), out.size());
    if (lags <= DirectSmearLags) {
        for (std::size_t m = 1; m <= lags; ++m) {
            double sum = 0;
            for (std::size_t j = 0; j + m <= lags; ++j)
                sum += double(cutStart[j]) * beforePeak[m + j - 1];
            out[out.size() - m] += float(sum);
        }
        return true;
    }
    // The sum for lag -m is the correlation of the two at m - 1; padded to 2 lags points or more,
    // the transforms' product does not wrap it.
    std::size_t points = 2;
    while (points < 2 * lags)
        points *= 2;
    const auto transform = [&](const float *from, float *re, float *im) {
        std::copy_n(from, lags, w.twice.begin());
        std::fill(w.twice.begin() + std::ptrdiff_t(lags), w.twice.begin() + std::ptrdiff_t(points), 0.0f);
        return fft_real_float(uint32_t(points), w.twice.data(), re, im) == 1;
    };
    if (!transform(cutStart, w.bRe.data(), w.bIm.data()) || !transform(beforePeak.data(), w.sRe.data(), w.sIm.data()))
        return false;
    for (std::size_t k = 0; k <= points / 2; ++k) {
        const float re = w.bRe[k] * w.sRe[k] + w.bIm[k] * w.sIm[k];
        w.bIm[k] = w.bRe[k] * w.sIm[k] - w.bIm[k] * w.sRe[k];
        w.bRe[k] = re;
    }
    if (ifft_real_float(uint32_t(points), w.bRe.data(), w.bIm.data(), w.twice.data(), w.scratch.data()) != 1)
        return false;
    for (std::size_t m = 1; m <= lags; ++m)
        out[out.size() - m] += w.twice[m - 1];
    return true;
}

// What a reading may be off by and still be drawn (dB): within 30 dB of the largest, and further
// down (to 50 dB below it, as far as what the response's end cut off is judged).
constexpr double ReadToleranceNear = 0.2, ReadToleranceFar = 1.0, ReadNearSpan = 30, ReadFarSpan = 50;
// The noise's amplitude is taken at this many times its mean.
constexpr double NoiseMargin = 3;

// What rings on past the response is taken at this many times what its next N samples hold: as a
// decay that halves over every response length would ring on.
constexpr double TailMargin = 2;

// How far a bin's amplitude may be off and stay within tolerance (dB), as a share of it.
double AllowedShare(double tolerance)
{
    return std::pow(10.0, tolerance / 20) - 1;
}

// What the response's end cuts off, per bin (into w.cutOff, bins 0 .. n / 2): how far the reading of
// the part (its transform re, im against the cut wire's, gRe, gIm) lies from the reading of the part
// and the N samples after the response's end, the measurement's (tail) and the wire's (the wire's
// samples from wireEnd on) alike, as a share of its amplitude. Where the device rings on past the
// response (a resonance slower than the response is long) or the sweep's edge makes the wire ring
// on, reading that much further changes the reading; where neither does, nothing changes. Both
// tails lie after the part (`length` samples) in the transform's period of n. False when a
// transform fails.
bool CutOff(std::span<const float> tail, const ImpulseWire &wire, std::int64_t wireEnd, std::size_t length,
            std::span<const float> re, std::span<const float> im, LeadInWorkspace &w)
{
    const std::size_t n = tail.size(), half = n / 2;
    std::vector<float> &measured = w.h, &wired = w.smear;
    WireSamples(wire, wireEnd, n, w.twice.data());
    for (std::size_t j = 0; j < n; ++j) {
        const std::size_t at = (length + j) % n;
        measured[at] = tail[j];
        wired[at] = w.twice[j];
    }
    if (fft_real_float(uint32_t(n), measured.data(), w.mRe.data(), w.mIm.data()) != 1 ||
        fft_real_float(uint32_t(n), wired.data(), w.rRe.data(), w.rIm.data()) != 1)
        return false;
    for (std::size_t k = 0; k <= half; ++k) {
        // |B (G + Tw)| / |G (B + Tm)|: the part's reading against the longer one's.
        const std::complex<double> b(re[k], im[k]), g(w.gRe[k], w.gIm[k]);
        const double longer = std::abs(g * (b + TailMargin * std::complex<double>(w.mRe[k], w.mIm[k])));
        const double part = std::abs(b * (g + TailMargin * std::complex<double>(w.rRe[k], w.rIm[k])));
        const double ratio = longer > 0 ? part / longer : std::numeric_limits<double>::infinity();
        w.cutOff[k] = ratio > 0 ? std::max(ratio, 1 / ratio) - 1 : std::numeric_limits<double>::infinity();
    }
    return true;
}

// The read band of a scaled spectrum (bins 0 .. half of re, im, read against the divisors), see
// ImpulseReadBand: excited bins whose noise (noisePower x share, as the response was before it
// was scaled by unit / divisor; empty: none) and what the response's end cut off (cutOff, a share
// of the bin's amplitude; empty: nothing) keep them within the tolerance.
ImpulseReadBand ReadBand(std::span<const float> re, std::span<const float> im, std::span<const char> excited,
                         std::size_t first, std::span<const double> divisor, double unit,
                         std::span<const float> noisePower, double share, std::span<const double> cutOff)
{
    const std::size_t half = excited.size() - 1;
    const auto power = [&](std::size_t k) { return double(re[k]) * re[k] + double(im[k]) * im[k]; };
    std::size_t largest = 0;
    for (std::size_t k = 1; k <= half; ++k)
        if (excited[k] && (largest == 0 || power(k) > power(largest)))
            largest = k;
    ImpulseReadBand band;
    if (largest == 0)
        return band;
    const double near = power(largest) * std::pow(10.0, -ReadNearSpan / 10);
    const double deep = power(largest) * std::pow(10.0, -ReadFarSpan / 10);
    const double allowedNear = AllowedShare(ReadToleranceNear), allowedFar = AllowedShare(ReadToleranceFar);
    // What keeps bin k from being read (ImpulseReadBand's limits), 0 when nothing does.
    const auto unread = [&](std::size_t k) -> unsigned {
        if (k < first || !excited[k])
            return ImpulseReadBand::SweepEdge;
        // What the end cut off is held to as far down as readings are; its estimate, the ratio of
        // two readings, means nothing further down.
        const double cut = cutOff.empty() || power(k) < deep ? 0.0 : cutOff[k];
        double noise = 0;
        if (!noisePower.empty()) {
            const double gain = unit / divisor[k], part = double(noisePower[k]) * share * gain * gain;
            noise = power(k) > 0 ? NoiseMargin * std::sqrt(part / power(k)) : std::numeric_limits<double>::infinity();
        }
        const double allowed = power(k) >= near ? allowedNear : allowedFar;
        if (cut + noise <= allowed)
            return 0;
        // Each that would put the reading off alone; both where only the two together do.
        const bool noisy = noise > allowed, cutShort = cut > allowed;
        return (noisy || !cutShort ? ImpulseReadBand::Noise : 0u) | (cutShort || !noisy ? ImpulseReadBand::Length : 0u);
    };
    // The run of read bins that spans the most octaves: the whole band where the response reads
    // well throughout, the part between the noisy or unread ends otherwise (a resonance that rings
    // longer than the response, a notch deep in the noise).
    std::size_t low = 0, high = 0, from = 0;
    for (std::size_t k = 1; k <= half + 1; ++k) {
        if (k <= half && unread(k) == 0) {
            if (from == 0)
                from = k;
        } else if (from != 0) {
            if (low == 0 || double(k - 1) / double(from) > double(high) / double(low))
                low = from, high = k - 1;
            from = 0;
        }
    }
    if (low == 0)
        return band;
    band.low = int(low);
    band.high = int(high);
    band.belowLow = low > 1 ? unread(low - 1) : 0;
    band.aboveHigh = high < half ? unread(high + 1) : 0;
    return band;
}

}  // namespace

ImpulseLeadIn WorkOutImpulseLeadIn(std::span<const float> ir, const ImpulseWire &wire)
{
    ImpulseLeadIn result;
    const std::size_t n = ir.size(), bins = n / 2 + 1;
    if (!PowerOfTwo(n) || wire.response.size() < 2)
        return result;
    KeptLoan<LeadInWorkspace> work;
    LeadInWorkspace &w = work.w;
    w.Size(n);
    const std::size_t peak = FirstLoudest(ir.data(), n);
    const std::int64_t cut = std::int64_t(wire.response.size() / 2) - std::int64_t(peak);
    // What comes of the wire alone: the lost lead-in's transform, and what reads the response
    // against the cut wire's, conj(W) / (|W| floored |W|). Kept for the next response with its
    // main peak where this one has it.
    WireSamples(wire, cut, n, w.b.data());
    if (wire.serial == 0 || wire.serial != w.wireSerial || cut != w.wireCut || n != w.wireLength) {
        w.wireSerial = 0;
        if (!LostLeadIn(wire, cut, n, w) || fft_real_float(uint32_t(n), w.b.data(), w.readRe.data(), w.readIm.data()) != 1)
            return result;
        std::copy(w.aRe.begin(), w.aRe.end(), w.lostRe.begin());
        std::copy(w.aIm.begin(), w.aIm.end(), w.lostIm.begin());
        std::vector<double> &magnitude = w.divisor;
        double top = 0;
        for (std::size_t k = 0; k < bins; ++k) {
            magnitude[k] = Magnitude(w.readRe[k], w.readIm[k]);
            top = std::max(top, magnitude[k]);
        }
        const double floor = top * LeadInShareOfWire;
        for (std::size_t k = 0; k < bins; ++k) {
            const double divisor = magnitude[k] * std::max(magnitude[k], floor) + 1e-300;
            w.readRe[k] = float(w.readRe[k] / divisor);
            w.readIm[k] = float(-w.readIm[k] / divisor);
        }
        w.wireSerial = wire.serial;
        w.wireCut = cut;
        w.wireLength = n;
    }
    std::copy(w.lostRe.begin(), w.lostRe.end(), w.aRe.begin());
    std::copy(w.lostIm.begin(), w.lostIm.end(), w.aIm.begin());
    if (fft_real_float(uint32_t(n), ir.data(), w.mRe.data(), w.mIm.data()) != 1)
        return result;
    std::copy(w.mRe.begin(), w.mRe.end(), w.rRe.begin());
    std::copy(w.mIm.begin(), w.mIm.end(), w.rIm.begin());
    std::copy(w.mRe.begin(), w.mRe.end(), w.gRe.begin());
    std::copy(w.mIm.begin(), w.mIm.end(), w.gIm.begin());
    result.re.resize(n + 1);
    result.im.resize(n + 1);
    const std::size_t first = std::size_t(std::max(1.0, std::ceil(wire.sweepStart * double(n) - 1e-9)));
    for (int pass = 0; pass < LeadInPasses; ++pass) {
        // The device's response as last read, its main peak at 0. Its last `peak` samples are its
        // lags before the main peak: kept apart, as they smear the cut's start back, and left out
        // of what reaches past the cut of the lead-in, all of which lies before it.
        for (std::size_t k = 0; k < bins; ++k) {
            const float re = w.rRe[k] * w.readRe[k] - w.rIm[k] * w.readIm[k];
            w.rIm[k] = w.rRe[k] * w.readIm[k] + w.rIm[k] * w.readRe[k];
            w.rRe[k] = re;
        }
        if (ifft_real_float(uint32_t(n), w.rRe.data(), w.rIm.data(), w.twice.data(), w.scratch.data()) != 1)
            return {};
        result.beforePeak.resize(peak);
        for (std::size_t m = 1; m <= peak; ++m)
            result.beforePeak[m - 1] = w.twice[n - m];
        std::fill(w.twice.begin() + std::ptrdiff_t(n - peak), w.twice.begin() + std::ptrdiff_t(2 * n), 0.0f);
        if (fft_real_float(uint32_t(2 * n), w.twice.data(), result.re.data(), result.im.data()) != 1)
            return {};
        // What that made of the lost lead-in; the next pass reads the response with it taken off
        // and with what it smeared back of the cut's start added.
        if (!ResponseToLostLeadIn(result.re.data(), result.im.data(), n, w, w.h.data()))
            return {};
        if (pass + 1 == LeadInPasses)
            break;
        std::copy(w.h.begin(), w.h.end(), w.smear.begin());
        for (float &v : w.smear)
            v = -v;
        if (!AddSmearedBack(result.beforePeak, w.b.data(), w.smear, w) ||
            fft_real_float(uint32_t(n), w.smear.data(), w.rRe.data(), w.rIm.data()) != 1)
            return {};
        double top = 0;
        for (std::size_t k = 0; k < bins; ++k) {
            w.rRe[k] += w.mRe[k];
            w.rIm[k] += w.mIm[k];
            if (k >= first)
                top = std::max(top, Magnitude(w.rRe[k], w.rIm[k]));
        }
        // Settled when no bin the reading may draw moved by more than its share since the last pass.
        double moved = 0;
        const double floor = top * LeadInSettledSpan;
        for (std::size_t k = first; k < bins; ++k) {
            const double now = Magnitude(w.rRe[k], w.rIm[k]);
            if (now >= floor)
                moved = std::max(moved, Magnitude(w.rRe[k] - w.gRe[k], w.rIm[k] - w.gIm[k]) / now);
        }
        if (moved <= LeadInSettled)
            break;
        std::copy(w.rRe.begin(), w.rRe.end(), w.gRe.begin());
        std::copy(w.rIm.begin(), w.rIm.end(), w.gIm.begin());
    }
    result.fromStart = w.h;
    return result;
}

int ComputeFrequencyResponse(std::span<const float> ir, int &windowStart, int &windowEnd, int timeWindow,
                             double referenceLevel, std::vector<float> &re, std::vector<float> &im,
                             const ImpulseWire *wire, const ImpulseLeadIn *leadIn,
                             std::span<const float> noisePower, ImpulseReadBand *band,
                             std::span<const float> tail, std::vector<float> *finePower)
{
    if (band)
        *band = ImpulseReadBand();
    if (finePower)
        finePower->clear();
    const int n = int(ir.size());
    if (n <= 0) {
        re.clear();
        im.clear();
        return -1;
    }
    windowStart = std::clamp(windowStart, 0, n);
    windowEnd = std::clamp(windowEnd, 0, n);
    if (windowEnd <= windowStart) {
        windowStart = 0;
        windowEnd = n;
    }
    const std::size_t size = std::size_t(n), length = std::size_t(windowEnd - windowStart);
    KeptLoan<LeadInWorkspace> work;
    LeadInWorkspace &w = work.w;
    w.Size(size);
    std::vector<float> &b = w.b, &bw = w.bw;
    std::copy_n(ir.begin() + windowStart, length, b.begin());
    std::fill(b.begin() + std::ptrdiff_t(length), b.end(), 0.0f);
    std::size_t q = 0;
    float largest = 0;
    for (std::size_t l = 0; l < length; ++l)
        if (std::abs(b[l]) > largest) {
            largest = std::abs(b[l]);
            q = l;
        }
    // The wire's response with its main peak where the response has its own, so that both are cut
    // alike; and what the device made of the lead-in the cut lost, taken off.
    const bool withWire = wire && !wire->response.empty();
    bool smearBack = false;
    std::int64_t cut = 0;
    if (withWire) {
        cut = std::int64_t(wire->response.size() / 2) - std::int64_t(FirstLoudest(ir.data(), size)) +
              windowStart;
        std::fill(bw.begin(), bw.end(), 0.0f);
        WireSamples(*wire, cut, length, bw.data());
        const bool usable = leadIn && leadIn->re.size() == size + 1 && leadIn->im.size() == size + 1 && PowerOfTwo(size);
        const float *lost = nullptr;
        if (usable && windowStart == 0 && leadIn->fromStart.size() == size)
            lost = leadIn->fromStart.data();
        else if (usable && LostLeadIn(*wire, cut, size, w) &&
                 ResponseToLostLeadIn(leadIn->re.data(), leadIn->im.data(), size, w, w.h.data()))
            lost = w.h.data();
        if (lost) {
            for (std::size_t l = 0; l < length; ++l)
                b[l] -= lost[l];
            // What the device smeared back of the part's start (see below), from the untapered wire.
            std::fill(w.smear.begin(), w.smear.end(), 0.0f);
            smearBack = AddSmearedBack(leadIn->beforePeak, bw.data(), w.smear, w);
        }
    }
    // The share of the noise of N points that the tapered part holds.
    double noiseShare = double(std::min(q, length));
    if (timeWindow == HalfHannWindow || timeWindow == HalfBlackmanWindow) {
        const double width = double(length - q + 1);
        for (std::size_t l = q; l < length; ++l) {
            const double x = Pi * double(l - q) / width;
            const double weight = timeWindow == HalfHannWindow ? 0.5 + 0.5 * std::cos(x)
                                                               : 0.42 + 0.5 * std::cos(x) + 0.08 * std::cos(2 * x);
            b[l] = float(b[l] * weight);
            if (withWire)
                bw[l] = float(bw[l] * weight);
            noiseShare += weight * weight;
        }
    } else {
        noiseShare = double(length);
    }
    noiseShare /= double(size);
    // What the device smeared back of the part's start, which the transform reads at its end, after
    // the taper (which weighs the wire's start with 1, and this part of the response, past the
    // part's end, not at all).
    const std::size_t smeared = smearBack ? std::min(size, leadIn->beforePeak.size()) : 0;
    // Between the bins, the part and the wire's are read from their transforms over
    // ImpulseFinePoints N points: the part from its start, what the device smeared back before it.
    std::vector<float> fineRe, fineIm, wireRe, wireIm;
    if (finePower) {
        const std::size_t points = ImpulseFinePoints * size;
        std::vector<float> padded(points, 0.0f);
        std::copy_n(b.begin(), size, padded.begin());
        for (std::size_t l = size - smeared; l < size; ++l)
            padded[points - size + l] = w.smear[l];
        fineRe.resize(points / 2 + 1);
        fineIm.resize(points / 2 + 1);
        if (fft_real_float(uint32_t(points), padded.data(), fineRe.data(), fineIm.data()) != 1)
            return -1;
        if (withWire) {
            std::copy_n(bw.begin(), size, padded.begin());
            std::fill(padded.begin() + std::ptrdiff_t(size), padded.end(), 0.0f);
            wireRe.resize(points / 2 + 1);
            wireIm.resize(points / 2 + 1);
            if (fft_real_float(uint32_t(points), padded.data(), wireRe.data(), wireIm.data()) != 1)
                return -1;
        }
    }
    for (std::size_t l = size - smeared; l < size; ++l)
        b[l] += w.smear[l];
    // Transforms of real signals: bins above N / 2 are the conjugates of those below.
    const std::size_t half = size / 2;
    re.assign(size, 0.0f);
    im.assign(size, 0.0f);
    if (fft_real_float(uint32_t(n), b.data(), re.data(), im.data()) != 1)
        return -1;
    if (std::all_of(re.begin(), re.begin() + std::ptrdiff_t(half + 1), [](float v) { return v == 0.0f; }) &&
        std::all_of(im.begin(), im.begin() + std::ptrdiff_t(half + 1), [](float v) { return v == 0.0f; }))
        return -1;
    // A unit impulse (32767) stands for the reference level; with the wire, the response is read
    // against the wire's, cut and windowed alike, wherever the sweep excites the bin.
    const double unit = std::pow(10.0, referenceLevel / 20);
    std::vector<double> &divisor = w.divisor;
    std::fill(divisor.begin(), divisor.end(), 32767.0);
    if (withWire) {
        if (fft_real_float(uint32_t(n), bw.data(), w.gRe.data(), w.gIm.data()) != 1)
            return -1;
        double top = 0;
        for (std::size_t i = 0; i <= half; ++i) {
            divisor[i] = Magnitude(w.gRe[i], w.gIm[i]);
            top = std::max(top, divisor[i]);
        }
        const double floor = top * ExcitedShareOfWire;
        if (!(floor > 0))
            return -1;
        for (std::size_t i = 0; i <= half; ++i) {
            w.excited[i] = divisor[i] >= floor;
            divisor[i] = std::max(divisor[i], floor);
        }
        if (finePower) {
            finePower->resize(fineRe.size());
            for (std::size_t m = 0; m < fineRe.size(); ++m) {
                const double gain = unit / std::max(Magnitude(wireRe[m], wireIm[m]), floor);
                (*finePower)[m] = float((double(fineRe[m]) * fineRe[m] + double(fineIm[m]) * fineIm[m]) * gain * gain);
            }
        }
    } else {
        std::fill(w.excited.begin(), w.excited.end(), char(1));
        if (finePower) {
            finePower->resize(fineRe.size());
            const double gain = unit / 32767;
            for (std::size_t m = 0; m < fineRe.size(); ++m)
                (*finePower)[m] = float((double(fineRe[m]) * fineRe[m] + double(fineIm[m]) * fineIm[m]) * gain * gain);
        }
    }
    // A part that keeps the response whole to its end, unweighted, is read as far as what the end
    // cut off lets it; a window that ends sooner or tapers the end cuts off more by choice (a gate
    // before a room's reflections).
    const bool readCutOff = band && withWire && tail.size() == size && timeWindow == RectangularWindow &&
                            windowEnd == n &&
                            CutOff(tail, *wire, cut + std::int64_t(length), length, re, im, w);
    for (std::size_t i = 0; i <= half; ++i) {
        const double gain = unit / divisor[i];
        if (!std::isfinite(gain))
            return -1;
        re[i] = float(re[i] * gain);
        im[i] = float(im[i] * gain);
    }
    // Below the sweep's start the wire holds only what its onset spreads there: not read.
    const std::size_t first =
        withWire ? std::size_t(std::max(1.0, std::ceil(wire->sweepStart * double(size) - 1e-9))) : 1;
    if (band)
        *band = ReadBand(re, im, w.excited, first, divisor, unit,
                         noisePower.size() == half + 1 ? noisePower : std::span<const float>(), noiseShare,
                         readCutOff ? std::span<const double>(w.cutOff.data(), half + 1)
                                    : std::span<const double>());
    // What the response's end cut off at a bin beside the band is the noise, not the device ringing
    // on, where the N samples after the response (w.mRe, w.mIm: their transform, see CutOff) hold
    // no more than the measurement's noise there: holding more of them would not read that bin.
    if (band && readCutOff && noisePower.size() == half + 1) {
        const auto ringsOn = [&](std::size_t k) {
            const double tail = double(w.mRe[k]) * w.mRe[k] + double(w.mIm[k]) * w.mIm[k];
            return tail > NoiseMargin * NoiseMargin * noisePower[k];
        };
        if ((band->belowLow & ImpulseReadBand::Length) && !ringsOn(std::size_t(band->low - 1)))
            band->belowLow = (band->belowLow & ~unsigned(ImpulseReadBand::Length)) | ImpulseReadBand::Noise;
        if ((band->aboveHigh & ImpulseReadBand::Length) && !ringsOn(std::size_t(band->high + 1)))
            band->aboveHigh = (band->aboveHigh & ~unsigned(ImpulseReadBand::Length)) | ImpulseReadBand::Noise;
    }
    for (std::size_t i = half + 1; i < size; ++i) {
        re[i] = re[size - i];
        im[i] = -im[size - i];
    }
    return 0;
}

std::vector<float> ComputeStepResponse(std::span<const float> ir, double sampleRate)
{
    const std::size_t n = ir.size();
    std::vector<float> step(n, 0.0f);
    if (n == 0)
        return step;
    std::size_t p = 0;
    for (std::size_t i = 1; i < n; ++i)
        if (std::abs(ir[i]) > std::abs(ir[p]))
            p = i;
    const double from = std::trunc(double(p) - sampleRate * 0.6);
    const std::size_t s = from > 0 ? std::size_t(from) : 0;
    double sum = 0, largest = 0;
    std::vector<double> running(n);
    for (std::size_t i = 0; i < n; ++i) {
        if (s + i < n)
            sum += ir[s + i];
        running[i] = sum;
        largest = std::max(largest, std::abs(sum));
    }
    const double scale = (largest > 1e-8 ? 1 / largest : 1.0) * 32767;
    for (std::size_t i = 0; i < n; ++i)
        step[i] = float(running[i] * scale);
    return step;
}

namespace {

// DivideAmplitudeByGain for a power read ImpulseFinePoints times a bin: each value by its bin's
// gain, or the line between the gains of the bins about it.
void DivideFineByGain(std::vector<float> &fine, std::span<const float> gain)
{
    const auto at = [&](std::size_t k) {
        const double g = k < gain.size() ? double(gain[k]) : 1.0;
        return g > 0 && std::isfinite(g) ? g : 1.0;
    };
    for (std::size_t m = 0; m < fine.size() && m / ImpulseFinePoints < gain.size(); ++m) {
        const std::size_t k = m / ImpulseFinePoints;
        const double t = double(m % ImpulseFinePoints) / ImpulseFinePoints;
        const double g = t == 0 ? at(k) : at(k) + t * (at(k + 1) - at(k));
        if (g != 1.0)
            fine[m] = float(fine[m] / (g * g));
    }
}

}  // namespace

bool ImpulseFineReadingOf(std::span<const float> fine, std::span<const float> re, std::span<const float> im)
{
    const std::size_t half = re.size() / 2;
    if (re.size() < 2 || im.size() != re.size() || fine.size() != ImpulseFinePoints * half + 1)
        return false;
    const auto power = [&](std::size_t k) { return double(re[k]) * re[k] + double(im[k]) * im[k]; };
    double top = 0;
    for (std::size_t k = 0; k <= half; ++k)
        top = std::max(top, power(k));
    // Within the rounding of transforms of other lengths.
    for (std::size_t k = 0; k <= half; ++k) {
        const double a = power(k), b = fine[ImpulseFinePoints * k];
        if (!(std::abs(a - b) <= 1e-3 * std::max(a, b) + 1e-9 * top))
            return false;
    }
    return true;
}

ResponseTraces BuildResponseTraces(std::span<const float> re, std::span<const float> im,
                                   std::span<const float> correctionGain, const ResponseTraceSettings &s)
{
    ResponseTraces t;
    const std::size_t n = re.size();
    if (n < 2 || im.size() != n || !(s.sampleRate > 0))
        return t;
    const double bw = s.sampleRate / double(n);
    const std::size_t half = n / 2;
    std::vector<float> power(half + 1), phase(half + 1);
    for (std::size_t i = 0; i <= half; ++i) {
        power[i] = re[i] * re[i] + im[i] * im[i];
        phase[i] = float(std::atan2(double(im[i]), double(re[i])) * 57.29577951308232);
    }
    const bool fine = s.smoothing > 0 && ImpulseFineReadingOf(s.finePower, re, im);
    DivideAmplitudeByGain(power, correctionGain.subspan(0, std::min(correctionGain.size(), power.size())));
    const int smoothing = std::clamp(s.smoothing, 0, 5);
    if (smoothing == 0) {
        t.frequency.resize(half + 1);
        for (std::size_t i = 0; i <= half; ++i)
            t.frequency[i] = float(i * bw);
        t.magnitude = std::move(power);
        t.phase = std::move(phase);
    } else {
        // Every band within what is read, where that is given.
        const int bands = SmoothingBands[smoothing];
        const double r = std::pow(2.0, 1.0 / (2.0 * bands));
        const bool within = s.readTo > s.readFrom && s.readFrom > 0;
        const double firstCentre = within ? s.readFrom * r : bw;
        const double lastCentre = within ? std::min(s.readTo, s.sampleRate / 2) / r : s.sampleRate / 2;
        // Bands narrower than half a bin are the bins themselves; the others are the mean of the
        // power over them, which in a band of a few bins lies mostly between the bins: read there
        // (finePower) where that is given for this spectrum, else on the line from bin to bin.
        const double narrow = 0.5 / (r - 1 / r) * bw;
        SmoothedSpectrum smoothed = SmoothFractionalOctave(power, phase, bw, bands, firstCentre,
                                                           std::min(lastCentre, narrow * (1 - 1e-9)));
        std::vector<float> finePower;
        if (fine) {
            finePower.assign(s.finePower.begin(), s.finePower.end());
            DivideFineByGain(finePower, correctionGain);
        }
        SmoothedSpectrum wide =
            SmoothFractionalOctave(fine ? std::span<const float>(finePower) : std::span<const float>(power), {},
                                   fine ? bw / ImpulseFinePoints : bw, bands, std::max(firstCentre, narrow), lastCentre);
        for (std::size_t j = 0; j < wide.frequency.size(); ++j) {
            smoothed.frequency.push_back(wide.frequency[j]);
            smoothed.power.push_back(wide.power[j]);
            smoothed.phase.push_back(phase[std::size_t(
                std::clamp<std::ptrdiff_t>(std::ptrdiff_t(std::lround(wide.frequency[j] / bw)), 1, std::ptrdiff_t(half)))]);
        }
        t.frequency = std::move(smoothed.frequency);
        t.magnitude = std::move(smoothed.power);
        t.phase = std::move(smoothed.phase);
    }
    // Power to dBV, then the unit.
    double offset = 0;
    if (s.magnitudeUnit == 2)
        offset = 2.218487499;
    else if (s.magnitudeUnit == 3)
        offset = s.microphoneSensitivity > 0
                     ? 60 - s.microphoneGain - 20 * std::log10(s.microphoneSensitivity) - 20 * std::log10(0.00002)
                     : std::numeric_limits<double>::quiet_NaN();
    for (float &v : t.magnitude)
        v = v > 0 && std::isfinite(v) ? float(10 * std::log10(double(v)) + offset)
                                      : std::numeric_limits<float>::quiet_NaN();
    return t;
}
