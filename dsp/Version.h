// Program version: the numbers kept in the program file itself and the newest version the update
// service announces.
#pragma once

#include <QString>
#include <QtGlobal>

// Four version numbers, compared field by field as unsigned values. All zero means "no version known":
// every function here returns that when it fails.
struct versiondata
{
    quint32 major = 0;
    quint32 minor = 0;
    quint32 release = 0;
    quint32 build = 0;

    bool IsZero() const { return major == 0 && minor == 0 && release == 0 && build == 0; }
    friend bool operator==(const versiondata &, const versiondata &) = default;
};

// The program's version lives in an ELF section of its own executable: this magic (a NUL-terminated
// 8-byte text) followed by major, minor, release and build as 32-bit numbers in the file's byte order.
inline constexpr char VersionSectionName[] = ".ixover";
inline constexpr char VersionMagic[8] = "IXO VER";

struct versionrecord
{
    char magic[8];
    quint32 numbers[4];
};
static_assert(sizeof(versionrecord) == 24);

// Reads the version record from the section of the given ELF program file. A missing or unreadable
// file, a file that is not ELF, a malformed header or table, or a missing or short section gives all
// zero. Any thread.
versiondata GetFileVersion(const QString &fileName);

// Parses the update service's XML reply: the first "Item" child of the document element with the child
// elements "major", "minor", "release" and "build" holding integers (a negative value is taken as its
// 32-bit unsigned pattern). Anything else, including malformed XML or one missing element, gives all zero.
versiondata ParseVersionReply(const QByteArray &reply);

// The address the update query asks: IXO_UPDATE_URL from the environment when set, else UpdateUrlPrefix.
// The product id is appended to it.
QString UpdateQueryPrefix();

// Asks the update service for the newest version and blocks the calling thread until the reply, a failure
// or the time-out (a nested event loop that takes no user input). HTTPS only with the default secure
// protocols and certificate checks, redirects never to a less safe scheme; plain HTTP is accepted only
// for a loopback host (a local test server). Every failure gives all zero; never throws.
versiondata FetchLatestVersion();
versiondata FetchLatestVersion(const QString &urlPrefix, int timeoutMs);

inline constexpr int UpdateQueryTimeoutMs = 15000;
