#pragma once
// The Thiele/Small calculator's property list, its two sheets (limits, appearance) and the texts of
// its value list: the rows built from the calculator's values and the edited value lines read back.
// Every row is read back by its fixed position; a value that cannot be read keeps the current one.
// Pure; any thread.
#include "dsp/Mset.h"
#include "dsp/Thielesmall.h"
#include "instruments/tscalc/Tscalcsettings.h"

#include <QString>
#include <QStringList>

// What the property list edits.
struct TSListValues {
    QString name;
    QString title;
    double airTemperature = 20;
    QString baseMeasurementName = QStringLiteral("None");
    int reMeasureMode = 0;
    double Re = 0;
    double D = 0;
    QString fullMeasurementName = QStringLiteral("None");
    int measurementMethod = 0;
    double methodParameter = 0;
};

// The 17 rows (0 .. 16). candidates: the names rows 5 and 10 offer after "None".
void BuildTSCalculatorList(const TSListValues &values, const QStringList &candidates, QStringList &rows,
                           QStringList &valueLines);
// Reads rows 1, 2, 3, 5, 6, 7, 8, 10, 11 and 12.
TSListValues ReadTSCalculatorList(const QStringList &valueLines, const TSListValues &current);
// The caption of row 12 for a method (0 added mass, 1 known volume, 2 known Mms).
QString MethodParameterCaption(int method);

// The "Limits" sheet: a section, three rows (check, minimum, maximum) for each of Re, Fs, Qms, Qes,
// Qts and Le1K, the end row: 20 rows.
void BuildTSLimitsSheet(const std::array<ParameterLimit, TSCalculatorSettings::LimitCount> &limits,
                        QStringList &rows, QStringList &valueLines);
void ReadTSLimitsSheet(const QStringList &valueLines,
                       std::array<ParameterLimit, TSCalculatorSettings::LimitCount> &limits);

// The appearance sheet: font, font colour, background colour (5 rows).
void BuildTSAppearanceSheet(const TSCalculatorSettings &settings, QStringList &rows, QStringList &valueLines);
void ReadTSAppearanceSheet(const QStringList &valueLines, TSCalculatorSettings &settings);

// The value list: 25 rows below the title row, captions and the texts of their values (the set's
// identity, then the parameters with their units, decimals with the user's separator).
inline constexpr int TSValueRowCount = 25;
const QStringList &TSValueCaptions();
QStringList TSValueTexts(const mset &set, const TSParameters &p);
