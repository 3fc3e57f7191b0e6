#pragma once
// Helpers shared by the trace export and import: the separator and decimal mark a layout
// chooses, and the Windows-1252 ("ANSI") text of trace files. Pure and reentrant (any thread).
#include "framework/Impexpdata.h"

#include <QByteArray>
#include <QChar>
#include <QString>

class QIODevice;

// The decimal mark for impexpdata::decimalSeparator: 1 ',', 2 '.', anything else the locale's.
// Trace files use it for one run only; no program-wide setting changes.
QChar ImpexpDecimalSeparator(int index);

// The field separator character repeated separatorCount times; empty for count 0 or an index
// outside FieldSeparators.
QString ImpexpSeparatorString(const impexpdata &data);

// Windows-1252 bytes of text; a character the code page lacks becomes '?'.
QByteArray ToWindows1252(const QString &text);
// Text of Windows-1252 bytes; the five bytes the code page leaves undefined map to U+0081 etc.
QString FromWindows1252(const QByteArray &bytes);

// Text without the blanks and control characters (code points up to 32) at both ends.
QString TrimBlanks(const QString &text);

// Text lines of the trace and correction files hold at most this many characters.
constexpr qsizetype MaxTextLineLength = 1023;

enum class TextLineResult { Line, TooLong, End, Failed };
// Reads one line into line, without its LF and a CR before it. A line longer than maxLength is
// read on to its end without being kept (line is then empty) and gives TooLong, so memory stays
// bounded whatever the file holds. End at the end of the data; Failed when the device fails.
TextLineResult ReadTextLine(QIODevice &device, QByteArray &line, qsizetype maxLength = MaxTextLineLength);
