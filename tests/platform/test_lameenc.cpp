// The encoder adapter lame_enc.so, driven through its C entry points exactly as the MP3 encoder
// thread drives it; decoded results are checked with mpg123 where it is installed.
#include "platform/Lamelibrary.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <numbers>
#include <set>
#include <string>
#include <vector>

namespace {

// The record as the encoder thread fills it: CBR 128 + 64 x index kbit/s, MPEG-1, high-quality
// preset, original bit, info-tag frame reserved, no bit reservoir.
TLameEncConfig threadConfig(uint32_t sampleRate, int channels, int bitrateIndex)
{
    TLameEncConfig c;
    // Fields not set below must read as zero, among them dwReSampleRate, for which a later test
    // shows that an unsuitable value is refused.
    std::memset(&c, 0, sizeof c);
    c.dwConfig = 256;
    c.dwStructVersion = 1;
    // The library checks this size: the refusal test sets 330 and gets BeInvalidFormat.
    c.dwStructSize = 331;
    c.dwSampleRate = sampleRate;
    // One channel gives 3 (mono), two give 1 (joint stereo), and another count, such as 4, gives 0
    // (plain stereo).
    c.nMode = channels == 1 ? 3 : channels == 2 ? 1 : 0;
    // Index 0 gives 128, index 2 gives 256 and index 3 gives 320 kbit/s.
    c.dwBitrate = uint32_t(128 + 64 * bitrateIndex);
    c.nPreset = 2;
    c.dwMpegVersion = 1;
    c.bOriginal = 1;
    c.bWriteVBRHeader = 1;
    c.bNoRes = 1;
    return c;
}

// Interleaved 16-bit sine, one amplitude per channel.
std::vector<int16_t> tone(double hz, uint32_t rate, int frames, const std::vector<double> &amps)
{
    // The result holds frames times channels values: 44100 frames with two amplitudes make 88200.
    // Amplitudes must stay within 32767 for the cast to int16_t to keep the value.
    std::vector<int16_t> pcm;
    pcm.reserve(size_t(frames) * amps.size());
    for (int i = 0; i < frames; ++i)
        for (double a : amps)
            pcm.push_back(int16_t(std::lround(a * std::sin(2 * std::numbers::pi * hz * i / rate))));
    return pcm;
}

// Fixture that loads the library once for the whole suite, while gtest builds a new object, and
// with it a new temporary directory, for each test. Files of one test therefore cannot be seen by
// another, but the loaded library is shared.
class LameEncoder : public ::testing::Test {
protected:
    static void SetUpTestSuite() { lib = std::make_unique<TLameLibrary>(); }
    static void TearDownTestSuite() { lib.reset(); }
    void SetUp() override
    {
        // A failed assertion in SetUp keeps the test body from running, so tests may call through
        // api() without checking the load again.
        ASSERT_TRUE(lib->isLoaded()) << lib->errorText().toStdString();
        ASSERT_TRUE(dir.isValid());
    }
    const TLameEntryPoints &api() const { return lib->api(); }
    QString path(const char *name) const { return dir.filePath(QLatin1String(name)); }

    // Opens a stream, feeds pcm chunk by chunk and flushes, as the encoder thread does. Returns
    // the stream still open (the caller closes it or writes the tag) and the bytes produced.
    TLameEncStream encode(const TLameEncConfig &config, const std::vector<int16_t> &pcm,
                          QByteArray &mp3)
    {
        uint32_t perChunk = 0, outSize = 0;
        TLameEncStream stream = 0;
        EXPECT_EQ(api().beInitStream(&config, &perChunk, &outSize, &stream), 0u);
        EXPECT_GT(perChunk, 0u);
        // One buffer of the size the library asked for serves both the chunks and the final flush.
        std::vector<uint8_t> out(outSize);
        // perChunk counts 16-bit values over both channels, not frames. With 88200 stereo values
        // and 2304 per chunk, 38 full chunks are followed by one of 648.
        for (size_t at = 0; at < pcm.size(); at += perChunk) {
            const uint32_t n = uint32_t(std::min<size_t>(perChunk, pcm.size() - at));
            uint32_t produced = 0;
            EXPECT_EQ(api().beEncodeChunk(stream, n, pcm.data() + at, out.data(), &produced), 0u);
            EXPECT_LE(produced, outSize);
            mp3.append(reinterpret_cast<const char *>(out.data()), int(produced));
        }
        uint32_t produced = 0;
        // The flush hands out what the encoder still holds back. It must come before the tag is
        // written, since the tag calls answer BeWrongState on an unflushed stream, and it leaves
        // the handle valid.
        EXPECT_EQ(api().beDeinitStream(stream, out.data(), &produced), 0u);
        mp3.append(reinterpret_cast<const char *>(out.data()), int(produced));
        return stream;
    }

