// Microphone correction files.
#include "Frameworktesthelpers.h"
#include "framework/Correction.h"
#include "framework/Impexptext.h"
#include "platform/Fifotesthelpers.h"

#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <vector>

namespace {

using Points = std::vector<std::pair<float, float>>;

// One file, the options to read it with and the expected result. `failed` comes last with a
// default, so a row names it only when the read must fail.
struct Case {
    const char *what;
    QByteArray content;
    int skip, separator, qualifier, decimal;
    bool report;
    Points expected;
    bool failed = false;
};

// Pairs the two columns by index, so `levels` must have at least as many entries as `frequencies`.
Points PointsOf(const correctiontable &t)
{
    Points p;
    for (std::size_t i = 0; i < t.frequencies.size(); ++i)
        p.emplace_back(t.frequencies[i], t.levels[i]);
    return p;
}

class CorrectionFileTest : public ::testing::Test {
protected:
    // Each call makes a new file (mic1.txt, mic2.txt and so on), because the reader may answer for
    // a name it has already read without reading the file again. The contents are complete once
    // the call returns, as the destructor of `f` closes the file.
    QString Write(const QByteArray &content)
    {
        const QString name = dir.filePath(QStringLiteral("mic%1.txt").arg(++files));
        QFile f(name);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(content);
        return name;
    }

    QTemporaryDir dir;
    int files = 0;
};

const QByteArray ThreeRecords = "Frequency Level\n20;-1.5\n1000;0\n20000;2.3\n";

}  // namespace

// Up to the second number, a field that is not a number makes the read fail when errors are
// reported and is passed over otherwise. So with a decimal comma and no reports, "1.5;2" loses the
// 1.5 and the 2 moves up to be the frequency, giving (2, 0). When the comma is both separator and
// decimal sign, "100,5" is the one number 100.5 and no level is left.
TEST_F(CorrectionFileTest, TableOfFiles)
{
    // separator: 0 ';', 1 ',', 2 tab, 3 space; qualifier: 0 none, 1 ', 2 "; decimal: 1 ',', 2 '.'
    const Case cases[] = {
        {"a header skipped, three records",
         ThreeRecords,
         1,
         0,
         0,
         2,
         true,
         {{20, -1.5f}, {1000, 0}, {20000, 2.3f}}},
        {"the header read as data fails and leaves nothing", ThreeRecords, 0, 0, 0, 2, true, {}, true},
        {"without error reports the header is skipped, not (0, 0)",
         ThreeRecords,
         0,
         0,
         0,
         2,
         false,
         {{20, -1.5f}, {1000, 0}, {20000, 2.3f}}},
        {"comma decimals; numbers after the second and words ignored",
         "100;0,5;12;word\n",
         0,
         0,
         0,
         1,
         true,
         {{100, 0.5f}}},
        {"one number gives level 0", "500\n", 0, 0, 0, 2, true, {{500, 0}}},
        {"empty and blank lines are not records",
         "\n20;1\n\n   \n30;2\n\n",
         0,
         0,
         0,
         2,
         true,
         {{20, 1}, {30, 2}}},
        {"tab with blanks around the numbers",
         "  20 \t -1.5  \n1000\t0\n",
         0,
         2,
         0,
         2,
         true,
         {{20, -1.5f}, {1000, 0}}},
        {"space separated, repeated spaces", "20   -1.5\n", 0, 3, 0, 2, true, {{20, -1.5f}}},
        {"CR LF endings and a byte-order mark",
         "\xEF\xBB\xBF"
         "20;1\r\n30;2\r\n",
         0,
         0,
         0,
         2,
         true,
         {{20, 1}, {30, 2}}},
        {"double-quoted fields, the last one too", "\"20\";\"1.5\"\n", 0, 0, 2, 2, true, {{20, 1.5f}}},
        {"apostrophes", "'20','1.5'\n", 0, 1, 1, 2, true, {{20, 1.5f}}},
        {"comma for both: the rest of the line is one number", "100,5\n", 0, 1, 0, 1, true, {{100.5f, 0}}},
        {"a full stop is not a decimal comma", "1.5;2\n", 0, 0, 0, 1, false, {{2, 0}}},
        {"more lines skipped than the file has", ThreeRecords, 10, 0, 0, 2, true, {}},
        {"an unknown separator reads nothing", ThreeRecords, 1, 7, 0, 2, true, {}},
    };
    for (const Case &c : cases) {
        const correctiontable t =
            ReadCorrectionFile(Write(c.content), c.skip, c.separator, c.qualifier, c.decimal, c.report);
        // The floats are compared exactly: 2.3f matches only if the reader arrives at the same
        // nearest float.
        EXPECT_EQ(PointsOf(t), c.expected) << c.what;
        EXPECT_EQ(t.failed, c.failed) << c.what;
    }
    EXPECT_TRUE(ReadCorrectionFile(dir.filePath("missing.txt"), 0, 0, 0, 2, true).frequencies.empty());
    EXPECT_TRUE(ReadCorrectionFile(QString(), 0, 0, 0, 2, true).frequencies.empty());
}

