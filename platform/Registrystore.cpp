#include "platform/Registrystore.h"

#include "platform/Atomicfile.h"
#include "platform/Filelock.h"
#include "platform/Filesync.h"
#include "platform/Regularfile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QStandardPaths>
#include <QTemporaryFile>

#include <cerrno>
#include <cstring>
#include <utility>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// Far beyond any real settings file; a bigger file is not ours and is not loaded.
constexpr qint64 MaxFileBytes = 16 * 1024 * 1024;

std::mutex fileNameMutex;
QString fileOverride;

// The causes of failed writes told so far, by file: each is told once, until a write of that file
// succeeds. Kept for the whole program, so a second store on the file does not tell it again.
std::mutex toldMutex;
QHash<QString, QSet<QString>> &ToldCauses()
{
    static QHash<QString, QSet<QString>> *told = new QHash<QString, QSet<QString>>;
    return *told;
}

QString Native(const QString &path)
{
    return QDir::toNativeSeparators(path);
}

// Makes folder and every folder above it that is missing; false with the system's reason.
bool MakeFolder(const QString &folder, QString *why)
{
    const QByteArray path = QFile::encodeName(QDir::cleanPath(folder));
    for (qsizetype end = 1; end <= path.size(); ++end) {
        if (end < path.size() && path[end] != '/')
            continue;
        const QByteArray step = path.first(end);
        struct stat st {};
        if (::stat(step.constData(), &st) == 0) {
            if (S_ISDIR(st.st_mode))
                continue;
            *why = QString::fromLocal8Bit(std::strerror(ENOTDIR));
            return false;
        }
        if (::mkdir(step.constData(), 0777) != 0 && errno != EEXIST) {
            *why = QString::fromLocal8Bit(std::strerror(errno));
            return false;
        }
        // A folder made for the file lasts only once the folder above it names it on the disk.
        if (!SyncFolderOf(QFile::decodeName(step), why))
            return false;
    }
    return true;
}

qint64 Nanoseconds(const timespec &t)
{
    return qint64(t.tv_sec) * 1000000000 + t.tv_nsec;
}

} // namespace

TRegistryStore::TRegistryStore() = default;

TRegistryStore::TRegistryStore(SharedTag) : batched_(true), shared_(true) {}

TRegistryStore::TRegistryStore(const QString &file, int lockTimeoutMs, bool batched)
    : fixedFile_(file), lockTimeoutMs_(lockTimeoutMs), batched_(batched)
{
}

TRegistryStore::~TRegistryStore()
{
    Flush();
}

TRegistryStore &TRegistryStore::Shared()
{
    static TRegistryStore store{SharedTag{}};
    return store;
}

void TRegistryStore::SetRegistryFile(const QString &file)
{
    Shared().Flush();
    std::lock_guard guard(fileNameMutex);
    fileOverride = file;
}

QString TRegistryStore::RegistryFile()
{
    std::lock_guard guard(fileNameMutex);
    if (!fileOverride.isEmpty())
        return fileOverride;
    const QString base = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    return base.isEmpty() ? QString() : base + QStringLiteral("/Fonexa/Ixo.reg");
}

QString TRegistryStore::CurrentFile() const
{
    return fixedFile_.isEmpty() ? RegistryFile() : fixedFile_;
}

TRegistryStore::Stamp TRegistryStore::StatFile(const QString &file)
{
    Stamp stamp;
    struct stat st {};
    if (::stat(QFile::encodeName(file).constData(), &st) != 0)
        return stamp;
    stamp.exists = true;
    stamp.device = st.st_dev;
    stamp.inode = st.st_ino;
    stamp.size = st.st_size;
    stamp.mtimeNs = Nanoseconds(st.st_mtim);
    stamp.ctimeNs = Nanoseconds(st.st_ctim);
    return stamp;
}

void TRegistryStore::Refresh(const QString &file)
{
    if (!pending_.empty() && file != pendingFile_) {
        // The file changed under the shared store: what waits belongs to the old one.
        if (!FlushLocked())
            qWarning("Settings changed for %s were not saved.", qPrintable(QDir::toNativeSeparators(pendingFile_)));
        Forget();
    }
    if (cacheValid_ && file == cachedFile_ && StatFile(file) == stamp_)
        return;
    Load(file);
}

