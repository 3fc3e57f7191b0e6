#pragma once
// Building property lists and property sheets, and reading their edited value lines back: the
// quoting of value lines, a row's number taken back only within its range, font rows, and the
// microphone-correction sheet of the frequency-response instruments. A value that cannot be read
// (not a number, outside its range) keeps the current setting. Pure; any thread.
#include <QString>
#include <QStringList>

#include <optional>

class TBaseIxoInstrumentForm;

// The row that closes every list and sheet.
extern const QString PropertyEndRow;

// text in double quotes, inner quotes doubled.
QString QuotedText(const QString &text);
// A number in the general format, in double quotes.
QString QuotedNumber(double value);
// A font row's value line: quoted name, style bits, size.
QString FontValueLine(const QString &name, int style, int size);

// Appends one row and its value line.
void AddPropertyRow(QStringList &rows, QStringList &values, const QString &descriptor,
                    const QString &value = QString());

// The value line of a row, the empty text for a row that does not exist.
QString ValueLineAt(const QStringList &lines, int row);
// The last field of a row as a finite number.
std::optional<double> NumberAt(const QStringList &lines, int row);
// The row's number truncated toward zero into target, when it lies within lo .. hi.
void ReadIntAt(const QStringList &lines, int row, int lo, int hi, int &target);
template <class T> void ReadSmallAt(const QStringList &lines, int row, int lo, int hi, T &target)
{
    int v = int(target);
    ReadIntAt(lines, row, lo, hi, v);
    target = T(v);
}
// The row's number into target.
void ReadDoubleAt(const QStringList &lines, int row, double &target);
// The rows every instrument list starts with: 1 Name (kept when empty), 2 Title, 3 Start Mode
// (0 .. 2).
void ReadIdentityRows(const QStringList &lines, QString &name, QString &title, int &startMode);
// A font row: name (when not empty), style bits 0 .. 15, size 1 .. 1000.
void ReadFontAt(const QStringList &lines, int row, QString &name, quint8 &style, qint32 &size);

// The microphone correction as the sheet edits it (the base form's correction fields).
struct correctionsheet {
    QString fileName;
    int firstRow = 0;
    int fieldSeparator = 0;    // 0 ';', 1 ',', 2 tab, 3 space
    int decimalSeparator = 0;  // 0 the system's, 1 ',', 2 '.'
    int enabled = 0;
};
correctionsheet CorrectionOf(const TBaseIxoInstrumentForm &form);
void SetCorrection(TBaseIxoInstrumentForm &form, const correctionsheet &c);
// The 7 rows: header (caption), file name, first row, field separator, decimal separator, enable,
// end row.
void BuildCorrectionSheet(const QString &caption, const correctionsheet &c, QStringList &rows,
                          QStringList &values);
correctionsheet ReadCorrectionSheet(const QStringList &lines, const correctionsheet &current);
