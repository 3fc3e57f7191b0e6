#pragma once
// Every reader of a file that a user, a setting or another file names opens it through here: only a
// regular file (a symbolic link to one included) is opened. A named pipe would block the open until a
// writer appears, a device or /proc entry could feed bytes without end, and a folder holds no bytes.
// Any thread.
#include <QString>

class QFile;

// True when fileName names a regular file. Says nothing about whether it can be read.
bool IsRegularFile(const QString &fileName);

// Opens file (its name already set) read-only when it is a regular file, and false with the file
// closed otherwise: not regular, missing or unreadable; error, when given, then says why ("Not a
// regular file", or the open's own reason). The type is checked before the open (so it never waits
// for a pipe's writer) and again on the opened file.
bool OpenRegularFile(QFile &file, QString *error = nullptr);
