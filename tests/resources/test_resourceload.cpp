// Loaders of the resource library and the small system helpers beside them.
#include "dsp/Resourceload.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QMdiArea>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <dlfcn.h>


namespace {

// Exercises the bitmap, image list and splash loaders against the real library, then the helpers
// for temporary files, printers and MDI children. Most loader tests name the library by kLib and
// use LoadResourceBitmap as the reference for what a list must hold. The process-wide state
// involved is the set of loaded libraries, probed by IsLoaded, and TMPDIR, which TempDirOverride
// changes and puts back.
const QString kLib = QString::fromLatin1(GlyphLibraryName);

// At 1 x 1 it cannot equal a 16 or 32 pixel glyph, so it shows where earlier list entries end up
// and whether they were touched.
QImage Marker()
{
    QImage marker(1, 1, QImage::Format_ARGB32);
    marker.fill(Qt::red);
    return marker;
}

// RTLD_NOLOAD yields a handle only if the library is already resident. That handle counts as a
// reference, so it is closed again; otherwise the probe itself would keep the library loaded.
bool IsLoaded(const QString &path)
{
    void *handle = dlopen(QFile::encodeName(path).constData(), RTLD_NOW | RTLD_NOLOAD);
    if (handle)
        dlclose(handle);
    return handle != nullptr;
}

// Points TMPDIR somewhere else for one test.
class TempDirOverride {
public:
    explicit TempDirOverride(const QString &dir) : old_(qgetenv("TMPDIR")), had_(qEnvironmentVariableIsSet("TMPDIR"))
    {
        qputenv("TMPDIR", QFile::encodeName(dir));
    }
    ~TempDirOverride()
    {
        // An unset variable and an empty one both read back as an empty array, so had_ decides
        // between restoring and removing.
        if (had_)
            qputenv("TMPDIR", old_);
        else
            qunsetenv("TMPDIR");
    }

private:
    QByteArray old_;
    bool had_;
};

} // namespace

TEST(ResourceImageList, FillsTheFourStartUpRangesInIdOrder)
{
    struct Range {
        int first, last, count, side;
    };
    // Together the ranges cover the 104 bitmaps: 16 + 35 + 35 + 18.
    for (const Range r : {Range{100, 115, 16, 16}, Range{1, 35, 35, 32}, Range{36, 70, 35, 32},
                          Range{116, 133, 18, 16}}) {
        SCOPED_TRACE(r.first);
        QList<QImage> list;
        ASSERT_EQ(LoadResourceImageList(kLib, list, r.first, r.last), 0);
        ASSERT_EQ(list.size(), r.count);
        for (int k = 0; k < r.count; ++k) {
            EXPECT_EQ(list[k].size(), QSize(r.side, r.side));
            EXPECT_EQ(list[k], LoadResourceBitmap(kLib, r.first + k)) << k;
        }
    }
}

TEST(ResourceImageList, SkipsMissingIdsAndInsertsAheadOfEarlierImages)
{
    QList<QImage> list{Marker()};
    // 71 to 99 do not exist: the six bitmaps found close up.
    ASSERT_EQ(LoadResourceImageList(kLib, list, 68, 102), 0);
    // Ids 68, 69, 70, 100, 101 and 102 take places 0 to 5, which pushes the marker to 6.
    ASSERT_EQ(list.size(), 7);
    EXPECT_EQ(list[2], LoadResourceBitmap(kLib, 70));
    EXPECT_EQ(list[3], LoadResourceBitmap(kLib, 100));
    EXPECT_EQ(list[5], LoadResourceBitmap(kLib, 102));
    EXPECT_EQ(list[6], Marker());

    // A range whose first id exceeds its last is empty, not an error.
    EXPECT_EQ(LoadResourceImageList(kLib, list, 35, 1), 0);
    EXPECT_EQ(list.size(), 7);
    // The splash is a data resource, not a bitmap.
    EXPECT_EQ(LoadResourceImageList(kLib, list, 1024, 1024), 0);
    EXPECT_EQ(list.size(), 7);
}

