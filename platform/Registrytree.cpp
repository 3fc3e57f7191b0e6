/*
 * Holds a tree of named keys with typed values in memory and converts it to and from a line-based
 * UTF-8 text. Callers turn a backslash-separated path into a list of names with SplitPath and pass
 * that list to the lookup and change methods, which walk down from the root. Keys and values are
 * found by case-folded name, while the spelling first given is kept for listing and writing.
 * Serialize writes the tree out and Parse rebuilds it, so the quoting and number forms of the two
 * sides must change together. Parse drops malformed lines and counts them instead of giving up.
 * Nothing here locks, so sharing a tree between threads is up to the caller.
 */
#include "platform/Registrytree.h"

#include <QStringDecoder>

#include <algorithm>
#include <utility>

// Each factory sets the type and the one field that goes with it; the other fields keep their
// defaults and carry no meaning.
TRegValue TRegValue::FromText(const QString &text)
{
    TRegValue v;
    v.type = TRegType::Sz;
    v.text = text;
    return v;
}

TRegValue TRegValue::FromExpandText(const QString &text)
{
    TRegValue v;
    v.type = TRegType::ExpandSz;
    v.text = text;
    return v;
}

TRegValue TRegValue::FromDword(qint32 value)
{
    TRegValue v;
    v.type = TRegType::Dword;
    v.dword = value;
    return v;
}

TRegValue TRegValue::FromBinary(const QByteArray &bytes)
{
    TRegValue v;
    v.type = TRegType::Binary;
    v.binary = bytes;
    return v;
}

// Compares only the field the type selects. The type counts too: an Sz and an ExpandSz holding the
// same text are different values.
bool TRegValue::operator==(const TRegValue &other) const
{
    if (type != other.type)
        return false;
    switch (type) {
    case TRegType::Sz:
    case TRegType::ExpandSz:
        return text == other.text;
    case TRegType::Dword:
        return dword == other.dword;
    case TRegType::Binary:
        return binary == other.binary;
    }
    return false;
}

namespace {

bool IsControl(char16_t u)
{
    return u < 0x20 || u == 0x7F;
}

// Key names are written between brackets without any escaping, so a name must be refused if it
// could not be read back: a line feed would split the line, a backslash would read as a separator,
// and an unpaired surrogate has no UTF-8 form. An empty name is refused as well. Spaces and
// brackets are allowed.
bool IsValidKeyName(const QString &name)
{
    if (name.isEmpty())
        return false;
    for (qsizetype i = 0; i < name.size(); ++i) {
        const QChar c = name[i];
        if (c == u'\\' || IsControl(c.unicode()))
            return false;
        if (c.isHighSurrogate() && i + 1 < name.size() && name[i + 1].isLowSurrogate()) {
            ++i;
            continue;
        }
        if (c.isSurrogate())
            return false;
    }
    return true;
}

// Writes a text so that it stays on one line and ParseQuoted gives back the same UTF-16 units.
// Quote, backslash and control characters become escapes; everything else goes out as it is. A new
// escape here needs its counterpart in ParseQuoted, which refuses those it doesn't know.
void AppendQuoted(QString &out, const QString &s)
{
    out += u'"';
    for (qsizetype i = 0; i < s.size(); ++i) {
        const QChar c = s[i];
        const char16_t u = c.unicode();
        // A proper surrogate pair is copied whole, and the index moves past its second half so
        // that it isn't taken for an unpaired one.
        if (c.isHighSurrogate() && i + 1 < s.size() && s[i + 1].isLowSurrogate()) {
            out += c;
            out += s[++i];
            continue;
        }
        if (c.isSurrogate()) {
            // An unpaired surrogate has no UTF-8 form; keep it exact as an escape.
            out += QString::asprintf("\\u%04x", unsigned(u));
            continue;
        }
        switch (u) {
        case u'\\': out += u"\\\\"; break;
        case u'"': out += u"\\\""; break;
        case u'\n': out += u"\\n"; break;
        case u'\r': out += u"\\r"; break;
        case u'\t': out += u"\\t"; break;
        case 0: out += u"\\0"; break;
        default:
            // The escape has exactly two digits, so a following character that happens to be a hex
            // digit is not drawn into it: 0x1B followed by "a" is written as \x1ba and reads back
            // as those two characters.
            if (IsControl(u))
                out += QString::asprintf("\\x%02x", unsigned(u));
            else
                out += c;
        }
    }
    out += u'"';
}

int HexDigit(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= '0' && u <= '9')
        return u - '0';
    if (u >= 'a' && u <= 'f')
        return u - 'a' + 10;
    if (u >= 'A' && u <= 'F')
        return u - 'A' + 10;
    return -1;
}

