/*
 * Reads and writes typed settings in the shared registry store. KeyPath turns a section into a key
 * under BasePath, and each reader checks the stored type before using the value, mostly falling
 * back to the caller's default. Integers, booleans, colours, pen styles and font styles are read
 * as Dwords, floating point numbers as eight binary bytes. Nothing is cached here, so each call
 * goes to the store.
 */
#include "settings/Config.h"

#include "platform/Registrystore.h"

#include <QtEndian>

namespace {

// The empty section is the program's key itself.
QString KeyPath(const QString &section)
{
    // BasePath ends in a backslash so that a section can be appended directly; for the key itself
    // that last character is cut off.
    return section.isEmpty() ? Config::BasePath().chopped(1) : Config::BasePath() + section;
}

std::optional<qint32> ReadDword(const QString &section, const QString &name)
{
    const auto value = TRegistryStore::Shared().ReadValue(KeyPath(section), name);
    // A missing value and one of another type look the same to the callers, which then use their
    // default.
    if (!value || value->type != TRegType::Dword)
        return std::nullopt;
    return value->dword;
}

bool Write(const QString &section, const QString &name, const TRegValue &value)
{
    return TRegistryStore::Shared().WriteValue(KeyPath(section), name, value);
}

} // namespace

QString Config::BasePath()
{
    return QStringLiteral("Software\\Fonexa\\Ixo\\");
}

QString Config::ReadString(const QString &section, const QString &name, const QString &def) const
{
    bool keyExists = false;
    const auto value = TRegistryStore::Shared().ReadValue(KeyPath(section), name, &keyExists);
    // A missing key gives the default, but a missing value in an existing key gives the empty
    // text.
    if (!keyExists)
        return def;
    if (!value)
        return QString();
    switch (value->type) {
    case TRegType::Sz:
    case TRegType::ExpandSz: {
        // Text after the first null character is dropped, so terminators stored with the value do
        // not reach the caller.
        const qsizetype nul = value->text.indexOf(QChar(0));
        return nul < 0 ? value->text : value->text.left(nul);
    }
    case TRegType::Binary:
        // A value with no bytes reads as the empty text, whatever its type.
        return value->binary.isEmpty() ? QString() : def;
    case TRegType::Dword:
        break;
    }
    return def;
}

double Config::ReadFloat(const QString &section, const QString &name, double def) const
{
    const auto value = TRegistryStore::Shared().ReadValue(KeyPath(section), name);
    // The size must match exactly, as the conversion below reads eight bytes without a check of
    // its own.
    if (!value || value->type != TRegType::Binary || value->binary.size() != qsizetype(sizeof(double)))
        return def;
    return qFromLittleEndian<double>(value->binary.constData());
}

TColor Config::ReadColor(const QString &section, const QString &name, TColor def) const
{
    return ReadDword(section, name).value_or(def);
}

quint8 Config::ReadPenStyle(const QString &section, const QString &name, quint8 def) const
{
    const auto stored = ReadDword(section, name);
    // Keeps the low byte: a stored 0x102 reads as 2.
    return stored ? quint8(*stored & 0xFF) : def;
}

TFontStyles Config::ReadFontStyle(const QString &section, const QString &name, TFontStyles def) const
{
    const auto stored = ReadDword(section, name);
    constexpr TFontStyles all = TFontStyle::Bold | TFontStyle::Italic | TFontStyle::Underline
                                | TFontStyle::StrikeOut;
    // Bits outside the four known styles are cleared, so a stored value cannot yield an undefined
    // flag.
    return stored ? TFontStyles::fromInt(*stored & all.toInt()) : def;
}

qint32 Config::ReadInteger(const QString &section, const QString &name, qint32 def) const
{
    return ReadDword(section, name).value_or(def);
}

bool Config::ReadBool(const QString &section, const QString &name, bool def) const
{
    const auto stored = ReadDword(section, name);
    // Any number other than 0 counts as true, although WriteBool stores just 0 or 1.
    return stored ? *stored != 0 : def;
}

bool Config::WriteString(const QString &section, const QString &name, const QString &value) const
{
    return Write(section, name, TRegValue::FromText(value));
}

bool Config::WriteFloat(const QString &section, const QString &name, double value) const
{
    QByteArray bytes(sizeof(double), '\0');
    // The byte order is fixed to match ReadFloat, whatever the order of the machine.
    qToLittleEndian(value, bytes.data());
    return Write(section, name, TRegValue::FromBinary(bytes));
}

bool Config::WriteInteger(const QString &section, const QString &name, qint32 value) const
{
    return Write(section, name, TRegValue::FromDword(value));
}

bool Config::WriteBool(const QString &section, const QString &name, bool value) const
{
    return Write(section, name, TRegValue::FromDword(value ? 1 : 0));
}

bool Config::DeleteValue(const QString &section, const QString &name) const
{
    return TRegistryStore::Shared().DeleteValue(KeyPath(section), name);
}

bool Config::KeyExists(const QString &section) const
{
    // An empty section asks about the program's own key.
    return TRegistryStore::Shared().KeyExists(KeyPath(section));
}
