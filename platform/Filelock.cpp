#include "platform/Filelock.h"
#include "platform/Errnotext.h"
#include "platform/Resolvedpath.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QStringList>
#include <QSysInfo>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <mutex>
#include <thread>

#include <fcntl.h>
#include <linux/magic.h>
#include <pthread.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/vfs.h>
#include <unistd.h>

namespace {

struct Failures {
    std::mutex mutex;
    QSet<QString> stuck;  // locks given up on; waits for them try once
};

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

// The line of waiters: one byte of the lock file per place, far past the owner text. A waiter
// holds its place from when it joins until it has the lock; the places are taken round a ring, the
// next after the last one held, and the entry byte is held while a waiter looks for that one.
constexpr off_t Entry = off_t(1) << 30;
constexpr off_t FirstPlace = Entry + 1;
// More than will ever wait at once; a line that fills them all is joined by waiting for the lock
// itself.
constexpr int Places = 64;
// Free places in a row that end the line: fewer are places of waiters that gave up or died, with
// waiters still behind them.
constexpr int EndOfLine = 4;

int ByteLock(int fd, int command, short type, off_t start, off_t length = 1)
{
    struct flock range {};
    range.l_type = type;
    range.l_whence = SEEK_SET;
    range.l_start = start;
    range.l_len = length;
    return ::fcntl(fd, command, &range);
}

// The start of a byte-range lock that another holds in [start, start + length), or -1 where there
// is none. A range that cannot be asked about counts as held.
off_t HeldAt(int fd, off_t start, off_t length)
{
    struct flock range {};
    range.l_type = F_WRLCK;
    range.l_whence = SEEK_SET;
    range.l_start = start;
    range.l_len = length;
    if (::fcntl(fd, F_OFD_GETLK, &range) != 0)
        return start;
    return range.l_type == F_UNLCK ? -1 : std::clamp<off_t>(range.l_start, start, start + length - 1);
}

bool PlaceHeld(int fd, int place)
{
    return HeldAt(fd, FirstPlace + place, 1) >= 0;
}

// Whether flock and byte-range locks are apart on this file's file system. A network file system
// carries flock as a lock on the whole file's bytes, which would clash with every place in line.
bool LocksApart(int fd)
{
    struct statfs fs {};
    if (::fstatfs(fd, &fs) != 0)
        return false;
    switch (fs.f_type) {
    case NFS_SUPER_MAGIC:
    case SMB_SUPER_MAGIC:
    case SMB2_SUPER_MAGIC:
    case CIFS_SUPER_MAGIC:
    case V9FS_MAGIC:
        return false;
    default:
        return true;
    }
}

void Woken(int) {}

// The signal that ends a wait at its deadline: its handler does nothing, and has no SA_RESTART, so
// the lock call it lands in returns EINTR.
int WakeSignal()
{
    static const int number = [] {
        const int wake = SIGRTMIN + 4;
        struct sigaction action {};
        action.sa_handler = Woken;
        sigemptyset(&action.sa_mask);
        ::sigaction(wake, &action, nullptr);
        return wake;
    }();
    return number;
}

// The deadline of a take, for its blocking lock calls: a timer directed at the waiting thread sends
// it the wake signal at the deadline, and every millisecond after it until the take is done, so a
// signal that came just before a call began to wait is followed by another.
class TAlarm
{
public:
    explicit TAlarm(const QDeadlineTimer &deadline) : deadline_(deadline) {}
    ~TAlarm()
    {
        if (!armed_)
            return;
        ::timer_delete(timer_);
        ::pthread_sigmask(SIG_SETMASK, &mask_, nullptr);
    }
    TAlarm(const TAlarm &) = delete;
    TAlarm &operator=(const TAlarm &) = delete;

    // take(false) tries a lock without waiting, take(true) waits for it; both return 0 or -1 with
    // errno, as the system's lock calls do. 1 had, 0 held by another past the deadline, -1 failed
    // (errno).
    template <class Take> int Wait(Take take)
    {
        if (take(false) == 0)
            return 1;
        for (;;) {
            if (errno != EWOULDBLOCK && errno != EACCES && errno != EINTR)
                return -1;
            if (deadline_.hasExpired())
                return 0;
            if (!Arm())
                return -1;
            if (take(true) == 0)
                return 1;
        }
    }

private:
    // Sets the timer going before the first call that blocks: false when it cannot be.
    bool Arm()
    {
        if (armed_ || deadline_.isForever())
            return true;
        sigevent event {};
        event.sigev_notify = SIGEV_THREAD_ID;
        event.sigev_signo = WakeSignal();
        event._sigev_un._tid = ::gettid();
        if (::timer_create(CLOCK_MONOTONIC, &event, &timer_) != 0)
            return false;
        const qint64 ns = std::max<qint64>(deadline_.remainingTimeNSecs(), 1);
        itimerspec when {};
        when.it_value = {time_t(ns / 1000000000), long(ns % 1000000000)};
        when.it_interval = {0, 1000000};
        sigset_t wake;
        sigemptyset(&wake);
        sigaddset(&wake, WakeSignal());
        if (::timer_settime(timer_, 0, &when, nullptr) != 0 ||
            ::pthread_sigmask(SIG_UNBLOCK, &wake, &mask_) != 0) {
            ::timer_delete(timer_);
            return false;
        }
        armed_ = true;
        return true;
    }