// Parses `count` hex digits at line[pos]; -1 when they are not all there.
qint64 ParseHex(const QString &line, qsizetype pos, qsizetype count)
{
    // A count of zero is a failure, which makes an empty "dword:" or an empty item in a hex list
    // malformed instead of zero. Callers ask for at most 8 digits, so the result fits and -1 stays
    // free as the error mark.
    if (count <= 0 || pos + count > line.size())
        return -1;
    qint64 value = 0;
    for (qsizetype i = 0; i < count; ++i) {
        const int d = HexDigit(line[pos + i]);
        if (d < 0)
            return -1;
        value = value * 16 + d;
    }
    return value;
}

// Reads a quoted text starting at line[pos] (the opening quote); on success pos
// is just past the closing quote.
std::optional<QString> ParseQuoted(const QString &line, qsizetype &pos)
{
    // pos is left alone on failure; the scan works on its own index until the closing quote is
    // found.
    if (pos >= line.size() || line[pos] != u'"')
        return std::nullopt;
    QString out;
    qsizetype i = pos + 1;
    while (i < line.size()) {
        // Plain characters up to the next quote or escape go in as one piece.
        qsizetype plain = i;
        while (plain < line.size() && line[plain] != u'"' && line[plain] != u'\\')
            ++plain;
        out += QStringView(line).sliced(i, plain - i);
        i = plain;
        if (i >= line.size())
            break;
        if (line[i] == u'"') {
            pos = i + 1;
            return out;
        }
        // A backslash as the last character has nothing to escape, so the text is unterminated.
        if (i + 1 >= line.size())
            return std::nullopt;
        const QChar e = line[i + 1];
        i += 2;
        switch (e.unicode()) {
        case u'\\': out += u'\\'; break;
        case u'"': out += u'"'; break;
        case u'n': out += u'\n'; break;
        case u'r': out += u'\r'; break;
        case u't': out += u'\t'; break;
        case u'0': out += QChar(0); break;
        case u'x': {
            const qint64 v = ParseHex(line, i, 2);
            if (v < 0)
                return std::nullopt;
            out += QChar(char16_t(v));
            i += 2;
            break;
        }
        case u'u': {
            const qint64 v = ParseHex(line, i, 4);
            if (v < 0)
                return std::nullopt;
            out += QChar(char16_t(v));
            i += 4;
            break;
        }
        default:
            return std::nullopt;
        }
    }
    return std::nullopt;
}

bool OnlySpaceFrom(const QString &line, qsizetype pos)
{
    for (qsizetype i = pos; i < line.size(); ++i)
        if (!line[i].isSpace())
            return false;
    return true;
}

