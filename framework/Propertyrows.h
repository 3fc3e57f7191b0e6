#pragma once
// The small pieces an instrument's property list is written and read back with: quoted texts and
// numbers for value lines, adding a row, and reading the last field of a row as text, a whole
// number within its choices or a number; the identity rows every list starts with, and the
// microphone-correction sheet of the frequency-response instruments. A value that cannot be read
// leaves the setting as it is. Pure; any thread.
#include <QString>
#include <QStringList>

#include <optional>

class TBaseIxoInstrumentForm;

// The row that closes every list and sheet.
extern const QString PropertyEndRow;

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
// target := the number within lo .. hi for a field of a smaller type (a pen or font style byte).
template <class T> bool ReadPropertySmall(const QStringList &lines, int row, int lo, int hi, T &target)
{
    int v = int(target);
    if (!ReadPropertyInt(lines, row, lo, hi, v))
        return false;
    target = T(v);
    return true;
}

// A font row's value line: the quoted name, the style bits (1 bold, 2 italic, 4 underline,
// 8 strike-out) and the size in points.
QString FontPropertyLine(const QString &name, int style, int size);
// Reads a font row back: a name (kept when empty), style bits 0 .. 15 and a size 1 .. 1000, each
// taken only when it can be read.
void ReadPropertyFont(const QStringList &lines, int row, QString &name, quint8 &style, qint32 &size);

// The rows of an appearance sheet (apply 0, 1): a colour, a line width (its list starting at 1), a
// pen style, and a pen's three rows "<name> Color", "<name> Size", "<name> Style". Read back: any
// colour, widths 0 .. 100, styles 0 .. 255.
void AddColorRow(QStringList &rows, QStringList &values, const QString &caption, qint32 colour);
void AddLineSizeRow(QStringList &rows, QStringList &values, const QString &caption, int width);
void AddLineStyleRow(QStringList &rows, QStringList &values, const QString &caption, int style);
void AddPenRows(QStringList &rows, QStringList &values, const QString &name, qint32 colour, int width, int style);
void ReadColorRow(const QStringList &lines, int row, qint32 &colour);
void ReadLineSizeRow(const QStringList &lines, int row, qint32 &width);
void ReadLineStyleRow(const QStringList &lines, int row, quint8 &style);
// The pen's three rows from row on.
void ReadPenRows(const QStringList &lines, int row, qint32 &colour, qint32 &width, quint8 &style);

// The rows every instrument list starts with: 1 Name (kept when empty), 2 Title, 3 Start Mode
// (0 .. 2).
void ReadIdentityRows(const QStringList &lines, QString &name, QString &title, int &startMode);

// The microphone correction as the sheet edits it (the base form's correction fields).
struct correctionsheet {
    QString fileName;
    int firstRow = 0;
    int fieldSeparator = 0;    // 0 ';', 1 ',', 2 tab, 3 space
    int decimalSeparator = 0;  // 0 the system's, 1 ',', 2 '.'
    int enabled = 0;
};
correctionsheet CorrectionOf(const TBaseIxoInstrumentForm &form);
void ApplyCorrectionSheet(TBaseIxoInstrumentForm &form, const correctionsheet &c);
// The 7 rows: header (caption), file name, first row, field separator, decimal separator, enable,
// end row.
void BuildCorrectionSheet(const QString &caption, const correctionsheet &c, QStringList &rows,
                          QStringList &values);
correctionsheet ReadCorrectionSheet(const QStringList &lines, const correctionsheet &current);
