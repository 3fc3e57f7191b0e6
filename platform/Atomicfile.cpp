#include "platform/Atomicfile.h"
#include "platform/Errnotext.h"
#include "platform/Filesync.h"
#include "platform/Resolvedpath.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QMutex>
#include <QHash>
#include <QPair>
#include <QSet>

#include <algorithm>
#include <atomic>
#include <optional>
#include <cerrno>
#include <cstring>

#include <dirent.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A temporary is "<folder>/.~ixo<tag>-<pid>-<n>": short whatever the file's name, so any name the
// file system takes can be saved; the tag (from the file's name) tells whose temporary it is.
const QLatin1StringView Marker(".~ixo");

// The temporaries this process holds open, so that a save never takes another thread's save of the
// same file for a stale one.
QMutex openLock;
QSet<QString> &OpenTemporaries()
{
    static QSet<QString> names;
    return names;
}

std::atomic<quint64> nextNumber{1};

// The length of the start ".~ixo<tag>-" of a temporary's name, which tells whose it is; 0 when the
// name is none of ours.
qsizetype StemLength(const QString &name)
{
    const qsizetype stem = Marker.size() + 9;
    return name.startsWith(Marker) && name.size() > stem && name[stem - 1] == u'-' ? stem : 0;
}

QByteArray Native(const QString &path)
{
    return QFile::encodeName(path);
}

std::optional<QPair<qint64, qint64>> FolderTime(const QString &folder)
{
    struct stat st {};
    if (::stat(Native(folder).constData(), &st) != 0)
        return std::nullopt;
    return QPair<qint64, qint64>(st.st_mtim.tv_sec, st.st_mtim.tv_nsec);
}

std::atomic<quint64> sweepCount{0};

// The files whose folder this process has swept for stale temporaries and found no temporary of
// another running copy in, keyed by their TemporaryPrefix. A save of such a file skips the sweep,
// so that a folder of many thousand files is not read at every save, while
// - nothing has made a temporary of that file in the folder since: a watch on the folder hears of
//   every temporary another process makes there, by its name, however close to our own change it
//   came (the folder's time cannot tell a change within one tick of its clock after ours from none);
// - and the folder's modification time is still the one noted after the sweep and after each of our
//   own saves since (a change the watch cannot hear of: another machine's, in a network folder).
// A folder that cannot be watched is swept at every save.
struct SweepState {
    bool swept = false;
    bool heard = false;  // a temporary was made there while the sweep read the folder
    quint64 sweep = 0;   // the sweep under way or last done (a later one's verdict wins)
    QPair<qint64, qint64> time;
};

QMutex sweptLock;
QHash<QString, SweepState> &SweptFiles()
{
    static QHash<QString, SweepState> states;
    return states;
}

void Unswept(SweepState &state)
{
    state.swept = false;
    state.heard = true;
}

// The inotify watches of the swept folders. Used under sweptLock only.
class TFolderWatch
{
public:
    ~TFolderWatch()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    // Watches folder from now on (it may have been before); false when it cannot be watched.
    bool Watch(const QString &folder)
    {
        if (folders_.contains(folder))
            return true;
        if (fd_ < 0)
            fd_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (fd_ < 0)
            return false;
        // A bound on what this process takes of the user's watches: the folder watched longest goes.
        if (folders_.size() >= MaxFolders)
            Forget(order_.first(), true);
        const int wd = ::inotify_add_watch(fd_, Native(folder).constData(),
                                           IN_CREATE | IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR);
        if (wd < 0)
            return false;
        // One folder reached by two paths is one watch.
        folders_.insert(folder, wd);
        if (!paths_.contains(wd))
            order_.append(wd);
        paths_[wd].append(folder);
        return true;
    }
    // Takes every event that has come: a temporary that another process made, a folder that went or
    // was moved, or events lost to a full queue make the files concerned unswept.
    void Take()
    {
        if (fd_ < 0)
            return;
        alignas(inotify_event) char buffer[16384];
        for (;;) {
            const ssize_t got = ::read(fd_, buffer, sizeof buffer);
            if (got <= 0)
                return;
            for (ssize_t at = 0; at + ssize_t(sizeof(inotify_event)) <= got;) {
                const auto *event = reinterpret_cast<const inotify_event *>(buffer + at);
                at += ssize_t(sizeof(inotify_event) + event->len);
                if (event->mask & IN_Q_OVERFLOW) {
                    for (SweepState &state : SweptFiles())
                        Unswept(state);
                } else if (event->mask & (IN_IGNORED | IN_DELETE_SELF | IN_MOVE_SELF)) {
                    // The kernel has dropped an ignored watch already.
                    Forget(event->wd, !(event->mask & IN_IGNORED));
                } else if (event->len > 0) {
                    Heard(event->wd, QFile::decodeName(event->name));
                }
            }
        }
    }

private:
    static constexpr int MaxFolders = 128;

