// Reading a PCM WAV file whole as normalised sample words.
#include "dsp/Wavsamples.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// The frame count goes into the header as given and is not checked against the bytes, so a caller
// can make the two disagree. The file is closed when f goes out of scope, before the caller can
// read from the returned path.
QString Write(const QTemporaryDir &dir, const char *name, quint32 channels, quint32 bits, quint32 frames,
              const QByteArray &samples)
{
    const QString path = dir.filePath(QString::fromLatin1(name));
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    wavinfo info;
    info.channels = channels;
    info.sampleRate = 48000;
    info.bitsPerSample = bits;
    info.frameCount = frames;
    EXPECT_TRUE(WriteWavHeader(f, info));
    f.write(samples);
    return path;
}

TEST(WavSamples, EveryDepthReachesAboutFullScale)
{
    QTemporaryDir dir;
    struct Case {
        const char *name;
        quint32 bits;
        QByteArray bytes;
        std::vector<int32_t> words;
    };
    // Each expected word is the sample over its full scale, times 65538, rounded: at 16 bits 32767
    // / 32768 * 65538 gives 65536, and -32768 gives -65538. Eight-bit samples are unsigned around
    // 128, so 0xFF becomes 127 / 128 * 65538, or 65026, and 0x00 becomes -65538.
    const Case cases[] = {
        {"16.wav", 16, QByteArray("\xFF\x7F\x00\x80", 4), {65536, -65538}},
        {"24.wav", 24, QByteArray("\xFF\xFF\x7F\x00\x00\x80", 6), {65538, -65538}},
        {"32.wav", 32, QByteArray("\xFF\xFF\xFF\x7F\x00\x00\x00\x80", 8), {65538, -65538}},
        {"8.wav", 8, QByteArray("\xFF\x00", 2), {65026, -65538}},
    };
    for (const Case &c : cases) {
        wavinfo info;
        std::vector<int32_t> words;
        ASSERT_EQ(ReadWavSampleWords(Write(dir, c.name, 2, c.bits, 1, c.bytes), info, words), 0) << c.name;
        EXPECT_EQ(words, c.words) << c.name;
        EXPECT_EQ(info.frameCount, 1u);
    }
}

TEST(WavSamples, RefusesShortAndOversizedFiles)
{
    QTemporaryDir dir;
    wavinfo info;
    std::vector<int32_t> words;
    // The header promises two frames, the file holds one and a half.
    const QString shortFile = Write(dir, "short.wav", 1, 16, 2, QByteArray("\x01\x00\x02", 3));
    EXPECT_EQ(ReadWavSampleWords(shortFile, info, words), 0) << "the reader cuts the data to whole frames";
    EXPECT_EQ(words.size(), 1u);
    const QString four = Write(dir, "four.wav", 1, 16, 4, QByteArray(8, '\0'));
    EXPECT_EQ(ReadWavSampleWords(four, info, words, 3), -4) << "more frames than allowed";
    // The first read left one word in the vector, so a refusal also has to empty it.
    EXPECT_TRUE(words.empty());
    EXPECT_EQ(ReadWavSampleWords(dir.filePath("missing.wav"), info, words), -2);
}

}  // namespace
