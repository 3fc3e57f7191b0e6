#pragma once
// The oscilloscope's property rows: the list the property window shows (23 rows for Y-T, 13 for
// X-Y) and the appearance sheet (21 rows), built from the settings and read back from the edited
// value lines by their fixed rows; a value that cannot be read keeps the current setting. Pure;
// any thread.
#include "instruments/oscilloscope/Oscilloscopesettings.h"

#include <QString>
#include <QStringList>

struct OscilloscopeListValues {
    QString name;
    QString title;
    int startMode = 0;
    OscilloscopeSettings settings;
};

// The time-base and volts-per-division labels as the choice rows offer them ("0.01 ms" .. "200 ms",
// "0.1 mV" .. "5 V"), each quoted and followed by a comma.
QString ScopeTimeBaseChoices();
QString ScopeLevelChoices();

// subkind 1 Y-T, 2 X-Y. startModeChoices is the comma text of the start modes.
void BuildOscilloscopeList(int subkind, const OscilloscopeListValues &values, const QString &startModeChoices,
                           QStringList &rows, QStringList &valueLines);
// Every row back: name, title and start mode from rows 1 to 3, the time base from row 4, then the
// subkind's rows (Y-T 5 .. 19 without the button row 9; X-Y 5 .. 8).
OscilloscopeListValues ReadOscilloscopeList(int subkind, const QStringList &valueLines,
                                            const OscilloscopeListValues &current);

void BuildScopeAppearanceSheet(const OscilloscopeSettings &settings, QStringList &rows, QStringList &valueLines);
// Rows 1 .. 19 back into the appearance fields.
void ReadScopeAppearanceSheet(const QStringList &valueLines, OscilloscopeSettings &settings);
