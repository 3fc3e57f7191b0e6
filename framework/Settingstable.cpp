/*
 * Moves values between a settings section and the fields a table points to. The Stored functions
 * build the entries, each pairing a value name with a field's address, and the two walkers switch
 * on the entry's kind to pick the Config call and the pointer type. Kind and pointer type must
 * therefore agree, or std::get throws. Entries hold addresses only, so the fields must outlive the
 * table.
 */
#include "framework/Settingstable.h"

#include <algorithm>
#include <cmath>

namespace {

// The name is kept as a pointer, so it must outlive the entry, as a string literal does. A double
// holds every qint32 and quint8 default exactly, so one fallback member serves all the numeric
// kinds.
storedsetting Entry(const char *name, storedsetting::Kind kind, decltype(storedsetting::field) field, double fallback)
{
    storedsetting s;
    s.name = name;
    s.kind = kind;
    s.field = field;
    s.fallback = fallback;
    return s;
}

qint32 Truncated(double v)
{
    // A NaN passes through std::clamp unchanged, and converting it to an integer is undefined, so
    // it is stored as 0.
    if (std::isnan(v))
        return 0;
    // Clamping comes before the conversion, which is undefined outside the 32-bit range: 2.9 gives
    // 2, -2.9 gives -2 and 3e9 gives 2147483647.
    return qint32(std::trunc(std::clamp(v, -2147483648.0, 2147483647.0)));
}

}  // namespace

storedsetting StoredInteger(const char *name, qint32 &field, qint32 fallback)
{
    return Entry(name, storedsetting::Kind::Integer, &field, fallback);
}

storedsetting StoredFloat(const char *name, double &field, double fallback)
{
    return Entry(name, storedsetting::Kind::Float, &field, fallback);
}

// The numeric fallback stays 0 and is not read for this kind; the default travels in textFallback.
storedsetting StoredText(const char *name, QString &field, const QString &fallback)
{
    storedsetting s = Entry(name, storedsetting::Kind::Text, &field, 0);
    s.textFallback = fallback;
    return s;
}

storedsetting StoredPenStyle(const char *name, quint8 &field, quint8 fallback)
{
    return Entry(name, storedsetting::Kind::PenStyle, &field, fallback);
}

storedsetting StoredFontStyle(const char *name, quint8 &field)
{
    return Entry(name, storedsetting::Kind::FontStyle, &field, 0);
}

// The field is a double but only whole values survive storing: 2.9 is written as 2 and read back
// as 2.0.
storedsetting StoredWholeNumber(const char *name, double &field, qint32 fallback)
{
    return Entry(name, storedsetting::Kind::WholeNumber, &field, fallback);
}

// Assigns every field in the table; what a field held before is not used as its default, the
// entry's fallback is.
void ReadStoredSettings(const Config &c, const QString &section, std::span<const storedsetting> table)
{
    using Kind = storedsetting::Kind;
    for (const storedsetting &s : table) {
        const QString name = QString::fromLatin1(s.name);
        switch (s.kind) {
        case Kind::Integer:
            *std::get<qint32 *>(s.field) = c.ReadInteger(section, name, qint32(s.fallback));
            break;
        case Kind::Float:
            *std::get<double *>(s.field) = c.ReadFloat(section, name, s.fallback);
            break;
        case Kind::Text:
            *std::get<QString *>(s.field) = c.ReadString(section, name, s.textFallback);
            break;
        case Kind::PenStyle:
            *std::get<quint8 *>(s.field) = c.ReadPenStyle(section, name, quint8(s.fallback));
            break;
        // The style set is flattened to its bits, so bold with underline becomes 1 + 4 = 5.
        case Kind::FontStyle:
            *std::get<quint8 *>(s.field) = quint8(int(c.ReadFontStyle(section, name, {})));
            break;
        case Kind::WholeNumber:
            *std::get<double *>(s.field) = c.ReadInteger(section, name, qint32(s.fallback));
            break;
        }
    }
}

void WriteStoredSettings(const Config &c, const QString &section, std::span<const storedsetting> table)
{
    using Kind = storedsetting::Kind;
    for (const storedsetting &s : table) {
        const QString name = QString::fromLatin1(s.name);
        switch (s.kind) {
        case Kind::Integer:
            c.WriteInteger(section, name, *std::get<qint32 *>(s.field));
            break;
        case Kind::Float:
            c.WriteFloat(section, name, *std::get<double *>(s.field));
            break;
        case Kind::Text:
            c.WriteString(section, name, *std::get<QString *>(s.field));
            break;
        // Both kinds keep a quint8 that is written as a plain integer, so one branch serves them.
        case Kind::PenStyle:
        case Kind::FontStyle:
            c.WriteInteger(section, name, *std::get<quint8 *>(s.field));
            break;
        case Kind::WholeNumber:
            c.WriteInteger(section, name, Truncated(*std::get<double *>(s.field)));
            break;
        }
    }
}
