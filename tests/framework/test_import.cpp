// Trace import: reading back what the export writes, and refusing what cannot be read.
#include "framework/Impexpreader.h"
#include "platform/Fifotesthelpers.h"
#include "framework/Impexpwriter.h"

#include <QBuffer>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

// The complete message is compared, so a file refused for its content cannot be mistaken for one
// that merely holds too few lines.
const QString FormatMessage = QStringLiteral("The specified file cannot be imported!\nCheck file format and retry");
const QString TooFewMessage = QStringLiteral("The specified file cannot be imported!\nit holds fewer than two data lines");

// The arguments are flags, 1 for a ticked column, and decimal separator 2 is the full stop. The
// other members keep their defaults, which the cases below rely on as a single semicolon and no
// header.
impexpdata Columns(int x, int ya, int yb)
{
    impexpdata d;
    d.dataX = x;
    d.dataYa = ya;
    d.dataYb = yb;
    d.decimalSeparator = 2;
    return d;
}

// QBuffer needs a pointer to an array it may modify, so the text is copied first. The copy is
// declared before the buffer and therefore outlives it.
bool Read(const QByteArray &text, const impexpdata &d, TImportedTrace &trace, QString &error)
{
    QByteArray bytes = text;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    return ReadTraceText(buffer, d, trace, error);
}

// Every combination of ticked columns, in both layouts and with both decimal marks, through a real
// file with header lines: the values come back to three decimals, the other columns stay 0.
TEST(ImportRoundTrip, EveryColumnCombinationReadsBackWhatWasWritten)
{
    std::vector<float> x, a, b;
    for (int i = 0; i < 40; ++i) {
        x.push_back(20.0f * std::pow(1.2f, static_cast<float>(i)));
        a.push_back(-60.0f + 1.737f * static_cast<float>(i));
        b.push_back(std::sin(static_cast<float>(i)) * 180.0f);
    }
    // 39 is the index of the last of the 40 points.
    const TTraceSource source{x, a, b, 39};
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("trace.txt"));

    struct Layout {
        int fieldType, separator;
        quint32 count;
    };
    // Separator 1, the comma, is left out because next to a decimal comma the fields could not be
    // told apart. The counts 2 and 3 check repeated separators, and the last entry is the
    // fixed-width layout.
    for (const Layout layout : {Layout{0, 0, 1}, Layout{0, 2, 2}, Layout{0, 3, 3}, Layout{1, 0, 0}}) {
        for (int decimal : {1, 2}) {
            // Bit 0 ticks X, bit 1 Ya and bit 2 Yb, so mask 5 ticks X and Yb. Mask 0 would tick
            // nothing and is skipped.
            for (int mask = 1; mask < 8; ++mask) {
                impexpdata d = Columns(mask & 1, (mask >> 1) & 1, (mask >> 2) & 1);
                d.fieldType = layout.fieldType;
                d.fieldSeparator = layout.separator;
                d.separatorCount = layout.count;
                d.decimalSeparator = decimal;
                // Used by the fixed-width layout. The largest x is 20 * 1.2^39, about 24496, which
                // takes 9 characters with three decimals and fits in 14.
                d.sizeX = d.sizeYa = d.sizeYb = 14;
                d.header = 1;
                d.headerText = QStringLiteral("Frequency\nLevel");
                // Must equal the number of lines in headerText. With a smaller number a header
                // line would be read as data, with a larger one the first points would be lost.
                d.headerRows = 2;
                SCOPED_TRACE(::testing::Message() << "type " << layout.fieldType << " sep " << layout.separator
                                                  << " decimal " << decimal << " mask " << mask);
                QString error;
                ASSERT_TRUE(WriteExportFile(path, ExportText(d, source), error));
                TImportedTrace trace;
                ASSERT_TRUE(ReadTraceFile(path, d, trace, error)) << error.toStdString();
                ASSERT_EQ(trace.x.size(), x.size());
                ASSERT_EQ(trace.a.size(), x.size());
                ASSERT_EQ(trace.b.size(), x.size());
                for (std::size_t i = 0; i < x.size(); ++i) {
                    // Rounding to three decimals costs up to 0.0005. The second term allows for
                    // float precision at large x: near 24496 neighbouring floats lie about 0.002
                    // apart, and the term adds about 0.0024.
                    EXPECT_NEAR(trace.x[i], d.dataX ? x[i] : 0.0f, 0.0005f + x[i] * 1e-7f);
                    EXPECT_NEAR(trace.a[i], d.dataYa ? a[i] : 0.0f, 0.0005f);
                    EXPECT_NEAR(trace.b[i], d.dataYb ? b[i] : 0.0f, 0.0005f);
                }
            }
        }
    }
}

