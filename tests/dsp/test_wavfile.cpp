/*
 * Builds WAV files byte by byte, well-formed and broken, and checks what the header reader, the
 * header writer and the sample decoder make of them. The builders nest: a format body goes into a
 * chunk, and chunks go into a RIFF container whose sizes follow from the content unless a test
 * overrides them. Tests that need a path write into the fixture's temporary folder, while others
 * hand over an in-memory device. The reader returns 0 on success and a negative code that tells
 * the kinds of failure apart, and on failure it must leave the caller's record alone.
 */
#include "dsp/Wavfile.h"
#include "platform/Fifotesthelpers.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QTemporaryDir>
#include <QtEndian>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <cstring>
#include <numbers>
#include <optional>
#include <vector>

namespace {

// Stored low byte first whatever the byte order of the machine running the test, as WAV fields
// require.
QByteArray U16(quint16 v)
{
    QByteArray b(2, '\0');
    qToLittleEndian(v, b.data());
    return b;
}

QByteArray U32(quint32 v)
{
    QByteArray b(4, '\0');
    qToLittleEndian(v, b.data());
    return b;
}

// One chunk with its pad byte; `size` overrides the size field.
QByteArray Chunk(const char *id, const QByteArray &body, std::optional<quint32> size = {})
{
    // Exactly four characters of the id are taken, so shorter names are filled up with blanks by
    // the caller. The size field counts the body alone, without the 8 header bytes and the pad
    // byte: "abc" has size 3 but occupies 8 + 3 + 1 = 12 bytes.
    QByteArray c = QByteArray(id, 4) + U32(size.value_or(quint32(body.size()))) + body;
    if (body.size() % 2)
        c += '\0';
    return c;
}

// Gives the 16 basic bytes plus any extra. Byte rate and frame size are derived from the other
// fields: 44100 Hz, 2 channels and 16 bits give 176400 bytes per second and 4 bytes per frame.
QByteArray Format(quint16 tag, quint16 channels, quint32 rate, quint16 bits, const QByteArray &extra = {})
{
    return U16(tag) + U16(channels) + U32(rate) + U32(rate * channels * bits / 8) + U16(channels * bits / 8) +
           U16(bits) + extra;
}

// WAVE_FORMAT_EXTENSIBLE tail: cbSize, valid bits, channel mask, sub-format GUID.
QByteArray Extensible(quint16 bits, quint32 guidFirst)
{
    // The tail contains zero bytes, so its length of 12 is passed explicitly; read as a C string
    // it would end at the first byte. The 22 in front counts what follows it: 2 + 4 + 4 + 12.
    const char tail[] = "\x00\x00\x10\x00\x80\x00\x00\xAA\x00\x38\x9B\x71";
    return U16(22) + U16(bits) + U32(3) + U32(guidFirst) + QByteArray(tail, 12);
}

QByteArray Riff(const QByteArray &chunks, const char *riff = "RIFF", const char *wave = "WAVE")
{
    // The size field covers the 4 bytes of the form name and the chunks, but not the first 8
    // bytes. The whole file is therefore 12 bytes longer than its chunks.
    return QByteArray(riff, 4) + U32(quint32(chunks.size() + 4)) + QByteArray(wave, 4) + chunks;
}

// A valid format chunk of 8 + 16 = 24 bytes; the expected data offsets further down count on that
// length.
const QByteArray Pcm16Stereo = Chunk("fmt ", Format(1, 2, 44100, 16));

class WavFileTest : public ::testing::Test
{
protected:
    // The file is closed when the function returns, so the bytes are on disk before the caller
    // opens the path. Truncating lets a test write the same name again with shorter content. The
    // open is checked with EXPECT because a fatal assertion cannot be used in a function that
    // returns a value.
    QString Write(const QByteArray &bytes, const QString &name = QStringLiteral("t.wav"))
    {
        const QString path = dir.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
        return path;
    }

