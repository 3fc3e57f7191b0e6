// Fuzz entry of the formats file: the bytes are the file. It is read or refused without a fault; a
// refused file is never written; in a file that reads, every format loads, and a format saved from
// one loads back to settings that save and load again unchanged.
#include "framework/Formats.h"

#include <QFile>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

bool Same(const TFormatSettings &a, const TFormatSettings &b)
{
    return a.fileType == b.fileType && a.destination == b.destination && a.header == b.header
           && a.headerRows == b.headerRows && a.headerText == b.headerText && a.fieldSeparator == b.fieldSeparator
           && a.separatorCount == b.separatorCount && a.decimalSeparator == b.decimalSeparator
           && a.extension == b.extension && a.dataX == b.dataX && a.dataYa == b.dataYa && a.dataYb == b.dataYb
           && a.sizeX == b.sizeX && a.sizeYa == b.sizeYa && a.sizeYb == b.sizeYb;
}

QByteArray Contents(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    static QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Formats.xml"));
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
            std::abort();
    }
    QStringList names;
    QString error;
    TFormatSettings settings;
    if (!LoadFormatNames(path, names, error)) {
        if (SaveFormat(path, QStringLiteral("fuzz"), settings, error) || Contents(path) != bytes)
            std::abort();
        return 0;
    }
    for (qsizetype i = 0; i < names.size() && i < 8; ++i)
        if (!LoadFormat(path, names[i], settings, error))
            std::abort();
    TFormatSettings back, again;
    if (!SaveFormat(path, QStringLiteral("fuzz"), settings, error) || !LoadFormat(path, QStringLiteral("fuzz"), back, error)
        || !SaveFormat(path, QStringLiteral("fuzz2"), back, error)
        || !LoadFormat(path, QStringLiteral("fuzz2"), again, error) || !Same(back, again))
        std::abort();
    return 0;
}