    QDeadlineTimer deadline_;
    bool armed_ = false;
    timer_t timer_ {};
    sigset_t mask_ {};  // the thread's signal mask before
};

// Half of the time left to deadline: how long a waiter that does not move is waited for.
QDeadlineTimer Patience(const QDeadlineTimer &deadline)
{
    return deadline.isForever() ? deadline : QDeadlineTimer(deadline.remainingTime() / 2);
}

// Joins the line of waiters and waits until first in it. 1 first (or, where no place could be
// had, not in line, or the waiter at the entry or ahead has not moved for half of the time left),
// 0 the deadline passed. A waiter that does not move (its process held stopped) while it looks for
// its place or ahead in line so costs those behind it at most half of their time: they wait for
// the lock itself then, and keep their places.
int WaitInLine(int fd, const QDeadlineTimer &deadline, int &place)
{
    TAlarm entry(Patience(deadline));
    const int entered = entry.Wait([&](bool wait) {
        return ByteLock(fd, wait ? F_OFD_SETLKW : F_OFD_SETLK, F_WRLCK, Entry);
    });
    if (entered <= 0)
        return entered == 0 && deadline.hasExpired() ? 0 : 1;
    // The last waiter: walked to from any waiter, past gaps shorter than the end of the line.
    const off_t any = HeldAt(fd, FirstPlace, Places);
    int last = any < 0 ? -1 : int(any - FirstPlace);
    for (int step = 1, free = 0, from = last; from >= 0 && step < Places && free < EndOfLine; ++step) {
        const int p = (from + step) % Places;
        if (PlaceHeld(fd, p)) {
            last = p;
            free = 0;
        } else {
            ++free;
        }
    }
    const int mine = (last + 1) % Places;
    if (ByteLock(fd, F_OFD_SETLK, F_WRLCK, FirstPlace + mine) == 0)
        place = mine;
    ByteLock(fd, F_OFD_SETLK, F_UNLCK, Entry);
    if (place < 0 || last < 0)
        return 1;
    // The waiter ahead lets its place go when it has the lock, gives up or ends.
    TAlarm patience(Patience(deadline));
    const int ahead = patience.Wait([&](bool wait) {
        return ByteLock(fd, wait ? F_OFD_SETLKW : F_OFD_SETLK, F_WRLCK, FirstPlace + last);
    });
    if (ahead == 1)
        ByteLock(fd, F_OFD_SETLK, F_UNLCK, FirstPlace + last);
    return ahead == 0 && deadline.hasExpired() ? 0 : 1;
}

// The processes that hold a kernel's lock (flock) on the file open as fd, as the kernel lists them
// (their ids as this process sees them, and their names): "process 1234 (name)", several joined by
// ", "; empty where none is listed.
QString FlockHolders(int fd)
{
    struct stat st {};
    QFile locks(QStringLiteral("/proc/locks"));
    if (::fstat(fd, &st) != 0 || !locks.open(QIODevice::ReadOnly))
        return QString();
    char text[64];
    std::snprintf(text, sizeof text, "%02x:%02x:%lu", ::major(st.st_dev), ::minor(st.st_dev),
                  static_cast<unsigned long>(st.st_ino));
    const QByteArray id(text);
    QStringList holders;
    for (const QByteArray &line : locks.readAll().split('\n')) {
        // "1: FLOCK  ADVISORY  READ  1234 08:01:5678 0 EOF"; a waiter's line has "->" after the number.
        const QList<QByteArray> field = line.simplified().split(' ');
        if (field.size() < 6 || field.at(1) != "FLOCK" || field.at(5) != id)
            continue;
        bool number = false;
        const qint64 pid = field.at(4).toLongLong(&number);
        if (!number || pid <= 0)
            continue;
        QFile comm(QStringLiteral("/proc/%1/comm").arg(pid));
        const QString name = comm.open(QIODevice::ReadOnly) ? QString::fromUtf8(comm.readAll().trimmed()) : QString();
        const QString holder = name.isEmpty() ? QStringLiteral("process %1").arg(pid)
                                              : QStringLiteral("process %1 (%2)").arg(pid).arg(name);
        if (!holders.contains(holder))
            holders.append(holder);
    }
    return holders.join(QStringLiteral(", "));
}

// The kernel's lock on the file itself where it is a regular file: -1 when there is none to take,
// -2 when another held it past the deadline (*holder: who, where the system tells).
int LockFileItself(const QByteArray &file, TAlarm &alarm, QString *holder)
{
    struct stat st {};
    if (::stat(file.constData(), &st) != 0 || !S_ISREG(st.st_mode))
        return -1;
    const int flags = O_CLOEXEC | O_NONBLOCK | O_NOCTTY;
    int fd = ::open(file.constData(), O_RDONLY | flags);
    if (fd < 0 && errno == EACCES)
        fd = ::open(file.constData(), O_WRONLY | flags);
    if (fd < 0)
        return -1;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return -1;
    }
    const int had = alarm.Wait([&](bool wait) { return ::flock(fd, LOCK_EX | (wait ? 0 : LOCK_NB)); });
    if (had == 1)
        return fd;
    if (had == 0)
        *holder = FlockHolders(fd);
    ::close(fd);
    return had == 0 ? -2 : -1;
}

