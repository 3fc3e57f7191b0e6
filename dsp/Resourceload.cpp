/*
 * Loads bitmaps and picture data out of shared libraries, and holds separate helpers for temporary
 * files, printers and MDI windows. The loaders share one chain: OpenLibrary finds the library,
 * ResourcesOf checks its table and indexes one kind by id, and the bytes found are decoded into a
 * QImage. Those bytes stay in the library's own memory, so decoding has to finish before the
 * library is closed. A library that does not open or a resource that does not decode gives a null
 * image, or is left out of a list.
 */
#include "dsp/Resourceload.h"

#include "resources/glyphlib/GlyphResource.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPrinterInfo>
#include <QRandomGenerator>

#include <dlfcn.h>

#include <atomic>
#include <cstring>
#include <limits>
#include <map>
#include <optional>

namespace {

// Sanity limits for a table read out of a foreign library.
constexpr uint32_t kMaxResources = 65536;
constexpr int kMaxBitmapSide = 4096;

// Opaque, alpha included, because it is compared with the result of qRgb, which sets alpha to 255.
constexpr QRgb kFuchsia = 0xffff00ffu;

// Owns one dlopen reference.
class LibraryRef {
public:
    explicit LibraryRef(void *handle) : handle_(handle) {}
    ~LibraryRef()
    {
        if (handle_)
            dlclose(handle_);
    }
    // A copy would close the same handle twice.
    LibraryRef(const LibraryRef &) = delete;
    LibraryRef &operator=(const LibraryRef &) = delete;
    void *get() const { return handle_; }

private:
    void *handle_;
};

void *OpenOne(const QString &path)
{
    // RTLD_NOW makes an unresolved symbol fail here rather than at a later call, and RTLD_LOCAL
    // keeps the library's symbols from serving libraries loaded afterwards.
    return dlopen(QFile::encodeName(path).constData(), RTLD_NOW | RTLD_LOCAL);
}

void *OpenLibrary(const QString &name)
{
    // The name is tried as given first, then with .so in place of .dll: "x.dll" gives "x.dll",
    // "x.so".
    QStringList candidates{name};
    if (name.endsWith(QLatin1String(".dll"), Qt::CaseInsensitive))
        candidates << name.chopped(4) + QLatin1String(".so");
    for (const QString &candidate : candidates) {
        if (candidate.isEmpty())
            continue;
        // A candidate with a slash is a path and is tried only there. A bare name is looked for
        // beside the program first, then left to the dynamic loader's search.
        if (candidate.contains(QLatin1Char('/'))) {
            if (void *handle = OpenOne(candidate))
                return handle;
            continue;
        }
        if (QCoreApplication::instance()) {
            const QString beside = QCoreApplication::applicationDirPath() + QLatin1Char('/') + candidate;
            if (QFileInfo::exists(beside))
                if (void *handle = OpenOne(beside))
                    return handle;
        }
        if (void *handle = OpenOne(candidate))
            return handle;
    }
    return nullptr;
}

// Borrowed bytes, valid only while the library they came from stays open.
struct Blob {
    const unsigned char *data;
    size_t size;
};

const GlyphTable *TableOf(void *handle)
{
    const auto *table = static_cast<const GlyphTable *>(dlsym(handle, GLYPH_TABLE_SYMBOL));
    // Magic and version are compared before count and resources are used, as those fields mean
    // nothing in a table of another layout.
    if (!table || table->magic != GLYPH_TABLE_MAGIC || table->version != GLYPH_TABLE_VERSION ||
        table->count > kMaxResources || (table->count > 0 && !table->resources))
        return nullptr;
    return table;
}

// The id of a resource named "#" + decimal id, written the way the table writes it.
std::optional<int> IdOfName(const char *name)
{
    if (!name || name[0] != '#')
        return std::nullopt;
    // Reading at most 12 characters bounds the scan and still holds any int with its sign.
    const QByteArray digits(name + 1, int(strnlen(name + 1, 12)));
    bool ok = false;
    const int id = digits.toInt(&ok);
    // Writing the number back rejects other spellings of an id: "#007" parses as 7, but "7" is not
    // "007".
    if (!ok || QByteArray::number(id) != digits)
        return std::nullopt;
    return id;
}

// Resources of one kind by id; the first entry wins when a name repeats.
std::map<int, Blob> ResourcesOf(void *handle, uint32_t kind)
{
    std::map<int, Blob> found;
    const GlyphTable *table = TableOf(handle);
    if (!table)
        return found;
    for (uint32_t i = 0; i < table->count; ++i) {
        const GlyphResource &r = table->resources[i];
        if (r.kind != kind || !r.data)
            continue;
        if (const auto id = IdOfName(r.name))
            found.emplace(*id, Blob{r.data, r.size});
    }
    return found;
}

std::optional<Blob> FindResource(void *handle, uint32_t kind, int id)
{
    const auto all = ResourcesOf(handle, kind);
    const auto it = all.find(id);
    if (it == all.end())
        return std::nullopt;
    return it->second;
}

uint32_t Le32(const unsigned char *p)
{
    // Each byte is widened before its shift, as a byte promoted to int could overflow when moved
    // up by 24.
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

uint16_t Le16(const unsigned char *p)
{
    return uint16_t(p[0] | p[1] << 8);
}

// An uncompressed 24-bit BMP file, fuchsia keyed out; null when any field disagrees with the
// bytes at hand.
QImage DecodeBitmap(const Blob &blob)
{
    const unsigned char *d = blob.data;
    const size_t n = blob.size;
    // 54 bytes are the 14-byte file header and the 40-byte info header, so the fixed offsets read
    // below lie inside the blob.
    if (n < 54 || d[0] != 'B' || d[1] != 'M')
        return QImage();
    const uint32_t offBits = Le32(d + 10);
    const uint32_t infoSize = Le32(d + 14);
    const int32_t width = int32_t(Le32(d + 18));
    const int32_t height = int32_t(Le32(d + 22));
    if (infoSize < 40 || infoSize > n - 14 || Le16(d + 26) != 1 || Le16(d + 28) != 24 || Le32(d + 30) != 0)
        return QImage();
    // The height is bounded on both sides before it is negated, so -height cannot overflow.
    if (width <= 0 || width > kMaxBitmapSide || height == 0 || height > kMaxBitmapSide ||
        height < -kMaxBitmapSide)
        return QImage();
    const bool topDown = height < 0;
    const int rows = topDown ? -height : height;
    // BMP rows are padded to a multiple of four bytes: a width of 5 takes 15 bytes and a stride of
    // 16.
    const size_t stride = (size_t(width) * 3 + 3) & ~size_t(3);
    // offBits is compared with n first, otherwise n - offBits would wrap round to a huge size.
    if (offBits > n || stride * size_t(rows) > n - offBits)
        return QImage();
    QImage image(width, rows, QImage::Format_ARGB32);
    if (image.isNull())
        return QImage();
    for (int y = 0; y < rows; ++y) {
        // A positive height means the rows are stored bottom up, so image row 0 comes from the
        // last stored row.
        const unsigned char *src = d + offBits + stride * size_t(topDown ? y : rows - 1 - y);
        QRgb *dst = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < width; ++x) {
            // The file stores blue, green, red.
            const QRgb c = qRgb(src[3 * x + 2], src[3 * x + 1], src[3 * x]);
            dst[x] = c == kFuchsia ? 0 : c;
        }
    }
    return image;
}

} // namespace