void TRegistryStore::Load(const QString &file)
{
    tree_ = TRegistryTree();
    damagedBytes_.clear();
    damage_ = TRegistryDamage();
    health_ = Health::Good;
    cachedFile_ = file;
    cacheValid_ = true;
    stamp_ = StatFile(file);
    if (file.isEmpty()) {
        health_ = Health::Unreadable;
        return;
    }
    if (!stamp_.exists) {
        // No settings yet (or the file was removed): what waits is all there is.
        for (const Change &change : pending_)
            Apply(tree_, change);
        return;
    }

    // The stamp is taken from the open file itself, so it always describes the
    // bytes read even when another process replaces the file meanwhile.
    QFile in(file);
    struct stat st {};
    if (!OpenRegularFile(in, &unreadable_) || ::fstat(in.handle(), &st) != 0) {
        health_ = Health::Unreadable;
        return;
    }
    stamp_.device = st.st_dev;
    stamp_.inode = st.st_ino;
    stamp_.size = st.st_size;
    stamp_.mtimeNs = Nanoseconds(st.st_mtim);
    stamp_.ctimeNs = Nanoseconds(st.st_ctim);
    if (st.st_size > MaxFileBytes) {
        health_ = Health::Unreadable;
        unreadable_ = QStringLiteral("it is larger than any settings file");
        return;
    }
    const QByteArray bytes = in.readAll();
    if (in.error() != QFileDevice::NoError) {
        health_ = Health::Unreadable;
        unreadable_ = in.errorString();
        return;
    }
    tree_ = TRegistryTree::Parse(bytes, &damage_);
    for (const Change &change : pending_)
        Apply(tree_, change);
    if (damage_.badLines == 0)
        return;
    health_ = Health::Damaged;
    if (damagedStamp_ == stamp_) {
        // This very file was told of before; it may still want its copy.
        if (damagedCopy_.isEmpty())
            damagedBytes_ = bytes;
        return;
    }
    damagedStamp_ = stamp_;
    damagedCopy_.clear();
    damagedBytes_ = bytes;
    const bool kept = KeepDamagedCopy(file);
    QString text = QStringLiteral("The settings file %1 was damaged: %2 of its lines could not be read "
                                  "(the first is line %3) and were left out; every other setting was kept.")
                       .arg(QDir::toNativeSeparators(file))
                       .arg(damage_.badLines)
                       .arg(damage_.firstBadLine);
    text += kept ? QStringLiteral("\nThe damaged file was saved as %1.").arg(QDir::toNativeSeparators(damagedCopy_))
                 : QStringLiteral("\nThe damaged file could not be saved aside, so changed settings are not "
                                  "stored until it can be.");
    Notice(text);
}

bool TRegistryStore::KeepDamagedCopy(const QString &file)
{
    if (health_ != Health::Damaged || !damagedCopy_.isEmpty())
        return true;
    // Written whole under a temporary name, then linked to the first free name: a link never
    // replaces an existing file, so no earlier copy is lost. On the disk before the file is
    // replaced: it holds the only copy of what the damaged lines held.
    QTemporaryFile temp(file + QStringLiteral(".tmp-XXXXXX"));
    if (!temp.open() || temp.write(damagedBytes_) != damagedBytes_.size() || !temp.flush() ||
        !SyncFileData(temp.handle()))
        return false;
    const QByteArray source = QFile::encodeName(temp.fileName());
    for (int n = 1; n <= 1000; ++n) {
        const QString name = file + QStringLiteral(".bad") + (n == 1 ? QString() : QString::number(n));
        if (::link(source.constData(), QFile::encodeName(name).constData()) == 0) {
            // A copy whose name may not outlast a power cut is none: made again next time.
            if (!SyncFolderOf(name)) {
                ::unlink(QFile::encodeName(name).constData());
                return false;
            }
            damagedCopy_ = name;
            damagedBytes_.clear();
            return true;
        }
        if (errno != EEXIST)
            return false;
    }
    return false;
}

void TRegistryStore::Notice(const QString &text)
{
    qWarning("%s", qPrintable(text));
    notices_.append(text);
    if (noticeHandler_)
        noticeHandler_();
}

void TRegistryStore::SetNoticeHandler(const void *owner, std::function<void()> handler)
{
    std::lock_guard guard(mutex_);
    noticeOwner_ = owner;
    noticeHandler_ = std::move(handler);
}

void TRegistryStore::RemoveNoticeHandler(const void *owner)
{
    std::lock_guard guard(mutex_);
    if (noticeOwner_ != owner)
        return;
    noticeOwner_ = nullptr;
    noticeHandler_ = nullptr;
}