    QTemporaryDir dir;
};

TEST(WavTest, DecodeSample)
{
    // The four bytes are read as a signed 32-bit number, most significant byte first, and divided
    // by 32767. So 0x7FFF0000 gives exactly 65536, while 0x80000000 gives -65538: the scale is not
    // symmetric at its ends.
    const struct
    {
        std::array<quint8, 4> bytes;
        qint32 value;
    } cases[] = {
        {{0x7F, 0xFF, 0x00, 0x00}, 65536},  {{0x80, 0x00, 0x00, 0x00}, -65538}, {{0x00, 0x00, 0x00, 0x00}, 0},
        {{0x7F, 0xFF, 0xFF, 0x00}, 65538},  {{0x7F, 0xFF, 0xFF, 0xFF}, 65538},  {{0xFF, 0xFF, 0x00, 0x00}, -2},
        {{0x00, 0x01, 0x00, 0x00}, 2},      {{0x00, 0x00, 0x01, 0x00}, 0},
        // Rounded to the nearest word, the same way on both sides of zero: 0x3FFF0000 / 32767 is
        // 32766.99997, 0x00004000 / 32767 is 0.50002 and 0x00003FFF / 32767 is 0.49998.
        {{0x3F, 0xFF, 0x00, 0x00}, 32767},  {{0xC0, 0x01, 0x00, 0x00}, -32767},
        {{0x00, 0x00, 0x40, 0x00}, 1},      {{0xFF, 0xFF, 0xC0, 0x00}, -1},     {{0x00, 0x00, 0x3F, 0xFF}, 0},
    };
    for (const auto &c : cases)
        EXPECT_EQ(DecodeSample(c.bytes), c.value);
}

// A -20 dBFS sine on a bin (8192 frames, 171 cycles), quantised to `bits` and decoded word by word:
// the relative amplitudes of its harmonics 2 .. 20 and of everything but the fundamental, from the
// plain DFT of the decoded words (exact least squares for a whole number of cycles).
struct decodeddistortion {
    double thd = 0, thdN = 0;
};

decodeddistortion DecodedDistortion(int bits, double thirdHarmonic)
{
    // A whole number of cycles puts the sine exactly on one DFT bin, with no leakage into others.
    // 171 is odd and 8192 a power of two, so no two samples share a phase. The 20th harmonic lies
    // at 3420 cycles, still below half of 8192.
    constexpr int N = 8192, Cycles = 171;
    // The largest positive sample of the width, for example 32767 at 16 bits.
    const double full = std::ldexp(1.0, bits - 1) - 1;
    std::vector<double> words(N);
    for (int i = 0; i < N; ++i) {
        const double x = 0.1 * std::sin(2 * std::numbers::pi * Cycles * i / N + 0.4);
        const double y = x + thirdHarmonic * 0.1 * std::sin(3 * (2 * std::numbers::pi * Cycles * i / N + 0.4));
        const qint64 s = std::llround(y * full);
        std::array<quint8, 4> word{};
        // Writes the sample most significant byte first and leaves the unused low bytes 0, which
        // is the layout DecodeSample expects. At 16 bits the shifts are 8 and 0. The unsigned cast
        // keeps the bit pattern of negative samples.
        for (int b = 0; b < bits / 8; ++b)
            word[std::size_t(b)] = quint8(quint64(s) >> (bits - 8 * (b + 1)));
        words[std::size_t(i)] = DecodeSample(word);
    }
    // Evaluates a single DFT bin; the factor 2 / N turns the sum into the peak amplitude of a sine
    // at that bin.
    const auto amplitude = [&](int cycles) {
        std::complex<double> sum = 0;
        for (int i = 0; i < N; ++i)
            sum += words[std::size_t(i)] * std::polar(1.0, -2 * std::numbers::pi * cycles * double(i) / N);
        return 2 * std::abs(sum) / N;
    };
    // The mean is taken out first so that a constant offset from rounding does not count as noise.
    double mean = 0, energy = 0;
    for (const double w : words)
        mean += w / N;
    for (const double w : words)
        energy += (w - mean) * (w - mean) / N;
    const double a1 = amplitude(Cycles);
    double harmonics = 0;
    for (int h = 2; h <= 20; ++h)
        harmonics += std::pow(amplitude(h * Cycles), 2);
    // A sine of amplitude a has the mean square a x a / 2, so twice the energy minus the
    // fundamental's square leaves everything else. The lower limit of 0 keeps a tiny negative
    // rounding remainder out of the square root.
    return {std::sqrt(harmonics) / a1, std::sqrt(std::max(0.0, 2 * energy - a1 * a1)) / a1};
}

// 24- and 32-bit samples keep the precision of the decoded word: a clean sine decoded from them has
// less distortion and noise than the same sine at 16 bits, and a known 0.1 % third harmonic reads
// the same at every width.
TEST(WavTest, WideSamplesAreNeverWorseThanSixteenBits)
{
    const decodeddistortion clean16 = DecodedDistortion(16, 0);
    for (const int bits : {24, 32}) {
        const decodeddistortion clean = DecodedDistortion(bits, 0);
        EXPECT_LE(clean.thd, clean16.thd) << bits;
        EXPECT_LE(clean.thdN, clean16.thdN) << bits;
        EXPECT_LT(clean.thd, 1e-5) << bits << " bits: no harmonic of its own";
        const decodeddistortion known = DecodedDistortion(bits, 0.001);
        // The tolerance is 1 % of the reading: between 0.00099 and 0.00101.
        EXPECT_NEAR(known.thd, 0.001, 0.001 * 0.01) << bits;
    }
    EXPECT_NEAR(DecodedDistortion(16, 0.001).thd, 0.001, 0.001 * 0.01);
}

TEST_F(WavFileTest, RoundTripAtEveryWidth)
{
    for (const quint32 bits : {8u, 16u, 24u, 32u}) {
        SCOPED_TRACE(bits);
        const quint32 bytesPerSample = bits / 8;
        const quint32 frames = 1001; // not a multiple of 8
        // Channel A holds the largest sample, channel B the smallest (8-bit samples are unsigned).
        QByteArray high(int(bytesPerSample), '\xFF');
        QByteArray low(int(bytesPerSample), '\0');
        if (bits == 8) {
            high[0] = '\xFF';
            low[0] = '\0';
        } else {
            // Wider samples are signed and stored low byte first, so the sign sits in the last
            // byte: at 16 bits the largest is FF 7F and the smallest 00 80.
            high[bytesPerSample - 1] = '\x7F';
            low[bytesPerSample - 1] = '\x80';
        }
        const QString path = dir.filePath(QStringLiteral("round%1.wav").arg(bits));
        {
            QSaveFile file(path);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            // The samples are written first, behind a gap of 44 bytes for the header, which is
            // filled in afterwards as a recording would do once its length is known.
            ASSERT_TRUE(file.seek(44));
            for (quint32 f = 0; f < frames; ++f)
                file.write(high + low);
            wavinfo out;
            out.channels = 2;
            out.sampleRate = 400;
            out.bitsPerSample = bits;
            out.frameCount = frames;
            ASSERT_TRUE(WriteWavHeader(file, out));
            // The writer goes back to the start by itself and must leave the position right behind
            // the header.
            EXPECT_EQ(file.pos(), 44);
            // QSaveFile puts the file under its final name only on commit; without it the read
            // below would find nothing.
            ASSERT_TRUE(file.commit());
        }

        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        const quint32 dataBytes = frames * 2 * bytesPerSample;
        ASSERT_EQ(bytes.size(), qsizetype(44 + dataBytes));
        // The expected header is put together independently of the writer. The RIFF size is the
        // data size plus 36, the 44 header bytes without the first 8.
        const QByteArray expectedHeader = QByteArray("RIFF") + U32(dataBytes + 36) + "WAVEfmt " + U32(16) +
                                          Format(1, 2, 400, quint16(bits)) + "data" + U32(dataBytes);
        EXPECT_EQ(bytes.left(44), expectedHeader);

        wavinfo in;
        ASSERT_EQ(ReadWavHeader(path, in), 0);
        EXPECT_EQ(in.channels, 2u);
        EXPECT_EQ(in.sampleRate, 400u);
        EXPECT_EQ(in.bitsPerSample, bits);
        EXPECT_EQ(in.byteRate, 400 * 2 * bytesPerSample);
        EXPECT_EQ(in.bytesPerSample, qint32(bytesPerSample));
        EXPECT_EQ(in.dataOffset, 44u);
        EXPECT_EQ(in.dataBytes, dataBytes);
        EXPECT_EQ(in.frameCount, frames);
        // 1001 frames at 400 per second last 2.5025 s; the duration is expected in whole seconds.
        EXPECT_EQ(in.duration, 2.0);

        // 8-bit samples are unsigned and do not fit the signed layout decoded here. Leaving them
        // out also keeps the index into the full-scale table, the sample size minus 2, from going
        // below 0.
        if (bits > 8) {
            // The last frame, each sample reversed to most significant byte first and left-aligned.
            const char *last = bytes.constData() + in.dataOffset + (frames - 1) * 2 * bytesPerSample;
            // Starting from zeros matters: 16- and 24-bit samples fill only the first two or three
            // bytes.
            std::array<quint8, 4> a{}, b{};
            std::reverse_copy(last, last + bytesPerSample, a.begin());
            std::reverse_copy(last + bytesPerSample, last + 2 * bytesPerSample, b.begin());
            // For 16, 24 and 32 bits. The 16-bit maximum has zeros in its lower half and so lands
            // 2 below the wider ones.
            const qint32 fullScale[] = {65536, 65538, 65538};
            EXPECT_EQ(DecodeSample(a), fullScale[bytesPerSample - 2]);
            EXPECT_EQ(DecodeSample(b), -65538);
        }
    }
}

TEST_F(WavFileTest, RefusesNamesAndMissingFiles)
{
    // The codes separate three cases: -1 refuses the name itself, -2 means there is no such file,
    // which includes a folder, and -3 means that something is there but cannot be read as a WAV
    // file.
    wavinfo info;
    EXPECT_EQ(ReadWavHeader(QString(), info), -1);
    EXPECT_EQ(ReadWavHeader(QStringLiteral("0"), info), -1);
    EXPECT_EQ(ReadWavHeader(dir.filePath(QStringLiteral("missing.wav")), info), -2);
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("folder.wav")));
    EXPECT_EQ(ReadWavHeader(dir.filePath(QStringLiteral("folder.wav")), info), -2);
    // A pipe or a device is unreadable, at once.
    const QString fifo = dir.filePath(QStringLiteral("pipe.wav"));
    ASSERT_TRUE(MakeFifo(fifo));
    // Opening a pipe for reading normally waits until someone opens it for writing. Nobody does
    // here, so the reader has to notice the kind of file instead of waiting.
    ExpectReturnsWithoutWriter(fifo, [&] { EXPECT_EQ(ReadWavHeader(fifo, info), -3); });
    // This device delivers zeros without end, so a reader that looked for the end of its data
    // would not return.
    EXPECT_EQ(ReadWavHeader(QStringLiteral("/dev/zero"), info), -3);
}

