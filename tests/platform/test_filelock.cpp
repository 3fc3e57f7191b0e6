// The lock that running copies of the program share on a file, for every name the file system
// takes: a name too long to take ".lock" is locked under a short name of its own, which still
// excludes every other holder of that file's lock and no holder of another file's. Every name that
// reaches one file (a link, a linked folder, a relative path, "..", a hard link) takes that file's
// one lock; a lock file another user left is taken without the right to write it, and one another
// user holds is waited for whatever that user's umask. A waiter is let in before a holder that takes
// the lock again, and one that does not move keeps the others out half of their time at most. Every
// wait ends at its time-out; a take whose wait would not is made by another process, ended when it
// outlasts its time-out by far, so that the test fails then rather than hang. A lock name that is
// another file's is left as it is.
#include "Guiwait.h"
#include "platform/Atomicfile.h"
#include "platform/Filelock.h"
#include "platform/Registrystore.h"
#include "platform/Stoppedprocess.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <linux/capability.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <functional>
#include <memory>
#include <new>
#include <optional>
#include <thread>
#include <vector>

namespace {

bool Touch(const QString &file)
{
    QFile f(file);
    return f.open(QIODevice::WriteOnly) && f.write("x") == 1;
}

// Whether another process that takes the lock of name gets it (while this one may hold it).
bool AnotherProcessLocks(const QString &name)
{
    const pid_t child = ::fork();
    if (child == 0) {
        bool locked = false;
        {
            const TFileLock lock(name, 0, TFileLock::AfterFailure::WaitAgain);
            locked = lock.Locked();
        }
        ::_exit(locked ? 0 : 1);
    }
    int status = 0;
    return child > 0 && ::waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// How long past its time-out a take of a lock may go on before it counts as one that never ends.
constexpr std::chrono::seconds Hang(10);

// The take of file's lock with this time-out by another process (a copy of the program): 1 taken,
// 0 not, -1 the take had not ended Hang past its time-out (it is ended then), as a wait whose
// deadline does not end it blocks for ever.
int TakeInAnotherProcess(const QString &file, int timeoutMs)
{
    const pid_t child = ::fork();
    if (child < 0)
        return 0;
    if (child == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        const TFileLock lock(file, timeoutMs, TFileLock::AfterFailure::WaitAgain);
        ::_exit(lock.Locked() ? 0 : 1);
    }
    int status = 0;
    if (!Until([&] { return ::waitpid(child, &status, WNOHANG) == child; }, std::chrono::milliseconds(timeoutMs) + Hang)) {
        ::kill(child, SIGKILL);
        ::waitpid(child, nullptr, 0);
        return -1;
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? 1 : 0;
}

// Holds byte `at` of file (a range of the lock file's line of waiters) through a descriptor of its own.
bool HoldByte(const QString &file, off_t at)
{
    const int fd = ::open(QFile::encodeName(file).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    struct flock range {};
    range.l_type = F_WRLCK;
    range.l_whence = SEEK_SET;
    range.l_start = at;
    range.l_len = 1;
    return fd >= 0 && ::fcntl(fd, F_OFD_SETLK, &range) == 0;
}

// The entry of the lock file's line of waiters: a waiter holds it while it looks for its place.
constexpr off_t LineEntry = off_t(1) << 30;

// How many of the waits for a lock on file the kernel has blocked: a copy of the program that waits
// for the file's lock is seen there, whatever it waits for first.
int KernelLockWaits(const QString &file)
{
    struct stat st {};
    QFile locks(QStringLiteral("/proc/locks"));
    if (::stat(QFile::encodeName(file).constData(), &st) != 0 || !locks.open(QIODevice::ReadOnly))
        return 0;
    char id[64];
    std::snprintf(id, sizeof id, " %02x:%02x:%lu ", ::major(st.st_dev), ::minor(st.st_dev),
                  static_cast<unsigned long>(st.st_ino));
    int waits = 0;
    for (const QByteArray &line : locks.readAll().split('\n'))
        waits += line.contains(" -> ") && line.contains(id);
    return waits;
}

// "shared" in temporary, a folder that every user may write and that keeps each file for its owner
// (mode 1777), as a line's common results folder; empty when it cannot be made.
QString FolderEveryStationWrites(const QTemporaryDir &temporary)
{
    const QString shared = QFileInfo(temporary.path()).canonicalFilePath() + "/shared";
    const bool made = temporary.isValid() && ::chmod(QFile::encodeName(temporary.path()).constData(), 0755) == 0 &&
                      QDir().mkpath(shared) && ::chmod(QFile::encodeName(shared).constData(), 01777) == 0;
    return made ? shared : QString();
}

// Takes from the calling thread (only) root's power over file permissions, so that it is refused
// what another user's files refuse: threads carry capabilities of their own.
bool DropFilePowers()
{
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[2]{};
    if (::syscall(SYS_capget, &header, data) != 0)
        return false;
    for (const int power : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH, CAP_FOWNER})
        data[power / 32].effective &= ~(1u << (power % 32));
    return ::syscall(SYS_capset, &header, data) == 0;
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

// Two copies of the program, one of which reaches the file through a link, lock the one lock file
// beside the real file, where copies that name the real file lock it too.
TEST(FileLock, EveryNameOfAFileTakesTheFilesOneLock)
{
    QTemporaryDir temporary;
    ASSERT_TRUE(temporary.isValid());
    const QDir dir(QFileInfo(temporary.path()).canonicalFilePath());
    ASSERT_TRUE(dir.mkpath("real/sub") && dir.mkpath("other"));
    const QString real = dir.filePath("real/results.txt");
    const QString longName = dir.filePath("real/" + QString(255, u'r'));
    ASSERT_TRUE(Touch(real) && Touch(longName));
    ASSERT_TRUE(QFile::link("real/results.txt", dir.filePath("link.txt")));
    ASSERT_TRUE(QFile::link("link.txt", dir.filePath("chain.txt")));
    ASSERT_TRUE(QFile::link(dir.filePath("real"), dir.filePath("linked")));
    ASSERT_TRUE(QFile::link(dir.filePath("real/sub"), dir.filePath("deep")));
    ASSERT_TRUE(QFile::link(longName, dir.filePath("long")));
    ASSERT_TRUE(QFile::link("real/new.txt", dir.filePath("pending.txt")));
    const struct {
        const char *what;
        QString name;
        QString file; // the file the name reaches
    } cases[] = {
        {"a link to the file", dir.filePath("link.txt"), real},
        {"a link to that link", dir.filePath("chain.txt"), real},
        {"a linked folder", dir.filePath("linked/results.txt"), real},
        {"a relative path", QDir::current().relativeFilePath(real), real},
        {"a/../b", dir.filePath("other/../real/results.txt"), real},
        {"\"..\" after a linked folder", dir.filePath("deep/../results.txt"), real},
        {"a link to a long name", dir.filePath("long"), longName},
        {"a link to a file not made yet", dir.filePath("pending.txt"), dir.filePath("real/new.txt")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const QString lockFile = TFileLock::LockFileFor(c.file);
        EXPECT_EQ(TFileLock::LockFileFor(c.name), lockFile);
        EXPECT_EQ(QFileInfo(lockFile).absolutePath(), dir.filePath("real")) << "beside the real file";
        if (c.file == real) {
            EXPECT_EQ(lockFile, real + ".lock");
        }
        {
            const TFileLock held(c.name, 0, TFileLock::AfterFailure::WaitAgain);
            ASSERT_TRUE(held.Locked()) << held.ErrorString().toStdString();
            EXPECT_EQ(held.LockFileName(), lockFile);
            EXPECT_FALSE(AnotherProcessLocks(c.file)) << "the file by its own name";
        }
        {
            const TFileLock held(c.file, 0, TFileLock::AfterFailure::WaitAgain);
            ASSERT_TRUE(held.Locked());
            EXPECT_FALSE(AnotherProcessLocks(c.name)) << "the file by the other name";
        }
        EXPECT_TRUE(AnotherProcessLocks(c.name)) << "let go of";
        EXPECT_FALSE(QFileInfo::exists(lockFile));
    }
    // A save through the link made the file where the lock was taken.
    ASSERT_TRUE(TAtomicFile::Write(dir.filePath("pending.txt"), "new"));
    EXPECT_TRUE(QFileInfo(dir.filePath("pending.txt")).isSymLink());
    EXPECT_TRUE(QFileInfo(dir.filePath("real/new.txt")).isFile());
}

// A station of another user was killed holding the lock of a file in a folder every station writes:
// its lock file stays, and this station may not write it (nor, the folder keeping it for its owner,
// remove it). The lock is still taken, excludes as ever, and is taken again after it was let go.
TEST(FileLock, ALockFileAnotherUserLeftIsTaken)
{
    TFileLock::ForgetFailures();
    QTemporaryDir temporary;
    const QString shared = FolderEveryStationWrites(temporary);
    ASSERT_FALSE(shared.isEmpty());
    const QString file = shared + "/Ixo.reg";
    const QByteArray lockFile = QFile::encodeName(TFileLock::LockFileFor(file));
    const bool root = ::geteuid() == 0;
    if (root) {
        // The folder is not ours either, so only the lock file's owner may remove it there.
        ASSERT_EQ(::chown(QFile::encodeName(shared).constData(), 65534, 65534), 0);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            if (::setgid(65534) != 0 || ::setuid(65534) != 0)
                ::_exit(2);
            ::umask(022);
            const int fd = ::open(lockFile.constData(), O_RDWR | O_CREAT, 0644);
            if (fd < 0 || ::flock(fd, LOCK_EX) != 0)
                ::_exit(3);
            ::raise(SIGKILL);
            ::_exit(4);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status)) << "exit " << WEXITSTATUS(status);
    } else {
        ASSERT_TRUE(Touch(QFile::decodeName(lockFile)));
        ASSERT_EQ(::chmod(lockFile.constData(), 0444), 0);
    }
    std::thread station([&] {
        // Root would be refused nothing: this thread drops that power.
        if (root) {
            ASSERT_TRUE(DropFilePowers());
        }
        const int probe = ::open(lockFile.constData(), O_RDWR);
        ASSERT_LT(probe, 0) << "the lock file refuses writing";
        {
            const TFileLock held(file, 0, TFileLock::AfterFailure::WaitAgain);
            EXPECT_TRUE(held.Locked()) << held.ErrorString().toStdString();
            EXPECT_TRUE(held.ErrorString().isEmpty());
            const TFileLock other(file, 0, TFileLock::AfterFailure::WaitAgain);
            EXPECT_FALSE(other.Locked()) << "held";
            EXPECT_TRUE(other.ErrorString().isEmpty()) << other.ErrorString().toStdString();
        }
        if (root) {
            EXPECT_TRUE(QFile::exists(QFile::decodeName(lockFile))) << "not ours to remove";
        }
        // The settings store's writes take it over and over.
        TRegistryStore store(file, 0);
        for (int i = 0; i < 3; ++i)
            EXPECT_TRUE(store.WriteValue("Software", "n", TRegValue::FromDword(i)));
        EXPECT_TRUE(store.TakeNotices().isEmpty());
    });
    station.join();
    const std::optional<TRegValue> written = TRegistryStore(file).ReadValue("Software", "n");
    ASSERT_TRUE(written.has_value());
    EXPECT_EQ(written->dword, 2);
    TFileLock::ForgetFailures();
}

// Two stations append to one results file through two hard links, in two folders: two lock files
// beside the two names, but one file and one lock.
TEST(FileLock, TheHardLinksOfAFileTakeItsOneLock)
{
    QTemporaryDir temporary;
    ASSERT_TRUE(temporary.isValid());
    const QDir dir(temporary.path());
    ASSERT_TRUE(dir.mkpath("a") && dir.mkpath("b"));
    const QString one = dir.filePath("a/results.txt"), other = dir.filePath("b/line 2.txt");
    ASSERT_TRUE(Touch(one));
    ASSERT_EQ(::link(QFile::encodeName(one).constData(), QFile::encodeName(other).constData()), 0);
    for (const auto &[held, asked] : {std::pair{one, other}, {other, one}}) {
        {
            const TFileLock lock(held, 0, TFileLock::AfterFailure::WaitAgain);
            ASSERT_TRUE(lock.Locked()) << lock.ErrorString().toStdString();
            EXPECT_FALSE(AnotherProcessLocks(asked)) << asked.toStdString();
        }
        EXPECT_TRUE(AnotherProcessLocks(asked)) << "let go of";
    }
}

// A station whose user's umask is 077 holds the lock of a results file in a folder every station
// writes: its lock file is open to every user, and a station of another user waits for it and takes
// it once it is let go.
TEST(FileLock, ALockFileMadeUnderAnotherUsersUmaskIsWaitedFor)
{
    const bool root = ::geteuid() == 0;
    TFileLock::ForgetFailures();
    QTemporaryDir temporary;
    const QString shared = FolderEveryStationWrites(temporary);
    ASSERT_FALSE(shared.isEmpty());
    const QString file = shared + "/results.txt";
    ASSERT_TRUE(Touch(file));
    ASSERT_EQ(::chmod(QFile::encodeName(file).constData(), 0666), 0);
    int held[2], go[2];
    ASSERT_EQ(::pipe(held), 0);
    ASSERT_EQ(::pipe(go), 0);
    pid_t station = ::fork();
    ASSERT_GE(station, 0);
    if (station == 0) {
        if (root && (::setgid(65534) != 0 || ::setuid(65534) != 0))
            ::_exit(2);
        ::umask(077);
        {
            const TFileLock lock(file, 60000, TFileLock::AfterFailure::WaitAgain);
            char c = 'h';
            if (!lock.Locked() || ::write(held[1], &c, 1) != 1 || ::read(go[0], &c, 1) != 1)
                ::_exit(3);
        }
        ::_exit(0);
    }
    ::close(held[1]);
    ::close(go[0]);
    const auto end = qScopeGuard([&] {
        ::close(held[0]);
        ::close(go[1]);
        if (station > 0) {
            ::kill(station, SIGKILL);
            ::waitpid(station, nullptr, 0);
        }
        TFileLock::ForgetFailures();
    });
    char c = 0;
    ASSERT_EQ(::read(held[0], &c, 1), 1) << "the other user's station holds the lock";
    struct stat lockFile {};
    ASSERT_EQ(::stat(QFile::encodeName(TFileLock::LockFileFor(file)).constData(), &lockFile), 0);
    ASSERT_EQ(lockFile.st_mode & 0777, 0666u) << "a lock file another user may not open";
    if (!root)
        GTEST_SKIP() << "another user's station needs root to be played";

    std::atomic<bool> done{false};
    bool locked = false;
    QString why;
    std::thread ours([&] {
        if (DropFilePowers()) {
            const TFileLock lock(file, 60000, TFileLock::AfterFailure::WaitAgain);
            locked = lock.Locked();
            why = lock.ErrorString();
        }
        done = true;
    });
    EXPECT_TRUE(Until([&] { return done || KernelLockWaits(TFileLock::LockFileFor(file)) > 0; }));
    EXPECT_FALSE(done) << "gave up at once: " << why.toStdString();
    (void)!::write(go[1], &c, 1);
    ours.join();
    int status = 0;
    ASSERT_EQ(::waitpid(station, &status, 0), station);
    station = 0;
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_TRUE(locked) << why.toStdString();
}

// A copy that takes the lock again as soon as it has let go joins the waiters behind one that
// waited while it held the lock: a copy that saved often would otherwise keep another's save out
// for its whole time-out, as the waiter could find the lock free only in the instant between two
// holds. The waiter is stopped while the holder lets go, so that only the order kept for it, not
// the race, can let it in first.
TEST(FileLock, AWaiterComesBeforeACopyThatTakesTheLockAgainAtOnce)
{
    TFileLock::ForgetFailures();
    QTemporaryDir temporary;
    ASSERT_TRUE(temporary.isValid());
    const QString file = temporary.filePath(QStringLiteral("Formats.xml"));
    const QString lockFile = TFileLock::LockFileFor(file);
    struct Turns {
        std::atomic<bool> holding{false}, letGo{false}, again{false}, end{false};
        std::atomic<bool> waiterHas{false}, waiterLetGo{false};
        std::atomic<int> inside{0};
        std::atomic<bool> shared{false};  // two held the lock at once
    };
    void *memory = ::mmap(nullptr, sizeof(Turns), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(memory, MAP_FAILED);
    auto *turns = new (memory) Turns;
    // The copies are ended however the test ends.
    std::vector<pid_t> copies;
    const auto reap = qScopeGuard([&] {
        for (const pid_t copy : copies) {
            ::kill(copy, SIGKILL);
            ::waitpid(copy, nullptr, 0);
        }
        ::munmap(memory, sizeof(Turns));
        TFileLock::ForgetFailures();
    });
    // In a copy of the program: takes the lock, says so, and holds it until told to let go.
    const auto holdLock = [&](std::atomic<bool> &has, const std::atomic<bool> &until) {
        const TFileLock lock(file, 60000, TFileLock::AfterFailure::WaitAgain);
        if (!lock.Locked())
            ::_exit(1);
        if (++turns->inside != 1)
            turns->shared = true;
        has = true;
        while (!until)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        --turns->inside;
    };
    const pid_t holder = ::fork();
    ASSERT_GE(holder, 0);
    if (holder == 0) {
        holdLock(turns->holding, turns->letGo);
        holdLock(turns->again, turns->end);
        ::_exit(0);
    }
    copies.push_back(holder);
    ASSERT_TRUE(Until([&] { return bool(turns->holding); }));
    // A waiter that tries the lock again and again opens the lock file each time; one that blocks
    // waits in the kernel.
    const int opens = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(opens, 0);
    ASSERT_GE(::inotify_add_watch(opens, QFile::encodeName(lockFile).constData(), IN_OPEN), 0);
    const pid_t waiter = ::fork();
    ASSERT_GE(waiter, 0);
    if (waiter == 0) {
        holdLock(turns->waiterHas, turns->waiterLetGo);
        ::_exit(0);
    }
    copies.push_back(waiter);
    int tries = 0;
    ASSERT_TRUE(Until([&] {
        alignas(inotify_event) char events[4096];
        for (ssize_t n; (n = ::read(opens, events, sizeof events)) > 0;)
            for (char *e = events; e < events + n; e += sizeof(inotify_event) + reinterpret_cast<inotify_event *>(e)->len)
                ++tries;
        return tries > 1 || KernelLockWaits(lockFile) == 1;
    }));
    ::close(opens);
    // Stopped, the waiter tries no more, but its turn stays.
    ASSERT_EQ(::kill(waiter, SIGSTOP), 0);
    int status = 0;
    ASSERT_EQ(::waitpid(waiter, &status, WUNTRACED), waiter);
    ASSERT_TRUE(WIFSTOPPED(status));

    turns->letGo = true;
    EXPECT_TRUE(Until([&] { return turns->again || KernelLockWaits(lockFile) == 1; }));
    EXPECT_FALSE(turns->again) << "the copy that let go took the lock again ahead of the waiter";
    if (turns->again) {
        turns->end = true;  // lets the waiter in, so that the test ends
    } else {
        // The stopped waiter keeps its place, but those behind it wait for it half of their time
        // at most, then for the lock itself, which nobody holds.
        EXPECT_EQ(TakeInAnotherProcess(file, 2000), 1) << "a waiter held stopped ahead in line kept the lock from those behind it";
    }
    ASSERT_EQ(::kill(waiter, SIGCONT), 0);
    EXPECT_TRUE(Until([&] { return bool(turns->waiterHas); }));
    EXPECT_FALSE(turns->again) << "the waiter holds the lock";
    turns->waiterLetGo = true;
    EXPECT_TRUE(Until([&] { return bool(turns->again); })) << "and the other copy has it after the waiter";
    turns->end = true;
    for (const pid_t copy : {holder, waiter}) {
        ASSERT_EQ(::waitpid(copy, &status, 0), copy);
        std::erase(copies, copy);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    EXPECT_FALSE(turns->shared) << "held by two at once";
}

// A copy of the program stopped (held in a debugger, a job stopped from its terminal) while it
// looks for its place in the line of waiters holds the line's entry: the others wait for it half
// of their time at most, then for the lock itself, which nobody holds, where they waited their
// whole time-out and failed.
TEST(FileLock, ACopyStoppedAtTheEntryOfTheLineKeepsNobodyOut)
{
    TFileLock::ForgetFailures();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString file = dir.filePath(QStringLiteral("results.txt"));
    const QString lockFile = TFileLock::LockFileFor(file);
    const pid_t stopped = StoppedAfter([&] { return HoldByte(lockFile, LineEntry); });
    ASSERT_GT(stopped, 0) << "the copy holds the entry, stopped";
    const auto end = qScopeGuard([&] {
        ::kill(stopped, SIGKILL);
        ::waitpid(stopped, nullptr, 0);
    });
    EXPECT_EQ(TakeInAnotherProcess(file, 2000), 1) << "a copy stopped at the entry of the line kept the lock from every other";
}

// Every wait for a lock that another holds ends at its time-out, wherever it waits: for the lock
// file's lock, behind a waiter ahead in line, behind a copy stopped at the entry of the line, and
// for another program's lock on the file itself. A wait that went on would hold a station's save
// or append, and this test, for ever: it is ended Hang past its time-out and fails.
TEST(FileLock, EveryWaitEndsAtItsTimeOut)
{
    TFileLock::ForgetFailures();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString file = dir.filePath(QStringLiteral("results.txt"));
    const QString lockFile = TFileLock::LockFileFor(file);
    ASSERT_TRUE(Touch(file));
    std::vector<pid_t> others;
    const auto end = qScopeGuard([&] {
        for (const pid_t other : others) {
            ::kill(other, SIGKILL);
            ::waitpid(other, nullptr, 0);
        }
    });
    // Another copy holds the lock, stopped so that it never lets go.
    const pid_t holder = StoppedAfter([&] { return (new TFileLock(file, 0, TFileLock::AfterFailure::WaitAgain))->Locked(); });
    ASSERT_GT(holder, 0);
    others.push_back(holder);
    ASSERT_EQ(TakeInAnotherProcess(file, 200), 0) << "waiting for the lock";

    // A copy waits first in line, for the lock itself.
    const pid_t first = ::fork();
    ASSERT_GE(first, 0);
    if (first == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        const TFileLock lock(file, 600000, TFileLock::AfterFailure::WaitAgain);
        ::_exit(0);
    }
    others.push_back(first);
    ASSERT_TRUE(Until([&] { return KernelLockWaits(lockFile) > 0; }));
    ASSERT_EQ(TakeInAnotherProcess(file, 200), 0) << "waiting behind a waiter in line";

    const pid_t atTheEntry = StoppedAfter([&] { return HoldByte(lockFile, LineEntry); });
    ASSERT_GT(atTheEntry, 0);
    others.push_back(atTheEntry);
    ASSERT_EQ(TakeInAnotherProcess(file, 200), 0) << "waiting at the entry of the line";

    // Only another program's shared lock on the file itself.
    for (const pid_t other : others) {
        ::kill(other, SIGKILL);
        ::waitpid(other, nullptr, 0);
    }
    others.clear();
    const pid_t reader = StoppedAfter(HoldsSharedLockOn(file));
    ASSERT_GT(reader, 0);
    others.push_back(reader);
    ASSERT_EQ(TakeInAnotherProcess(file, 200), 0) << "waiting for the file itself";
}

// The lock name of a file (its "<file>.lock", or the short name of a long one) is a hard link to
// another file of the user: a take, a wait in line behind it and the let-go leave that file's mode
// and bytes as they were, and the lock still keeps two copies apart.
TEST(FileLock, ALockNameLinkedToAnotherFileLeavesThatFileAsItIs)
{
    TFileLock::ForgetFailures();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QByteArray bytes("the user's own notes\n");
    for (const QString &name : {QStringLiteral("results.txt"), QString(255, u'r')}) {
        SCOPED_TRACE(name.size());
        const QString file = dir.filePath(name);
        const QString notes = dir.filePath(QStringLiteral("notes.txt"));
        {
            QFile f(notes);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size());
        }
        const QByteArray n = QFile::encodeName(notes);
        ASSERT_EQ(::chmod(n.constData(), 0600), 0);
        ASSERT_EQ(::link(n.constData(), QFile::encodeName(TFileLock::LockFileFor(file)).constData()), 0);
        const auto unchanged = [&] {
            struct stat st {};
            QFile f(notes);
            return ::stat(n.constData(), &st) == 0 && (st.st_mode & 07777) == 0600 && f.open(QIODevice::ReadOnly) &&
                   f.readAll() == bytes;
        };
        // Another copy, made before the lock is taken so that it shares none of its files, waits
        // in line for it and takes it as this one lets go.
        int go[2];
        ASSERT_EQ(::pipe(go), 0);
        const pid_t waiter = ::fork();
        ASSERT_GE(waiter, 0);
        if (waiter == 0) {
            char c = 0;
            if (::read(go[0], &c, 1) != 1)
                ::_exit(2);
            const TFileLock lock(file, 60000, TFileLock::AfterFailure::WaitAgain);
            ::_exit(lock.Locked() ? 0 : 1);
        }
        ::close(go[0]);
        auto held = std::make_unique<TFileLock>(file, 0, TFileLock::AfterFailure::WaitAgain);
        EXPECT_TRUE(held->Locked()) << held->ErrorString().toStdString();
        EXPECT_TRUE(unchanged()) << "taken";
        EXPECT_FALSE(AnotherProcessLocks(file)) << "still excludes";
        (void)!::write(go[1], "g", 1);
        ::close(go[1]);
        EXPECT_TRUE(Until([&] { return KernelLockWaits(held->LockFileName()) > 0; }));
        held.reset();
        int status = 0;
        ASSERT_EQ(::waitpid(waiter, &status, 0), waiter);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the waiter took the lock";
        EXPECT_TRUE(unchanged()) << "let go of";
        EXPECT_TRUE(AnotherProcessLocks(file));
        EXPECT_TRUE(unchanged());
        ::unlink(QFile::encodeName(TFileLock::LockFileFor(file)).constData());
        ::unlink(n.constData());
    }
}
