#include "platform/Filelock.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QSet>

#include <algorithm>
#include <chrono>
#include <mutex>
#include <thread>

#include <sys/stat.h>

namespace {

struct Failures {
    std::mutex mutex;
    QSet<QString> stuck;     // locks given up on; waits for them try once
    QSet<QString> reported;  // locks whose failure was told once already
};

Failures &failures()
{
    // Never destroyed: the settings store may still take a lock while the program's statics go.
    static Failures *f = new Failures;
    return *f;
}

} // namespace

TFileLock::TFileLock(const QString &file, int timeoutMs)
    : lockName_(file + QStringLiteral(".lock")), lock_(lockName_)
{
    Failures &f = failures();
    bool stuck = false;
    {
        std::lock_guard guard(f.mutex);
        stuck = f.stuck.contains(lockName_);
    }
    // A lock path that exists but is no file can never be taken: no wait for it. One stat: another
    // copy may remove its lock file between two separate questions, which must not read as "no file".
    struct stat st {};
    const bool usable = ::stat(QFile::encodeName(lockName_).constData(), &st) != 0 || S_ISREG(st.st_mode);

    // QLockFile's own waiting starts at 100 ms steps; the writes it guards are short, so poll
    // with small steps instead.
    QDeadlineTimer deadline(stuck || !usable ? 0 : timeoutMs);
    std::chrono::milliseconds pause(1);
    while (usable && !(locked_ = lock_.tryLock(0))) {
        if (lock_.error() != QLockFile::LockFailedError || deadline.hasExpired())
            break;
        std::this_thread::sleep_for(pause);
        pause = std::min(pause * 2, std::chrono::milliseconds(20));
    }

    std::lock_guard guard(f.mutex);
    if (locked_) {
        f.stuck.remove(lockName_);
        return;
    }
    f.stuck.insert(lockName_);
    if (!f.reported.contains(lockName_)) {
        f.reported.insert(lockName_);
        firstFailure_ = true;
    }
}

void TFileLock::ForgetFailures()
{
    Failures &f = failures();
    std::lock_guard guard(f.mutex);
    f.stuck.clear();
    f.reported.clear();
}
