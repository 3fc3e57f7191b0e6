/*
 * Converts a row's descriptor between comma text and a typed record. Parse splits the line once
 * and fills the record through small readers that share one failure text: the first field that
 * cannot be read sets it, and the later readers then do nothing. ToText writes the same fields in
 * the same order through PropertyValueLine::Join, so the index numbers in Parse and the list in
 * ToText must change together.
 */
#include "framework/Propertydescriptor.h"

#include "framework/Propertyvalueline.h"

#include <QStringList>

#include <cmath>
#include <limits>

namespace {

QString NotInteger(const QString &text)
{
    return QStringLiteral("'%1' is not a valid integer value").arg(text);
}

QString NotFloat(const QString &text)
{
    return QStringLiteral("'%1' is not a valid floating point value").arg(text);
}

// Decimal integer: optional sign, digits, within 32 bits.
std::optional<int> ParseInteger(const QString &text)
{
    bool ok = false;
    // Read in 64 bits so that a value such as 3000000000 reaches the range test and is refused
    // instead of wrapping. The conversion itself skips surrounding blanks, hence the separate
    // tests of the first and last character.
    const qlonglong value = text.toLongLong(&ok, 10);
    if (!ok || text.isEmpty() || text.front().isSpace() || text.back().isSpace() ||
        value < std::numeric_limits<int>::min() || value > std::numeric_limits<int>::max())
        return std::nullopt;
    return int(value);
}

}  // namespace

std::optional<PropertyDescriptor> PropertyDescriptor::Parse(const QString &line, QString *error,
                                                            QChar decimalSeparator)
{
    const QStringList fields = SplitCommaText(line);
    PropertyDescriptor d;
    QString failure;
    const auto integer = [&](int index, int &target) {
        if (!failure.isEmpty() || index >= fields.size())
            return;
        if (const auto v = ParseInteger(fields[index]))
            target = *v;
        else
            failure = NotInteger(fields[index]);
    };
    const auto number = [&](int index, double &target) {
        if (!failure.isEmpty() || index >= fields.size())
            return;
        const auto v = TextToFloat(fields[index], decimalSeparator);
        if (v && std::isfinite(*v))
            target = *v;
        else
            failure = NotFloat(fields[index]);
    };
    // Read as a number and truncated toward zero.
    const auto truncated = [&](int index, int &target) {
        // A missing field leaves v at 0, but the size test below then keeps the target's default.
        // The range is tested before the cast, which is undefined for a double outside int. "2.9"
        // gives 2 and "-2.9" gives -2.
        double v = 0.0;
        number(index, v);
        if (failure.isEmpty() && index < fields.size()) {
            if (v < std::numeric_limits<int>::min() || v > std::numeric_limits<int>::max())
                failure = NotInteger(fields[index]);
            else
                target = int(std::trunc(v));
        }
    };

    if (!fields.isEmpty())
        d.caption = fields[0];
    integer(1, d.type);
    integer(2, d.apply1);
    integer(3, d.apply2);
    integer(4, d.deferred);
    integer(5, d.decimals);
    number(6, d.min);
    number(7, d.max);
    number(8, d.scale);
    truncated(9, d.dependents);
    truncated(10, d.invert);
    truncated(11, d.enableIndex);
    if (fields.size() > 12)
        d.className = fields[12];
    // The partly filled record is dropped as a whole; the caller sees just the first failure.
    if (!failure.isEmpty()) {
        if (error)
            *error = failure;
        return std::nullopt;
    }
    return d;
}

QString PropertyDescriptor::ToText(QChar decimalSeparator) const
{
    return PropertyValueLine::Join({caption, QString::number(type), QString::number(apply1),
                                    QString::number(apply2), QString::number(deferred),
                                    QString::number(decimals), FloatToText(min, decimalSeparator),
                                    FloatToText(max, decimalSeparator), FloatToText(scale, decimalSeparator),
                                    QString::number(dependents), QString::number(invert),
                                    QString::number(enableIndex), className},
                                   decimalSeparator);
}
