/*
 * Loads the encoder library with dlopen and looks up its entry points by name. Both constructors
 * go through open, which records the outcome in the status, file name and error text, and fills
 * the entry points only on full success. The default constructor tries up to two places and keeps
 * the more useful failure. versionText then reads that state and calls into the library only when
 * it is loaded.
 */
#include "platform/Lamelibrary.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <dlfcn.h>
#include <link.h>

namespace {

QString lastDlError()
{
    // dlerror clears the pending error as it returns it, so it is called once and the result kept.
    const char *e = dlerror();
    return e ? QString::fromLocal8Bit(e) : QStringLiteral("unknown error");
}

template <typename T>
bool resolve(void *handle, const char *name, T &entry)
{
    entry = reinterpret_cast<T>(dlsym(handle, name));
    return entry != nullptr;
}

}  // namespace

TLameLibrary::TLameLibrary()
{
    // The second open overwrites the status, name and error, so the first attempt's are saved
    // here.
    TStatus besideStatus = TStatus::NotFound;
    QString besideFile, besideError;
    if (QCoreApplication::instance()) {
        const QString beside = QCoreApplication::applicationDirPath() + QLatin1Char('/') +
                               QLatin1String(LameLibraryFileName);
        if (QFileInfo::exists(beside)) {
            if (open(beside))
                return;
            besideStatus = FStatus;
            besideFile = FFileName;
            besideError = FErrorText;
        }
    }
    if (open(QLatin1String(LameLibraryFileName)))
        return;
    // Nothing usable anywhere: report the program's own copy when it exists.
    if (!besideFile.isEmpty() && (besideStatus == TStatus::IncorrectVersion ||
                                  FStatus == TStatus::NotFound)) {
        // For example, a copy beside the program that lacks beVersion is reported even if the
        // search then finds nothing. If that copy merely failed to load and the search found an
        // incomplete one, the latter's report stays.
        FStatus = besideStatus;
        FFileName = besideFile;
        FErrorText = besideError;
    }
}

TLameLibrary::TLameLibrary(const QString &fileName)
{
    open(fileName);
}

TLameLibrary::~TLameLibrary()
{
    if (FHandle)
        dlclose(FHandle);
}

bool TLameLibrary::open(const QString &fileName)
{
    if (FHandle) {
        dlclose(FHandle);
        FHandle = nullptr;
    }
    FApi = {};
    FFileName = fileName;
    // RTLD_NOW makes unresolved functions fail here rather than at a later call; RTLD_LOCAL keeps
    // the library's symbols from resolving those of libraries loaded later.
    void *handle = dlopen(QFile::encodeName(fileName).constData(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        FStatus = TStatus::NotFound;
        FErrorText = QStringLiteral("%1 not found: %2").arg(fileName, lastDlError());
        return false;
    }
    // A bare name may have been found anywhere on the search path; the link map tells which file
    // it was. Without it the name as given stays.
    link_map *map = nullptr;
    if (dlinfo(handle, RTLD_DI_LINKMAP, &map) == 0 && map && map->l_name && *map->l_name)
        FFileName = QFile::decodeName(map->l_name);

    // Filled locally first, so FApi stays all null when a required entry point is missing.
    TLameEntryPoints api;
    QStringList missing;
    if (!resolve(handle, "beInitStream", api.beInitStream))
        missing << QStringLiteral("beInitStream");
    if (!resolve(handle, "beEncodeChunk", api.beEncodeChunk))
        missing << QStringLiteral("beEncodeChunk");
    if (!resolve(handle, "beDeinitStream", api.beDeinitStream))
        missing << QStringLiteral("beDeinitStream");
    if (!resolve(handle, "beCloseStream", api.beCloseStream))
        missing << QStringLiteral("beCloseStream");
    if (!resolve(handle, "beVersion", api.beVersion))
        missing << QStringLiteral("beVersion");
    if (!resolve(handle, "beWriteVBRHeader", api.beWriteVBRHeader))
        missing << QStringLiteral("beWriteVBRHeader");
    // Optional: older libraries lack it and are still usable for encoding.
    resolve(handle, "beWriteInfoTag", api.beWriteInfoTag);
    if (!missing.isEmpty()) {
        dlclose(handle);
        FStatus = TStatus::IncorrectVersion;
        FErrorText = QStringLiteral("%1 lacks %2").arg(FFileName, missing.join(QLatin1String(", ")));
        return false;
    }
    FHandle = handle;
    FApi = api;
    FStatus = TStatus::Loaded;
    FErrorText.clear();
    return true;
}

QString TLameLibrary::versionText() const
{
    const QString name = QFileInfo(FFileName).fileName();
    switch (FStatus) {
    case TStatus::NotFound:
        return name + QLatin1String(" not found");
    case TStatus::IncorrectVersion:
        return name + QLatin1String(" incorrect version");
    case TStatus::Loaded:
        break;
    }
    // Only the loaded state gets this far, so beVersion is not null.
    TLameEncVersion version{};
    FApi.beVersion(&version);
    // The engine's major and minor version are the record's third and fourth bytes.
    return QStringLiteral("%1 %2.%3").arg(name).arg(version.byMajorVersion).arg(version.byMinorVersion);
}

QString GetLameVersionText()
{
    // The temporary lives until the text is built, then unloads the library.
    return TLameLibrary().versionText();
}
