#pragma once
// The small pieces an instrument's property list is written and read back with: quoted texts and
// numbers for value lines, adding a row, and reading the last field of a row as text, a whole
// number within its choices or a number. A value that cannot be read leaves the setting as it is.
// Pure; any thread.
#include <QString>
#include <QStringList>

#include <optional>

// text in double quotes, inner quotes doubled.
QString QuotedText(const QString &text);
// The general number text (up to 15 significant digits, the user's decimal separator) in quotes.
QString QuotedNumber(double value);

// Appends one descriptor and its value line.
void AddPropertyRow(QStringList &rows, QStringList &values, const QString &descriptor,
                    const QString &value = QString());

// The value line of row, the empty text when there is none.
QString PropertyLineAt(const QStringList &lines, int row);
// The last field of row as text (the empty text when none).
QString PropertyTextAt(const QStringList &lines, int row);
// The last field of row as a finite number, nullopt when it is not one.
std::optional<double> PropertyNumberAt(const QStringList &lines, int row);
// target := the number truncated toward zero when it lies within lo .. hi; true when taken.
bool ReadPropertyInt(const QStringList &lines, int row, int lo, int hi, int &target);
// target := the number; true when taken.
bool ReadPropertyDouble(const QStringList &lines, int row, double &target);
