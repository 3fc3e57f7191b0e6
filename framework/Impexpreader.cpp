#include "framework/Impexpreader.h"

#include "dsp/Utilities.h"
#include "framework/Impexptext.h"
#include "platform/Regularfile.h"

#include <QFile>

#include <cmath>
#include <limits>

namespace {

QString FormatError()
{
    return QStringLiteral("The specified file cannot be imported!\nCheck file format and retry");
}

// One trimmed field as a float; nullopt when it is no number or out of the float's range.
std::optional<float> FieldValue(const QString &field, QChar decimal)
{
    const std::optional<double> value = TextToFloat(TrimBlanks(field), decimal);
    if (!value || std::fabs(*value) > std::numeric_limits<float>::max())
        return std::nullopt;
    return static_cast<float>(*value);
}

// Reads one line without its line end into line. False at the end of the data; error is set
// when the line is too long or the device fails. A UTF-8 byte-order mark before the first line
// is passed over, as correction files allow it.
bool ReadLine(QIODevice &device, QString &line, QString &error, bool &first)
{
    QByteArray bytes;
    switch (ReadTextLine(device, bytes)) {
    case TextLineResult::End:
        return false;
    case TextLineResult::Failed:
        error = QStringLiteral("The specified file cannot be read!\n") + device.errorString();
        return false;
    case TextLineResult::TooLong:
        error = FormatError();
        return false;
    case TextLineResult::Line:
        break;
    }
    if (first && bytes.startsWith("\xEF\xBB\xBF"))
        bytes.remove(0, 3);
    first = false;
    line = FromWindows1252(bytes);
    return true;
}

} // namespace

bool ReadTraceFile(const QString &fileName, const impexpdata &data, TImportedTrace &trace, QString &error)
{
    trace = TImportedTrace();
    QFile file(fileName);
    // A device or pipe could block or feed lines without end: only regular files are read.
    if (!OpenRegularFile(file)) {
        error = QStringLiteral("The specified file cannot be opened!\n") + fileName;
        return false;
    }
    return ReadTraceText(file, data, trace, error);
}

bool ReadTraceText(QIODevice &device, const impexpdata &data, TImportedTrace &trace, QString &error)
{
    trace = TImportedTrace();
    const bool fixed = data.fieldType == 1;
    const QString separator = ImpexpSeparatorString(data);
    if (!fixed && separator.isEmpty()) {
        error = QStringLiteral("Warning!\nthe fields separator needs at least one character");
        return false;
    }
    const QChar decimal = ImpexpDecimalSeparator(data.decimalSeparator);
    const bool ticked[3] = {data.dataX == 1, data.dataYa == 1, data.dataYb == 1};
    const quint32 widths[3] = {data.sizeX, data.sizeYa, data.sizeYb};
    std::vector<float> *arrays[3] = {&trace.x, &trace.a, &trace.b};

    const auto fail = [&](const QString &message) {
        trace = TImportedTrace();
        error = message;
        return false;
    };

    QString line;
    bool first = true;
    error.clear();
    if (data.header == 1) {
        for (quint32 i = 0; i < data.headerRows && ReadLine(device, line, error, first); ++i) {
        }
    }
    while (error.isEmpty() && ReadLine(device, line, error, first)) {
        if (TrimBlanks(line).isEmpty())
            continue;
        if (fixed)
            line = TrimBlanks(line);
        float values[3] = {0.0f, 0.0f, 0.0f};
        qsizetype position = 0;
        for (int c = 0; c < 3; ++c) {
            if (!ticked[c])
                continue;
            QString field;
            if (fixed) {
                field = line.mid(position, widths[c]);
                position += widths[c];
            } else {
                const qsizetype end = line.indexOf(separator, position);
                field = end < 0 ? line.mid(position) : line.mid(position, end - position);
                position = end < 0 ? line.size() : end + separator.size();
            }
            const std::optional<float> value = FieldValue(field, decimal);
            if (!value)
                return fail(FormatError());
            values[c] = *value;
        }
        for (int c = 0; c < 3; ++c)
            arrays[c]->push_back(values[c]);
    }
    if (!error.isEmpty())
        return fail(error);
    if (trace.x.size() < 2)
        return fail(QStringLiteral("The specified file cannot be imported!\nit holds fewer than two data lines"));
    return true;
}