    static bool writeFile(const QString &name, const QByteArray &bytes)
    {
        QFile f(name);
        return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
    }
    static QByteArray readFile(const QString &name)
    {
        QFile f(name);
        // A file that cannot be opened and an empty file both read as empty, so a caller that must
        // tell them apart has to check for existence.
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    static std::unique_ptr<TLameLibrary> lib;
    QTemporaryDir dir;
};
std::unique_ptr<TLameLibrary> LameEncoder::lib;

struct Decoded {
    int channels = 0;
    std::vector<std::vector<double>> samples;  // per channel
};

// Decodes with mpg123 and reads the 16-bit PCM WAV it writes; channels == 0 when that fails.
Decoded decodeWithMpg123(const QString &mp3, const QString &wav)
{
    // channels stays 0 until a data chunk has been read, so each early return below reports
    // failure without a separate flag.
    Decoded d;
    QProcess p;
    p.start(QStringLiteral("mpg123"), {QStringLiteral("-q"), QStringLiteral("-w"), wav, mp3});
    if (!p.waitForFinished(30000) || p.exitCode() != 0)
        return d;
    QFile f(wav);
    if (!f.open(QIODevice::ReadOnly))
        return d;
    const QByteArray b = f.readAll();
    // WAV numbers are little-endian, so the bytes 44 AC read as 0xAC44 = 44100. The casts to
    // uint8_t keep bytes of 0x80 and above from being sign-extended where char is signed.
    auto u16 = [&](qsizetype at) { return uint32_t(uint8_t(b[at]) | uint8_t(b[at + 1]) << 8); };
    auto u32 = [&](qsizetype at) { return u16(at) | u16(at + 2) << 16; };
    if (b.size() < 12 || !b.startsWith("RIFF") || b.mid(8, 4) != "WAVE")
        return d;
    int channels = 0, bits = 0;
    // Walks the chunks after the 12-byte RIFF header. The condition guarantees that the 8 bytes of
    // chunk id and size can be read.
    for (qsizetype at = 12; at + 8 <= b.size();) {
        const QByteArray id = b.mid(at, 4);
        const qsizetype size = qsizetype(u32(at + 4));
        // end is cut to the bytes really present, so a data chunk that claims more than the file
        // holds is read as far as it goes.
        const qsizetype body = at + 8, end = std::min<qsizetype>(body + size, b.size());
        if (id == "fmt " && end - body >= 16) {
            channels = int(u16(body + 2));
            bits = int(u16(body + 14));
        } else if (id == "data" && channels > 0 && bits == 16) {
            d.samples.assign(size_t(channels), {});
            // Steps by whole frames, 4 bytes for stereo; an incomplete frame at the end is
            // dropped.
            for (qsizetype s = body; s + 2 * channels <= end; s += 2 * channels)
                for (int c = 0; c < channels; ++c)
                    d.samples[size_t(c)].push_back(double(int16_t(u16(s + 2 * c))));
            d.channels = channels;
            return d;
        }
        // RIFF pads chunks to an even length, so a body of 5 bytes moves on by 6. The declared
        // size is used here, not the cut one, so an oversized chunk ends the loop.
        at = body + size + (size & 1);
    }
    return d;
}

// Amplitude of the hz component over whole periods starting at first, and the share of the
// signal's energy that lies elsewhere.
void measureTone(const std::vector<double> &x, double hz, double rate, size_t first, size_t count,
                 double &amplitude, double &residual)
{
    // Correlates the signal with a cosine and a sine of the wanted frequency; taking both makes
    // the result independent of phase. Over whole periods a pure sine of amplitude 16000 and 17640
    // samples sums to 16000 * 8820, and twice that divided by 17640 is 16000 again. With a broken
    // period the sums would no longer be exact.
    double re = 0, im = 0, energy = 0;
    for (size_t n = first; n < first + count; ++n) {
        const double w = 2 * std::numbers::pi * hz * double(n) / rate;
        re += x[n] * std::cos(w);
        im += x[n] * std::sin(w);
        energy += x[n] * x[n];
    }
    amplitude = 2 * std::hypot(re, im) / double(count);
    // A sine of amplitude A carries A * A / 2 of energy per sample on average.
    const double toneEnergy = amplitude * amplitude / 2 * double(count);
    // Silence counts as all residual, so it fails the caller's limit instead of passing as a clean
    // tone.
    residual = energy > 0 ? (energy - toneEnergy) / energy : 1;
}

// Length in bytes of the MPEG-1 Layer III frame starting at at; 0 when none starts there.
qsizetype frameLength(const QByteArray &mp3, qsizetype at)
{
    // Indexes 0 and 15 here and rate index 3 below yield 0, which makes the function report that
    // no frame starts there.
    static const int kbps[16] = {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0};
    static const int rates[4] = {44100, 48000, 32000, 0};
    // The size test comes first so that the four header bytes exist before they are read. The mask
    // ignores the lowest bit of the second byte, which marks CRC protection, so both 0xFA and 0xFB
    // match.
    if (at < 0 || mp3.size() < at + 4 || uint8_t(mp3[at]) != 0xFF ||
        (uint8_t(mp3[at + 1]) & 0xFE) != 0xFA)
        return 0;
    const int b2 = uint8_t(mp3[at + 2]);
    const int rate = rates[(b2 >> 2) & 3], bitrate = kbps[b2 >> 4];
    // At 128 kbit/s and 44100 Hz, 144000 * 128 / 44100 truncates to 417; the padding bit makes it
    // 418.
    return rate && bitrate ? 144000 * bitrate / rate + ((b2 >> 1) & 1) : 0;
}

// Header fields of the audio frame that follows the info-tag frame.
struct FrameHeader {
    int bitrateIndex, rateIndex, mode, original;
};
bool secondFrameHeader(const QByteArray &mp3, FrameHeader &h)
{
    // The first frame's length is also the offset of the second. Both must be recognised,
    // otherwise h is left as it was.
    const qsizetype at = frameLength(mp3, 0);
    if (!at || !frameLength(mp3, at))
        return false;
    h.bitrateIndex = uint8_t(mp3[at + 2]) >> 4;
    h.rateIndex = (uint8_t(mp3[at + 2]) >> 2) & 3;
    h.mode = uint8_t(mp3[at + 3]) >> 6;
    h.original = (uint8_t(mp3[at + 3]) >> 2) & 1;
    return true;
}

}  // namespace

TEST_F(LameEncoder, StereoToneSurvivesEncodingAndTheInfoTagGivesTheExactLength)
{
    if (QStandardPaths::findExecutable(QStringLiteral("mpg123")).isEmpty())
        GTEST_SKIP() << "mpg123 is not installed";
    const uint32_t rate = 44100;
    // Right at half the left amplitude, so a swap of the channels shows.
    const auto pcm = tone(1000, rate, int(rate), {16000, 8000});
    QByteArray mp3;
    const TLameEncStream stream = encode(threadConfig(rate, 2, 0), pcm, mp3);
    ASSERT_TRUE(writeFile(path("tone.mp3"), mp3));
    // The same bytes are kept in a second file without the tag, to compare what the decoder does
    // with and without it.
    ASSERT_TRUE(writeFile(path("untagged.mp3"), mp3));
    // This call also closes the stream, so no beCloseStream follows.
    ASSERT_EQ(api().beWriteInfoTag(stream, QFile::encodeName(path("tone.mp3")).constData()), 0u);
    // The tag overwrites the frame reserved at the start, so the file must not grow.
    EXPECT_EQ(readFile(path("tone.mp3")).size(), mp3.size());

    const Decoded d = decodeWithMpg123(path("tone.mp3"), path("tone.wav"));
    ASSERT_EQ(d.channels, 2);
    // Encoder delay and padding removed by the decoder from the tag's numbers: 1 s within 3 ms.
    EXPECT_NEAR(double(d.samples[0].size()), double(rate), 0.003 * rate);
    ASSERT_GE(d.samples[0].size(), size_t(rate / 2));
    // At 128 kbit/s the engine gives the tone back about 0.4 dB low; the channels keep their ratio.
    const double expected[2] = {16000, 8000};
    double amplitude[2] = {}, residual[2] = {};
    for (int c = 0; c < 2; ++c) {
        // 400 whole periods from the middle, clear of the encoder's start and end.
        measureTone(d.samples[size_t(c)], 1000, rate, rate / 4, 17640, amplitude[c], residual[c]);
        // A loss of 0.4 dB is about 4.5 percent, which turns 16000 into roughly 15280; the 8
        // percent margin accepts that.
        EXPECT_NEAR(amplitude[c], expected[c], expected[c] * 0.08) << "channel " << c;
        EXPECT_LT(residual[c], 0.01) << "channel " << c;
    }
    // Swapped channels would give 0.5 here.
    EXPECT_NEAR(amplitude[0] / amplitude[1], 2.0, 0.05);

    // Without the tag the reserved frame, the encoder delay and the padding all stay in.
    const Decoded raw = decodeWithMpg123(path("untagged.mp3"), path("untagged.wav"));
    ASSERT_EQ(raw.channels, 2);
    EXPECT_GT(raw.samples[0].size(), size_t(rate + 1000));
}

TEST_F(LameEncoder, ConfigurationSetsTheFramesModeAndBitRate)
{
    struct Case {
        uint32_t rate;
        int channels, bitrateIndex;
        int headerBitrate, headerRate, headerMode;
    };
    // Header codes: bit rate 9 = 128, 11 = 192, 13 = 256, 14 = 320 kbit/s; rate 0 = 44.1 kHz,
    // 1 = 48 kHz; mode 0 stereo, 1 joint stereo, 3 mono.
    const Case cases[] = {
        {44100, 1, 0, 9, 0, 3},
        {44100, 2, 3, 14, 0, 1},
        {48000, 2, 1, 11, 1, 1},
        {96000, 1, 2, 13, 1, 3},  // beyond MPEG-1: resampled to 48 kHz
        {48000, 4, 0, 9, 1, 0},   // neither mono nor stereo: plain stereo
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.rate << " Hz, " << c.channels << " ch, index "
                                        << c.bitrateIndex);
        const TLameEncConfig config = threadConfig(c.rate, c.channels, c.bitrateIndex);
        uint32_t perChunk = 0, outSize = 0;
        TLameEncStream stream = 0;
        ASSERT_EQ(api().beInitStream(&config, &perChunk, &outSize, &stream), 0u);
        // A Layer III frame of MPEG-1 has 1152 samples per channel, and the chunk counts values,
        // so stereo needs 2304. The case with 4 channels runs as plain stereo and gets 2304 as
        // well.
        EXPECT_EQ(perChunk, c.channels == 1 ? 1152u : 2304u);
        EXPECT_GE(outSize, 7200u);
        // A stream may be closed without having encoded or flushed anything.
        EXPECT_EQ(api().beCloseStream(stream), 0u);

        QByteArray mp3;
        // The 4-channel case selects stereo mode, so the encoder must be fed two interleaved
        // channels, not four.
        const int pcmChannels = c.channels == 1 ? 1 : 2;
        const std::vector<double> amps(size_t(pcmChannels), 10000.0);
        // encode leaves the stream open and returns its handle, so it can be closed directly while
        // mp3 keeps the bytes.
        api().beCloseStream(encode(config, tone(440, c.rate, int(c.rate / 4), amps), mp3));
        FrameHeader h{};
        ASSERT_TRUE(secondFrameHeader(mp3, h));
        EXPECT_EQ(h.bitrateIndex, c.headerBitrate);
        EXPECT_EQ(h.rateIndex, c.headerRate);
        EXPECT_EQ(h.mode, c.headerMode);
        EXPECT_EQ(h.original, 1);
    }
}

