#pragma once
// The value line of one property row: choices first, the current value in the last field. Pure;
// any thread.
#include "dsp/Utilities.h"

#include <QString>
#include <QStringList>

#include <optional>

class PropertyValueLine {
public:
    // Comma text of fields. Besides what comma text always quotes (spaces, commas, double quotes,
    // control characters), every field that holds the decimal separator is quoted, so a number
    // written with a ',' separator stays one field. A lone empty field is written as "".
    static QString Join(const QStringList &fields, QChar decimalSeparator = LocaleDecimalSeparator());
    static QStringList Fields(const QString &line);
    // The last field; the empty text when the line has none.
    static QString Value(const QString &line);
    static std::optional<double> NumberValue(const QString &line,
                                             QChar decimalSeparator = LocaleDecimalSeparator());
    // The line with its last field replaced by value (appended to a line without fields), the
    // whole line written anew.
    static QString WithValue(const QString &line, const QString &value,
                             QChar decimalSeparator = LocaleDecimalSeparator());
};
