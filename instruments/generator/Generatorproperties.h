#pragma once
// The signal generator's property rows and its sweep-details sheet, built from the settings and
// read back from the edited value lines by their fixed rows. A value that cannot be read keeps the
// current setting. Pure; any thread.
#include "instruments/generator/Generatorsettings.h"

#include <QString>
#include <QStringList>

struct GeneratorListValues {
    QString name;
    QString title;
    qint32 startMode = 0;
    GeneratorSettings settings;
    double outputLevelDb = 0;         // dBFS, the digital level of the signal
    bool outputCalibrated = false;    // the level row edits the mixer level in Vrms
    double calibrationValue = 1;      // Vrms per mixer step, the scale of that row
};

// The row of the output level: 9 (waveform), 6 (noise), 10 (sweep); the balance and "Save to File"
// rows follow it.
int GeneratorLevelRow(int subkind);

// The property window's list of subkind 10, 20 or 30. startModeChoices is the comma text of the
// start modes.
void BuildGeneratorList(int subkind, const GeneratorListValues &values, const QString &startModeChoices,
                        QStringList &rows, QStringList &valueLines);

struct GeneratorListRead {
    GeneratorListValues values;
    // With the frequency interlock on, the frequency row that was rewritten to follow the other
    // (5 or 6, its new value line in lines), else -1.
    int followedRow = -1;
};
// Reads every row back. With the interlock on (as it stood before this call), a changed ChA
// frequency is copied to ChB, else a changed ChB frequency to ChA (ChA wins when both changed),
// and the follower's value line in lines is rewritten.
GeneratorListRead ReadGeneratorList(int subkind, QStringList &lines, const GeneratorListValues &current);

// The sweep-details sheet: pre- and post-silence, trigger tone, its frequency, duration and delay,
// and the loop mode (9 rows).
void BuildSweepSheet(const sweepdata &sweep, QStringList &rows, QStringList &valueLines);
void ReadSweepSheet(const QStringList &valueLines, sweepdata &sweep);
