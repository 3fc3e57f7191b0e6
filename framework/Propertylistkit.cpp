/*
 * Builds descriptor and value lines in parallel lists and reads settings back from them by row
 * number. ReadRowInt and ReadRowDouble both rest on RowNumber, which rejects missing rows,
 * non-numbers and infinite values in one place; the targets are written last, so a refused value
 * changes nothing.
 */
#include "framework/Propertylistkit.h"

#include "dsp/Utilities.h"
#include "framework/Propertyvalueline.h"

#include <cmath>

QString QuotedField(const QString &text)
{
    QString doubled = text;
    doubled.replace(u'"', QStringLiteral("\"\""));
    return u'"' + doubled + u'"';
}

void AddPropertyRow(QStringList &rows, QStringList &valueLines, const QString &descriptor, const QString &valueLine)
{
    rows.append(descriptor);
    valueLines.append(valueLine);
}

QString ValueLineAt(const QStringList &valueLines, int row)
{
    return row >= 0 && row < valueLines.size() ? valueLines[row] : QString();
}

std::optional<double> RowNumber(const QStringList &valueLines, int row)
{
    const std::optional<double> v = PropertyValueLine::NumberValue(ValueLineAt(valueLines, row));
    if (!v || !std::isfinite(*v))
        return std::nullopt;
    return v;
}

void ReadRowInt(const QStringList &valueLines, int row, int lo, int hi, int &target)
{
    const std::optional<double> v = RowNumber(valueLines, row);
    if (!v)
        return;
    // With hi 3 a value of 3.9 truncates to 3 and is taken, while 4 is refused. Comparing as
    // doubles keeps the cast within int.
    const double t = std::trunc(*v);
    if (t >= lo && t <= hi)
        target = int(t);
}

void ReadRowDouble(const QStringList &valueLines, int row, double &target)
{
    if (const std::optional<double> v = RowNumber(valueLines, row))
        target = *v;
}

QString FontValueLine(const QString &name, int style, int size)
{
    // The name is quoted so that a comma inside it cannot shift the style and size fields.
    return QuotedField(name) + u',' + QString::number(style) + u',' + QString::number(size);
}

void ReadFontRow(const QStringList &valueLines, int row, QString &name, quint8 &style, qint32 &size)
{
    const QStringList fields = PropertyValueLine::Fields(ValueLineAt(valueLines, row));
    // A line with fewer than three fields changes none of the settings. Past this point name,
    // style and size are judged separately, so a bad size still lets a good style through.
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