TEST_F(LameEncoder, RefusedConfigurationsLeaveTheOutputsAlone)
{
    struct Case {
        const char *what;
        // Lambdas without captures convert to plain function pointers. Each one damages a single
        // field of an otherwise accepted record, so a refusal can be traced to that field.
        void (*spoil)(TLameEncConfig &);
        uint32_t result;
    };
    const Case cases[] = {
        {"another config kind", [](TLameEncConfig &c) { c.dwConfig = 0; }, BeInvalidFormat},
        {"short record", [](TLameEncConfig &c) { c.dwStructSize = 330; }, BeInvalidFormat},
        {"record version 0", [](TLameEncConfig &c) { c.dwStructVersion = 0; }, BeInvalidFormat},
        {"mode 4", [](TLameEncConfig &c) { c.nMode = 4; }, BeInvalidFormat},
        {"negative mode", [](TLameEncConfig &c) { c.nMode = -1; }, BeInvalidFormat},
        {"MPEG version 2", [](TLameEncConfig &c) { c.dwMpegVersion = 2; }, BeInvalidFormat},
        {"no sample rate", [](TLameEncConfig &c) { c.dwSampleRate = 0; }, BeInvalidFormat},
        {"huge sample rate", [](TLameEncConfig &c) { c.dwSampleRate = 0xFFFFFFFF; }, BeInvalidFormat},
        {"impossible MP3 rate", [](TLameEncConfig &c) { c.dwReSampleRate = 12345; }, BeInvalidFormat},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        TLameEncConfig config = threadConfig(44100, 2, 0);
        c.spoil(config);
        // 77 is a marker: a refused call that wrote to an output would change it.
        uint32_t perChunk = 77, outSize = 77;
        TLameEncStream stream = 77;
        EXPECT_EQ(api().beInitStream(&config, &perChunk, &outSize, &stream), c.result);
        EXPECT_EQ(perChunk, 77u);
        EXPECT_EQ(outSize, 77u);
        EXPECT_EQ(stream, 77u);
    }
    // Here the record is a good one, so the null pointer alone causes the refusal, and the code is
    // BeInvalidParameter instead of BeInvalidFormat.
    const TLameEncConfig good = threadConfig(44100, 2, 0);
    uint32_t perChunk = 0, outSize = 0;
    TLameEncStream stream = 0;
    EXPECT_EQ(api().beInitStream(nullptr, &perChunk, &outSize, &stream), BeInvalidParameter);
    EXPECT_EQ(api().beInitStream(&good, nullptr, &outSize, &stream), BeInvalidParameter);
    EXPECT_EQ(api().beInitStream(&good, &perChunk, &outSize, nullptr), BeInvalidParameter);
}

