#include "platform/Resolvedpath.h"

#include <QDir>
#include <QFile>

#include <climits>
#include <cstdlib>

#include <unistd.h>

namespace {

// As many links as the system follows in one path before it gives up (ELOOP).
constexpr int MaxLinks = 40;

QByteArray Joined(const QByteArray &folder, const QByteArray &name)
{
    return folder.endsWith('/') ? folder + name : folder + '/' + name;
}

QByteArray ParentOf(const QByteArray &folder)
{
    const qsizetype slash = folder.lastIndexOf('/');
    return slash <= 0 ? QByteArray("/") : folder.left(slash);
}

// path is absolute; links counts the links followed so far.
QByteArray Resolved(const QByteArray &path, int &links)
{
    // The whole path exists: the system resolves it.
    if (char *real = ::realpath(path.constData(), nullptr)) {
        const QByteArray name(real);
        std::free(real);
        return name;
    }
    // Else the folder is resolved first, then the last name looked at by itself.
    const qsizetype slash = path.lastIndexOf('/');
    const QByteArray head = path.left(std::max<qsizetype>(slash, 1));
    const QByteArray leaf = path.mid(slash + 1);
    const QByteArray folder = head == "/" ? head : Resolved(head, links);
    if (leaf.isEmpty() || leaf == ".")
        return folder;
    if (leaf == "..")
        return ParentOf(folder);
    const QByteArray name = Joined(folder, leaf);
    char target[PATH_MAX];
    const ssize_t length = links < MaxLinks ? ::readlink(name.constData(), target, sizeof target) : -1;
    if (length <= 0 || length >= ssize_t(sizeof target))
        return name;
    // A link whose file does not exist (yet): where it points.
    ++links;
    const QByteArray pointsAt(target, length);
    return Resolved(pointsAt.startsWith('/') ? pointsAt : Joined(folder, pointsAt), links);
}

} // namespace

QString ResolvedPath(const QString &file)
{
    if (file.isEmpty())
        return file;
    QByteArray path = QFile::encodeName(file);
    if (!path.startsWith('/'))
        path = Joined(QFile::encodeName(QDir::currentPath()), path);
    int links = 0;
    return QFile::decodeName(Resolved(path, links));
}
