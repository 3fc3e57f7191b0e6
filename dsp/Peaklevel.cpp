/*
 * Scans a block of PCM bytes once and turns the largest magnitude of each of the first two
 * channels into dB. PeakLevelsDbfs walks the frames, Magnitude decodes one sample by its width,
 * and LevelOf converts the two peaks at the end. Channels beyond the second are stepped over but
 * not measured.
 */
#include "dsp/Peaklevel.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace {

// Magnitude of one little-endian sample of `bytes` bytes.
qint64 Magnitude(const uchar *s, int bytes)
{
    qint64 v = 0;
    switch (bytes) {
    case 1:
        v = qint64(s[0]) - 128;
        break;
    case 2:
        v = qint16(quint16(s[0] | (s[1] << 8)));
        break;
    case 3:
        // The three bytes fill the top of a 32-bit word so that the shift back down carries the
        // sign: FF FF FF becomes 0xFFFFFF00, which is -256, and then -1.
        v = qint32(quint32(s[0]) << 8 | quint32(s[1]) << 16 | quint32(s[2]) << 24) >> 8;
        break;
    default:
        v = qint32(quint32(s[0]) | quint32(s[1]) << 8 | quint32(s[2]) << 16 | quint32(s[3]) << 24);
        break;
    }
    return std::llabs(v);
}

double LevelOf(qint64 peak, double fullScale)
{
    return peak > 0 ? 20.0 * std::log10(double(peak) / fullScale) : SilenceLevelDb;
}

}  // namespace

TPeakLevels PeakLevelsDbfs(std::span<const char> bytes, int bitsPerSample, int channels)
{
    const int sampleBytes = bitsPerSample / 8;
    if ((bitsPerSample != 8 && bitsPerSample != 16 && bitsPerSample != 24 && bitsPerSample != 32) ||
        channels < 1)
        return {SilenceLevelDb, SilenceLevelDb};
    const qint64 frameBytes = qint64(sampleBytes) * channels;
    // The division drops a trailing partial frame, so the loop never reads past the span.
    const qint64 frames = qint64(bytes.size()) / frameBytes;
    const auto *data = reinterpret_cast<const uchar *>(bytes.data());
    qint64 peakA = 0, peakB = 0;
    for (qint64 f = 0; f < frames; ++f) {
        const uchar *frame = data + f * frameBytes;
        peakA = std::max(peakA, Magnitude(frame, sampleBytes));
        if (channels > 1)
            peakB = std::max(peakB, Magnitude(frame + sampleBytes, sampleBytes));
    }
    if (channels == 1)
        peakB = peakA;
    const double fullScale = std::ldexp(1.0, bitsPerSample - 1) - 1.0;
    return {LevelOf(peakA, fullScale), LevelOf(peakB, fullScale)};
}
