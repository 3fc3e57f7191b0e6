/*
 * Obtains version numbers from an ELF program file or over HTTP. GetFileVersion opens the file and
 * passes it to ReadVersionSection, which goes from the ELF header to the section table, then to
 * the section names and the record, reading through one RangeReader. FetchLatestVersion runs a
 * blocking request and gives the body to ParseVersionReply. The internal parsers signal failure
 * with an empty optional, and the public functions turn that into zeros. Nothing is kept between
 * calls.
 */
#include "dsp/Version.h"

#include "dsp/Common.h"
#include "platform/Regularfile.h"

#include <QEventLoop>
#include <QFile>
#include <QTimer>
#include <QHostAddress>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QUrl>
#include <QXmlStreamReader>
#include <QtEndian>

#include <cstring>
#include <limits>
#include <optional>

namespace {

// Reads exact byte ranges of a file whose length was taken once; every range is checked against it.
class RangeReader
{
public:
    // Holds only a reference, so the file must be open already and must outlive the reader.
    explicit RangeReader(QFile &file) : file_(file), size_(quint64(file.size())) {}

    quint64 Size() const { return size_; }

    // Subtracts instead of adding so that a huge offset plus length cannot wrap round. With a size
    // of 100, offset 90 and length 20 fail because 20 exceeds the remaining 10.
    bool Fits(quint64 offset, quint64 length) const { return offset <= size_ && length <= size_ - offset; }

    std::optional<QByteArray> Read(quint64 offset, quint64 length)
    {
        if (!Fits(offset, length) || !file_.seek(qint64(offset)))
            return std::nullopt;
        QByteArray bytes = file_.read(qint64(length));
        // A file that shrank after its size was taken gives a short read, which must not reach the
        // fixed-offset parsing.
        if (quint64(bytes.size()) != length)
            return std::nullopt;
        return bytes;
    }

private:
    QFile &file_;
    quint64 size_;
};

// How one file stores its numbers. Both flags come from the identification bytes and must be set
// before Word or Addr is used.
struct ElfLayout
{
    bool is64 = false;
    bool bigEndian = false;

