// Byte sink of the measurement-set codec: the primitive encodings of the file (little-endian integers and
// IEEE floats, Windows-1252 fixed-width and length-prefixed texts, fixed markers). The layout in
// app/Setfilelayout.h drives it with the same calls as SetFileReader, so writing and reading follow one
// description. Writing never fails; the read-side checks (Count, Require, Index, OneOf) pass through.
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QtGlobal>

#include <span>
#include <utility>

class SetFileWriter
{
  public:
    static constexpr bool Reading = false;

    bool Failed() const { return false; }

    void Fixed(QByteArrayView bytes, const char *what);
    void Int32(qint32 &value);
    void Byte(quint8 &value);
    void Float32(float &value);
    void Float64(double &value);
    // Cut to `width` bytes or filled up to it with NUL bytes.
    void Text(QString &text, qsizetype width);
    // int32 byte length, then the bytes, no terminator.
    void LongText(QString &text);
    // As LongText, in UTF-8: every character kept.
    void Utf8Text(QString &text);

    bool Count(qint64, qint64) { return true; }
    void Require(bool, const char *) {}
    void Index(qint32 &value, qint32, const char *) { Int32(value); }
    void OneOf(qint32 &value, std::span<const qint32>, const char *) { Int32(value); }
    // An int32 byte length, then the bytes fields(writer) writes.
    template <class F> void Body(F &&fields)
    {
        QByteArray outer = std::exchange(out, QByteArray());
        fields(*this);
        const QByteArray body = std::exchange(out, std::move(outer));
        auto length = static_cast<qint32>(body.size());
        Int32(length);
        out.append(body);
    }

    const QByteArray &Bytes() const { return out; }

  private:
    void LengthAndBytes(const QByteArray &bytes);

    QByteArray out;
};
