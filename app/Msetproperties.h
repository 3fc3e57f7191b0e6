// The measurement set's two property sheets, "Measurement Set properties" and "Measurement Set Locking":
// their rows (descriptor and value lines) and how the lines the user committed are applied to the set.
// Pure functions over the record; the main frame shows the sheets and the messages.
#pragma once

#include "dsp/Mset.h"

#include <QList>
#include <QString>
#include <QStringList>

struct PropertySheetRow
{
    QString descriptor;
    QString value;
};

// A text as a value line: one double-quoted field, inner double quotes doubled, so it reads back whole.
QString QuotedValueLine(const QString &text);
// The text a value line holds: its last comma field, quotes resolved; empty for an empty line.
QString ValueLineText(const QString &valueLine);

QList<PropertySheetRow> MsetPropertyRows(const mset &set);
// valueLines: the sheet's value lines, one per row of MsetPropertyRows. Stores the nine identity texts
// and saveMemoryData; a switch line that holds no number leaves saveMemoryData as it was.
void ApplyMsetProperties(mset &set, const QStringList &valueLines);

QList<PropertySheetRow> MsetLockRows(const mset &set);

enum class LockOutcome {
    Unchanged,     // an empty password: nothing to do, nothing to say
    Locked,
    Unlocked,
    WrongPassword, // the set stays locked
    Mismatch       // password and confirmation differ; the set stays unlocked
};
// valueLines: the lock sheet's value lines, one per row of MsetLockRows for the same set.
LockOutcome ApplyMsetLock(mset &set, const QStringList &valueLines);

// MD5 of the password's UTF-8 bytes as 32 upper-case hexadecimal digits (plain ASCII passwords hash
// their one byte per character).
QString LockPasswordHash(const QString &password);
