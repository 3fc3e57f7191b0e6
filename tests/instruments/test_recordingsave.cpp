// Storing finished recordings: WAV moved into place, MP3 encoded one at a time, and every way an
// encoding can fail or stop keeps the recording as WAV.
#include "dsp/Wavfile.h"
#include "instruments/Recordingsave.h"
#include "Guiwait.h"
#include "platform/Modalui.h"
#include "platform/Registrystore.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <numbers>

namespace {


class RecordingSaveTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        TRegistryStore::SetRegistryFile(dir.filePath(QStringLiteral("Ixo.reg")));
        auto scripted = std::make_unique<TScriptedModalUi>();
        ui = scripted.get();
        previousUi = SetModalUi(std::move(scripted));
        save.OnStatus = [this](const QString &s) { statuses << s; };
    }
    void TearDown() override
    {
        save.Close();
        SetModalUi(std::move(previousUi));
        TRegistryStore::SetRegistryFile(QString());
    }

    // A stereo 1 kHz sine WAV of the given length and width at 48000 Hz; its path.
    QString Recording(const QString &name, double seconds = 0.5, int bits = 16)
    {
        const QString path = dir.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        wavinfo info;
        info.channels = 2;
        info.sampleRate = 48000;
        info.bitsPerSample = quint32(bits);
        info.frameCount = quint32(seconds * 48000);
        WriteWavHeader(file, info);
        // One period repeated: 48 frames of 1 kHz.
        const int bytes = bits / 8;
        QByteArray period;
        for (int f = 0; f < 48; ++f) {
            const qint32 v = qint32(std::lround(0.5 * (std::ldexp(1.0, bits - 1) - 1) *
                                                std::sin(2 * std::numbers::pi * f / 48)));
            for (int c = 0; c < 2; ++c)
                for (int b = 0; b < bytes; ++b)
                    period.append(char((v >> (8 * b)) & 0xFF));
        }
        QByteArray data = period.repeated(qsizetype(info.frameCount / 48));
        data.append(period.left(qsizetype(info.frameCount % 48) * 2 * bytes));
        file.write(data);
        return path;
    }
    QStringList Texts() const
    {
        QStringList t;
        for (const auto &c : ui->log)
            if (c.kind == TScriptedModalUi::Kind::MessageBox)
                t << c.text;
        return t;
    }

    QTemporaryDir dir;
    TScriptedModalUi *ui = nullptr;
    std::unique_ptr<IModalUi> previousUi;
    TRecordingSave save;
    QStringList statuses;
};

}  // namespace