    // Does no bounds check: the caller must know that the bytes from `at` on are present. The
    // bytes 01 00 read as 1 in little-endian order and as 256 in big-endian order. Any width other
    // than 2 or 4 reads eight bytes.
    quint64 Word(const QByteArray &b, qsizetype at, int bytes) const
    {
        const auto *p = reinterpret_cast<const uchar *>(b.constData()) + at;
        switch (bytes) {
        case 2: return bigEndian ? qFromBigEndian<quint16>(p) : qFromLittleEndian<quint16>(p);
        case 4: return bigEndian ? qFromBigEndian<quint32>(p) : qFromLittleEndian<quint32>(p);
        default: return bigEndian ? qFromBigEndian<quint64>(p) : qFromLittleEndian<quint64>(p);
        }
    }
    int Addr() const { return is64 ? 8 : 4; }
};

// Holds just the fields the search needs, with offset and size widened to 64 bits so that both ELF
// classes share the code after parsing.
struct SectionHeader
{
    quint32 name = 0;
    quint32 type = 0;
    quint64 offset = 0;
    quint64 size = 0;
    quint32 link = 0;
};

// Such a section occupies no bytes in the file, so its offset and size must not be used for
// reading.
constexpr quint32 SHT_NOBITS = 8;
constexpr quint32 SHN_UNDEF = 0;
constexpr quint32 SHN_XINDEX = 0xffff;
// Larger section tables than this are not a program of ours.
constexpr quint64 MaxSectionTableBytes = 16u << 20;
constexpr qint64 MaxReplyBytes = 1 << 20;

// The positions differ between classes because flags, address, offset and size grow from 4 to 8
// bytes. The caller guarantees a full entry at `at`, which the minimum entry size ensures.
SectionHeader ParseSectionHeader(const ElfLayout &elf, const QByteArray &table, qsizetype at)
{
    SectionHeader h;
    h.name = quint32(elf.Word(table, at, 4));
    h.type = quint32(elf.Word(table, at + 4, 4));
    if (elf.is64) {
        h.offset = elf.Word(table, at + 24, 8);
        h.size = elf.Word(table, at + 32, 8);
        h.link = quint32(elf.Word(table, at + 40, 4));
    } else {
        h.offset = elf.Word(table, at + 16, 4);
        h.size = elf.Word(table, at + 20, 4);
        h.link = quint32(elf.Word(table, at + 24, 4));
    }
    return h;
}

std::optional<versiondata> ReadVersionSection(QFile &file)
{
    RangeReader in(file);
    const auto ident = in.Read(0, 16);
    // The literal is split because the E of "ELF" is a hexadecimal digit and would otherwise
    // become part of the \x7f escape.
    if (!ident || std::memcmp(ident->constData(), "\x7f" "ELF", 4) != 0)
        return std::nullopt;
    ElfLayout elf;
    const char cls = ident->at(4), data = ident->at(5);
    // Class 1 is 32-bit and 2 is 64-bit; data 1 is little-endian and 2 big-endian. Other values
    // leave the layout unknown.
    if ((cls != 1 && cls != 2) || (data != 1 && data != 2))
        return std::nullopt;
    elf.is64 = cls == 2;
    elf.bigEndian = data == 2;

    const quint64 headerSize = elf.is64 ? 64 : 52;
    const auto header = in.Read(0, headerSize);
    if (!header)
        return std::nullopt;
    const qsizetype shoffAt = elf.is64 ? 0x28 : 0x20;
    const qsizetype shentAt = elf.is64 ? 0x3a : 0x2e;
    const quint64 shoff = elf.Word(*header, shoffAt, elf.Addr());
    const quint64 shentsize = elf.Word(*header, shentAt, 2);
    quint64 shnum = elf.Word(*header, shentAt + 2, 2);
    quint64 shstrndx = elf.Word(*header, shentAt + 4, 2);
    const quint64 minEntry = elf.is64 ? 64 : 40;
    // Entries may be longer than the minimum, so the table is stepped by the stored size. Refusing
    // small values also keeps the division by shentsize below from dividing by zero.
    if (shoff == 0 || shentsize < minEntry)
        return std::nullopt;

    // Very large tables keep their true count and string-table index in section 0.
    if (shnum == 0 || shstrndx == SHN_XINDEX) {
        const auto first = in.Read(shoff, shentsize);
        if (!first)
            return std::nullopt;
        const SectionHeader zero = ParseSectionHeader(elf, *first, 0);
        if (shnum == 0)
            shnum = zero.size;
        if (shstrndx == SHN_XINDEX)
            shstrndx = zero.link;
    }
    // Dividing the limit avoids overflow in shnum * shentsize. With 64-byte entries, up to 262144
    // sections pass. The index check keeps the string-table header inside the table.
    if (shnum == 0 || shstrndx == SHN_UNDEF || shstrndx >= shnum || shnum > MaxSectionTableBytes / shentsize)
        return std::nullopt;
    const auto table = in.Read(shoff, shnum * shentsize);
    if (!table)
        return std::nullopt;

    const SectionHeader names = ParseSectionHeader(elf, *table, qsizetype(shstrndx * shentsize));
    if (names.type == SHT_NOBITS || names.size > MaxSectionTableBytes)
        return std::nullopt;
    const auto strings = in.Read(names.offset, names.size);
    if (!strings)
        return std::nullopt;

    const QByteArray wanted(VersionSectionName);
    // Starts at 1 because section 0 is the reserved null entry.
    for (quint64 i = 1; i < shnum; ++i) {
        const SectionHeader s = ParseSectionHeader(elf, *table, qsizetype(i * shentsize));
        if (s.name >= quint64(strings->size()))
            continue;
        const char *name = strings->constData() + s.name;
        // The search for the terminator stops at the end of the string table; a length equal to
        // the room left means that there is no terminator.
        const qsizetype room = strings->size() - qsizetype(s.name);
        const auto length = qsizetype(::strnlen(name, size_t(room)));
        if (length == room || QByteArray(name, length) != wanted)
            continue;
        // The first section with the wanted name decides: if it is unusable, the search ends
        // without trying later ones.
        if (s.type == SHT_NOBITS || s.size < sizeof(versionrecord))
            return std::nullopt;
        const auto record = in.Read(s.offset, sizeof(versionrecord));
        if (!record || std::memcmp(record->constData(), VersionMagic, sizeof(VersionMagic)) != 0)
            return std::nullopt;
        versiondata v;
        // The numbers follow the 8-byte magic and go through Word, since the file's byte order may
        // differ from the host's.
        v.major = quint32(elf.Word(*record, 8, 4));
        v.minor = quint32(elf.Word(*record, 12, 4));
        v.release = quint32(elf.Word(*record, 16, 4));
        v.build = quint32(elf.Word(*record, 20, 4));
        return v;
    }
    return std::nullopt;
}

// Accepts what the run-time's integer conversion accepts, and keeps a negative value's 32-bit pattern so
// that -1 compares as the largest version number.
std::optional<quint32> ParseVersionNumber(const QString &text)
{
    bool ok = false;
    const qlonglong value = text.trimmed().toLongLong(&ok, 10);
    // Accepts -2147483648 to 4294967295: "-2" becomes 4294967294, while "4294967296" is refused.
    if (!ok || value < std::numeric_limits<qint32>::min() || value > std::numeric_limits<quint32>::max())
        return std::nullopt;
    return quint32(value);
}

bool IsLoopbackHost(const QString &host)
{
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
        return true;
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

} // namespace

versiondata GetFileVersion(const QString &fileName)
{
    QFile file(fileName);
    if (!OpenRegularFile(file))
        return {};
    return ReadVersionSection(file).value_or(versiondata{});
}

versiondata ParseVersionReply(const QByteArray &reply)
{
    QXmlStreamReader xml(reply);
    if (!xml.readNextStartElement())
        return {};

    std::optional<versiondata> found;
    bool itemSeen = false;
    // Walk the whole document so that a reply malformed after the item is refused too.
    while (xml.readNextStartElement()) {
        // Skipping consumes the whole subtree; otherwise the next call would descend into its
        // children. Only the first Item counts, even when its fields turn out bad.
        if (itemSeen || xml.name() != QLatin1String("Item")) {
            xml.skipCurrentElement();
            continue;
        }
        itemSeen = true;
        std::optional<quint32> fields[4];
        static const char *const names[4] = {"major", "minor", "release", "build"};
        bool bad = false;
        while (xml.readNextStartElement()) {
            int which = -1;
            for (int i = 0; i < 4; ++i) {
                if (xml.name() == QLatin1String(names[i]))
                    which = i;
            }
            // The first good value of a field wins. A repeat after a bad value is parsed, but
            // `bad` stays set and the item is still refused.
            if (which < 0 || fields[which]) {
                xml.skipCurrentElement();
                continue;
            }
            // Text inside nested tags is joined in: a field holding 1 followed by a nested 2 reads
            // as "12".
            const QString text = xml.readElementText(QXmlStreamReader::IncludeChildElements);
            fields[which] = ParseVersionNumber(text);
            if (!fields[which])
                bad = true;
        }
        if (!bad && fields[0] && fields[1] && fields[2] && fields[3])
            found = versiondata{*fields[0], *fields[1], *fields[2], *fields[3]};
    }
    // Reads past the document element so that trailing garbage raises an error. An error also
    // makes atEnd true, which ends the loop.
    while (!xml.atEnd())
        xml.readNext();
    if (xml.hasError())
        return {};
    return found.value_or(versiondata{});
}

QString UpdateQueryPrefix()
{
    const QString overridden = qEnvironmentVariable("IXO_UPDATE_URL");
    return overridden.isEmpty() ? QString(UpdateUrlPrefix) : overridden;
}

versiondata FetchLatestVersion()
{
    return FetchLatestVersion(UpdateQueryPrefix(), UpdateQueryTimeoutMs);
}

versiondata FetchLatestVersion(const QString &urlPrefix, int timeoutMs)
{
    try {
        const QUrl url(urlPrefix + QString(ProductId), QUrl::StrictMode);
        if (!url.isValid())
            return {};
        const QString scheme = url.scheme().toLower();
        if (scheme != QLatin1String("https") && !(scheme == QLatin1String("http") && IsLoopbackHost(url.host())))
            return {};

        QNetworkAccessManager manager;
        QNetworkRequest request(url);
        request.setHeader(QNetworkRequest::UserAgentHeader,
                          QStringLiteral("Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.1)"));
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                             QNetworkRequest::NoLessSafeRedirectPolicy);
        request.setTransferTimeout(timeoutMs);
        QNetworkReply *reply = manager.get(request);
        QEventLoop loop;
        QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
        // The transfer time-out restarts with every byte; a server that trickles forever, or sends far more
        // than a version reply, is cut off as well.
        QObject::connect(reply, &QNetworkReply::readyRead, reply, [reply] {
            // Nothing is read before the end, so the available bytes are the whole body so far.
            // Aborting emits finished, which ends the loop.
            if (reply->bytesAvailable() > MaxReplyBytes)
                reply->abort();
        });
        QTimer deadline;
        deadline.setSingleShot(true);
        QObject::connect(&deadline, &QTimer::timeout, reply, &QNetworkReply::abort);
        // The overall limit is twice the transfer time-out: 15000 gives 30000 ms. The product is
        // formed in 64 bits and clamped because doubling a large int would overflow.
        deadline.start(int(qMin<qint64>(2 * qint64(qMax(timeoutMs, 1)), std::numeric_limits<int>::max())));
        // If the reply had already finished, its signal would be gone and the loop would never be
        // told to quit.
        if (!reply->isFinished())
            loop.exec(QEventLoop::ExcludeUserInputEvents);
        const QByteArray body = reply->error() == QNetworkReply::NoError ? reply->readAll() : QByteArray();
        delete reply;
        if (body.isEmpty())
            return {};
        return ParseVersionReply(body);
    } catch (...) {
        return {};
    }
}
