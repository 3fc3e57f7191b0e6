// Property descriptor and value lines: parsing, errors and comma-text round trips in both
// decimal-separator locales.
#include "framework/Propertydescriptor.h"
#include "framework/Propertyvalueline.h"

#include <QLocale>

#include <gtest/gtest.h>

namespace {

// Switches the default locale for one test.
class LocaleScope {
public:
    // Remembers the default locale before replacing it, and the destructor puts it back, so a
    // failed ASSERT that leaves a test early does not carry the locale into the next one.
    explicit LocaleScope(QLocale::Language language) : previous_(QLocale()) { QLocale::setDefault(QLocale(language)); }
    ~LocaleScope() { QLocale::setDefault(previous_); }

private:
    QLocale previous_;
};

}  // namespace

TEST(PropertyDescriptorTest, ReadsPresentFieldsAndDefaultsTheRest)
{
    LocaleScope english(QLocale::English);
    auto d = PropertyDescriptor::Parse(QStringLiteral("\"Name\""));
    ASSERT_TRUE(d);
    EXPECT_EQ(d->caption, QStringLiteral("Name"));
    EXPECT_EQ(d->type, ptNumber);
    EXPECT_EQ(d->decimals, 0);
    EXPECT_EQ(d->min, 0.0);
    EXPECT_EQ(d->max, 0.0);
    EXPECT_EQ(d->deferred, 0);
    EXPECT_TRUE(d->HasEditor());

    // After the caption come type, apply1, apply2 and deferred; min and max are the sixth and
    // seventh numbers, dependents, invert and enableIndex the ninth to eleventh, and the class
    // name follows them.
    d = PropertyDescriptor::Parse(QStringLiteral("\"Meas.Freq Mode\",1,1,0,0,0,0,0,0,1,1,1"));
    ASSERT_TRUE(d);
    EXPECT_EQ(d->caption, QStringLiteral("Meas.Freq Mode"));
    EXPECT_EQ(d->type, ptChoice);
    EXPECT_EQ(d->apply1, 1);
    EXPECT_EQ(d->dependents, 1);
    EXPECT_EQ(d->invert, 1);
    EXPECT_EQ(d->enableIndex, 1);

    d = PropertyDescriptor::Parse(QStringLiteral("\"TCP/IP Server port\",0,0,0,1,0,1,65535"));
    ASSERT_TRUE(d);
    EXPECT_EQ(d->deferred, 1);
    EXPECT_EQ(d->min, 1.0);
    EXPECT_EQ(d->max, 65535.0);

    d = PropertyDescriptor::Parse(QStringLiteral("\"\",17,0,1"));
    ASSERT_TRUE(d);
    EXPECT_TRUE(d->caption.isEmpty());
    EXPECT_EQ(d->type, ptSection);
    EXPECT_EQ(d->apply2, 1);

    d = PropertyDescriptor::Parse(QStringLiteral("\"Source\",4,0,0,0,0,0,0,0,0,0,0,TImpulseMeasureForm"));
    ASSERT_TRUE(d);
    EXPECT_EQ(d->className, QStringLiteral("TImpulseMeasureForm"));

    // dependents, invert and enableIndex are numbers truncated toward zero.
    d = PropertyDescriptor::Parse(QStringLiteral("\"X\",1,0,0,0,0,0,0,0,2.9,-1.7,1.2"));
    ASSERT_TRUE(d);
    // The inputs tell truncation from other roundings: 2.9 gives 2 and not 3, and -1.7 gives -1
    // where rounding down would give -2.
    EXPECT_EQ(d->dependents, 2);
    EXPECT_EQ(d->invert, -1);
    EXPECT_EQ(d->enableIndex, 1);

    // These types parse without error and only lack an editor, so the result can be dereferenced
    // directly.
    for (const char *line : {"\"X\",19", "\"X\",21", "\"X\",-1"})
        EXPECT_FALSE(PropertyDescriptor::Parse(QString::fromLatin1(line))->HasEditor()) << line;
}

