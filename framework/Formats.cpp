/*
 * Reads the formats file into a small tree of elements, changes the tree and writes it back whole.
 * Loading goes through Read and Parse without taking the lock; changes go through Modify, which
 * locks, reads the file afresh and hands the root to a callback that must itself call Write if
 * something is to be saved. ApplyFormat and Fields translate between the tree and TFormatSettings
 * and have to stay each other's mirror. Elements and attributes this code does not know stay in
 * the tree and survive a save, except inside a format that is being rewritten.
 */
#include "framework/Formats.h"

#include "dsp/Common.h"
#include "platform/Atomicfile.h"
#include "platform/Filelock.h"
#include "platform/Regularfile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include <optional>
#include <utility>
#include <vector>

namespace {

const QString RootName = QStringLiteral("ImportExportFormats");
const QString FormatName = QStringLiteral("Format");
const QString FieldName = QStringLiteral("Field");

// Deeper files are refused, which keeps the recursive writer and destructor within the stack.
constexpr int MaxDepth = 32;
// Far beyond any formats file a person keeps.
constexpr qint64 MaxFileBytes = 4 * 1024 * 1024;
constexpr int LockTimeoutMs = 5000;

// The element tree of the file; attributes keep their order, whitespace between elements is not
// kept (the writer indents by depth).
struct XmlElement {
    QString name;
    std::vector<std::pair<QString, QString>> attributes;
    // The pieces of text found between the children are joined here; their places among the
    // children are not kept.
    QString text;
    std::vector<XmlElement> children;

