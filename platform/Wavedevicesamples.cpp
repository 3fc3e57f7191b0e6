#include "platform/Wavedevicesamples.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <numbers>

namespace {

double fullScale(int bits)
{
    return std::ldexp(1.0, bits - 1);
}

qint32 readSample(const unsigned char *p, int bits)
{
    switch (bits) {
    case 8:
        return qint32(p[0]) - 128;
    case 16:
        return qint16(quint16(p[0] | (p[1] << 8)));
    case 24: {
        const quint32 u = quint32(p[0]) | (quint32(p[1]) << 8) | (quint32(p[2]) << 16);
        return qint32(u << 8) >> 8;
    }
    default:
        return qint32(quint32(p[0]) | (quint32(p[1]) << 8) | (quint32(p[2]) << 16)
                      | (quint32(p[3]) << 24));
    }
}

void writeSample(unsigned char *p, int bits, double value)
{
    const double top = fullScale(bits) - 1;
    const double bottom = -fullScale(bits);
    double r = std::nearbyint(value);
    if (!(r <= top))   // NaN too
        r = std::isnan(r) ? 0 : top;
    if (r < bottom)
        r = bottom;
    const qint64 v = qint64(r);
    switch (bits) {
    case 8:
        p[0] = quint8(v + 128);
        break;
    case 16:
        p[0] = quint8(v);
        p[1] = quint8(v >> 8);
        break;
    case 24:
        p[0] = quint8(v);
        p[1] = quint8(v >> 8);
        p[2] = quint8(v >> 16);
        break;
    default:
        p[0] = quint8(v);
        p[1] = quint8(v >> 8);
        p[2] = quint8(v >> 16);
        p[3] = quint8(v >> 24);
        break;
    }
}

}  // namespace

void DecodeWaveFrames(const char *raw, const WAVEFORMATEX &format, int frames, double gainA,
                      double gainB, double *a, double *b, bool add)
{
    const int bits = format.wBitsPerSample;
    const int bytes = bits / 8;
    const bool stereo = format.nChannels >= 2;
    const double scale = 1.0 / fullScale(bits);
    const auto *p = reinterpret_cast<const unsigned char *>(raw);
    for (int i = 0; i < frames; ++i, p += format.nBlockAlign) {
        const double x = readSample(p, bits) * scale;
        const double y = stereo ? readSample(p + bytes, bits) * scale : x;
        if (add) {
            a[i] += x * gainA;
            b[i] += y * gainB;
        } else {
            a[i] = x * gainA;
            b[i] = y * gainB;
        }
    }
}

void EncodeWaveFrames(const double *a, const double *b, int frames, double gainA, double gainB,
                      const WAVEFORMATEX &format, char *raw)
{
    const int bits = format.wBitsPerSample;
    const int bytes = bits / 8;
    const double scale = fullScale(bits);
    auto *p = reinterpret_cast<unsigned char *>(raw);
    for (int i = 0; i < frames; ++i, p += format.nBlockAlign) {
        writeSample(p, bits, a[i] * gainA * scale);
        if (format.nChannels >= 2)
            writeSample(p + bytes, bits, b[i] * gainB * scale);
        for (int c = 2; c < format.nChannels; ++c)
            writeSample(p + c * bytes, bits, 0);
    }
}

void ScaleWaveFrames(char *raw, const WAVEFORMATEX &format, int frames, double gainA, double gainB)
{
    if (gainA == 1.0 && gainB == 1.0)
        return;
    const int bits = format.wBitsPerSample;
    const int bytes = bits / 8;
    auto *p = reinterpret_cast<unsigned char *>(raw);
    for (int i = 0; i < frames; ++i, p += format.nBlockAlign)
        for (int c = 0; c < format.nChannels; ++c)
            writeSample(p + c * bytes, bits, readSample(p + c * bytes, bits) * (c == 0 ? gainA : gainB));
}

