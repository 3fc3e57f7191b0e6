// Every writer of the program, one table: a file whose name takes every byte the file system allows
// is saved, a save is on the disk before it is told as done, and a save that fails (a full or
// read-only file system, a file where the folder should be, a folder without write permission)
// names the system's reason and leaves the old file byte for byte, with nothing beside it.
#include "Smallfilesystem.h"
#include "Syncrecorder.h"

#include "app/Setfile.h"
#include "dsp/Impulsewav.h"
#include "framework/Calstore.h"
#include "framework/Exportgraph_frm.h"
#include "framework/Formats.h"
#include "framework/Impexpwriter.h"
#include "framework/Plotkitprint.h"
#include "instruments/Recordingsave.h"
#include "platform/Registrystore.h"
#include "sequencer/Resultsexport.h"
#include "sequencer/Seqfile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QPainter>
#include <QPrinter>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

namespace {

QByteArray BytesOf(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
}

struct SaveCase {
    const char *what;
    const char *extension;
    // Saves to the file; the empty text when it was saved, else the message the user would see.
    std::function<QString(const QString &)> save;
};

QString Outcome(bool saved, const QString &why)
{
    return saved ? QString() : why.isEmpty() ? QStringLiteral("(no reason)") : why;
}

std::vector<SaveCase> Writers(const QString &recording)
{
    const auto error = Outcome;
    return {
        {"set", ".ixm", [=](const QString &f) { QString why; return error(WriteSetFile(f, SetFile{}, &why), why); }},
        {"calibration", ".cal",
         [=](const QString &f) { QString why; return error(SaveCalibrationFile(f, calset{}, &why), why); }},
        {"sequence", ".seq",
         [=](const QString &f) { QString why; return error(WriteSequenceFile(f, {"Analyzer1.Start"}, &why), why); }},
        // An append writes at the file's end: a line longer than the room left in its last page
        // needs the room a full file system has not.
        {"results, appended", ".txt",
         [=](const QString &f) {
             QString why;
             return error(WriteResultsFile(f, 0, QByteArray(8192, 'u') + "\r", &why), why);
         }},
        {"formats", ".xml",
         [=](const QString &f) { QString why; return error(SaveFormat(f, "A", TFormatSettings{}, why), why); }},
        {"trace export", ".txt",
         [=](const QString &f) { QString why; return error(WriteExportFile(f, "1000;-3\n", why), why); }},
        {"graph", ".png",
         [=](const QString &f) {
             QImage image(64, 48, QImage::Format_RGB32);
             image.fill(Qt::darkCyan);
             QString why;
             return error(TExportGraphForm::SaveImage(image, f, TExportGraphForm::Png, &why), why);
         }},
        {"impulse response", ".wav",
         [=](const QString &f) {
             const std::vector<float> response(4096, 0.25f);
             QString why;
             return error(WriteImpulseWav(f, response, 48000, 32, why), why);
         }},
        {"printed page", ".pdf",
         [=](const QString &f) {
             QPrinter printer(QPrinter::HighResolution);
             printer.setOutputFormat(QPrinter::PdfFormat);
             printer.setOutputFileName(f);
             return PrintPage(printer, 1, [](QPainter &page, const QRectF &target, QSize, bool) {
                 page.fillRect(target, Qt::darkCyan);
                 page.drawLine(target.topLeft(), target.bottomRight());
             });
         }},
        // A recording is made in the temporary folder, written as it comes and never synced, and
        // moved (renamed, or copied to another file system) to the name the user chose.
        {"recording", ".wav",
         [=](const QString &f) {
             QFile take(recording);
             if (!take.open(QIODevice::WriteOnly) || take.write(BytesOf(recording + ".master")) != 200000)
                 return QStringLiteral("the recording cannot be made");
             take.close();
             return MoveRecording(recording, f);
         }},
    };
}

class FailedSaves : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(home.isValid());
        recording = home.filePath("take.wav");
        QFile master(recording + ".master");
        ASSERT_TRUE(master.open(QIODevice::WriteOnly));
        master.write(QByteArray(200000, 'r'));
    }
    // Every writer into folder fails with the reason and leaves its old file whole; what is in the
    // folder afterwards is what was there before.
    void ExpectRefused(const QString &folder, const QString &reason, const std::function<void()> &spoil,
                       const std::function<void()> &mend)
    {
        const std::vector<SaveCase> writers = Writers(recording);
        std::vector<QByteArray> before;
        for (const SaveCase &w : writers) {
            const QString file = folder + "/old " + w.what + w.extension;
            ASSERT_EQ(w.save(file), QString()) << w.what;
            before.push_back(BytesOf(file));
        }
        spoil();
        const QStringList entries =
            QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
        for (size_t i = 0; i < writers.size(); ++i) {
            const SaveCase &w = writers[i];
            const QString file = folder + "/old " + w.what + w.extension;
            const QString why = w.save(file);
            EXPECT_TRUE(why.contains(reason)) << w.what << ": " << why.toStdString();
            EXPECT_EQ(BytesOf(file), before[i]) << w.what;
        }
        EXPECT_EQ(QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
                  entries)
            << "nothing left beside the files";
        mend();
    }

    QTemporaryDir home;
    QString recording;
};

