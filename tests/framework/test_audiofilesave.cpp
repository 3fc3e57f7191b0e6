// Saving a temporary WAV file under the user's name: moved as WAV (replacing a file there, also
// across file systems), encoded as MP3 (the temporary file removed once the encoder has ended), and
// refused without leaving the temporary file behind when the encoder library is missing or busy.
#include "Frameworktesthelpers.h"
#include "framework/Audiofilesave.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QFile>
#include <QtEndian>

#include <gtest/gtest.h>

#include <cmath>

namespace {

// Writes the bytes lowest first whatever the host's byte order, as RIFF fields require: 16 becomes
// 10 00 00 00 in hex.
QByteArray Le32(quint32 v)
{
    QByteArray b(4, '\0');
    qToLittleEndian(v, b.data());
    return b;
}

QByteArray Le16(quint16 v)
{
    QByteArray b(2, '\0');
    qToLittleEndian(v, b.data());
    return b;
}

// A second of a 1 kHz tone, 48 kHz, 16 bits, mono.
QByteArray ToneWav()
{
    // One period is 48 samples, so the second holds 1000 whole periods and 96000 bytes. The cast
    // through qint16 to quint16 keeps the bit pattern of negative samples, so -1 is stored as FF
    // FF.
    QByteArray samples;
    for (int n = 0; n < 48000; ++n)
        samples += Le16(quint16(qint16(std::lround(8000 * std::sin(2 * M_PI * 1000 * n / 48000.0)))));
    // The fields depend on each other: 2 bytes per frame is one channel of 16 bits, and 96000
    // bytes per second is 48000 frames of 2 bytes. Changing the rate or depth means changing these
    // and the sample loop together.
    const QByteArray fmt = Le16(1) + Le16(1) + Le32(48000) + Le32(96000) + Le16(2) + Le16(16);
    const QByteArray body = "WAVEfmt " + Le32(16) + fmt + "data" + Le32(quint32(samples.size())) + samples;
    // The RIFF size leaves out its own 8-byte header: 96036 for the body, in a file of 96044
    // bytes.
    return "RIFF" + Le32(quint32(body.size())) + body;
}

class AudioFileSaveTest : public FrameworkTest {
protected:
    // The counter gives each call a new name, ~1.TMP and then ~2.TMP, so one test can hold several
    // temporary files. It starts again with each test because the fixture is built anew. The file
    // is closed on return, so its bytes are written before Save moves or encodes it.
    QString Temp(const QByteArray &bytes = ToneWav())
    {
        const QString name = dir.filePath(QStringLiteral("~%1.TMP").arg(++made));
        QFile f(name);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return name;
    }
    // A file that cannot be opened reads as empty, so callers compare with known non-empty content
    // or check the size.
    static QByteArray Read(const QString &name)
    {
        QFile f(name);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    int made = 0;
};

// The ending is compared without regard to case and the name's own spelling is kept. A different
// extension counts as part of the name, which is why test.mp3 becomes test.mp3.wav.
TEST(AudioFileName, TheExtensionIsAppendedUnlessTheNameEndsWithIt)
{
    EXPECT_EQ(WithExtension(QStringLiteral("/x/test"), QStringLiteral(".wav")), QStringLiteral("/x/test.wav"));
    EXPECT_EQ(WithExtension(QStringLiteral("/x/test.WAV"), QStringLiteral(".wav")), QStringLiteral("/x/test.WAV"));
    EXPECT_EQ(WithExtension(QStringLiteral("/x/test.mp3"), QStringLiteral(".wav")), QStringLiteral("/x/test.mp3.wav"));
}

TEST_F(AudioFileSaveTest, AWavIsMovedOverAnExistingFileAndNothingIsLeftWhenItCannotBe)
{
    const QString target = dir.filePath(QStringLiteral("stimulus.wav"));
    QFile old(target);
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("old");
    // Closing flushes the old content and releases the file before Save replaces it.
    old.close();
    const QString temp = Temp("new");
    TAudioFileSave save;
    // The name is passed without an extension; SavedName then has to report the completed
    // stimulus.wav, the very file that already exists.
    EXPECT_EQ(save.Save(temp, dir.filePath(QStringLiteral("stimulus")), TAudioFileSave::Type::Wav, 0, {}),
              TAudioFileSave::Outcome::Saved);
    EXPECT_EQ(save.SavedName(), target);
    EXPECT_EQ(Read(target), QByteArray("new"));
    EXPECT_FALSE(QFile::exists(temp));

    // A folder that does not exist: refused, said why, and the temporary file is gone all the same.
    const QString again = Temp();
    EXPECT_EQ(save.Save(again, dir.filePath(QStringLiteral("no/such/folder/x")), TAudioFileSave::Type::Wav, 0, {}),
              TAudioFileSave::Outcome::Failed);
    EXPECT_FALSE(save.Error().isEmpty());
    EXPECT_FALSE(QFile::exists(again));
}

TEST_F(AudioFileSaveTest, AMoveToAnotherFileSystemCopiesAndRemovesTheSource)
{
    // /dev/shm is a file system of its own on Linux; without it there is nothing to cross.
    QTemporaryDir shm(QStringLiteral("/dev/shm/ixo-XXXXXX"));
    if (!shm.isValid())
        GTEST_SKIP() << "no second file system";
    const QString from = Temp("across");
    const QString to = shm.filePath(QStringLiteral("moved.wav"));
    QString error;
    // A plain rename cannot cross file systems, so the content has to be copied and the source
    // deleted afterwards.
    ASSERT_TRUE(MoveFileReplacing(from, to, &error)) << qPrintable(error);
    EXPECT_EQ(Read(to), QByteArray("across"));
    EXPECT_FALSE(QFile::exists(from));
}

TEST_F(AudioFileSaveTest, AnMp3IsEncodedThenTheTemporaryFileGoesAndAMissingEncoderSavesNothing)
{
    TAudioFileSave save;
    const QString temp = Temp();
    const QString mp3 = dir.filePath(QStringLiteral("tone.mp3"));
    bool ended = false;
    TMP3EncodeResult result = TMP3EncodeResult::Pending;
    // The handler captures locals by reference, so they have to outlive the encoding. Pending is
    // only the starting value; the check for Done further down passes only if the handler has
    // stored a result.
    ASSERT_EQ(save.Save(temp, mp3, TAudioFileSave::Type::Mp3, 0,
                        [&](TMP3EncodeResult r, const QString &) {
                            ended = true;
                            result = r;
                            EXPECT_FALSE(QFile::exists(temp)) << "gone before the handler runs";
                        }),
              TAudioFileSave::Outcome::Encoding);
    EXPECT_TRUE(save.Encoding());

    // A second MP3 while the first is encoded: refused, its temporary file removed.
    const QString second = Temp();
    EXPECT_EQ(save.Save(second, dir.filePath(QStringLiteral("second")), TAudioFileSave::Type::Mp3, 0, {}),
              TAudioFileSave::Outcome::EncoderBusy);
    EXPECT_FALSE(QFile::exists(second));

    QElapsedTimer clock;
    clock.start();
    // The encoding ends only for a caller that keeps serving requests and events, so the test
    // pumps both until the handler has run. After 20 seconds it gives up, and the assertion on
    // ended fails instead of the test hanging.
    while (!ended && clock.elapsed() < 20000) {
        ServeGuiRequests(1);
        QCoreApplication::processEvents();
    }
    ASSERT_TRUE(ended);
    EXPECT_EQ(result, TMP3EncodeResult::Done);
    EXPECT_FALSE(save.Encoding());
    const QByteArray encoded = Read(mp3);
    ASSERT_GT(encoded.size(), 1000);
    // An MP3 starts with an ID3 tag or directly with a frame, whose first 11 bits are set: 0xFF,
    // then a byte such as 0xFB, where 0xFB & 0xE0 is 0xE0. The size assertion before it keeps both
    // indexes in range.
    EXPECT_TRUE(encoded.startsWith("ID3") || (quint8(encoded[0]) == 0xFF && (quint8(encoded[1]) & 0xE0) == 0xE0));

    TAudioFileSave missing;
    // Pointing at a path that does not exist in the test's folder makes the library missing even
    // on a machine that has the encoder installed.
    missing.libraryFileName = dir.filePath(QStringLiteral("lib/lame_enc.so"));
    const QString third = Temp();
    EXPECT_EQ(missing.Save(third, dir.filePath(QStringLiteral("none.mp3")), TAudioFileSave::Type::Mp3, 0, {}),
              TAudioFileSave::Outcome::EncoderMissing);
    EXPECT_FALSE(QFile::exists(third));
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("none.mp3"))));
}

TEST_F(AudioFileSaveTest, ClosingLetsARunningEncodingFinish)
{
    const QString temp = Temp();
    const QString mp3 = dir.filePath(QStringLiteral("closing.mp3"));
    bool called = false;
    {
        // The inner block destroys save while the encoding may still run. The destructor has to
        // see the MP3 finished and the temporary file removed, yet leave the handler uncalled. The
        // flag lives outside the block so that it can still be checked.
        TAudioFileSave save;
        ASSERT_EQ(save.Save(temp, mp3, TAudioFileSave::Type::Mp3, 0, [&](TMP3EncodeResult, const QString &) { called = true; }),
                  TAudioFileSave::Outcome::Encoding);
    }
    EXPECT_FALSE(called) << "its owner is gone";
    EXPECT_FALSE(QFile::exists(temp));
    EXPECT_GT(QFileInfo(mp3).size(), 1000) << "the whole MP3, not cut short";
}

}  // namespace
