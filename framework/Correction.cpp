#include "framework/Correction.h"

#include "dsp/Common.h"
#include "dsp/Utilities.h"
#include "framework/Baseixoinstr_frm.h"

#include <QFile>

#include <cmath>

const QString CorrectionFileErrorText = QStringLiteral(
    "An error has occurred while reading correction file.\n\nThe file doen't contain the expected data and "
    "will be ignored.\nPlease check file format and try again.");

namespace {

struct record {
    int numbers = 0;
    float frequency = 0.0f;
    float level = 0.0f;
};

// A field as a number the table can hold (finite as a float), or nothing.
std::optional<float> FieldNumber(const QString &field, QChar decimal)
{
    const std::optional<double> value = TextToFloat(field.trimmed(), decimal);
    if (!value || !std::isfinite(float(*value)))
        return std::nullopt;
    return float(*value);
}

QString WithoutQualifier(QString field, QChar qualifier)
{
    if (qualifier.isNull())
        return field;
    for (qsizetype at = field.indexOf(qualifier); at >= 0; at = field.indexOf(qualifier)) {
        if (at == 0)
            field.remove(0, 1);
        else
            field.truncate(at);
    }
    return field;
}

// The first two numbers of a line. The whole rest of the line is one field when it reads as a
// number (so "100,5" with a comma for both is one number); otherwise fields end at the separator,
// and what follows the last separator is a field too.
record ParseLine(const QString &line, QChar separator, QChar qualifier, QChar decimal)
{
    record r;
    QString rest = line;
    for (bool last = false; !last;) {
        QString field;
        const qsizetype at = rest.indexOf(separator);
        if (IsNumberText(rest.trimmed(), decimal) || at < 0) {
            field = rest;
            last = true;
        } else {
            field = rest.left(at);
            rest = rest.mid(at + 1);
        }
        const std::optional<float> number = FieldNumber(WithoutQualifier(field, qualifier), decimal);
        if (!number)
            continue;
        ++r.numbers;
        if (r.numbers == 1)
            r.frequency = *number;
        else if (r.numbers == 2)
            r.level = *number;
    }
    return r;
}

}  // namespace

correctiontable ReadCorrectionFile(const QString &fileName, int skipLines, int fieldSeparator, int qualifier,
                                   int decimalSeparator, bool reportErrors)
{
    correctiontable table;
    if (fileName.isEmpty() || fieldSeparator < 0 || fieldSeparator >= int(FieldSeparators.size()))
        return table;
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        return table;
    const QChar separator = FieldSeparators[std::size_t(fieldSeparator)].front();
    const QChar quote = qualifier == 1 ? QChar(u'\'') : qualifier == 2 ? QChar(u'"') : QChar();
    const QChar decimal = decimalSeparator == 1   ? QChar(u',')
                          : decimalSeparator == 2 ? QChar(u'.')
                                                  : LocaleDecimalSeparator();
    bool firstLine = true;
    int skipped = 0;
    int lineNumber = 0;
    while (!file.atEnd()) {
        QByteArray bytes = file.readLine();
        ++lineNumber;
        if (bytes.isEmpty() && file.error() != QFileDevice::NoError)
            break;
        if (firstLine && bytes.startsWith("\xEF\xBB\xBF"))
            bytes.remove(0, 3);
        firstLine = false;
        while (bytes.endsWith('\n') || bytes.endsWith('\r'))
            bytes.chop(1);
        if (skipped < skipLines) {
            ++skipped;
            continue;
        }
        const QString line = QString::fromLatin1(bytes);
        if (line.trimmed().isEmpty())
            continue;
        const record r = ParseLine(line, separator, quote, decimal);
        if (r.numbers == 0) {
            if (!reportErrors)
                continue;
            table = correctiontable();
            table.failed = true;
            table.failedLine = lineNumber;
            return table;
        }
        table.frequencies.push_back(r.frequency);
        table.levels.push_back(r.level);
    }
    return table;
}

int LoadCorrectionFile(TBaseIxoInstrumentForm &form, const QString &fileName, int skipLines,
                       int fieldSeparator, int qualifier, int decimalSeparator, bool reportErrors)
{
    {
        auto d = form.Data();
        std::vector<float>().swap(d->correctionFrequencies);
        std::vector<float>().swap(d->correctionLevels);
    }
    correctiontable table =
        ReadCorrectionFile(fileName, skipLines, fieldSeparator, qualifier, decimalSeparator, reportErrors);
    if (table.failed)
        throw std::runtime_error(CorrectionFileErrorText.toStdString());
    const int count = int(table.frequencies.size());
    auto d = form.Data();
    d->correctionFrequencies = std::move(table.frequencies);
    d->correctionLevels = std::move(table.levels);
    return count;
}
