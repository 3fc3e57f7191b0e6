#pragma once
// Building an instrument's property list or property sheet and reading its edited value lines
// back: every row is read back by its fixed position, and a value that cannot be read (no such
// row, not a number, outside its bounds) keeps the current setting. Pure; any thread.
#include <QString>
#include <QStringList>

#include <optional>

// Text as one comma-text field: in double quotes, inner double quotes doubled.
QString QuotedField(const QString &text);

// Appends one row: its descriptor line and its value line.
void AddPropertyRow(QStringList &rows, QStringList &valueLines, const QString &descriptor,
                    const QString &valueLine = QString());

// The value line of row; empty when the list has no such row.
QString ValueLineAt(const QStringList &valueLines, int row);
// The row's value as a finite number.
std::optional<double> RowNumber(const QStringList &valueLines, int row);
// The row's value truncated toward zero into target, when it lies within lo .. hi.
void ReadRowInt(const QStringList &valueLines, int row, int lo, int hi, int &target);
template <class T> void ReadRowSmall(const QStringList &valueLines, int row, int lo, int hi, T &target)
{
    int v = int(target);
    ReadRowInt(valueLines, row, lo, hi, v);
    target = T(v);
}
void ReadRowDouble(const QStringList &valueLines, int row, double &target);

// A font row's value line: the quoted name, the style bits and the size.
QString FontValueLine(const QString &name, int style, int size);
// Reads a font row back: a name (kept when empty), style bits 0 .. 15 and a size 1 .. 1000.
void ReadFontRow(const QStringList &valueLines, int row, QString &name, quint8 &style, qint32 &size);
