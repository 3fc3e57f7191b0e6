#include "platform/Filelock.h"
#include "platform/Errnotext.h"
#include "platform/Resolvedpath.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSet>
#include <QSysInfo>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <chrono>
#include <cstring>
#include <mutex>
#include <thread>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

struct Failures {
    std::mutex mutex;
    QSet<QString> stuck;     // locks given up on; waits for them try once
    // Locks another tried while this process held them last, and when this process let go.
    QHash<QString, std::chrono::steady_clock::time_point> waitedOn;
};

// A waiter's longest step between tries, and how long a holder that was waited on leaves the lock
// free after it let go: a little longer, so the waiter's next try finds it free.
constexpr std::chrono::milliseconds LongestStep(20);
constexpr std::chrono::milliseconds GiveWay(50);

Failures &failures()
{
    // Never destroyed: the settings store may still take a lock while the program's statics go.
    static Failures *f = new Failures;
    return *f;
}

// What QLockFile writes: process id, program name, host name, one a line.
QByteArray OwnerText()
{
    const QString program = QCoreApplication::instance() ? QCoreApplication::applicationName()
                                                         : QStringLiteral("Ixo");
    return QByteArray::number(qint64(::getpid())) + '\n' + program.toUtf8() + '\n' +
           QSysInfo::machineHostName().toUtf8() + '\n';
}

} // namespace

QString TFileLock::LockFileFor(const QString &file)
{
    // Named after the file itself, whatever name reached it: two copies of the program that reach
    // one file by two names (one through a link) must take one lock.
    const QString real = ResolvedPath(file);
    const QByteArray name = QFile::encodeName(QFileInfo(real).fileName());
    if (name.size() + 5 <= NAME_MAX)
        return real + QStringLiteral(".lock");
    const QByteArray tag = QCryptographicHash::hash(name, QCryptographicHash::Sha1).toHex();
    return real.left(real.lastIndexOf(u'/') + 1) + QStringLiteral(".~ixolock-") + QString::fromLatin1(tag);
}

TFileLock::TFileLock(const QString &file, int timeoutMs, AfterFailure afterFailure) : lockName_(LockFileFor(file))
{
    Failures &f = failures();
    bool stuck = false;
    if (afterFailure == AfterFailure::TryOnce) {
        std::lock_guard guard(f.mutex);
        stuck = f.stuck.contains(lockName_);
    }
    // The writes it guards are short: poll with small steps.
    const QDeadlineTimer deadline(stuck ? 0 : timeoutMs);
    GiveWayToWaiters();
    std::chrono::milliseconds pause(1);
    while (TryLock() == 0 && !deadline.hasExpired()) {
        std::this_thread::sleep_for(pause);
        pause = std::min(pause * 2, LongestStep);
    }

    std::lock_guard guard(f.mutex);
    if (Locked())
        f.stuck.remove(lockName_);
    else
        f.stuck.insert(lockName_);
}

int TFileLock::TryLock()
{
    const QByteArray path = QFile::encodeName(lockName_);
    // Non-blocking: a pipe put in its place must not hold us; no link is followed.
    const int flags = O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK;
    int fd = ::open(path.constData(), O_RDWR | O_CREAT | flags, 0666);
    const bool writable = fd >= 0;
    if (fd < 0 && (errno == EACCES || errno == EPERM)) {
        // The kernel's lock needs no write access: a lock file that another user's copy of the
        // program left (killed before it could remove it) is locked through a read-only open,
        // only without our owner text. The first reason stays when that fails too.
        const int why = errno;
        fd = ::open(path.constData(), O_RDONLY | flags);
        if (fd < 0)
            errno = why;
    }
    if (fd < 0) {
        error_ = ErrnoText(errno);
        return -1;
    }
    struct stat own {};
    if (::fstat(fd, &own) != 0 || !S_ISREG(own.st_mode)) {
        error_ = QStringLiteral("Not a regular file");
        ::close(fd);
        return -1;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int why = errno;
        ::close(fd);
        if (why == EWOULDBLOCK || why == EINTR)
            return 0;
        error_ = ErrnoText(why);
        return -1;
    }
    // The holder before may have removed the file between our open and our lock: then the lock is
    // on a file nobody else will ever look at, and the one at the path is tried again.
    struct stat now {};
    if (::stat(path.constData(), &now) != 0 || now.st_dev != own.st_dev || now.st_ino != own.st_ino) {
        ::close(fd);
        return 0;
    }
    // Who holds it, for a person who looks; a full disk that refuses these bytes does not matter.
    if (writable) {
        const QByteArray owner = OwnerText();
        if (::ftruncate(fd, 0) == 0)
            (void)!::pwrite(fd, owner.constData(), size_t(owner.size()), 0);
    }
    written_ = writable;
    fd_ = fd;
    error_.clear();
    // Every try of a waiter opens the file; our own open came before the watch. Without inotify
    // (its limit reached) the holder cannot know of waiters and takes the lock again as it comes.
    watch_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (watch_ >= 0 && ::inotify_add_watch(watch_, path.constData(), IN_OPEN) < 0) {
        ::close(watch_);
        watch_ = -1;
    }
    return 1;
}

bool TFileLock::OthersTried()
{
    if (watch_ < 0)
        return false;
    // Any event will do: the watch asks for opens only.
    alignas(inotify_event) char events[sizeof(inotify_event) + NAME_MAX + 1];
    const bool opened = ::read(watch_, events, sizeof events) > 0;
    ::close(watch_);
    watch_ = -1;
    return opened;
}

void TFileLock::GiveWayToWaiters()
{
    std::chrono::steady_clock::time_point until;
    {
        Failures &f = failures();
        std::lock_guard guard(f.mutex);
        const auto released = f.waitedOn.find(lockName_);
        if (released == f.waitedOn.end())
            return;
        until = *released + GiveWay;
        f.waitedOn.erase(released);
    }
    // Until a waiter has made the lock file anew (or one that stays is there), for a little
    // longer than its longest step after we let go at most: a waiter still trying has had its
    // chance by then.
    const QByteArray path = QFile::encodeName(lockName_);
    while (::access(path.constData(), F_OK) != 0 && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

TFileLock::~TFileLock()
{
    if (fd_ < 0)
        return;
    if (OthersTried()) {
        Failures &f = failures();
        std::lock_guard guard(f.mutex);
        f.waitedOn.insert(lockName_, std::chrono::steady_clock::now());
    }
    // Removed while still held, so nobody can take a lock on the file that is going.
    const QByteArray path = QFile::encodeName(lockName_);
    struct stat own {}, now {};
    if (::fstat(fd_, &own) == 0 && ::stat(path.constData(), &now) == 0 && now.st_dev == own.st_dev &&
        now.st_ino == own.st_ino && ::unlink(path.constData()) != 0 && written_) {
        // A lock file we may not remove (another user's, in a folder that keeps it for them) stays
        // for the next holder, who locks it as it is: it must not go on naming us.
        (void)!::ftruncate(fd_, 0);
    }
    ::close(fd_);
}

void TFileLock::ForgetFailures()
{
    Failures &f = failures();
    std::lock_guard guard(f.mutex);
    f.stuck.clear();
}
