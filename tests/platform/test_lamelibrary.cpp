// Loading the encoder adapter and probing its version.
#include "platform/Lamelibrary.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Builds the path from the executable's own directory, so the working directory the tests are
// started from does not matter.
QString besideProgram(const char *name)
{
    return QCoreApplication::applicationDirPath() + QLatin1Char('/') + QLatin1String(name);
}

// Stricter than isLoaded(), which also holds for a library without beWriteInfoTag, as the last
// test expects.
bool allEntryPoints(const TLameEntryPoints &a)
{
    return a.beInitStream && a.beEncodeChunk && a.beDeinitStream && a.beCloseStream &&
           a.beVersion && a.beWriteVBRHeader && a.beWriteInfoTag;
}

// Not the negation of allEntryPoints: a table filled only in part fails both checks.
bool noEntryPoints(const TLameEntryPoints &a)
{
    return !a.beInitStream && !a.beEncodeChunk && !a.beDeinitStream && !a.beCloseStream &&
           !a.beVersion && !a.beWriteVBRHeader && !a.beWriteInfoTag;
}

}  // namespace

TEST(LameLibrary, LoadsTheCopyBesideTheProgramAndReportsItsVersion)
{
    TLameLibrary lib;
    // Fatal on failure, because beVersion is called below through the table and would be a null
    // pointer if nothing was loaded.
    ASSERT_TRUE(lib.isLoaded()) << lib.errorText().toStdString();
    // Canonical paths make the comparison hold when either side goes through a symbolic link.
    EXPECT_EQ(QFileInfo(lib.fileName()).canonicalFilePath(),
              QFileInfo(besideProgram("lame_enc.so")).canonicalFilePath());
    EXPECT_TRUE(allEntryPoints(lib.api()));
    EXPECT_TRUE(lib.errorText().isEmpty());

    TLameEncVersion v{};
    lib.api().beVersion(&v);
    const QString expected =
        QStringLiteral("lame_enc.so %1.%2").arg(v.byMajorVersion).arg(v.byMinorVersion);
    EXPECT_EQ(lib.versionText(), expected);
    EXPECT_EQ(GetLameVersionText(), expected);
    // The text above is built from whatever the library answers; this pins the major version, so
    // "lame_enc.so 3.100" matches and "lame_enc.so 4.0" does not.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^lame_enc\\.so 3\\.\\d+$"))
                    .match(GetLameVersionText())
                    .hasMatch())
        << GetLameVersionText().toStdString();
}

TEST(LameLibrary, UnusableLibrariesAreReportedNotCalled)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString fake = dir.filePath(QStringLiteral("fake_enc.so"));
    {
        // The inner scope closes the file, which flushes QFile's buffer, so the text is on disk
        // before a load is tried.
        QFile f(fake);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("not a shared library");
    }
    struct Case {
        QString file;
        TLameLibrary::TStatus status;
        QString text;
        QString reasonMentions;
    };
    // The fake file exists but is still expected as NotFound, since it cannot be loaded;
    // IncorrectVersion is for a library that loads but lacks a required entry point.
    const Case cases[] = {
        {dir.filePath(QStringLiteral("absent_enc.so")), TLameLibrary::TStatus::NotFound,
         QStringLiteral("absent_enc.so not found"), QStringLiteral("absent_enc.so")},
        {QStringLiteral("no_such_library_anywhere.so"), TLameLibrary::TStatus::NotFound,
         QStringLiteral("no_such_library_anywhere.so not found"),
         QStringLiteral("no_such_library_anywhere.so")},
        {fake, TLameLibrary::TStatus::NotFound, QStringLiteral("fake_enc.so not found"),
         QStringLiteral("fake_enc.so")},
        // A real library without the encoder's entry points.
        {QStringLiteral("libm.so.6"), TLameLibrary::TStatus::IncorrectVersion,
         QStringLiteral("libm.so.6 incorrect version"), QStringLiteral("beInitStream")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.file.toStdString());
        TLameLibrary lib(c.file);
        EXPECT_FALSE(lib.isLoaded());
        EXPECT_EQ(lib.status(), c.status);
        EXPECT_EQ(lib.versionText(), c.text);
        // Only a fragment is compared, as the rest of the reason may be worded by the system's
        // loader.
        EXPECT_TRUE(lib.errorText().contains(c.reasonMentions)) << lib.errorText().toStdString();
        EXPECT_TRUE(noEntryPoints(lib.api()));
    }
}

TEST(LameLibrary, InfoTagWriterIsOptional)
{
    TLameLibrary lib(besideProgram("lame_enc_noinfotag.so"));
    ASSERT_TRUE(lib.isLoaded()) << lib.errorText().toStdString();
    EXPECT_EQ(lib.api().beWriteInfoTag, nullptr);
    EXPECT_NE(lib.api().beWriteVBRHeader, nullptr);
    TLameEncVersion v{};
    lib.api().beVersion(&v);
    // The text starts with the base name of the file given, not with a fixed "lame_enc.so".
    EXPECT_EQ(lib.versionText(), QStringLiteral("lame_enc_noinfotag.so %1.%2")
                                     .arg(v.byMajorVersion)
                                     .arg(v.byMinorVersion));
}
