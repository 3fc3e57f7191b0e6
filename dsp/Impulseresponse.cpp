#include "dsp/Impulseresponse.h"

#include "dsp/Blocklevels.h"
#include "dsp/Fourier.h"
#include "dsp/Spectrumops.h"
#include "dsp/Sweepwave.h"

#include <algorithm>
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
// Passes that take off what the device made of the lead-in the response lost (below).
constexpr int LeadInPasses = 3;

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
// finds the arrays of the one before in place. A deconvolution running while another holds them
// makes its own.
struct Workspace {
    std::vector<float> zRe, zIm, spectrumRe, spectrumIm;
};

std::mutex &WorkspaceLock()
{
    static std::mutex lock;
    return lock;
}

Workspace &KeptWorkspace()
{
    static Workspace *const kept = new Workspace;
    return *kept;
}

// The kept arrays for one deconvolution, given back when it ends unless larger ones are kept.
class WorkspaceLoan {
public:
    WorkspaceLoan()
    {
        const std::lock_guard<std::mutex> guard(WorkspaceLock());
        w = std::move(KeptWorkspace());
    }
    ~WorkspaceLoan()
    {
        const std::lock_guard<std::mutex> guard(WorkspaceLock());
        Workspace &kept = KeptWorkspace();
        if (kept.zRe.capacity() < w.zRe.capacity())
            kept = std::move(w);
    }
    WorkspaceLoan(const WorkspaceLoan &) = delete;
    WorkspaceLoan &operator=(const WorkspaceLoan &) = delete;

    Workspace w;
};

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
                     std::span<const int32_t> recording, int recordingChannels, Workspace &work)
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
    const std::int64_t used = std::min<std::int64_t>(frames, m);
    // Both real signals go into one complex transform: the inverse filter as the real part, the
    // recording as the imaginary part; their spectra are separated from its symmetry.
    std::vector<float> &zRe = work.zRe, &zIm = work.zIm;
    zRe.assign(std::size_t(m), 0.0f);
    zIm.assign(std::size_t(m), 0.0f);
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
    auto wire = std::make_shared<ImpulseWire>();
    const int n = ImpulseLength(p.fftSizeIndex);
    wire->response.assign(2 * std::size_t(n), 0.0f);
    const double scale = 32767.0 / std::abs(c.peakValue);
    const std::vector<float> &r = work.w.spectrumRe;
    for (int i = 0; i < 2 * n; ++i) {
        const std::int64_t at = c.peak - n + i;
        if (at >= 0 && at < c.m)
            wire->response[std::size_t(i)] = float(r[std::size_t(at)] * scale);
    }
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
    const convolution c = Convolve(p, stimulus, stimulusChannels, recording, recordingChannels, work.w);
    if (c.failure != ImpulseFailure::None) {
        result.failure = c.failure;
        return result;
    }
    const double rate = p.sampleRate;
    const int n = ImpulseLength(p.fftSizeIndex);
    const std::vector<float> &r = work.w.spectrumRe;
    result.impulseDelay = EffectiveImpulseDelay(p.impulseDelay, n, rate);
    result.peakIndex = c.peak;
    result.start = std::int64_t(std::trunc(double(c.peak) - rate * result.impulseDelay));
    result.impulseResponse.assign(std::size_t(n), 0.0f);
    const double scale = 32767.0 / std::abs(c.peakValue);
    for (int i = 0; i < n; ++i) {
        const std::int64_t at = result.start + i;
        if (at >= 0 && at < c.m)
            result.impulseResponse[std::size_t(i)] = float(r[std::size_t(at)] * scale);
    }
    result.referenceLevel = ImpulseReferenceLevel(p, *wire, c.peakValue, stimulus, stimulusChannels);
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

