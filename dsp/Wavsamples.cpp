/*
 * Loads a WAV file's samples into memory in three steps: header, one block read, then conversion
 * sample by sample.
 */
#include "dsp/Wavsamples.h"

#include "platform/Regularfile.h"

#include <QFile>

#include <array>

int ReadWavSampleWords(const QString &fileName, wavinfo &info, std::vector<int32_t> &words, quint32 maxFrames)
{
    // Cleared first so that every failure leaves it empty.
    words.clear();
    wavinfo read;
    if (const int code = ReadWavHeader(fileName, read); code != 0)
        return code;
    if (maxFrames > 0 && read.frameCount > maxFrames)
        return -4;
    const qint64 bytesPerSample = read.bytesPerSample;
    // Counts whole frames only, so a partial last frame is not read.
    const qint64 samples = qint64(read.frameCount) * read.channels;
    const qint64 bytes = samples * bytesPerSample;
    QFile file(fileName);
    if (bytesPerSample < 1 || bytesPerSample > 4 || !OpenRegularFile(file) || !file.seek(read.dataOffset))
        return -4;
    const QByteArray data = file.read(bytes);
    // The file was opened again after the header was read, so it may have become shorter.
    if (data.size() != bytes)
        return -4;
    words.resize(std::size_t(samples));
    const auto *p = reinterpret_cast<const quint8 *>(data.constData());
    std::array<quint8, 4> word{};
    for (qint64 i = 0; i < samples; ++i, p += bytesPerSample) {
        // A 24-bit sample stored as 56 34 12 becomes 12 34 56 00.
        word.fill(0);
        // Little-endian in the file, most significant first in the word.
        for (qint64 b = 0; b < bytesPerSample; ++b)
            word[std::size_t(b)] = p[bytesPerSample - 1 - b];
        if (bytesPerSample == 1)
            word[0] ^= 0x80;  // 8-bit samples are unsigned around 128
        words[std::size_t(i)] = DecodeSample(word);
    }
    info = read;
    return 0;
}
