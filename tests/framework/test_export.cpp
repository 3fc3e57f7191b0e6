// Trace export text: number format, separated and fixed layouts, file names and the file itself.
#include "framework/Impexpwriter.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace {

const std::vector<float> X{1.0f, 20.5f, 300.25f};
const std::vector<float> A{-1.5f, 2.0f, 0.0004f};
const std::vector<float> B{10.0f, -20.0f, 30.125f};

TTraceSource Source(int lastIndex = 2)
{
    return {X, A, B, lastIndex};
}

impexpdata Layout(int fieldType, int separator, quint32 count, int decimal = 2)
{
    impexpdata d;
    d.fieldType = fieldType;
    d.fieldSeparator = separator;
    d.separatorCount = count;
    d.decimalSeparator = decimal;
    d.dataX = d.dataYa = d.dataYb = 1;
    return d;
}

TEST(ExportValue, HashZeroPointThreeDecimals)
{
    constexpr float inf = std::numeric_limits<float>::infinity();
    const struct {
        float value;
        QChar decimal;
        const char *text;
    } cases[] = {
        {0.0f, u'.', "0.000"},         {-0.0f, u'.', "0.000"},
        {-0.0004f, u'.', "0.000"},     {-0.0006f, u'.', "-0.001"},
        {1.23456f, u'.', "1.235"},     {-2.5f, u',', "-2,500"},
        {0.75f, u',', "0,750"},        {1234567.0f, u'.', "1234567.000"},
        {std::nanf(""), u'.', "NAN"},  {inf, u'.', "INF"},
        {-inf, u'.', "-INF"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(FormatTraceValue(c.value, c.decimal), QString::fromLatin1(c.text)) << c.value;
}

TEST(ExportText, SeparatedLayouts)
{
    const struct {
        int separator;
        quint32 count;
        int decimal;
        const char *text;
    } cases[] = {
        // Two tabs between fields and none after the last.
        {2, 2, 2, "1.000\t\t-1.500\t\t10.000\n20.500\t\t2.000\t\t-20.000\n300.250\t\t0.000\t\t30.125\n"},
        // No separator character: the fields run together.
        {0, 0, 2, "1.000-1.50010.000\n20.5002.000-20.000\n300.2500.00030.125\n"},
        // A comma both as decimal mark and as separator is written as asked.
        {1, 1, 1, "1,000,-1,500,10,000\n20,500,2,000,-20,000\n300,250,0,000,30,125\n"},
        {3, 1, 2, "1.000 -1.500 10.000\n20.500 2.000 -20.000\n300.250 0.000 30.125\n"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ExportText(Layout(0, c.separator, c.count, c.decimal), Source()), QString::fromLatin1(c.text));

    impexpdata onlyYb = Layout(0, 0, 1);
    onlyYb.dataX = onlyYb.dataYa = 0;
    EXPECT_EQ(ExportText(onlyYb, Source(1)), QStringLiteral("10.000\n-20.000\n"));
}

TEST(ExportText, HeaderLines)
{
    impexpdata d = Layout(0, 0, 2);
    d.dataYa = d.dataYb = 0;
    d.header = 1;
    const struct {
        const char *header;
        const char *text;
    } cases[] = {
        {"Hz;;", "Hz\n"},               // ends with the separator string: that ending goes
        {"Hz;", "Hz;\n"},                // a shorter ending stays
        {"a;;b\r\nc", "a;;b\nc\n"},      // lines of the header text kept
        {"", "\n"},                      // ticked but empty: an empty first line
    };
    for (const auto &c : cases) {
        d.headerText = QString::fromLatin1(c.header);
        EXPECT_EQ(ExportText(d, Source(-1)), QString::fromLatin1(c.text)) << c.header;
    }
    // Fixed fields write the header text unchanged.
    d.fieldType = 1;
    d.headerText = QStringLiteral("Hz;;");
    EXPECT_EQ(ExportText(d, Source(-1)), QStringLiteral("Hz;;\n"));
    d.header = 0;
    EXPECT_EQ(ExportText(d, Source(-1)), QString());
}

TEST(ExportText, FixedLayout)
{
    impexpdata d = Layout(1, 0, 1);
    d.sizeX = 10;
    d.sizeYa = 10;
    d.sizeYb = 3;  // the last column is never padded nor cut
    EXPECT_EQ(ExportText(d, Source(1)), QStringLiteral("1.000     -1.500    10.000\n"
                                                       "20.500    2.000     -20.000\n"));
    // A value longer than its width is not cut; it shifts the rest of its row.
    d.sizeX = 4;
    d.dataYb = 0;
    EXPECT_EQ(ExportText(d, Source(0)), QStringLiteral("1.000-1.500    \n"));
}

TEST(ExportText, MissingArraysAreNeverRead)
{
    impexpdata d = Layout(0, 0, 1);
    const std::vector<float> shortA{5.0f};
    // No X data: the columns the instrument has are written.
    EXPECT_EQ(ExportText(d, {{}, A, B, 2}), QStringLiteral("-1.500;10.000\n2.000;-20.000\n0.000;30.125\n"));
    // An array shorter than the last index ends the rows.
    EXPECT_EQ(ExportText(d, {X, shortA, B, 2}), QStringLiteral("1.000;5.000;10.000\n"));
    // No data at all: the header alone.
    d.header = 1;
    d.headerText = QStringLiteral("H");
    EXPECT_EQ(ExportText(d, {{}, {}, {}, 2}), QStringLiteral("H\n"));
    EXPECT_EQ(ExportText(d, Source(-1)), QStringLiteral("H\n"));
}

TEST(ExportNames, FileNameSuggestionAndFilters)
{
    const struct {
        const char *chosen, *extension, *final;
    } names[] = {
        {"/d/data", "csv", "/d/data.csv"},     {"/d/data.CSV", "csv", "/d/data.CSV"},
        {"/d/data.csv", "csv", "/d/data.csv"}, {"/d/data.txt", "csv", "/d/data.txt.csv"},
        {"/d/data.Csv", "csv", "/d/data.Csv.csv"}, {"/d.x/data", "csv", "/d.x/data.csv"},
        {"/d/data", "", "/d/data"},
    };
    for (const auto &n : names)
        EXPECT_EQ(ExportFileName(QString::fromLatin1(n.chosen), QString::fromLatin1(n.extension)),
                  QString::fromLatin1(n.final));

    const struct {
        const char *caption, *name;
    } captions[] = {
        {"Analyzer1", ""},           {"C:\\sets\\speaker.mset", "speaker"},
        {"/home/u/a.b.mset", "a.b"}, {"run.txt - notes.txt", "run"},
        {"ends with dot.", ""},      {"/dir.d/plain", ""},
    };
    for (const auto &c : captions)
        EXPECT_EQ(SuggestedExportName(QString::fromLatin1(c.caption)), QString::fromLatin1(c.name)) << c.caption;

    EXPECT_EQ(ExportFileFilter(QString()), QStringLiteral("Text file (*.txt);;cvs file (*.cvs);;All files (*.*)"));
    EXPECT_EQ(ExportFileFilter(QStringLiteral("csv")), QStringLiteral("CSV files (*.csv);;All files (*.*)"));
    EXPECT_EQ(ImportFileFilter(QString()), QString());
    EXPECT_EQ(ImportFileFilter(QStringLiteral("dat")), QStringLiteral("DAT files (*.dat);;All files (*.*)"));
}

TEST(ExportFile, WindowsTextAndFailures)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("out.txt"));
    QString error;
    ASSERT_TRUE(WriteExportFile(path, QString::fromUtf8("\u20ac\u00e9\u03a9\n1;2\n"), error));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QByteArray("\x80\xe9?\r\n1;2\r\n"));

    EXPECT_FALSE(WriteExportFile(dir.filePath(QStringLiteral("missing/out.txt")), QStringLiteral("x"), error));
    EXPECT_FALSE(error.isEmpty());
}

} // namespace
