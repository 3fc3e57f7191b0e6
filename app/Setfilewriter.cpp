/*
 * Appends every value to one growing byte array, so the order of the layout's calls alone fixes
 * where each field lies.
 */
#include "app/Setfilewriter.h"

#include "app/Setfileansi.h"

#include <QtEndian>

#include <cstring>

namespace {

template <class T> void AppendLittleEndian(QByteArray &out, T value)
{
    char bytes[sizeof(T)];
    qToLittleEndian(value, bytes);
    out.append(bytes, sizeof(T));
}

} // namespace

void SetFileWriter::Fixed(QByteArrayView bytes, const char *)
{
    out.append(bytes);
}

void SetFileWriter::Int32(qint32 &value)
{
    AppendLittleEndian(out, value);
}

void SetFileWriter::Byte(quint8 &value)
{
    out.append(static_cast<char>(value));
}

void SetFileWriter::Float32(float &value)
{
    // The bit pattern is copied into an integer so that the byte order is set on plain bits, not
    // on a float value.
    quint32 bits;
    std::memcpy(&bits, &value, sizeof bits);
    AppendLittleEndian(out, bits);
}

void SetFileWriter::Float64(double &value)
{
    quint64 bits;
    std::memcpy(&bits, &value, sizeof bits);
    AppendLittleEndian(out, bits);
}

void SetFileWriter::Text(QString &text, qsizetype width)
{
    // The cut comes after the encoding, so width counts bytes: 3 bytes in a field of 8 get 5 NULs,
    // while 8 or more get none.
    const QByteArray bytes = ToAnsi(text).left(width);
    out.append(bytes);
    out.append(width - bytes.size(), '\0');
}

void SetFileWriter::LongText(QString &text)
{
    LengthAndBytes(ToAnsi(text));
}

void SetFileWriter::Utf8Text(QString &text)
{
    LengthAndBytes(text.toUtf8());
}

void SetFileWriter::LengthAndBytes(const QByteArray &bytes)
{
    auto length = static_cast<qint32>(bytes.size());
    Int32(length);
    out.append(bytes);
}
