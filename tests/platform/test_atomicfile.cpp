// The atomic writer: a file is replaced whole or not at all, and only told as saved once it is on
// the disk; a target that is no regular file is refused without waiting, and the temporaries a
// killed save leaves are removed by the next save of that file, while those of running saves and
// every other file stay.
#include "Syncrecorder.h"
#include "platform/Atomicfile.h"
#include "platform/Fifotesthelpers.h"
#include "platform/Killedsave.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QByteArray Contents(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

void Put(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

QStringList Entries(const QTemporaryDir &dir)
{
    return QDir(dir.path()).entryList(QDir::Files | QDir::Dirs | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                                      QDir::Name);
}

TEST(AtomicFile, ReplacesWholeKeepsPermissionsAndWritesThroughLinks)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("a.cal"));
    QString error;
    ASSERT_TRUE(TAtomicFile::Write(file, "first", &error)) << error.toStdString();
    EXPECT_EQ(Contents(file), "first");
    ASSERT_EQ(::chmod(QFile::encodeName(file).constData(), 0640), 0);
    ASSERT_TRUE(TAtomicFile::Write(file, "second"));
    EXPECT_EQ(Contents(file), "second");
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(file).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);

    // A link is written through: it stays a link and its file gets the bytes.
    const QString link = dir.filePath(QStringLiteral("link.cal"));
    ASSERT_TRUE(QFile::link(file, link));
    ASSERT_TRUE(TAtomicFile::Write(link, "third"));
    EXPECT_TRUE(QFileInfo(link).isSymLink());
    EXPECT_EQ(Contents(file), "third");

    // Streamed, seeking back: the header written last lands in front.
    {
        TAtomicFile streamed(file);
        ASSERT_TRUE(streamed.open(QIODevice::WriteOnly));
        EXPECT_TRUE(streamed.fileName().startsWith(TAtomicFile::TemporaryPrefix(file))) << "written beside it";
        EXPECT_EQ(Contents(file), "third") << "the old file stays until the commit";
        streamed.write("....body");
        ASSERT_TRUE(streamed.seek(0));
        streamed.write("head");
        ASSERT_TRUE(streamed.commit()) << streamed.errorString().toStdString();
    }
    EXPECT_EQ(Contents(file), "headbody");
    // Abandoned saves, cancelled or never committed, leave the file and nothing beside it.
    {
        TAtomicFile cancelled(file);
        ASSERT_TRUE(cancelled.open(QIODevice::WriteOnly));
        cancelled.write("lost");
        cancelled.cancelWriting();
        EXPECT_FALSE(cancelled.commit());
        TAtomicFile dropped(file);
        ASSERT_TRUE(dropped.open(QIODevice::WriteOnly));
        dropped.write("lost too");
    }
    EXPECT_EQ(Contents(file), "headbody");
    EXPECT_EQ(Entries(dir), QStringList({"a.cal", "link.cal"}));
}

// The bytes are on the disk before the rename and the folder after it, before the save is told as
// done. A sync the disk refuses fails the save with the system's reason: before the rename the old
// file stays and nothing is left beside it; after it the new file is in place, and the caller is
// still told, as the save may not outlast a power cut.
TEST(AtomicFile, ASaveIsOnTheDiskBeforeItIsTold)
{
    QTemporaryDir dir;
    const QString file = QFileInfo(dir.path()).canonicalFilePath() + QStringLiteral("/a.ixm");
    TSyncRecorder syncs;
    ASSERT_TRUE(TAtomicFile::Write(file, "first"));
    EXPECT_EQ(syncs.Undurable(file).toStdString(), "");
    syncs.Clear();
    {
        TAtomicFile streamed(file);
        ASSERT_TRUE(streamed.open(QIODevice::WriteOnly)); // buffered: the sync comes after the flush
        streamed.write("second");
        ASSERT_TRUE(streamed.commit());
    }
    EXPECT_EQ(syncs.Undurable(file).toStdString(), "");
    EXPECT_EQ(Contents(file), "second");

    QString error;
    syncs.FailNext(false, EIO);
    EXPECT_FALSE(TAtomicFile::Write(file, "lost", &error));
    EXPECT_EQ(error, QString::fromLocal8Bit(std::strerror(EIO)));
    EXPECT_EQ(Contents(file), "second");
    EXPECT_EQ(Entries(dir), QStringList{"a.ixm"}) << "the temporary removed";

    syncs.FailNext(true, EIO);
    EXPECT_FALSE(TAtomicFile::Write(file, "third", &error));
    EXPECT_EQ(error, QString::fromLocal8Bit(std::strerror(EIO)));
    EXPECT_EQ(Contents(file), "third") << "renamed before the folder's sync";
    EXPECT_EQ(Entries(dir), QStringList{"a.ixm"});
}