TEST(RecordingNames, ExtensionsAndKeptNames)
{
    struct Case {
        const char *name, *extension, *expected;
    } cases[] = {
        {"take", ".wav", "take.wav"},
        {"take.WAV", ".wav", "take.WAV"},
        {"take.wav", ".mp3", "take.wav.mp3"},
        {"take.Mp3", ".mp3", "take.Mp3"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(WithExtension(QString::fromLatin1(c.name), QString::fromLatin1(c.extension)),
                  QString::fromLatin1(c.expected));

    QTemporaryDir dir;
    const QString mp3 = dir.filePath("take.mp3");
    EXPECT_EQ(KeptWavName(mp3), dir.filePath("take.wav"));
    QFile(dir.filePath("take.wav")).open(QIODevice::WriteOnly);
    QFile(dir.filePath("take (2).wav")).open(QIODevice::WriteOnly);
    EXPECT_EQ(KeptWavName(mp3), dir.filePath("take (3).wav")) << "an existing file is never replaced";
}

TEST_F(RecordingSaveTest, WavReplacesTheTargetAndAFailedMoveKeepsTheTemporaryFile)
{
    const QString temp = Recording("~1.TMP");
    const QString target = dir.filePath("take.wav");
    QFile(target).open(QIODevice::WriteOnly);
    ASSERT_TRUE(save.SaveWav(temp, target));
    EXPECT_FALSE(QFileInfo::exists(temp));
    wavinfo info;
    ASSERT_EQ(ReadWavHeader(target, info), 0);
    EXPECT_EQ(info.frameCount, 24000u);
    EXPECT_EQ(save.LastStoredName(), target);

    const QString second = Recording("~2.TMP");
    EXPECT_FALSE(save.SaveWav(second, dir.filePath("no such folder/take.wav")));
    EXPECT_TRUE(QFileInfo::exists(second));
    ASSERT_EQ(Texts().size(), 1);
    EXPECT_TRUE(Texts()[0].contains(QDir::toNativeSeparators(second))) << "the user learns where it is";
}

TEST_F(RecordingSaveTest, Mp3IsEncodedAndTheTemporaryWavRemoved)
{
    // A recording of 24-bit samples: the encoder takes them to 16 bits.
    const QString temp = Recording("~1.TMP", 0.5, 24);
    const QString mp3 = dir.filePath("take.mp3");
    save.SaveMp3(temp, mp3);
    EXPECT_TRUE(save.IsEncoding());
    ASSERT_TRUE(Until([&] { return !save.IsEncoding(); }));
    EXPECT_TRUE(Texts().isEmpty()) << Texts().join(' ').toStdString();
    EXPECT_TRUE(QFileInfo(mp3).size() > 1000);
    EXPECT_FALSE(QFileInfo::exists(temp));
    EXPECT_EQ(statuses, (QStringList{"Encoding...", "Idle"}));
    EXPECT_EQ(QDir(dir.path()).entryList({"*.part*"}, QDir::Files), QStringList()) << "no partial file left";
}

// One encoder at a time: recordings finished meanwhile wait their turn, and none is lost.
TEST_F(RecordingSaveTest, RecordingsFinishedWhileEncodingWaitTheirTurn)
{
    save.SaveMp3(Recording("~1.TMP", 2.0), dir.filePath("one.mp3"));
    save.SaveMp3(Recording("~2.TMP"), dir.filePath("two.mp3"));
    save.SaveMp3(Recording("~3.TMP"), dir.filePath("three.mp3"));
    EXPECT_EQ(save.Waiting(), 2);
    ASSERT_TRUE(Until([&] { return !save.IsEncoding(); }));
    for (const char *name : {"one.mp3", "two.mp3", "three.mp3"})
        EXPECT_TRUE(QFileInfo(dir.filePath(name)).size() > 1000) << name;
    EXPECT_TRUE(Texts().isEmpty());
}

// Every way an encoding does not end whole keeps the recording as WAV beside the chosen name, and
// an old file of the chosen name stays as it was.
TEST_F(RecordingSaveTest, UnusableEncoderRefusalCancelAndCloseKeepTheRecordingAsWav)
{
    const QString mp3 = dir.filePath("take.mp3");
    QFile old(mp3);
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("old");
    old.close();

    // No encoder library.
    save.LibraryFileName = dir.filePath("missing/lame_enc.so");
    const QString first = Recording("~1.TMP");
    save.SaveMp3(first, mp3);
    EXPECT_FALSE(save.IsEncoding());
    ASSERT_EQ(Texts().size(), 1);
    EXPECT_TRUE(Texts()[0].startsWith("Waring!\nUnable to load lame_enc.dll"));
    EXPECT_TRUE(Texts()[0].contains(QDir::toNativeSeparators(dir.filePath("take.wav"))));
    EXPECT_FALSE(QFileInfo::exists(first));
    wavinfo info;
    EXPECT_EQ(ReadWavHeader(dir.filePath("take.wav"), info), 0);

    // The encoder refuses a file that is no WAV file.
    save.LibraryFileName.clear();
    const QString junk = dir.filePath("~2.TMP");
    QFile junkFile(junk);
    ASSERT_TRUE(junkFile.open(QIODevice::WriteOnly));
    junkFile.write(QByteArray(4096, 'x'));
    junkFile.close();
    save.SaveMp3(junk, mp3);
    ASSERT_TRUE(Until([&] { return !save.IsEncoding(); }));
    ASSERT_EQ(Texts().size(), 2);
    EXPECT_EQ(QFileInfo(dir.filePath("take (2).wav")).size(), 4096);

    // Cancelled (F10), then closed with one encoding running and one waiting.
    save.SaveMp3(Recording("~3.TMP", 30.0), mp3);
    save.CancelEncoding();
    EXPECT_FALSE(save.IsEncoding());
    EXPECT_EQ(ReadWavHeader(dir.filePath("take (3).wav"), info), 0);
    EXPECT_EQ(info.frameCount, 30u * 48000);
    save.SaveMp3(Recording("~4.TMP", 30.0), mp3);
    save.SaveMp3(Recording("~5.TMP"), mp3);
    save.Close();
    EXPECT_EQ(ReadWavHeader(dir.filePath("take (4).wav"), info), 0);
    EXPECT_EQ(ReadWavHeader(dir.filePath("take (5).wav"), info), 0);
    EXPECT_EQ(Texts().size(), 4) << "the close tells once";

    QFile kept(mp3);
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), QByteArray("old"));
    EXPECT_EQ(QDir(dir.path()).entryList({"~*", "*.part*"}, QDir::Files), QStringList());
}

