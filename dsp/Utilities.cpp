/*
 * Converts between text and doubles and takes comma text and argument text apart, with no state
 * kept between calls. TextToFloat and FloatToText are the two ends of the number path:
 * IsNumberText and CommaFieldAsFloat rest on the first, RoundedText on the second, and
 * ExpandSiPrefix runs through both, so a change to the accepted or written form reaches all of
 * them. SplitCommaText likewise feeds both field readers, and JoinCommaText must quote whatever it
 * would split on. GetCommandArgument scans by its own rules and shares only the digit test.
 */
#include "dsp/Utilities.h"

#include "dsp/Common.h"

#include <QLocale>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <string>
#include <system_error>

namespace {

// ASCII digits only, unlike QChar::isDigit, which also accepts digits of other scripts.
// TextToFloat relies on this when it narrows the character to char.
bool IsDigit(QChar c)
{
    return c >= u'0' && c <= u'9';
}

// Separators of comma text besides the comma: space and the control characters.
bool IsBlank(QChar c)
{
    // NUL is not a blank, so in unquoted text it stays part of the field.
    return c.unicode() >= 1 && c.unicode() <= 32;
}

// Case matters: m is 1E-3 and M is 1E6, while k and K mean the same.
std::optional<double> PrefixFactor(QChar c)
{
    switch (c.unicode()) {
    case u'p': return 1E-12;
    case u'n': return 1E-9;
    case u'u': return 1E-6;
    case u'm': return 1E-3;
    case u'k':
    case u'K': return 1E3;
    case u'M': return 1E6;
    default: return std::nullopt;
    }
}

// Decimal exponent of the leading significant digit of intDigits.fracDigits x 10^exponent; only asked
// when the value is out of the double's range, so some digit is not zero.
long long LeadingDigitExponent(const std::string &intDigits, const std::string &fracDigits, long long exponent)
{
    // 1200 with exponent 400 has four digits from the first nonzero one, which gives 4 - 1 + 400 =
    // 403.
    const auto first = intDigits.find_first_not_of('0');
    if (first != std::string::npos)
        return static_cast<long long>(intDigits.size() - first) - 1 + exponent;
    // With no nonzero whole digit the zeros after the point count: 0.005 has two of them, so -2 -
    // 1 = -3 plus the exponent.
    const auto firstFrac = fracDigits.find_first_not_of('0');
    return -static_cast<long long>(firstFrac == std::string::npos ? 0 : firstFrac) - 1 + exponent;
}

} // namespace

QChar LocaleDecimalSeparator()
{
    const QString point = QLocale().decimalPoint();
    return point.isEmpty() ? QChar(u'.') : point.front();
}

// Checks the syntax by hand while collecting the digits, then rebuilds the number with '.' as its
// point for std::from_chars, so the caller's separator never reaches the library.
std::optional<double> TextToFloat(const QString &text, QChar decimalSeparator)
{
    const qsizetype n = text.size();
    qsizetype i = 0;
    while (i < n && text[i] == u' ')
        ++i;
    bool negative = false;
    if (i < n && (text[i] == u'+' || text[i] == u'-'))
        negative = text[i++] == u'-';

    std::string intDigits;
    std::string fracDigits;
    bool point = false;
    for (; i < n; ++i) {
        const QChar c = text[i];
        if (IsDigit(c))
            (point ? fracDigits : intDigits) += static_cast<char>(c.unicode());
        else if (c == decimalSeparator && !point)
            point = true;
        else
            break;
    }
    // A sign or a separator alone is not a number, but "5." and ".5" both pass with one side
    // empty.
    if (intDigits.empty() && fracDigits.empty())
        return std::nullopt;

    // Saturated far beyond any double so that a long run of exponent digits cannot overflow.
    constexpr long long ExponentLimit = 1'000'000'000;
    long long exponent = 0;
    if (i < n && (text[i] == u'E' || text[i] == u'e')) {
        ++i;
        bool exponentNegative = false;
        if (i < n && (text[i] == u'+' || text[i] == u'-'))
            exponentNegative = text[i++] == u'-';
        const qsizetype start = i;
        for (; i < n && IsDigit(text[i]); ++i)
            exponent = std::min(ExponentLimit, exponent * 10 + (text[i].unicode() - u'0'));
        // An 'E' must be followed by at least one digit; "1E" and "1E+" are refused.
        if (i == start)
            return std::nullopt;
        if (exponentNegative)
            exponent = -exponent;
    }
    while (i < n && text[i] == u' ')
        ++i;
    if (i != n)
        return std::nullopt;

    // std::from_chars ignores the C locale, which Qt sets from the environment.
    std::string plain = intDigits.empty() ? std::string("0") : intDigits;
    if (!fracDigits.empty())
        plain += '.' + fracDigits;
    plain += 'e' + std::to_string(exponent);
    double value = 0;
    const auto [end, error] = std::from_chars(plain.data(), plain.data() + plain.size(), value);
    // from_chars reports overflow and underflow with the same error and leaves value untouched, so
    // the size of the leading digit tells them apart: 1E400 gives 400 and is refused, 1E-400 gives
    // -400 and becomes 0.
    if (error == std::errc::result_out_of_range) {
        if (LeadingDigitExponent(intDigits, fracDigits, exponent) >= 0)
            return std::nullopt;
        value = 0;
    } else if (error != std::errc() || end != plain.data() + plain.size()) {
        return std::nullopt;
    }
    // The sign is applied last, so "-0" yields negative zero, which FloatToText writes as "0".
    return negative ? -value : value;
}

