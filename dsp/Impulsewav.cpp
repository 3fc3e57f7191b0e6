#include "dsp/Impulsewav.h"

#include "dsp/Common.h"
#include "dsp/Wavfile.h"
#include "platform/Atomicfile.h"
#include "platform/Regularfile.h"

#include <QFile>
#include <QStringList>
#include <QtEndian>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <new>

namespace {

constexpr float FloatScale = 32768.0f;
// At most this much of the file is held at once while the kept channel is gathered.
constexpr qint64 ReadChunkBytes = 1 << 20;
// From this frame size on, each frame's first sample is read on its own: a file of many channels
// would otherwise be read whole to keep one of them.
constexpr qint64 SeekFrameBytes = 4096;

float FloatAt(const uchar *p)
{
    return std::bit_cast<float>(qFromLittleEndian<quint32>(p));
}

// Earlier versions wrote 32-bit floats under the integer tag. Integer samples read as floats give
// NaNs (small negative values) or denormals (small positive ones), never a response of ordinary
// numbers, so a file whose every sample is zero or an ordinary float of a response's size is one
// of those. samples holds the kept channel's 4-byte samples one after the other.
bool HoldsFloats(const std::vector<uchar> &samples)
{
    bool any = false;
    for (std::size_t at = 0; at + 4 <= samples.size(); at += 4) {
        const float v = FloatAt(samples.data() + at);
        if (v == 0.0f)
            continue;
        const float a = std::fabs(v);
        if (!std::isfinite(v) || a < 1e-30f || a > 1e3f)
            return false;
        any = true;
    }
    return any;
}

QString HeaderProblem(int code)
{
    switch (code) {
    case -1:
        return QStringLiteral("The file holds no samples.");
    case -2:
        return QStringLiteral("The file does not exist.");
    case -5:
        return QStringLiteral("The file's sample width is not supported.");
    default:
        return QStringLiteral("The file is not a PCM or floating-point WAV file.");
    }
}

QString RateList()
{
    QStringList rates;
    for (const int rate : DeviceSampleRates)
        rates.append(QString::number(rate));
    const QString last = rates.takeLast();
    return rates.join(QStringLiteral(", ")) + QStringLiteral(" or ") + last;
}

// The first channel's samples of frames frames from the data offset, width bytes each, one after
// the other; false when the file ends before them.
bool ReadKeptChannel(QIODevice &device, const wavinfo &info, int frames, std::vector<uchar> &samples)
{
    const qint64 width = info.bytesPerSample;
    const qint64 stride = qint64(info.channels) * width;
    samples.resize(std::size_t(frames) * std::size_t(width));
    uchar *out = samples.data();
    if (stride >= SeekFrameBytes) {
        for (int i = 0; i < frames; ++i, out += width)
            if (!device.seek(info.dataOffset + i * stride) || device.read(reinterpret_cast<char *>(out), width) != width)
                return false;
        return true;
    }
    if (!device.seek(info.dataOffset))
        return false;
    const int perChunk = int(std::max<qint64>(1, ReadChunkBytes / stride));
    QByteArray chunk;
    for (int first = 0; first < frames; first += perChunk) {
        const int count = std::min(perChunk, frames - first);
        const qint64 bytes = qint64(count) * stride;
        chunk.resize(bytes);
        if (device.read(chunk.data(), bytes) != bytes)
            return false;
        const auto *p = reinterpret_cast<const uchar *>(chunk.constData());
        for (int i = 0; i < count; ++i, out += width)
            std::memcpy(out, p + i * stride, std::size_t(width));
    }
    return true;
}

} // namespace

bool ReadImpulseWav(const QString &fileName, impulsewav &out, QString &why)
{
    wavinfo info;
    if (const int code = ReadWavHeader(fileName, info, WavFloatAccepted); code != 0) {
        why = HeaderProblem(code);
        return false;
    }
    // Opened again after the header was read: it may have been replaced by a pipe meanwhile.
    // Unbuffered: the reads are either large or a few bytes far apart.
    QFile file(fileName);
    if (!OpenRegularFile(file, &why))
        return false;
    file.close();
    if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered)) {
        why = file.errorString();
        return false;
    }
    return ReadImpulseWav(file, out, why);
}