// Lets go of the lock on the lock file path open as fd. A waiter holds the entry or a place where
// waiters stand in line: the file stays for it, emptied if written. Else it is removed while still
// held, so nobody can take a lock on the file that is going (one that opened it meanwhile finds it
// gone once it has the lock, and takes the one at the path).
void LetGo(int fd, const QByteArray &path, bool lined, bool written)
{
    const bool waited = lined && HeldAt(fd, Entry, 1 + Places) >= 0;
    struct stat own {}, now {};
    const bool removed = !waited && ::fstat(fd, &own) == 0 && ::stat(path.constData(), &now) == 0 &&
                         now.st_dev == own.st_dev && now.st_ino == own.st_ino && ::unlink(path.constData()) == 0;
    // A lock file that stays (another user's, in a folder that keeps it for them) must not go on
    // naming us.
    if (!removed && written)
        (void)!::ftruncate(fd, 0);
    ::close(fd);
}

// The lock file of the file real, links and ".." resolved.
QString LockFileBeside(const QString &real)
{
    const QByteArray name = QFile::encodeName(QFileInfo(real).fileName());
    if (name.size() + 5 <= NAME_MAX)
        return real + QStringLiteral(".lock");
    const QByteArray tag = QCryptographicHash::hash(name, QCryptographicHash::Sha1).toHex();
    return real.left(real.lastIndexOf(u'/') + 1) + QStringLiteral(".~ixolock-") + QString::fromLatin1(tag);
}

} // namespace

QString TFileLock::LockFileFor(const QString &file)
{
    // Named after the file itself, whatever name reached it: two copies of the program that reach
    // one file by two names (one through a link) must take one lock.
    return LockFileBeside(ResolvedPath(file));
}

TFileLock::TFileLock(const QString &file, int timeoutMs, AfterFailure afterFailure)
{
    const QString real = ResolvedPath(file);
    lockName_ = LockFileBeside(real);
    Failures &f = failures();
    bool stuck = false;
    if (afterFailure == AfterFailure::TryOnce) {
        std::lock_guard guard(f.mutex);
        stuck = f.stuck.contains(lockName_);
    }
    const QDeadlineTimer deadline(stuck ? 0 : timeoutMs);
    const QByteArray itself = QFile::encodeName(real);
    std::chrono::milliseconds pause(1);
    for (;;) {
        const Outcome outcome = TryTake(itself, deadline);
        if ((outcome != Outcome::Again && outcome != Outcome::Refused) || deadline.hasExpired())
            break;
        // Nothing tells when a lock file we may not open goes: it is looked at again with growing steps.
        if (outcome == Outcome::Refused) {
            std::this_thread::sleep_for(pause);
            pause = std::min(pause * 2, std::chrono::milliseconds(20));
        }
    }

    std::lock_guard guard(f.mutex);
    if (Locked())
        f.stuck.remove(lockName_);
    else
        f.stuck.insert(lockName_);
}

QString TFileLock::WhyNotTaken() const
{
    const QString lockFile = QDir::toNativeSeparators(lockName_);
    if (!error_.isEmpty())
        return QStringLiteral("its lock file \"%1\" cannot be used: %2").arg(lockFile, error_);
    if (!fileHeld_)
        return QStringLiteral("its lock file \"%1\" is held by another program").arg(lockFile);
    return holder_.isEmpty() ? QStringLiteral("the file itself is held by another program")
                             : QStringLiteral("the file itself is held by another program, %1").arg(holder_);
}

