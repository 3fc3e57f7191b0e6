/*
 * Checks the text helpers that turn user input into numbers and back, split and join
 * comma-separated fields, pick command arguments and count lines, and then the shared constants
 * and overlay colours. Nearly every test walks a table of inputs and expected results, with an
 * empty optional standing for input that must be refused. The decimal separator is passed in
 * explicitly, so those results do not depend on the machine's locale; one test swaps the
 * process-wide default locale instead and puts it back. The colour checks at the end compute their
 * own colour distance, so that the table is judged by visibility as well as by value.
 */
#include "dsp/Common.h"
#include "dsp/Utilities.h"

#include <QLocale>
#include <QRegularExpression>
#include <QSet>

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>

namespace {

// An empty value means that the text is not a number, which both the parser and the yes/no check
// have to report.
struct NumberCase
{
    const char *text;
    char separator;
    std::optional<double> value;
};

TEST(UtilitiesTest, TextToFloatAndIsNumberTextAgree)
{
    // The rows pin the edges of the grammar. Spaces around a number are accepted, but a tab or an
    // inner space is not. The other separator is refused rather than skipped, so "1,000" does not
    // become 1000. A value too small for a double becomes 0 (1E-400), while one too large (1E400)
    // is no number at all.
    const NumberCase cases[] = {
        {"1e3", '.', 1000},       {"1E3", '.', 1000},     {"-0.25E-2", '.', -0.0025}, {"+7", '.', 7},
        {" 2 ", '.', 2},          {".5", '.', 0.5},       {"5.", '.', 5},             {"1,5", ',', 1.5},
        {"1E-400", '.', 0},       {"", '.', {}},          {"-", '.', {}},             {"+", '.', {}},
        {".", '.', {}},           {"E", '.', {}},         {"1E+", '.', {}},           {"1-2", '.', {}},
        {"1.2.3", '.', {}},       {"12a", '.', {}},       {"5k", '.', {}},            {"1.5", ',', {}},
        {"1,000", '.', {}},       {"\t2", '.', {}},       {"1 2", '.', {}},           {"1E400", '.', {}},
        {"1E99999999999999999999", '.', {}},
    };
    for (const NumberCase &c : cases) {
        SCOPED_TRACE(c.text);
        const QChar separator = QChar::fromLatin1(c.separator);
        const auto value = TextToFloat(QString::fromLatin1(c.text), separator);
        // This has to be an assertion that ends the test, because the comparison below
        // dereferences both optionals.
        ASSERT_EQ(value.has_value(), c.value.has_value());
        if (value) {
            EXPECT_DOUBLE_EQ(*value, *c.value);
        }
        // The check used while validating must give the same verdict as the parser, or a text
        // could be accepted and then fail to convert.
        EXPECT_EQ(IsNumberText(QString::fromLatin1(c.text), separator), c.value.has_value());
    }
}

TEST(UtilitiesTest, FloatToTextUsesGeneralFormat)
{
    // The expected texts carry at most 15 significant digits, which is why 0.1 + 0.2 reads 0.3 and
    // 999999999999999.9 rounds up to 1E15. Plain notation holds from 0.0001 up to below 1E15;
    // outside that range an exponent appears without a plus sign or leading zeros. Negative zero
    // loses its sign.
    const struct
    {
        double value;
        char separator;
        const char *text;
    } cases[] = {
        {0, '.', "0"},
        {-0.0, '.', "0"},
        {100, '.', "100"},
        {0.1 + 0.2, '.', "0.3"},
        {-1.5, ',', "-1,5"},
        {0.0001, '.', "0.0001"},
        {0.00009, '.', "9E-5"},
        {-2.5e-7, ',', "-2,5E-7"},
        {123456789012345, '.', "123456789012345"},
        {1e15, '.', "1E15"},
        {999999999999999.9, '.', "1E15"},
        {123456789012345678.0, '.', "1.23456789012346E17"},
        {1e100, '.', "1E100"},
        {std::numeric_limits<double>::infinity(), '.', "INF"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(FloatToText(c.value, QChar::fromLatin1(c.separator)), QString::fromLatin1(c.text)) << c.value;
}

TEST(UtilitiesTest, ExpandSiPrefix)
{
    // Case matters only between M (times 1000000) and m (divided by 1000); k and K both mean 1000.
    // The prefix combines with an exponent, so 1E-3k is 0.001 x 1000 = 1. A trailing minus is
    // moved to the front, and 1E308M is refused because the product no longer fits a double. Small
    // results use the same notation as FloatToText: 0.05m gives 5E-5.
    const struct
    {
        const char *text;
        char separator;
        // Empty when the text must be refused; otherwise the number written out with the same
        // separator as the input.
        std::optional<const char *> expanded;
    } cases[] = {
        {"10k", '.', "10000"},
        {"7K", '.', "7000"},
        {"2M", '.', "2000000"},
        {"5k", '.', "5000"},
        {"2.2u", '.', "2.2E-6"},
        {"3u", '.', "3E-6"},
        {"3n", '.', "3E-9"},
        {"1p", '.', "1E-12"},
        {"-5m", '.', "-0.005"},
        {"0.1m", '.', "0.0001"},
        {"0.05m", '.', "5E-5"},
        {"1E-3k", '.', "1"},
        {"1e3", '.', "1000"},
        {"1E3", '.', "1000"},
        {"5-", '.', "-5"},
        {" 12 ", '.', "12"},
        {"1,5k", ',', "1500"},
        {"2,2u", ',', "2,2E-6"},
        {"", '.', ""},
        {"abc", '.', {}},
        {"   ", '.', {}},
        {"-", '.', {}},
        {"1.2.3", '.', {}},
        {"12a", '.', {}},
        {"1k5", '.', {}},
        {"5kk", '.', {}},
        {"1 2", '.', {}},
        {"1E", '.', {}},
        {"1.5", ',', {}},
        {"1E308M", '.', {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        const auto expanded = ExpandSiPrefix(QString::fromLatin1(c.text), QChar::fromLatin1(c.separator));
        ASSERT_EQ(expanded.has_value(), c.expanded.has_value());
        if (expanded) {
            EXPECT_EQ(*expanded, QString::fromLatin1(*c.expanded));
        }
    }
}

TEST(UtilitiesTest, FilterNumberKey)
{
    // The filter sees the key and the present text but no cursor position, so a minus is accepted
    // after "12"; ExpandSiPrefix later reads such a trailing minus as a sign. A second separator
    // or a second minus is dropped, and the minus of an exponent counts as the first. The letter E
    // cannot be typed, although the parser understands it. Control codes 8 and 24 pass, 3 and 22
    // do not.
    const struct
    {
        char key;
        const char *text;
        char separator;
        bool kept;
    } cases[] = {
        {'5', "", '.', true},     {'.', "12", '.', true},   {'.', "1.2", '.', false}, {',', "1", ',', true},
        {',', "1,", ',', false},  {',', "1", '.', false},   {'-', "12", '.', true},   {'-', "5-", '.', false},
        {'-', "1E-3", '.', false}, {8, "1.2", '.', true},    {24, "", '.', true},      {3, "", '.', false},
        {22, "", '.', false},     {'E', "1", '.', false},   {'e', "1", '.', false},   {'+', "", '.', false},
        {' ', "", '.', false},    {'x', "", '.', false},    {'M', "", '.', true},     {'K', "", '.', true},
        {'k', "", '.', true},     {'m', "", '.', true},     {'n', "", '.', true},     {'p', "", '.', true},
        {'u', "", '.', true},
    };
    for (const auto &c : cases) {
        const char result = FilterNumberKey(c.key, QString::fromLatin1(c.text), QChar::fromLatin1(c.separator));
        // A dropped key comes back as 0. The key is printed as a number because some of them are
        // control codes.
        EXPECT_EQ(result, c.kept ? c.key : 0) << "key " << int(c.key) << " in " << c.text;
    }
}

TEST(UtilitiesTest, DefaultSeparatorFollowsLocale)
{
    // The default locale belongs to the whole process. It is saved here and restored before the
    // expectations run, so the German setting does not leak into other tests.
    const QLocale saved;
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    const QChar separator = LocaleDecimalSeparator();
    // These calls leave out the separator, which makes them take the one of the default locale at
    // the time of the call.
    const bool commaNumber = IsNumberText(QStringLiteral("1,5"));
    const bool pointNumber = IsNumberText(QStringLiteral("1.5"));
    const auto expanded = ExpandSiPrefix(QStringLiteral("2,5k"));
    QLocale::setDefault(saved);
    EXPECT_EQ(separator, u',');
    EXPECT_TRUE(commaNumber);
    EXPECT_FALSE(pointNumber);
    EXPECT_EQ(expanded, QStringLiteral("2500"));
}

TEST(UtilitiesTest, SplitCommaText)
{
    // Blanks outside quotes separate fields just as a comma does, and two commas in a row enclose
    // an empty field. A trailing comma adds an empty last field, but a comma followed by a blank
    // does not. Inside quotes a doubled quote stands for one, a missing closing quote lets the
    // field run to the end, and text right after a closing quote starts a new field.
    const struct
    {
        QString text;
        QStringList fields;
    } cases[] = {
        {"a b", {"a", "b"}},
        {"a,,b", {"a", "", "b"}},
        {"a,", {"a", ""}},
        {",a", {"", "a"}},
        {"", {}},
        {"  a ,\tb ", {"a", "b"}},
        {"a, ", {"a"}},
        {"\"a b\",c", {"a b", "c"}},
        {"\"x,\"\"y\"\"\"", {"x,\"y\""}},
        {"\"\"\"Lin\"\"\"", {"\"Lin\""}},
        {"\"open, end", {"open, end"}},
        {"\"a\"b", {"a", "b"}},
        {"\"\"", {""}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(SplitCommaText(c.text), c.fields) << c.text.toStdString();
}

TEST(UtilitiesTest, JoinCommaTextRoundTrips)
{
    // Each list holds something that would be lost without quoting: empty fields at either end,
    // separators, quotes, blanks and a zero character. An empty list and a list with one empty
    // field must stay distinct. The zero character is built from a QChar because a C string
    // literal would end at it.
    const QStringList lists[] = {
        {},
        {""},
        {"", ""},
        {"a", "", "b", ""},
        {"a b", "c,d", "e\"f", "\"Lin\""},
        {" ", "\t", QString(QChar(0)) + "x", "plain"},
    };
    for (const QStringList &fields : lists)
        EXPECT_EQ(SplitCommaText(JoinCommaText(fields)), fields) << JoinCommaText(fields).toStdString();
    // The round trip would also pass if every field were quoted; these two lines fix that quotes
    // appear only where a field needs them.
    EXPECT_EQ(JoinCommaText({"Lin", "Log", "2"}), QStringLiteral("Lin,Log,2"));
    EXPECT_EQ(JoinCommaText({"a b", "c"}), QStringLiteral("\"a b\",c"));
}

TEST(UtilitiesTest, CommaFields)
{
    // Indexes count from 0, -1 means the last field, and an index past the end gives nothing.
    // Quotes that belong to the field itself are removed too: the text with three quotes on each
    // side splits into "Lin" with its quotes, and is returned here as plain Lin.
    const struct
    {
        QString text;
        int index;
        std::optional<QString> field;
    } texts[] = {
        {"\"a b\",c", 0, "a b"},
        {"\"a b\",c", -1, "c"},
        {"\"a b\",c", 2, {}},
        {"\"\"\"Lin\"\"\"", 0, "Lin"},
        {"", 5, ""},
        {"   ", -1, ""},
        {"   ", 0, {}},
    };
    for (const auto &c : texts)
        EXPECT_EQ(CommaFieldAsText(c.text, c.index), c.field) << c.text.toStdString() << " " << c.index;

    // With a decimal comma the number has to be quoted to stay one field: "1,5",2 gives 1.5 for
    // field 0. A field that is no number gives an empty optional, the same as a missing field.
    const struct
    {
        QString text;
        int index;
        char separator;
        std::optional<double> value;
    } numbers[] = {
        {"1.5,2", -1, '.', 2},  {"1.5,2", 0, '.', 1.5}, {"\"1,5\",2", 0, ',', 1.5},
        {"1.5,2", 2, '.', {}},  {"", 0, '.', {}},       {"", -1, '.', {}},
        {"a,x", 1, '.', {}},
    };
    for (const auto &c : numbers)
        EXPECT_EQ(CommaFieldAsFloat(c.text, c.index, QChar::fromLatin1(c.separator)), c.value)
            << c.text.toStdString() << " " << c.index;
}

TEST(UtilitiesTest, GetCommandArgument)
{
    // Arguments count from 1, and an index outside the list gives the last one. Quoted arguments
    // keep their quotes and may contain semicolons. A piece that is neither quoted nor a number is
    // passed over, so argument 2 of 1;x;2 is 2. If the first piece is not an argument the whole
    // text comes back, as for 2.;3 when the separator is a comma.
    const struct
    {
        QString text;
        int index;
        char separator;
        QString argument;
    } cases[] = {
        {"1;2;3", 2, '.', "2"},
        {"1;2;3", 0, '.', "3"},
        {"1;2;3", 7, '.', "3"},
        {"1;2;3", -1, '.', "3"},
        {"\"a;b\";5", 1, '.', "\"a;b\""},
        {"\"a;b\";5", 2, '.', "5"},
        {"\"a ;b\";1", 1, '.', "\"a ;b\""},
        {"1;x;2", 2, '.', "2"},
        {"1;x;2", 3, '.', "2"},
        {"-1.5;\"out.txt\"", 1, '.', "-1.5"},
        {"-1.5;\"out.txt\"", 2, '.', "\"out.txt\""},
        {"2.;3", 1, '.', "2."},
        {"2.;3", 1, ',', "2.;3"},
        {"abc;def", 1, '.', "abc;def"},
        {";5", 1, '.', ";5"},
        {"", 1, '.', ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(GetCommandArgument(c.text, c.index, QChar::fromLatin1(c.separator)), c.argument)
            << c.text.toStdString() << " " << c.index;
}

TEST(UtilitiesTest, CountTextLines)
{
    // Only the pair \r\n ends a line; a lone \r or \n is ordinary text. The expected lengths fit a
    // cut between the two characters, each side keeping its own: "abc\r" is 4 long and "\nbcdef\r"
    // is 7.
    const struct
    {
        QString text;
        int count;
        int longest;
    } cases[] = {
        {"abc\r\nde", 1, 4},
        {"abcdef", 0, 6},
        {"", 0, 0},
        {"a\r\nbcdef\r\ngh", 2, 7},
        {"a\nb\rc", 0, 5},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(CountTextLines(c.text, 1), c.count) << c.text.toStdString();
        EXPECT_EQ(CountTextLines(c.text, 2), c.longest) << c.text.toStdString();
    }
    // A mode other than 1 or 2 gives 0.
    EXPECT_EQ(CountTextLines(QStringLiteral("a\r\nb"), 3), 0);
}

TEST(UtilitiesTest, SharedConstants)
{
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9a-f]{8}(-[0-9a-f]{4}){3}-[0-9a-f]{12}$"))
                    .match(QString(ProductId))
                    .hasMatch());
    EXPECT_TRUE(QString(UpdateUrlPrefix).startsWith(QStringLiteral("https://")));
    EXPECT_TRUE(QString(UpdateUrlPrefix).endsWith(QStringLiteral("?id=")));
    QSet<TColor> colours;
    for (const auto &pair : OverlayColors)
        for (const TColor colour : pair) {
            // Only the lower 24 bits may carry colour; the top byte has to be clear.
            EXPECT_EQ(colour & ~0x00FFFFFF, 0);
            colours.insert(colour);
        }
    // The set drops duplicates, so 22 means that all 11 pairs consist of different colours.
    EXPECT_EQ(colours.size(), 22);
}

// CIELAB (D65) of an sRGB colour written 0xRRGGBB, computed here as the reference for what reads
// against what.
std::array<double, 3> Lab(quint32 rgb)
{
    // Undoes the sRGB transfer curve, which is a straight line near black and a power curve above
    // it. The matrix below is valid only for linear light.
    const auto linear = [](quint32 v) {
        const double c = v / 255.0;
        return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    const double r = linear((rgb >> 16) & 0xFF), g = linear((rgb >> 8) & 0xFF), b = linear(rgb & 0xFF);
    // X and Z are divided by those of the D65 white; the factors of Y already add up to 1. White
    // therefore gives 1 for all three, and greys come out with almost no colour component.
    const double x = (0.4124 * r + 0.3576 * g + 0.1805 * b) / 0.95047;
    const double y = 0.2126 * r + 0.7152 * g + 0.0722 * b;
    const double z = (0.0193 * r + 0.1192 * g + 0.9505 * b) / 1.08883;
    const auto f = [](double t) { return t > 0.008856 ? std::cbrt(t) : 7.787 * t + 16.0 / 116.0; };
    return {116 * f(y) - 16, 500 * (f(x) - f(y)), 200 * (f(y) - f(z))};
}

// The straight-line distance between two colours in Lab, where equal steps look roughly equally
// large, which they do not in RGB.
double ColourDistance(quint32 a, quint32 b)
{
    const auto p = Lab(a), q = Lab(b);
    return std::hypot(p[0] - q[0], p[1] - q[1], p[2] - q[2]);
}

// The overlay colour pairs are the table the program was given, channel A and channel B of each
// overlay in two contrasting colours, except where a colour did not show against the plots' light
// grey (C8C8C8); those are the only colours changed, each for the reason noted.
TEST(UtilitiesTest, OverlayColourPairs)
{
    const quint32 given[11][2] = {
        {0xFF0000, 0x00FF00}, {0x0000CD, 0x008B8B}, {0xFF00FF, 0xFF1493}, {0x4B0082, 0x87CEEB},
        {0xFFA500, 0x2995FA}, {0xBFFF00, 0xAFA080}, {0xFFBF00, 0x666600}, {0x3939C6, 0xA0C0D0},
        {0x90AB55, 0x00FFFF}, {0x12FFC0, 0xFF3322}, {0xC8C8C8, 0xC8C8C8},
    };
    const struct {
        int n, trace;
        quint32 colour;
    } changed[] = {
        {7, 1, 0x6A8CAA},   // A0C0D0 lies within a few units of the plot's grey; the same hue, darker
        {10, 0, 0x8B4513},  // C8C8C8 is the plot's grey itself: the overlay was invisible
        {10, 1, 0x404040},
    };
    constexpr quint32 PlotGrey = 0xC8C8C8;
    for (int n = 0; n < 11; ++n) {
        quint32 pair[2] = {given[n][0], given[n][1]};
        // The search runs on after a match because an overlay can have both colours replaced, as
        // number 10 does.
        for (const auto &c : changed)
            if (c.n == n)
                pair[c.trace] = c.colour;
        for (int t = 0; t < 2; ++t) {
            EXPECT_EQ(OverlayColors[std::size_t(n)][std::size_t(t)], RgbHexColor(pair[t])) << n << " " << t;
            EXPECT_GE(ColourDistance(pair[t], PlotGrey), 20) << n << " " << t << " stands out from the plot";
        }
        EXPECT_GE(ColourDistance(pair[0], pair[1]), 40) << n << ": the two channels tell apart";
    }
    // Guards the exceptions themselves: an entry is justified only if the given colour was closer
    // than 20 to the grey. C8C8C8 has distance 0.
    for (const auto &c : changed)
        EXPECT_LT(ColourDistance(given[c.n][c.trace], PlotGrey), 20) << "changed only where it did not show";
    // The result holds red in the lowest byte and blue in the highest of the three, the reverse of
    // the written hex colour.
    EXPECT_EQ(RgbHexColor(0x123456), 0x00563412);
}

} // namespace