TEST_F(CorrectionFileTest, DecimalSeparatorIsLocalToTheRead)
{
    // Keeps the default locale to put it back at the end. The checks in between are EXPECT and not
    // ASSERT, since leaving early would keep the German locale for later tests in the same
    // process.
    const QLocale previous;
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    const QString commas = Write("20;1,5\n");
    const QString stops = Write("20;1.5\n");
    EXPECT_EQ(PointsOf(ReadCorrectionFile(commas, 0, 0, 0, 0, true)), (Points{{20, 1.5f}}));  // the locale's
    // Code 2 overrides the German comma for this one read, and the check after it shows that the
    // default locale was not changed to do so.
    EXPECT_EQ(PointsOf(ReadCorrectionFile(stops, 0, 0, 0, 2, true)), (Points{{20, 1.5f}}));
    EXPECT_EQ(QLocale().decimalPoint(), QStringLiteral(","));
    QLocale::setDefault(previous);
}

TEST_F(CorrectionFileTest, TheInstrumentsTableIsReplacedOrEmptiedOnError)
{
    mset set;
    TTestInstrument form(nullptr, nullptr, 3, 0, QStringLiteral("Analyzer1"), &set);
    const QString good = Write(ThreeRecords);
    EXPECT_EQ(form.LoadCorrectionFile(good, 1, 0, 0, 2, true), 3);
    EXPECT_EQ(form.Data()->correctionLevels, (std::vector<float>{-1.5f, 0, 2.3f}));
    try {
        // ReadCorrectionFile marks a failure in its result, whereas the form's method turns it
        // into a std::runtime_error. The table is emptied all the same: after the throw both
        // vectors are empty, so no rows of the earlier good file stay in use.
        form.LoadCorrectionFile(good, 0, 0, 0, 2, true);
        ADD_FAILURE() << "no error raised";
    } catch (const std::runtime_error &e) {
        EXPECT_EQ(QString::fromUtf8(e.what()), CorrectionFileErrorText);
    }
    EXPECT_TRUE(form.Data()->correctionFrequencies.empty());
    EXPECT_TRUE(form.Data()->correctionLevels.empty());
    EXPECT_EQ(form.LoadCorrectionFile(good, 1, 0, 0, 2, false), 3);
    EXPECT_EQ(form.LoadCorrectionFile(QString(), 1, 0, 0, 2, true), 0);  // an empty name reads nothing
    EXPECT_TRUE(form.Data()->correctionFrequencies.empty());
}

