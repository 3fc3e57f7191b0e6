// The resource library as built: what it exports, and that every picture is present in the form
// the loaders and the About box expect.
#include "dsp/Resourceload.h"
#include "resources/glyphlib/GlyphResource.h"

#include <QCoreApplication>
#include <QProcess>
#include <QSet>
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstring>
#include <map>
#include <string>

namespace {

// Checks the built glyph library at three levels: its exported symbols as nm lists them, the raw
// bytes behind its table after dlopen and dlsym, and the pictures as LoadResourceBitmap decodes
// them. The table names each bitmap "#" plus its id. The helpers find the library beside the test
// executable, read header fields and list the bitmap ids. No test hands state to another, so their
// order does not matter.
QString LibraryPath()
{
    return QCoreApplication::applicationDirPath() + QStringLiteral("/glyphlib.so");
}

// Builds the value from single bytes, so neither the host's byte order nor an unaligned offset
// such as 18 matters.
uint32_t Le32(const unsigned char *p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

uint32_t Be32(const unsigned char *p)
{
    return uint32_t(p[3]) | uint32_t(p[2]) << 8 | uint32_t(p[1]) << 16 | uint32_t(p[0]) << 24;
}

// 70 + 34 = 104 ids; the gap from 71 to 99 holds no bitmap.
QList<int> BitmapIds()
{
    QList<int> ids;
    for (int id = 1; id <= 70; ++id)
        ids << id;
    for (int id = 100; id <= 133; ++id)
        ids << id;
    return ids;
}

// Keeps only the transparency, so two pictures of different colours compare equal when their
// shapes match.
QImage Alpha(const QImage &image)
{
    return image.convertToFormat(QImage::Format_ARGB32).convertToFormat(QImage::Format_Alpha8);
}

} // namespace

TEST(Glyphlib, ExportsOnlyInitAsCodeAndItsTable)
{
    QProcess nm;
    nm.start(QStringLiteral("nm"), {QStringLiteral("-D"), QStringLiteral("--defined-only"), LibraryPath()});
    ASSERT_TRUE(nm.waitForFinished(30000));
    ASSERT_EQ(nm.exitCode(), 0) << nm.readAllStandardError().toStdString();
    std::map<std::string, char> symbols;
    // A defined symbol gives address, type and name; the empty piece after the last newline has
    // fewer fields and is skipped.
    for (const QByteArray &line : nm.readAllStandardOutput().split('\n')) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() == 3)
            symbols[fields[2].toStdString()] = fields[1].at(0);
    }
    ASSERT_EQ(symbols.size(), 2u);
    EXPECT_EQ(symbols["_Init"], 'T');
    EXPECT_TRUE(symbols.count(GLYPH_TABLE_SYMBOL));
    EXPECT_TRUE(QByteArray("DdRrBb").contains(symbols[GLYPH_TABLE_SYMBOL]));
}

