#pragma once
// The lock that guards the read-modify-write of a file shared by several running copies of the
// program (the settings file, the trace formats file, a results file): the lock file
// "<file>.lock", held while the file is read again, changed and replaced. Any thread; the lock is
// released when the object goes.
//
// The lock belongs to the file itself, not to the name it was reached by: symbolic links (the
// file's own and its folders') are followed and "." and ".." resolved first (ResolvedPath), so
// a copy that reaches the file through a link and one that names it directly take one lock, and
// "<file>.lock" lies beside the real file, where earlier copies of the program lock it too. A file
// not made yet behind a link is locked where a save through that link creates it.
//
// The lock is the kernel's lock on the open lock file (flock), not the file's existence: it ends
// with the process that held it, however that process ended, so a lock file left by a killed
// program (empty, or naming a process that is gone) is taken at once. It needs no write access: a
// lock file that another user's copy left and we may not write is locked through a read-only open.
//
// A file whose name is too long to take the ".lock" (the file system's longest name is 255
// bytes) is locked by "<folder>/.~ixolock-<tag>" instead, the tag being the SHA-1 of the file's
// (resolved) name in hexadecimal: short, and still the one lock of that file for every copy of the
// program. The holder writes its process id, program name and host into the file when it may, as
// Qt's QLockFile does, and removes the file when it lets go (one it may not remove stays, emptied,
// and is locked as it is by the next holder); a QLockFile of another program on the same file
// excludes us and is excluded.
//
// A waiter tries the lock with small steps; a holder that takes the lock again at once (a copy
// that saves often) would leave it only the instant between two holds, so a waiter could wait out
// its whole time-out behind holds each of which is short. So the holder watches who opens the lock
// file while it holds it, as every waiter's try does: when someone did, its next take of that lock
// in this process first leaves the lock free until another takes it, for a little longer than a
// waiter's longest step after it let go at most. A waiter that stopped trying (a process held
// stopped) costs nothing, nor does a take long after the last.
//
// A lock held by a program that no longer answers, or a lock path that cannot be used (a folder,
// a read-only or full file system), would cost the whole time-out at every write. So once a wait
// for a lock has failed, later waits for the same lock in this process that ask for it
// (AfterFailure::TryOnce, a writer that keeps its changes and tries again later) try once and
// give up at once, until one of them gets the lock again. A writer whose change is lost when the
// lock is not had (AfterFailure::WaitAgain) waits the whole time-out every time.
#include <QString>

class TFileLock
{
public:
    enum class AfterFailure { TryOnce, WaitAgain };

    TFileLock(const QString &file, int timeoutMs, AfterFailure afterFailure = AfterFailure::TryOnce);
    ~TFileLock();
    TFileLock(const TFileLock &) = delete;
    TFileLock &operator=(const TFileLock &) = delete;

    bool Locked() const { return fd_ >= 0; }
    QString LockFileName() const { return lockName_; }
    // Why the lock was not taken: the system's reason when the lock file could not be opened or
    // locked (a read-only file system, a folder in its place, ...); empty when another program
    // held it past the time-out.
    QString ErrorString() const { return error_; }

    // Forgets every lock given up on (tests).
    static void ForgetFailures();
    // The lock file of file: "<file>.lock" of the file that file reaches, or the short name when
    // that is too long.
    static QString LockFileFor(const QString &file);

private:
    // One try: 1 taken, 0 held by another program, -1 failed for error_.
    int TryLock();

    // Ends the inotify watch on the lock file: true when someone opened it meanwhile.
    bool OthersTried();
    // Before the first try: when another waited while this process last held the lock, leaves it
    // free for them a little first.
    void GiveWayToWaiters();

    QString lockName_;
    int fd_ = -1;
    int watch_ = -1;  // inotify: who opens the lock file while we hold it
    bool written_ = false;  // our owner text is in the lock file
    QString error_;
};
