// Impulse responses written to and read from WAV files.
#include "dsp/Impulsewav.h"
#include "dsp/Wavfile.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtEndian>

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <vector>

namespace {

// Returns the low `bytes` bytes of v, least significant first: Le(0x7FFF00, 3) gives 00 FF 7F. The
// buffer holds four bytes, so a width above 4 still yields four.
QByteArray Le(quint32 v, int bytes)
{
    QByteArray b(4, '\0');
    qToLittleEndian(v, b.data());
    return b.left(bytes);
}

// A WAV file of the given tag and width; samples are the raw little-endian sample words.
QByteArray Wav(quint16 tag, quint16 channels, quint32 rate, quint16 bits, const std::vector<quint32> &words)
{
    QByteArray data;
    // A word wider than the sample loses its high bytes here, so negative samples can be passed as
    // their unsigned bit patterns.
    for (quint32 w : words)
        data += Le(w, bits / 8);
    // These fields add up to 2 + 2 + 4 + 4 + 2 + 2 = 16 bytes, the chunk size written below. For
    // 24-bit stereo at 96000 Hz the byte rate is 576000 and the frame size 6.
    const QByteArray fmt = Le(tag, 2) + Le(channels, 2) + Le(rate, 4) + Le(rate * channels * bits / 8, 4) +
                           Le(channels * bits / 8, 2) + Le(bits, 2);
    const QByteArray body = "WAVEfmt " + Le(16, 4) + fmt + "data" + Le(quint32(data.size()), 4) + data;
    // The RIFF size counts what follows it, from "WAVE" on: 36 bytes plus the samples.
    return "RIFF" + Le(quint32(body.size()), 4) + body;
}

class ImpulseWavTest : public testing::Test
{
protected:
    QString Write(const char *name, const QByteArray &bytes)
    {
        const QString path = dir.filePath(QString::fromLatin1(name));
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        // The file is closed as f goes out of scope, so the bytes are flushed before the caller
        // opens the path.
        return path;
    }
    QTemporaryDir dir;
};

// A decaying response with an inverted main peak, as a measurement leaves it.
std::vector<float> Measured(int n)
{
    std::vector<float> response(std::size_t(n), 0.0f);
    // At i = 0 this is exactly -32767, the largest magnitude, so a 16-bit export never clamps. The
    // small sine gives the other samples fractions to lose.
    for (int i = 0; i < n; ++i)
        response[std::size_t(i)] = float(-32767.0 * std::exp(-i / 30.0) * std::cos(i * 0.7) + 0.37 * std::sin(i * 1.3));
    return response;
}

TEST_F(ImpulseWavTest, ExportThenImportKeepsTheResponse)
{
    // 4096 is a power of two, so reading adds no padding and the vectors can be compared whole.
    const std::vector<float> ir = Measured(4096);
    QString why;
    const QString f32 = dir.filePath(QStringLiteral("f32.wav"));
    ASSERT_TRUE(WriteImpulseWav(f32, ir, 48000, 32, why)) << why.toStdString();
    wavinfo info;
    ASSERT_EQ(ReadWavHeader(f32, info, WavFloatAccepted), 0);
    EXPECT_EQ(info.formatTag, 3) << "floats are written as floats";
    EXPECT_EQ(info.channels, 1u);
    EXPECT_EQ(ReadWavHeader(f32, info), -3) << "an integer reader refuses them";
    impulsewav back;
    ASSERT_TRUE(ReadImpulseWav(f32, back, why)) << why.toStdString();
    EXPECT_EQ(back.response, ir) << "scaling by 32768 is exact";
    EXPECT_EQ(back.sampleRate, 48000);
    EXPECT_EQ(back.frames, 4096);

    const QString i16 = dir.filePath(QStringLiteral("i16.wav"));
    ASSERT_TRUE(WriteImpulseWav(i16, ir, 44100, 16, why));
    ASSERT_TRUE(ReadImpulseWav(i16, back, why));
    ASSERT_EQ(back.response.size(), ir.size());
    // Conversion to 16 bits drops the fraction, so the error may come close to 1 but must stay
    // below it; half a step would be too strict.
    for (std::size_t i = 0; i < ir.size(); ++i)
        ASSERT_LT(std::fabs(back.response[i] - ir[i]), 1.0f) << i;
    EXPECT_EQ(back.response[0], -32767.0f);
}

TEST_F(ImpulseWavTest, SixteenBitsClampInsteadOfWrapping)
{
    const std::vector<float> loud{40000.f, -40000.f, 32767.9f, -32768.5f, -1.7f, NAN};
    QString why;
    const QString path = dir.filePath(QStringLiteral("loud.wav"));
    ASSERT_TRUE(WriteImpulseWav(path, loud, 48000, 16, why));
    impulsewav back;
    ASSERT_TRUE(ReadImpulseWav(path, back, why));
    // Out-of-range values stop at the limits, -1.7 is cut towards zero to -1, and NaN becomes 0.
    // The last two zeros are padding from six samples to eight.
    const std::vector<float> expected{32767.f, -32768.f, 32767.f, -32768.f, -1.f, 0.f, 0.f, 0.f};
    EXPECT_EQ(back.response, expected) << "padded to 8";
}

TEST_F(ImpulseWavTest, ReadsTheLayoutsOfOtherProgramsAndEarlierVersions)
{
    QString why;
    impulsewav r;
    // 1000 samples of 16 bits: padded with zeros to 1024.
    std::vector<quint32> words(1000, 0);
    // -12345 becomes 53191 (0xCFC7), stored as C7 CF.
    words[3] = quint32(quint16(-12345));
    ASSERT_TRUE(ReadImpulseWav(Write("thousand.wav", Wav(1, 1, 48000, 16, words)), r, why)) << why.toStdString();
    // The frame count stays that of the file, while the response grows to the next power of two.
    EXPECT_EQ(r.frames, 1000);
    ASSERT_EQ(r.response.size(), 1024u);
    EXPECT_EQ(r.response[3], -12345.0f);
    EXPECT_EQ(r.response[1023], 0.0f);

    // 24 bits, stereo: the first channel, on the 16-bit scale.
    const std::vector<quint32> stereo24{0x7FFF00, 0x123456, 0x800000, 0x000001, 0x000100, 0};
    ASSERT_TRUE(ReadImpulseWav(Write("s24.wav", Wav(1, 2, 96000, 24, stereo24)), r, why));
    // Words 0, 2 and 4 are the first channel. Dividing by 256 takes 0x7FFF00 to 32767, 0x800000 to
    // -32768 and 0x000100 to 1; three frames are padded to four.
    EXPECT_EQ(r.response, (std::vector<float>{32767.f, -32768.f, 1.f, 0.f}));
    EXPECT_EQ(r.sampleRate, 96000);

    // 32-bit integers, also on the 16-bit scale.
    ASSERT_TRUE(ReadImpulseWav(Write("i32.wav", Wav(1, 1, 48000, 32, {0x80000000u, 0x00010000u, quint32(-5)})), r, why));
    EXPECT_EQ(r.response[0], -32768.f);
    EXPECT_EQ(r.response[1], 1.f);
    // The divisor is 65536, so the bits below a 16-bit step survive as a fraction.
    EXPECT_NEAR(r.response[2], -5.0 / 65536, 1e-9);

    // Floats under the integer tag, as earlier versions wrote them.
    const std::vector<quint32> legacy{std::bit_cast<quint32>(-0.5f), std::bit_cast<quint32>(0.25f), 0,
                                      std::bit_cast<quint32>(1e-6f)};
    // Tag and width equal those of i32.wav, so they cannot tell the two apart. Taken as an
    // integer, 0.25f (0x3E800000) would read 16000 instead of 8192.
    ASSERT_TRUE(ReadImpulseWav(Write("legacy.wav", Wav(1, 1, 44100, 32, legacy)), r, why));
    EXPECT_EQ(r.response[0], -16384.f);
    EXPECT_EQ(r.response[1], 8192.f);
    EXPECT_FLOAT_EQ(r.response[3], 1e-6f * 32768);
}

TEST_F(ImpulseWavTest, RefusesWhatIsNoResponseAndSaysWhy)
{
    QString why;
    impulsewav r;
    // A marker no file here would produce; it is checked after all the failed reads.
    r.frames = 77;
    struct Case { const char *name; QByteArray bytes; };
    // In order: an unsupported width, the float tag on 16-bit words, no RIFF header, no samples,
    // and two refused rates.
    for (const Case &c : {Case{"eight.wav", Wav(1, 1, 48000, 8, {1, 2, 3})},
                          Case{"double.wav", Wav(3, 1, 48000, 16, {1, 2})},
                          Case{"text.wav", QByteArray("not a wave file at all, no")},
                          Case{"empty.wav", Wav(1, 1, 48000, 16, {})},
                          Case{"rate.wav", Wav(1, 1, 22050, 16, {1, 2})},
                          Case{"slow.wav", Wav(1, 1, 1, 16, {1, 2})}}) {
        // Without this, the message of the previous case would satisfy the check below.
        why.clear();
        EXPECT_FALSE(ReadImpulseWav(Write(c.name, c.bytes), r, why)) << c.name;
        EXPECT_FALSE(why.isEmpty()) << c.name;
    }
    EXPECT_FALSE(ReadImpulseWav(dir.filePath(QStringLiteral("missing.wav")), r, why));
    EXPECT_EQ(r.frames, 77) << "a failed read leaves the result alone";
    EXPECT_FALSE(WriteImpulseWav(dir.filePath(QStringLiteral("no/such/dir/x.wav")), Measured(8), 48000, 16, why));
}

}  // namespace