QImage LoadResourceBitmap(const QString &libraryName, int id)
{
    LibraryRef library(OpenLibrary(libraryName));
    if (!library.get())
        return QImage();
    const auto blob = FindResource(library.get(), GlyphKindBitmap, id);
    return blob ? DecodeBitmap(*blob) : QImage();
}

int LoadResourceImageList(const QString &libraryName, QList<QImage> &imageList, int firstId, int lastId)
{
    // Never closed: the image lists keep the library for the life of the process.
    void *library = OpenLibrary(libraryName);
    if (!library)
        return -1;
    qsizetype k = 0;
    const auto bitmaps = ResourcesOf(library, GlyphKindBitmap);
    // The map is ordered, so images arrive by ascending id, ahead of what the list already held.
    // Ids that are absent or do not decode leave no gap, so a position in the list need not equal
    // id - firstId.
    for (auto it = bitmaps.lower_bound(firstId); it != bitmaps.end() && it->first <= lastId; ++it) {
        const QImage image = DecodeBitmap(it->second);
        if (!image.isNull())
            imageList.insert(k++, image);
    }
    return 0;
}

QImage LoadSplashPicture(const QString &libraryName)
{
    LibraryRef library(OpenLibrary(libraryName));
    if (!library.get())
        return QImage();
    const auto blob = FindResource(library.get(), GlyphKindData, SplashPictureId);
    if (!blob || blob->size > size_t(std::numeric_limits<int>::max()))
        return QImage();
    return QImage::fromData(QByteArrayView(blob->data, qsizetype(blob->size)));
}

