#pragma once
// TJsonWriter: one compact JSON object written member by member, the keys in the order they are
// added (a QJsonObject sorts its keys, which the measurement results and the operator panel's
// replies cannot have). No white space anywhere; UTF-8 text.
//
// Values:
// - texts are escaped as JSON requires: '"', '\\' and the control characters below 0x20 (as \b \f
//   \n \r \t or \u00XX); everything else, non-ASCII included, is written as it stands;
// - numbers: a whole number of magnitude below 1e15 in plain decimal ("50", "-1", "0"; -0 is "0"),
//   any other real in the general format with at most 15 significant digits and a point
//   ("7.98765432109877", "1.5e-05", "1e+20"), never depending on the locale;
// - a number that is not finite (NaN, infinity) is written as null, and Finite() turns false: a
//   result holding such a value must not pass as if it were measured;
// - raw members take text that already is JSON (a nested object or an array of objects).
//
// Keys are not checked for repeats. Pure; one writer belongs to one thread at a time.
#include <QByteArray>
#include <QString>
#include <QtGlobal>

class TJsonWriter
{
public:
    void AddString(const QString &key, const QString &text);
    void AddNumber(const QString &key, double value);
    void AddInteger(const QString &key, qint64 value);
    void AddBool(const QString &key, bool value);
    void AddNull(const QString &key);
    // json is inserted as it stands; the caller vouches that it is one JSON value.
    void AddRaw(const QString &key, const QByteArray &json);

    // The object so far, "{...}"; "{}" when nothing was added.
    QByteArray Text() const;
    // False once a non-finite number was added.
    bool Finite() const { return finite_; }
    bool IsEmpty() const { return members_.isEmpty(); }

    // The pieces, for callers that build JSON text of their own.
    static QByteArray String(const QString &text);
    // null for a value that is not finite.
    static QByteArray Number(double value);

private:
    void Key(const QString &key);

    QByteArray members_;
    bool finite_ = true;
};
