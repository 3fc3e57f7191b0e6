/*
 * Both sheets are exchanged with the record purely by row position: the row builders fix an order,
 * and the two apply functions pick value lines out of it by number, without looking at
 * descriptors. The builder and its apply function therefore have to change together. Locking
 * additionally depends on the set's own state, which decides both the rows shown and how the
 * returned lines are read. Nothing here keeps state of its own; changes go straight into the mset
 * passed in.
 */
#include "app/Msetproperties.h"

#include "dsp/Utilities.h"

#include <QCryptographicHash>

#include <cmath>

namespace {

const QString EndRow = QStringLiteral("\"\",17,0,1");
const QString EmptyPassword = QStringLiteral("\"\"");

// A row past the end reads as an empty line, so a short list empties the remaining identity texts
// instead of failing.
QString Line(const QStringList &lines, int row)
{
    return row < lines.size() ? lines[row] : QString();
}

} // namespace

QString QuotedValueLine(const QString &text)
{
    // Works on a copy; 5" mic becomes "5"" mic".
    QString doubled = text;
    doubled.replace(QLatin1Char('"'), QLatin1String("\"\""));
    return QLatin1Char('"') + doubled + QLatin1Char('"');
}

QString ValueLineText(const QString &valueLine)
{
    // A choice line lists its captions first and the chosen value last, so "Disabled,Enabled,1"
    // gives 1.
    const QStringList fields = SplitCommaText(valueLine);
    return fields.isEmpty() ? QString() : fields.last();
}

QList<PropertySheetRow> MsetPropertyRows(const mset &set)
{
    // Row 0 is a heading, rows 1 to 9 the texts, row 10 a heading and row 11 the switch;
    // ApplyMsetProperties relies on these numbers.
    return {
        {QStringLiteral("\"Measurement Set\",17,0,0"), QString()},
        {QStringLiteral("\"Name\",3,0,0"), QuotedValueLine(set.name)},
        {QStringLiteral("\"Manufacturer\",3,0,0"), QuotedValueLine(set.manufacturer)},
        {QStringLiteral("\"Model\",3,0,0"), QuotedValueLine(set.model)},
        {QStringLiteral("\"Serial Number\",3,0,0"), QuotedValueLine(set.serialNumber)},
        {QStringLiteral("\"Lot Number\",3,0,0"), QuotedValueLine(set.lotNumber)},
        {QStringLiteral("\"Company\",3,0,0"), QuotedValueLine(set.company)},
        {QStringLiteral("\"Author\",3,0,0"), QuotedValueLine(set.author)},
        {QStringLiteral("\"Date\",3,0,0"), QuotedValueLine(set.date)},
        {QStringLiteral("\"Measure Notes\",18,0,0"), QuotedValueLine(set.notes)},
        {QStringLiteral("\"Options\",17,0,0,0"), QString()},
        {QStringLiteral("\"Save memory data\",6,1,0,0"),
         QStringLiteral("Disabled,Enabled,") + QString::number(set.saveMemoryData)},
        {EndRow, QString()},
    };
}

void ApplyMsetProperties(mset &set, const QStringList &valueLines)
{
    // Same order as rows 1 to 9 of MsetPropertyRows; the heading in row 0 shifts the index by one.
    QString *const texts[9] = {&set.name,      &set.manufacturer, &set.model,  &set.serialNumber, &set.lotNumber,
                               &set.company,   &set.author,       &set.date,   &set.notes};
    for (int row = 1; row <= 9; ++row)
        *texts[row - 1] = ValueLineText(Line(valueLines, row));
    bool ok = false;
    const double memory = ValueLineText(Line(valueLines, 11)).toDouble(&ok);
    // The range test keeps the conversion to qint32 defined; a fraction is cut off, so 1.9 stores
    // 1.
    if (ok && std::isfinite(memory) && std::fabs(memory) < 2147483648.0)
        set.saveMemoryData = qint32(std::trunc(memory));
}

QList<PropertySheetRow> MsetLockRows(const mset &set)
{
    if (set.locked)
        return {
            {QStringLiteral("\"Lock Status: LOCKED\",17,0,0"), QString()},
            {QStringLiteral("\"Unlock password\",20,0,0"), EmptyPassword},
            {EndRow, QString()},
        };
    return {
        {QStringLiteral("\"Lock Status: UNLOCKED\",17,0,0"), QString()},
        {QStringLiteral("\"Lock password\",20,0,0"), EmptyPassword},
        {QStringLiteral("\"Confirm Lock password\",20,0,0"), EmptyPassword},
        {EndRow, QString()},
    };
}

LockOutcome ApplyMsetLock(mset &set, const QStringList &valueLines)
{
    const QString password = ValueLineText(Line(valueLines, 1));
    if (set.locked) {
        // Tested before the hash, so committing an untouched sheet does not count as a wrong
        // password.
        if (password.isEmpty())
            return LockOutcome::Unchanged;
        if (LockPasswordHash(password) != set.lockHash)
            return LockOutcome::WrongPassword;
        set.lockHash.clear();
        set.locked = 0;
        return LockOutcome::Unlocked;
    }
    const QString confirmation = ValueLineText(Line(valueLines, 2));
    // Compared before the test for empty, so an empty password with a filled confirmation is a
    // Mismatch, not Unchanged.
    if (password != confirmation)
        return LockOutcome::Mismatch;
    if (password.isEmpty())
        return LockOutcome::Unchanged;
    set.lockHash = LockPasswordHash(password);
    set.locked = 1;
    return LockOutcome::Locked;
}

QString LockPasswordHash(const QString &password)
{
    // Upper case matters: ApplyMsetLock compares this text with lockHash case-sensitively.
    return QString::fromLatin1(
        QCryptographicHash::hash(password.toUtf8(), QCryptographicHash::Md5).toHex().toUpper());
}
