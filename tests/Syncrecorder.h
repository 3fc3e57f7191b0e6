#pragma once
// For the tests of writers that must reach the disk before they tell a save as done: while a
// TSyncRecorder lives, every fsync and fdatasync of the test program (whatever code makes it, on
// any thread) is recorded with the file it flushed, then handed on to the C library's. The test
// program's own definitions of the two calls take the place of the library's, so the program under
// test is not changed for it. A sync can also be made to fail, as a failing disk would.
// One recorder at a time.
#include <QString>

#include <sys/types.h>

#include <vector>

class TSyncRecorder
{
public:
    struct Sync {
        dev_t device = 0;
        ino_t inode = 0;
        bool folder = false;
        QString name; // what the descriptor named when it was synced
    };

    TSyncRecorder();
    ~TSyncRecorder();
    TSyncRecorder(const TSyncRecorder &) = delete;
    TSyncRecorder &operator=(const TSyncRecorder &) = delete;

    std::vector<Sync> Syncs() const;
    void Clear();
    // Empty when file's bytes were synced (under whatever name it had then: a temporary renamed
    // onto it) and, after that, the folder that holds it; else what is missing. With
    // newEntry false (a file written in place, its name already on the disk) its bytes alone.
    QString Undurable(const QString &file, bool newEntry = true) const;
    // The next sync of a regular file (folder false) or of a folder fails with error without
    // reaching the disk.
    void FailNext(bool folder, int error);
};
