#include "platform/Registrytree.h"

#include <QStringDecoder>

#include <algorithm>
#include <utility>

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

void AppendQuoted(QString &out, const QString &s)
{
    out += u'"';
    for (qsizetype i = 0; i < s.size(); ++i) {
        const QChar c = s[i];
        const char16_t u = c.unicode();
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
    if (pos >= line.size() || line[pos] != u'"')
        return std::nullopt;
    QString out;
    qsizetype i = pos + 1;
    while (i < line.size()) {
        const QChar c = line[i];
        if (c == u'"') {
            pos = i + 1;
            return out;
        }
        if (c != u'\\') {
            out += c;
            ++i;
            continue;
        }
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
        return TRegValue::FromDword(qint32(quint32(v)));
    }
    if (tag == u"hex") {
        const QString list = line.mid(i).trimmed();
        QByteArray bytes;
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

std::optional<QStringList> TRegistryTree::SplitPath(const QString &path)
{
    QStringList names;
    for (const QString &name : path.split(u'\\', Qt::SkipEmptyParts)) {
        if (!IsValidKeyName(name))
            return std::nullopt;
        names.append(name);
    }
    return names;
}

const TRegistryTree::Node *TRegistryTree::Child(const Node &node, const QString &folded)
{
    const auto it = std::lower_bound(node.children.begin(), node.children.end(), folded,
                                     [](const Node &n, const QString &f) { return n.folded < f; });
    return it != node.children.end() && it->folded == folded ? &*it : nullptr;
}

TRegistryTree::Node &TRegistryTree::ChildOrNew(Node &node, const QString &name)
{
    const QString folded = name.toCaseFolded();
    auto it = std::lower_bound(node.children.begin(), node.children.end(), folded,
                               [](const Node &n, const QString &f) { return n.folded < f; });
    if (it != node.children.end() && it->folded == folded)
        return *it;
    Node child;
    child.name = name;
    child.folded = folded;
    return *node.children.insert(it, std::move(child));
}

const TRegistryTree::Node *TRegistryTree::Find(const QStringList &path) const
{
    const Node *node = &root_;
    for (const QString &name : path) {
        node = Child(*node, name.toCaseFolded());
        if (!node)
            return nullptr;
    }
    return node;
}

TRegistryTree::Node *TRegistryTree::Find(const QStringList &path)
{
    return const_cast<Node *>(std::as_const(*this).Find(path));
}

TRegistryTree::Node &TRegistryTree::Make(const QStringList &path)
{
    Node *node = &root_;
    for (const QString &name : path)
        node = &ChildOrNew(*node, name);
    return *node;
}

bool TRegistryTree::KeyExists(const QStringList &path) const
{
    return Find(path) != nullptr;
}

bool TRegistryTree::CreateKey(const QStringList &path)
{
    if (path.isEmpty())
        return false;
    Make(path);
    return true;
}

const TRegValue *TRegistryTree::FindValue(const QStringList &path, const QString &name) const
{
    const Node *node = Find(path);
    if (!node)
        return nullptr;
    const QString folded = name.toCaseFolded();
    for (const Value &v : node->values)
        if (v.folded == folded)
            return &v.value;
    return nullptr;
}

bool TRegistryTree::SetValue(const QStringList &path, const QString &name, const TRegValue &value)
{
    if (path.isEmpty())
        return false;
    Node &node = Make(path);
    const QString folded = name.toCaseFolded();
    for (Value &v : node.values) {
        if (v.folded == folded) {
            v.value = value;
            return true;
        }
    }
    node.values.push_back({name, folded, value});
    return true;
}

bool TRegistryTree::DeleteValue(const QStringList &path, const QString &name)
{
    Node *found = Find(path);
    if (!found)
        return false;
    Node &node = *found;
    const QString folded = name.toCaseFolded();
    const auto it = std::find_if(node.values.begin(), node.values.end(),
                                 [&](const Value &v) { return v.folded == folded; });
    if (it == node.values.end())
        return false;
    node.values.erase(it);
    return true;
}

bool TRegistryTree::DeleteKey(const QStringList &path)
{
    if (path.isEmpty())
        return false;
    Node *parent = Find(path.mid(0, path.size() - 1));
    if (!parent)
        return false;
    auto &children = parent->children;
    const QString folded = path.last().toCaseFolded();
    const auto it = std::find_if(children.begin(), children.end(),
                                 [&](const Node &n) { return n.folded == folded; });
    if (it == children.end())
        return false;
    children.erase(it);
    return true;
}

QStringList TRegistryTree::SubKeys(const QStringList &path) const
{
    QStringList names;
    if (const Node *node = Find(path))
        for (const Node &child : node->children)
            names.append(child.name);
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
    for (const Node &child : node.children)
        SerializeNode(child, path.isEmpty() ? child.name : path + u'\\' + child.name, out);
}

QByteArray TRegistryTree::Serialize() const
{
    QByteArray out =
        "; Ixo settings (UTF-8). [Key\\Path] lines, then one value a line:\n"
        "; \"Name\"=sz:\"text\" | expand_sz:\"text\" | dword:0000000a | hex:00,f0,3f\n";
    SerializeNode(root_, QString(), out);
    return out;
}

std::optional<TRegistryTree> TRegistryTree::Parse(const QByteArray &utf8)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder.decode(utf8);
    if (decoder.hasError())
        return std::nullopt;

    TRegistryTree tree;
    Node *current = nullptr;
    for (QStringView raw : QStringView(text).split(u'\n')) {
        const QString line = raw.toString();
        const QString trimmed = line.trimmed();
        if (trimmed.isEmpty() || trimmed.startsWith(u';') || trimmed.startsWith(u'#'))
            continue;
        if (trimmed.startsWith(u'[')) {
            if (!trimmed.endsWith(u']') || trimmed.size() < 2)
                return std::nullopt;
            const auto path = SplitPath(trimmed.mid(1, trimmed.size() - 2));
            if (!path || path->isEmpty())
                return std::nullopt;
            current = &tree.Make(*path);
            continue;
        }
        if (!current)
            return std::nullopt;
        qsizetype pos = line.indexOf(u'"');
        if (pos < 0 || !OnlySpaceFrom(line.left(pos), 0))
            return std::nullopt;
        const auto name = ParseQuoted(line, pos);
        if (!name)
            return std::nullopt;
        while (pos < line.size() && line[pos].isSpace())
            ++pos;
        if (pos >= line.size() || line[pos] != u'=')
            return std::nullopt;
        const auto value = ParseData(line, pos + 1);
        if (!value)
            return std::nullopt;
        const QString folded = name->toCaseFolded();
        auto it = std::find_if(current->values.begin(), current->values.end(),
                               [&](const Value &v) { return v.folded == folded; });
        if (it != current->values.end())
            it->value = *value;
        else
            current->values.push_back({*name, folded, *value});
    }
    return tree;
}
