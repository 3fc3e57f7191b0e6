#pragma once
// Making what a writer wrote durable before it says it saved: the file's data (and size), and,
// once a file was renamed into place or created, the folder entry that names it. Without these a
// save or an append that was told as done may be gone after a power cut. Any thread.
#include <QString>

// Flushes the file open on fd to the disk. False with *error (the system's reason) when the
// disk refused it: the bytes written cannot be counted on.
bool SyncFileData(int fd, QString *error = nullptr);

// Flushes the entries of folder (a rename into it, a file created in it) to the disk. False with
// *error when it could not be opened or flushed.
bool SyncFolder(const QString &folder, QString *error = nullptr);

// SyncFolder of the folder that holds file.
bool SyncFolderOf(const QString &file, QString *error = nullptr);
