// The ordered JSON writer: keys in the order added, compact text, numbers as the measurement results
// and the operator panel's replies write them, texts escaped, non-finite numbers as null.
#include "dsp/Jsonwriter.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

TEST(JsonWriter, KeysStayInTheOrderAdded)
{
    TJsonWriter empty;
    EXPECT_EQ(empty.Text(), QByteArray("{}"));
    EXPECT_TRUE(empty.IsEmpty());

    TJsonWriter w;
    // The keys are deliberately not in alphabetical order, so a writer that sorted them would
    // fail.
    w.AddString(QStringLiteral("Zulu"), QStringLiteral("last letter"));
    w.AddInteger(QStringLiteral("Alpha"), 50);
    w.AddNumber(QStringLiteral("Mike"), 0.5);
    w.AddBool(QStringLiteral("Bravo"), true);
    w.AddNull(QStringLiteral("Echo"));
    w.AddRaw(QStringLiteral("List"), QByteArrayLiteral("[{\"a\":1},{\"b\":2}]"));
    const QByteArray text = w.Text();
    // The bytes are compared because QJsonObject sorts its keys, so the parsed object below can
    // only show that the text is valid JSON. The raw list must appear unquoted and unchanged.
    EXPECT_EQ(text, QByteArray("{\"Zulu\":\"last letter\",\"Alpha\":50,\"Mike\":0.5,\"Bravo\":true,\"Echo\":null,"
                               "\"List\":[{\"a\":1},{\"b\":2}]}"));
    QJsonParseError error;
    const QJsonDocument parsed = QJsonDocument::fromJson(text, &error);
    EXPECT_EQ(error.error, QJsonParseError::NoError);
    EXPECT_EQ(parsed.object().value(QStringLiteral("Alpha")).toInt(), 50);
    EXPECT_TRUE(w.Finite());
}

TEST(JsonWriter, NumbersAreWholeOrFifteenDigitsWithAPointWhateverTheLocale)
{
    const QLocale previous;
    // German writes a decimal comma, so a writer that followed the default locale would give 52,25
    // and break the JSON.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    // Fifteen significant digits are the limit: 999999999999999 is still written out, while 1e15
    // needs sixteen and turns to an exponent. Negative zero loses its sign.
    const struct {
        double value;
        const char *text;
    } cases[] = {
        {50, "50"},
        {-1, "-1"},
        {0, "0"},
        {-0.0, "0"},
        {8.0, "8"},
        {52.25, "52.25"},
        {0.1, "0.1"},
        {1.0 / 3, "0.333333333333333"},
        {-7.987654321098765, "-7.98765432109877"},
        {1.5e-5, "1.5e-05"},
        {999999999999999, "999999999999999"},
        {1e15, "1e+15"},
        {1e20, "1e+20"},
        {123456.789, "123456.789"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(TJsonWriter::Number(c.value), QByteArray(c.text)) << c.text;
        TJsonWriter w;
        w.AddNumber(QStringLiteral("v"), c.value);
        // The reference is the text, not the value, since fifteen digits do not always restore a
        // double: 1.0 / 3 comes back as 0.333333333333333.
        EXPECT_EQ(QJsonDocument::fromJson(w.Text()).object().value(QStringLiteral("v")).toDouble(),
                  std::stod(c.text))
            << c.text;
    }
    // The default locale is process-wide, so leaving it German could affect later tests.
    QLocale::setDefault(previous);
}

TEST(JsonWriter, NonFiniteNumbersAreNullAndMarkTheObject)
{
    for (const double bad : {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                             -std::numeric_limits<double>::infinity()}) {
        TJsonWriter w;
        w.AddNumber(QStringLiteral("Fs"), 50);
        // The flag must still be true after a finite number, so that the change below is due to
        // the bad one alone.
        EXPECT_TRUE(w.Finite());
        w.AddNumber(QStringLiteral("Qes"), bad);
        EXPECT_FALSE(w.Finite());
        // JSON has no notation for NaN or infinity; null keeps the key and leaves the text
        // parseable.
        EXPECT_EQ(w.Text(), QByteArray("{\"Fs\":50,\"Qes\":null}"));
    }
}

TEST(JsonWriter, TextsAreEscaped)
{
    TJsonWriter w;
    // The key holds quotes too, so keys must be escaped as well as values.
    w.AddString(QStringLiteral("say \"hi\""), QStringLiteral("C:\\set\\a.ixm\nline\ttab\x01 5 \u00b5F"));
    const QByteArray text = w.Text();
    EXPECT_EQ(text, QByteArray("{\"say \\\"hi\\\"\":\"C:\\\\set\\\\a.ixm\\nline\\ttab\\u0001 5 \xc2\xb5" "F\"}"));
    const QJsonObject parsed = QJsonDocument::fromJson(text).object();
    EXPECT_EQ(parsed.value(QStringLiteral("say \"hi\"")).toString(),
              QStringLiteral("C:\\set\\a.ixm\nline\ttab\x01 5 \u00b5F"));
}
