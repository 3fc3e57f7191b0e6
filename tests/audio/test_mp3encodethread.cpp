// The MP3 encoder thread over the program's lame_enc.so; decoded back with mpg123 where present.
#include "audio/Mp3encodethread.h"
#include "platform/Guirequests.h"
#include "Smallfilesystem.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtEndian>

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <complex>
#include <functional>
#include <optional>
#include <vector>

namespace {

using namespace std::chrono_literals;

// Writes the least significant byte first, as RIFF fields need, whatever the byte order of the
// host: 16 becomes 10 00 00 00 in hex.
QByteArray U32(quint32 v)
{
    QByteArray b(4, '\0');
    qToLittleEndian(v, b.data());
    return b;
}

QByteArray U16(quint16 v)
{
    QByteArray b(2, '\0');
    qToLittleEndian(v, b.data());
    return b;
}

// A 1 kHz tone at half full scale. `list` puts a LIST chunk of odd length (with a pad byte and
// the text "data" inside) between the format and the data chunk.
QByteArray ToneWav(quint32 rate, quint16 bits, quint16 channels, quint32 frames, bool list = false)
{
    QByteArray samples;
    for (quint32 n = 0; n < frames; ++n) {
        // The product starts with a double, so it cannot wrap as integers would. At 48000 Hz a
        // period is 48 frames, and frame 12 holds the peak of 0.5.
        const double x = 0.5 * std::sin(2 * M_PI * 1000 * n / rate);
        for (quint16 c = 0; c < channels; ++c) {
            // WAV stores 8-bit samples unsigned, with silence at 128, and wider ones signed with
            // the low byte first. At 16 bits the peak 0.5 becomes 16384, stored as 00 40 in hex.
            if (bits == 8)
                samples.append(char(quint8(std::lround(128 + 127 * x))));
            else
                for (int i = 0; i < bits / 8; ++i)
                    samples.append(char((std::lround(x * std::ldexp(1.0, bits - 1)) >> (8 * i)) & 0xFF));
        }
    }
    // These are the 16 bytes the chunk size below announces: 2 + 2 + 4 + 4 + 2 + 2. For 48000 Hz,
    // 16 bits and 2 channels the byte rate is 192000 and a frame is 4 bytes.
    QByteArray fmt = U16(1) + U16(channels) + U32(rate) + U32(rate * channels * bits / 8) +
                     U16(quint16(channels * bits / 8)) + U16(bits);
    QByteArray body = "WAVE" + QByteArray("fmt ") + U32(16) + fmt;
    if (list) {
        const QByteArray info = "INFOISFT\x0b\0\0\0data noise\xff\xff\x7f\x80";
        // A RIFF chunk starts at an even offset, so an odd payload gets a pad byte that the
        // chunk's own size does not count.
        body += "LIST" + U32(quint32(info.size())) + info + QByteArray(info.size() % 2, '\0');
    }
    body += "data" + U32(quint32(samples.size())) + samples;
    // The RIFF size leaves out its own 8-byte header. Without a LIST chunk, 30000 frames of 16-bit
    // stereo give 4 + 24 + 8 + 120000 = 120036, in a file of 120044 bytes.
    return "RIFF" + U32(quint32(body.size())) + body;
}

// Replaces any existing file. The ASSERT macros need a void function, and a failure here returns
// from this helper, not from the test that called it.
void Write(const QString &name, const QByteArray &bytes)
{
    QFile f(name);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    ASSERT_EQ(f.write(bytes), bytes.size());
}

// A file that cannot be opened reads the same as an empty one, so a test that compares two files
// must also check that they hold something.
QByteArray Read(const QString &name)
{
    QFile f(name);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Bit rate (kbit/s) and channel mode of the second MPEG-1 Layer III frame (the first holds the
// info tag).
std::optional<std::pair<int, int>> SecondFrame(const QByteArray &mp3)
{
    static const int kbps[] = {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0};
    static const int rates[] = {44100, 48000, 32000, 0};
    qsizetype at = 0;
    // An ID3v2 tag has a 10-byte header whose last four bytes carry 7 bits of the size each. Size
    // bytes 00 00 02 01 mean 2 * 128 + 1 = 257, so the first frame is at 267.
    if (mp3.startsWith("ID3") && mp3.size() >= 10)
        at = 10 + ((mp3[6] & 0x7F) << 21 | (mp3[7] & 0x7F) << 14 | (mp3[8] & 0x7F) << 7 | (mp3[9] & 0x7F));
    for (int frame = 0; frame < 2; ++frame) {
        // Accepts FF FA and FF FB, that is MPEG-1 Layer III with or without a checksum. The size
        // test comes first and also catches a first frame whose computed length leads past the end
        // of the file.
        if (at + 4 > mp3.size() || quint8(mp3[at]) != 0xFF || (quint8(mp3[at + 1]) & 0xFE) != 0xFA)
            return std::nullopt;
        const int bitrate = kbps[quint8(mp3[at + 2]) >> 4];
        const int rate = rates[(quint8(mp3[at + 2]) >> 2) & 3];
        // The top two bits of the fourth header byte are the channel mode: 1 is joint stereo and 3
        // is mono.
        if (frame == 1)
            return std::pair{bitrate, quint8(mp3[at + 3]) >> 6};
        // Either zero marks a header whose frame length cannot be worked out, and a zero rate
        // would also divide by zero below.
        if (!bitrate || !rate)
            return std::nullopt;
        // A frame holds 1152 samples, hence 144000 * kbit/s / rate bytes, rounded down, plus one
        // if the padding bit is set. 128 kbit/s at 44100 Hz gives 417 or 418 bytes; at 48000 Hz it
        // gives 384.
        at += 144000 * bitrate / rate + ((mp3[at + 2] >> 1) & 1);
    }
    return std::nullopt;
}

struct Decoded {
    quint32 rate = 0, channels = 0, frames = 0;
    std::vector<double> first;  // the first channel, full scale 1
};

// mpg123's decoding of an MP3, or nothing when mpg123 is missing or fails.
std::optional<Decoded> Decode(const QString &mp3, const QString &wav)
{
    const QString mpg123 = QStandardPaths::findExecutable("mpg123");
    if (mpg123.isEmpty())
        return std::nullopt;
    QProcess p;
    p.start(mpg123, {"-q", "-w", wav, mp3});
    // The wait also returns false when the process could not be started, so that case ends here as
    // well.
    if (!p.waitForFinished(30000) || p.exitCode() != 0)
        return std::nullopt;
    wavinfo info;
    if (ReadWavHeader(wav, info) != 0 || info.bitsPerSample != 16)
        return std::nullopt;
    const QByteArray bytes = Read(wav).mid(info.dataOffset, info.dataBytes);
    Decoded d{info.sampleRate, info.channels, info.frameCount, {}};
    // Steps over whole frames of 2 * channels bytes and takes the first sample of each. Dividing
    // by 32768 maps 16384 to 0.5.
    for (quint32 n = 0; n < info.frameCount; ++n)
        d.first.push_back(qFromLittleEndian<qint16>(bytes.constData() + 2 * n * info.channels) / 32768.0);
    return d;
}

// Correlates the samples with one frequency. A sine of amplitude A sums to A * count / 2 whatever
// its phase, hence the factor 2: 0.5 over 24000 samples sums to 6000 and comes back as 0.5. This
// is exact only if the window holds whole periods. The caller must keep from + count within x.
double AmplitudeAt(const std::vector<double> &x, size_t from, size_t count, double hz, double rate)
{
    std::complex<double> sum;
    for (size_t n = from; n < from + count; ++n)
        sum += x[n] * std::polar(1.0, -2 * M_PI * hz * double(n) / rate);
    return 2 * std::abs(sum) / double(count);
}

class MP3EncoderThreadTest : public ::testing::Test {
protected:
    // A fatal failure in SetUp keeps the test body from running, so no test writes into a
    // directory that was not created.
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }

    QString Path(const QString &name) const { return dir.filePath(name); }

    static QString Library(const char *name)
    {
        return QCoreApplication::applicationDirPath() + '/' + QLatin1String(name);
    }

    // Runs an encoder to its end; quit is posted before it starts when asked.
    std::shared_ptr<TMP3EncoderThread> Encode(const TMP3EncoderParams &params, bool quitFirst = false)
    {
        auto t = std::make_shared<TMP3EncoderThread>(true, params);
        // Set before Start, so that even an encoder that ends at once is counted.
        t->OnTerminate = [this](TWorkerThread *) { ++ends; };
        if (quitFirst)
            PostThreadMessage(t->ThreadID(), WM_QUIT, 0, 0);
        // Not an ASSERT, because those cannot be used in a function that returns a value.
        EXPECT_TRUE(t->Start());
        const auto end = std::chrono::steady_clock::now() + 30s;
        // The test thread keeps serving GUI requests while it waits, in short turns, so that the
        // 30 second limit is still checked.
        while (!t->Finished() && std::chrono::steady_clock::now() < end)
            ServeGuiRequests(5);
        // After a time-out the encoder is asked to quit before WaitFor, and the caller then sees a
        // result other than Done.
        if (!t->Finished())
            PostThreadMessage(t->ThreadID(), WM_QUIT, 0, 0);
        t->WaitFor();
        return t;
    }

    QTemporaryDir dir;
    int ends = 0;
};

}  // namespace

TEST_F(MP3EncoderThreadTest, ToneDecodesToTheSameToneAndLength)
{
    // Wider samples are taken to 16 bits; rates an MP3 cannot hold are resampled (mp3Rate).
    struct Case { quint32 rate; quint16 bits, channels; qint32 index; const char *library; int kbps, mode; quint32 mp3Rate; };
    // Index 0, 1, 2 and 3 must give 128, 192, 256 and 320 kbit/s. Stereo input is expected as
    // joint stereo (1) and mono as 3. The last three cases change rate: 192000 to 48000, 88200 to
    // 44100 and 22050 to 44100.
    for (const Case c : {Case{48000, 16, 2, 0, "lame_enc.so", 128, 1, 48000},
                         Case{44100, 16, 1, 3, "lame_enc.so", 320, 3, 44100},
                         Case{48000, 8, 2, 1, "lame_enc.so", 192, 1, 48000},
                         Case{44100, 16, 2, 2, "lame_enc_noinfotag.so", 256, 1, 44100},
                         Case{192000, 24, 2, 0, "lame_enc.so", 128, 1, 48000},
                         Case{88200, 32, 1, 1, "lame_enc.so", 192, 3, 44100},
                         Case{22050, 24, 2, 0, "lame_enc.so", 128, 1, 44100}}) {
        SCOPED_TRACE(testing::Message() << c.rate << " Hz " << c.bits << " bits " << c.channels
                                        << " channels, " << c.library);
        // One and a half seconds, 72000 frames at 48000 Hz.
        const quint32 frames = c.rate * 3 / 2;
        Write(Path("tone.wav"), ToneWav(c.rate, c.bits, c.channels, frames));
        // The cases share one directory and one counter, so the file and count of the case before
        // must not pass for this one's.
        QFile::remove(Path("tone.mp3"));
        ends = 0;
        auto t = Encode({Path("tone.wav"), Path("tone.mp3"), c.index, Library(c.library)});
        ASSERT_EQ(t->Result(), TMP3EncodeResult::Done) << t->LastError().toStdString();
        EXPECT_FALSE(t->Failed());
        EXPECT_EQ(t->ReturnValue, 0);
        EXPECT_EQ(ends, 1);
        EXPECT_TRUE(t->LibraryFileName().endsWith(c.library));
        EXPECT_TRUE(QDir(dir.path()).entryList({"*.mp3.*"}).isEmpty());  // no temporary file left

        const QByteArray mp3 = Read(Path("tone.mp3"));
        const auto frame = SecondFrame(mp3);
        ASSERT_TRUE(frame.has_value());
        EXPECT_EQ(frame->first, c.kbps);
        EXPECT_EQ(frame->second, c.mode);

        const auto decoded = Decode(Path("tone.mp3"), Path("decoded.wav"));
        if (!decoded)
            continue;  // no decoder on this machine
        // The length tag lets the decoder drop the encoder's delay and padding.
        const quint32 rate = c.mp3Rate;
        EXPECT_EQ(decoded->rate, rate);
        // Without resampling the length must match to the frame. With it, 1% of a second is
        // allowed: 72000 frames give or take 480 at 48000 Hz.
        if (rate == c.rate)
            EXPECT_EQ(decoded->frames, frames);
        else
            EXPECT_NEAR(double(decoded->frames), double(rate) * 3 / 2, rate * 0.01);
        // At least a second of sound keeps the half-second window below inside the vector.
        ASSERT_GE(decoded->first.size(), size_t(rate));
        // The window is centred, away from the edges of the tone: of 72000 frames it covers 24000
        // to 48000.
        const size_t mid = decoded->first.size() / 2 - rate / 4;
        EXPECT_NEAR(AmplitudeAt(decoded->first, mid, rate / 2, 1000, rate), 0.5, 0.03);
        // Half a second holds 500 periods of 1000 Hz and 750 of 1500 Hz, so the tone itself
        // cancels out here and what remains is noise or distortion.
        EXPECT_LT(AmplitudeAt(decoded->first, mid, rate / 2, 1500, rate), 0.005);
    }
}

TEST_F(MP3EncoderThreadTest, ChunksBeforeTheDataAreNotEncoded)
{
    Write(Path("plain.wav"), ToneWav(44100, 16, 2, 30000));
    Write(Path("list.wav"), ToneWav(44100, 16, 2, 30000, true));
    wavinfo info;
    ASSERT_EQ(TMP3EncoderThread::ReadEncoderWavHeader(Path("list.wav"), info), 0);
    // 30000 frames of 4 bytes, without the LIST chunk or its pad byte.
    EXPECT_EQ(info.dataBytes, 120000u);
    auto plain = Encode({Path("plain.wav"), Path("plain.mp3"), 0, {}});
    auto list = Encode({Path("list.wav"), Path("list.mp3"), 0, {}});
    ASSERT_EQ(plain->Result(), TMP3EncodeResult::Done);
    ASSERT_EQ(list->Result(), TMP3EncodeResult::Done);
    // Without this check two unreadable files would compare equal below.
    EXPECT_FALSE(Read(Path("list.mp3")).isEmpty());
    EXPECT_TRUE(Read(Path("list.mp3")) == Read(Path("plain.mp3")));
}

TEST_F(MP3EncoderThreadTest, RefusedWavLeavesAnyOldMp3AsItWas)
{
    Write(Path("old.mp3"), "the previous encoding");
    struct Case { const char *what; QByteArray wav; int code; };
    // The codes tell the reasons apart: -4 for the rate, -5 for the sample size, -1 for no
    // samples. Four channels and a file that is not a WAV share -3.
    for (const Case &c : {Case{"1 MHz", ToneWav(1000000, 16, 2, 1000), -4},
                          Case{"12 bits", ToneWav(48000, 12, 2, 1000), -5},
                          Case{"4 channels", ToneWav(48000, 16, 4, 1000), -3},
                          Case{"4000 Hz", ToneWav(4000, 16, 1, 1000), -4},
                          Case{"not a WAV", QByteArray("RIFX....WAVEfmt "), -3},
                          Case{"no samples", ToneWav(48000, 16, 2, 0), -1}}) {
        SCOPED_TRACE(c.what);
        Write(Path("in.wav"), c.wav);
        wavinfo info;
        EXPECT_EQ(TMP3EncoderThread::ReadEncoderWavHeader(Path("in.wav"), info), c.code);
        auto t = Encode({Path("in.wav"), Path("old.mp3"), 0, {}});
        EXPECT_EQ(t->Result(), TMP3EncodeResult::WavRefused);
        EXPECT_FALSE(t->LastError().isEmpty());
        EXPECT_NE(t->ReturnValue, 0);
        EXPECT_EQ(Read(Path("old.mp3")), "the previous encoding");
        // The pattern also matches names that go on after ".mp3", so a leftover temporary file of
        // that form would show.
        EXPECT_TRUE(QDir(dir.path()).entryList({"*.mp3*"}) == QStringList{"old.mp3"});
    }
    wavinfo info;
    // A file that is not there gives -2, while the name "0" and an empty name give -1, the same as
    // a WAV without samples.
    EXPECT_EQ(TMP3EncoderThread::ReadEncoderWavHeader(Path("none.wav"), info), -2);
    EXPECT_EQ(TMP3EncoderThread::ReadEncoderWavHeader("0", info), -1);
    EXPECT_EQ(TMP3EncoderThread::ReadEncoderWavHeader({}, info), -1);
}

TEST_F(MP3EncoderThreadTest, QuitLeavesAValidShorterMp3)
{
    Write(Path("long.wav"), ToneWav(48000, 16, 2, 48000 * 4));
    // With the quit already waiting at the start, the result does not depend on how fast the
    // machine encodes the four seconds. Unlike a failed write, an interrupted run keeps its file,
    // which must stay under one second (48000 frames).
    auto t = Encode({Path("long.wav"), Path("long.mp3"), 0, {}}, true);
    ASSERT_EQ(t->Result(), TMP3EncodeResult::Interrupted) << t->LastError().toStdString();
    EXPECT_NE(t->ReturnValue, 0);
    EXPECT_TRUE(SecondFrame(Read(Path("long.mp3"))).has_value());
    if (const auto decoded = Decode(Path("long.mp3"), Path("decoded.wav"))) {
        EXPECT_GT(decoded->frames, 0u);
        EXPECT_LT(decoded->frames, 48000u);
    }
}

// An MP3 that cannot be written (a full, then a read-only file system) names the system's reason
// and leaves the old MP3 byte for byte with nothing beside it; a name of the longest length the file
// system takes is written.
TEST_F(MP3EncoderThreadTest, AFailedWriteNamesItsReasonAndALongNameIsWritten)
{
    Write(Path("tone.wav"), ToneWav(48000, 16, 2, 48000));
    // 251 letters and the extension make 255 characters, so a name made by adding anything to this
    // one would be too long.
    const QString longest = Path(QString(251, u'm') + ".mp3");
    auto t = Encode({Path("tone.wav"), longest, 0, {}});
    EXPECT_EQ(t->Result(), TMP3EncodeResult::Done) << t->LastError().toStdString();
    EXPECT_TRUE(SecondFrame(Read(longest)).has_value());

    TSmallFileSystem fs;
    if (!fs.Mounted())
        GTEST_SKIP() << fs.SkipReason().toStdString();
    const QString mp3 = fs.FilePath("old.mp3");
    Write(mp3, "the previous encoding");
    // The first pair spells out std::function, which fixes the element type for the second. The
    // order matters: the second step frees the space before it makes the file system read-only, so
    // that the reason is no longer the full disk.
    for (const auto &[reason, spoil] : {std::pair{SystemReason(ENOSPC), std::function<bool()>([&] { return fs.Fill(); })},
                                        {SystemReason(EROFS), [&] { fs.Unfill(); return fs.SetReadOnly(true); }}}) {
        ASSERT_TRUE(spoil());
        // Listed after the spoiling step, so that whatever that step changes is not blamed on the
        // encoder. Hidden files count too.
        const QStringList before = QDir(fs.Path()).entryList(QDir::Files | QDir::Hidden);
        t = Encode({Path("tone.wav"), mp3, 0, {}});
        EXPECT_EQ(t->Result(), TMP3EncodeResult::OutputFailed);
        EXPECT_TRUE(t->LastError().contains(reason)) << t->LastError().toStdString();
        EXPECT_EQ(Read(mp3), "the previous encoding");
        EXPECT_EQ(QDir(fs.Path()).entryList(QDir::Files | QDir::Hidden), before);
    }
    fs.SetReadOnly(false);

    // A disk that fills up part way through the encoding names its reason as well.
    TSmallFileSystem small(64);
    ASSERT_TRUE(small.Mounted());
    // The WAV lies in the ordinary directory and only the MP3 goes to the small file system. Eight
    // seconds at 128 kbit/s need about 128000 bytes.
    Write(Path("long.wav"), ToneWav(48000, 16, 2, 48000 * 8));
    t = Encode({Path("long.wav"), small.FilePath("long.mp3"), 0, {}});
    EXPECT_EQ(t->Result(), TMP3EncodeResult::OutputFailed);
    EXPECT_TRUE(t->LastError().contains(SystemReason(ENOSPC))) << t->LastError().toStdString();
    EXPECT_TRUE(QDir(small.Path()).entryList(QDir::Files | QDir::Hidden).isEmpty());
}

TEST_F(MP3EncoderThreadTest, MissingLibraryIsReportedByItsFileName)
{
    Write(Path("tone.wav"), ToneWav(48000, 16, 2, 4800));
    const QString missing = Path("lib/lame_enc.so");
    // Never started: the constructor already looks for the library, so an owner can read the
    // failure and the file name before Start.
    auto t = std::make_shared<TMP3EncoderThread>(true, TMP3EncoderParams{Path("tone.wav"), Path("tone.mp3"), 0, missing});
    EXPECT_TRUE(t->Failed());
    EXPECT_EQ(t->Result(), TMP3EncodeResult::LibraryMissing);
    EXPECT_TRUE(t->LastError().contains(missing)) << t->LastError().toStdString();
    EXPECT_EQ(t->LibraryFileName(), missing);
    // Starting such an encoder is allowed, and it ends with the same result. The count is 1
    // because the first object had no OnTerminate handler.
    t = Encode({Path("tone.wav"), Path("tone.mp3"), 0, missing});
    EXPECT_EQ(t->Result(), TMP3EncodeResult::LibraryMissing);
    EXPECT_EQ(ends, 1);
    EXPECT_FALSE(QFile::exists(Path("tone.mp3")));
}

TEST_F(MP3EncoderThreadTest, OwnerMayLetGoOfARunningEncoder)
{
    Write(Path("tone.wav"), ToneWav(44100, 16, 2, 44100));
    bool done = false;
    {
        auto t = std::make_shared<TMP3EncoderThread>(true, TMP3EncoderParams{Path("tone.wav"), Path("tone.mp3"), 0, {}});
        // Must be set before Start, since the only reference held here goes away at the end of
        // this block while the encoder may still run.
        t->FreeOnTerminate = true;
        // Uses the thread it is passed, as t is gone by then, and sets done before it counts the
        // end the loop below waits for.
        t->OnTerminate = [&done, this](TWorkerThread *thread) {
            done = static_cast<TMP3EncoderThread *>(thread)->Result() == TMP3EncodeResult::Done;
            ++ends;
        };
        ASSERT_TRUE(t->Start());
    }
    const auto end = std::chrono::steady_clock::now() + 30s;
    while (ends == 0 && std::chrono::steady_clock::now() < end)
        ServeGuiRequests(5);
    EXPECT_TRUE(done);
    EXPECT_TRUE(SecondFrame(Read(Path("tone.mp3"))).has_value());
}