namespace {

// The wire's response rings before its main peak at the sweep's band edges, and the response keeps
// only a few milliseconds of that lead-in. What the device made of the lead-in it lost still sounds
// after the cut (a high pass's slow tail, say), in the response but not in the wire's cut: read
// against the wire, it shows as a ripple as long as the kept lead-in. It is taken off here, worked
// out from the device's response as first read against the wire (re, im: the cut response's
// spectrum, w: the cut wire's, divisor: its floored magnitude). cut is where the response's buffer
// begins in the wire's samples, weights the window over the buffer's first positions.
bool LeadInPass(const ImpulseWire &wire, std::int64_t cut, std::span<const double> weights,
                std::span<const float> wRe, std::span<const float> wIm, std::span<const double> divisor,
                std::span<const float> mRe, std::span<const float> mIm, std::vector<float> &re,
                std::vector<float> &im)
{
    const std::size_t n = re.size(), m = 2 * n;
    // The device's response as first read, its main peak at 0.
    std::vector<double> hRe(n), hIm(n), h(n), hi(n);
    for (std::size_t i = 0; i < n; ++i) {
        const std::complex<double> c(wRe[i], wIm[i]);
        const std::complex<double> r =
            std::complex<double>(re[i], im[i]) * std::conj(c) / (std::abs(c) * divisor[i] + 1e-300);
        hRe[i] = r.real();
        hIm[i] = r.imag();
    }
    if (!fft_double(uint32_t(n), 1, hRe.data(), hIm.data(), h.data(), hi.data()))
        return false;
    // The lead-in the response lost: the wire's last n samples before the cut, then the device's
    // response to them, linearly (m = 2n points).
    std::vector<double> a(m, 0.0), bb(m, 0.0), aRe(m), aIm(m), bRe(m), bIm(m);
    bool any = false;
    for (std::size_t i = 0; i < n; ++i) {
        const std::int64_t at = cut - std::int64_t(n) + std::int64_t(i);
        if (at >= 0 && at < std::int64_t(wire.response.size()) && at < cut) {
            a[i] = wire.response[std::size_t(at)];
            any = any || a[i] != 0;
        }
    }
    // h holds lags 0 .. n - lead - 1 and, at its end, the lead lags before the main peak: placed in
    // order from lag -lead, the convolution runs lead points late.
    const std::int64_t peakAt = std::int64_t(wire.response.size() / 2) - cut;
    const std::size_t lead = peakAt > 0 && peakAt < std::int64_t(n) ? std::size_t(peakAt) : 0;
    for (std::size_t i = 0; i < n; ++i)
        bb[i] = h[(i + n - lead) % n];
    if (!any)
        return false;
    if (!fft_double(uint32_t(m), 0, a.data(), nullptr, aRe.data(), aIm.data()) ||
        !fft_double(uint32_t(m), 0, bb.data(), nullptr, bRe.data(), bIm.data()))
        return false;
    for (std::size_t i = 0; i < m; ++i) {
        const std::complex<double> p = std::complex<double>(aRe[i], aIm[i]) * std::complex<double>(bRe[i], bIm[i]);
        aRe[i] = p.real();
        aIm[i] = p.imag();
    }
    std::vector<double> y(m), yi(m);
    if (!fft_double(uint32_t(m), 1, aRe.data(), aIm.data(), y.data(), yi.data()))
        return false;
    // What of it sounds after the cut, windowed as the response was, and its spectrum off the
    // response's.
    std::vector<double> tail(n, 0.0), tRe(n), tIm(n);
    for (std::size_t i = 0; i < n; ++i)
        tail[i] = n + i + lead < m && i < weights.size() ? y[n + i + lead] * weights[i] : 0.0;
    if (!fft_double(uint32_t(n), 0, tail.data(), nullptr, tRe.data(), tIm.data()))
        return false;
    for (std::size_t i = 0; i < n; ++i) {
        re[i] = float(mRe[i] - tRe[i]);
        im[i] = float(mIm[i] - tIm[i]);
    }
    return true;
}

// The device's response is worked out first from the cut response alone, then again with what its
// last estimate made of the lost lead-in taken off; a few passes settle it.
void TakeOffLeadIn(const ImpulseWire &wire, std::int64_t cut, std::span<const double> weights,
                   std::span<const float> wRe, std::span<const float> wIm, std::span<const double> divisor,
                   std::vector<float> &re, std::vector<float> &im)
{
    const std::vector<float> mRe = re, mIm = im;
    for (int pass = 0; pass < LeadInPasses; ++pass)
        if (!LeadInPass(wire, cut, weights, wRe, wIm, divisor, mRe, mIm, re, im))
            return;
}

}  // namespace

