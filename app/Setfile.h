// The measurement-set file codec (.ixm): a whole set to bytes and back, and the file itself written
// atomically and read whole. Pure functions over the records of app/Setfilerecords.h; they touch no
// window and no instrument, and may run on any thread.
#pragma once

#include "app/Setfilerecords.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <variant>

// Why a file was refused: what was wrong and the byte offset where it was found, or for a file that
// could not be opened or read, the system's reason.
struct SetFileError
{
    const char *reason = "";
    qint64 offset = 0;
    QString system; // only for a file that could not be opened or read
};

// What the user is told of a refused file, one sentence: "The file is damaged at byte 507: a negative
// count." (the byte the reader had come to when it found the fault), "The file is not a measurement
// set." (not even the magic is whole), "The file cannot be opened: Not a regular file."
QString SetFileErrorText(const SetFileError &error);

// The file's bytes for a set. Works on a copy of the set: the notes are written without the characters
// of code 32 and below at either end, overlays only when saveMemoryData is 1, the lock digest only when
// locked is not 0. Index fields are written as they are, so a set that holds a value outside a table
// (or a swept-sine block of a subkind other than 1 or 2) encodes into bytes that Decode refuses.
QByteArray Encode(const SetFile &set);

// Reads a whole file. The file is checked to its last instrument record before anything is returned:
// a wrong magic, a short file, a tag that does not match, a negative count or one larger than the bytes
// left, an index outside its table or two series of one record with different lengths refuse it. The
// version is not checked; records of a kind without a block are skipped (their record ends after the
// Name), and bytes after the last counted record are ignored unless they begin the trailing section
// of extra fields (app/Setfilelayout.h), which is then read and checked like the records.
std::variant<SetFile, SetFileError> Decode(QByteArrayView bytes);

// Encodes and writes the set to fileName as given (no extension added) through a temporary file that
// replaces the old one only when every byte is written: on false the old file is as it was, and error,
// when given, says why (the system's reason).
bool WriteSetFile(const QString &fileName, const SetFile &set, QString *error = nullptr);

// Reads and decodes a whole file; a file that cannot be read is refused like a malformed one.
std::variant<SetFile, SetFileError> ReadSetFile(const QString &fileName);

// The name a set is saved under: fileName unchanged when its extension (the text from the last dot of
// the file part) is ".ixm" in any case, else with ".ixm" appended.
QString WithSetFileExtension(const QString &fileName);
