#pragma once
// The impulse-response instrument's property sheets (appearance, ranges, the stimulus options),
// built from its values and read back from the edited value lines by fixed row, and the delay
// calculator's arithmetic. A value that cannot be read keeps the current one. Pure; any thread.
// The form's methods that open the sheets are in Impulsesheets.cpp, its file commands in
// Impulsefiles.cpp.
#include "instruments/impulse/Impulsesettings.h"

#include <QString>
#include <QStringList>

// The appearance sheet: 33 rows, both plots' colours, pens and fonts.
void BuildImpulseAppearanceSheet(const ImpulseSettings &settings, QStringList &rows, QStringList &valueLines);
void ReadImpulseAppearanceSheet(const QStringList &valueLines, ImpulseSettings &settings);

// What the ranges sheet edits (times in seconds; the sheet shows milliseconds).
struct ImpulseRanges {
    int plotMagnitude = 1, plotPhase = 1;
    double timeDomainXMin = 0, timeDomainXMax = 0.3;
    double frequencyMin = 10, frequencyMax = 20000;
    int yAxisSteps = 0;  // 0 "5", 1 "10"
    double timeDomainYMin = -1, timeDomainYMax = 1;
    double timeDomainYdBMin = -100, timeDomainYdBMax = 0;
    double levelMindB = -50, levelMaxdB = 0;
    double levelMindBSpl = 40, levelMaxdBSpl = 100;
    int plotMagnitudeLog = 0;
    double ohmMin = 0, ohmMax = 50;
    int ohmLogMin = 2, ohmLogMax = 1;
    double phaseMin = -180, phaseMax = 180;
};
// The ranges sheet: 25 rows. timeMaxMs bounds "Time Max. [ms]" (the response's length).
void BuildImpulseRangesSheet(const ImpulseRanges &ranges, double timeMaxMs, QStringList &rows,
                             QStringList &valueLines);
// Rows 1, 2 and 4 to 23, unchecked against each other (a minimum above its maximum is kept).
ImpulseRanges ReadImpulseRangesSheet(const QStringList &valueLines, const ImpulseRanges &current);
// The edited ranges with every pair whose minimum is not below its maximum (and a frequency
// minimum that the logarithmic axis cannot show) put back to the current pair, each refusal a line
// of refused.
ImpulseRanges CheckedImpulseRanges(const ImpulseRanges &edited, const ImpulseRanges &current,
                                   QStringList &refused);
// The length of the response the FFT size gives at the device's rate, in ms.
double ImpulseLengthMs(int fftSizeIndex, int sampleRateIndex);

// The stimulus options a saved stimulus is rendered with.
struct stimulusoptions {
    int channels = 1;
    int triggerTone = 0;
    double triggerToneFrequency = 1000;  // Hz
    double triggerToneDuration = 0;      // ms
    double triggerDelay = 0;             // ms between the trigger tone and the sweep
};
// The "Stimulus properties" sheet: 7 rows, the numbers written as the sheet reads them.
void BuildStimulusSheet(const stimulusoptions &options, QStringList &rows, QStringList &valueLines);
stimulusoptions ReadStimulusSheet(const QStringList &valueLines, const stimulusoptions &current);

// The delay calculator: the impulse delay (s) of a microphone distance (mm) at the temperature
// (degrees Celsius), and the distance a delay stands for (0 for a delay of 0 or less).
double ImpulseDelayOfDistance(double millimetres, double celsius);
double DistanceOfImpulseDelay(double seconds, double celsius);
