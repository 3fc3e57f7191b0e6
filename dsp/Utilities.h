// Reading and writing the program's number texts, comma text and sequence-step arguments.
// Every function is pure and reentrant (any thread) and never throws: a text that cannot be read gives
// an empty optional. The decimal separator defaults to the user's locale, read at each call; code that
// works with another separator for a while (trace export and import, correction files) passes it.
#pragma once

#include <QChar>
#include <QString>
#include <QStringList>

#include <optional>

// The decimal separator of the current default QLocale.
QChar LocaleDecimalSeparator();

// The program's text-to-number conversion: optional spaces, an optional sign, decimal digits with at
// most one decimal separator and at least one digit, an optional exponent ('E' or 'e', optional sign,
// digits), optional spaces. No thousands separators. Out of the double's range gives nothing; a value
// too small for it gives 0.
std::optional<double> TextToFloat(const QString &text, QChar decimalSeparator = LocaleDecimalSeparator());

// General number format: 15 significant digits, no trailing zeros, the separator only with decimals;
// fixed notation for 0 and magnitudes from 0.0001 up to below 1E15, else "2.2E-6", "1E15".
QString FloatToText(double value, QChar decimalSeparator = LocaleDecimalSeparator());

// value rounded to `decimals` decimals (0 .. 15) and written in the general number format, so that a
// read-out shows the precision its quantity has: -17.7999992370605 with one decimal is "-17.8".
QString RoundedText(double value, int decimals, QChar decimalSeparator = LocaleDecimalSeparator());

// True exactly when TextToFloat accepts the text.
bool IsNumberText(const QString &text, QChar decimalSeparator = LocaleDecimalSeparator());

// Keystroke filter of numeric edit fields: returns the key to keep or 0 to swallow it. Digits,
// backspace (8), Ctrl+X (24) and the prefix letters p n u m k K M pass; the decimal separator and '-'
// pass only while the whole current text holds none.
char FilterNumberKey(char key, const QString &text, QChar decimalSeparator = LocaleDecimalSeparator());

// Turns a typed number that may end in an SI prefix (p n u m k K M; m is milli, M mega) into a plain
// number text in the general format: "10k" gives "10000", "2.2u" gives "2.2E-6". A sign before the
// exponent moves to the front ("5-" is -5). The empty text stays empty; anything else that is not a
// number gives nothing.
std::optional<QString> ExpandSiPrefix(const QString &text, QChar decimalSeparator = LocaleDecimalSeparator());

// Comma text: commas separate fields; outside double quotes spaces and control characters separate
// too; a quoted field may hold commas and spaces and doubles its inner quotes; a comma that ends the
// text adds an empty field; the empty text has no field.
QStringList SplitCommaText(const QString &text);
// The inverse: SplitCommaText(JoinCommaText(fields)) == fields.
QString JoinCommaText(const QStringList &fields);

// Field `index` (0-based; negative means the last) of a comma text as a number. A missing field or
// one that is not a number gives nothing.
std::optional<double> CommaFieldAsFloat(const QString &text, int index,
                                        QChar decimalSeparator = LocaleDecimalSeparator());

// Field `index` (0-based; negative means the last, or "" when there is none) of a comma text, with one
// more leading and one more trailing double quote removed ("""Lin""" gives Lin). The empty text gives
// ""; an index past the last field gives nothing.
std::optional<QString> CommaFieldAsText(const QString &text, int index);

// Argument `index` (1-based; 0, negative or past the end means the last) of a sequence step's argument
// text, exactly as written, quotes included. A ';' ends an argument when it follows a closing quote or
// a number (digit, '-', decimal separator) that stands alone; inside a quoted text, or after a space
// or an unquoted word, it belongs to the argument.
QString GetCommandArgument(const QString &text, int index, QChar decimalSeparator = LocaleDecimalSeparator());

// Measures a text whose lines end in CR LF for the message box. Mode 1: the number of CR LF pairs.
// Mode 2: the longest line, counted with one extra character for the first and last line and two for
// a middle one. Any other mode gives 0.
int CountTextLines(const QString &text, int mode);