int ComputeFrequencyResponse(std::span<const float> ir, int &windowStart, int &windowEnd, int timeWindow,
                             double referenceLevel, std::vector<float> &re, std::vector<float> &im,
                             const ImpulseWire *wire)
{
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
    const int length = windowEnd - windowStart;
    // The wire's response with its main peak where the response has its own, so that both are cut
    // alike.
    std::vector<float> w;
    std::int64_t offset = 0;
    if (wire && !wire->response.empty()) {
        const std::size_t peak = FirstLoudest(ir.data(), ir.size());
        offset = std::int64_t(wire->response.size() / 2) - std::int64_t(peak);
        w.assign(std::size_t(n), 0.0f);
        for (int i = 0; i < n; ++i) {
            const std::int64_t at = offset + i;
            if (at >= 0 && at < std::int64_t(wire->response.size()))
                w[std::size_t(i)] = wire->response[std::size_t(at)];
        }
    }
    std::vector<float> b(std::size_t(n), 0.0f), bw(w.empty() ? 0 : std::size_t(n), 0.0f);
    std::copy_n(ir.begin() + windowStart, length, b.begin());
    if (!w.empty())
        std::copy_n(w.begin() + windowStart, length, bw.begin());
    int q = 0;
    float largest = 0;
    for (int l = 0; l < length; ++l)
        if (std::abs(b[std::size_t(l)]) > largest) {
            largest = std::abs(b[std::size_t(l)]);
            q = l;
        }
    std::vector<double> weights(std::size_t(length), 1.0);
    if (timeWindow == HalfHannWindow || timeWindow == HalfBlackmanWindow) {
        const double width = length - q + 1;
        for (int l = q; l < length; ++l) {
            const double x = Pi * (l - q) / width;
            weights[std::size_t(l)] = timeWindow == HalfHannWindow ? 0.5 + 0.5 * std::cos(x)
                                                                   : 0.42 + 0.5 * std::cos(x) + 0.08 * std::cos(2 * x);
            b[std::size_t(l)] = float(b[std::size_t(l)] * weights[std::size_t(l)]);
            if (!bw.empty())
                bw[std::size_t(l)] = float(bw[std::size_t(l)] * weights[std::size_t(l)]);
        }
    }
    re.assign(std::size_t(n), 0.0f);
    im.assign(std::size_t(n), 0.0f);
    fft_float(uint32_t(n), 0, b.data(), nullptr, re.data(), im.data());
    if (std::all_of(re.begin(), re.end(), [](float v) { return v == 0.0f; }) &&
        std::all_of(im.begin(), im.end(), [](float v) { return v == 0.0f; }))
        return -1;
    // A unit impulse (32767) stands for the reference level; with the wire, the response is read
    // against the wire's, cut and windowed alike, wherever the sweep excites the bin.
    const double unit = std::pow(10.0, referenceLevel / 20);
    std::vector<double> divisor(std::size_t(n), 32767.0);
    if (!bw.empty()) {
        std::vector<float> wRe(static_cast<std::size_t>(n)), wIm(static_cast<std::size_t>(n));
        fft_float(uint32_t(n), 0, bw.data(), nullptr, wRe.data(), wIm.data());
        double top = 0;
        for (int i = 0; i < n; ++i) {
            divisor[std::size_t(i)] = std::hypot(double(wRe[std::size_t(i)]), double(wIm[std::size_t(i)]));
            top = std::max(top, divisor[std::size_t(i)]);
        }
        const double floor = top * ExcitedShareOfWire;
        if (!(floor > 0))
            return -1;
        for (double &d : divisor)
            d = std::max(d, floor);
        TakeOffLeadIn(*wire, offset + windowStart, weights, wRe, wIm, divisor, re, im);
    }
    for (int i = 0; i < n; ++i) {
        const double gain = unit / divisor[std::size_t(i)];
        if (!std::isfinite(gain))
            return -1;
        re[std::size_t(i)] = float(re[std::size_t(i)] * gain);
        im[std::size_t(i)] = float(im[std::size_t(i)] * gain);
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
    DivideAmplitudeByGain(power, correctionGain.subspan(0, std::min(correctionGain.size(), power.size())));
    const int smoothing = std::clamp(s.smoothing, 0, 5);
    if (smoothing == 0) {
        t.frequency.resize(half + 1);
        for (std::size_t i = 0; i <= half; ++i)
            t.frequency[i] = float(i * bw);
        t.magnitude = std::move(power);
        t.phase = std::move(phase);
    } else {
        SmoothedSpectrum smoothed =
            SmoothFractionalOctave(power, phase, bw, SmoothingBands[smoothing], bw, s.sampleRate / 2);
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