TEST(PropertyDescriptorTest, AFieldOfTheWrongFormFailsWithTheConversionError)
{
    LocaleScope english(QLocale::English);
    struct Case {
        const char *line;
        const char *error;
    };
    // The expected text names the conversion that each place uses: the type is read as an integer,
    // the sixth and ninth numbers as floating point. A trailing comma makes an empty field, which
    // is an error, whereas a field left out altogether takes its default.
    const Case cases[] = {
        {"\"X\",1.5", "'1.5' is not a valid integer value"},
        {"\"X\",0,0,0,0,0,abc", "'abc' is not a valid floating point value"},
        {"\"X\",0,0,0,0,0,0,0,0,x", "'x' is not a valid floating point value"},
        {"\"X\",", "'' is not a valid integer value"},
        // A caption with a space written without quotes splits, and its second word is the type.
        {"Meas Freq,1", "'Freq' is not a valid integer value"},
    };
    for (const Case &c : cases) {
        QString error;
        EXPECT_FALSE(PropertyDescriptor::Parse(QString::fromLatin1(c.line), &error)) << c.line;
        EXPECT_EQ(error, QString::fromLatin1(c.error)) << c.line;
    }
}

TEST(PropertyDescriptorTest, WrittenDescriptorsReadBackInEitherLocale)
{
    PropertyDescriptor d;
    d.caption = QStringLiteral("Output Level [dBFS]");
    d.type = ptSlider;
    d.apply1 = 2;
    d.decimals = 1;
    // The fractions used here are exact in binary, so the values read back can be compared for
    // equality.
    d.min = -100.5;
    d.max = 0.25;
    d.scale = 1.5;
    d.className = QStringLiteral("TAnalyzerForm");
    for (QLocale::Language language : {QLocale::English, QLocale::German}) {
        // The scope spans both writing and reading, as text written with one decimal separator is
        // meant to be read under the same one.
        LocaleScope scope(language);
        const QString text = d.ToText();
        const auto back = PropertyDescriptor::Parse(text);
        ASSERT_TRUE(back) << text.toStdString();
        EXPECT_EQ(back->caption, d.caption);
        EXPECT_EQ(back->type, d.type);
        EXPECT_EQ(back->apply1, d.apply1);
        EXPECT_EQ(back->decimals, d.decimals);
        EXPECT_EQ(back->min, d.min);
        EXPECT_EQ(back->max, d.max);
        EXPECT_EQ(back->scale, d.scale);
        EXPECT_EQ(back->className, d.className);
    }
    LocaleScope german(QLocale::German);
    // Under the German locale the comma is both field separator and decimal separator. The quotes
    // keep "-0,5" one field; without them it would split into -0 and 5 and shift everything after
    // it.
    const auto read = PropertyDescriptor::Parse(QStringLiteral("\"L\",0,0,0,0,2,\"-0,5\",\"1,5\""));
    ASSERT_TRUE(read);
    EXPECT_EQ(read->min, -0.5);
    EXPECT_EQ(read->max, 1.5);
}

