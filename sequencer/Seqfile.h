#pragma once
// The sequence file (".seq"): the step lines of a test sequence and nothing else, so that a
// sequence can move between measurement sets. Binary, little-endian: an int32 line count N, then N
// records of an int32 byte length L and the line's L bytes in Windows-1252, without terminator.
// The editor writes every grid row, so an empty sequence is one line of length 0 (8 bytes).
// Pure apart from the file itself; any thread.
#include <QByteArray>
#include <QString>
#include <QStringList>

// A file announcing more lines than this is refused: no editor holds such a sequence, and the count
// would otherwise decide how much is allocated before a byte of it has been checked.
inline constexpr int MaxSequenceFileLines = 100000;
// Real sequence files are a few kilobytes: a larger file is refused before it is read.
inline constexpr qint64 MaxSequenceFileBytes = qint64(16) << 20;

struct SequenceFileContent
{
    // The lines read, in file order; a NUL byte inside a line ends its text.
    QStringList lines;
    // The count the file announces (0 or less: the file holds no lines, lines is empty).
    qint32 count = 0;
    // Empty when every announced line was read; otherwise why reading stopped (lines then holds the
    // lines before the first record that could not be read whole), "The file holds no lines." for
    // a count of 0 or less.
    QString error;
};

// The bytes of the file holding lines; a character outside Windows-1252 is stored as '?'.
QByteArray EncodeSequenceFile(const QStringList &lines);
// Reads a file's bytes, checking every length against the bytes that remain: reading stops at the
// first record whose length is negative or runs past the end, keeping the lines before it. A count
// above MaxSequenceFileLines is refused with no lines read.
SequenceFileContent DecodeSequenceFile(const QByteArray &bytes);

// The chosen name as the file is saved: ".seq" is appended unless the name already ends in ".seq"
// or ".SEQ" (other spellings and other extensions get it behind them).
QString SequenceFileName(const QString &chosen);
// Writes lines to fileName atomically (an existing file is replaced only by a complete one).
// False with *error when the file cannot be written or there are more than MaxSequenceFileLines.
bool WriteSequenceFile(const QString &fileName, const QStringList &lines, QString *error);
// Reads fileName; a file that cannot be opened, is no regular file (a pipe, a device) or is larger
// than MaxSequenceFileBytes gives no lines and the reason in error.
SequenceFileContent ReadSequenceFile(const QString &fileName);