// Reads what follows the equals sign: a type tag, a colon and the data. The first colon ends the
// tag, so colons inside a quoted text do no harm. Spaces around the tag and the data are accepted,
// which also lets a carriage return at the line's end pass.
std::optional<TRegValue> ParseData(const QString &line, qsizetype pos)
{
    const qsizetype colon = line.indexOf(u':', pos);
    if (colon < 0)
        return std::nullopt;
    const QString tag = line.mid(pos, colon - pos).trimmed();
    qsizetype i = colon + 1;
    if (tag == u"sz" || tag == u"expand_sz") {
        while (i < line.size() && line[i].isSpace())
            ++i;
        const auto text = ParseQuoted(line, i);
        // Anything but white space after the closing quote makes the whole line malformed, so a
        // half-understood value is not taken.
        if (!text || !OnlySpaceFrom(line, i))
            return std::nullopt;
        return tag == u"sz" ? TRegValue::FromText(*text) : TRegValue::FromExpandText(*text);
    }
    if (tag == u"dword") {
        const QString digits = line.mid(i).trimmed();
        if (digits.size() > 8)
            return std::nullopt;
        const qint64 v = ParseHex(digits, 0, digits.size());
        if (v < 0)
            return std::nullopt;
        // The bits are taken as unsigned first and then reinterpreted, the reverse of
        // SerializeNode: -1 is written as ffffffff, parsed as 4294967295 and becomes -1 again.
        return TRegValue::FromDword(qint32(quint32(v)));
    }
    if (tag == u"hex") {
        const QString list = line.mid(i).trimmed();
        QByteArray bytes;
        // An empty list is a valid empty byte array, which is how SerializeNode writes one.
        // Splitting the empty text would instead give one empty item and fail.
        if (!list.isEmpty()) {
            const QStringList parts = list.split(u',');
            bytes.reserve(parts.size());
            for (const QString &part : parts) {
                const QString digits = part.trimmed();
                if (digits.size() > 2)
                    return std::nullopt;
                const qint64 v = ParseHex(digits, 0, digits.size());
                if (v < 0)
                    return std::nullopt;
                bytes.append(char(v));
            }
        }
        return TRegValue::FromBinary(bytes);
    }
    return std::nullopt;
}

} // namespace

// The empty path gives an empty list, meaning the root, while nullopt means the path is invalid;
// callers must tell the two apart. "A\B" gives A and B, but a leading, trailing or doubled
// backslash makes an empty name and fails. Exactly MaxKeyDepth names are still accepted.
std::optional<QStringList> TRegistryTree::SplitPath(const QString &path)
{
    QStringList names;
    if (path.isEmpty())
        return names;
    for (const QString &name : path.split(u'\\')) {
        if (names.size() >= MaxKeyDepth || !IsValidKeyName(name))
            return std::nullopt;
        names.append(name);
    }
    return names;
}

const TRegistryTree::Node *TRegistryTree::Find(const QStringList &path) const
{
    const Node *node = &root_;
    for (const QString &name : path) {
        const auto it = node->children.find(name.toCaseFolded());
        if (it == node->children.end())
            return nullptr;
        node = it->second.get();
    }
    return node;
}

TRegistryTree::Node *TRegistryTree::Find(const QStringList &path)
{
    // The cast only removes the const added for the call; the tree itself is not const here, so
    // changing the node is allowed.
    return const_cast<Node *>(std::as_const(*this).Find(path));
}

// Walks the path and creates each missing key. An existing key keeps its spelling: making "FOO"
// after "Foo" returns the node named "Foo". Depth and names are not checked here, so callers do
// that first.
TRegistryTree::Node &TRegistryTree::Make(const QStringList &path)
{
    Node *node = &root_;
    for (const QString &name : path) {
        std::unique_ptr<Node> &child = node->children[name.toCaseFolded()];
        if (!child) {
            child = std::make_unique<Node>();
            child->name = name;
        }
        node = child.get();
    }
    return *node;
}

// valueIndex maps a folded name to its position in values, and the two must change together.
// Replacing a value keeps its position and the spelling of its name, whatever the new type; a new
// one goes to the end. When a file repeats a name under one key, the last line therefore wins.
void TRegistryTree::Set(Node &node, const QString &name, const TRegValue &value)
{
    const QString folded = name.toCaseFolded();
    const auto it = node.valueIndex.constFind(folded);
    if (it != node.valueIndex.constEnd()) {
        node.values[std::size_t(*it)].value = value;
        return;
    }
    node.valueIndex.insert(folded, qsizetype(node.values.size()));
    node.values.push_back({name, value});
}

