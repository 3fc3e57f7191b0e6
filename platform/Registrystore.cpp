#include "platform/Registrystore.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QSaveFile>
#include <QStandardPaths>

#include <algorithm>
#include <chrono>
#include <thread>

#include <sys/stat.h>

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
    malformedBytes_.clear();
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
    if (!in.open(QIODevice::ReadOnly) || ::fstat(in.handle(), &st) != 0 || !S_ISREG(st.st_mode)) {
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
    if (auto parsed = TRegistryTree::Parse(bytes)) {
        tree_ = std::move(*parsed);
    } else {
        health_ = Health::Malformed;
        malformedBytes_ = bytes;
    }
}

bool TRegistryStore::WriteFile(const QString &file)
{
    if (health_ == Health::Malformed) {
        QSaveFile bad(file + QStringLiteral(".bad"));
        if (!bad.open(QIODevice::WriteOnly | QIODevice::Unbuffered)
            || bad.write(malformedBytes_) != malformedBytes_.size() || !bad.commit())
            return false;
    }
    // Unbuffered: a buffered QSaveFile lets a short write at commit (disk full,
    // file-size limit) pass as success and leaves a cut-off file behind.
    const QByteArray bytes = tree_.Serialize();
    QSaveFile out(file);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Unbuffered) || out.write(bytes) != bytes.size() || !out.commit())
        return false;
    health_ = Health::Good;
    malformedBytes_.clear();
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

    // QLockFile's own waiting starts at 100 ms steps; settings writes are short,
    // so poll with small steps instead.
    QLockFile lock(file + QStringLiteral(".lock"));
    QDeadlineTimer deadline(lockTimeoutMs_);
    std::chrono::milliseconds pause(1);
    while (!lock.tryLock(0)) {
        if (lock.error() != QLockFile::LockFailedError || deadline.hasExpired())
            return false;
        std::this_thread::sleep_for(pause);
        pause = std::min(pause * 2, std::chrono::milliseconds(20));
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