TEST_F(WavFileTest, TruncatedAtEveryByte)
{
    // The file is 12 + 24 + 8 + 40 = 84 bytes long, with the samples starting at 44. A cut inside
    // the headers is malformed, but a cut inside the samples is accepted with what is left: at 50
    // bytes there are 6 data bytes and 1 whole frame.
    const QByteArray whole = Riff(Pcm16Stereo + Chunk("data", QByteArray(40, '\x11')));
    for (qsizetype length = 0; length <= whole.size(); ++length) {
        SCOPED_TRACE(length);
        wavinfo info;
        // A marker that no valid header here contains, to show whether a failed read has written
        // to the record.
        info.channels = 99;
        const int code = ReadWavHeader(Write(whole.left(length)), info);
        if (length < 44) {
            EXPECT_EQ(code, -3);
        } else if (length < 48) {
            EXPECT_EQ(code, -1); // not one whole 4-byte frame yet
        } else {
            ASSERT_EQ(code, 0);
            EXPECT_EQ(info.dataBytes, quint32(length - 44));
            EXPECT_EQ(info.frameCount, quint32(length - 44) / 4);
            // A successful read fills the record, so the marker check below applies to failures
            // only.
            continue;
        }
        EXPECT_EQ(info.channels, 99u) << "record touched on failure";
    }
}

