/*
 * Writes and reads the comma text of a value line, whose last field is the current value. Reading
 * leaves the splitting to SplitCommaText; writing goes through Join, so WithValue may change the
 * quoting of fields it did not replace.
 */
#include "framework/Propertyvalueline.h"

QString PropertyValueLine::Join(const QStringList &fields, QChar decimalSeparator)
{
    // Without this case one empty field would give an empty line, the same as no fields.
    if (fields.size() == 1 && fields.front().isEmpty())
        return JoinCommaText(fields);
    QStringList parts;
    for (const QString &field : fields) {
        // Among other fields an empty one is written as nothing between its commas, as in A,,B.
        if (field.isEmpty()) {
            parts.append(QString());
            continue;
        }
        // Each field is converted alone so that its own quoting can be examined: with '.' as
        // separator, 1.5 becomes "1.5".
        QString part = JoinCommaText({field});
        // A field holding a double quote is quoted already; any other starts without one.
        if (!part.startsWith(u'"') && field.contains(decimalSeparator))
            part = u'"' + part + u'"';
        parts.append(part);
    }
    return parts.join(u',');
}

QStringList PropertyValueLine::Fields(const QString &line)
{
    return SplitCommaText(line);
}

QString PropertyValueLine::Value(const QString &line)
{
    const QStringList fields = SplitCommaText(line);
    return fields.isEmpty() ? QString() : fields.back();
}

std::optional<double> PropertyValueLine::NumberValue(const QString &line, QChar decimalSeparator)
{
    const QStringList fields = SplitCommaText(line);
    if (fields.isEmpty())
        return std::nullopt;
    return TextToFloat(fields.back(), decimalSeparator);
}

QString PropertyValueLine::WithValue(const QString &line, const QString &value, QChar decimalSeparator)
{
    QStringList fields = SplitCommaText(line);
    if (fields.isEmpty())
        fields.append(value);
    else
        fields.back() = value;
    return Join(fields, decimalSeparator);
}