TFileLock::Outcome TFileLock::TryTake(const QByteArray &file, const QDeadlineTimer &deadline)
{
    fileHeld_ = false;
    holder_.clear();
    const QByteArray path = QFile::encodeName(lockName_);
    // Non-blocking: a pipe put in its place must not hold us; no link is followed.
    const int flags = O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK;
    int fd = ::open(path.constData(), O_RDWR | O_CREAT | flags, 0666);
    bool writable = fd >= 0;
    if (fd < 0 && (errno == EACCES || errno == EPERM)) {
        // A lock file that is there but not ours to write (or, in a folder that keeps files for
        // their owners, to open with O_CREAT) is opened as it is; the kernel's lock needs no write
        // access, only our owner text does. The first reason stays when every open fails.
        const int why = errno;
        fd = ::open(path.constData(), O_RDWR | flags);
        writable = fd >= 0;
        if (fd < 0 && (errno == EACCES || errno == EPERM))
            fd = ::open(path.constData(), O_RDONLY | flags);
        if (fd < 0) {
            struct stat there {};
            const bool refused = (errno == EACCES || errno == EPERM) && ::stat(path.constData(), &there) == 0;
            error_ = ErrnoText(why);
            return refused ? Outcome::Refused : Outcome::Failed;
        }
    }
    if (fd < 0) {
        error_ = ErrnoText(errno);
        return Outcome::Failed;
    }
    struct stat own {};
    if (::fstat(fd, &own) != 0 || !S_ISREG(own.st_mode)) {
        error_ = QStringLiteral("Not a regular file");
        ::close(fd);
        return Outcome::Failed;
    }
    // A lock file with another name is another file as well (a hard link made to it, by mistake
    // or by another user in a shared folder): it is locked as it is, neither opened to every user
    // nor written, and the copies that lock it are still kept apart by its kernel's lock.
    const bool ours = writable && own.st_nlink == 1;
    // Whatever our umask: every user who may write the file must be able to wait for its lock.
    if (ours && own.st_uid == ::geteuid() && (own.st_mode & 0666) != 0666)
        (void)::fchmod(fd, (own.st_mode & 07777) | 0666);

    TAlarm alarm(deadline);
    // A lock that is only tried (no time to wait) takes no place in line.
    const bool apart = LocksApart(fd);
    const bool lined = writable && apart && !deadline.hasExpired();
    int place = -1;
    if (lined && WaitInLine(fd, deadline, place) == 0) {
        ::close(fd);
        error_.clear();
        return Outcome::Held;
    }
    const int had = alarm.Wait([&](bool wait) { return ::flock(fd, LOCK_EX | (wait ? 0 : LOCK_NB)); });
    if (place >= 0)
        ByteLock(fd, F_OFD_SETLK, F_UNLCK, FirstPlace + place);  // the next in line waits for the lock now
    if (had != 1) {
        error_ = had == 0 ? QString() : ErrnoText(errno);
        ::close(fd);
        return had == 0 ? Outcome::Held : Outcome::Failed;
    }
    // An earlier copy of the program removes the lock file as it lets go, so the lock may be on a
    // file nobody else will ever look at: the one at the path is taken then.
    struct stat now {};
    if (::stat(path.constData(), &now) != 0 || now.st_dev != own.st_dev || now.st_ino != own.st_ino) {
        ::close(fd);
        return Outcome::Again;
    }
    if (apart) {
        const int itself = LockFileItself(file, alarm, &holder_);
        if (itself == -2) {
            LetGo(fd, path, apart, false);
            error_.clear();
            fileHeld_ = true;
            return Outcome::Held;
        }
        fileFd_ = itself;
    }
    // Who holds it, for a person who looks; a full disk that refuses these bytes does not matter.
    if (ours) {
        const QByteArray owner = OwnerText();
        if (::ftruncate(fd, 0) == 0)
            (void)!::pwrite(fd, owner.constData(), size_t(owner.size()), 0);
    }
    written_ = ours;
    lined_ = apart;
    fd_ = fd;
    error_.clear();
    return Outcome::Taken;
}

TFileLock::~TFileLock()
{
    if (fd_ < 0)
        return;
    if (fileFd_ >= 0)
        ::close(fileFd_);
    LetGo(fd_, QFile::encodeName(lockName_), lined_, written_);
}

void TFileLock::ForgetFailures()
{
    Failures &f = failures();
    std::lock_guard guard(f.mutex);
    f.stuck.clear();
}
