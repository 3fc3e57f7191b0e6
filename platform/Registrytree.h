#pragma once
// The parsed content of the registry file: a tree of keys, each with typed values,
// and the human-readable text form it is stored in.
//
// Key and value names are compared without regard to case (Unicode case folding,
// as QString::compare with Qt::CaseInsensitive) and kept as first written. A key
// name is any non-empty text without a backslash, control character or unpaired
// surrogate; '/' is an ordinary character. Value names may be any text, empty included.
//
// Text form, UTF-8, one item a line:
//   [Software\Fonexa\Ixo\MainWindow]       a key (its parents exist implicitly)
//   "Left"=dword:0000000a                  32-bit value, eight hex digits
//   "Caption"=sz:"a \"quoted\" text"       text; \\ \" \n \r \t \0 \xHH \uHHHH escapes
//   "Path"=expand_sz:"%HOME%\\data"        text kept as the expandable kind, never expanded
//   "Scale"=hex:00,00,00,00,00,00,f0,3f    bytes (a float is its 8 little-endian bytes)
// Blank lines and lines starting with ';' or '#' are ignored.
//
// Not thread-safe: TRegistryStore guards its tree with its own mutex.

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>

#include <map>
#include <memory>
#include <optional>
#include <vector>

enum class TRegType : quint32 {
    Sz = 1,        // REG_SZ
    ExpandSz = 2,  // REG_EXPAND_SZ
    Binary = 3,    // REG_BINARY
    Dword = 4,     // REG_DWORD
};

// One stored value. Only the member that belongs to `type` is meaningful.
struct TRegValue {
    TRegType type = TRegType::Sz;
    QString text;       // Sz, ExpandSz (may hold NULs; readers stop at the first)
    qint32 dword = 0;   // Dword
    QByteArray binary;  // Binary

    static TRegValue FromText(const QString &text);
    static TRegValue FromExpandText(const QString &text);
    static TRegValue FromDword(qint32 value);
    static TRegValue FromBinary(const QByteArray &bytes);

    bool operator==(const TRegValue &other) const;
};

// What reading the text form passed over.
struct TRegistryDamage {
    int badLines = 0;       // lines that were not valid and were left out
    int firstBadLine = 0;   // the first of them, counted from 1 (0: none)
};

class TRegistryTree
{
public:
    // The most names a key path may have; deeper paths are refused everywhere.
    static constexpr int MaxKeyDepth = 64;

    // Splits a backslash-separated key path into names. Returns nullopt when a name is not a
    // valid key name, a name is empty (a leading, trailing or doubled backslash) or the path has
    // more than MaxKeyDepth names. The empty path is the root.
    static std::optional<QStringList> SplitPath(const QString &path);

    // Reads the text form, keeping every valid line. A line that is not valid UTF-8, holds a NUL,
    // is a malformed key or value line, names a key that SplitPath refuses, or is a value under
    // no valid key is passed over and counted in damage; so is a last line without its line end
    // (a cut file), as the writer ends every line. Linear in the size of the text.
    static TRegistryTree Parse(const QByteArray &utf8, TRegistryDamage *damage = nullptr);
    QByteArray Serialize() const;

    bool KeyExists(const QStringList &path) const;
    // Every missing key on the path is created. False for the root.
    bool CreateKey(const QStringList &path);
    // Null when the key or the value is missing. The pointer lives until the next change.
    const TRegValue *FindValue(const QStringList &path, const QString &name) const;
    // Creates the key path and stores the value, replacing one of the same name
    // whatever its type (the existing name's spelling is kept). False for the root.
    bool SetValue(const QStringList &path, const QString &name, const TRegValue &value);
    // False when the key or the value does not exist.
    bool DeleteValue(const QStringList &path, const QString &name);
    // Removes the key with all its subkeys and values. False for the root or a missing key.
    bool DeleteKey(const QStringList &path);
    // Names as stored; subkeys in case-folded order, values in the order first written.
    QStringList SubKeys(const QStringList &path) const;
    QStringList ValueNames(const QStringList &path) const;

private:
    struct Value {
        QString name;
        TRegValue value;
    };
    struct Node {
        QString name;
        std::vector<Value> values;                          // in the order first written
        QHash<QString, qsizetype> valueIndex;               // folded name -> position in values
        std::map<QString, std::unique_ptr<Node>> children;  // by folded name
    };

    static void Set(Node &node, const QString &name, const TRegValue &value);
    const Node *Find(const QStringList &path) const;
    Node *Find(const QStringList &path);
    Node &Make(const QStringList &path);
    // Recursion is bounded by MaxKeyDepth.
    static void SerializeNode(const Node &node, const QString &path, QByteArray &out);

    Node root_;
};
