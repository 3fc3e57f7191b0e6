/*
 * Writes an instrument's property rows and reads the edited values back, with ready-made groups
 * for identity, pens and the correction sheet. Builders append to two parallel lists, one of
 * descriptors and one of values; readers find a setting by its row number alone, so a builder and
 * its reader must keep the same order. The numeric readers pass through PropertyNumberAt, and a
 * value they refuse leaves its target alone. The correction sheet travels as a copy: CorrectionOf
 * takes it from the form, the sheet is edited, and ApplyCorrectionSheet puts it back.
 */
#include "framework/Propertyrows.h"

#include "dsp/Utilities.h"
#include "framework/Baseixoinstr_frm.h"
#include "framework/Propertyvalueline.h"

#include <climits>
#include <cmath>

// An empty caption, type 17 (section), apply1 0 and apply2 1, the mark of a terminating row.
const QString PropertyEndRow = QStringLiteral("\"\",17,0,1");

QString QuotedText(const QString &text)
{
    // Doubling comes before the outer quotes are added: a"b becomes "a""b", which reads back as
    // one field.
    QString doubled = text;
    doubled.replace(u'"', QStringLiteral("\"\""));
    return u'"' + doubled + u'"';
}

QString QuotedNumber(double value)
{
    return u'"' + FloatToText(value) + u'"';
}

void AddPropertyRow(QStringList &rows, QStringList &values, const QString &descriptor, const QString &value)
{
    rows.append(descriptor);
    values.append(value);
}

QString PropertyLineAt(const QStringList &lines, int row)
{
    return row >= 0 && row < lines.size() ? lines[row] : QString();
}

QString PropertyTextAt(const QStringList &lines, int row)
{
    return PropertyValueLine::Value(PropertyLineAt(lines, row));
}

std::optional<double> PropertyNumberAt(const QStringList &lines, int row)
{
    const std::optional<double> v = PropertyValueLine::NumberValue(PropertyLineAt(lines, row));
    // NaN and infinities stop here, so the callers may truncate and compare without testing again.
    if (!v || !std::isfinite(*v))
        return std::nullopt;
    return v;
}

bool ReadPropertyInt(const QStringList &lines, int row, int lo, int hi, int &target)
{
    const std::optional<double> v = PropertyNumberAt(lines, row);
    if (!v)
        return false;
    // Truncated first, then tested: with hi 2 a value of 2.7 is taken as 2, and 3 is refused.
    const double t = std::trunc(*v);
    if (t < lo || t > hi)
        return false;
    target = int(t);
    return true;
}

bool ReadPropertyDouble(const QStringList &lines, int row, double &target)
{
    const std::optional<double> v = PropertyNumberAt(lines, row);
    if (!v)
        return false;
    target = *v;
    return true;
}

QString FontPropertyLine(const QString &name, int style, int size)
{
    return QuotedText(name) + u',' + QString::number(style) + u',' + QString::number(size);
}

void ReadPropertyFont(const QStringList &lines, int row, QString &name, quint8 &style, qint32 &size)
{
    const QStringList fields = PropertyValueLine::Fields(PropertyLineAt(lines, row));
    // All three fields must be present before any is used; after that each one is taken or kept by
    // itself.
    if (fields.size() < 3)
        return;
    if (!fields[0].isEmpty())
        name = fields[0];
    const std::optional<double> s = TextToFloat(fields[1]);
    if (s && std::trunc(*s) >= 0 && std::trunc(*s) <= 15)
        style = quint8(std::trunc(*s));
    const std::optional<double> z = TextToFloat(fields[2]);
    if (z && std::trunc(*z) >= 1 && std::trunc(*z) <= 1000)
        size = qint32(std::trunc(*z));
}

void ReadIdentityRows(const QStringList &lines, QString &name, QString &title, int &startMode)
{
    // An instrument keeps its name when the field was emptied, but the title may be emptied on
    // purpose. The title is therefore guarded by the row count and not by its text.
    const QString typed = PropertyTextAt(lines, 1);
    if (!typed.isEmpty())
        name = typed;
    if (lines.size() > 2)
        title = PropertyTextAt(lines, 2);
    ReadPropertyInt(lines, 3, 0, 2, startMode);
}

void AddColorRow(QStringList &rows, QStringList &values, const QString &caption, qint32 colour)
{
    // Type 9, apply1 0, apply2 1, deferred 0. The colour is written as a plain signed integer, so
    // negative system colours survive the round trip.
    AddPropertyRow(rows, values, QuotedText(caption) + QStringLiteral(",9,0,1,0"), QString::number(colour));
}

void AddLineSizeRow(QStringList &rows, QStringList &values, const QString &caption, int width)
{
    // The trailing 1 is the min field, which choice rows use as the offset of their first item:
    // width 2 selects item 1, and choosing item 1 writes 2 back.
    AddPropertyRow(rows, values, QuotedText(caption) + QStringLiteral(",12,0,1,0,0,1"), QString::number(width));
}

