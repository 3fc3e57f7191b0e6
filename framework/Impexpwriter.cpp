/*
 * Builds the text of a trace export in memory and writes it to a file as a separate last step. The
 * text carries LF line ends until WriteExportFile turns each into CR LF and encodes the result, so
 * ExportText must not pass a CR LF on. File names and dialog filters are worked out from strings
 * alone, without a look at the disk.
 */
#include "framework/Impexpwriter.h"

#include "framework/Impexptext.h"
#include "platform/Atomicfile.h"

#include <algorithm>
#include <cmath>

QString FormatTraceValue(float value, QChar decimalSeparator)
{
    if (std::isnan(value))
        return QStringLiteral("NAN");
    if (std::isinf(value))
        return value > 0 ? QStringLiteral("INF") : QStringLiteral("-INF");
    // QString::number writes '.' whatever the locale, so the mark is exchanged last. -0.0004
    // becomes "-0.000", has no digit from 1 to 9 and loses its sign, while -0.0006 stays "-0.001".
    QString text = QString::number(static_cast<double>(value), 'f', 3);
    // A value that rounds to zero carries no sign.
    if (text.startsWith(u'-')
        && std::none_of(text.cbegin(), text.cend(), [](QChar c) { return c >= u'1' && c <= u'9'; }))
        text.remove(0, 1);
    text.replace(u'.', decimalSeparator);
    return text;
}

QString ExportText(const impexpdata &data, const TTraceSource &source)
{
    const QChar decimal = ImpexpDecimalSeparator(data.decimalSeparator);
    const bool fixed = data.fieldType == 1;
    const QString separator = fixed ? QString() : ImpexpSeparatorString(data);

    struct Column {
        std::span<const float> values;
        quint32 width;
    };
    std::vector<Column> columns;
    // A lastIndex of -1 gives no rows. Each column taken below lowers the count to its own length:
    // lastIndex 9 with an array of 8 values gives 8 rows.
    qsizetype rows = std::max(source.lastIndex + 1, 0);
    const auto take = [&](qint32 ticked, std::span<const float> values, quint32 width) {
        if (ticked != 1 || values.empty())
            return;
        columns.push_back({values, width});
        rows = std::min<qsizetype>(rows, static_cast<qsizetype>(values.size()));
    };
    take(data.dataX, source.x, data.sizeX);
    take(data.dataYa, source.a, data.sizeYa);
    // Yb ends the fixed line and is never padded.
    take(data.dataYb, source.b, 0);
    // Without columns the count would still be lastIndex + 1, and the export would end in that
    // many blank lines.
    if (columns.empty())
        rows = 0;

    QString text;
    if (data.header == 1) {
        QString header = data.headerText;
        // Folded to LF first, or WriteExportFile would turn each CR LF into CR CR LF.
        header.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
        if (!fixed && !separator.isEmpty() && header.endsWith(separator))
            header.chop(separator.size());
        text += header;
        text += u'\n';
    }
    for (qsizetype i = 0; i < rows; ++i) {
        for (std::size_t c = 0; c < columns.size(); ++c) {
            const QString value = FormatTraceValue(columns[c].values[static_cast<std::size_t>(i)], decimal);
            if (fixed) {
                text += value.leftJustified(columns[c].width, u' ');
            } else {
                if (c > 0)
                    text += separator;
                text += value;
            }
        }
        text += u'\n';
    }
    return text;
}

QString ExportFileName(const QString &chosen, const QString &extension)
{
    if (extension.isEmpty())
        return chosen;
    const QString dotted = u'.' + extension;
    const qsizetype slash = std::max(chosen.lastIndexOf(u'/'), chosen.lastIndexOf(u'\\'));
    const qsizetype dot = chosen.lastIndexOf(u'.');
    // A dot before the last slash belongs to a folder name and is no extension.
    const QString current = dot > slash ? chosen.mid(dot) : QString();
    // Mixed case does not count: with the extension "txt", "run.TXT" stays as it is and "run.Txt"
    // becomes "run.Txt.txt".
    if (current == dotted || current == dotted.toUpper())
        return chosen;
    return chosen + dotted;
}

QString SuggestedExportName(const QString &caption)
{
    const qsizetype slash = std::max(caption.lastIndexOf(u'/'), caption.lastIndexOf(u'\\'));
    const QString name = caption.mid(slash + 1);
    const qsizetype dot = name.lastIndexOf(u'.');
    if (dot < 0 || dot + 1 >= name.size())
        return QString();
    // For "run.ixo.ixo" the last dot gives ".ixo", and its first occurrence cuts the name to
    // "run".
    return name.left(name.indexOf(name.mid(dot)));
}

QString ExportFileFilter(const QString &extension)
{
    if (extension.isEmpty())
        return QStringLiteral("Text file (*.txt);;cvs file (*.cvs);;All files (*.*)");
    return QStringLiteral("%1 files (*.%2);;All files (*.*)").arg(extension.toUpper(), extension);
}

QString ImportFileFilter(const QString &extension)
{
    if (extension.isEmpty())
        return QString();
    return ExportFileFilter(extension);
}

bool WriteExportFile(const QString &fileName, const QString &text, QString &error)
{
    QString crlf = text;
    crlf.replace(u'\n', QStringLiteral("\r\n"));
    const QByteArray bytes = ToWindows1252(crlf);
    return TAtomicFile::Write(fileName, bytes, &error);
}
