/*
 * Turns the step lines of a sequence into length-prefixed bytes and back, and moves those bytes to
 * and from disk. Writing checks the number of lines, encodes them in memory and hands the finished
 * bytes to TAtomicFile. Reading opens the file, limits its size, takes its content in one read and
 * then decodes it. Trouble travels as text in the content's error field or through the error
 * pointer, and no state is kept between calls.
 */
#include "sequencer/Seqfile.h"

#include "framework/Impexptext.h"
#include "platform/Atomicfile.h"
#include "platform/Regularfile.h"

#include <QDir>
#include <QFile>
#include <QtEndian>

namespace {

void AppendInt32(QByteArray &bytes, qint32 value)
{
    char le[4];
    qToLittleEndian(value, le);
    bytes.append(le, 4);
}

// The caller makes sure that four bytes remain from at; nothing is checked here. The position may
// be odd, since records follow texts of odd length, and qFromLittleEndian reads unaligned memory.
qint32 Int32At(const QByteArray &bytes, qsizetype at)
{
    return qFromLittleEndian<qint32>(bytes.constData() + at);
}

QString Native(const QString &fileName)
{
    return QDir::toNativeSeparators(fileName);
}

} // namespace

QByteArray EncodeSequenceFile(const QStringList &lines)
{
    QByteArray bytes;
    AppendInt32(bytes, qint32(lines.size()));
    for (const QString &line : lines) {
        const QByteArray text = ToWindows1252(line);
        // The length counts encoded bytes, because the decoder advances by it. The lines "A.B" and
        // "" give 4 + (4 + 3) + (4 + 0) = 15 bytes.
        AppendInt32(bytes, qint32(text.size()));
        bytes.append(text);
    }
    return bytes;
}

SequenceFileContent DecodeSequenceFile(const QByteArray &bytes)
{
    SequenceFileContent content;
    if (bytes.size() < 4) {
        content.error = QStringLiteral("The file is too short to hold a sequence.");
        return content;
    }
    // Stored before it is checked, so the caller sees the announced count even when the file is
    // refused.
    content.count = Int32At(bytes, 0);
    if (content.count <= 0) {
        content.error = QStringLiteral("The file holds no lines.");
        return content;
    }
    if (content.count > MaxSequenceFileLines) {
        content.error = QStringLiteral("The file announces %1 lines; a sequence holds at most %2.")
                            .arg(content.count)
                            .arg(MaxSequenceFileLines);
        return content;
    }
    qsizetype at = 4;
    for (qint32 i = 0; i < content.count; ++i) {
        const qsizetype left = bytes.size() - at;
        if (left < 4) {
            content.error = QStringLiteral("The file ends before line %1 of %2.").arg(i + 1).arg(content.count);
            return content;
        }
        const qint32 length = Int32At(bytes, at);
        at += 4;
        // Comparing with the bytes that remain, instead of adding length to at, keeps a huge
        // length from overflowing. Length 0 passes even at the very end and gives an empty line.
        if (length < 0 || length > bytes.size() - at) {
            content.error = QStringLiteral("Line %1 of %2 is damaged: its length %3 does not fit the file.")
                                .arg(i + 1)
                                .arg(content.count)
                                .arg(length);
            return content;
        }
        QByteArray text = bytes.mid(at, length);
        at += length;
        // The position has already moved by the full length, so cutting the text does not disturb
        // where the next record starts.
        if (const qsizetype nul = text.indexOf('\0'); nul >= 0)
            text.truncate(nul);
        content.lines.append(FromWindows1252(text));
    }
    return content;
}

QString SequenceFileName(const QString &chosen)
{
    if (chosen.endsWith(QStringLiteral(".seq")) || chosen.endsWith(QStringLiteral(".SEQ")))
        return chosen;
    return chosen + QStringLiteral(".seq");
}

bool WriteSequenceFile(const QString &fileName, const QStringList &lines, QString *error)
{
    // The decoder's own limit, so no file is written whose count it would refuse.
    if (lines.size() > MaxSequenceFileLines) {
        if (error)
            *error = QStringLiteral("A sequence file holds at most %1 lines.").arg(MaxSequenceFileLines);
        return false;
    }
    QString why;
    if (!TAtomicFile::Write(fileName, EncodeSequenceFile(lines), &why)) {
        if (error)
            *error = QStringLiteral("Unable to write %1: %2").arg(Native(fileName), why);
        return false;
    }
    return true;
}

SequenceFileContent ReadSequenceFile(const QString &fileName)
{
    SequenceFileContent content;
    QFile file(fileName);
    QString why;
    if (!OpenRegularFile(file, &why)) {
        content.error = QStringLiteral("Unable to open %1: %2").arg(Native(fileName), why);
        return content;
    }
    // Shared by the size check before the read and the one after it.
    const auto tooLarge = [&] {
        content.error = QStringLiteral("%1 is larger than %2 MiB, which no sequence file reaches.")
                            .arg(Native(fileName))
                            .arg(MaxSequenceFileBytes >> 20);
        return content;
    };
    if (file.size() > MaxSequenceFileBytes)
        return tooLarge();
    // One byte more than the limit is asked for, so a file that grows while it is read is refused
    // all the same.
    const QByteArray bytes = file.read(MaxSequenceFileBytes + 1);
    // Checked before decoding: a failed read can return fewer bytes, which would otherwise be
    // reported as a damaged sequence.
    if (file.error() != QFileDevice::NoError) {
        content.error = QStringLiteral("Unable to read %1: %2").arg(Native(fileName), file.errorString());
        return content;
    }
    if (bytes.size() > MaxSequenceFileBytes)
        return tooLarge();
    return DecodeSequenceFile(bytes);
}