bool TRegistryTree::KeyExists(const QStringList &path) const
{
    return Find(path) != nullptr;
}

bool TRegistryTree::CreateKey(const QStringList &path)
{
    // The root always exists and can't be created. The names are taken as given, so they should
    // come from SplitPath; other names might not survive being written and read back.
    if (path.isEmpty() || path.size() > MaxKeyDepth)
        return false;
    Make(path);
    return true;
}

// The result points into the tree's own storage, so it must be used or copied before the tree is
// next changed.
const TRegValue *TRegistryTree::FindValue(const QStringList &path, const QString &name) const
{
    const Node *node = Find(path);
    if (!node)
        return nullptr;
    const auto it = node->valueIndex.constFind(name.toCaseFolded());
    return it == node->valueIndex.constEnd() ? nullptr : &node->values[std::size_t(*it)].value;
}

bool TRegistryTree::SetValue(const QStringList &path, const QString &name, const TRegValue &value)
{
    // The root holds no values: there is no key line they could be written under.
    if (path.isEmpty() || path.size() > MaxKeyDepth)
        return false;
    Set(Make(path), name, value);
    return true;
}

bool TRegistryTree::DeleteValue(const QStringList &path, const QString &name)
{
    Node *node = Find(path);
    if (!node)
        return false;
    const auto it = node->valueIndex.find(name.toCaseFolded());
    if (it == node->valueIndex.end())
        return false;
    // The position is copied before the index entry that holds it is erased.
    const qsizetype at = *it;
    node->valueIndex.erase(it);
    node->values.erase(node->values.begin() + at);
    // Later values have moved down one place, so their positions must follow. With A, B, C at 0,
    // 1, 2, deleting A leaves B at 0 and C at 1; without this step a lookup of C would read past
    // the end.
    for (auto &position : node->valueIndex)
        if (position > at)
            --position;
    return true;
}

bool TRegistryTree::DeleteKey(const QStringList &path)
{
    if (path.isEmpty())
        return false;
    // For a path of one name the parent path is empty and Find gives the root. Erasing the child
    // frees its whole subtree, since each node owns its children. The parent stays even if it is
    // now empty.
    Node *parent = Find(path.mid(0, path.size() - 1));
    return parent && parent->children.erase(path.last().toCaseFolded()) > 0;
}

QStringList TRegistryTree::SubKeys(const QStringList &path) const
{
    QStringList names;
    if (const Node *node = Find(path))
        for (const auto &[folded, child] : node->children)
            names.append(child->name);
    return names;
}

QStringList TRegistryTree::ValueNames(const QStringList &path) const
{
    QStringList names;
    if (const Node *node = Find(path))
        for (const Value &v : node->values)
            names.append(v.name);
    return names;
}

void TRegistryTree::SerializeNode(const Node &node, const QString &path, QByteArray &out)
{
    // A key with subkeys and no values is implied by its subkeys' lines.
    if (!path.isEmpty() && (!node.values.empty() || node.children.empty())) {
        QString block = QStringLiteral("\n[") + path + QStringLiteral("]\n");
        for (const Value &v : node.values) {
            AppendQuoted(block, v.name);
            block += u'=';
            switch (v.value.type) {
            case TRegType::Sz:
                block += u"sz:";
                AppendQuoted(block, v.value.text);
                break;
            case TRegType::ExpandSz:
                block += u"expand_sz:";
                AppendQuoted(block, v.value.text);
                break;
            case TRegType::Dword:
                block += QString::asprintf("dword:%08x", unsigned(quint32(v.value.dword)));
                break;
            case TRegType::Binary:
                block += u"hex:";
                block += QString::fromLatin1(v.value.binary.toHex(','));
                break;
            }
            block += u'\n';
        }
        out += block.toUtf8();
    }
    // The full path is built up from the stored spellings on the way down, so each key line stands
    // by itself and does not depend on the lines before it.
    for (const auto &[folded, child] : node.children)
        SerializeNode(*child, path.isEmpty() ? child->name : path + u'\\' + child->name, out);
}

