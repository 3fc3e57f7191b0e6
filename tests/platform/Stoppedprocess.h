#pragma once
// A process of the test's own that takes something (a lock, a place in a lock's line, another
// program's hold on a file) and then stops, keeping it until the test ends it: no pipe to wait on,
// and a stopped process keeps what it holds as the kernel lists it (/proc/locks).
#include <QFile>
#include <QString>

#include <functional>

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

// The process that does what body does and then stops, until it is killed (or this process ends);
// -1 when it did not get as far.
inline pid_t StoppedAfter(const std::function<bool()> &body)
{
    const pid_t child = ::fork();
    if (child == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (!body())
            ::_exit(1);
        ::raise(SIGSTOP);
        ::pause();
        ::_exit(0);
    }
    int status = 0;
    if (child < 0 || ::waitpid(child, &status, WUNTRACED) != child || !WIFSTOPPED(status)) {
        if (child > 0) {
            ::kill(child, SIGKILL);
            ::waitpid(child, nullptr, 0);
        }
        return -1;
    }
    return child;
}

// Ends a process StoppedAfter made (nothing for -1 or 0) and waits until it has gone, with all it held.
inline void EndStopped(pid_t child)
{
    if (child > 0) {
        ::kill(child, SIGKILL);
        ::waitpid(child, nullptr, 0);
    }
}

// Another program that has file open under a shared kernel's lock (a spreadsheet, a backup tool),
// by the name it gives itself: a body for StoppedAfter.
inline std::function<bool()> HoldsSharedLockOn(const QString &file, const char *name = nullptr)
{
    return [path = QFile::encodeName(file), name] {
        if (name)
            ::prctl(PR_SET_NAME, name);
        const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
        return fd >= 0 && ::flock(fd, LOCK_SH) == 0;
    };
}
