// The lock that running copies of the program share on a file, for every name the file system
// takes: a name too long to take ".lock" is locked under a short name of its own, which still
// excludes every other holder of that file's lock and no holder of another file's.
#include "platform/Filelock.h"
#include "platform/Registrystore.h"
#include "platform/Registrystore.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace {

bool Touch(const QString &file)
{
    QFile f(file);
    return f.open(QIODevice::WriteOnly) && f.write("x") == 1;
}

} // namespace

TEST(FileLock, EveryNameTheFileSystemTakesHasALockOfItsOwn)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString e = QString::fromUtf8("\xc3\xa9"); // two bytes on disk
    const struct {
        QString name;
        bool plainLock; // "<file>.lock"
    } cases[] = {
        {QStringLiteral("results.txt"), true},
        {QString(250, u'r'), true},
        {QString(251, u'r'), false},
        {QString(255, u'r'), false},
        {QString(127, u'r') + e.repeated(64), false}, // 255 bytes, 191 characters
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name.size());
        const QString file = dir.filePath(c.name);
        ASSERT_TRUE(Touch(file)) << "a name the file system takes";
        // Another name in the folder that differs in its last character only.
        const QString neighbour = file.chopped(1) + u'x';
        ASSERT_TRUE(Touch(neighbour));

        auto held = std::make_unique<TFileLock>(file, 0, TFileLock::AfterFailure::WaitAgain);
        ASSERT_TRUE(held->Locked()) << held->ErrorString().toStdString();
        EXPECT_EQ(held->LockFileName() == file + QStringLiteral(".lock"), c.plainLock);
        EXPECT_LE(QFile::encodeName(QFileInfo(held->LockFileName()).fileName()).size(), 255);
        EXPECT_EQ(QFileInfo(held->LockFileName()).absolutePath(), dir.path());
        EXPECT_TRUE(QFileInfo::exists(held->LockFileName()));

        // The kernel's lock on another open of the lock file, as another copy of the program has it.
        const TFileLock other(file, 0, TFileLock::AfterFailure::WaitAgain);
        EXPECT_FALSE(other.Locked());
        EXPECT_TRUE(other.ErrorString().isEmpty()) << "held, not broken";
        const TFileLock next(neighbour, 0, TFileLock::AfterFailure::WaitAgain);
        EXPECT_TRUE(next.Locked()) << "another file's lock is another lock";

        const QString lockFile = held->LockFileName();
        held.reset();
        EXPECT_FALSE(QFileInfo::exists(lockFile)) << "let go of when done";
        EXPECT_TRUE(TFileLock(file, 0, TFileLock::AfterFailure::WaitAgain).Locked());
    }

    // The settings store writes a file of the longest name, under its lock.
    TFileLock::ForgetFailures();
    const QString settings = dir.filePath(QString(255, u's'));
    TRegistryStore store(settings, 1000);
    EXPECT_TRUE(store.WriteValue("Software", "v", TRegValue::FromText("new")));
    EXPECT_EQ(TRegistryStore(settings).ReadValue("Software", "v")->text, "new");
    {
        const TFileLock held(settings, 0);
        ASSERT_TRUE(held.Locked());
        EXPECT_FALSE(TRegistryStore(settings, 0).WriteValue("Software", "v", TRegValue::FromText("newer")));
    }
    TFileLock::ForgetFailures();
}
