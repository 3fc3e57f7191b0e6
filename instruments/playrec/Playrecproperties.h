#pragma once
// The player's and recorder's property rows and loop sheet, their time texts, the line that
// describes a WAV file and the automatic name of a recording. Pure; any thread.
#include <QDateTime>
#include <QString>
#include <QStringList>

struct wavinfo;

struct PlayRecListValues {
    QString name;
    QString title;
    int startMode = 0;
    QString audioFileName;
    int fileNameMode = 0;  // recorder: 0 Manual, 1 Auto
    int fileType = 0;      // recorder: 0 PCM wav, 1 MPEG mp3
    double outputLevel = 0;  // player, 0 .. 65535
    double inputLevel = 0;   // recorder, 0 .. 65535
    double balance = 0;      // player, -100 .. 100
};

// The level row of the player (6, "Output Level [%]") and of the recorder (7, "Input Level [%]").
int PlayRecLevelRow(int subkind);

// Nine rows: name, title, start mode, then for the player (subkind 1) the file, the loop button,
// the output level and the balance, for the recorder (2) the file-name mode, the file, the file
// type and the input level.
void BuildPlayRecList(int subkind, const PlayRecListValues &values, const QString &startModeChoices,
                      QStringList &rows, QStringList &valueLines);
// Reads every row back by its last field; what cannot be read keeps the current value.
PlayRecListValues ReadPlayRecList(int subkind, const QStringList &valueLines, const PlayRecListValues &current);

// The loop sheet: "Loop mode" and "Loop count (0=infinite)" (4 rows).
void BuildLoopSheet(int loopMode, int loopCount, QStringList &rows, QStringList &valueLines);
void ReadLoopSheet(const QStringList &valueLines, int &loopMode, int &loopCount);

// Whole seconds as "hh:mm:ss" (hours may pass 99); a pair joined by " - ".
QString TimeText(qint64 seconds);
QString TimePair(qint64 seconds, qint64 total);

// The info label of a file: its name without the folder, and "Info: 44.1KHz 16 bit stero".
QString WavInfoText(const QString &fileName, const wavinfo &info);

// A recording's automatic name, "ddmmyyyy_hhmmss" of the time given.
QString AutoRecordingName(const QDateTime &time);
