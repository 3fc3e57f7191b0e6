#pragma once
// The analyzer's property rows: the list the property window shows and the three property sheets it
// opens (appearance, ranges, microphone correction), built from the settings and read back from the
// edited value lines. Every value line is read back by its fixed row; a value that cannot be read
// (not a number, outside its choices) keeps the current setting. Pure; any thread.
#include "framework/Propertyrows.h"
#include "instruments/analyzer/Analyzersettings.h"

#include <QString>
#include <QStringList>

// The values of the property window's list (the plot unit is the base's Scaling).
struct AnalyzerListValues {
    QString name;
    QString title;
    int startMode = 0;
    int fftSize = 4096;
    int averagingMode = 0;
    int averageNumber = 1;
    int channelsMode = 3;
    int timeWindow = 0;
    int frequencyWeight = 0;
    int magnitudeUnit = 1;
    int octaveResolution = 1;
};

// The FFT lengths the list offers; any other length is refused when read back.
bool IsAnalyzerFftSize(int n);

// The list of the property window: 17 rows for the narrowband analyzer (subkind 1), 18 for the RTA,
// which has "Octaves Resolution" as row 13. startModeChoices is the comma text of the start modes.
void BuildAnalyzerList(int subkind, const AnalyzerListValues &values, const QString &startModeChoices,
                       QStringList &rows, QStringList &valueLines);
// Reads the list back: name, title and start mode from rows 1 to 3, the settings from rows 4, 5, 6,
// 8, 10, 11, 12 and, for the RTA, 13.
AnalyzerListValues ReadAnalyzerList(int subkind, const QStringList &valueLines, const AnalyzerListValues &current);

// The appearance sheet, the same for both subkinds (30 rows).
void BuildAppearanceSheet(const AnalyzerSettings &settings, QStringList &rows, QStringList &valueLines);
void ReadAppearanceSheet(const QStringList &valueLines, AnalyzerSettings &settings);

// The plot ranges the ranges sheet edits.
struct AnalyzerRanges {
    int plotMode = 0;
    int frequencyAxisLog = 1;
    double frequencyMin = 10, frequencyMax = 20000;
    double levelMindB = -100, levelMaxdB = 0;
    double levelMindBSpl = 60, levelMaxdBSpl = 120;
    double phaseMin = -180, phaseMax = 180;
};
// 12 rows for the narrowband analyzer, 6 (the four level limits) for the RTA.
void BuildRangesSheet(int subkind, const AnalyzerRanges &ranges, QStringList &rows, QStringList &valueLines);
AnalyzerRanges ReadRangesSheet(int subkind, const QStringList &valueLines, const AnalyzerRanges &current);

// The microphone correction sheet (7 rows).
using AnalyzerCorrection = correctionsheet;
void BuildCorrectionSheet(const AnalyzerCorrection &correction, QStringList &rows, QStringList &valueLines);
