#pragma once
// The name a save writes. A save dialog asks before replacing the name as typed, but the file
// written may be that name with its type's extension added; this asks about that file. GUI thread
// (through the modal interface).
#include <QString>

// True when target is the chosen name or no file has it, or when the user answers Yes to replacing
// it (asked under title); false leaves the file alone.
bool MayReplaceGrownName(const QString &title, const QString &chosen, const QString &target);