TEST(Glyphlib, TableHoldsEveryBitmapAs24BitBmpAndTheSplashAsRgbaPng)
{
    void *library = dlopen(LibraryPath().toLocal8Bit().constData(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << dlerror();
    const auto *table = static_cast<const GlyphTable *>(dlsym(library, GLYPH_TABLE_SYMBOL));
    ASSERT_NE(table, nullptr);
    ASSERT_EQ(table->magic, GLYPH_TABLE_MAGIC);
    ASSERT_EQ(table->version, GLYPH_TABLE_VERSION);
    ASSERT_EQ(table->count, 70u + 34u + 1u);

    std::map<std::string, const GlyphResource *> byName;
    // emplace refuses a name already present, so a repeated resource fails here.
    for (uint32_t i = 0; i < table->count; ++i)
        EXPECT_TRUE(byName.emplace(table->resources[i].name, &table->resources[i]).second)
            << "repeated " << table->resources[i].name;

    for (int id : BitmapIds()) {
        SCOPED_TRACE(id);
        const auto it = byName.find("#" + std::to_string(id));
        ASSERT_NE(it, byName.end());
        const GlyphResource &r = *it->second;
        const int side = id <= 70 ? 32 : 16;
        ASSERT_EQ(r.kind, uint32_t(GlyphKindBitmap));
        // A 14-byte file header and a 40-byte info header; the header reads below stay inside
        // these 54 bytes.
        ASSERT_GE(r.size, 54u);
        EXPECT_EQ(std::memcmp(r.data, "BM", 2), 0);
        EXPECT_EQ(Le32(r.data + 18), uint32_t(side));
        EXPECT_EQ(Le32(r.data + 22), uint32_t(side));
        EXPECT_EQ(r.data[28] | r.data[29] << 8, 24);
        EXPECT_EQ(Le32(r.data + 30), 0u); // uncompressed
        // Rows need no padding, as 32 * 3 = 96 and 16 * 3 = 48 are multiples of 4: a 32-pixel
        // picture has 3072 bytes after the pixel offset.
        EXPECT_EQ(r.size, Le32(r.data + 10) + uint32_t(side * side * 3));
    }

    const auto splash = byName.find("#1024");
    ASSERT_NE(splash, byName.end());
    const GlyphResource &png = *splash->second;
    EXPECT_EQ(png.kind, uint32_t(GlyphKindData));
    // The signature (8 bytes) and the whole IHDR chunk (25), which covers the reads up to offset
    // 25.
    ASSERT_GT(png.size, 33u);
    EXPECT_EQ(std::memcmp(png.data, "\x89PNG\r\n\x1a\n", 8), 0);
    EXPECT_EQ(std::memcmp(png.data + 12, "IHDR", 4), 0);
    EXPECT_EQ(Be32(png.data + 16), 510u);
    EXPECT_EQ(Be32(png.data + 20), 260u);
    EXPECT_EQ(png.data[24], 8);  // bits per channel
    EXPECT_EQ(png.data[25], 6);  // RGBA
    dlclose(library);
}

TEST(Glyphlib, PicturesStandOnFuchsiaAndDisabledTwinsAreGreyCopies)
{
    const QString lib = LibraryPath();
    QSet<QByteArray> seen;
    // A failed ASSERT leaves only this lambda, so the remaining ids are still checked.
    const auto check = [&](int id, int twin) {
        SCOPED_TRACE(id);
        const QImage image = LoadResourceBitmap(lib, id);
        ASSERT_FALSE(image.isNull());
        EXPECT_EQ(qAlpha(image.pixel(0, 0)), 0);
        EXPECT_EQ(qAlpha(image.pixel(image.width() - 1, image.height() - 1)), 0);
        int opaque = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                opaque += qAlpha(image.pixel(x, y)) != 0;
        // At 32 x 32 the bound is 1024 / 10 = 102, so at least 103 pixels must be opaque.
        EXPECT_GT(opaque, image.width() * image.height() / 10);
        const QByteArray bytes(reinterpret_cast<const char *>(image.constBits()), image.sizeInBytes());
        EXPECT_FALSE(seen.contains(bytes)) << "same picture as another id";
        seen.insert(bytes);
        if (twin == 0)
            return;
        const QImage disabled = LoadResourceBitmap(lib, twin);
        ASSERT_EQ(disabled.size(), image.size());
        EXPECT_EQ(Alpha(disabled), Alpha(image)) << "twin " << twin;
        for (int y = 0; y < disabled.height(); ++y)
            for (int x = 0; x < disabled.width(); ++x) {
                const QRgb c = disabled.pixel(x, y);
                if (qAlpha(c) != 0) {
                    ASSERT_TRUE(qRed(c) == qGreen(c) && qGreen(c) == qBlue(c)) << x << "," << y;
                }
            }
    };
    // Ids 1 to 35 pair with 36 to 70, and 100 to 115 with 116 to 131.
    for (int id = 1; id <= 35; ++id)
        check(id, id + 35);
    for (int id = 100; id <= 115; ++id)
        check(id, id + 16);
    check(132, 0);
    check(133, 0);
}
