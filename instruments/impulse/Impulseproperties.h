#pragma once
// The impulse-response instrument's property list: the 25 rows the property window shows, built
// from the instrument's values and read back whole by fixed row. A value that cannot be read (not
// a number, outside its choices) keeps the current one. Pure; any thread.
#include <QString>
#include <QStringList>

struct ImpulseListValues {
    QString name;
    QString title;
    int startMode = 1;        // 0 Normal, 1 Detached, 2 Linked
    int stimulusSource = 0;   // 0 Internal, 1 External
    QString linkedName = QStringLiteral("None");
    QStringList linkCandidates;  // names offered after "None" (not read back)
    int showTimeDomain = 0;
    int timeDomainData = 0;   // 0 impulse, 1 step, 2 ETC
    int timeDomainUnit = 0;
    double impulseDelay = 0;  // s (shown in ms)
    int timeWindow = 0;
    int fftSizeIndex = 0;
    bool outputCalibrated = false;  // the level row moves the mixer level (Vrms) instead of dBFS
    double outputCalibrationValue = 1;  // Vrms per mixer step, the level slider's scale
    double outputLevel = 1024;      // mixer level 0 .. 65535
    double outputLevelDbfs = 0;
    int microphoneChannel = 0;
    int smoothing = 0;
    int magnitudeUnit = 1;    // 0 Ohm, 1 dBV, 2 dBu, 3 dBSpl
};

// Rows of the list (row 13 is the output level in either form).
enum ImpulseListRow {
    RowName = 1, RowTitle = 2, RowStartMode = 3, RowStimulusSource = 4, RowLinked = 5, RowTimeView = 6,
    RowTimeData = 7, RowTimeUnit = 8, RowDelay = 9, RowWindow = 11, RowFftSize = 12, RowOutputLevel = 13,
    RowMicChannel = 14, RowSmoothing = 16, RowUnit = 17, ImpulseListRows = 25
};

// startModeChoices: comma text of the start modes ("Normal,Detached,Linked,").
void BuildImpulseList(const ImpulseListValues &values, const QString &startModeChoices, QStringList &rows,
                      QStringList &valueLines);
// Reads rows 1 to 9, 11 to 14, 16 and 17 back over `current`.
ImpulseListValues ReadImpulseList(const QStringList &valueLines, const ImpulseListValues &current);