    void Heard(int wd, const QString &name)
    {
        // ".~ixo<tag>-<pid>-<n>": the file is known by "<folder>/.~ixo<tag>-".
        const qsizetype stem = StemLength(name);
        if (stem == 0)
            return;
        if (QStringView(name).sliced(stem).startsWith(QString::number(::getpid()) + u'-'))
            return;  // a save of this process
        for (const QString &folder : paths_.value(wd)) {
            const auto state = SweptFiles().find(folder + u'/' + name.first(stem));
            if (state != SweptFiles().end())
                Unswept(*state);
        }
    }
    void Forget(int wd, bool remove)
    {
        for (const QString &folder : paths_.take(wd)) {
            folders_.remove(folder);
            const QString inside = folder + u'/';
            for (auto state = SweptFiles().begin(); state != SweptFiles().end(); ++state)
                if (state.key().startsWith(inside) && state.key().indexOf(u'/', inside.size()) < 0)
                    Unswept(*state);
        }
        order_.removeAll(wd);
        if (remove)
            ::inotify_rm_watch(fd_, wd);
    }

    int fd_ = -1;
    QHash<QString, int> folders_;
    QHash<int, QStringList> paths_;
    QList<int> order_;  // oldest first
};

TFolderWatch &FolderWatch()
{
    static TFolderWatch watch;
    return watch;
}

// After our own save of the file of key: the folder's time it left, for a file swept before.
void NoteOwnSave(const QString &key, const QString &folder)
{
    const std::optional<QPair<qint64, qint64>> time = FolderTime(folder);
    const QMutexLocker lock(&sweptLock);
    const auto state = SweptFiles().find(key);
    if (state == SweptFiles().end() || !state->swept)
        return;
    if (time)
        state->time = *time;
    else
        state->swept = false;
}

// Eight hexadecimal digits from the file's own name.
QString Tag(const QString &fileName)
{
    const QByteArray name = QFile::encodeName(QFileInfo(fileName).fileName());
    return QString::fromLatin1(QCryptographicHash::hash(name, QCryptographicHash::Sha1).toHex().left(8));
}

// The start of the names of fileName's temporaries, without the folder.
QString TemporaryStem(const QString &fileName)
{
    return Marker + Tag(fileName) + u'-';
}

// The process id of a temporary's name after the prefix ("<pid>-<n>"), or 0 when it is none of ours.
pid_t OwnerOf(QStringView rest)
{
    const qsizetype dash = rest.indexOf(u'-');
    if (dash <= 0 || dash + 1 == rest.size())
        return 0;
    for (qsizetype i = 0; i < rest.size(); ++i)
        if (i != dash && !rest[i].isDigit())
            return 0;
    bool ok = false;
    const qlonglong pid = rest.first(dash).toLongLong(&ok);
    return ok && pid > 0 && pid <= 0x7FFFFFFF ? pid_t(pid) : 0;
}

bool Stale(const QString &path, pid_t owner)
{
    if (owner == ::getpid()) {
        const QMutexLocker lock(&openLock);
        return !OpenTemporaries().contains(path);
    }
    // EPERM: a process of another user runs under that id; it may be a copy of the program.
    return ::kill(owner, 0) != 0 && errno == ESRCH;
}

} // namespace

TAtomicFile::TAtomicFile(const QString &fileName) : target_(fileName) {}

TAtomicFile::~TAtomicFile()
{
    Discard();
}

QString TAtomicFile::TemporaryPrefix(const QString &fileName)
{
    return QFileInfo(fileName).absolutePath() + u'/' + TemporaryStem(fileName);
}

quint64 TAtomicFile::SweepCount()
{
    return sweepCount;
}

