#pragma once
// Typed settings under the program's registry key "Software\Fonexa\Ixo\".
//
// Each operation names a section (a key path below the program's key, such as
// "Analyzer\Settings" or "Calibrations\Input\" followed by a device name) and a
// value name; names are compared without regard to case. A read returns its
// default when the section or value is missing, the value has another type or
// size, or the registry cannot be read; the one exception is ReadString on an
// existing section without the value, which returns the empty text. A write
// creates the whole key path and returns false when the value cannot be stored
// (a bad name, an unreadable settings file); it is seen by the next read at once
// and reaches the file with the rest of its burst (TRegistryStore::Shared()).
// Nothing is ever thrown or shown.
//
// Config holds no state: create one wherever convenient, on any thread.

#include <QFlags>
#include <QString>

// The UI framework's colour: 0x00BBGGRR for an RGB colour; negative values name
// system colours and are kept as they are.
using TColor = qint32;

// Stored as the bits of an integer; reading keeps these four bits only.
enum class TFontStyle : quint8 {
    Bold = 0x01,
    Italic = 0x02,
    Underline = 0x04,
    StrikeOut = 0x08,
};
Q_DECLARE_FLAGS(TFontStyles, TFontStyle)
Q_DECLARE_OPERATORS_FOR_FLAGS(TFontStyles)

class Config
{
public:
    // The program's key, ending with a backslash; sections follow it directly.
    static QString BasePath();

    // A stored text up to its first NUL, unexpanded (plain or expandable kind).
    QString ReadString(const QString &section, const QString &name, const QString &def) const;
    // Only an 8-byte binary value (a little-endian IEEE double) is read.
    double ReadFloat(const QString &section, const QString &name, double def) const;
    // The integer reads accept only a 32-bit DWORD value.
    TColor ReadColor(const QString &section, const QString &name, TColor def) const;
    // The ordinal of a line style: the low 8 bits of the stored integer.
    quint8 ReadPenStyle(const QString &section, const QString &name, quint8 def) const;
    TFontStyles ReadFontStyle(const QString &section, const QString &name, TFontStyles def) const;
    qint32 ReadInteger(const QString &section, const QString &name, qint32 def) const;
    // A stored integer other than 0 is true.
    bool ReadBool(const QString &section, const QString &name, bool def) const;

    bool WriteString(const QString &section, const QString &name, const QString &value) const;
    bool WriteFloat(const QString &section, const QString &name, double value) const;
    bool WriteInteger(const QString &section, const QString &name, qint32 value) const;
    // Stored as the integer 1 or 0.
    bool WriteBool(const QString &section, const QString &name, bool value) const;

    // True when the value existed and was deleted; a missing section is not created.
    bool DeleteValue(const QString &section, const QString &name) const;
    bool KeyExists(const QString &section) const;
};
