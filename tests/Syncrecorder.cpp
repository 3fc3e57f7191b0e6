/*
 * Defines fsync and fdatasync in the test program itself, so a call to either lands here first and
 * only then goes on to the C library. Both pass through Intercepted, which has Record note the
 * descriptor in one process-wide recording and then either fails the call or makes it. A
 * TSyncRecorder holds no data of its own: it switches that recording on and off and reads it.
 * Undurable judges a save by the order of the noted syncs.
 */
#include "Syncrecorder.h"

#include <QFile>
#include <QFileInfo>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <mutex>
#include <utility>

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The mutex guards the list and both errno values; `on` is atomic so that Record can return
// without locking while no recorder lives.
struct Recording {
    std::mutex mutex;
    std::atomic<bool> on{false};
    std::vector<TSyncRecorder::Sync> syncs;
    int failFile = 0;   // errno for the next sync of a file, 0 for none
    int failFolder = 0; // and of a folder
};

Recording &recording()
{
    // Never destroyed: a sync may come from a thread that outlives the test's statics.
    static Recording *r = new Recording;
    return *r;
}

// Records the sync of fd; the errno it is to fail with, or 0.
int Record(int fd)
{
    Recording &r = recording();
    if (!r.on.load())
        return 0;
    TSyncRecorder::Sync sync;
    struct stat st {};
    // If fstat fails, the sync is still listed, with device and inode 0 and as a file.
    if (::fstat(fd, &st) == 0) {
        sync.device = st.st_dev;
        sync.inode = st.st_ino;
        sync.folder = S_ISDIR(st.st_mode);
    }
    char link[64], name[PATH_MAX];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    const ssize_t length = ::readlink(link, name, sizeof name - 1);
    if (length > 0)
        sync.name = QFile::decodeName(QByteArray(name, length));
    const std::lock_guard guard(r.mutex);
    r.syncs.push_back(sync);
    int &fail = sync.folder ? r.failFolder : r.failFile;
    // Handing back the errno clears it, so one FailNext fails one sync.
    return std::exchange(fail, 0);
}

using SyncCall = int (*)(int);

SyncCall Next(const char *name)
{
    // RTLD_NEXT skips this program's own definition; finding that one again would recurse without
    // end.
    return reinterpret_cast<SyncCall>(::dlsym(RTLD_NEXT, name));
}

// Records the sync of fd, then makes it (or fails it as it was told to).
int Intercepted(int fd, SyncCall real)
{
    if (const int error = Record(fd)) {
        errno = error;
        return -1;
    }
    return real(fd);
}

} // namespace

extern "C" int fsync(int fd)
{
    static const SyncCall real = Next("fsync");
    return Intercepted(fd, real);
}

extern "C" int fdatasync(int fd)
{
    static const SyncCall real = Next("fdatasync");
    return Intercepted(fd, real);
}

TSyncRecorder::TSyncRecorder()
{
    Clear();
    recording().on = true;
}

TSyncRecorder::~TSyncRecorder()
{
    recording().on = false;
    Clear();
}

std::vector<TSyncRecorder::Sync> TSyncRecorder::Syncs() const
{
    Recording &r = recording();
    const std::lock_guard guard(r.mutex);
    return r.syncs;
}

void TSyncRecorder::Clear()
{
    Recording &r = recording();
    const std::lock_guard guard(r.mutex);
    r.syncs.clear();
    r.failFile = r.failFolder = 0;
}

void TSyncRecorder::FailNext(bool folder, int error)
{
    Recording &r = recording();
    const std::lock_guard guard(r.mutex);
    (folder ? r.failFolder : r.failFile) = error;
}

// Files are matched by device and inode, which a rename keeps. Syncs of a temporary and then its
// folder give an empty text; folder first and file second give "its folder was not synced after
// its bytes".
QString TSyncRecorder::Undurable(const QString &file, bool newEntry) const
{
    struct stat own {}, holder {};
    if (::stat(QFile::encodeName(file).constData(), &own) != 0)
        return QStringLiteral("the file is not there");
    // stat follows symbolic links, so the folder too must be that of the link's target.
    const QString folder = QFileInfo(QFileInfo(file).canonicalFilePath()).absolutePath();
    if (::stat(QFile::encodeName(folder).constData(), &holder) != 0)
        return QStringLiteral("its folder is not there");
    const std::vector<Sync> syncs = Syncs();
    size_t i = 0;
    while (i < syncs.size() && (syncs[i].folder || syncs[i].device != own.st_dev || syncs[i].inode != own.st_ino))
        ++i;
    if (i == syncs.size())
        return QStringLiteral("its bytes were not synced");
    if (!newEntry)
        return QString();
    while (i < syncs.size() && (!syncs[i].folder || syncs[i].device != holder.st_dev || syncs[i].inode != holder.st_ino))
        ++i;
    if (i == syncs.size())
        return QStringLiteral("its folder was not synced after its bytes");
    return QString();
}