QByteArray TRegistryTree::Serialize() const
{
    QByteArray out =
        "; Ixo settings (UTF-8). [Key\\Path] lines, then one value a line:\n"
        "; \"Name\"=sz:\"text\" | expand_sz:\"text\" | dword:0000000a | hex:00,f0,3f\n";
    SerializeNode(root_, QString(), out);
    return out;
}

namespace {

// The value a line holds: its name and value, or nullopt when the line is malformed.
std::optional<std::pair<QString, TRegValue>> ParseValueLine(const QString &line)
{
    // The name must be the first thing on the line apart from white space. An empty name between
    // the quotes is accepted.
    qsizetype pos = line.indexOf(u'"');
    if (pos < 0 || !OnlySpaceFrom(line.left(pos), 0))
        return std::nullopt;
    auto name = ParseQuoted(line, pos);
    if (!name)
        return std::nullopt;
    while (pos < line.size() && line[pos].isSpace())
        ++pos;
    if (pos >= line.size() || line[pos] != u'=')
        return std::nullopt;
    auto value = ParseData(line, pos + 1);
    if (!value)
        return std::nullopt;
    return std::pair(std::move(*name), std::move(*value));
}

} // namespace

// Rebuilds a tree from the text, going on after each malformed line. The current key carries over
// from line to line, and keys may come in any order or more than once, since Make finds those
// already there. damage may be null; otherwise it is overwritten even when nothing was wrong. Line
// numbers count from 1.
TRegistryTree TRegistryTree::Parse(const QByteArray &utf8, TRegistryDamage *damage)
{
    TRegistryDamage found;
    TRegistryTree tree;
    Node *current = nullptr;
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    int lineNumber = 0;
    qsizetype start = 0;
    // Each line is decoded alone, so one bad byte costs its own line only.
    while (start < utf8.size()) {
        const qsizetype end = utf8.indexOf('\n', start);
        const bool ended = end >= 0;
        const QByteArrayView bytes(utf8.constData() + start, (ended ? end : utf8.size()) - start);
        start = ended ? end + 1 : utf8.size();
        ++lineNumber;
        const auto bad = [&] {
            if (found.badLines++ == 0)
                found.firstBadLine = lineNumber;
        };

        // Clears the error mark, so that a bad byte in an earlier line does not condemn this one.
        decoder.resetState();
        const QString line = decoder.decode(bytes);
        const QString trimmed = line.trimmed();
        if (trimmed.startsWith(u';') || trimmed.startsWith(u'#'))
            continue;  // a comment, whatever its bytes
        // AppendQuoted writes a zero character as an escape and key names can't hold one, so a raw
        // zero is a sign of damage.
        if (decoder.hasError() || line.contains(QChar(0))) {
            bad();
            continue;
        }
        if (trimmed.isEmpty())
            continue;
        // A shortened line can still look valid: "dword:0000000a" cut to "dword:0000" would read
        // as 0. The missing line end is what gives it away.
        if (!ended) {
            bad();  // cut short: the writer ends every line
            continue;
        }
        if (trimmed.startsWith(u'[')) {
            const std::optional<QStringList> path =
                trimmed.endsWith(u']') && trimmed.size() >= 2 ? SplitPath(trimmed.mid(1, trimmed.size() - 2))
                                                               : std::nullopt;
            if (!path || path->isEmpty()) {
                // Its values belong to no key we know: they are passed over with it.
                current = nullptr;
                bad();
                continue;
            }
            // The pointer stays good while more keys are added, because each node is allocated on
            // its own and does not move.
            current = &tree.Make(*path);
            continue;
        }
        // A value line before the first key line, or after a malformed one, has no key to go to
        // and counts as a bad line itself.
        const auto value = current ? ParseValueLine(line) : std::nullopt;
        if (!value) {
            bad();
            continue;
        }
        Set(*current, value->first, value->second);
    }
    if (damage)
        *damage = found;
    return tree;
}
