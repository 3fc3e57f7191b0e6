#pragma once
// Loader of the MP3 encoder adapter lame_enc.so. Any thread may create one; the entry points stay
// valid while the object lives, and the library is released when it is destroyed.
#include "platform/lame_enc/Lameenc.h"

#include <QString>

inline constexpr char LameLibraryFileName[] = "lame_enc.so";

// Entry points of a loaded library; all null unless the library loaded. beWriteInfoTag is null
// also when an otherwise usable library lacks it.
struct TLameEntryPoints {
    TbeInitStream beInitStream = nullptr;
    TbeEncodeChunk beEncodeChunk = nullptr;
    TbeDeinitStream beDeinitStream = nullptr;
    TbeCloseStream beCloseStream = nullptr;
    TbeVersion beVersion = nullptr;
    TbeWriteVBRHeader beWriteVBRHeader = nullptr;
    TbeWriteInfoTag beWriteInfoTag = nullptr;
};

class TLameLibrary {
public:
    enum class TStatus {
        NotFound,          // no such file, or it would not load
        IncorrectVersion,  // loaded, but a required entry point is missing (then unloaded again)
        Loaded,
    };

    // lame_enc.so from the program's folder, else by name through the system's library search.
    TLameLibrary();
    // Exactly this file: a path when it holds a '/', else a name for the system's search.
    explicit TLameLibrary(const QString &fileName);
    ~TLameLibrary();
    TLameLibrary(const TLameLibrary &) = delete;
    TLameLibrary &operator=(const TLameLibrary &) = delete;

    TStatus status() const { return FStatus; }
    bool isLoaded() const { return FStatus == TStatus::Loaded; }
    const TLameEntryPoints &api() const { return FApi; }
    // Full path of the file that was loaded (also when an entry point was missing); when none
    // loaded, the path or name last tried.
    QString fileName() const { return FFileName; }
    // Why the library is not usable; empty when it is.
    QString errorText() const { return FErrorText; }
    // "<file> <engine major>.<engine minor>", "<file> incorrect version" or "<file> not found",
    // <file> being the bare name of the file loaded or tried.
    QString versionText() const;

private:
    bool open(const QString &fileName);

    void *FHandle = nullptr;
    TStatus FStatus = TStatus::NotFound;
    TLameEntryPoints FApi;
    QString FFileName;
    QString FErrorText;
};

// Probe of the encoder library for the options dialog and the callers that encode: the
// versionText() of a default TLameLibrary. Never fails; shows nothing.
QString GetLameVersionText();