int TAtomicFile::RemoveStaleTemporaries(const QString &fileName)
{
    const QFileInfo info(fileName);
    const QString folder = info.absolutePath();
    const QString prefix = TemporaryStem(fileName);
    const QString key = folder + u'/' + prefix;
    // The watch first: a temporary made while the folder is read is heard of, if not seen.
    bool watched = false;
    const quint64 sweep = ++sweepCount;
    {
        const QMutexLocker lock(&sweptLock);
        watched = FolderWatch().Watch(folder);
        FolderWatch().Take();
        if (watched)
            SweptFiles().insert(key, SweepState{false, false, sweep, {}});
        else
            SweptFiles().remove(key);
    }
    // readdir rather than a name filter: the file's own name may hold wildcard characters.
    DIR *dir = ::opendir(Native(folder).constData());
    if (!dir)
        return 0;
    QStringList stale;
    bool othersRunning = false;
    while (const dirent *entry = ::readdir(dir)) {
        const QString name = QFile::decodeName(entry->d_name);
        if (!name.startsWith(prefix))
            continue;
        const pid_t owner = OwnerOf(QStringView(name).sliced(prefix.size()));
        const QString path = folder + u'/' + name;
        if (owner != 0 && Stale(path, owner))
            stale.append(path);
        else if (owner != 0 && owner != ::getpid())
            othersRunning = true;
    }
    ::closedir(dir);
    int removed = 0;
    for (const QString &path : std::as_const(stale)) {
        struct stat st {};
        // Only a regular file: a folder or link of that name is not a temporary of ours.
        if (::lstat(Native(path).constData(), &st) == 0 && S_ISREG(st.st_mode) && ::unlink(Native(path).constData()) == 0)
            ++removed;
    }
    if (watched) {
        const std::optional<QPair<qint64, qint64>> time = FolderTime(folder);
        const QMutexLocker lock(&sweptLock);
        FolderWatch().Take();
        const auto state = SweptFiles().find(key);
        if (state != SweptFiles().end() && state->sweep == sweep) {
            state->swept = !othersRunning && !state->heard && time.has_value();
            state->time = time.value_or(QPair<qint64, qint64>());
        }
    }
    return removed;
}

int TAtomicFile::RemoveLeftTemporaries(const QString &fileName)
{
    const QFileInfo info(fileName);
    const QString folder = info.absolutePath();
    // Per folder: the temporaries of ours it held when first looked into, by the stem of their file.
    static QMutex lock;
    static QHash<QString, QHash<QString, QStringList>> seen;
    QStringList names;
    {
        const QMutexLocker locker(&lock);
        auto known = seen.find(folder);
        if (known == seen.end()) {
            ++sweepCount;
            DIR *dir = ::opendir(Native(folder).constData());
            if (!dir)
                return 0;  // looked into at the next write
            known = seen.insert(folder, {});
            while (const dirent *entry = ::readdir(dir)) {
                if (std::strncmp(entry->d_name, Marker.data(), size_t(Marker.size())) != 0)
                    continue;
                const QString name = QFile::decodeName(entry->d_name);
                const qsizetype stem = StemLength(name);
                if (stem > 0 && OwnerOf(QStringView(name).sliced(stem)) != 0)
                    (*known)[name.first(stem)].append(name);
            }
            ::closedir(dir);
        }
        names = known->take(TemporaryStem(fileName));
    }
    int removed = 0;
    QStringList running;
    for (const QString &name : std::as_const(names)) {
        const QString path = folder + u'/' + name;
        struct stat st {};
        if (!Stale(path, OwnerOf(QStringView(name).sliced(StemLength(name))))) {
            running.append(name);
        } else if (::lstat(Native(path).constData(), &st) == 0 && S_ISREG(st.st_mode) &&
                   ::unlink(Native(path).constData()) == 0) {
            ++removed;
        }
    }
    // A running copy's temporary may be left behind yet: looked at again at the file's next write.
    if (!running.isEmpty()) {
        const QMutexLocker locker(&lock);
        seen[folder][TemporaryStem(fileName)] += running;
    }
    return removed;
}

bool TAtomicFile::open(OpenMode mode)
{
    if (isOpen() || !(mode & WriteOnly)) {
        setErrorString(QStringLiteral("The file is already open or is not opened for writing"));
        return false;
    }
    failed_ = false;
    reason_.clear();
    // The file the save replaces: every symbolic link is followed to the file it names, also a
    // dangling one, whose file the save then creates; so a save through a link lands where the lock
    // of that file (TFileLock) is taken. Resolved once: commit renames onto the file whose folder
    // holds the temporary.
    resolved_ = ResolvedPath(target_);
    const QString &target = resolved_;
    struct stat st {};
    const bool exists = ::stat(Native(target).constData(), &st) == 0;
    if (exists && !S_ISREG(st.st_mode)) {
        setErrorString(QStringLiteral("Not a regular file"));
        return false;
    }
    bool swept = false;
    {
        const std::optional<QPair<qint64, qint64>> time = FolderTime(QFileInfo(target).absolutePath());
        const QMutexLocker lock(&sweptLock);
        FolderWatch().Take();
        const auto known = SweptFiles().constFind(TemporaryPrefix(target));
        swept = time && known != SweptFiles().constEnd() && known->swept && known->time == *time;
    }
    if (!swept)
        RemoveStaleTemporaries(target);

    const QString stem = TemporaryPrefix(target) + QString::number(::getpid()) + u'-';
    for (int attempt = 0; attempt < 100; ++attempt) {
        const QString name = stem + QString::number(nextNumber++);
        {
            const QMutexLocker lock(&openLock);
            OpenTemporaries().insert(name);
        }
        setFileName(name);
        if (QFile::open(mode | NewOnly)) {
            temporary_ = name;
            // The new file keeps the permission bits of the one it replaces.
            if (exists)
                ::fchmod(handle(), st.st_mode & 07777);
            return true;
        }
        const QMutexLocker lock(&openLock);
        OpenTemporaries().remove(name);
        // Only a name taken by another temporary is worth another try.
        if (QFileInfo::exists(name) && QFileInfo(name).isFile())
            continue;
        break;
    }
    setFileName(target_);
    return false;
}

