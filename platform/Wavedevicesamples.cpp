#include "platform/Wavedevicesamples.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>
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

// A code at which a converter driven beyond full scale rests, and the step of that converter in
// the stream's units (a 16-bit converter's codes are 256 apart in a 24-bit word).
struct railcode {
    qint32 code = 0;
    double step = 1;
};

// The ends of a stream's range: the tops of the converters it may come from (the word's own, and
// at 24 and 32 bits those of 16- and 24-bit converters, left-aligned), and its bottom, which all of
// them share. The bottom is judged in the steps of the coarsest of those converters.
int RailCodes(int bits, railcode (&rails)[4])
{
    int n = 0;
    rails[n++] = {qint32(fullScale(bits) - 1), 1.0};
    if (bits == 32)
        rails[n++] = {qint32(8388607) << 8, 256.0};
    if (bits > 16)
        rails[n++] = {qint32(32767) << (bits - 16), std::ldexp(1.0, bits - 16)};
    rails[n++] = {bits == 32 ? std::numeric_limits<qint32>::min() : -qint32(fullScale(bits)),
                  bits > 16 ? std::ldexp(1.0, bits - 16) : 1.0};
    return n;
}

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

}  // namespace

quint32 ClippedChannels(const char *raw, const WAVEFORMATEX &format, qint64 frames)
{
    const int bits = format.wBitsPerSample;
    if (!raw || frames <= 0 || (bits != 8 && bits != 16 && bits != 24 && bits != 32) || format.nBlockAlign == 0)
        return 0;
    const int bytes = bits / 8;
    const int channels = std::min<int>(format.nChannels, 32);
    railcode rails[4];
    const int railCount = RailCodes(bits, rails);
    qint64 longest[4];
    for (int k = 0; k < railCount; ++k)
        longest[k] = LongestCleanRun(std::abs(double(rails[k].code)) / rails[k].step, format.nSamplesPerSec);
    const auto *base = reinterpret_cast<const unsigned char *>(raw);
    const auto sample = [&](int c, qint64 i) { return readSample(base + i * format.nBlockAlign + c * bytes, bits); };
    quint32 mask = 0;
    for (int c = 0; c < channels; ++c) {
        qint64 i = 0;
        while (i < frames) {
            const qint32 v = sample(c, i);
            int k = 0;
            while (k < railCount && rails[k].code != v)
                ++k;
            if (k == railCount) {
                ++i;
                continue;
            }
            qint64 end = i + 1;
            while (end < frames && sample(c, end) == v)
                ++end;
            const qint64 run = end - i;
            bool clipped = false;
            if (run >= 2) {
                clipped = run > longest[k];
                // How far the signal falls from the end within `run` samples on either side.
                const double limit = CleanFall(run) * rails[k].step;
                for (qint64 j = std::max<qint64>(0, i - run); !clipped && j < std::min(frames, end + run); ++j)
                    if (j < i || j >= end)
                        clipped = std::abs(double(sample(c, j)) - double(v)) > limit;
            }
            if (clipped) {
                mask |= 1u << c;
                break;
            }
            i = end;
        }
    }
    return mask;
}

quint32 RecordedClippedChannels(const WAVEHDR &header, const WAVEFORMATEX &format, qint64 frames)
{
    if (format.nBlockAlign == 0)
        return header.dwClippedChannels;
    const qint64 recorded = std::min(header.dwBytesRecorded, header.dwBufferLength) / format.nBlockAlign;
    return ClippedChannels(header.lpData, format, std::min(frames, recorded)) | header.dwClippedChannels;
}