TEST_F(LameEncoder, StreamMisuseIsRefusedWithoutHarm)
{
    const TLameEncConfig config = threadConfig(44100, 2, 0);
    uint32_t perChunk = 0, outSize = 0;
    TLameEncStream stream = 0;
    ASSERT_EQ(api().beInitStream(&config, &perChunk, &outSize, &stream), 0u);
    EXPECT_NE(stream, 0u);
    std::vector<uint8_t> out(outSize);
    // Two values more than a chunk, so the call below that passes perChunk + 2 still names memory
    // that exists while exceeding the limit.
    const std::vector<int16_t> pcm(perChunk + 2, 100);
    // Starts at 99 so that the check below proves a refused call sets the count to 0.
    uint32_t produced = 99;

    EXPECT_EQ(api().beEncodeChunk(0, perChunk, pcm.data(), out.data(), &produced), BeInvalidHandle);
    EXPECT_EQ(produced, 0u);
    EXPECT_EQ(api().beEncodeChunk(stream + 1000, perChunk, pcm.data(), out.data(), &produced),
              BeInvalidHandle);
    // More than one chunk per call is refused outright, not split or cut.
    EXPECT_EQ(api().beEncodeChunk(stream, perChunk + 2, pcm.data(), out.data(), &produced),
              BeInvalidParameter);
    EXPECT_EQ(api().beEncodeChunk(stream, perChunk, nullptr, out.data(), &produced),
              BeInvalidParameter);
    EXPECT_EQ(api().beEncodeChunk(stream, perChunk, pcm.data(), nullptr, &produced),
              BeInvalidParameter);
    // An odd count at the end of a stereo file: the half frame is dropped, the rest encoded.
    EXPECT_EQ(api().beEncodeChunk(stream, 3, pcm.data(), out.data(), &produced), 0u);
    EXPECT_EQ(api().beWriteVBRHeader(stream, QFile::encodeName(path("x.mp3")).constData()),
              BeWrongState);  // not flushed yet

    // From here the stream passes through its last states. After the flush, encoding and flushing
    // again give BeWrongState, while the handle stays known. After beCloseStream the same calls
    // give BeInvalidHandle.
    EXPECT_EQ(api().beDeinitStream(stream, out.data(), &produced), 0u);
    EXPECT_EQ(api().beDeinitStream(stream, out.data(), &produced), BeWrongState);
    EXPECT_EQ(api().beEncodeChunk(stream, perChunk, pcm.data(), out.data(), &produced), BeWrongState);
    EXPECT_EQ(api().beCloseStream(stream), 0u);
    EXPECT_EQ(api().beCloseStream(stream), BeInvalidHandle);
    EXPECT_EQ(api().beDeinitStream(stream, out.data(), &produced), BeInvalidHandle);

    // Handles are not reused: a stale one stays invalid after new streams open.
    TLameEncStream next = 0;
    ASSERT_EQ(api().beInitStream(&config, &perChunk, &outSize, &next), 0u);
    EXPECT_NE(next, stream);
    EXPECT_EQ(api().beCloseStream(stream), BeInvalidHandle);
    EXPECT_EQ(api().beCloseStream(next), 0u);
}

