/*
 * Decodes little-endian fields from a byte view by moving one offset, `position`, forward. Reads
 * obtain their bytes through Take, which checks the range and then advances; the typed methods
 * only convert what it returns. Checks that refuse a value already read put `position` back before
 * calling Fail, so the reported offset is where the field starts.
 */
#include "app/Setfilereader.h"

#include "app/Setfileansi.h"

#include <QtEndian>

#include <algorithm>
#include <cstring>

// Keeps the pointer, not a copy, so `what` must outlive the reader, as a string literal does.
void SetFileReader::Fail(const char *what)
{
    if (!failure) {
        failure = what;
        failureOffset = position;
    }
}

const char *SetFileReader::Take(qint64 n)
{
    if (failure)
        return nullptr;
    // Comparing with the bytes left, rather than testing position + n, cannot overflow for a huge
    // n.
    if (n < 0 || n > in.size() - position) {
        Fail("the file ends early");
        // Body reads this flag to tell fields missing from a short body, which it accepts, from a
        // failed check, which it passes on.
        ranOut = true;
        return nullptr;
    }
    const char *at = in.data() + position;
    position += n;
    return at;
}

void SetFileReader::Fixed(QByteArrayView bytes, const char *what)
{
    const qint64 start = position;
    const char *at = Take(bytes.size());
    if (at && std::memcmp(at, bytes.data(), bytes.size()) != 0) {
        position = start;
        Fail(what);
    }
}

void SetFileReader::Int32(qint32 &value)
{
    if (const char *at = Take(4))
        value = qFromLittleEndian<qint32>(at);
}

void SetFileReader::Byte(quint8 &value)
{
    if (const char *at = Take(1))
        value = static_cast<quint8>(*at);
}

void SetFileReader::Float32(float &value)
{
    if (const char *at = Take(4)) {
        const auto bits = qFromLittleEndian<quint32>(at);
        // The byte order is settled on the integer; copying the bits keeps the pattern, where a
        // cast would convert the number.
        std::memcpy(&value, &bits, sizeof value);
    }
}

void SetFileReader::Float64(double &value)
{
    if (const char *at = Take(8)) {
        const auto bits = qFromLittleEndian<quint64>(at);
        std::memcpy(&value, &bits, sizeof value);
    }
}

void SetFileReader::Text(QString &text, qsizetype width)
{
    if (const char *at = Take(width)) {
        const QByteArrayView field(at, width);
        const qsizetype nul = field.indexOf('\0');
        // Take has already passed the whole width: "AB" and a NUL in a field of 8 gives "AB" and
        // still moves 8 bytes.
        text = FromAnsi(nul < 0 ? field : field.first(nul));
    }
}

void SetFileReader::LongText(QString &text)
{
    if (const auto bytes = LengthAndBytes())
        text = FromAnsi(*bytes);
}

void SetFileReader::Utf8Text(QString &text)
{
    if (const auto bytes = LengthAndBytes())
        text = QString::fromUtf8(*bytes);
}

std::optional<QByteArrayView> SetFileReader::LengthAndBytes()
{
    qint32 length = 0;
    Int32(length);
    if (failure)
        return std::nullopt;
    // Checked before Take so that `ranOut` stays false: an overlong text inside a Body fails the
    // outer reader too.
    if (length < 0 || length > in.size() - position) {
        Fail(length < 0 ? "a text of negative length" : "a text longer than the rest of the file");
        return std::nullopt;
    }
    const char *at = Take(length);
    const QByteArrayView bytes(at, length);
    const qsizetype nul = bytes.indexOf('\0');
    return nul < 0 ? bytes : bytes.first(nul);
}

// With 100 bytes left and entries of 12, 100 / 12 gives 8, so a count of 9 fails.
bool SetFileReader::Count(qint64 count, qint64 entryBytes)
{
    if (failure)
        return false;
    // entryBytes > 0; the division keeps a hostile count from overflowing the product.
    if (count < 0 || count > (in.size() - position) / std::max<qint64>(entryBytes, 1)) {
        Fail(count < 0 ? "a negative count" : "a count larger than the file");
        return false;
    }
    return true;
}

void SetFileReader::Require(bool ok, const char *what)
{
    if (!ok)
        Fail(what);
}

void SetFileReader::Index(qint32 &value, qint32 size, const char *what)
{
    const qint64 start = position;
    Int32(value);
    if (!failure && (value < 0 || value >= size)) {
        position = start;
        Fail(what);
    }
}

void SetFileReader::OneOf(qint32 &value, std::span<const qint32> allowed, const char *what)
{
    const qint64 start = position;
    Int32(value);
    if (!failure && std::find(allowed.begin(), allowed.end(), value) == allowed.end()) {
        position = start;
        Fail(what);
    }
}

bool SetFileReader::Ahead(QByteArrayView prefix) const
{
    // `position` never exceeds the size, which sliced requires.
    return !failure && in.sliced(position).startsWith(prefix);
}