QString MakeTempFileName(const QString &prefix, QString *error)
{
    const auto fail = [error](const QString &why) {
        if (error)
            *error = why;
        return QString();
    };
    // A prefix must not lead out of the temporary folder.
    QString stem = prefix.left(3);
    stem.replace(QLatin1Char('/'), QLatin1Char('_'));
    stem.replace(QChar(0), QLatin1Char('_'));
    // Empty when TMPDIR names no existing folder; never fall back to the root.
    const QString folder = QDir::tempPath();
    if (folder.isEmpty() || !QFileInfo(folder).isDir())
        return fail(QStringLiteral("The temporary folder %1 does not exist")
                        .arg(folder.isEmpty() ? qEnvironmentVariable("TMPDIR") : folder));
    // One counter serves all threads, so concurrent calls draw different numbers until its low 16
    // bits wrap. The random start makes it unlikely that two processes try the same names.
    static std::atomic<quint32> next{QRandomGenerator::global()->generate()};
    for (int attempt = 0; attempt < 0x10000; ++attempt) {
        const quint32 unique = next.fetch_add(1) & 0xffff;
        const QString path = folder + QLatin1Char('/') + stem +
                             QStringLiteral("%1").arg(unique, 4, 16, QLatin1Char('0')).toUpper() +
                             QLatin1String(".TMP");
        QFile file(path);
        // NewOnly creates the file or fails if it exists, in one step, so the returned name is
        // already claimed by an empty file.
        if (file.open(QIODevice::WriteOnly | QIODevice::NewOnly))
            return QFileInfo(path).absoluteFilePath();
        // Failure with the file present means the name is taken and the next one is tried; with no
        // file there, another name would hardly help.
        if (!QFileInfo::exists(path))
            return fail(file.errorString()); // the folder is missing, full or not writable
    }
    return fail(QStringLiteral("Every temporary file name in %1 is taken").arg(folder));
}

int IsMonochromePrinter(const QString &printerName)
{
    // An empty or unknown printer name counts as monochrome.
    if (printerName.isEmpty())
        return 1;
    const QPrinterInfo info = QPrinterInfo::printerInfo(printerName);
    if (info.isNull())
        return 1;
    return info.supportedColorModes().contains(QPrinter::Color) ? 0 : 1;
}

bool IsMdiChildOpen(const QMdiArea *frame, const QString &name)
{
    if (!frame)
        return false;
    for (const QMdiSubWindow *sub : frame->subWindowList(QMdiArea::CreationOrder)) {
        // The name is looked up on the inner widget, and on the subwindow itself only when it
        // holds none.
        const QWidget *form = sub->widget() ? sub->widget() : sub;
        if (form->objectName() == name)
            return true;
    }
    return false;
}
