#include "platform/Filesync.h"
#include "platform/Errnotext.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

namespace {

bool Failed(QString *error, int why)
{
    if (error)
        *error = ErrnoText(why);
    return false;
}

// fsync, taken again when a signal broke in.
int SyncDescriptor(int fd)
{
    int r;
    do
        r = ::fsync(fd);
    while (r != 0 && errno == EINTR);
    return r;
}

} // namespace

bool SyncFileData(int fd, QString *error)
{
    if (SyncDescriptor(fd) != 0)
        return Failed(error, errno);
    return true;
}

bool SyncFolder(const QString &folder, QString *error)
{
    const QByteArray path = QFile::encodeName(folder.isEmpty() ? QStringLiteral(".") : folder);
    const int fd = ::open(path.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return Failed(error, errno);
    // A file system that cannot flush a folder (EINVAL) keeps its entries some other way.
    const bool ok = SyncDescriptor(fd) == 0 || errno == EINVAL;
    const int why = errno;
    ::close(fd);
    return ok ? true : Failed(error, why);
}

bool SyncFolderOf(const QString &file, QString *error)
{
    return SyncFolder(QFileInfo(file).absolutePath(), error);
}
