/*
 * Turns a layout's separator and decimal mark choices into characters, converts trace text to and
 * from Windows-1252 bytes, and reads such text line by line. One table serves both directions:
 * encoding searches it for a character and decoding indexes it by byte, so its order must follow
 * the byte values.
 */
#include "framework/Impexptext.h"

#include "dsp/Common.h"
#include "dsp/Utilities.h"

#include <QIODevice>

#include <array>

namespace {

// Code points of the bytes 0x80..0x9F; the undefined ones keep their C1 code point.
constexpr std::array<char16_t, 32> HighControls{
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

char EncodeChar(char16_t c)
{
    // Here byte and code point are equal; the rest must be looked up. The euro sign U+20AC is
    // found at index 0 and becomes byte 0x80.
    if (c < 0x80 || (c >= 0xA0 && c <= 0xFF))
        return static_cast<char>(c);
    for (std::size_t i = 0; i < HighControls.size(); ++i) {
        if (HighControls[i] == c)
            return static_cast<char>(0x80 + i);
    }
    return '?';
}

} // namespace

QChar ImpexpDecimalSeparator(int index)
{
    if (index == 1 || index == 2)
        return DecimalSeparators[static_cast<std::size_t>(index)].front();
    return LocaleDecimalSeparator();
}

QString ImpexpSeparatorString(const impexpdata &data)
{
    if (data.fieldSeparator < 0 || data.fieldSeparator >= static_cast<int>(FieldSeparators.size()))
        return QString();
    return QString(FieldSeparators[static_cast<std::size_t>(data.fieldSeparator)])
        .repeated(data.separatorCount);
}

QByteArray ToWindows1252(const QString &text)
{
    QByteArray bytes;
    bytes.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        // A surrogate pair is one character the code page lacks: one '?'.
        if (c.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate())
            ++i;
        bytes.append(EncodeChar(c.unicode()));
    }
    return bytes;
}

QString FromWindows1252(const QByteArray &bytes)
{
    QString text;
    text.reserve(bytes.size());
    for (const char b : bytes) {
        // A plain char may be signed, and a byte such as 0x80 would then compare as negative and
        // miss the table.
        const auto u = static_cast<unsigned char>(b);
        text.append(u >= 0x80 && u < 0xA0 ? QChar(HighControls[u - 0x80]) : QChar(u));
    }
    return text;
}

QString TrimBlanks(const QString &text)
{
    qsizetype first = 0;
    qsizetype last = text.size();
    while (first < last && text[first].unicode() <= 32)
        ++first;
    while (last > first && text[last - 1].unicode() <= 32)
        --last;
    return text.mid(first, last - first);
}

TextLineResult ReadTextLine(QIODevice &device, QByteArray &line, qsizetype maxLength)
{
    line.clear();
    if (device.atEnd())
        return TextLineResult::End;
    // Room for the longest line, CR, LF and one byte that tells an over-long line.
    line = device.readLine(maxLength + 3);
    // An empty result means the end or an error, never a blank line, which still holds its LF
    // here.
    if (line.isEmpty())
        return device.atEnd() ? TextLineResult::End : TextLineResult::Failed;
    bool ended = line.endsWith('\n');
    if (ended)
        line.chop(1);
    if (line.endsWith('\r'))
        line.chop(1);
    // With the limit 1023 up to 1026 bytes were read: 1024 characters with CR and LF still measure
    // 1024 after the chops and are refused. A last line without LF is accepted at the end of the
    // device.
    if (line.size() <= maxLength && (ended || device.atEnd()))
        return TextLineResult::Line;
    line.clear();
    // Skips the rest of the line so that the next call starts on a new one. Once the LF has been
    // read this must not run, or it would swallow the following line.
    while (!ended && !device.atEnd()) {
        const QByteArray more = device.readLine(64 * 1024);
        if (more.isEmpty())
            return device.atEnd() ? TextLineResult::TooLong : TextLineResult::Failed;
        ended = more.endsWith('\n');
    }
    return TextLineResult::TooLong;
}