TEST(AtomicFile, TargetsThatAreNoRegularFileAreRefusedAndTheOldFileStays)
{
    QTemporaryDir dir;
    const QString fifo = dir.filePath(QStringLiteral("pipe.txt"));
    ASSERT_TRUE(MakeFifo(fifo));
    const QString zero = dir.filePath(QStringLiteral("zero.txt"));
    ASSERT_TRUE(QFile::link(QStringLiteral("/dev/zero"), zero));
    QString error;
    for (const QString &target : {fifo, zero, dir.path()}) {
        ExpectReturnsWithoutWriter(fifo, [&] { EXPECT_FALSE(TAtomicFile::Write(target, "x", &error)); });
        EXPECT_EQ(error, QStringLiteral("Not a regular file")) << target.toStdString();
    }
    EXPECT_TRUE(QFileInfo(fifo).exists() && !QFileInfo(fifo).isFile()) << "the pipe is not replaced";

    EXPECT_FALSE(TAtomicFile::Write(dir.filePath(QStringLiteral("missing/x.txt")), "x", &error));
    EXPECT_EQ(error, QString::fromLocal8Bit(std::strerror(ENOENT)));
    EXPECT_EQ(Entries(dir).size(), 2) << "pipe, link";
}

// The temporary's name is short whatever the file's: a name of the longest length the file system
// takes is written, replaced and streamed; one byte more is refused with the system's reason.
TEST(AtomicFile, EveryNameTheFileSystemTakesIsSaved)
{
    QTemporaryDir dir;
    const QString longest = dir.filePath(QString(255, u's'));
    QString error;
    ASSERT_TRUE(TAtomicFile::Write(longest, "first", &error)) << error.toStdString();
    ASSERT_TRUE(TAtomicFile::Write(longest, "second", &error)) << error.toStdString();
    EXPECT_EQ(Contents(longest), "second");
    {
        TAtomicFile streamed(longest);
        ASSERT_TRUE(streamed.open(QIODevice::WriteOnly));
        EXPECT_LT(QFileInfo(streamed.fileName()).fileName().size(), 64);
        streamed.write("third");
        ASSERT_TRUE(streamed.commit());
    }
    EXPECT_EQ(Contents(longest), "third");
    EXPECT_FALSE(TAtomicFile::Write(dir.filePath(QString(256, u's')), "x", &error));
    EXPECT_EQ(error, QString::fromLocal8Bit(std::strerror(ENAMETOOLONG)));
    EXPECT_EQ(Entries(dir), QStringList{QString(255, u's')});
}