bool ReadImpulseWav(QIODevice &device, impulsewav &out, QString &why)
{
    wavinfo info;
    if (const int code = ReadWavHeader(device, info, WavFloatAccepted); code != 0) {
        why = HeaderProblem(code);
        return false;
    }
    if (info.bitsPerSample == 8) {
        why = QStringLiteral("The file holds 8-bit samples; an impulse response needs 16, 24 or 32 bits.");
        return false;
    }
    if (info.frameCount > quint32(ImpulseWavMaxLength)) {
        why = QStringLiteral("The file holds %1 samples per channel; the longest response the instrument holds is "
                             "%2 samples.")
                  .arg(info.frameCount)
                  .arg(ImpulseWavMaxLength);
        return false;
    }
    if (std::find(DeviceSampleRates.begin(), DeviceSampleRates.end(), qint64(info.sampleRate)) ==
        DeviceSampleRates.end()) {
        why = QStringLiteral("The file's sample rate is %1 Hz; the instrument measures at %2 Hz.")
                  .arg(info.sampleRate)
                  .arg(RateList());
        return false;
    }
    const int frames = int(info.frameCount);
    const int width = info.bytesPerSample;
    std::vector<uchar> samples;
    std::vector<float> response;
    try {
        if (!ReadKeptChannel(device, info, frames, samples)) {
            why = QStringLiteral("The file ends before its last sample.");
            return false;
        }
        response.assign(std::bit_ceil(std::size_t(frames)), 0.0f);
    } catch (const std::bad_alloc &) {
        why = QStringLiteral("There is not enough memory to read the file.");
        return false;
    }

    const bool floats = info.formatTag == 3 || (width == 4 && HoldsFloats(samples));
    for (int i = 0; i < frames; ++i) {
        const uchar *s = samples.data() + std::size_t(i) * std::size_t(width);
        float v = 0;
        if (floats) {
            v = FloatAt(s) * FloatScale;
            if (!std::isfinite(v))
                v = 0;
        } else if (width == 2) {
            v = float(qFromLittleEndian<qint16>(s));
        } else if (width == 3) {
            const qint32 word = qint32(quint32(s[0]) << 8 | quint32(s[1]) << 16 | quint32(s[2]) << 24);
            v = float(word) / 65536.0f;
        } else {
            v = float(qFromLittleEndian<qint32>(s)) / 65536.0f;
        }
        response[std::size_t(i)] = v;
    }
    out.response = std::move(response);
    out.frames = frames;
    out.sampleRate = info.sampleRate;
    return true;
}

bool WriteImpulseWav(const QString &fileName, std::span<const float> response, int sampleRate, int bits,
                     QString &why)
{
    if ((bits != 16 && bits != 32) || sampleRate <= 0) {
        why = QStringLiteral("No such format.");
        return false;
    }
    wavinfo info;
    info.channels = 1;
    info.sampleRate = quint32(sampleRate);
    info.bitsPerSample = quint32(bits);
    info.frameCount = quint32(response.size());
    info.formatTag = bits == 32 ? 3 : 1;
    QByteArray data(qsizetype(response.size()) * (bits / 8), '\0');
    auto *p = reinterpret_cast<uchar *>(data.data());
    for (std::size_t i = 0; i < response.size(); ++i) {
        const float v = response[i];
        if (bits == 16) {
            // Held to the integer range: a value beyond it never wraps to the other sign.
            const float t = std::isfinite(v) ? std::clamp(std::trunc(v), -32768.0f, 32767.0f) : 0.0f;
            qToLittleEndian(qint16(t), p + 2 * i);
        } else {
            qToLittleEndian(std::bit_cast<quint32>(v / FloatScale), p + 4 * i);
        }
    }
    TAtomicFile file(fileName);
    // Committed whatever failed before: the commit gives the system's reason of a failed write.
    bool ok = file.open(QIODevice::WriteOnly) && WriteWavHeader(file, info) && file.write(data) == data.size();
    ok = file.commit() && ok;
    if (!ok)
        why = file.errorString().isEmpty() ? QStringLiteral("The file could not be written.") : file.errorString();
    return ok;
}
