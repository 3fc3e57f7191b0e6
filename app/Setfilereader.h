// Byte source of the measurement-set codec: the same calls as SetFileWriter, over a whole file in
// memory. Every read checks the bytes left first; the first failure (a short file, a marker that does
// not match, a count or length larger than the bytes left or negative, a field outside its table) is
// kept with its offset, and every call after it does nothing, so the layout can run to its end. Counts
// are checked before the caller allocates anything for them.
#pragma once

#include <QByteArrayView>
#include <QString>
#include <QtGlobal>

#include <optional>
#include <span>

class SetFileReader
{
  public:
    static constexpr bool Reading = true;

    // `bytes` must outlive the reader.
    explicit SetFileReader(QByteArrayView bytes) : in(bytes) {}

    bool Failed() const { return failure != nullptr; }
    const char *Failure() const { return failure; } // null while nothing failed
    qint64 FailureOffset() const { return failureOffset; }
    qint64 Position() const { return position; }

    void Fixed(QByteArrayView bytes, const char *what);
    void Int32(qint32 &value);
    void Byte(quint8 &value);
    void Float32(float &value);
    void Float64(double &value);
    // The bytes up to the first NUL, at most `width`.
    void Text(QString &text, qsizetype width);
    // int32 byte length, then the bytes, cut at a NUL among them.
    void LongText(QString &text);
    // As LongText, in UTF-8.
    void Utf8Text(QString &text);

    // True when `count` entries of at least `entryBytes` bytes each can still follow; a negative count
    // or one the bytes left cannot hold fails the reader.
    bool Count(qint64 count, qint64 entryBytes);
    void Require(bool ok, const char *what);
    // An index into a table of `size` entries: 0 to size - 1.
    void Index(qint32 &value, qint32 size, const char *what);
    // One of the listed values.
    void OneOf(qint32 &value, std::span<const qint32> allowed, const char *what);

    // True when the bytes left begin with `prefix`; nothing is read.
    bool Ahead(QByteArrayView prefix) const;
    // An int32 byte length, then fields(reader) over exactly those bytes: a field that runs past
    // them keeps its value (a body written with fewer fields), bytes left after the fields are
    // passed over (a body written with more). A failed check inside the body fails this reader.
    template <class F> void Body(F &&fields);

  private:
    // An int32 byte length, then the bytes up to a NUL among them; nullopt when the reader failed.
    std::optional<QByteArrayView> LengthAndBytes();
    // The next n bytes, or null (and the reader failed) when fewer are left.
    const char *Take(qint64 n);
    void Fail(const char *what);

    QByteArrayView in;
    qint64 position = 0;
    const char *failure = nullptr;
    qint64 failureOffset = 0;
    bool ranOut = false; // the failure is the end of the bytes
};

template <class F> void SetFileReader::Body(F &&fields)
{
    qint32 length = 0;
    Int32(length);
    if (!Count(length, 1))
        return;
    const qint64 start = position;
    const char *at = Take(length);
    if (!at)
        return;
    SetFileReader body(QByteArrayView(at, length));
    fields(body);
    if (body.Failed() && !body.ranOut) {
        failure = body.failure;
        failureOffset = start + body.failureOffset;
    }
}
