#pragma once
// A group of stored settings described once, as a table: each entry names its registry value, how
// it is stored, the field it fills and the default a missing value gives. Reading and writing walk
// the same table, so a setting is added in one line and is never read under one name and written
// under another. A table binds the fields of one record (or form) for the call that uses it.
// Over Config; any thread (the caller guards the fields).
#include "settings/Config.h"

#include <QString>

#include <span>
#include <variant>

struct storedsetting {
    enum class Kind {
        Integer,      // a 32-bit integer (also a colour)
        Float,        // an 8-byte double
        Text,
        PenStyle,     // the low 8 bits of an integer
        FontStyle,    // the style bits of an integer: 1 bold, 2 italic, 4 underline, 8 strike-out
        WholeNumber,  // a double stored as an integer: written truncated toward zero
    };
    const char *name = "";
    Kind kind = Kind::Integer;
    std::variant<qint32 *, double *, QString *, quint8 *> field;
    double fallback = 0;   // numbers
    QString textFallback;  // texts
};

storedsetting StoredInteger(const char *name, qint32 &field, qint32 fallback);
storedsetting StoredFloat(const char *name, double &field, double fallback);
storedsetting StoredText(const char *name, QString &field, const QString &fallback);
storedsetting StoredPenStyle(const char *name, quint8 &field, quint8 fallback);
// No style when missing.
storedsetting StoredFontStyle(const char *name, quint8 &field);
storedsetting StoredWholeNumber(const char *name, double &field, qint32 fallback);

// Every field of the table from the section (its default where the value is missing).
void ReadStoredSettings(const Config &c, const QString &section, std::span<const storedsetting> table);
// Every field of the table into the section. A whole number beyond the 32-bit range is stored as
// the nearest one it has.
void WriteStoredSettings(const Config &c, const QString &section, std::span<const storedsetting> table);