namespace {

TEST_F(CorrectionFileTest, FilesBeyondTheLimitsOrNotRegularAreRefused)
{
    // Starts like a valid record but is five characters over the limit, so the length and not the
    // content makes the read fail.
    const QByteArray longLine = "20;1;" + QByteArray(MaxTextLineLength, 'x') + "\n";
    QByteArray manyRows;
    // The `<=` gives one row more than the limit.
    for (std::size_t i = 0; i <= MaxCorrectionRows; ++i)
        manyRows += "20;1\n";
    // Nothing but line ends, one byte over the limit: it holds no records, so neither the row
    // count nor a bad field can be the cause of the refusal.
    const QString tooLarge = Write(QByteArray(MaxCorrectionFileBytes + 1, '\n'));
    const struct {
        const char *what;
        QString file;
        bool tooLarge;  // else the format error
    } refused[] = {
        {"more bytes than a correction file has", tooLarge, true},
        {"more rows than a correction file has", Write(manyRows), true},
        {"a line beyond the line length", Write("20;1\n" + longLine + "30;2\n"), false},
    };
    for (const auto &c : refused) {
        const correctiontable t = ReadCorrectionFile(c.file, 0, 0, 0, 2, true);
        EXPECT_TRUE(t.failed) << c.what;
        EXPECT_TRUE(t.frequencies.empty()) << c.what;
        EXPECT_EQ(t.error.contains("too large"), c.tooLarge) << c.what << ": " << t.error.toStdString();
        if (!c.tooLarge) {
            EXPECT_EQ(t.error, CorrectionFileErrorText) << c.what;
        } else {
            const correctiontable silent = ReadCorrectionFile(c.file, 0, 0, 0, 2, false);
            EXPECT_TRUE(silent.frequencies.empty() && !silent.failed) << c.what;
        }
    }
    // Read silently, the over-long line is passed over like any line without data.
    EXPECT_EQ(PointsOf(ReadCorrectionFile(refused[2].file, 0, 0, 0, 2, false)), (Points{{20, 1}, {30, 2}}));
    // The longest line allowed is read, and an over-long line among the skipped ones harms nothing.
    const QByteArray longest = "20;1;" + QByteArray(MaxTextLineLength - 5, 'x') + "\r\n";
    // The five characters of `20;1;` and the filler make exactly MaxTextLineLength; the CR and LF
    // do not count towards it.
    EXPECT_EQ(PointsOf(ReadCorrectionFile(Write(longest), 0, 0, 0, 2, true)), (Points{{20, 1}}));
    EXPECT_EQ(PointsOf(ReadCorrectionFile(Write(longLine + "30;2\n"), 1, 0, 0, 2, true)), (Points{{30, 2}}));

    mset set;
    TTestInstrument form(nullptr, nullptr, 3, 0, QStringLiteral("Analyzer1"), &set);
    try {
        form.LoadCorrectionFile(tooLarge, 0, 0, 0, 2, true);
        ADD_FAILURE() << "no error raised";
    } catch (const std::runtime_error &e) {
        EXPECT_TRUE(QString::fromUtf8(e.what()).contains(tooLarge));
    }

    const QString fifo = dir.filePath(QStringLiteral("pipe.txt"));
    ASSERT_TRUE(MakeFifo(fifo));
    // Opening a named pipe for reading normally blocks until a writer appears, so the reader has
    // to turn it away without waiting. It counts as a file without data and not as a failure, even
    // with error reports on.
    ExpectReturnsWithoutWriter(fifo, [&] {
        const correctiontable t = ReadCorrectionFile(fifo, 0, 0, 0, 2, true);
        EXPECT_TRUE(t.frequencies.empty() && !t.failed);
    });
}

TEST_F(CorrectionFileTest, AFileIsReadAgainOnlyWhenItChanges)
{
    const QString name = Write("20;1\n");
    const QByteArray path = QFile::encodeName(name);
    struct stat written {};
    ASSERT_EQ(::stat(path.constData(), &written), 0);
    // utimensat takes the access time first and the modification time second. A failing ASSERT_EQ
    // leaves just this lambda; the test itself goes on.
    const auto setTime = [&](timespec modified) {
        const timespec times[2] = {written.st_atim, modified};
        ASSERT_EQ(::utimensat(AT_FDCWD, path.constData(), times, 0), 0);
    };
    EXPECT_EQ(PointsOf(ReadCorrectionFile(name, 0, 0, 0, 2, true)), (Points{{20, 1}}));
    // The same size and time: taken for the same file, not read again.
    {
        QFile f(name);
        // ReadWrite does not truncate, so five bytes replace five in place and the size stays. The
        // write moves the modification time, which setTime then puts back.
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        f.write("30;2\n");
    }
    setTime(written.st_mtim);
    EXPECT_EQ(PointsOf(ReadCorrectionFile(name, 0, 0, 0, 2, true)), (Points{{20, 1}}));
    // The options are part of what identifies a remembered table: another qualifier leads to a
    // fresh read, which finds the new contents although size and time are unchanged.
    EXPECT_EQ(PointsOf(ReadCorrectionFile(name, 0, 0, 2, 2, true)), (Points{{30, 2}}));  // other options
    // A new time: read again.
    timespec later = written.st_mtim;
    later.tv_sec += 5;
    setTime(later);
    EXPECT_EQ(PointsOf(ReadCorrectionFile(name, 0, 0, 0, 2, true)), (Points{{30, 2}}));
    ASSERT_TRUE(QFile::remove(name));
    // The table remembered for this name must not be given out once the file is gone.
    EXPECT_TRUE(ReadCorrectionFile(name, 0, 0, 0, 2, true).frequencies.empty());
}

}  // namespace