TEST_F(WavFileTest, MalformedHeaders)
{
    const QByteArray samples(100, '\x22');
    // The samples are sound in themselves, so in the rows that use this chunk the refusal comes
    // from the rest of the file.
    const QByteArray data = Chunk("data", samples);
    // -5 is reserved for an unsupported sample width and -1 for a file without samples; the other
    // defects give -3. A data size of 0 counts as no samples even though 100 bytes follow. The
    // size 0xFFFFFFF0 must not be taken as a negative step, which would move the walk backwards.
    const struct
    {
        const char *what;
        QByteArray bytes;
        int code;
    } cases[] = {
        {"RIFX", Riff(Pcm16Stereo + data, "RIFX"), -3},
        {"not WAVE", Riff(Pcm16Stereo + data, "RIFF", "AVI "), -3},
        {"format chunk of 14 bytes", Riff(Chunk("fmt ", Format(1, 2, 44100, 16).left(14)) + data), -3},
        {"no channels", Riff(Chunk("fmt ", Format(1, 0, 44100, 16)) + data), -3},
        {"negative channels", Riff(Chunk("fmt ", Format(1, 0x8000, 44100, 16)) + data), -3},
        {"rate 0", Riff(Chunk("fmt ", Format(1, 2, 0, 16)) + data), -3},
        {"12 bits", Riff(Chunk("fmt ", Format(1, 2, 44100, 12)) + data), -5},
        {"float", Riff(Chunk("fmt ", Format(3, 2, 44100, 32)) + data), -3},
        {"ADPCM", Riff(Chunk("fmt ", Format(2, 2, 44100, 16)) + data), -3},
        {"extensible float",
         Riff(Chunk("fmt ", Format(0xFFFE, 2, 44100, 32, Extensible(32, 3))) + data), -3},
        {"extensible without its tail", Riff(Chunk("fmt ", Format(0xFFFE, 2, 44100, 16)) + data), -3},
        {"data size 0", Riff(Pcm16Stereo + Chunk("data", {}, 0) + samples), -1},
        {"data before format", Riff(data + Pcm16Stereo), -3},
        {"no data chunk", Riff(Pcm16Stereo + Chunk("LIST", "INFOabcd")), -3},
        {"chunk larger than the file", Riff(Pcm16Stereo + Chunk("LIST", "INFO", 0xFFFFFFF0u) + data), -3},
    };
    for (const auto &c : cases) {
        wavinfo info;
        EXPECT_EQ(ReadWavHeader(Write(c.bytes), info), c.code) << c.what;
    }
}

