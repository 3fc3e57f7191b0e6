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
