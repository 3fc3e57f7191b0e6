#include "platform/Wavedevicesamples.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>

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

quint32 ClippedChannels(const char *raw, const WAVEFORMATEX &format, qint64 frames)
{
    const int bits = format.wBitsPerSample;
    if (!raw || frames <= 0 || (bits != 8 && bits != 16 && bits != 24 && bits != 32))
        return 0;
    const int bytes = bits / 8;
    const int channels = std::min<int>(format.nChannels, 32);
    // The top end: from the largest value of a 16-bit converter, its samples left-aligned in a
    // wider word, up to the word's own largest (a converter of 16 bits or more tops out there).
    const qint32 top = bits > 16 ? qint32(32767) << (bits - 16) : qint32(fullScale(bits)) - 1;
    const qint32 bottom = bits == 32 ? std::numeric_limits<qint32>::min() : -qint32(fullScale(bits));
    const quint32 all = channels >= 32 ? ~0u : (1u << channels) - 1;
    // Each channel's previous sample: +1 at the top end, -1 at the bottom, 0 elsewhere.
    std::array<int, 32> atEnd{};
    quint32 mask = 0;
    const auto *p = reinterpret_cast<const unsigned char *>(raw);
    for (qint64 i = 0; i < frames && mask != all; ++i, p += format.nBlockAlign) {
        for (int c = 0; c < channels; ++c) {
            const qint32 v = readSample(p + c * bytes, bits);
            const int end = v >= top ? 1 : v == bottom ? -1 : 0;
            if (end != 0 && atEnd[size_t(c)] == end)
                mask |= 1u << c;
            atEnd[size_t(c)] = end;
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