TEST(ResourceBitmap, KeysOutFuchsiaAndGivesNullForIdsItLacks)
{
    const QImage glyph = LoadResourceBitmap(kLib, 133);
    ASSERT_EQ(glyph.size(), QSize(16, 16));
    EXPECT_TRUE(glyph.hasAlphaChannel());
    // The whole value is zero, colour as well as alpha, not merely a transparent fuchsia.
    EXPECT_EQ(glyph.pixel(0, 0), 0u);
    for (int y = 0; y < glyph.height(); ++y)
        for (int x = 0; x < glyph.width(); ++x)
            ASSERT_NE(glyph.pixel(x, y), 0xffff00ffu);

    // The ids just outside both bitmap ranges, two below 1, and the splash, which exists but is
    // not a bitmap.
    for (int id : {0, -1, 71, 99, 134, 1024})
        EXPECT_TRUE(LoadResourceBitmap(kLib, id).isNull()) << id;
}

TEST(ResourceLoaders, ReportALibraryThatIsMissingOrHoldsNoResources)
{
    for (const QString &name : {QStringLiteral("no-such-glyphlib.so"), QStringLiteral("/nonexistent/glyphlib.so"),
                                QString()}) {
        SCOPED_TRACE(name.toStdString());
        QList<QImage> list{Marker()};
        // -1 means the library could not be loaded, and the list stays as it was; a library that
        // loads but has no matching resources gives 0, as below.
        EXPECT_EQ(LoadResourceImageList(name, list, 1, 35), -1);
        EXPECT_EQ(list, QList<QImage>{Marker()});
        EXPECT_TRUE(LoadResourceBitmap(name, 1).isNull());
        EXPECT_TRUE(LoadSplashPicture(name).isNull());
    }
    // A shared library without a resource table loads, but yields nothing.
    QList<QImage> list;
    EXPECT_EQ(LoadResourceImageList(QStringLiteral("libc.so.6"), list, 1, 133), 0);
    EXPECT_TRUE(list.isEmpty());
    EXPECT_TRUE(LoadResourceBitmap(QStringLiteral("libc.so.6"), 1).isNull());
    EXPECT_TRUE(LoadSplashPicture(QStringLiteral("libc.so.6")).isNull());
}

TEST(ResourceLoaders, FindTheLibraryUnderItsWindowsName)
{
    EXPECT_EQ(LoadResourceBitmap(QStringLiteral("glyphlib.dll"), 1), LoadResourceBitmap(kLib, 1));
}

TEST(ResourceLoaders, SingleLoadsFreeTheLibraryWhileImageListsKeepIt)
{
    // A private copy, so that no other test's reference keeps it loaded.
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString copy = dir.filePath(kLib);
    // The copy has its own path and file, so the loader treats it as a library separate from the
    // one the other tests use.
    ASSERT_TRUE(QFile::copy(QCoreApplication::applicationDirPath() + QLatin1Char('/') + kLib, copy));

    EXPECT_FALSE(LoadResourceBitmap(copy, 1).isNull());
    EXPECT_FALSE(IsLoaded(copy));
    // A failed lookup must release the library too.
    EXPECT_TRUE(LoadResourceBitmap(copy, 99).isNull());
    EXPECT_FALSE(IsLoaded(copy));
    EXPECT_FALSE(LoadSplashPicture(copy).isNull());
    EXPECT_FALSE(IsLoaded(copy));

    QList<QImage> list;
    EXPECT_EQ(LoadResourceImageList(copy, list, 1, 2), 0);
    EXPECT_EQ(list.size(), 2);
    // The list loader leaves its reference open, so the copy stays resident after the call.
    EXPECT_TRUE(IsLoaded(copy));
}

TEST(SplashPicture, Is510By260WithALightBandForTheAboutLabels)
{
    const QImage splash = LoadSplashPicture(kLib);
    ASSERT_EQ(splash.size(), QSize(510, 260));
    EXPECT_TRUE(splash.hasAlphaChannel());
    // The About box writes grey and black labels at the bottom left and right of the picture.
    for (const QRect area : {QRect(0, 175, 280, 80), QRect(418, 243, 87, 13)}) {
        // Samples every fourth pixel each way; QRect's bottom and right are inclusive, so the
        // first area spans rows 175 to 254.
        for (int y = area.top(); y <= area.bottom(); y += 4)
            for (int x = area.left(); x <= area.right(); x += 4)
                ASSERT_GT(qGray(splash.pixel(x, y)), 200) << x << "," << y;
    }
}