TEST(ImportText, LinesAndFields)
{
    // Fields go to the ticked columns in order, leaving no gap for an unticked one: with X and Yb
    // ticked, "1;2" puts 2 in Yb. Unticked columns come back as zeros, one per point.
    const struct {
        const char *name;
        impexpdata layout;
        QByteArray text;
        std::vector<float> x, a, b;
    } cases[] = {
        {"empty and blank lines are no points", Columns(1, 1, 0), "\n1;2\r\n\n   \t\n3;4\n\n",
         {1, 3}, {2, 4}, {0, 0}},
        {"two columns read with X and Yb ticked", Columns(1, 0, 1), "1;2\n3;4", {1, 3}, {0, 0}, {2, 4}},
        {"text after the last column is ignored", Columns(1, 0, 0), "1;x\n2;y\n", {1, 2}, {0, 0}, {0, 0}},
        {"fields are trimmed", Columns(1, 1, 0), " 1 ; 2 \n\t3;4\t\n", {1, 3}, {2, 4}, {0, 0}},
        {"a UTF-8 byte-order mark before the first line", Columns(1, 1, 0), "\xEF\xBB\xBF" "1;2\n3;4\n",
         {1, 3}, {2, 4}, {0, 0}},
        {"fixed without X reads the ticked columns", [] {
             impexpdata d = Columns(0, 1, 1);
             d.fieldType = 1;
             d.sizeX = 99;  // not ticked: takes no room
             // With widths of 6, "  5.5   6.5" splits into "  5.5 " and "  6.5". The last field
             // may be shorter than its width.
             d.sizeYa = 6;
             d.sizeYb = 6;
             return d;
         }(),
         "  5.5   6.5\n7.5   8.5   \n", {0, 0}, {5.5f, 7.5f}, {6.5f, 8.5f}},
    };
    for (const auto &c : cases) {
        TImportedTrace trace;
        QString error;
        ASSERT_TRUE(Read(c.text, c.layout, trace, error)) << c.name << ": " << error.toStdString();
        EXPECT_EQ(trace.x, c.x) << c.name;
        EXPECT_EQ(trace.a, c.a) << c.name;
        EXPECT_EQ(trace.b, c.b) << c.name;
    }
}

TEST(ImportText, RefusedFiles)
{
    // Two lines are skipped as header, so "a\nb\n" leaves no data and "a\nb\n1\n\n" leaves one
    // line, the blank one not being counted.
    impexpdata headerOnly = Columns(1, 0, 0);
    headerOnly.header = 1;
    headerOnly.headerRows = 2;
    impexpdata noSeparator = Columns(1, 0, 0);
    noSeparator.separatorCount = 0;
    impexpdata comma = Columns(1, 1, 0);
    comma.fieldSeparator = 1;

    // This is 1023 characters, the longest line allowed. The refused cases add one more space,
    // with and without a line end. Spaces are trimmed from a field, so the value is still 1 and
    // length is the sole reason for refusal.
    const QByteArray longest = "1" + QByteArray(1022, ' ');
    // Most rows start with a good line and fail on a later one, so the error must also be found
    // after a point has been read. 1e39 is a valid number but exceeds the float maximum of about
    // 3.4e38.
    const struct {
        const char *name;
        impexpdata layout;
        QByteArray text;
        QString error;
    } cases[] = {
        {"comma decimal read with full stop", Columns(1, 0, 0), "1,5\n2,5\n", FormatMessage},
        {"missing column", Columns(1, 1, 0), "1;2\n3\n", FormatMessage},
        {"not a number", Columns(1, 0, 0), "1\nabc\n", FormatMessage},
        {"written NaN", Columns(1, 0, 0), "1\nNAN\n", FormatMessage},
        {"written infinity", Columns(1, 0, 0), "-INF\n1\n", FormatMessage},
        {"beyond the float range", Columns(1, 0, 0), "1\n1e39\n", FormatMessage},
        {"over-long line", Columns(1, 0, 0), "1\n" + longest + " \n", FormatMessage},
        {"over-long last line", Columns(1, 0, 0), "1\n" + longest + " ", FormatMessage},
        {"header lines only", headerOnly, "a\nb\n", TooFewMessage},
        {"no line at all", Columns(1, 0, 0), "", TooFewMessage},
        {"one data line", headerOnly, "a\nb\n1\n\n", TooFewMessage},
        {"empty separator", noSeparator, "1\n2\n",
         QStringLiteral("Warning!\nthe fields separator needs at least one character")},
    };
    for (const auto &c : cases) {
        TImportedTrace trace;
        QString error;
        EXPECT_FALSE(Read(c.text, c.layout, trace, error)) << c.name;
        EXPECT_EQ(error.toStdString(), c.error.toStdString()) << c.name;
        // A refused file must not leave half a trace behind, such as the 1 read before "abc".
        EXPECT_TRUE(trace.x.empty() && trace.a.empty() && trace.b.empty()) << c.name;
    }

    // The longest line allowed, with CR LF, is read.
    TImportedTrace trace;
    QString error;
    // The CR LF does not count towards the length. The short first line is needed because a trace
    // must have at least two data lines.
    EXPECT_TRUE(Read("1\r\n" + longest + "\r\n", Columns(1, 0, 0), trace, error)) << error.toStdString();
}

TEST(ImportFile, UnreadableFiles)
{
    TImportedTrace trace;
    QString error;
    QTemporaryDir dir;
    const impexpdata d = Columns(1, 0, 0);
    EXPECT_FALSE(ReadTraceFile(dir.filePath(QStringLiteral("none.txt")), d, trace, error));
    EXPECT_TRUE(error.startsWith(QStringLiteral("The specified file cannot be opened!\n")));
    // A directory exists but is not a file that can be read as a trace.
    EXPECT_FALSE(ReadTraceFile(dir.path(), d, trace, error));
    // A device that never ends is not read.
    if (QFile::exists(QStringLiteral("/dev/zero"))) {
        EXPECT_FALSE(ReadTraceFile(QStringLiteral("/dev/zero"), d, trace, error));
    }
    // Nor is a pipe waited on.
    const QString fifo = dir.filePath(QStringLiteral("pipe.txt"));
    ASSERT_TRUE(MakeFifo(fifo));
    // Opening a pipe for reading normally blocks until someone opens it for writing, and here
    // nobody does. The reader has to give up by itself and report that the file cannot be opened.
    ExpectReturnsWithoutWriter(fifo, [&] { EXPECT_FALSE(ReadTraceFile(fifo, d, trace, error)); });
    EXPECT_TRUE(error.startsWith(QStringLiteral("The specified file cannot be opened!\n")));
}

} // namespace
