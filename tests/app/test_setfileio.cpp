/*
 * Saves record sets through WriteSetFile to a real temporary folder, reads them back, and compares
 * both the bytes on disk and the decoded result with the set in memory. The failure cases need a
 * missing parent, a folder in place of a file, and a small file system that is filled on purpose.
 * Naming and text conversion are checked on plain strings and touch no disk.
 */
#include "test_setfilehelpers.h"

#include "app/Setfileansi.h"
#include "Smallfilesystem.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace {

// A file that can't be opened gives the same empty array as an empty one.
QByteArray Contents(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

TEST(SetFileIo, WritesAndReadsAWholeSet)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("set.ixm"));
    const SetFile set = RichSet(3);
    ASSERT_TRUE(WriteSetFile(path, set));
    EXPECT_EQ(Contents(path), Encode(set));
    auto back = ReadSetFile(path);
    ASSERT_TRUE(std::holds_alternative<SetFile>(back));
    ExpectSameSet(std::get<SetFile>(back), set);

    EXPECT_TRUE(std::holds_alternative<SetFileError>(ReadSetFile(dir.filePath(QStringLiteral("none.ixm")))));
    EXPECT_TRUE(std::holds_alternative<SetFileError>(ReadSetFile(dir.path())));
}

TEST(SetFileIo, AFailedSaveSaysWhyAndLeavesTheOldFile)
{
    QTemporaryDir dir;
    QString why;
    EXPECT_FALSE(WriteSetFile(dir.filePath(QStringLiteral("missing/set.ixm")), SetFile{}, &why));
    EXPECT_EQ(why, SystemReason(ENOENT));
    EXPECT_FALSE(WriteSetFile(dir.path(), SetFile{}, &why)); // a folder
    EXPECT_TRUE(QDir(dir.path()).exists());

    // The disk fills up after the old file was found.
    TSmallFileSystem fs;
    if (!fs.Mounted())
        GTEST_SKIP() << fs.SkipReason().toStdString();
    const QString file = fs.FilePath(QStringLiteral("set.ixm"));
    QFile old(file);
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("old contents");
    // Closing flushes QFile's buffer, so the old contents are written before Fill takes the
    // remaining space.
    old.close();
    ASSERT_TRUE(fs.Fill());
    EXPECT_FALSE(WriteSetFile(file, RichSet(3), &why));
    EXPECT_EQ(why, SystemReason(ENOSPC));
    EXPECT_EQ(Contents(file), QByteArray("old contents"));
}

TEST(SetFileIo, ExtensionIsAddedUnlessItIsIxmInAnyCase)
{
    // Only the end of the whole path counts: "/tmp/a.ixm/set" has ixm in a folder name and still
    // gets the extension.
    const std::pair<const char *, const char *> cases[] = {
        {"set", "set.ixm"},
        {"set.ixm", "set.ixm"},
        {"set.IXM", "set.IXM"},
        {"set.Ixm", "set.Ixm"},
        {"set.txt", "set.txt.ixm"},
        {"set.ixm.bak", "set.ixm.bak.ixm"},
        {"/tmp/a.ixm/set", "/tmp/a.ixm/set.ixm"},
        {"set.", "set..ixm"},
    };
    for (auto [name, expected] : cases)
        EXPECT_EQ(WithSetFileExtension(QString::fromUtf8(name)), QString::fromUtf8(expected)) << name;
}

TEST(SetFileIo, TextsAreWindows1252)
{
    QByteArray every(256, '\0');
    for (int i = 0; i < 256; ++i)
        every[i] = char(i);
    EXPECT_EQ(ToAnsi(FromAnsi(every)), every);
    EXPECT_EQ(FromAnsi("\x80\x9F\xE9\x81"), QStringLiteral("\u20ac\u0178\u00e9\u0081"));
    // Outside the code page: one '?' per character, a surrogate pair included.
    EXPECT_EQ(ToAnsi(QStringLiteral("a\u0080\u2713\U0001F600\u20acz")), QByteArray("a???\x80z"));
}

} // namespace
