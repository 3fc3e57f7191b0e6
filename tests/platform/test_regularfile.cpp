// Readers open regular files only: a pipe, a device or a folder is refused without waiting.
#include "platform/Fifotesthelpers.h"
#include "platform/Regularfile.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Puts a plain file, a FIFO and a link to each in a temporary folder, then checks that
// IsRegularFile and OpenRegularFile agree on every name, a link being judged by its target.
TEST(RegularFile, OnlyRegularFilesAndLinksToThemAreOpened)
{
    QTemporaryDir dir;
    const QString plain = dir.filePath("plain.txt");
    {
        // Leaving this scope closes the file, so its four bytes are flushed before the size is
        // checked below.
        QFile f(plain);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("abc\n");
    }
    const QString link = dir.filePath("link.txt");
    ASSERT_TRUE(QFile::link(plain, link));
    const QString fifo = dir.filePath("pipe");
    ASSERT_TRUE(MakeFifo(fifo));
    ASSERT_TRUE(QFile::link(fifo, dir.filePath("pipelink")));

    for (const QString &name : {plain, link}) {
        EXPECT_TRUE(IsRegularFile(name)) << name.toStdString();
        QFile file(name);
        ASSERT_TRUE(OpenRegularFile(file)) << name.toStdString();
        EXPECT_EQ(file.fileName(), name);
        EXPECT_EQ(file.size(), 4);
        // Reading from offset 1 skips the "a" and shows that the opened file is seekable.
        EXPECT_TRUE(file.seek(1));
        EXPECT_EQ(file.readAll(), "bc\n");
    }
    const QString refused[] = {fifo, dir.filePath("pipelink"), dir.path(), "/dev/zero", "/dev/null",
                               dir.filePath("missing"), QString()};
    for (const QString &name : refused) {
        EXPECT_FALSE(IsRegularFile(name)) << name.toStdString();
        QFile file(name);
        // A blocking open of a FIFO for reading waits for a writer, and this test starts none.
        ExpectReturnsWithoutWriter(fifo, [&] { EXPECT_FALSE(OpenRegularFile(file)) << name.toStdString(); });
        EXPECT_FALSE(file.isOpen());
    }
}

} // namespace
