#pragma once
// The multimeter's stored defaults ("Meter\Settings", "Meter\Appearance"), its property rows and
// its two sheets (limits and appearance), built from the settings and read back from the edited
// value lines by their fixed rows. A value that cannot be read keeps the current setting. Pure
// (the registry functions aside); any thread.
#include "instruments/multimeter/Multimetersettings.h"

#include <QString>
#include <QStringList>

struct MeterListValues {
    QString name;
    QString title;
    qint32 startMode = 0;
    MultimeterSettings settings;
    qint32 referenceChannel = 0;    // the LCR reference channel (the base's MicrophoneChannel)
    double outputLevelDb = 0;       // dBFS of the search sweep when the output is not calibrated
    bool outputCalibrated = false;  // the level row edits the stimulus' mixer level in Vrms
    double calibrationValue = 1;    // Vrms per mixer step, the scale of that row
};

// Rows the LCR search rewrites: the measurement unit and the measuring frequency.
inline constexpr int MeterUnitRow = 4;
inline constexpr int LcrFrequencyRow = 7;

// The factor of prefixIndex 0 .. 7: 0 (automatic), 1e-6 (M), 1e-3 (K), 1, 1e3 (m), 1e6, 1e9, 1e12.
double MeterPrefixFactor(int prefixIndex);
// The choice line of the LCR unit row without the index.
QString LcrUnitChoices();
// The choice text of the subkind's unit unitIndex ("Voltage [Vrms]"), empty when there is none.
QString MeterUnitChoice(int subkind, int unitIndex);

void BuildMeterList(int subkind, const MeterListValues &values, const QString &startModeChoices, QStringList &rows,
                    QStringList &valueLines);
MeterListValues ReadMeterList(int subkind, const QStringList &lines, const MeterListValues &current);

// The limits sheet: value check, "Min <unit>" and "Max <unit>".
void BuildMeterLimitsSheet(int subkind, const MultimeterSettings &s, QStringList &rows, QStringList &valueLines);
void ReadMeterLimitsSheet(const QStringList &lines, MultimeterSettings &s);
// The appearance sheet: four colours, the display font and its colour.
void BuildMeterAppearanceSheet(const MultimeterSettings &s, QStringList &rows, QStringList &valueLines);
void ReadMeterAppearanceSheet(const QStringList &lines, MultimeterSettings &s);

// "Meter\Settings" (start mode, source channel, LCR output level, reference channel and resistor;
// the phase scale starts at 180) and "Meter\Appearance" (colours and font; fontName is the form's
// font, the default of the display font).
void ReadMeterSettings(MultimeterSettings &s, qint32 &startMode, qint32 &referenceChannel);
void ReadMeterAppearance(MultimeterSettings &s, const QString &fontName);
void WriteMeterSettings(const MultimeterSettings &s, qint32 startMode, qint32 referenceChannel);
