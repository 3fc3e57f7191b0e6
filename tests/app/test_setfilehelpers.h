// Shared by the set-file tests: a byte builder that knows nothing of the codec, a stream that fills every
// field of a record with a value of its own, and a set that holds every kind.
#pragma once

#include "app/Setfile.h"
#include "app/Setfilelayout.h"

#include <QByteArray>
#include <QString>
#include <QtEndian>

#include <gtest/gtest.h>

#include <cstring>
#include <span>
#include <utility>
#include <vector>

// Little-endian file bytes, appended field by field as the format describes them.
class ByteBuilder
{
  public:
    ByteBuilder &I32(qint32 v)
    {
        char b[4];
        qToLittleEndian(v, b);
        bytes.append(b, 4);
        return *this;
    }
    ByteBuilder &U8(quint8 v)
    {
        bytes.append(char(v));
        return *this;
    }
    ByteBuilder &F32(float v)
    {
        quint32 bits;
        std::memcpy(&bits, &v, 4);
        return I32(qint32(bits));
    }
    ByteBuilder &F64(double v)
    {
        quint64 bits;
        std::memcpy(&bits, &v, 8);
        char b[8];
        qToLittleEndian(bits, b);
        bytes.append(b, 8);
        return *this;
    }
    // Raw bytes, cut or NUL-filled to the width.
    ByteBuilder &Text(const QByteArray &ansi, int width)
    {
        const QByteArray cut = ansi.left(width);
        bytes.append(cut);
        bytes.append(width - cut.size(), '\0');
        return *this;
    }
    ByteBuilder &Raw(const QByteArray &raw)
    {
        bytes.append(raw);
        return *this;
    }
    ByteBuilder &Tagged(const char *tag, qint32 v)
    {
        bytes.append(tag, 2);
        I32(v);
        bytes.append("E\0", 2);
        return *this;
    }
    ByteBuilder &Font(const QByteArray &name, quint8 style, qint32 size, qint32 color)
    {
        return Text(name, 32).U8(style).I32(size).I32(color);
    }
    ByteBuilder &Line(quint8 style, qint32 width, qint32 color) { return U8(style).I32(width).I32(color); }
    qsizetype Size() const { return bytes.size(); }

    QByteArray bytes;
};

inline void PutI32(QByteArray &bytes, qsizetype at, qint32 v)
{
    qToLittleEndian(v, bytes.data() + at);
}

// A stream for the layout that gives every field it visits a value of its own (index fields the last
// entry of their table) and leaves tagged values (kind, subkind, counts, series lengths) as they are.
class SetFileFiller
{
  public:
    static constexpr bool Reading = false;
    bool Failed() const { return false; }
    void Fixed(QByteArrayView bytes, const char *) { tagged = bytes.size() == 2 && bytes[0] != 'E'; }
    void Int32(qint32 &v)
    {
        if (!std::exchange(tagged, false))
            v = Next();
    }
    void Byte(quint8 &v) { v = quint8(Next()); }
    void Float32(float &v) { v = float(Next()) + 0.5f; }
    void Float64(double &v) { v = Next() + 0.25; }
    void Text(QString &t, qsizetype width) { t = QStringLiteral("\u00e9%1").arg(Next()).left(width); }
    void LongText(QString &t) { t = QStringLiteral("line %1\r\n\u20ac").arg(Next()); }
    // Characters no code page holds, one of them outside the basic plane.
    void Utf8Text(QString &t) { t = QStringLiteral("\u0436 %1 \U0001F3A4").arg(Next()); }
    bool Count(qint64, qint64) { return true; }
    void Require(bool, const char *) {}
    void Index(qint32 &v, qint32 size, const char *) { v = size - 1; }
    void OneOf(qint32 &v, std::span<const qint32> allowed, const char *) { v = allowed[1]; }
    template <class F> void Body(F &&fields) { fields(*this); }

  private:
    qint32 Next() { return ++counter; }
    qint32 counter = 0;
    bool tagged = false;
};