QString RoundedText(double value, int decimals, QChar decimalSeparator)
{
    // Example with one decimal: -17.7999992 x 10 rounds to -178, and dividing by 10 gives -17.8.
    // Halves round away from zero. Adding 0.0 below turns a negative zero, as from -0.04, into
    // plain zero.
    const double scale = std::pow(10.0, std::clamp(decimals, 0, 15));
    const double rounded = std::round(value * scale) / scale;
    // Infinities and NaN, and magnitudes beyond the scaling, are written as they are.
    return FloatToText(std::isfinite(rounded) ? rounded + 0.0 : value, decimalSeparator);
}

QString FloatToText(double value, QChar decimalSeparator)
{
    if (std::isnan(value))
        return QStringLiteral("NAN");
    if (std::isinf(value))
        return value < 0 ? QStringLiteral("-INF") : QStringLiteral("INF");
    // Also catches negative zero, and guarantees a nonzero leading digit for the trimming of zeros
    // below.
    if (value == 0)
        return QStringLiteral("0");

    // "-d.dddddddddddddde+XX": rounding to 15 significant digits happens here, before the choice of
    // notation, so 999999999999999.9 is written 1E15.
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific, 14);
    std::string_view text(buffer, static_cast<size_t>(result.ptr - buffer));
    const bool negative = text.front() == '-';
    if (negative)
        text.remove_prefix(1);
    const auto e = text.find('e');
    std::string digits(1, text[0]);
    digits.append(text.substr(2, e - 2));
    // Cannot erase everything, because the first digit of a nonzero value is not '0'.
    digits.erase(digits.find_last_not_of('0') + 1);
    std::string_view exponentText = text.substr(e + 1);
    // from_chars accepts a leading minus but not a plus, so "+03" has to lose its sign first.
    if (exponentText.front() == '+')
        exponentText.remove_prefix(1);
    int exponent = 0;
    std::from_chars(exponentText.data(), exponentText.data() + exponentText.size(), exponent);

    QString out;
    if (negative)
        out += u'-';
    // The result only points into the string, so it must be used up within the same statement when
    // the argument is a temporary.
    const auto latin = [](const std::string &s) { return QLatin1StringView(s.data(), qsizetype(s.size())); };
    // The exponent places the point in the trimmed digits. 1234.5 has digits 12345 and exponent 3,
    // so four go in front; 1200 has only 12 and is padded back with zeros; 0.00025 has digits 25
    // and exponent -4, so three zeros precede them.
    if (exponent >= -4 && exponent < 15) {
        std::string whole;
        std::string fraction;
        if (exponent >= 0) {
            const size_t wholeCount = static_cast<size_t>(exponent) + 1;
            whole = digits.substr(0, wholeCount);
            whole.resize(wholeCount, '0');
            if (digits.size() > wholeCount)
                fraction = digits.substr(wholeCount);
        } else {
            whole = "0";
            fraction = std::string(static_cast<size_t>(-exponent - 1), '0') + digits;
        }
        out += latin(whole);
        if (!fraction.empty())
            out += decimalSeparator + latin(fraction);
    } else {
        out += QChar::fromLatin1(digits[0]);
        if (digits.size() > 1)
            out += decimalSeparator + latin(digits.substr(1));
        out += u'E';
        out += QString::number(exponent);
    }
    return out;
}

