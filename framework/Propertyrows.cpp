#include "framework/Propertyrows.h"

#include "dsp/Utilities.h"
#include "framework/Propertyvalueline.h"

#include <cmath>

QString QuotedText(const QString &text)
{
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
    if (!v || !std::isfinite(*v))
        return std::nullopt;
    return v;
}

bool ReadPropertyInt(const QStringList &lines, int row, int lo, int hi, int &target)
{
    const std::optional<double> v = PropertyNumberAt(lines, row);
    if (!v)
        return false;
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