void TRegistryStore::WriteFailed(const QString &file, const QString &cause, const QString &text)
{
    {
        std::lock_guard guard(toldMutex);
        QSet<QString> &told = ToldCauses()[file];
        if (told.contains(cause))
            return;
        told.insert(cause);
    }
    Notice(text);
}

void TRegistryStore::TellUnreadable(const QString &file)
{
    WriteFailed(file, QStringLiteral("unreadable"),
                QStringLiteral("Settings cannot be saved: the settings file %1 cannot be read (%2), so it is not "
                               "replaced. Changed settings are not stored while it stays so.")
                    .arg(Native(file), unreadable_));
}

void TRegistryStore::WriteSucceeded(const QString &file)
{
    std::lock_guard guard(toldMutex);
    ToldCauses().remove(file);
}

QStringList TRegistryStore::TakeNotices()
{
    std::lock_guard guard(mutex_);
    Refresh(CurrentFile());
    return std::exchange(notices_, QStringList());
}

bool TRegistryStore::WriteFile(const QString &file, QString *error)
{
    // A damaged file that could not be copied aside was told of when it was read.
    if (!KeepDamagedCopy(file))
        return false;
    if (!TAtomicFile::Write(file, tree_.Serialize(), error))
        return false;
    health_ = Health::Good;
    damage_ = TRegistryDamage();
    stamp_ = StatFile(file);
    return true;
}

TRegistryStore::Outcome TRegistryStore::Apply(TRegistryTree &tree, const Change &change)
{
    switch (change.kind) {
    case Change::CreateKey:
        if (tree.KeyExists(change.path))
            return Outcome::Unchanged;
        return tree.CreateKey(change.path) ? Outcome::Changed : Outcome::Failed;
    case Change::SetValue:
        if (const TRegValue *old = tree.FindValue(change.path, change.name); old && *old == change.value)
            return Outcome::Unchanged;
        return tree.SetValue(change.path, change.name, change.value) ? Outcome::Changed : Outcome::Failed;
    case Change::DeleteValue:
        return tree.DeleteValue(change.path, change.name) ? Outcome::Changed : Outcome::Failed;
    case Change::DeleteKey:
        return tree.DeleteKey(change.path) ? Outcome::Changed : Outcome::Failed;
    }
    return Outcome::Failed;
}

void TRegistryStore::Remember(const Change &change)
{
    if (change.kind == Change::SetValue) {
        // A value written again in the same burst replaces its earlier change: the list stays as
        // long as the values changed, however often each is written while a flush keeps failing.
        // Changes of other values commute with it, and no delete came between.
        QString key = change.path.join(u'\\').toCaseFolded();
        key += u'\n';
        key += change.name.toCaseFolded();
        if (const auto it = lastSet_.constFind(key); it != lastSet_.constEnd()) {
            pending_[*it].value = change.value;
            return;
        }
        lastSet_.insert(key, pending_.size());
    } else if (change.kind != Change::CreateKey) {
        lastSet_.clear();
    }
    pending_.push_back(change);
}

void TRegistryStore::Forget()
{
    pending_.clear();
    lastSet_.clear();
}

namespace {

void FlushSharedAtExit()
{
    TRegistryStore::Shared().Flush();
}

} // namespace

void TRegistryStore::ScheduleFlush()
{
    if (flushScheduled_)
        return;
    flushScheduled_ = true;
    QCoreApplication *app = QCoreApplication::instance();
    QMetaObject::invokeMethod(
        app, [this, alive = std::weak_ptr<int>(alive_)] {
            if (alive.lock())
                Flush();
        },
        Qt::QueuedConnection);
    if (shared_) {
        // Whatever is made after the event loop has ended is written when the application goes.
        static QCoreApplication *registeredWith = nullptr;
        if (registeredWith != app) {
            registeredWith = app;
            qAddPostRoutine(FlushSharedAtExit);
        }
    }
}

bool TRegistryStore::Modify(const Change &change)
{
    std::lock_guard guard(mutex_);
    const QString file = CurrentFile();
    if (file.isEmpty())
        return false;
    Refresh(file);
    if (health_ == Health::Unreadable) {
        TellUnreadable(file);
        return false;
    }
    const Outcome outcome = Apply(tree_, change);
    if (outcome != Outcome::Changed)
        return outcome == Outcome::Unchanged;
    pendingFile_ = file;
    Remember(change);

    if (batched_ && QCoreApplication::instance() && !QCoreApplication::closingDown()) {
        ScheduleFlush();
        return true;
    }
    if (FlushLocked())
        return true;
    if (!batched_) {
        // The tree now holds a change the file lacks: forget it and read the file again.
        Forget();
        cacheValid_ = false;
    }
    return false;
}