TEST_F(LameEncoder, InfoTagReplacesOnlyTheReservedFrame)
{
    const auto pcm = tone(1000, 44100, 11025, {12000, 12000});
    QByteArray mp3;
    const TLameEncStream stream = encode(threadConfig(44100, 2, 0), pcm, mp3);

    // A leading ID3v2 tag (10-byte header, 20 bytes of body) is stepped over.
    QByteArray id3("ID3\x03\x00\x00\x00\x00\x00\x14", 10);
    // The last size byte in the header is 0x14, which is 20, so the body must have exactly 20
    // bytes for the first MP3 frame to lie where the tag says it ends.
    id3.append(QByteArray(20, 'x'));
    ASSERT_TRUE(writeFile(path("plain.mp3"), mp3));
    ASSERT_TRUE(writeFile(path("id3.mp3"), id3 + mp3));
    const QByteArray plainName = QFile::encodeName(path("plain.mp3"));
    // Must come before beWriteInfoTag, which ends the stream; this call writes the same tag but
    // keeps the handle usable for the second file.
    ASSERT_EQ(api().beWriteVBRHeader(stream, plainName.constData()), 0u);  // stream stays open
    ASSERT_EQ(api().beWriteInfoTag(stream, QFile::encodeName(path("id3.mp3")).constData()), 0u);
    EXPECT_EQ(api().beCloseStream(stream), BeInvalidHandle);  // closed by beWriteInfoTag

    const QByteArray plain = readFile(path("plain.mp3"));
    const QByteArray tagged = readFile(path("id3.mp3"));
    ASSERT_EQ(plain.size(), mp3.size());
    // The tag frame is identical in both files, and the ID3 bytes in front of it are unchanged.
    EXPECT_EQ(tagged, id3 + plain);
    // MPEG-1 stereo: 4 header bytes and 32 bytes of side information precede the tag's name.
    EXPECT_EQ(plain.mid(36, 4), "Info");
    // Only the first frame changed.
    const qsizetype frame = frameLength(plain, 0);
    ASSERT_GT(frame, 0);
    // Both halves are needed: the first check proves that the tag was written, the second that no
    // byte after the reserved frame moved or changed.
    EXPECT_NE(plain.left(frame), mp3.left(frame));
    EXPECT_EQ(plain.mid(frame), mp3.mid(frame));
}