// A file that can be made again (a rendered stimulus) is never kept: whatever stops it from being
// stored as asked, it is removed and the user is told; a close lets the running encoding finish.
TEST_F(RecordingSaveTest, DisposableFilesAreRemovedWhenTheyCannotBeStored)
{
    save.Disposable = true;
    save.What = QStringLiteral("stimulus");

    const QString first = Recording("~1.TMP");
    EXPECT_FALSE(save.SaveWav(first, dir.filePath("no such folder/s.wav")));
    EXPECT_FALSE(QFileInfo::exists(first));
    ASSERT_EQ(Texts().size(), 1);
    EXPECT_TRUE(Texts()[0].startsWith("Unable to save the stimulus as")) << Texts()[0].toStdString();
    EXPECT_FALSE(Texts()[0].contains("kept"));

    save.LibraryFileName = dir.filePath("missing/lame_enc.so");
    const QString second = Recording("~2.TMP");
    save.SaveMp3(second, dir.filePath("s.mp3"));
    ASSERT_EQ(Texts().size(), 2);
    EXPECT_EQ(Texts()[1], QStringLiteral("Waring!\nUnable to load lame_enc.dll"));
    save.LibraryFileName.clear();

    // Not a WAV file: the encoder refuses it.
    const QString third = dir.filePath("~3.TMP");
    QFile junk(third);
    ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
    junk.write(QByteArray(4096, 'x'));
    junk.close();
    save.SaveMp3(third, dir.filePath("s.mp3"));
    ASSERT_TRUE(Until([&] { return !save.IsEncoding(); }));
    ASSERT_EQ(Texts().size(), 3);
    EXPECT_TRUE(Texts()[2].endsWith("The stimulus was not saved.")) << Texts()[2].toStdString();

    // Closed with one encoding running and one waiting.
    save.SaveMp3(Recording("~4.TMP", 5.0), dir.filePath("long.mp3"));
    save.SaveMp3(Recording("~5.TMP"), dir.filePath("queued.mp3"));
    save.Close();
    EXPECT_GT(QFileInfo(dir.filePath("long.mp3")).size(), 50000) << "the running encoding finished whole";
    EXPECT_FALSE(QFileInfo::exists(dir.filePath("queued.mp3")));
    EXPECT_EQ(Texts().size(), 4);
    EXPECT_EQ(QDir(dir.path()).entryList({"~*", "*.part*", "*.wav"}, QDir::Files), QStringList());
}