TEST_F(WavFileTest, WalksChunksBySize)
{
    const QByteArray samples(100, '\x33');
    // The payload imitates a data chunk, with its id and a size. A reader that searched for the
    // word would stop here, while one that steps by chunk size passes over it.
    const QByteArray listWithData = Chunk("LIST", QByteArray("INFOdata") + U32(4) + "abcd");
    const struct
    {
        const char *what;
        QByteArray bytes;
        // Where the samples start: 12 bytes of RIFF header, the chunks in front, and the 8 bytes
        // of the data chunk's own header. With the odd-sized chunk that is 12 + 24 + 12 + 8 = 56.
        quint32 dataOffset;
        // The bytes really present, so a size field that promises more is cut down to the 100 in
        // the file. The 24-bit row uses 96 because its frames take 6 bytes, which makes 16 whole
        // ones.
        quint32 dataBytes;
        quint32 channels;
    } cases[] = {
        {"LIST payload holding \"data\"", Riff(Pcm16Stereo + listWithData + Chunk("data", samples)),
         quint32(12 + Pcm16Stereo.size() + listWithData.size() + 8), 100, 2},
        {"odd-sized chunk with pad byte", Riff(Pcm16Stereo + Chunk("odd ", "abc") + Chunk("data", samples)),
         12 + 24 + 12 + 8, 100, 2},
        {"JUNK before the format", Riff(Chunk("JUNK", QByteArray(28, '\0')) + Pcm16Stereo + Chunk("data", samples)),
         12 + 36 + 24 + 8, 100, 2},
        {"18-byte format chunk", Riff(Chunk("fmt ", Format(1, 1, 8000, 16, U16(0))) + Chunk("data", samples)),
         12 + 26 + 8, 100, 1},
        {"40-byte format chunk", Riff(Chunk("fmt ", Format(1, 1, 8000, 16, QByteArray(24, '\0'))) + Chunk("data", samples)),
         12 + 48 + 8, 100, 1},
        {"extensible PCM", Riff(Chunk("fmt ", Format(0xFFFE, 2, 44100, 24, Extensible(24, 1))) + Chunk("data", samples.left(96))),
         12 + 48 + 8, 96, 2},
        {"chunk after the samples", Riff(Pcm16Stereo + Chunk("data", samples) + Chunk("LIST", "INFOabcd")),
         12 + 24 + 8, 100, 2},
        {"data size beyond the file", Riff(Pcm16Stereo + Chunk("data", {}, 0xFFFFFFFFu) + samples),
         12 + 24 + 8, 100, 2},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        wavinfo info;
        ASSERT_EQ(ReadWavHeader(Write(c.bytes), info), 0);
        EXPECT_EQ(info.dataOffset, c.dataOffset);
        EXPECT_EQ(info.dataBytes, c.dataBytes);
        EXPECT_EQ(info.channels, c.channels);
        EXPECT_EQ(info.frameCount, c.dataBytes / (c.channels * info.bitsPerSample / 8));
    }
}

