#include "sequencer/Seqfile.h"

#include "framework/Impexptext.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QtEndian>

namespace {

void AppendInt32(QByteArray &bytes, qint32 value)
{
    char le[4];
    qToLittleEndian(value, le);
    bytes.append(le, 4);
}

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
    content.count = Int32At(bytes, 0);
    if (content.count <= 0)
        return content;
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
        if (length < 0 || length > bytes.size() - at) {
            content.error = QStringLiteral("Line %1 of %2 is damaged: its length %3 does not fit the file.")
                                .arg(i + 1)
                                .arg(content.count)
                                .arg(length);
            return content;
        }
        QByteArray text = bytes.mid(at, length);
        at += length;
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
    if (lines.size() > MaxSequenceFileLines) {
        if (error)
            *error = QStringLiteral("A sequence file holds at most %1 lines.").arg(MaxSequenceFileLines);
        return false;
    }
    const QByteArray bytes = EncodeSequenceFile(lines);
    QSaveFile file(fileName);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
        if (error)
            *error = QStringLiteral("Unable to write %1: %2").arg(Native(fileName), file.errorString());
        return false;
    }
    return true;
}

SequenceFileContent ReadSequenceFile(const QString &fileName)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly)) {
        SequenceFileContent content;
        content.error = QStringLiteral("Unable to open %1: %2").arg(Native(fileName), file.errorString());
        return content;
    }
    // The count and every length are checked against what was read; a file larger than any
    // sequence is refused before it is read whole.
    constexpr qint64 MaxBytes = qint64(1) << 30;
    if (file.size() > MaxBytes) {
        SequenceFileContent content;
        content.error = QStringLiteral("%1 is too large to be a sequence file.").arg(Native(fileName));
        return content;
    }
    return DecodeSequenceFile(file.readAll());
}