bool TRegistryStore::FlushLocked()
{
    if (pending_.empty())
        return true;
    const QString file = pendingFile_;
    const QString kept = batched_ ? QStringLiteral(" The changed settings stay in use and are tried again with "
                                                   "the next change and when the program ends; what cannot be "
                                                   "saved then is lost.")
                                  : QString();
    if (QString why; !MakeFolder(QFileInfo(file).absolutePath(), &why)) {
        why = QStringLiteral("the folder %1 cannot be made: %2").arg(Native(QFileInfo(file).absolutePath()), why);
        WriteFailed(file, why, QStringLiteral("Settings cannot be saved to %1: %2.").arg(Native(file), why) + kept);
        return false;
    }
    const TFileLock lock(file, lockTimeoutMs_);
    if (!lock.Locked()) {
        const QString why = lock.WhyNotTaken();
        WriteFailed(file, why, QStringLiteral("Settings cannot be saved to %1: %2.").arg(Native(file), why) + kept);
        return false;
    }
    // Another program may have written meanwhile: read its file and make the changes again.
    Refresh(file);
    if (health_ == Health::Unreadable) {
        TellUnreadable(file);
        return false;
    }
    QString why;
    if (!WriteFile(file, &why)) {
        if (!why.isEmpty())
            WriteFailed(file, why, QStringLiteral("Settings cannot be saved to %1: %2.").arg(Native(file), why) + kept);
        return false;
    }
    WriteSucceeded(file);
    ++fileWrites_;
    Forget();
    return true;
}

bool TRegistryStore::Flush()
{
    std::lock_guard guard(mutex_);
    flushScheduled_ = false;
    return FlushLocked();
}

int TRegistryStore::FileWrites()
{
    std::lock_guard guard(mutex_);
    return fileWrites_;
}

bool TRegistryStore::KeyExists(const QString &path)
{
    const auto names = TRegistryTree::SplitPath(path);
    if (!names)
        return false;
    std::lock_guard guard(mutex_);
    Refresh(CurrentFile());
    return tree_.KeyExists(*names);
}

bool TRegistryStore::CreateKey(const QString &path)
{
    const auto names = TRegistryTree::SplitPath(path);
    if (!names || names->isEmpty())
        return false;
    return Modify({Change::CreateKey, *names, {}, {}});
}

std::optional<TRegValue> TRegistryStore::ReadValue(const QString &path, const QString &name,
                                                   bool *keyExists)
{
    if (keyExists)
        *keyExists = false;
    const auto names = TRegistryTree::SplitPath(path);
    if (!names)
        return std::nullopt;
    std::lock_guard guard(mutex_);
    Refresh(CurrentFile());
    if (keyExists)
        *keyExists = tree_.KeyExists(*names);
    if (const TRegValue *value = tree_.FindValue(*names, name))
        return *value;
    return std::nullopt;
}

bool TRegistryStore::WriteValue(const QString &path, const QString &name, const TRegValue &value)
{
    const auto names = TRegistryTree::SplitPath(path);
    if (!names || names->isEmpty())
        return false;
    return Modify({Change::SetValue, *names, name, value});
}

bool TRegistryStore::DeleteValue(const QString &path, const QString &name)
{
    const auto names = TRegistryTree::SplitPath(path);
    if (!names)
        return false;
    return Modify({Change::DeleteValue, *names, name, {}});
}

bool TRegistryStore::DeleteKey(const QString &path)
{
    const auto names = TRegistryTree::SplitPath(path);
    if (!names || names->isEmpty())
        return false;
    return Modify({Change::DeleteKey, *names, {}, {}});
}

QStringList TRegistryStore::SubKeys(const QString &path)
{
    const auto names = TRegistryTree::SplitPath(path);
    if (!names)
        return {};
    std::lock_guard guard(mutex_);
    Refresh(CurrentFile());
    return tree_.SubKeys(*names);
}

QStringList TRegistryStore::ValueNames(const QString &path)
{
    const auto names = TRegistryTree::SplitPath(path);
    if (!names)
        return {};
    std::lock_guard guard(mutex_);
    Refresh(CurrentFile());
    return tree_.ValueNames(*names);
}