// The walk ends after WavMaxChunks chunks: a file of millions of empty chunks costs no more than a
// thousand reads. A device is walked as a file is, when it can seek.
TEST(WavTest, TheChunkWalkIsBounded)
{
    const QByteArray samples(100, '\x33');
    // The file holds the given number of empty 8-byte chunks between the format and the data, so
    // the reader meets that number plus 2.
    const auto withJunk = [&](int junk) {
        QByteArray chunks = Pcm16Stereo;
        for (int i = 0; i < junk; ++i)
            chunks += Chunk("JUNK", {});
        return Riff(chunks + Chunk("data", samples));
    };
    // With WavMaxChunks - 2 fillers the data chunk is the last one allowed; a single filler more
    // puts it out of reach and the file counts as having no data.
    for (const auto &[junk, code] : {std::pair{WavMaxChunks - 2, 0}, std::pair{WavMaxChunks - 1, -3}, std::pair{2000000, -3}}) {
        QByteArray bytes = withJunk(junk);
        // The buffer works on the byte array it is pointed to and does not copy it, so the array
        // has to outlive it.
        QBuffer device(&bytes);
        ASSERT_TRUE(device.open(QIODevice::ReadOnly));
        wavinfo info;
        EXPECT_EQ(ReadWavHeader(device, info), code) << junk;
        if (code == 0) {
            EXPECT_EQ(info.dataBytes, 100u);
        }
    }
    QByteArray bytes = withJunk(0);
    QBuffer closed(&bytes);
    wavinfo info;
    EXPECT_EQ(ReadWavHeader(closed, info), -3) << "a device that is not open";
}

TEST(WavTest, WriteHeaderReportsWhatItCannotDescribe)
{
    QBuffer buffer;
    ASSERT_TRUE(buffer.open(QIODevice::ReadWrite));
    wavinfo info;
    info.channels = 2;
    info.sampleRate = 192000;
    info.bitsPerSample = 32;
    // At 8 bytes per frame this is about 34 GB, far more than the 32-bit size fields can express.
    info.frameCount = 0xFFFFFFFFu;
    EXPECT_FALSE(WriteWavHeader(buffer, info));
    // A false result does not mean that nothing was written: a complete header with limited sizes
    // is still expected.
    const QByteArray header = buffer.data();
    ASSERT_EQ(header.size(), 44);
    const quint32 dataSize = qFromLittleEndian<quint32>(header.constData() + 40);
    EXPECT_EQ(dataSize % 8, 0u);
    // Together with the check above, the size must be whole frames and leave no room for another:
    // one more frame of 8 bytes plus the 36 header bytes would exceed 32 bits. The largest
    // multiple of 8 that still fits is 4294967256.
    EXPECT_GT(quint64(dataSize) + 8 + 36, 0xFFFFFFFFull);
    EXPECT_EQ(qFromLittleEndian<quint32>(header.constData() + 4), dataSize + 36);

    QBuffer readOnly;
    ASSERT_TRUE(readOnly.open(QIODevice::ReadOnly));
    // Ten frames fit easily, so the failure can only come from a device that does not accept
    // writing.
    info.frameCount = 10;
    EXPECT_FALSE(WriteWavHeader(readOnly, info));
}

} // namespace
