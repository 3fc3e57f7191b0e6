#pragma once
// The swept-sine instrument's property list: the rows the property window shows, built from the
// instrument's values, and the edited value lines read back. Every row is read back by its fixed
// position; a value that cannot be read (not a number, outside its choices) keeps the current one.
// Pure; any thread.
#include <QString>
#include <QStringList>

struct SineListValues {
    QString name;
    QString title;
    int startMode = 1;        // 0 Normal, 1 Detached, 2 Linked
    int stimulusSource = 0;   // 0 Internal, 1 External
    QString linkedName = QStringLiteral("None");
    int resolution = 0;       // 0 1/12, 1 1/24, 2 1/48 octave
    double startFrequency = 10;
    double stopFrequency = 20000;
    // Row 9: with a calibrated output the mixer level (0 .. 65535) of the subkind, scaled by the
    // output calibration value into Vrms; otherwise the digital level in dBFS.
    bool outputCalibrated = false;
    double outputCalibrationValue = 1;
    double outputMixerLevel = 4096;
    double outputLevelDbfs = 0;
    int scaling = 0;          // 0 Ohm, 1 dBV, 2 dBu, 3 dBSpl
    int channel = 0;          // impedance: the reference channel; frequency response: the microphone's
    double referenceResistor = 680;  // Ohm, impedance only
};

// The 18 rows (0 .. 17). startModeChoices is the comma text of the start modes; linkable the names
// of the other instruments the "Linked Intrument" row offers.
void BuildSineList(int subkind, const SineListValues &values, const QString &startModeChoices,
                   const QStringList &linkable, QStringList &rows, QStringList &valueLines);
// Reads rows 1 to 12 (1 to 11 for the frequency response).
SineListValues ReadSineList(int subkind, const QStringList &valueLines, const SineListValues &current);

// The microphone-correction sheet's caption and header.
inline const QString SineCorrectionCaption = QStringLiteral("Frequency response correction");
inline const QString SineCorrectionHeader = QStringLiteral("Options");
