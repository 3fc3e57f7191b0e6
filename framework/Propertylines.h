#pragma once
// Small pieces every property list and property sheet is written and read back with: quoted value
// fields, appending a row, and reading a row's value as a whole number within a range or as a
// finite number. A value that cannot be read leaves the target as it was. Pure; any thread.
#include <QString>
#include <QStringList>

// text in double quotes, inner quotes doubled.
QString QuotedText(const QString &text);
// A number in the general number format, in double quotes.
QString QuotedNumber(double value);
// Appends one descriptor line and its value line.
void AddPropertyRow(QStringList &rows, QStringList &values, const QString &descriptor,
                    const QString &value = QString());
// The value line of row, or the empty text past the end.
QString PropertyLineAt(const QStringList &lines, int row);
// The row's last field as text (quotes removed); current when the row does not exist.
QString ReadTextRow(const QStringList &lines, int row, const QString &current);
// The row's last field truncated toward zero, when it reads as a number within lo .. hi.
void ReadIntRow(const QStringList &lines, int row, int lo, int hi, int &target);
// The row's last field when it reads as a finite number.
void ReadDoubleRow(const QStringList &lines, int row, double &target);