    // A missing attribute and an empty one look the same to the caller.
    QString Attribute(const QString &key) const
    {
        for (const auto &[k, v] : attributes) {
            if (k == key)
                return v;
        }
        return QString();
    }
    // An existing attribute keeps its place and only its value changes; a new one goes to the end.
    void SetAttribute(const QString &key, const QString &value)
    {
        for (auto &[k, v] : attributes) {
            if (k == key) {
                v = value;
                return;
            }
        }
        attributes.emplace_back(key, value);
    }
    bool IsFormat() const { return name == FormatName; }
};

XmlElement EmptyRoot()
{
    XmlElement root;
    root.name = RootName;
    root.SetAttribute(QStringLiteral("version"), QString(FormatsVersion));
    return root;
}

std::optional<XmlElement> Parse(const QByteArray &bytes, const QString &path, QString &error)
{
    QXmlStreamReader reader(bytes);
    XmlElement document;  // holds the root as its only child
    // The path from document down to the element being read. The pointers stay valid although the
    // vectors grow: a children vector gets a new entry only while its owner is the last on this
    // path, when the earlier siblings, which a reallocation may move, are already closed and off
    // it.
    std::vector<XmlElement *> open{&document};
    while (!reader.atEnd()) {
        switch (reader.readNext()) {
        case QXmlStreamReader::StartElement: {
            // The document holder counts as one entry, so an element at depth d is tested with
            // size d: depth 32 is accepted, depth 33 refused.
            if (open.size() > MaxDepth) {
                error = QStringLiteral("%1: elements nested too deeply").arg(QDir::toNativeSeparators(path));
                return std::nullopt;
            }
            XmlElement element;
            element.name = reader.name().toString();
            for (const QXmlStreamAttribute &a : reader.attributes())
                element.attributes.emplace_back(a.qualifiedName().toString(), a.value().toString());
            open.back()->children.push_back(std::move(element));
            open.push_back(&open.back()->children.back());
            break;
        }
        case QXmlStreamReader::EndElement:
            // The reader reports an end only for an element it has started, so the document holder
            // stays on the path.
            open.pop_back();
            break;
        case QXmlStreamReader::Characters:
            if (!reader.isWhitespace())
                open.back()->text += reader.text();
            break;
        default:
            break;
        }
    }
    // An error also ends the loop, so the tree may be incomplete here and is dropped whole.
    if (reader.hasError()) {
        error = QStringLiteral("%1 (line %2): %3")
                    .arg(QDir::toNativeSeparators(path))
                    .arg(reader.lineNumber())
                    .arg(reader.errorString());
        return std::nullopt;
    }
    if (document.children.size() != 1 || document.children.front().name != RootName) {
        error = QStringLiteral("%1 is not a formats file").arg(QDir::toNativeSeparators(path));
        return std::nullopt;
    }
    return std::move(document.children.front());
}

// The root of the file at path; a missing file gives a root without formats.
std::optional<XmlElement> Read(const QString &path, QString &error)
{
    QFile file(path);
    // A symbolic link whose target is gone does not count as existing, yet it is not taken for a
    // missing file: it goes on to the open below, so its failure is reported and no empty set of
    // formats stands in for it.
    if (!QFileInfo(path).exists() && !QFileInfo(path).isSymLink())
        return EmptyRoot();
    QString why;
    if (!OpenRegularFile(file, &why)) {
        error = QStringLiteral("Unable to read %1: %2").arg(QDir::toNativeSeparators(path), why);
        return std::nullopt;
    }
    // Checked before readAll, so an oversized file is not loaded into memory.
    if (file.size() > MaxFileBytes) {
        error = QStringLiteral("%1 is too large for a formats file").arg(QDir::toNativeSeparators(path));
        return std::nullopt;
    }
    return Parse(file.readAll(), path, error);
}

// Every change reads the file again and writes it back under the lock that the running copies of
// the program share, so that none of them loses another's change.
template <class Change>
bool Modify(const QString &path, QString &error, Change change)
{
    // The folder has to be there first, or the lock file could not be created in it on a first
    // run.
    QDir().mkpath(QFileInfo(path).absolutePath());
    // Held until this function returns, so the read, the change and the write inside change form
    // one step for the other copies.
    const TFileLock lock(path, LockTimeoutMs);
    if (!lock.Locked()) {
        // A lock that cannot be made at all (a read-only or full file system, a file where the folder
        // should be) says why; one that is held names what holds it.
        error = QStringLiteral("Unable to write %1: %2").arg(QDir::toNativeSeparators(path), lock.WhyNotTaken());
        return false;
    }
    // A file that cannot be read or parsed stops the change here, so it is not overwritten with an
    // empty set of formats.
    std::optional<XmlElement> root = Read(path, error);
    if (!root)
        return false;
    return change(*root);
}

// Text goes out before the children, whatever its place was when read. The recursion is as deep as
// the tree, which Parse has limited.
void WriteElement(QXmlStreamWriter &writer, const XmlElement &element)
{
    writer.writeStartElement(element.name);
    for (const auto &[key, value] : element.attributes)
        writer.writeAttribute(key, value);
    if (!element.text.isEmpty())
        writer.writeCharacters(element.text);
    for (const XmlElement &child : element.children)
        WriteElement(writer, child);
    writer.writeEndElement();
}

bool Write(const QString &path, const XmlElement &root, QString &error)
{
    QByteArray body;
    {
        QXmlStreamWriter writer(&body);
        writer.setAutoFormatting(true);
        writer.setAutoFormattingIndent(2);
        // No start of document is written, so body holds the elements alone and the declaration
        // can be put in front. Trimming then removes only line breaks outside the root, since the
        // root begins and ends with a tag.
        WriteElement(writer, root);
    }
    // The writer's own declaration would spell the encoding "UTF-8".
    const QByteArray bytes = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n" + body.trimmed() + '\n';
    QDir().mkpath(QFileInfo(path).absolutePath());
    QString why;
    if (!TAtomicFile::Write(path, bytes, &why)) {
        error = QStringLiteral("Unable to write %1: %2").arg(QDir::toNativeSeparators(path), why);
        return false;
    }
    return true;
}

// "1"-based list position as a 0-based index when it lies within count choices.
void SetPosition(int &target, const QString &value, int count)
{
    bool ok = false;
    // With count 4, "3" sets 2; "0", "5", an empty value or "abc" leave target as it was.
    const int n = value.toInt(&ok);
    if (ok && n >= 1 && n <= count)
        target = n - 1;
}

void SetBoolean(bool &target, const QString &value)
{
    // A number is tried first, and each one except 0 means true: "1" and "2" set true, "0" false.
    // "TRUE" with blanks around it sets true as well; "yes" or an empty value changes nothing.
    bool ok = false;
    const int n = value.trimmed().toInt(&ok);
    if (ok)
        target = n != 0;
    else if (value.trimmed().compare(QStringLiteral("true"), Qt::CaseInsensitive) == 0)
        target = true;
    else if (value.trimmed().compare(QStringLiteral("false"), Qt::CaseInsensitive) == 0)
        target = false;
}

void ApplyFormat(const XmlElement &format, bool currentVersion, TFormatSettings &s)
{
    // Has to come before the fields, because the type decides whether the column widths below are
    // taken. If the type is missing or out of range, the file type already in s decides.
    SetPosition(s.fileType, format.Attribute(QStringLiteral("type")), 2);
    const bool fixed = s.fileType == 1;
    // Fields are told apart by their name attribute alone, and unknown names are skipped. When a
    // name occurs twice, the later field overrides the earlier one as far as its value is valid.
    for (const XmlElement &field : format.children) {
        const QString name = field.Attribute(QStringLiteral("name"));
        const QString value = field.Attribute(QStringLiteral("value"));
        const QString size = field.Attribute(QStringLiteral("size"));
        if (name == u"Destination") {
            SetPosition(s.destination, value, 2);
        } else if (name == u"Header") {
            SetBoolean(s.header, value);
            // Texts are copied without a check, so a missing attribute clears the setting, whereas
            // a missing position or flag keeps it.
            s.headerRows = field.Attribute(QStringLiteral("rows"));
            if (currentVersion)
                s.headerText = field.Attribute(QStringLiteral("text"));
        } else if (name == u"FieldsSeparator") {
            SetPosition(s.fieldSeparator, value, 4);
            s.separatorCount = size;
        } else if (name == u"DecimalSeparator") {
            SetPosition(s.decimalSeparator, value, 3);
        } else if (name == u"FileExtension") {
            s.extension = value;
        } else if (name == u"dataX" || name == u"Frequency") {
            SetBoolean(s.dataX, value);
            if (fixed)
                s.sizeX = size;
        } else if (name == u"dataYa" || name == u"Magnitude") {
            SetBoolean(s.dataYa, value);
            if (fixed)
                s.sizeYa = size;
        } else if (name == u"dataYb" || name == u"Phase") {
            SetBoolean(s.dataYb, value);
            if (fixed)
                s.sizeYb = size;
        }
    }
}

// Puts the name first and the given attributes behind it in their order, which is also their order
// in the file.
XmlElement Field(const QString &name, std::vector<std::pair<QString, QString>> attributes)
{
    XmlElement field;
    field.name = FieldName;
    field.attributes.emplace_back(QStringLiteral("name"), name);
    for (auto &a : attributes)
        field.attributes.push_back(std::move(a));
    return field;
}

// The reverse of ApplyFormat. Positions are written from 1, so fieldSeparator 2 is stored as "3"
// and SetPosition turns it back into 2. For separated fields the column sizes are written empty,
// and reading such a format leaves the sizes in the settings alone.
std::vector<XmlElement> Fields(const TFormatSettings &s)
{
    const bool fixed = s.fileType == 1;
    const auto number = [](int n) { return QString::number(n); };
    const auto flag = [](bool b) { return b ? QStringLiteral("1") : QStringLiteral("0"); };
    const QString value = QStringLiteral("value");
    const QString size = QStringLiteral("size");
    std::vector<XmlElement> fields;
    fields.push_back(Field(QStringLiteral("Destination"), {{value, number(s.destination + 1)}}));
    fields.push_back(Field(QStringLiteral("Header"), {{value, flag(s.header)},
                                                      {QStringLiteral("rows"), s.headerRows},
                                                      {QStringLiteral("text"), s.headerText}}));
    fields.push_back(Field(QStringLiteral("FieldsSeparator"),
                           {{value, number(s.fieldSeparator + 1)}, {size, s.separatorCount}}));
    fields.push_back(Field(QStringLiteral("DecimalSeparator"), {{value, number(s.decimalSeparator + 1)}}));
    fields.push_back(Field(QStringLiteral("FileExtension"), {{value, s.extension}}));
    fields.push_back(Field(QStringLiteral("Frequency"), {{value, flag(s.dataX)}, {size, fixed ? s.sizeX : QString()}}));
    fields.push_back(Field(QStringLiteral("Magnitude"), {{value, flag(s.dataYa)}, {size, fixed ? s.sizeYa : QString()}}));
    fields.push_back(Field(QStringLiteral("Phase"), {{value, flag(s.dataYb)}, {size, fixed ? s.sizeYb : QString()}}));
    return fields;
}

// The pointer leads into root.children, so it must not be used after a format has been added or
// removed.
XmlElement *FindFormat(XmlElement &root, const QString &name)
{
    for (XmlElement &child : root.children) {
        if (child.IsFormat() && child.Attribute(QStringLiteral("name")) == name)
            return &child;
    }
    return nullptr;
}

} // namespace