bool IsNumberText(const QString &text, QChar decimalSeparator)
{
    return TextToFloat(text, decimalSeparator).has_value();
}

// Looks at the key and at what the text already contains, not at the position, so a kept key can
// still make a text that ExpandSiPrefix refuses, such as a prefix letter in the middle. '+' and
// 'E' are swallowed.
char FilterNumberKey(char key, const QString &text, QChar decimalSeparator)
{
    const QChar c = QChar::fromLatin1(key);
    if (IsDigit(c))
        return key;
    if (c == decimalSeparator)
        return text.contains(decimalSeparator) ? 0 : key;
    if (c == u'-')
        return text.contains(u'-') ? 0 : key;
    if (key == 8 || key == 24 || PrefixFactor(c))
        return key;
    return 0;
}

std::optional<QString> ExpandSiPrefix(const QString &text, QChar decimalSeparator)
{
    if (text.isEmpty())
        return QString();
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && text[begin] == u' ')
        ++begin;
    while (end > begin && text[end - 1] == u' ')
        --end;

    QString number;
    double factor = 1;
    bool afterExponent = false;
    for (qsizetype i = begin; i < end; ++i) {
        const QChar c = text[i];
        if (IsDigit(c) || c == decimalSeparator) {
            number += c;
        } else if (c == u'+' || c == u'-') {
            // Moved signs pile up at the front, so two of them make a text that TextToFloat
            // refuses.
            if (afterExponent)
                number += c;
            else
                number.prepend(c);
        } else if (c == u'E' || c == u'e') {
            number += u'E';
            // A prefix counts only as the last character before trailing spaces, and may follow an
            // exponent: "1E3k" is 1000000.
            afterExponent = true;
        } else if (const auto prefix = PrefixFactor(c); prefix && i == end - 1) {
            factor = *prefix;
        } else {
            return std::nullopt;
        }
    }
    const auto value = TextToFloat(number, decimalSeparator);
    if (!value)
        return std::nullopt;
    const double product = *value * factor;
    // The number may fit a double while its product does not, as with "1E308k".
    if (!std::isfinite(product))
        return std::nullopt;
    return FloatToText(product, decimalSeparator);
}

QStringList SplitCommaText(const QString &text)
{
    QStringList fields;
    const qsizetype n = text.size();
    qsizetype i = 0;
    const auto skipBlanks = [&] {
        while (i < n && IsBlank(text[i]))
            ++i;
    };
    skipBlanks();
    // Each pass appends one field and then takes at most one comma. Blanks alone also separate, so
    // "a b,c" has three fields, and in "a,,b" the second pass stops at once on the comma and
    // appends an empty field.
    while (i < n) {
        QString field;
        if (text[i] == u'"') {
            // Runs to the next single quote character; without one, to the end of the text.
            for (++i; i < n; ++i) {
                if (text[i] == u'"') {
                    if (i + 1 < n && text[i + 1] == u'"') {
                        field += u'"';
                        ++i;
                        continue;
                    }
                    ++i;
                    break;
                }
                field += text[i];
            }
        } else {
            const qsizetype start = i;
            while (i < n && text[i] != u',' && !IsBlank(text[i]))
                ++i;
            field = text.mid(start, i - start);
        }
        fields.append(field);
        skipBlanks();
        if (i < n && text[i] == u',') {
            // Tested before the blanks are skipped: "a," has two fields, but "a, " has one.
            if (i + 1 == n)
                fields.append(QString());
            ++i;
            skipBlanks();
        }
    }
    return fields;
}