bool TAtomicFile::seek(qint64 position)
{
    const bool ok = QFile::seek(position);
    if (!ok)
        Failed(QStringLiteral("The file could not be written"));
    return ok;
}

qint64 TAtomicFile::writeData(const char *data, qint64 length)
{
    qint64 written = QFile::writeData(data, length);
    // A write cut short (a disk that filled up on the way) gives no reason: the next one does.
    while (written >= 0 && written < length) {
        const qint64 more = QFile::writeData(data + written, length - written);
        if (more <= 0)
            break;
        written += more;
    }
    if (written != length)
        Failed(QStringLiteral("The file could not be written"));
    return written;
}

void TAtomicFile::Failed(const QString &fallback)
{
    failed_ = true;
    // The first failure's reason is the one that counts; closing the file would forget it.
    if (reason_.isEmpty())
        reason_ = error() != NoError ? errorString() : fallback;
    if (!reason_.isEmpty())
        setErrorString(reason_);
}

bool TAtomicFile::commit()
{
    if (temporary_.isEmpty()) {
        // Not opened, or cancelled: the reason given then stays.
        if (errorString().isEmpty())
            setErrorString(QStringLiteral("The file is not open for a save"));
        return false;
    }
    if (!flush())
        Failed(QStringLiteral("The file could not be written"));
    // The bytes reach the disk before the name does: else a power cut soon after the rename could
    // leave the name on an empty or partly written file.
    if (QString why; !failed_ && !SyncFileData(handle(), &why)) {
        failed_ = true;
        reason_ = why;
    }
    QFile::close();
    if (!failed_ && error() != NoError)
        Failed(QStringLiteral("The file could not be written"));
    if (failed_) {
        const QString why = reason_;
        Discard();
        setErrorString(why);
        return false;
    }
    const QString &target = resolved_;
    if (::rename(Native(temporary_).constData(), Native(target).constData()) != 0) {
        const QString why = ErrnoText(errno);
        Discard();
        setErrorString(why);
        return false;
    }
    {
        const QMutexLocker lock(&openLock);
        OpenTemporaries().remove(temporary_);
    }
    temporary_.clear();
    setFileName(target);
    const QString folder = QFileInfo(target).absolutePath();
    // Our own save changed the folder: nothing new to sweep came of it.
    NoteOwnSave(TemporaryPrefix(target), folder);
    // The rename itself reaches the disk only with the folder. When that fails the new file is in
    // place and is what every reader sees, but a power cut could still bring the old one back (or,
    // for a new file, none): the save is told as failed, so that the caller keeps what it meant to
    // save (and tries again, or tells the user) instead of counting on the file.
    if (QString why; !SyncFolder(folder, &why)) {
        setErrorString(why);
        return false;
    }
    return true;
}

void TAtomicFile::cancelWriting()
{
    // A save given up after a failed write keeps that write's reason.
    if (!failed_ && error() != NoError)
        Failed(QString());
    const QString why = failed_ ? reason_ : QStringLiteral("The save was cancelled");
    Discard();
    setErrorString(why);
}

void TAtomicFile::KeepWritten()
{
    failed_ = false;
    unsetError();
}

void TAtomicFile::Discard()
{
    if (temporary_.isEmpty())
        return;
    if (isOpen())
        QFile::close();
    ::unlink(Native(temporary_).constData());
    const QMutexLocker lock(&openLock);
    OpenTemporaries().remove(temporary_);
    temporary_.clear();
}

bool TAtomicFile::Write(const QString &fileName, QByteArrayView bytes, QString *error)
{
    TAtomicFile file(fileName);
    // Unbuffered: every write says what reached the file.
    bool ok = file.open(WriteOnly | Unbuffered);
    for (qint64 done = 0; ok && done < bytes.size();) {
        const qint64 n = file.write(bytes.data() + done, bytes.size() - done);
        ok = n > 0;
        done += std::max<qint64>(n, 0);
    }
    // A failed write makes commit fail too, with the write's reason, and removes the temporary.
    ok = file.commit() && ok;
    if (!ok && error)
        *error = file.errorString();
    return ok;
}
