/*
 * Reads and writes WAV headers and scales single samples. ReadWavHeader checks the RIFF start,
 * then walks the chunks: ReadFormat validates the format chunk, and the data chunk that follows
 * completes the result. WriteWavHeader builds its header in memory and writes it in one call. The
 * readers use absolute positions, so they do not depend on where the device stood before.
 */
#include "dsp/Wavfile.h"

#include "platform/Regularfile.h"

#include <QFile>
#include <QFileInfo>
#include <QIODevice>
#include <QtEndian>

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>

namespace {

constexpr quint16 FormatPcm = 1;
constexpr quint16 FormatFloat = 3;
// With this tag the real format is given by the sub-format identifier further on in the chunk.
constexpr quint16 FormatExtensible = 0xFFFE;
// KSDATAFORMAT_SUBTYPE_PCM as it lies in the file; the float sub-format differs in its first byte.
constexpr std::array<uchar, 16> PcmSubFormat{0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00,
                                             0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
constexpr qsizetype ExtensibleFormatSize = 40;
constexpr qint64 MaxUint32 = std::numeric_limits<quint32>::max();

// Fails on a short read too; `out` may then hold fewer bytes than asked for and must not be
// parsed.
bool ReadExactly(QIODevice &file, qint64 position, qint64 count, QByteArray &out)
{
    if (!file.seek(position))
        return false;
    out = file.read(count);
    return out.size() == count;
}

quint16 U16(const QByteArray &bytes, qsizetype at)
{
    return qFromLittleEndian<quint16>(bytes.constData() + at);
}

quint32 U32(const QByteArray &bytes, qsizetype at)
{
    return qFromLittleEndian<quint32>(bytes.constData() + at);
}

// The array type admits only four-character literals with their terminator; the terminator is not
// compared.
bool IsId(const QByteArray &bytes, qsizetype at, const char (&id)[5])
{
    return std::memcmp(bytes.constData() + at, id, 4) == 0;
}

// Fills the format fields from a "fmt " chunk body; returns 0 or the failure code.
int ReadFormat(QIODevice &file, qint64 body, quint32 size, WavAccept accept, wavinfo &info)
{
    if (size < 16)
        return -3;
    QByteArray fmt;
    if (!ReadExactly(file, body, 16, fmt))
        return -3;
    quint16 tag = U16(fmt, 0);
    if (tag == FormatExtensible) {
        // Reads the chunk again at its extended length, so the basic fields keep their positions
        // in fmt.
        if (size < ExtensibleFormatSize || !ReadExactly(file, body, ExtensibleFormatSize, fmt))
            return -3;
        // The extension must declare at least 22 bytes. The comparison leaves out byte 24, the
        // first of the identifier, because that byte distinguishes PCM from float and becomes the
        // tag.
        if (U16(fmt, 16) < 22 || std::memcmp(fmt.constData() + 25, PcmSubFormat.data() + 1, PcmSubFormat.size() - 1) != 0)
            return -3;
        tag = uchar(fmt[24]);
    }
    if (tag != FormatPcm && !(tag == FormatFloat && accept == WavFloatAccepted))
        return -3;
    // Read as signed, so 0 and counts above 32767 are refused: 0x8000 becomes -32768. The later
    // division by the frame size relies on a positive count.
    const auto channels = static_cast<qint16>(U16(fmt, 2));
    if (channels <= 0)
        return -3;
    const quint32 sampleRate = U32(fmt, 4);
    if (sampleRate == 0)
        return -3;
    const quint16 bits = U16(fmt, 14);
    if (bits != 8 && bits != 16 && bits != 24 && bits != 32)
        return -5;
    if (tag == FormatFloat && bits != 32)
        return -5;
    info.formatTag = tag;
    info.channels = static_cast<quint32>(channels);
    info.sampleRate = sampleRate;
    info.byteRate = U32(fmt, 8);
    info.bitsPerSample = bits;
    info.bytesPerSample = bits / 8;
    return 0;
}

} // namespace

int ReadWavHeader(const QString &fileName, wavinfo &info, WavAccept accept)
{
    if (fileName.isEmpty() || fileName == u"0")
        return -1;
    const QFileInfo fileInfo(fileName);
    if (!fileInfo.exists() || fileInfo.isDir())
        return -2;
    QFile file(fileName);
    if (!OpenRegularFile(file))
        return -3;
    return ReadWavHeader(file, info, accept);
}

int ReadWavHeader(QIODevice &file, wavinfo &info, WavAccept accept)
{
    if (!file.isOpen() || file.isSequential())
        return -3;
    const qint64 fileSize = file.size();

    QByteArray bytes;
    if (!ReadExactly(file, 0, 12, bytes) || !IsId(bytes, 0, "RIFF") || !IsId(bytes, 8, "WAVE"))
        return -3;

    // The RIFF size is not trusted; the file's own length bounds the walk, and the chunk count
    // bounds its time.
    wavinfo result;
    bool haveFormat = false;
    qint64 position = 12;
    // Eight bytes are needed for a chunk header. Positions are 64-bit, so a huge declared size
    // cannot wrap; it moves past the end, the difference turns negative and the walk stops.
    for (int chunk = 0; chunk < WavMaxChunks && fileSize - position >= 8; ++chunk) {
        if (!ReadExactly(file, position, 8, bytes))
            return -3;
        const quint32 size = U32(bytes, 4);
        const qint64 body = position + 8;
        // A second format chunk fails this test and is skipped like an unknown chunk.
        if (IsId(bytes, 0, "fmt ") && !haveFormat) {
            if (const int code = ReadFormat(file, body, size, accept, result); code != 0)
                return code;
            haveFormat = true;
        } else if (IsId(bytes, 0, "data")) {
            if (!haveFormat)
                return -3;
            // A declared size beyond the end is cut. If 1000 bytes are declared but 402 remain,
            // 16-bit stereo gives 402 data bytes and 100 whole frames of 4 bytes.
            const qint64 present = std::min<qint64>(size, fileSize - body);
            const qint64 blockAlign = qint64(result.channels) * result.bytesPerSample;
            if (present < blockAlign)
                return -1;
            if (body > MaxUint32)
                return -3;
            result.dataOffset = static_cast<quint32>(body);
            result.dataBytes = static_cast<quint32>(present);
            result.frameCount = static_cast<quint32>(present / blockAlign);
            // The division is between integers before the cast: 66150 frames at 44100 Hz give 1.0,
            // not 1.5.
            result.duration = static_cast<double>(result.frameCount / result.sampleRate);
            // The caller's structure is assigned only here, so earlier failures leave it
            // unchanged.
            info = result;
            return 0;
        }
        // Chunks are word-aligned: an odd-sized body is followed by a pad byte.
        position = body + qint64(size) + qint64(size & 1u);
    }
    return -3;
}

bool WriteWavHeader(QIODevice &stream, const wavinfo &info)
{
    // The header keeps channels and bits in 16 bits; the sizes are computed from what it says.
    const quint64 channels = info.channels & 0xFFFFu;
    const quint64 bits = info.bitsPerSample & 0xFFFFu;
    const quint64 frameBits = channels * bits;
    // The RIFF size covers the data plus the 36 header bytes after that field, so the data limit
    // leaves room for them.
    constexpr quint64 MaxDataBytes = quint64(MaxUint32) - 36;
    quint64 frames = info.frameCount;
    bool fits = true;
    // For 16-bit stereo, frameBits is 32 and the limit is 1073741814 frames, or 4294967256 bytes.
    // Zero frameBits skips the division.
    if (frameBits > 0 && frames > MaxDataBytes * 8 / frameBits) {
        frames = MaxDataBytes * 8 / frameBits;
        fits = false;
    }
    const quint64 dataBytes = frameBits * frames / 8;
    const quint64 byteRate = channels * quint64(info.sampleRate) * bits / 8;

    std::array<uchar, 44> header{};
    const auto put32 = [&](size_t at, quint64 value) { qToLittleEndian(static_cast<quint32>(value), header.data() + at); };
    const auto put16 = [&](size_t at, quint64 value) { qToLittleEndian(static_cast<quint16>(value), header.data() + at); };
    const auto putId = [&](size_t at, const char (&id)[5]) { std::memcpy(header.data() + at, id, 4); };
    putId(0, "RIFF");
    put32(4, dataBytes + 36);
    putId(8, "WAVE");
    putId(12, "fmt ");
    put32(16, 16);
    put16(20, info.formatTag == FormatFloat ? FormatFloat : FormatPcm);
    put16(22, channels);
    put32(24, info.sampleRate);
    put32(28, byteRate);
    put16(32, channels * bits / 8);
    put16(34, bits);
    putId(36, "data");
    put32(40, dataBytes);

    if (!stream.seek(0))
        return false;
    const qint64 written = stream.write(reinterpret_cast<const char *>(header.data()), qint64(header.size()));
    // A clamped header is still written, but the result is false.
    return written == qint64(header.size()) && fits;
}

// Bytes are widened before shifting so that the top bit is not shifted into an int's sign. A
// 16-bit 0x7FFF arrives as 7F FF 00 00 and gives exactly 65536; 80 00 00 00 gives -65538.
qint32 DecodeSample(std::span<const quint8, 4> bytes)
{
    const quint32 word = quint32(bytes[0]) << 24 | quint32(bytes[1]) << 16 | quint32(bytes[2]) << 8 | quint32(bytes[3]);
    return NormalisedSampleWord(static_cast<qint32>(word));
}