QString JoinCommaText(const QStringList &fields)
{
    // A lone empty field would otherwise become the empty text, which has no field.
    if (fields.size() == 1 && fields.front().isEmpty())
        return QStringLiteral("\"\"");
    QString out;
    for (qsizetype f = 0; f < fields.size(); ++f) {
        const QString &field = fields[f];
        if (f > 0)
            out += u',';
        // Quotes NUL too, although the splitter does not treat it as a blank. Empty fields among
        // several need no quotes, since the commas around them preserve them.
        const bool quote = std::any_of(field.begin(), field.end(), [](QChar c) {
            return c.unicode() <= 32 || c == u',' || c == u'"';
        });
        if (quote) {
            QString escaped = field;
            escaped.replace(u'"', QStringLiteral("\"\""));
            out += u'"' + escaped + u'"';
        } else {
            out += field;
        }
    }
    return out;
}

std::optional<double> CommaFieldAsFloat(const QString &text, int index, QChar decimalSeparator)
{
    const QStringList fields = SplitCommaText(text);
    if (fields.isEmpty() || index >= fields.size())
        return std::nullopt;
    return TextToFloat(index < 0 ? fields.back() : fields[index], decimalSeparator);
}

std::optional<QString> CommaFieldAsText(const QString &text, int index)
{
    if (text.isEmpty())
        return QString();
    const QStringList fields = SplitCommaText(text);
    if (index >= fields.size())
        return std::nullopt;
    // Reached with a text of blanks only, which is not empty but has no field; for index 0 the
    // test above has already returned nothing.
    if (index < 0 && fields.isEmpty())
        return QString();
    QString field = index < 0 ? fields.back() : fields[index];
    if (field.startsWith(u'"'))
        field.remove(0, 1);
    if (field.endsWith(u'"'))
        field.chop(1);
    return field;
}

// Cuts the text at one separator after another. A piece whose separator does not end the argument
// is kept in pending, separator included, and joined to what follows: in "a;b";5 the first cut
// leaves "a; pending, and the next, after the closing quote, completes "a;b" as argument 1.
QString GetCommandArgument(const QString &text, int index, QChar decimalSeparator)
{
    enum class Kind { None, Quoted, Number };
    const QChar separator = ArgumentSeparator.front();
    Kind kind = Kind::None;
    QString rest = text;
    QString pending;
    int count = 0;
    for (;;) {
        const qsizetype p = rest.indexOf(separator);
        if (p < 0) {
            // Text left pending ahead of a number argument is an unquoted word and is dropped; with
            // no decision yet, nothing has split the text and it is all one argument.
            return kind == Kind::Number ? rest : pending + rest;
        }
        // With the separator in front there is no character before it, so it stands in for its own
        // predecessor.
        const QChar before = rest[p > 0 ? p - 1 : p];
        const QChar first = rest.front();
        bool ends = false;
        if (before == u'"') {
            ends = true;
            kind = Kind::Quoted;
        } else if (before == u' ' || first == u'"') {
            kind = Kind::Quoted;
        } else if ((IsDigit(before) || before == u'-' || before == decimalSeparator) && pending.isEmpty()) {
            ends = true;
            kind = Kind::Number;
        }
        if (ends) {
            // count starts at 1 here, so an index of 0 or less never matches and the loop runs on
            // to the last argument.
            if (++count == index)
                return pending + rest.left(p);
            pending.clear();
        } else {
            pending += rest.left(p + 1);
        }
        rest.remove(0, p + 1);
    }
}

int CountTextLines(const QString &text, int mode)
{
    int count = 0;
    qsizetype longest = 0;
    QStringView rest(text);
    for (;;) {
        // For "ab", "cde" and "f" joined by CR LF the pieces measure 3, 5 and 2, so mode 1 gives 2
        // and mode 2 gives 5. A text without CR LF is measured at its plain length.
        const qsizetype p = rest.indexOf(u"\r\n");
        if (p < 0) {
            longest = std::max(longest, rest.size());
            break;
        }
        // The LF stays in front of the rest, hence the extra characters of the later lines.
        longest = std::max(longest, p + 1);
        rest = rest.mid(p + 1);
        ++count;
    }
    if (mode == 1)
        return count;
    if (mode == 2)
        return static_cast<int>(std::min<qsizetype>(longest, std::numeric_limits<int>::max()));
    return 0;
}
