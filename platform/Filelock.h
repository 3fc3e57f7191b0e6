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
// not made yet behind a link is locked where a save through that link creates it. Hard links give
// one file several "<file>.lock", so the holder of the lock file then also takes the kernel's lock
// on the file itself (a results file is appended in place, so that lock stays with it): not on a
// network file system, where it would be a lock on the file's bytes, which a program that has the
// file open (a spreadsheet) may hold.
//
// The lock is the kernel's lock on the open lock file (flock), not the file's existence: it ends
// with the process that held it, however that process ended, so a lock file left by a killed
// program (empty, or naming a process that is gone) is taken at once. The lock file is made
// readable and writable by every user, whatever the maker's umask, so that any user who may write
// the file may wait for its lock. One that another user's copy left and we may not write is locked
// through a read-only open; one we may not even open (an earlier copy's, made under a umask that
// shut the others out) is waited for until its holder removes it, and refused with the system's
// reason at the time-out. A file whose name is too long to take the ".lock" (the file system's
// longest name is 255 bytes) is locked by "<folder>/.~ixolock-<tag>" instead, the tag being the
// SHA-1 of the file's (resolved) name in hexadecimal: short, and still the one lock of that file
// for every copy of the program. A lock file that has another name too (a hard link: another file)
// is locked as it is, its mode and bytes left alone. The holder writes its process id, program
// name and host into the file when it may, as Qt's QLockFile does; as it lets go it removes the
// file, or empties it where another waits for it or it may not remove it. A QLockFile of another
// program on the same file excludes us and is excluded, and so are earlier copies, which remove the
// file as they let go: a lock had on a file no longer at the path is let go and the one there taken.
//
// Waiting is first come, first served: the waiters stand in a line of byte-range locks on the lock
// file (apart from the flock, which alone excludes), and only the first of them waits for the lock
// itself, so a holder that takes the lock again joins the line behind those already in it; a
// waiter that gave up or died leaves its place free, and one that does not move (its process held
// stopped, ahead in line or while it looks for its place there) is waited for half of the time left
// at most: then the lock itself is. The wait blocks in the kernel and is ended at the time-out by
// SIGRTMIN + 4, sent to the waiting thread by a timer of its own (the handler does nothing): a lone
// writer's take costs a few system calls, and a program that opens or reads the lock file costs
// nothing. On a network file system (NFS, SMB, 9P), whose flock is a lock on the
// whole file's bytes and would clash with the line, waiters block on the lock in the kernel's order.
//
// A lock held by a program that no longer answers, or a lock path that cannot be used (a folder,
// a read-only or full file system), would cost the whole time-out at every write. So once a wait
// for a lock has failed, later waits for the same lock in this process that ask for it
// (AfterFailure::TryOnce, a writer that keeps its changes and tries again later) try once and
// give up at once, until one of them gets the lock again. A writer whose change is lost when the
// lock is not had (AfterFailure::WaitAgain) waits the whole time-out every time.
#include <QByteArray>
#include <QDeadlineTimer>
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
    // Where another held the lock past the time-out (ErrorString() empty): true where it was the
    // kernel's lock on the file itself, which a program that has the file open may hold (a shared
    // one included), not the lock file of another copy of this program; Holder() then names the
    // process that holds it as the system tells ("process 1234 (name)"; empty where it does not).
    bool FileItselfHeld() const { return fileHeld_; }
    QString Holder() const { return holder_; }
    // Why the lock was not taken, for a message about the file: what could not be used (the lock
    // file, with the system's reason) or what held it past the time-out (another copy through the
    // lock file, or the program that holds the file itself, named where the system tells).
    QString WhyNotTaken() const;

    // Forgets every lock given up on (tests).
    static void ForgetFailures();
    // The lock file of file: "<file>.lock" of the file that file reaches, or the short name when
    // that is too long.
    static QString LockFileFor(const QString &file);

private:
    enum class Outcome {
        Taken,
        Held,     // by another past the deadline
        Again,    // the lock file was removed or replaced meanwhile: the one now at the path
        Refused,  // a lock file we may not open: error_, and it may yet go
        Failed,   // error_
    };
    // One take of the lock of file (resolved) by the deadline.
    Outcome TryTake(const QByteArray &file, const QDeadlineTimer &deadline);

    QString lockName_;
    int fd_ = -1;
    int fileFd_ = -1;       // the kernel's lock on the file itself, where it is taken
    bool lined_ = false;    // waiters may stand in line here: they are looked for as we let go
    bool written_ = false;  // our owner text is in the lock file
    bool fileHeld_ = false;
    QString holder_;
    QString error_;
};
