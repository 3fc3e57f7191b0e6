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
// A file that cannot be read, or is not in the expected form, reads as an empty
// tree and is never rewritten by a read. A write refuses a file that cannot be
// read; a malformed one is first copied to "<file>.bad" and then replaced.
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
    enum class Health { Good, Malformed, Unreadable };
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

    std::mutex mutex_;
    const QString fixedFile_;  // empty: follow RegistryFile()
    const int lockTimeoutMs_ = DefaultLockTimeoutMs;

    bool cacheValid_ = false;
    QString cachedFile_;
    Stamp stamp_;
    Health health_ = Health::Good;
    QByteArray malformedBytes_;  // what a malformed file held, for the copy made before replacing it
    TRegistryTree tree_;
};
