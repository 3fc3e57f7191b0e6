/*
 * Writes quoted value fields and reads edited ones back by row position. The numeric readers go
 * through PropertyLineAt, which turns a missing row into an empty line, and touch the target only
 * after the last check.
 */
#include "framework/Propertylines.h"

#include "dsp/Utilities.h"
#include "framework/Propertyvalueline.h"

#include <cmath>
#include <optional>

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

QString ReadTextRow(const QStringList &lines, int row, const QString &current)
{
    // The row's existence is tested, not its text: an existing row with an empty value clears the
    // setting, a missing row keeps it.
    if (row < 0 || row >= lines.size())
        return current;
    return PropertyValueLine::Value(lines[row]);
}

void ReadIntRow(const QStringList &lines, int row, int lo, int hi, int &target)
{
    const std::optional<double> v = PropertyValueLine::NumberValue(PropertyLineAt(lines, row));
    if (!v || !std::isfinite(*v))
        return;
    // Truncation precedes the range test, so with lo 0 a value of -0.5 counts as 0 and is taken.
    const double t = std::trunc(*v);
    if (t >= lo && t <= hi)
        target = int(t);
}

void ReadDoubleRow(const QStringList &lines, int row, double &target)
{
    const std::optional<double> v = PropertyValueLine::NumberValue(PropertyLineAt(lines, row));
    if (v && std::isfinite(*v))
        target = *v;
}
