/*
 * Checks the rows of a measurement set's property and lock sheets without opening a window. A set
 * is turned into rows, the rows' values stand for the lines a sheet hands back, and edited lines
 * are applied to a set. Locking changes which rows the set offers, so the lines are taken again
 * before unlocking. Besides the returned outcome, the lock tests read the set itself, since
 * refused input must leave the lock state as it was.
 */
#include "app/Msetproperties.h"

#include <gtest/gtest.h>

namespace {

// Adds one entry for each row in the rows' order, so lines[i] in the tests is the value of
// rows[i]; the edits by index depend on that.
QStringList Values(const QList<PropertySheetRow> &rows)
{
    QStringList values;
    for (const PropertySheetRow &row : rows)
        values.append(row.value);
    return values;
}

TEST(MsetProperties, RowsOfANewSet)
{
    mset set;
    const QList<PropertySheetRow> rows = MsetPropertyRows(set);
    ASSERT_EQ(rows.size(), 13);
    EXPECT_EQ(rows[0].descriptor, QStringLiteral("\"Measurement Set\",17,0,0"));
    EXPECT_EQ(rows[9].descriptor, QStringLiteral("\"Measure Notes\",18,0,0"));
    EXPECT_EQ(rows[10].descriptor, QStringLiteral("\"Options\",17,0,0,0"));
    EXPECT_EQ(rows[11].descriptor, QStringLiteral("\"Save memory data\",6,1,0,0"));
    EXPECT_EQ(rows[11].value, QStringLiteral("Disabled,Enabled,0"));
    EXPECT_EQ(rows[12].descriptor, QStringLiteral("\"\",17,0,1"));
    EXPECT_EQ(rows[1].value, QStringLiteral("\"\""));
}

TEST(MsetProperties, EveryTextReadsBackWhole)
{
    mset set;
    set.name = QStringLiteral("12\" woofer");
    set.manufacturer = QStringLiteral("\"Quoted\"");
    set.model = QStringLiteral("a, b c");
    set.serialNumber = QStringLiteral("5\"");
    set.lotNumber = QStringLiteral("\"");
    set.company = QStringLiteral("Fonexa");
    set.author = QString();
    set.date = QStringLiteral("2024-05-01");
    set.notes = QStringLiteral("line one\r\nline \"two\"");
    set.saveMemoryData = 1;

    // Starts from a fresh set, so a non-default text found in it afterwards can only have come
    // through the rows.
    mset back;
    ApplyMsetProperties(back, Values(MsetPropertyRows(set)));
    for (auto field : {&mset::name, &mset::manufacturer, &mset::model, &mset::serialNumber, &mset::lotNumber,
                       &mset::company, &mset::author, &mset::date, &mset::notes})
        EXPECT_EQ(back.*field, set.*field);
    EXPECT_EQ(back.saveMemoryData, 1);
}

TEST(MsetProperties, AppliesWhatTheRowsCommitted)
{
    mset set;
    QStringList lines = Values(MsetPropertyRows(set));
    lines[1] = QStringLiteral("Woofer");               // written back unquoted by the row
    lines[6] = QStringLiteral("\"Acme, Inc.\"");        // quoted because of the comma and blank
    lines[11] = QStringLiteral("Disabled,Enabled,1.9"); // the switch stores its index; truncated
    ApplyMsetProperties(set, lines);
    EXPECT_EQ(set.name, QStringLiteral("Woofer"));
    EXPECT_EQ(set.company, QStringLiteral("Acme, Inc."));
    EXPECT_EQ(set.saveMemoryData, 1);

    // The value is 1 from the previous apply, which tells keeping it apart from falling back to 0.
    lines[11] = QStringLiteral("Disabled,Enabled,");
    ApplyMsetProperties(set, lines);
    EXPECT_EQ(set.saveMemoryData, 1) << "no number keeps the value";
}

TEST(MsetLock, LockThenUnlockWithTheSamePassword)
{
    mset set;
    QStringList lines = Values(MsetLockRows(set));
    ASSERT_EQ(lines.size(), 4);
    EXPECT_EQ(MsetLockRows(set)[0].descriptor, QStringLiteral("\"Lock Status: UNLOCKED\",17,0,0"));
    lines[1] = lines[2] = QStringLiteral("\"secret\"");
    EXPECT_EQ(ApplyMsetLock(set, lines), LockOutcome::Locked);
    EXPECT_EQ(set.locked, 1);
    // This is the MD5 digest of the bare word secret, so the quotes around the row's value are not
    // part of the password.
    EXPECT_EQ(set.lockHash, QStringLiteral("5EBE2294ECD0E0F08EAB7690D2A6EE69"));

    const QList<PropertySheetRow> unlockRows = MsetLockRows(set);
    ASSERT_EQ(unlockRows.size(), 3);
    EXPECT_EQ(unlockRows[0].descriptor, QStringLiteral("\"Lock Status: LOCKED\",17,0,0"));
    EXPECT_EQ(unlockRows[1].descriptor, QStringLiteral("\"Unlock password\",20,0,0"));
    QStringList unlock = Values(unlockRows);
    unlock[1] = QStringLiteral("\"wrong\"");
    EXPECT_EQ(ApplyMsetLock(set, unlock), LockOutcome::WrongPassword);
    EXPECT_EQ(set.locked, 1);
    // An empty entry counts as no attempt rather than a wrong password.
    unlock[1] = QStringLiteral("\"\"");
    EXPECT_EQ(ApplyMsetLock(set, unlock), LockOutcome::Unchanged);
    EXPECT_EQ(set.locked, 1);
    unlock[1] = QStringLiteral("secret");
    EXPECT_EQ(ApplyMsetLock(set, unlock), LockOutcome::Unlocked);
    EXPECT_EQ(set.locked, 0);
    EXPECT_TRUE(set.lockHash.isEmpty());
}

TEST(MsetLock, DifferentOrEmptyPasswordsChangeNothing)
{
    mset set;
    QStringList lines = Values(MsetLockRows(set));
    lines[1] = QStringLiteral("\"one\"");
    lines[2] = QStringLiteral("\"two\"");
    EXPECT_EQ(ApplyMsetLock(set, lines), LockOutcome::Mismatch);
    // Two equal but empty entries must not lock the set, or the digest of an empty text would
    // become its password.
    lines[1] = lines[2] = QStringLiteral("\"\"");
    EXPECT_EQ(ApplyMsetLock(set, lines), LockOutcome::Unchanged);
    EXPECT_EQ(set.locked, 0);
    EXPECT_TRUE(set.lockHash.isEmpty());
}

TEST(MsetLock, DigestIsUpperCaseMd5)
{
    // MD5 of no bytes is this fixed value; its 128 bits as hex digits give the 32 characters
    // expected next.
    EXPECT_EQ(LockPasswordHash(QString()), QStringLiteral("D495655882F9D46F63A4F23FEACB0C09"));
    EXPECT_EQ(LockPasswordHash(QStringLiteral("a\"b")).size(), 32);
    EXPECT_NE(LockPasswordHash(QStringLiteral("\u00e4")), LockPasswordHash(QStringLiteral("?")))
        << "letters outside ASCII must not collapse into one";
}

} // namespace
