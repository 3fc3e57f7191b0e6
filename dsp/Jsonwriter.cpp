/*
 * Builds one JSON object as UTF-8 text, member by member in call order. The Add methods go through
 * Key, which places the comma and the escaped key, then append the value to members_; Text puts
 * the braces around what has gathered so far. Keys are not checked for duplicates.
 */
#include "dsp/Jsonwriter.h"

#include <charconv>
#include <cmath>

QByteArray TJsonWriter::String(const QString &text)
{
    static const char hex[] = "0123456789abcdef";
    const QByteArray utf8 = text.toUtf8();
    QByteArray out;
    out.reserve(utf8.size() + 2);
    out.append('"');
    for (const char c : utf8) {
        const auto u = static_cast<unsigned char>(c);
        switch (c) {
        case '"': out.append("\\\""); break;
        case '\\': out.append("\\\\"); break;
        case '\b': out.append("\\b"); break;
        case '\f': out.append("\\f"); break;
        case '\n': out.append("\\n"); break;
        case '\r': out.append("\\r"); break;
        case '\t': out.append("\\t"); break;
        default:
            if (u < 0x20) {
                out.append("\\u00");
                out.append(hex[u >> 4]);
                out.append(hex[u & 0xF]);
            } else {
                out.append(c);
            }
        }
    }
    out.append('"');
    return out;
}

QByteArray TJsonWriter::Number(double value)
{
    // JSON has no NaN or infinity.
    if (!std::isfinite(value))
        return QByteArrayLiteral("null");
    if (value == std::trunc(value) && std::fabs(value) < 1e15)
        return QByteArray::number(qint64(value));
    char buffer[32];
    // Fifteen significant digits hide binary rounding: 0.1 + 0.2 gives 0.3. The longest result, 22
    // characters, fits the buffer, and no terminator is written, so the length comes from r.ptr.
    const auto r = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, 15);
    return QByteArray(buffer, int(r.ptr - buffer));
}

void TJsonWriter::Key(const QString &key)
{
    if (!members_.isEmpty())
        members_.append(',');
    members_.append(String(key));
    members_.append(':');
}

void TJsonWriter::AddString(const QString &key, const QString &text)
{
    Key(key);
    members_.append(String(text));
}

void TJsonWriter::AddNumber(const QString &key, double value)
{
    Key(key);
    // The text shows only null, so the flag records that a number was lost.
    if (!std::isfinite(value))
        finite_ = false;
    members_.append(Number(value));
}

void TJsonWriter::AddInteger(const QString &key, qint64 value)
{
    Key(key);
    members_.append(QByteArray::number(value));
}

void TJsonWriter::AddBool(const QString &key, bool value)
{
    Key(key);
    members_.append(value ? "true" : "false");
}

void TJsonWriter::AddNull(const QString &key)
{
    Key(key);
    members_.append("null");
}

void TJsonWriter::AddRaw(const QString &key, const QByteArray &json)
{
    Key(key);
    // Inserted unescaped and unchecked, so json must be one complete JSON value.
    members_.append(json);
}

QByteArray TJsonWriter::Text() const
{
    return '{' + members_ + '}';
}