TEST(MakeTempFileName, CreatesDistinctEmptyFilesInTheTemporaryFolder)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // Declared after dir, so it is destroyed first and TMPDIR is restored before the folder is
    // removed.
    TempDirOverride tmp(dir.path());
    // Canonical, because the temporary folder may be reached through a symbolic link, and the
    // check below compares canonical paths.
    const QString folder = QFileInfo(dir.path()).canonicalFilePath();

    struct Case {
        QString prefix, pattern;
    };
    QStringList made;
    // At most three characters of the prefix are kept, and a slash becomes an underscore: "record"
    // gives "rec", and "../x" is cut to "../" and then gives ".._". The repeated "~" must produce
    // a second name while the first file still exists.
    for (const Case &c : {Case{"~", "^~[0-9A-F]{4}\\.TMP$"}, Case{"~", "^~[0-9A-F]{4}\\.TMP$"},
                          Case{"record", "^rec[0-9A-F]{4}\\.TMP$"}, Case{"", "^[0-9A-F]{4}\\.TMP$"},
                          Case{"../x", "^\\.\\._[0-9A-F]{4}\\.TMP$"}}) {
        SCOPED_TRACE(c.prefix.toStdString());
        const QString path = MakeTempFileName(c.prefix);
        ASSERT_FALSE(path.isEmpty());
        const QFileInfo info(path);
        EXPECT_TRUE(info.isFile());
        EXPECT_EQ(info.size(), 0);
        EXPECT_EQ(info.canonicalPath(), folder);
        EXPECT_TRUE(QRegularExpression(c.pattern).match(info.fileName()).hasMatch()) << info.fileName().toStdString();
        EXPECT_FALSE(made.contains(path));
        made << path;
    }
}

TEST(MakeTempFileName, IsEmptyWhenTheFolderCannotTakeAFile)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // This folder is never created, so no file can be made in it.
    TempDirOverride tmp(dir.filePath(QStringLiteral("missing")));
    EXPECT_TRUE(MakeTempFileName(QStringLiteral("~")).isEmpty());
    QString why;
    EXPECT_TRUE(MakeTempFileName(QStringLiteral("~"), &why).isEmpty());
    // The optional second argument receives a reason that names the folder.
    EXPECT_TRUE(why.contains(dir.filePath(QStringLiteral("missing")))) << why.toStdString();
}

TEST(IsMonochromePrinter, TreatsAnUnknownPrinterAsMonochrome)
{
    EXPECT_EQ(IsMonochromePrinter(QString()), 1);
    EXPECT_EQ(IsMonochromePrinter(QStringLiteral("No Such Printer 4711")), 1);
}

TEST(IsMdiChildOpen, MatchesTheFormNameExactly)
{
    QMdiArea area;
    for (const char *name : {"Analyzer1", "Oscilloscope1"}) {
        auto *form = new QLabel;
        // The name sits on the form itself, not on the subwindow wrapped around it, so the lookup
        // has to reach the inner widget.
        form->setObjectName(QString::fromLatin1(name));
        area.addSubWindow(form);
    }
    struct Case {
        const char *name;
        bool open;
    };
    // Differences in case, a mere prefix and a trailing blank must all fail to match.
    for (const Case c : {Case{"Analyzer1", true}, Case{"Oscilloscope1", true}, Case{"analyzer1", false},
                         Case{"Analyzer", false}, Case{"Analyzer1 ", false}, Case{"", false}})
        EXPECT_EQ(IsMdiChildOpen(&area, QString::fromLatin1(c.name)), c.open) << c.name;
    EXPECT_FALSE(IsMdiChildOpen(nullptr, QStringLiteral("Analyzer1")));
}