void AddLineStyleRow(QStringList &rows, QStringList &values, const QString &caption, int style)
{
    // No min field is given, so the offset stays 0 and the style number is the item number.
    AddPropertyRow(rows, values, QuotedText(caption) + QStringLiteral(",11,0,1,0"), QString::number(style));
}

void AddPenRows(QStringList &rows, QStringList &values, const QString &name, qint32 colour, int width, int style)
{
    // ReadPenRows expects this order: colour at row, size at row + 1, style at row + 2.
    AddColorRow(rows, values, name + QStringLiteral(" Color"), colour);
    AddLineSizeRow(rows, values, name + QStringLiteral(" Size"), width);
    AddLineStyleRow(rows, values, name + QStringLiteral(" Style"), style);
}

void ReadColorRow(const QStringList &lines, int row, qint32 &colour)
{
    // The whole int range is allowed because a colour may be negative.
    ReadPropertyInt(lines, row, INT_MIN, INT_MAX, colour);
}

void ReadLineSizeRow(const QStringList &lines, int row, qint32 &width)
{
    ReadPropertyInt(lines, row, 0, 100, width);
}

void ReadLineStyleRow(const QStringList &lines, int row, quint8 &style)
{
    ReadPropertySmall(lines, row, 0, 255, style);
}

void ReadPenRows(const QStringList &lines, int row, qint32 &colour, qint32 &width, quint8 &style)
{
    ReadColorRow(lines, row, colour);
    ReadLineSizeRow(lines, row + 1, width);
    ReadLineStyleRow(lines, row + 2, style);
}

correctionsheet CorrectionOf(const TBaseIxoInstrumentForm &form)
{
    correctionsheet c;
    c.fileName = form.correctionFileName;
    c.firstRow = form.correctionFirstRow;
    c.fieldSeparator = form.correctionFieldSeparator;
    c.decimalSeparator = form.correctionDecimalSeparator;
    c.enabled = form.correctionEnabled;
    return c;
}

void ApplyCorrectionSheet(TBaseIxoInstrumentForm &form, const correctionsheet &c)
{
    form.correctionFileName = c.fileName;
    form.correctionFirstRow = c.firstRow;
    form.correctionFieldSeparator = c.fieldSeparator;
    form.correctionDecimalSeparator = c.decimalSeparator;
    form.correctionEnabled = c.enabled;
}

void BuildCorrectionSheet(const QString &caption, const correctionsheet &c, QStringList &rows, QStringList &values)
{
    // Both lists are emptied first, so the sheet's rows start at 0, where ReadCorrectionSheet
    // counts from.
    rows.clear();
    values.clear();
    AddPropertyRow(rows, values, QuotedText(caption) + QStringLiteral(",17,0,0"));
    // The file filter is the first value field and the name the last, since the readers take the
    // last field as the value. Deferred is 1 here: typing alone does not apply the name.
    AddPropertyRow(rows, values, QStringLiteral("\"File Name \",13,1,0,1"),
                   QStringLiteral("\"All files (*.*)|*.*\",") + QuotedText(c.fileName));
    // Min and max are both 0, so the editor does not clamp; a negative row number is refused on
    // reading instead.
    AddPropertyRow(rows, values, QStringLiteral("\"First row\",0,0,0,0,0,0"),
                   u'"' + QString::number(c.firstRow) + u'"');
    // The choices come first and the selected index last; the order of the texts fixes the meaning
    // of the stored number.
    AddPropertyRow(rows, values, QStringLiteral("\"Field separator\",1,0,1,0"),
                   QStringLiteral("\"Semicolon ( ; )\",\"Comma ( , )\",\"( Tab )\",\"( Space )\",") +
                       QString::number(c.fieldSeparator));
    AddPropertyRow(rows, values, QStringLiteral("\"Decimal separator\",1,0,1,0"),
                   QStringLiteral("\"OS setting\",\"Comma ( , )\",\"Full stop ( . )\",") +
                       QString::number(c.decimalSeparator));
    AddPropertyRow(rows, values, QStringLiteral("\"Enable\",6,0,0"), QStringLiteral("No,Yes,") + QString::number(c.enabled));
    AddPropertyRow(rows, values, PropertyEndRow);
}

correctionsheet ReadCorrectionSheet(const QStringList &lines, const correctionsheet &current)
{
    // Starting from the current settings lets each field that cannot be read keep its value.
    correctionsheet c = current;
    // An existing row with no text clears the file name; only a missing row keeps the old one.
    if (lines.size() > 1)
        c.fileName = PropertyTextAt(lines, 1);
    ReadPropertyInt(lines, 2, 0, INT_MAX, c.firstRow);
    ReadPropertyInt(lines, 3, 0, 3, c.fieldSeparator);
    ReadPropertyInt(lines, 4, 0, 2, c.decimalSeparator);
    ReadPropertyInt(lines, 5, 0, 1, c.enabled);
    return c;
}
