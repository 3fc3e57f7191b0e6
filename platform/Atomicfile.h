#pragma once
// TAtomicFile: the program's atomic writer. A file is replaced whole or not at all: the bytes go to a
// temporary file beside it, which commit renames over the file. The temporary has a short name of our
// own, ".~ixo<tag>-<process id>-<n>" in the file's folder, where the tag is eight hexadecimal digits
// made from the file's name: short, so that every name the file system takes can be saved, and known
// for what it is when a save was killed before its commit: a save of a file first removes the
// temporaries of that file whose process has ended (or, of this process, that no save holds open). A
// temporary of another running copy of the program is left alone, and no other file is ever touched
// but a stale temporary of another file whose name happens to give the same tag. Once a sweep has
// found no temporary of another running copy, later saves of that file in this process skip it while
// no other process has made a temporary of that file in the folder since (a watch on the folder hears
// of each, however soon after our own save it came) and the folder has changed by nothing but these
// saves as far as its modification time tells, so that a save into a folder of many thousand files
// does not read the whole folder every time. A folder that cannot be watched is swept at every save.
//
// A save is told as done only once it would outlast a power cut: commit flushes the temporary's bytes
// to the disk before the rename and the folder after it (platform/Filesync.h).
//
// A failed save says why in errorString(): the system's reason for the first write, seek, flush,
// sync or rename that failed ("No space left on device", "Read-only file system", "Permission
// denied", "Input/output error", ...).
//
// As with QSaveFile, a name that is a symbolic link is written through to the file it names (every
// link on the way followed, also one whose file does not exist yet, which the save then creates),
// an existing file keeps its permission bits, and a failed write, seek or flush makes commit fail
// with the old file in place. A target that exists but is no regular file (a folder, a pipe, a
// device) is refused at open.
//
// Any thread; one object per save, used by one thread.
#include <QByteArrayView>
#include <QFile>
#include <QString>

class TAtomicFile : public QFile
{
public:
    explicit TAtomicFile(const QString &fileName);
    ~TAtomicFile() override; // an uncommitted temporary is removed
    TAtomicFile(const TAtomicFile &) = delete;
    TAtomicFile &operator=(const TAtomicFile &) = delete;

    // Creates the temporary and opens it with mode, which must write. False with errorString() when
    // the target is no regular file or the temporary cannot be made (a missing or read-only folder, a
    // name too long for the file system).
    bool open(OpenMode mode) override;
    // Syncs and closes the temporary, renames it over the target and syncs the folder. False, with
    // the temporary removed and the target as it was, when the save was cancelled or a write, the
    // sync of the bytes or the rename failed. False too when only the folder's sync failed: the new
    // file is then in place, but may not outlast a power cut.
    bool commit();
    // Abandons the save: the temporary is removed at once and commit fails; errorString() keeps the
    // reason of a write that failed before.
    void cancelWriting();
    // After a write that failed (a disk that filled up), keeps what reached the temporary: commit
    // may then still replace the target with it, once the caller has made those bytes a whole file.
    // WriteFailure() keeps the reason; a later write that fails makes commit fail again.
    void KeepWritten();
    // The file the save replaces (a symbolic link resolved).
    QString TargetName() const { return target_; }
    // Why the first write, seek or flush failed; empty while none has (an encoder writing through
    // this file may only know that it failed).
    QString WriteFailure() const { return reason_; }

    // Writes bytes as the whole of fileName; false with *error (the reason) when it could not.
    static bool Write(const QString &fileName, QByteArrayView bytes, QString *error = nullptr);
    // Removes the stale temporaries of fileName (the rule above) and returns how many went.
    static int RemoveStaleTemporaries(const QString &fileName);
    // The same for a writer that makes no temporary of its own (an append in place): removes the
    // stale temporaries of fileName that its folder held when this process first looked into that
    // folder this way, which is all that an earlier version's killed saves left there. The folder is
    // read once per process, so that writing one file per unit into a folder of many thousand files
    // never reads the whole folder again; a temporary made after that look is left to the file's
    // next save.
    static int RemoveLeftTemporaries(const QString &fileName);
    // How many times this process has read a folder for stale temporaries.
    static quint64 SweepCount();
    // The start of the names of fileName's temporaries, folder included: "<folder>/.~ixo<tag>-".
    static QString TemporaryPrefix(const QString &fileName);

    bool seek(qint64 position) override;

protected:
    qint64 writeData(const char *data, qint64 length) override;

private:
    void Discard();
    // Marks the save failed, keeping the first reason (the device's, else fallback).
    void Failed(const QString &fallback);

    QString target_;
    QString resolved_;  // target_ resolved by open
    QString temporary_;
    bool failed_ = false;
    QString reason_;
};
