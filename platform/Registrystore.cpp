#include "platform/Registrystore.h"

#include "platform/Filelock.h"
#include "platform/Regularfile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>
#include <QTemporaryFile>

#include <cerrno>
#include <utility>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// Far beyond any real settings file; a bigger file is not ours and is not loaded.
constexpr qint64 MaxFileBytes = 16 * 1024 * 1024;

std::mutex fileNameMutex;
QString fileOverride;

qint64 Nanoseconds(const timespec &t)
{
    return qint64(t.tv_sec) * 1000000000 + t.tv_nsec;
}

} // namespace

TRegistryStore::TRegistryStore() = default;

TRegistryStore::TRegistryStore(const QString &file, int lockTimeoutMs)
    : fixedFile_(file), lockTimeoutMs_(lockTimeoutMs)
{
}

TRegistryStore &TRegistryStore::Shared()
{
    static TRegistryStore store;
    return store;
}

void TRegistryStore::SetRegistryFile(const QString &file)
{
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
    if (!stamp_.exists)
        return;  // no settings yet

    // The stamp is taken from the open file itself, so it always describes the
    // bytes read even when another process replaces the file meanwhile.
    QFile in(file);
    struct stat st {};
    if (!OpenRegularFile(in) || ::fstat(in.handle(), &st) != 0) {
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
        return;
    }
    const QByteArray bytes = in.readAll();
    if (in.error() != QFileDevice::NoError) {
        health_ = Health::Unreadable;
        return;
    }
    tree_ = TRegistryTree::Parse(bytes, &damage_);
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
    // replaces an existing file, so no earlier copy is lost.
    QTemporaryFile temp(file + QStringLiteral(".tmp-XXXXXX"));
    if (!temp.open() || temp.write(damagedBytes_) != damagedBytes_.size() || !temp.flush())
        return false;
    const QByteArray source = QFile::encodeName(temp.fileName());
    for (int n = 1; n <= 1000; ++n) {
        const QString name = file + QStringLiteral(".bad") + (n == 1 ? QString() : QString::number(n));
        if (::link(source.constData(), QFile::encodeName(name).constData()) == 0) {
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
}

QStringList TRegistryStore::TakeNotices()
{
    std::lock_guard guard(mutex_);
    Refresh(CurrentFile());
    return std::exchange(notices_, QStringList());
}

bool TRegistryStore::WriteFile(const QString &file)
{
    if (!KeepDamagedCopy(file))
        return false;
    // Unbuffered: a buffered QSaveFile lets a short write at commit (disk full,
    // file-size limit) pass as success and leaves a cut-off file behind.
    const QByteArray bytes = tree_.Serialize();
    QSaveFile out(file);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Unbuffered) || out.write(bytes) != bytes.size() || !out.commit())
        return false;
    health_ = Health::Good;
    damage_ = TRegistryDamage();
    stamp_ = StatFile(file);
    return true;
}

template <class Change>
bool TRegistryStore::Modify(Change change)
{
    std::lock_guard guard(mutex_);
    const QString file = CurrentFile();
    if (file.isEmpty() || !QDir().mkpath(QFileInfo(file).absolutePath()))
        return false;

    const TFileLock lock(file, lockTimeoutMs_);
    if (!lock.Locked()) {
        if (lock.FirstFailure())
            Notice(QStringLiteral("Settings cannot be saved: the lock file %1 is held by another program or "
                                  "cannot be used. Changed settings are not stored while it stays so.")
                       .arg(QDir::toNativeSeparators(lock.LockFileName())));
        return false;
    }

    Refresh(file);
    if (health_ == Health::Unreadable)
        return false;
    switch (change(tree_)) {
    case Outcome::Failed:
        return false;
    case Outcome::Unchanged:
        return true;
    case Outcome::Changed:
        break;
    }
    if (WriteFile(file))
        return true;
    // The tree now holds a change the file lacks: forget it and read the file again.
    cacheValid_ = false;
    return false;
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
    return Modify([&](TRegistryTree &tree) {
        if (tree.KeyExists(*names))
            return Outcome::Unchanged;
        tree.CreateKey(*names);
        return Outcome::Changed;
    });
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
    return Modify([&](TRegistryTree &tree) {
        const TRegValue *old = tree.FindValue(*names, name);
        if (old && *old == value)
            return Outcome::Unchanged;
        tree.SetValue(*names, name, value);
        return Outcome::Changed;
    });
}

bool TRegistryStore::DeleteValue(const QString &path, const QString &name)
{
    const auto names = TRegistryTree::SplitPath(path);
    if (!names)
        return false;
    // Answer a miss without taking the file lock or creating the folder.
    if (!ReadValue(path, name))
        return false;
    return Modify([&](TRegistryTree &tree) {
        return tree.DeleteValue(*names, name) ? Outcome::Changed : Outcome::Failed;
    });
}

bool TRegistryStore::DeleteKey(const QString &path)
{
    const auto names = TRegistryTree::SplitPath(path);
    if (!names || names->isEmpty() || !KeyExists(path))
        return false;
    return Modify([&](TRegistryTree &tree) {
        return tree.DeleteKey(*names) ? Outcome::Changed : Outcome::Failed;
    });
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