TEST(AtomicFile, TheNextSaveRemovesWhatAKilledSaveLeft)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("results [1].txt"));  // wildcard characters too
    Put(file, "old lines\r");
    const QString killed = LeaveKilledSave(file);
    ASSERT_FALSE(killed.isEmpty());
    const QString killedAgain = LeaveKilledSave(file);
    ASSERT_FALSE(killedAgain.isEmpty());
    EXPECT_EQ(Contents(file), "old lines\r") << "a killed save leaves the file whole";

    // Kept: a running copy's temporary (the parent of this test runs), a temporary of another file,
    // names that only look alike, and a folder of such a name.
    const QString prefix = TAtomicFile::TemporaryPrefix(file);
    const QString running = prefix + QString::number(::getppid()) + QStringLiteral("-3");
    const QString otherFile = LeaveKilledSave(dir.filePath(QStringLiteral("other.txt")));
    ASSERT_FALSE(otherFile.isEmpty());
    const QStringList lookAlikes = {prefix + QStringLiteral("12x-1"), prefix + QStringLiteral("77"),
                                    prefix + QStringLiteral("-1"), file + QStringLiteral(".backup"),
                                    file + QStringLiteral(".~ixo")};
    const QStringList kept = QStringList(lookAlikes) << running;
    for (const QString &name : kept)
        Put(name, "keep");
    const QString folder = QFileInfo(killed).fileName() + QStringLiteral("0");
    ASSERT_TRUE(QDir(dir.path()).mkdir(folder));

    // A save of this process that is still open is not stale either.
    TAtomicFile open(file);
    ASSERT_TRUE(open.open(QIODevice::WriteOnly));

    EXPECT_TRUE(TAtomicFile::Write(file, "new lines\r"));
    EXPECT_EQ(Contents(file), "new lines\r");
    EXPECT_FALSE(QFile::exists(killed));
    EXPECT_FALSE(QFile::exists(killedAgain));
    EXPECT_TRUE(QFile::exists(open.fileName()));
    EXPECT_TRUE(QFile::exists(otherFile));
    EXPECT_TRUE(QFileInfo(dir.filePath(folder)).isDir());
    for (const QString &name : kept)
        EXPECT_TRUE(QFile::exists(name)) << name.toStdString();
    open.cancelWriting();
    EXPECT_EQ(TAtomicFile::RemoveStaleTemporaries(file), 0);
}

// A folder is read for stale temporaries at the first save of a file; later saves skip that while
// the folder stays as they leave it. A temporary another copy leaves there is swept at our next save
// however soon after our own save it came: also when the folder's time shows no change (as when it
// lands within one tick of the clock the folder's time is taken from; stood for here by setting the
// time back), and once swept, the skip holds again.
TEST(AtomicFile, ASaveSkipsTheSweepOnlyWhileNoOtherTemporaryCameSince)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("results.txt"));
    const QByteArray folder = QFile::encodeName(dir.path());
    const quint64 first = TAtomicFile::SweepCount();
    ASSERT_TRUE(TAtomicFile::Write(file, "unit 1\r"));
    EXPECT_EQ(TAtomicFile::SweepCount(), first + 1);
    for (int unit = 2; unit <= 4; ++unit)
        ASSERT_TRUE(TAtomicFile::Write(file, "unit " + QByteArray::number(unit) + '\r'));
    EXPECT_EQ(TAtomicFile::SweepCount(), first + 1) << "an unchanged folder is read once";

    for (const bool timeShowsIt : {false, true}) {
        SCOPED_TRACE(timeShowsIt ? "the folder's time changed" : "the folder's time did not change");
        struct stat ours {};
        ASSERT_EQ(::stat(folder.constData(), &ours), 0);
        const QString killed = LeaveKilledSave(file);
        ASSERT_FALSE(killed.isEmpty());
        if (!timeShowsIt) {
            const timespec times[2] = {{0, UTIME_OMIT}, ours.st_mtim};
            ASSERT_EQ(::utimensat(AT_FDCWD, folder.constData(), times, 0), 0);
            struct stat now {};
            ASSERT_EQ(::stat(folder.constData(), &now), 0);
            ASSERT_EQ(now.st_mtim.tv_sec, ours.st_mtim.tv_sec);
            ASSERT_EQ(now.st_mtim.tv_nsec, ours.st_mtim.tv_nsec);
        }
        const quint64 before = TAtomicFile::SweepCount();
        ASSERT_TRUE(TAtomicFile::Write(file, "next unit\r"));
        EXPECT_FALSE(QFile::exists(killed));
        EXPECT_EQ(TAtomicFile::SweepCount(), before + 1);
        ASSERT_TRUE(TAtomicFile::Write(file, "and the next\r"));
        EXPECT_EQ(TAtomicFile::SweepCount(), before + 1) << "swept, the skip holds again";
    }
    EXPECT_EQ(Contents(file), "and the next\r");
    EXPECT_EQ(Entries(dir), QStringList{QStringLiteral("results.txt")});
}

} // namespace
