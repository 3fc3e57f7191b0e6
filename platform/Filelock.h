#pragma once
// The lock that guards the read-modify-write of a file shared by several running copies of the
// program (the settings file, the trace formats file): the lock file "<file>.lock", held while
// the file is read again, changed and replaced. Any thread; the lock is released when the
// object goes.
//
// A lock held by a program that no longer answers, or a lock path that is not a regular file
// (a folder, say), would cost the whole time-out at every write. So once a wait for a lock has
// failed, later waits for the same lock in this process try once and give up at once, until one
// of them gets the lock again.
#include <QLockFile>
#include <QString>

class TFileLock
{
public:
    TFileLock(const QString &file, int timeoutMs);
    TFileLock(const TFileLock &) = delete;
    TFileLock &operator=(const TFileLock &) = delete;

    bool Locked() const { return locked_; }
    // True when this wait failed and it was the first failure for this lock in the run: the
    // caller says so then, and not again.
    bool FirstFailure() const { return firstFailure_; }
    QString LockFileName() const { return lockName_; }

    // Forgets every lock given up on (tests).
    static void ForgetFailures();

private:
    QString lockName_;
    QLockFile lock_;
    bool locked_ = false;
    bool firstFailure_ = false;
};