TEST_F(LameEncoder, InfoTagLeavesForeignFilesUntouched)
{
    const auto pcm = tone(1000, 44100, 4410, {12000, 12000});
    QByteArray mp3;
    const TLameEncStream stream = encode(threadConfig(44100, 2, 0), pcm, mp3);

    const QByteArray text = QByteArray(2000, 'a');
    struct Case {
        const char *name;
        QByteArray content;
        // Tells a file that must not exist from one that exists but is empty, since both have
        // empty content.
        bool create;
    };
    // The text holds no frame header. The short file ends after 100 bytes, inside a first frame of
    // at least 417. The bad ID3 header stores 7 bits per size byte, so four times 0x7F declares
    // 268435455 bytes, far beyond the end of the file.
    const Case cases[] = {
        {"missing.mp3", {}, false},
        {"text.mp3", text, true},
        {"short.mp3", mp3.left(100), true},
        {"empty.mp3", {}, true},
        {"badid3.mp3", QByteArray("ID3\x03\x00\x00\x7F\x7F\x7F\x7F", 10) + mp3, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        if (c.create) {
            ASSERT_TRUE(writeFile(path(c.name), c.content));
        }
        // One flushed stream serves all the cases, because a failed write leaves it open; the
        // close after the loop still succeeds.
        EXPECT_EQ(api().beWriteVBRHeader(stream, QFile::encodeName(path(c.name)).constData()),
                  BeFileError);
        if (c.create) {
            EXPECT_EQ(readFile(path(c.name)), c.content);
        } else {
            // The call must not create a file that was missing.
            EXPECT_FALSE(QFile::exists(path(c.name)));
        }
    }
    EXPECT_EQ(api().beWriteVBRHeader(stream, nullptr), BeInvalidParameter);
    EXPECT_EQ(api().beCloseStream(stream), 0u);

    // A stream that reserved no frame has no tag to write.
    TLameEncConfig noTag = threadConfig(44100, 2, 0);
    // The file and the flushed stream are in order this time, so the refusal comes from the
    // missing reservation and gives BeWrongState, not BeFileError.
    noTag.bWriteVBRHeader = 0;
    QByteArray bare;
    const TLameEncStream untagged = encode(noTag, pcm, bare);
    ASSERT_TRUE(writeFile(path("bare.mp3"), bare));
    EXPECT_EQ(api().beWriteInfoTag(untagged, QFile::encodeName(path("bare.mp3")).constData()),
              BeWrongState);
    EXPECT_EQ(readFile(path("bare.mp3")), bare);
}

TEST_F(LameEncoder, VersionRecordAndExports)
{
    TLameEncVersion v;
    // Filled with 0xAB so that a field the library leaves alone shows up: the month would read
    // 171, reserved[0] would not be 0, and the homepage would have no terminating zero.
    std::memset(&v, 0xAB, sizeof v);
    api().beVersion(&v);
    EXPECT_EQ(v.byDllMajorVersion, 1);
    EXPECT_GE(v.byMajorVersion, 3);
    EXPECT_GE(v.wYear, 2024);
    EXPECT_GE(v.byMonth, 1);
    EXPECT_LE(v.byMonth, 12);
    EXPECT_NE(std::memchr(v.zHomepage, 0, sizeof v.zHomepage), nullptr);
    EXPECT_GT(std::strlen(v.zHomepage), 0u);
    EXPECT_EQ(v.reserved[0], 0);
    // A null record must simply be ignored; returning at all is the test.
    api().beVersion(nullptr);

    // The version checks above have already run, so a skip here drops the export check alone.
    if (QStandardPaths::findExecutable(QStringLiteral("nm")).isEmpty())
        GTEST_SKIP() << "nm is not installed";
    QProcess nm;
    // Lists the dynamic symbols that the loaded library file itself defines, one bare name per
    // line, leaving out those it imports.
    nm.start(QStringLiteral("nm"), {QStringLiteral("-D"), QStringLiteral("--defined-only"),
                                    QStringLiteral("--format=just-symbols"), lib->fileName()});
    ASSERT_TRUE(nm.waitForFinished(30000));
    ASSERT_EQ(nm.exitCode(), 0);
    std::set<std::string> exported;
    // Splitting after the final newline leaves an empty piece, which must not enter the set as a
    // name.
    for (const QByteArray &line : nm.readAllStandardOutput().split('\n'))
        if (!line.trimmed().isEmpty())
            exported.insert(line.trimmed().toStdString());
    const std::set<std::string> expected = {"beInitStream",   "beEncodeChunk", "beDeinitStream",
                                            "beCloseStream",  "beVersion",     "beWriteVBRHeader",
                                            "beWriteInfoTag"};
    // Comparing whole sets fails on a missing entry point and equally on an extra symbol that
    // leaks out of the library.
    EXPECT_EQ(exported, expected);
}
