#include "dsp/Impulsewav.h"

#include "dsp/Wavfile.h"
#include "platform/Regularfile.h"

#include <QFile>
#include <QSaveFile>
#include <QtEndian>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

namespace {

constexpr float FloatScale = 32768.0f;

float FloatAt(const uchar *p)
{
    return std::bit_cast<float>(qFromLittleEndian<quint32>(p));
}

// Earlier versions wrote 32-bit floats under the integer tag. Integer samples read as floats give
// NaNs (small negative values) or denormals (small positive ones), never a response of ordinary
// numbers, so a file whose every sample is zero or an ordinary float of a response's size is one
// of those.
bool HoldsFloats(const QByteArray &data, int channels, int frames)
{
    bool any = false;
    const auto *p = reinterpret_cast<const uchar *>(data.constData());
    for (int i = 0; i < frames; ++i) {
        const float v = FloatAt(p + std::size_t(i) * std::size_t(channels) * 4);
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

}  // namespace

bool ReadImpulseWav(const QString &fileName, impulsewav &out, QString &why)
{
    wavinfo info;
    if (const int code = ReadWavHeader(fileName, info, WavFloatAccepted); code != 0) {
        why = HeaderProblem(code);
        return false;
    }
    if (info.bitsPerSample == 8) {
        why = QStringLiteral("The file holds 8-bit samples; an impulse response needs 16, 24 or 32 bits.");
        return false;
    }
    if (info.frameCount > quint32(ImpulseWavMaxLength)) {
        why = QStringLiteral("The file is longer than %1 samples.").arg(ImpulseWavMaxLength);
        return false;
    }
    const int frames = int(info.frameCount);
    const int channels = int(info.channels);
    const int width = info.bytesPerSample;
    const qint64 bytes = qint64(frames) * channels * width;
    // Opened again after the header was read: it may have been replaced by a pipe meanwhile.
    QFile file(fileName);
    if (!OpenRegularFile(file, &why))
        return false;
    if (!file.seek(info.dataOffset)) {
        why = file.errorString();
        return false;
    }
    const QByteArray data = file.read(bytes);
    if (data.size() != bytes) {
        why = QStringLiteral("The file ends before its last sample.");
        return false;
    }

    const bool floats = info.formatTag == 3 || (width == 4 && HoldsFloats(data, channels, frames));
    std::vector<float> response(std::bit_ceil(std::size_t(frames)), 0.0f);
    const auto *p = reinterpret_cast<const uchar *>(data.constData());
    const std::size_t stride = std::size_t(channels) * std::size_t(width);
    for (int i = 0; i < frames; ++i) {
        const uchar *s = p + std::size_t(i) * stride;  // the first channel of the frame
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
    QSaveFile file(fileName);
    const bool ok = file.open(QIODevice::WriteOnly) && WriteWavHeader(file, info) &&
                    file.write(data) == data.size() && file.commit();
    if (!ok)
        why = file.errorString().isEmpty() ? QStringLiteral("The file could not be written.") : file.errorString();
    return ok;
}