QString FormatsFilePath()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
           + QStringLiteral("/Fonexa/Formats.xml");
}

QString DefaultFormatsFilePath()
{
    return QCoreApplication::applicationDirPath() + QStringLiteral("/Formats.xml");
}

bool PrepareFormatsFile(const QString &path, const QString &seedPath, QString &error)
{
    // The usual case ends here without a lock; the check is repeated under the lock, because
    // another copy may create the file between the two.
    if (QFileInfo::exists(path))
        return true;
    return Modify(path, error, [&](const XmlElement &current) {
        if (QFileInfo::exists(path))
            return true;  // made by another copy of the program meanwhile
        // Kept apart from error on purpose: a seed that cannot be read is no failure, the empty
        // root is written in its place.
        QString seedError;
        if (!seedPath.isEmpty() && QFileInfo::exists(seedPath)) {
            // The seed is parsed and written out again, not copied byte by byte, so a file that is
            // no formats file cannot become the user's file.
            if (const std::optional<XmlElement> seed = Read(seedPath, seedError))
                return Write(path, *seed, error);
        }
        return Write(path, current, error);
    });
}

bool LoadFormatNames(const QString &path, QStringList &names, QString &error)
{
    const std::optional<XmlElement> root = Read(path, error);
    if (!root)
        return false;
    // Cleared only after a successful read; on failure the caller keeps its old list.
    names.clear();
    for (const XmlElement &child : root->children) {
        if (child.IsFormat())
            names.append(child.Attribute(QStringLiteral("name")));
    }
    return true;
}

