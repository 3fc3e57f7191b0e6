#pragma once
// Microphone correction files: a text table of frequency (Hz) and correction level (dB), one record
// a line, as the microphone's maker supplies it. Leading lines are skipped by count, empty lines
// are ignored, fields are split by the chosen separator, and the first two numbers of a line are
// its frequency and level (a line with one number has level 0); other fields are ignored.
// The reading alone, with no instrument (framework/Correction has the instrument's operation).
#include <QString>

#include <cstddef>
#include <vector>

class QIODevice;

// The text shown when a correction file does not hold the expected data.
extern const QString CorrectionFileErrorText;

// A file beyond either limit is refused whole (an error with reportErrors, an empty table without).
constexpr qint64 MaxCorrectionFileBytes = 4 * 1024 * 1024;
constexpr std::size_t MaxCorrectionRows = 65536;

struct correctiontable {
    std::vector<float> frequencies;  // Hz, in file order
    std::vector<float> levels;       // dB
    bool failed = false;             // with error reporting on: a line without a number, a file too large
    QString error;                   // the text to show when failed
    int failedLine = 0;              // the line that failed the read, from 1 (0: the whole file did)
};

// Pure; any thread. fieldSeparator 0 ';', 1 ',', 2 tab, 3 space; qualifier 0 none, 1 apostrophe,
// 2 double quote (removed from the fields); decimalSeparator 0 the user's locale, 1 ',', 2 '.'.
// A line without any number fails the whole read when reportErrors (the table is then empty),
// and is skipped otherwise; so does a line longer than 1023 characters. A missing or unreadable
// file, one that is not a regular file, an empty name or an unknown separator index gives an
// empty table. A UTF-8 byte-order mark is ignored; lines end in LF or CR LF and blank lines count
// as empty. A file is read again only when it changed (size, time or identity) or the options differ.
correctiontable ReadCorrectionFile(const QString &fileName, int skipLines, int fieldSeparator, int qualifier,
                                   int decimalSeparator, bool reportErrors);

// The reading itself, from an open device (the file's bytes, or any other): what
// ReadCorrectionFile gives for a file of these bytes, without the cache. Pure; any thread.
correctiontable ReadCorrectionText(QIODevice &device, int skipLines, int fieldSeparator, int qualifier,
                                   int decimalSeparator, bool reportErrors);