// Each writer's bytes reach the disk, and then the folder that names the file, before it says it
// saved, whether it makes the file or replaces it: a power cut after that loses nothing told as
// saved. The settings and a results file written over are written so too.
TEST_F(FailedSaves, EverySaveIsOnTheDiskBeforeItIsTold)
{
    std::vector<SaveCase> writers = Writers(recording);
    int value = 0;
    writers.push_back({"settings", ".reg", [&](const QString &f) {
                           TRegistryStore store(f);
                           const bool saved = store.WriteValue("Software", "v", TRegValue::FromDword(++value));
                           return Outcome(saved, store.TakeNotices().join(u'\n'));
                       }});
    writers.push_back({"results, written over", ".txt", [](const QString &f) {
                           QString why;
                           return Outcome(WriteResultsFile(f, 1, "unit 8;\r", &why), why);
                       }});
    const QString folder = QFileInfo(home.path()).canonicalFilePath();
    for (const SaveCase &w : writers) {
        const QString file = folder + "/synced " + w.what + w.extension;
        for (const char *when : {"made", "replaced"}) {
            TSyncRecorder syncs;
            ASSERT_EQ(w.save(file), QString()) << w.what;
            // An append to a file that is there writes in place: its name is on the disk already.
            const bool inPlace = std::strcmp(w.what, "results, appended") == 0 && std::strcmp(when, "replaced") == 0;
            const QString missing = syncs.Undurable(file, !inPlace);
            EXPECT_TRUE(missing.isEmpty()) << w.what << ", " << when << ": " << missing.toStdString();
        }
    }
    // A recording whose new name the disk does not take stays where it was, as after any failed move.
    const QString target = folder + "/unconfirmed.wav";
    ASSERT_TRUE(QFile::copy(recording + ".master", recording));
    TSyncRecorder syncs;
    syncs.FailNext(true, EIO);
    EXPECT_EQ(MoveRecording(recording, target).toStdString(), SystemReason(EIO).toStdString());
    EXPECT_EQ(BytesOf(recording), BytesOf(recording + ".master"));
    EXPECT_FALSE(QFileInfo::exists(target));
}

// The formats file has a name of the program's own, with its lock file beside it.
TEST_F(FailedSaves, ANameOfTheLongestLengthIsSaved)
{
    for (const SaveCase &w : Writers(recording)) {
        if (QLatin1String(w.what) == QLatin1String("formats"))
            continue;
        const QString extension = QString::fromLatin1(w.extension);
        const QString name = QString(255 - extension.size(), u'n') + extension;
        ASSERT_EQ(QFile::encodeName(name).size(), 255);
        const QString file = home.filePath(name);
        EXPECT_EQ(w.save(file), QString()) << w.what;
        const QByteArray first = BytesOf(file);
        EXPECT_FALSE(first.isEmpty()) << w.what;
        EXPECT_EQ(w.save(file), QString()) << w.what << ", saved again";
        QFile::remove(file);
    }
    // One byte more is a name the file system refuses, and the writer says so.
    const QString tooLong = home.filePath(QString(256, u'n'));
    EXPECT_TRUE(Writers(recording)[0].save(tooLong).contains(SystemReason(ENAMETOOLONG)));
}

TEST_F(FailedSaves, AFileWhereTheFolderShouldBeIsNamed)
{
    const QString file = home.filePath("plain");
    QFile plain(file);
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    plain.close();
    for (const SaveCase &w : Writers(recording)) {
        const QString why = w.save(file + "/new" + w.extension);
        EXPECT_TRUE(why.contains(SystemReason(ENOTDIR))) << w.what << ": " << why.toStdString();
    }
}

TEST_F(FailedSaves, AFolderInTheFilesPlaceIsNamed)
{
    for (const SaveCase &w : Writers(recording)) {
        const QString file = home.filePath(QStringLiteral("folder") + w.extension);
        ASSERT_TRUE(QDir().mkpath(file + "/inside"));
        const QString why = w.save(file);
        EXPECT_TRUE(why.contains(QStringLiteral("Not a regular file")) || why.contains(SystemReason(EISDIR)))
            << w.what << ": " << why.toStdString();
        EXPECT_TRUE(QFileInfo(file + "/inside").isDir()) << w.what;
        QDir(file).removeRecursively();
    }
}

TEST_F(FailedSaves, AFullFileSystemIsNamed)
{
    TSmallFileSystem fs;
    if (!fs.Mounted())
        GTEST_SKIP() << fs.SkipReason().toStdString();
    ExpectRefused(fs.Path(), SystemReason(ENOSPC), [&] { ASSERT_TRUE(fs.Fill()); }, [&] { fs.Unfill(); });
}

TEST_F(FailedSaves, AReadOnlyFileSystemIsNamed)
{
    TSmallFileSystem fs;
    if (!fs.Mounted())
        GTEST_SKIP() << fs.SkipReason().toStdString();
    ExpectRefused(fs.Path(), SystemReason(EROFS), [&] { ASSERT_TRUE(fs.SetReadOnly(true)); },
                  [&] { fs.SetReadOnly(false); });
}

TEST_F(FailedSaves, AFolderWithoutWritePermissionIsNamed)
{
    const QString folder = home.filePath("locked");
    ASSERT_TRUE(QDir().mkpath(folder));
    const auto allow = [&](bool write) {
        QFile::Permissions permissions = QFile::ReadOwner | QFile::ExeOwner;
        if (write)
            permissions |= QFile::WriteOwner;
        QFile::setPermissions(folder, permissions);
    };
    allow(false);
    const bool binds = !QFile(folder + "/probe").open(QIODevice::WriteOnly);
    QFile::remove(folder + "/probe");
    allow(true);
    if (!binds)
        GTEST_SKIP() << "permissions do not bind this user (root); the read-only file system stands in";
    ExpectRefused(folder, SystemReason(EACCES), [&] { allow(false); }, [&] { allow(true); });
}

} // namespace