bool LoadFormat(const QString &path, const QString &name, TFormatSettings &settings, QString &error)
{
    const std::optional<XmlElement> root = Read(path, error);
    if (!root)
        return false;
    // Compared as exact text, so a newer version number counts as not current just like an older
    // one.
    const bool currentVersion = root->Attribute(QStringLiteral("version")) == FormatsVersion;
    // The loop does not stop at the first match, so of several formats with this name the last
    // valid value wins. No match at all still returns true and leaves settings unchanged.
    for (const XmlElement &child : root->children) {
        if (child.IsFormat() && child.Attribute(QStringLiteral("name")) == name)
            ApplyFormat(child, currentVersion, settings);
    }
    return true;
}

bool SaveFormat(const QString &path, const QString &name, const TFormatSettings &settings, QString &error)
{
    return Modify(path, error, [&](XmlElement &root) {
        // Needed for the header text to be read back, which LoadFormat takes only under this
        // version.
        root.SetAttribute(QStringLiteral("version"), QString(FormatsVersion));
        XmlElement *format = FindFormat(root, name);
        if (!format) {
            XmlElement added;
            added.name = FormatName;
            root.children.push_back(std::move(added));
            // Taken after the insertion, since push_back may move the elements.
            format = &root.children.back();
        }
        format->SetAttribute(QStringLiteral("name"), name);
        format->SetAttribute(QStringLiteral("type"), QString::number(settings.fileType + 1));
        format->text.clear();
        // Replaces the old children whole, so fields that Fields does not produce are gone from
        // this format; its other attributes stay.
        format->children = Fields(settings);
        return Write(path, root, error);
    });
}

bool RenameFormat(const QString &path, const QString &oldName, const QString &newName, QString &error)
{
    return Modify(path, error, [&](XmlElement &root) {
        XmlElement *format = FindFormat(root, oldName);
        // Nothing to change counts as success, but the lock and the read came first, so their
        // failures are reported even then.
        if (!format || oldName == newName)
            return true;
        format->SetAttribute(QStringLiteral("name"), newName);
        return Write(path, root, error);
    });
}

bool DeleteFormat(const QString &path, const QString &name, QString &error)
{
    // A format without a name attribute reads as having an empty name and would match below;
    // returning here keeps it. It also means that an empty name succeeds without the lock.
    if (name.isEmpty())
        return true;
    return Modify(path, error, [&](XmlElement &root) {
        const auto removed = std::erase_if(root.children, [&](const XmlElement &child) {
            return child.IsFormat() && child.Attribute(QStringLiteral("name")) == name;
        });
        // The write is skipped when nothing was removed; otherwise its result is the answer.
        return removed == 0 || Write(path, root, error);
    });
}
