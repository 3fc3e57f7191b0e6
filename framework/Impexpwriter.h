#pragma once
// Text of a trace export: the values of X, Ya and Yb as separated or fixed-width fields, and the
// file and dialog details around it. Pure functions over plain arrays (any thread), except
// WriteExportFile, which writes a file.
#include "framework/Impexpdata.h"

#include <QChar>
#include <QString>

#include <span>

// The three display traces to export. lastIndex is the index of the last point (an export has
// lastIndex + 1 rows); an array may be shorter or empty when the instrument has no such data.
struct TTraceSource {
    std::span<const float> x, a, b;
    int lastIndex = -1;
};

// One value as "#0.000" with the given decimal mark: at least one integer digit, three rounded
// decimals, no thousands separator. Negative zero is written "0.000"; NaN and infinities are
// written "NAN", "INF" and "-INF", which the import refuses.
QString FormatTraceValue(float value, QChar decimalSeparator);

// The export text with LF line ends: the header line(s) when data.header is 1, then one line per
// point. Ticked columns whose array is empty are left out; the rows stop at the shortest array
// of the columns written, so a missing array is never read. fieldType 1 gives the fixed layout
// (X and Ya padded with blanks to sizeX and sizeYa, a longer value not cut, Yb unpadded), any
// other value the separated one (fields joined by the separator string; a header text that ends
// with the separator string loses that ending).
QString ExportText(const impexpdata &data, const TTraceSource &source);

// The name an export is written under: the chosen name with "." + extension appended unless the
// extension is empty or the name already ends in "." + extension in its own or in capital letters.
QString ExportFileName(const QString &chosen, const QString &extension);

// The file name suggested for an export from a window caption: when the caption's last part (after
// the last '/' or '\') has an extension, that part cut before the extension's first occurrence;
// otherwise empty.
QString SuggestedExportName(const QString &caption);

// Type lists of the export save dialog and the import open dialog, in Qt's filter form.
QString ExportFileFilter(const QString &extension);
QString ImportFileFilter(const QString &extension);

// Writes text atomically as Windows-1252 with CR LF line ends, replacing the file. False with the
// reason in error when it could not be written; the old file is then untouched.
bool WriteExportFile(const QString &fileName, const QString &text, QString &error);
