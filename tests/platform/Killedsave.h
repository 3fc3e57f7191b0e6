#pragma once
// For the tests of the atomic writer: a save killed before its commit. A child process starts a
// save of fileName as the writer does (its temporary, named with the child's process id, half
// written) and is killed with SIGKILL; what it leaves is returned. The child makes system calls
// only, so it is safe to fork from a test program that runs threads.
#include "platform/Atomicfile.h"

#include <QFile>
#include <QString>

#include <cstdio>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

inline QString LeaveKilledSave(const QString &fileName)
{
    const QByteArray prefix = QFile::encodeName(TAtomicFile::TemporaryPrefix(fileName));
    int pipeEnds[2];
    if (::pipe(pipeEnds) != 0)
        return QString();
    const pid_t child = ::fork();
    if (child == 0) {
        char name[4096];
        const int length = std::snprintf(name, sizeof name, "%s%d-1", prefix.constData(), int(::getpid()));
        const int fd = ::open(name, O_WRONLY | O_CREAT | O_EXCL, 0600);
        if (fd >= 0)
            (void)!::write(fd, "half a fi", 9);
        (void)!::write(pipeEnds[1], name, size_t(length));
        ::close(pipeEnds[1]);
        ::raise(SIGKILL);
        ::_exit(1);
    }
    ::close(pipeEnds[1]);
    char name[4096];
    qsizetype got = 0;
    for (ssize_t n; (n = ::read(pipeEnds[0], name + got, sizeof name - size_t(got))) > 0;)
        got += n;
    ::close(pipeEnds[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    if (!WIFSIGNALED(status) || WTERMSIG(status) != SIGKILL)
        return QString();
    const QString left = QFile::decodeName(QByteArray(name, got));
    return QFile::exists(left) ? left : QString();
}
