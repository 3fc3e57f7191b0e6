#pragma once
// The program's registry: the per-user key tree (what Windows calls HKEY_CURRENT_USER)
// kept in one UTF-8 text file, by default
// <GenericConfigLocation>/Fonexa/Ixo.reg. See TRegistryTree for names and the file's form.
//
// Every operation looks at the file first and re-reads it when it changed on disk,
// so a write by another store object or another process is seen by the next read.
// A write takes the lock file "<file>.lock" for its whole read-modify-write and
// replaces the file atomically, so two running copies of the program never lose
// each other's writes and a failed write leaves the old file as it was.
//
// A file that cannot be read (not a regular file, too big, unreadable) reads as an
// empty tree, and a write refuses to replace it. A damaged file (lines that are not
// valid) keeps every valid value; its bytes are copied aside under a name of their
// own ("<file>.bad", "<file>.bad2", ...: an earlier copy is never overwritten), and
// only then does a write replace it.
//
// A write that cannot take the lock within the time-out fails; later writes try the
// lock once and fail at once until it is free again (TFileLock).
//
// Problems worth telling the user (a damaged file, a lock that could not be taken)
// are logged once when found and kept for TakeNotices.
//
// All methods are thread-safe and may be called from any thread.

#include "platform/Registrytree.h"

#include <QString>
#include <QStringList>

#include <mutex>
#include <optional>

class TRegistryStore
{
public:
    static constexpr int DefaultLockTimeoutMs = 5000;

    // Follows RegistryFile(), also when it is changed later.
    TRegistryStore();
    // Works on the given file only; a write that cannot take the lock within
    // lockTimeoutMs fails.
    explicit TRegistryStore(const QString &file, int lockTimeoutMs = DefaultLockTimeoutMs);
    TRegistryStore(const TRegistryStore &) = delete;
    TRegistryStore &operator=(const TRegistryStore &) = delete;

    // The process-wide store that follows RegistryFile(); Config works on it.
    static TRegistryStore &Shared();
    // Points every following store on RegistryFile() at another file (tests);
    // the empty text returns to the default location.
    static void SetRegistryFile(const QString &file);
    static QString RegistryFile();

    // Key paths are backslash-separated names relative to the root.
    bool KeyExists(const QString &path);
    // Creates every missing key on the path. False for an invalid path or a failed write.
    bool CreateKey(const QString &path);
    // nullopt when the key or the value is missing (or the file unreadable).
    // keyExists, when given, tells whether the key itself exists.
    std::optional<TRegValue> ReadValue(const QString &path, const QString &name,
                                       bool *keyExists = nullptr);
    // Creates the key path and stores the value, replacing one of the same name
    // whatever its type. True once the file holds it.
    bool WriteValue(const QString &path, const QString &name, const TRegValue &value);
    // False when the key or value does not exist or the write fails; creates nothing.
    bool DeleteValue(const QString &path, const QString &name);
    // Removes the key with all its subkeys and values; false when it does not exist.
    bool DeleteKey(const QString &path);
    QStringList SubKeys(const QString &path);
    QStringList ValueNames(const QString &path);

    // The texts of the problems found since the last call, each told once per run: which file
    // was damaged and where its copy is, which lock could not be taken. Reads the file first,
    // so a damaged file is found at the first call.
    QStringList TakeNotices();

private:
    struct Stamp {
        bool exists = false;
        quint64 device = 0;
        quint64 inode = 0;
        qint64 size = 0;
        qint64 mtimeNs = 0;
        qint64 ctimeNs = 0;
        bool operator==(const Stamp &) const = default;
    };
    enum class Health { Good, Damaged, Unreadable };
    enum class Outcome { Failed, Unchanged, Changed };

    static Stamp StatFile(const QString &file);
    QString CurrentFile() const;
    // Brings tree_ up to date with the file. Caller holds mutex_.
    void Refresh(const QString &file);
    void Load(const QString &file);
    // Runs change on the current tree under the file lock and writes the result.
    template <class Change>
    bool Modify(Change change);
    bool WriteFile(const QString &file);
    // Copies damagedBytes_ aside once; false when that fails.
    bool KeepDamagedCopy(const QString &file);
    void Notice(const QString &text);

    std::mutex mutex_;
    const QString fixedFile_;  // empty: follow RegistryFile()
    const int lockTimeoutMs_ = DefaultLockTimeoutMs;

    bool cacheValid_ = false;
    QString cachedFile_;
    Stamp stamp_;
    Health health_ = Health::Good;
    QByteArray damagedBytes_;  // what a damaged file held, until it is copied aside
    TRegistryDamage damage_;
    QString damagedCopy_;      // where the damaged file's bytes were kept
    Stamp damagedStamp_;       // the damaged file last copied and told of
    TRegistryTree tree_;
    QStringList notices_;
};
