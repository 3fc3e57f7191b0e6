#pragma once
// The named layouts of the trace export and import, kept in Formats.xml in the user's
// configuration folder. Every operation reads the file afresh; the writing ones read it again and
// save it back at once, atomically, under the lock file "Formats.xml.lock" (TFileLock), so a
// failed save leaves the old file and two running copies of the program never lose each other's
// formats. Nothing is kept in memory between calls. Only a regular file of at most 4 MB is read.
// GUI thread.
//
// Layout: root ImportExportFormats (version "1.1.0"), one Format element (name, type 1 separated,
// 2 fixed) per format in creation order, each with eight Field elements: Destination, Header,
// FieldsSeparator, DecimalSeparator, FileExtension and the three data columns, written as
// "Frequency", "Magnitude", "Phase" and read under those names or as "dataX", "dataYa", "dataYb".
#include <QString>
#include <QStringList>

// What the import/export dialog's controls hold for one format. List positions count from 0;
// the numeric fields are kept as typed.
struct TFormatSettings {
    int fileType = 0;          // 0 separated fields, 1 fixed fields
    int destination = 0;       // 0 file, 1 clipboard
    bool header = false;       // "Column header"
    QString headerRows;        // "Rows nm."
    QString headerText;        // lines separated by LF
    int fieldSeparator = 0;    // 0 semicolon, 1 comma, 2 tab, 3 space
    QString separatorCount;    // "Num. of  chars"
    int decimalSeparator = 0;  // 0 the locale's, 1 comma, 2 full stop
    QString extension;         // without its dot
    bool dataX = false, dataYa = false, dataYb = false;
    QString sizeX, sizeYa, sizeYb;  // "Col. size", used by fixed fields only
};

// Where the formats are kept: <GenericConfigLocation>/Fonexa/Formats.xml.
QString FormatsFilePath();
// The default file installed beside the program, which seeds a missing user file.
QString DefaultFormatsFilePath();

// Makes sure path exists: a copy of seedPath when that is a readable formats file, else a file
// with the root element alone. True when the file exists afterwards.
bool PrepareFormatsFile(const QString &path, const QString &seedPath, QString &error);

// Every false result leaves the file untouched and puts the message to show in error (a lock
// held by another program past its time-out included). A missing file reads as one without formats.

// The names of the formats in file order (duplicates included).
bool LoadFormatNames(const QString &path, QStringList &names, QString &error);
// Applies every format called name, in file order, to settings: a value the file lacks or that is
// out of range leaves the setting as it was; a missing attribute reads as empty text; the header
// text is taken only from files of version "1.1.0"; the column widths only for fixed fields.
bool LoadFormat(const QString &path, const QString &name, TFormatSettings &settings, QString &error);
// Writes settings as the first format called name (its place in the file kept, its fields
// rewritten whole) or appends a new one, and sets the root's version to "1.1.0".
bool SaveFormat(const QString &path, const QString &name, const TFormatSettings &settings, QString &error);
// Renames the first format called oldName; nothing is written when there is none.
bool RenameFormat(const QString &path, const QString &oldName, const QString &newName, QString &error);
// Removes every format called name; an empty name, or one no format bears, writes nothing.
bool DeleteFormat(const QString &path, const QString &name, QString &error);
