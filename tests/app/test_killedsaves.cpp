// Saves killed before their commit leave the file whole and a temporary of our own naming beside
// it; the next save of that file, by any of the program's writers, removes the temporary.
#include "app/Setfile.h"
#include "framework/Calstore.h"
#include "platform/Killedsave.h"
#include "sequencer/Resultsexport.h"
#include "sequencer/Seqfile.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>

namespace {

TEST(KilledSaves, TheNextSaveOfTheFileRemovesTheirTemporaries)
{
    QTemporaryDir dir;
    struct Writer {
        const char *file;
        std::function<bool(const QString &)> save;
        // Makes the file first, where that is not the save itself.
        std::function<bool(const QString &)> make = nullptr;
    };
    const Writer writers[] = {
        {"set.ixm", [](const QString &f) { return WriteSetFile(f, SetFile{}); }},
        {"bench.cal", [](const QString &f) { return SaveCalibrationFile(f, calset{}); }},
        // An append makes no temporary of its own: what an earlier version's killed save left goes
        // at the file's append, where the folder held it when the run first appended there.
        {"results.txt", [](const QString &f) { return WriteResultsFile(f, 0, "unit 2\r", nullptr); },
         [](const QString &f) { return WriteResultsFile(f, 1, "unit 1\r", nullptr); }},
        {"replaced.txt", [](const QString &f) { return WriteResultsFile(f, 1, "unit 2\r", nullptr); }},
        {"steps.seq", [](const QString &f) { return WriteSequenceFile(f, {QStringLiteral("A.Start")}, nullptr); }},
    };
    for (const Writer &w : writers) {
        const QString file = dir.filePath(QString::fromLatin1(w.file));
        ASSERT_TRUE(w.make ? w.make(file) : w.save(file)) << w.file;
        const QByteArray saved = [&] {
            QFile f(file);
            return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
        }();
        const QString left = LeaveKilledSave(file);
        ASSERT_FALSE(left.isEmpty()) << w.file;
        QFile whole(file);
        ASSERT_TRUE(whole.open(QIODevice::ReadOnly));
        EXPECT_EQ(whole.readAll(), saved) << w.file << ": the killed save left the file whole";

        ASSERT_TRUE(w.save(file)) << w.file;
        EXPECT_FALSE(QFile::exists(left)) << w.file;
    }
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), std::size(writers));
}

} // namespace