TEST(PropertyValueLineTest, CommitReplacesTheLastFieldAndRewritesTheLine)
{
    LocaleScope english(QLocale::English);
    const QString choice = QStringLiteral("\"Auto\",\"Manual\",\"Off\",2");
    EXPECT_EQ(PropertyValueLine::Value(choice), QStringLiteral("2"));
    // The line is built anew from its fields, so quotes that a field does not need disappear:
    // "Auto" comes back as Auto.
    EXPECT_EQ(PropertyValueLine::WithValue(choice, QStringLiteral("1")), QStringLiteral("Auto,Manual,Off,1"));
    EXPECT_EQ(PropertyValueLine::WithValue(QString(), QStringLiteral("5")), QStringLiteral("5"));
    // The quotes enclose the entire text, which makes it a single field despite its commas.
    // Replacing the last field therefore replaces everything, and one empty field is written as a
    // pair of quotes.
    EXPECT_EQ(PropertyValueLine::WithValue(QStringLiteral("\"Disabled,Enabled,\""), QStringLiteral("")),
              QStringLiteral("\"\""));
    EXPECT_EQ(PropertyValueLine::WithValue(QStringLiteral("Disabled,Enabled,1"), QStringLiteral("0")),
              QStringLiteral("Disabled,Enabled,0"));
    EXPECT_EQ(PropertyValueLine::WithValue(QStringLiteral("\"All files (*.*)|*.*\",\"a.txt\""),
                                           QStringLiteral("C:\\My Data\\b.txt")),
              QStringLiteral("\"All files (*.*)|*.*\",\"C:\\My Data\\b.txt\""));
    EXPECT_TRUE(PropertyValueLine::Value(QString()).isEmpty());
    EXPECT_TRUE(PropertyValueLine::Value(QStringLiteral("\"\"")).isEmpty());
    // A line without a number gives an empty result, which a caller can tell apart from a value of
    // 0.
    EXPECT_FALSE(PropertyValueLine::NumberValue(QString()));
    EXPECT_FALSE(PropertyValueLine::NumberValue(QStringLiteral("Auto,x")));
}

TEST(PropertyValueLineTest, FieldsHoldingTheDecimalSeparatorAreQuotedAndReadBack)
{
    {
        LocaleScope german(QLocale::German);
        EXPECT_EQ(PropertyValueLine::Join({QStringLiteral("1,5")}), QStringLiteral("\"1,5\""));
        EXPECT_EQ(PropertyValueLine::NumberValue(QStringLiteral("\"1,5\"")), 1.5);
        // FloatToText writes -2,25 in this locale, and the comma in it makes the quotes necessary
        // again when the line is rebuilt.
        const QString line = PropertyValueLine::WithValue(QStringLiteral("\"0,5\""), FloatToText(-2.25));
        EXPECT_EQ(line, QStringLiteral("\"-2,25\""));
        EXPECT_EQ(PropertyValueLine::NumberValue(line), -2.25);
    }
    LocaleScope english(QLocale::English);
    // The point separates no fields, yet 1.5 is quoted because it holds the English decimal
    // separator; the plain a is not.
    EXPECT_EQ(PropertyValueLine::Join({QStringLiteral("a"), QStringLiteral("1.5")}), QStringLiteral("a,\"1.5\""));
    EXPECT_EQ(PropertyValueLine::NumberValue(QStringLiteral("\"1.5\"")), 1.5);
}

TEST(PropertyValueLineTest, JoinedFieldsSplitBackUnchanged)
{
    // The hard cases are a lone empty field, which must not turn into no fields at all, empty
    // fields at the end, quotes inside a field, and line breaks or tabs.
    const QList<QStringList> cases = {
        {QStringLiteral("Auto"), QStringLiteral("Manual"), QStringLiteral("1")},
        {QStringLiteral("")},
        {QStringLiteral("a"), QStringLiteral(""), QStringLiteral("")},
        {QStringLiteral("He said \"hi\""), QStringLiteral("x,y")},
        {QStringLiteral("Tahoma"), QStringLiteral("3"), QStringLiteral("10")},
        {QStringLiteral("line\none"), QStringLiteral("tab\there")},
        {QStringLiteral("0.5"), QStringLiteral("1,25"), QStringLiteral("-3")},
    };
    // Quoting depends on the decimal separator, so each list has to survive under both the point
    // and the comma.
    for (QLocale::Language language : {QLocale::English, QLocale::German}) {
        LocaleScope scope(language);
        for (const QStringList &fields : cases) {
            const QString line = PropertyValueLine::Join(fields);
            EXPECT_EQ(PropertyValueLine::Fields(line), fields) << line.toStdString();
        }
    }
}