// Every kind and every subkind that has fields of its own.
inline const std::vector<std::pair<qint32, qint32>> &EveryKind()
{
    static const std::vector<std::pair<qint32, qint32>> kinds{
        {1, 1},  {1, 2},  {2, 0},  {3, 1},  {3, 2},  {3, 0},  {4, 1},  {4, 2},  {5, 10}, {5, 50}, {5, 60},
        {6, 10}, {6, 20}, {6, 30}, {6, 99}, {10, 1}, {10, 2}, {50, 0}, {51, 0}, {52, 0}, {100, 0}};
    return kinds;
}

// A set holding every kind with every field set, two overlays and two limit lines on the kinds that have
// them, and data series of `points` + 1 entries.
inline SetFile RichSet(qint32 points)
{
    SetFile set;
    for (auto [kind, subkind] : EveryKind()) {
        SetInstrument r;
        r.subkind = subkind;
        r.block = SetBlockOfKind(kind);
        std::visit(
            [&](auto &b) {
                using B = std::decay_t<decltype(b)>;
                if constexpr (requires { b.overlays; }) {
                    b.overlays.resize(2);
                    b.overlays[0].points.resize(points + 1);
                    b.overlays[1].points.resize(1);
                    b.limits.resize(2);
                    b.limits[0].points.resize(points + 1);
                    b.limits[1].points.resize(1);
                }
                if constexpr (std::is_same_v<B, SetSineBlock>)
                    b.spectrumCount = points;
                if constexpr (std::is_same_v<B, SetImpulseBlock>)
                    b.impulseLength = points;
                if constexpr (std::is_same_v<B, SetAnalyzerBlock> || std::is_same_v<B, SetOscilloscopeBlock>)
                    b.rawLastIndex = points;
            },
            r.block);
        set.instruments.push_back(std::move(r));
    }
    set.header.sequence = QStringList{QString(), QString(), QString()};
    SetFileFiller filler;
    SetLayout(filler, set);
    set.header.saveMemoryData = 1;
    return set;
}

// The header fields a file keeps, and every instrument.
inline void ExpectSameSet(const SetFile &a, const SetFile &b)
{
    const mset &x = a.header;
    const mset &y = b.header;
    EXPECT_EQ(x.name, y.name);
    EXPECT_EQ(x.model, y.model);
    EXPECT_EQ(x.manufacturer, y.manufacturer);
    EXPECT_EQ(x.serialNumber, y.serialNumber);
    EXPECT_EQ(x.lotNumber, y.lotNumber);
    EXPECT_EQ(x.date, y.date);
    EXPECT_EQ(x.author, y.author);
    EXPECT_EQ(x.company, y.company);
    EXPECT_EQ(x.saveMemoryData, y.saveMemoryData);
    EXPECT_EQ(x.notes, y.notes);
    EXPECT_EQ(x.commandTimeoutMs, y.commandTimeoutMs);
    EXPECT_EQ(x.triggerFftLength, y.triggerFftLength);
    EXPECT_EQ(x.editorFontName, y.editorFontName);
    EXPECT_EQ(x.editorFontStyle, y.editorFontStyle);
    EXPECT_EQ(x.editorFontSize, y.editorFontSize);
    EXPECT_EQ(x.sequence, y.sequence);
    EXPECT_EQ(x.locked, y.locked);
    EXPECT_EQ(x.lockHash, y.lockHash);
    ASSERT_EQ(a.instruments.size(), b.instruments.size());
    for (std::size_t i = 0; i < a.instruments.size(); ++i)
        EXPECT_TRUE(a.instruments[i] == b.instruments[i])
            << "instrument " << i << " kind " << a.instruments[i].Kind();
}

inline SetFile Decoded(QByteArrayView bytes)
{
    auto result = Decode(bytes);
    if (auto *error = std::get_if<SetFileError>(&result)) {
        ADD_FAILURE() << "refused: " << error->reason << " at " << error->offset;
        return {};
    }
    return std::get<SetFile>(std::move(result));
}

inline bool Refused(QByteArrayView bytes)
{
    return std::holds_alternative<SetFileError>(Decode(bytes));
}
