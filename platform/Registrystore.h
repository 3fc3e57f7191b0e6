#pragma once
// The program's registry: the per-user key tree (what Windows calls HKEY_CURRENT_USER)
// kept in one UTF-8 text file, by default
// <GenericConfigLocation>/Fonexa/Ixo.reg. See TRegistryTree for names and the file's form.
//
// Every operation looks at the file first and re-reads it when it changed on disk,
// so a write by another store object or another process is seen by the next read.
// A write takes the file's lock (TFileLock: the lock of the file itself, whatever link
// leads to it) for its whole read-modify-write and replaces the file atomically, synced
// to the disk before it is told as done, so two running copies of the program never lose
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
// Writing the whole file (and syncing it to disk) for every value would make a burst of
// writes, such as an instrument saving all its settings, take seconds. So a batched store
// (the shared one) changes its tree at once and writes the file once per burst: when the
// application's event loop next runs, at Flush(), when the application object is destroyed
// (the shared store) or when the store goes. The changes waiting to be written are kept as a
// list and applied again to the file's current content under the lock, so writes by other
// programs meanwhile are kept too, and a write that failed (lock taken, disk full) is tried
// again with the next burst. Without an application object a batched store writes through.
//
// Problems worth telling the user (a damaged file; a write that failed, with the system's
// reason: a full disk, a read-only folder, a lock held by another program) are logged when found
// and kept for TakeNotices; the notice handler hears of each at once. A failed write is told once
// per cause, until a write of that file succeeds again.
//
// All methods are thread-safe and may be called from any thread.

#include "platform/Registrytree.h"

#include <QHash>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

class TRegistryStore
{
public:
    static constexpr int DefaultLockTimeoutMs = 5000;

    // Follows RegistryFile(), also when it is changed later.
    TRegistryStore();
    // Works on the given file only; a write that cannot take the lock within
    // lockTimeoutMs fails. Writes through unless batched.
    explicit TRegistryStore(const QString &file, int lockTimeoutMs = DefaultLockTimeoutMs, bool batched = false);
    TRegistryStore(const TRegistryStore &) = delete;
    TRegistryStore &operator=(const TRegistryStore &) = delete;
    // Writes what is still waiting.
    ~TRegistryStore();

    // The process-wide batched store that follows RegistryFile(); Config works on it.
    static TRegistryStore &Shared();
    // Writes what the shared store holds for the file it was on, then points every
    // following store on RegistryFile() at another file (tests); the empty text returns
    // to the default location.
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
    // whatever its type. True once the file holds it (batched: once the store holds it
    // and the file can be read).
    bool WriteValue(const QString &path, const QString &name, const TRegValue &value);
    // False when the key or value does not exist or the write fails; creates nothing.
    bool DeleteValue(const QString &path, const QString &name);
    // Removes the key with all its subkeys and values; false when it does not exist.
    bool DeleteKey(const QString &path);
    // Writes the changes still waiting now; true when none is left waiting.
    bool Flush();
    // How often this store has replaced the file.
    int FileWrites();
    QStringList SubKeys(const QString &path);
    QStringList ValueNames(const QString &path);

    // The texts of the problems found since the last call, each told once per run: which file
    // was damaged and where its copy is, which lock could not be taken. Reads the file first,
    // so a damaged file is found at the first call.
    QStringList TakeNotices();
    // handler is called whenever a notice is kept, on the thread that found it and with the store
    // locked: it may only post (a queued call), never use the store. One handler at a time; the
    // owner removes its own (a later one may have replaced it).
    void SetNoticeHandler(const void *owner, std::function<void()> handler);
    void RemoveNoticeHandler(const void *owner);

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
    // One change made by this store and not yet in the file.
    struct Change {
        enum Kind { CreateKey, SetValue, DeleteValue, DeleteKey } kind;
        QStringList path;
        QString name;
        TRegValue value;
    };
    struct SharedTag {};
    explicit TRegistryStore(SharedTag);

    static Stamp StatFile(const QString &file);
    QString CurrentFile() const;
    // Brings tree_ up to date with the file. Caller holds mutex_.
    void Refresh(const QString &file);
    void Load(const QString &file);
    static Outcome Apply(TRegistryTree &tree, const Change &change);
    // Makes the change in the tree and has it written: at once, or with the burst.
    bool Modify(const Change &change);
    void Remember(const Change &change);
    void ScheduleFlush();
    // Writes the waiting changes to pendingFile_ under the file lock. Caller holds mutex_.
    bool FlushLocked();
    void Forget();
    bool WriteFile(const QString &file, QString *error);
    // Copies damagedBytes_ aside once; false when that fails.
    bool KeepDamagedCopy(const QString &file);
    void Notice(const QString &text);
    // Tells text once per file and cause.
    void WriteFailed(const QString &file, const QString &cause, const QString &text);
    void TellUnreadable(const QString &file);
    static void WriteSucceeded(const QString &file);

    std::mutex mutex_;
    const QString fixedFile_;  // empty: follow RegistryFile()
    const int lockTimeoutMs_ = DefaultLockTimeoutMs;
    const bool batched_ = false;
    const bool shared_ = false;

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
    const void *noticeOwner_ = nullptr;
    std::function<void()> noticeHandler_;
    QString unreadable_;       // why the file could not be read

    std::vector<Change> pending_;         // in the order made
    QString pendingFile_;                 // the file they are for
    QHash<QString, std::size_t> lastSet_;  // value -> its SetValue in pending_, while no delete followed
    bool flushScheduled_ = false;
    int fileWrites_ = 0;
    std::shared_ptr<int> alive_ = std::make_shared<int>();  // a queued flush checks that the store still is
};
