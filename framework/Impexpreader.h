#pragma once
// Reading a trace file written by the export (or laid out like one) into three value arrays.
// Pure apart from reading the file; any thread.
#include "framework/Impexpdata.h"

#include <QString>

#include <vector>

class QIODevice;

// The values read, one entry per data line in each array; a column that is not ticked stays 0.
struct TImportedTrace {
    std::vector<float> x, a, b;
};

// Reads Windows-1252 lines ending in LF (a CR before it is dropped), at most 1023 characters
// each; a UTF-8 byte-order mark before the first line is passed over. With data.header 1 the first headerRows lines are dropped; then every line that is not
// blank is one point. fieldType 1 reads the ticked columns at fixed positions (each ticked column
// starts where the previous ticked one ends: sizeX, sizeYa, sizeYb characters); any other value
// splits at the separator string, text after the last ticked column ignored. Every field, trimmed,
// must be a number with the layout's decimal mark and fit a float.
// True with at least two points in trace; false with the message to show in error (then trace is
// empty): a file that is not a regular file or cannot be opened or read, an empty separator string, an over-long line, a
// field that is no number, fewer than two data lines.
bool ReadTraceFile(const QString &fileName, const impexpdata &data, TImportedTrace &trace, QString &error);
bool ReadTraceText(QIODevice &device, const impexpdata &data, TImportedTrace &trace, QString &error);