namespace {

// The ends of a stream's range, at which a converter driven beyond full scale rests. The bottom, the
// most negative word, is every converter's. A top is the largest code of a converter of any width
// from 16 bits up to the word's: a narrower converter's samples come left-aligned with the bits below
// its own zero (a 20-bit card tops out at 0x7FFFF0 in a 24-bit stream, 0x7FFFF000 in a 32-bit one),
// so its top lies one of its steps, 2^(bits - width), below the word's largest value plus one.
struct TStreamEnds {
    explicit TStreamEnds(int bits)
        : full(qint64(1) << (bits - 1)), coarsest(bits > 16 ? qint64(1) << (bits - 16) : 1)
    {
    }
    // Whether v may be an end at all (the scan's one test on every sample).
    bool Near(qint64 v) const { return v >= full - coarsest || v == -full; }
    // The step, in the stream's units, of the converter whose end v is, or 0 when v is no end. The
    // bottom is judged in the steps of the coarsest converter, 16 bits'.
    qint64 Step(qint64 v) const
    {
        if (v == -full)
            return coarsest;
        const qint64 below = full - v;
        return below >= 1 && below <= coarsest && (below & (below - 1)) == 0 ? below : 0;
    }
    qint64 full, coarsest;
};

// A clean sine is allowed a peak up to two steps beyond an end (a converter's full scale, a
// resampler's ripple); rounded to that end are the samples within half a step of it.
constexpr double PeakAllowance = 2.0;

// The most samples in a row that a clean sine of LowestFrequency Hz at `rate`, its peak at most
// PeakAllowance steps beyond an end, rounds to that end: those within half a step of it, where
// the end lies `ends` steps from zero.
qint64 LongestCleanRun(double ends, double rate)
{
    constexpr double LowestFrequency = 10.0;
    const double width = 2 * std::acos((ends - 0.5) / (ends + PeakAllowance));
    const double perSample = 2 * std::numbers::pi * LowestFrequency / std::max(rate, 1.0);
    return qint64(width / perSample) + 1;
}

// How far, in steps, a clean peak that rounds to an end on `run` (2 or more) samples in a row
// can fall within `run` samples beyond them. The run's far end lies m >= (run - 1) / 2 samples
// from the peak and within half a step of the end, so the sine's curvature is at most
// (PeakAllowance + 0.5) / m^2 steps a sample squared; a sample within run samples of the run
// lies at most m + run from the peak, and rounding adds a step.
double CleanFall(qint64 run)
{
    const double reach = (3.0 * double(run) - 1) / double(run - 1);
    return 1 + (PeakAllowance + 0.5) * reach * reach;
}

// An end `v` (a converter's, of `step`) held on the samples first .. end - 1, two or more: a clip
// when held longer than a clean peak of the lowest frequency could, or left more steeply than one
// could. A sample within the run's length beyond the end means another converter's ordinary code.
template <typename Sample>
bool HeldAsNoPeak(const Sample &sample, qint64 first, qint64 end, qint64 frames, qint64 v, qint64 step, double rate)
{
    const qint64 run = end - first;
    const double limit = CleanFall(run) * double(step);
    bool steep = false;
    for (qint64 j = std::max<qint64>(0, first - run); j < std::min(frames, end + run); ++j) {
        if (j >= first && j < end)
            continue;
        const qint64 u = sample(j);
        if (v > 0 ? u > v : u < v)
            return false;
        steep = steep || std::abs(double(u) - double(v)) > limit;
    }
    return steep || run > LongestCleanRun(std::abs(double(v)) / double(step), rate);
}

// A sample alone at an end. A sine driven beyond full scale faster than about a 20th of the rate
// may be clipped on single samples, and its samples on either side, below the end, still trace it:
// the sine with an offset that fits them (by least squares, ClipFitReach samples either side, those
// at an end left out) shows how far beyond the end its crest went. A clean peak that rounds to the
// end is traced there, and a wave that is not such a sine near the end (harmonics near half the
// rate, a second tone) fits its samples too poorly to be read from them: what the fit misses
// on any sample around, and the converter's steps, are taken off the crest first.
constexpr int ClipFitReach = 5;
// The crest is told from this far beyond the end (a sine 0.1 dB beyond full scale, less what a
// fit that leaves out a few steps takes off it).
constexpr double ClipFitDb = 0.08;
const double ClipFitRatio = std::pow(10.0, ClipFitDb / 20);
// The most a fit may miss a sample by, as a share of how far its crest lies beyond the end, and in
// the converter's steps (rounding, and its error carried by the fit).
constexpr double ClipFitMissShare = 0.35;
constexpr double ClipFitMissSteps = 8;
// The angles a sample the fit reads: from where a sine clipped 0.1 dB deep spans two samples or
// more anyway (about a 40th of the rate) to near half the rate, where its phase cannot be read.
constexpr double ClipFitSlowestCos = 0.99;
constexpr double ClipFitFastestCos = -0.995;

template <typename Sample>
bool ClippedAlone(const Sample &sample, qint64 i, qint64 frames, qint64 v, qint64 step, const TStreamEnds &ends)
{
    constexpr int R = ClipFitReach;
    if (i < R || i + R >= frames)
        return false;
    // The samples around, turned so that the end is a crest: y <= end.
    const double sign = v > 0 ? 1.0 : -1.0;
    const double end = std::abs(double(v));
    std::array<double, 2 * R + 1> y{};
    std::array<bool, 2 * R + 1> fits{};  // not at an end
    int fitting = 0;
    for (int k = -R; k <= R; ++k) {
        if (k == 0)
            continue;
        const qint64 u = sample(i + k);
        y[size_t(k + R)] = sign * double(u);
        if (y[size_t(k + R)] > end)
            return false;  // beyond this end: another converter's ordinary code
        fits[size_t(k + R)] = ends.Step(u) == 0;
        fitting += fits[size_t(k + R)];
    }
    const auto at = [&](int k) { return y[size_t(k + R)]; };
    const auto fit = [&](int k) { return fits[size_t(k + R)]; };
    if (fitting < 6 || !fit(-2) || !fit(-1) || !fit(1) || !fit(2))
        return false;
    // A sine with an offset keeps y(k - 1) + y(k + 1) = 2 cos(w) y(k) + e: cos(w) and e by least
    // squares over the samples in threes that leave the one at the end out.
    double saa = 0, sa = 0, sab = 0, sb = 0;
    int equations = 0;
    for (int k = 2 - R; k <= R - 2; ++k) {
        if (std::abs(k) < 2 || !fit(k - 1) || !fit(k) || !fit(k + 1))
            continue;
        const double a = 2 * at(k), b = at(k - 1) + at(k + 1);
        saa += a * a;
        sa += a;
        sab += a * b;
        sb += b;
        ++equations;
    }
    const double det = saa * equations - sa * sa;
    double c = 0, offset = 0;
    if (equations >= 2) {
        if (!(det > 1e-9 * saa * equations))
            return false;
        c = (sab * equations - sa * sb) / det;
        offset = (saa * sb - sa * sab) / det / (2 * (1 - c));
    } else {
        // Samples at the other end on either side (the other peak clipped as well, a wave faster
        // than a 7th of the rate or so) leave too few threes: a sine without an offset, which the
        // two samples on either side give, y(-1) + y(1) = 2 cos(w) x and y(-2) + y(2) =
        // 2 cos(2w) x, x its value at the end's sample.
        const double s1 = at(-1) + at(1), s2 = at(-2) + at(2);
        const double x = (std::sqrt(s2 * s2 + 8 * s1 * s1) - s2) / 4;
        if (!(x > 0))
            return false;
        c = s1 / (2 * x);
    }
    if (!(c <= ClipFitSlowestCos && c >= ClipFitFastestCos))
        return false;
    // cos(wk) and sin(wk), then the sine's two parts by least squares.
    const double s = std::sqrt(1 - c * c);
    std::array<double, R + 1> cosk{1}, sink{0};
    for (int k = 1; k <= R; ++k) {
        cosk[size_t(k)] = cosk[size_t(k - 1)] * c - sink[size_t(k - 1)] * s;
        sink[size_t(k)] = sink[size_t(k - 1)] * c + cosk[size_t(k - 1)] * s;
    }
    const auto cosAt = [&](int k) { return cosk[size_t(std::abs(k))]; };
    const auto sinAt = [&](int k) { return k < 0 ? -sink[size_t(-k)] : sink[size_t(k)]; };
    double mcc = 0, mcs = 0, mss = 0, rc = 0, rs = 0;
    for (int k = -R; k <= R; ++k) {
        if (k == 0 || !fit(k))
            continue;
        const double ck = cosAt(k), sk = sinAt(k), r = at(k) - offset;
        mcc += ck * ck;
        mcs += ck * sk;
        mss += sk * sk;
        rc += ck * r;
        rs += sk * r;
    }
    const double det2 = mcc * mss - mcs * mcs;
    if (!(det2 > 1e-9 * mcc * mss))
        return false;
    const double a = (rc * mss - rs * mcs) / det2, b = (mcc * rs - mcs * rc) / det2;
    if (!(a > 0))
        return false;  // not near a crest
    // What the fit misses: a sample at an end only where the sine falls short of that end.
    double miss = 0;
    for (int k = -R; k <= R; ++k) {
        if (k == 0)
            continue;
        const double model = offset + a * cosAt(k) + b * sinAt(k);
        const double t = at(k);
        miss = std::max(miss, fit(k) ? std::abs(t - model) : t > 0 ? t - model : model - t);
    }
    const double crest = offset + std::hypot(a, b);
    const double steps = ClipFitMissSteps * double(step);
    if (offset + a < end - steps - miss)
        return false;  // the sine does not reach the end where the sample holds it
    if (miss > ClipFitMissShare * (crest - end) + steps)
        return false;
    return crest - miss - steps >= end * ClipFitRatio;
}

template <int Bits>
quint32 ClippedChannelsOf(const unsigned char *base, const WAVEFORMATEX &format, qint64 frames)
{
    const TStreamEnds ends(Bits);
    const qint64 stride = format.nBlockAlign;
    const double rate = format.nSamplesPerSec;
    const int channels = std::min<int>(format.nChannels, 32);
    quint32 mask = 0;
    for (int c = 0; c < channels; ++c) {
        const unsigned char *p = base + c * (Bits / 8);
        const auto sample = [p, stride](qint64 j) { return qint64(readSample(p + j * stride, Bits)); };
        qint64 i = 0;
        while (i < frames) {
            while (i < frames && !ends.Near(sample(i)))
                ++i;
            if (i == frames)
                break;
            const qint64 v = sample(i);
            const qint64 step = ends.Step(v);
            qint64 end = i + 1;
            if (step != 0) {
                while (end < frames && sample(end) == v)
                    ++end;
                const bool clipped = end - i >= 2 ? HeldAsNoPeak(sample, i, end, frames, v, step, rate)
                                                  : ClippedAlone(sample, i, frames, v, step, ends);
                if (clipped) {
                    mask |= 1u << c;
                    break;
                }
            }
            i = end;
        }
    }
    return mask;
}

}  // namespace

quint32 ClippedChannels(const char *raw, const WAVEFORMATEX &format, qint64 frames)
{
    if (!raw || frames <= 0 || format.nBlockAlign == 0)
        return 0;
    const auto *base = reinterpret_cast<const unsigned char *>(raw);
    switch (format.wBitsPerSample) {
    case 8:
        return ClippedChannelsOf<8>(base, format, frames);
    case 16:
        return ClippedChannelsOf<16>(base, format, frames);
    case 24:
        return ClippedChannelsOf<24>(base, format, frames);
    case 32:
        return ClippedChannelsOf<32>(base, format, frames);
    default:
        return 0;
    }
}

quint32 RecordedClippedChannels(const WAVEHDR &header, const WAVEFORMATEX &format, qint64 frames)
{
    if (format.nBlockAlign == 0)
        return header.dwClippedChannels;
    const qint64 recorded = std::min(header.dwBytesRecorded, header.dwBufferLength) / format.nBlockAlign;
    return ClippedChannels(header.lpData, format, std::min(frames, recorded)) | header.dwClippedChannels;
}
