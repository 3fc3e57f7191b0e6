// The sequence file: its bytes, the extension rule, and what reading does with damaged files.
#include "sequencer/Seqfile.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtEndian>

#include <gtest/gtest.h>

namespace {

// Builds the expected bytes by hand, so the tests pin the file layout independently of the
// encoder: a 32-bit line count, then for each line a 32-bit byte length and its text. The
// conversion to little-endian is explicit, which keeps the expected bytes the same on any host.
QByteArray Int32(qint32 v)
{
    char le[4];
    qToLittleEndian(v, le);
    return QByteArray(le, 4);
}

TEST(SequenceFile, GoldenBytes)
{
    // The size adds up as 4 for the count, 4 + 7 for the first line and 4 + 19 for the second, 38
    // in all; there is no terminator or padding.
    const QByteArray two = EncodeSequenceFile({QStringLiteral("// test"), QStringLiteral("Sequence.Wait(1000)")});
    EXPECT_EQ(two, Int32(2) + Int32(7) + "// test" + Int32(19) + "Sequence.Wait(1000)");
    EXPECT_EQ(two.size(), 38);
    // A sequence of one empty line is stored as count 1 and length 0, and must come back as one
    // line. A count of 0 is a different case, which the reader reports as an error.
    const QByteArray empty = EncodeSequenceFile({QString()});
    EXPECT_EQ(empty, Int32(1) + Int32(0));

    const SequenceFileContent back = DecodeSequenceFile(two);
    EXPECT_EQ(back.lines, QStringList({"// test", "Sequence.Wait(1000)"}));
    EXPECT_TRUE(back.error.isEmpty());
    EXPECT_EQ(DecodeSequenceFile(empty).lines, QStringList{QString()});
}

TEST(SequenceFile, TextsAreStoredInTheAnsiCodePage)
{
    const QStringList lines = {QStringLiteral("Sequence.MessageBox(\"Température 25 °C\")"),
                               QStringLiteral("// \u4e2d x")};
    const QByteArray bytes = EncodeSequenceFile(lines);
    // "é" and "°" are one byte each; the CJK character becomes '?'.
    const QByteArray first("Sequence.MessageBox(\"Temp\xe9rature 25 \xb0""C\")");
    // The length field follows the 4-byte count and counts encoded bytes; in UTF-8 "é" and "°"
    // would take two bytes each and make it larger by two. The expected literal is split before
    // "C" because C is a hex digit and would otherwise join the \xb0 escape.
    EXPECT_EQ(bytes.mid(4, 4), Int32(qint32(first.size())));
    EXPECT_EQ(bytes.mid(8, first.size()), first);
    EXPECT_EQ(DecodeSequenceFile(bytes).lines, QStringList({lines[0], QStringLiteral("// ? x")}));
}

TEST(SequenceFile, DamagedFilesKeepTheLinesBeforeTheDamage)
{
    // 22 bytes: the count, then records of 5, 6 and 7 bytes. Cutting 5 leaves 17, two bytes into
    // the third length; cutting 1 leaves "CC" where 3 bytes were announced, and that partial text
    // is dropped.
    const QByteArray good = Int32(3) + Int32(1) + "A" + Int32(2) + "BB" + Int32(3) + "CCC";
    struct Case
    {
        const char *what;
        QByteArray bytes;
        QStringList lines;
        // Whether a message is expected; an error can come together with lines that were read
        // before the damage.
        bool error;
    };
    const Case cases[] = {
        {"whole", good, {"A", "BB", "CCC"}, false},
        {"no count", QByteArray("\x01\x00", 2), {}, true},
        {"count 0: no lines, and the user is told", Int32(0) + Int32(5), {}, true},
        {"negative count", Int32(-4), {}, true},
        {"count above the limit", Int32(100001) + Int32(0), {}, true},
        {"count at the limit, lines missing", Int32(100000) + Int32(1) + "x", {"x"}, true},
        {"ends inside a length", good.left(good.size() - 5), {"A", "BB"}, true},
        {"ends inside a text", good.chopped(1), {"A", "BB"}, true},
        {"negative length", Int32(2) + Int32(1) + "A" + Int32(-1) + "junk", {"A"}, true},
        {"huge length", Int32(2) + Int32(0x7fffffff) + "A", {}, true},
        {"NUL ends a line", Int32(1) + Int32(3) + QByteArray("a\0b", 3), {"a"}, false},
    };
    for (const Case &c : cases) {
        const SequenceFileContent content = DecodeSequenceFile(c.bytes);
        EXPECT_EQ(content.lines, c.lines) << c.what;
        EXPECT_EQ(!content.error.isEmpty(), c.error) << c.what << ": " << content.error.toStdString();
    }
}

TEST(SequenceFile, TheSeqExtensionIsAddedUnlessPresent)
{
    EXPECT_EQ(SequenceFileName(QStringLiteral("/d/a")), QStringLiteral("/d/a.seq"));
    EXPECT_EQ(SequenceFileName(QStringLiteral("/d/a.seq")), QStringLiteral("/d/a.seq"));
    EXPECT_EQ(SequenceFileName(QStringLiteral("/d/a.SEQ")), QStringLiteral("/d/a.SEQ"));
    // Only all-lower or all-upper case counts as present; mixed case gets a second extension.
    EXPECT_EQ(SequenceFileName(QStringLiteral("/d/a.Seq")), QStringLiteral("/d/a.Seq.seq"));
    EXPECT_EQ(SequenceFileName(QStringLiteral("/d/a.txt")), QStringLiteral("/d/a.txt.seq"));
}

TEST(SequenceFile, WritingReplacesWholeOrReports)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("s.seq"));
    QString error;
    ASSERT_TRUE(WriteSequenceFile(file, {QStringLiteral("A.Start"), QString()}, &error)) << error.toStdString();
    const SequenceFileContent read = ReadSequenceFile(file);
    EXPECT_EQ(read.lines, QStringList({"A.Start", ""}));
    EXPECT_TRUE(read.error.isEmpty());
    ASSERT_TRUE(WriteSequenceFile(file, {QStringLiteral("B")}, &error));
    EXPECT_EQ(ReadSequenceFile(file).lines, QStringList{"B"}) << "an existing file is replaced";

    EXPECT_FALSE(WriteSequenceFile(dir.filePath(QStringLiteral("missing/s.seq")), {QStringLiteral("B")}, &error));
    EXPECT_TRUE(error.contains(QStringLiteral("missing"))) << error.toStdString();
    // One line above the limit of 100000 that the reader accepts, so no file is written that could
    // not be read back.
    EXPECT_FALSE(WriteSequenceFile(file, QStringList(100001, QStringLiteral("x")), &error));
    EXPECT_EQ(ReadSequenceFile(file).lines, QStringList{"B"}) << "a refused save leaves the file alone";

    const SequenceFileContent none = ReadSequenceFile(dir.filePath(QStringLiteral("none.seq")));
    EXPECT_TRUE(none.lines.isEmpty());
    EXPECT_FALSE(none.error.isEmpty());
}

} // namespace
