#pragma once
// The multimeter's own settings and last readings with the values a new meter starts from. The
// LCR reference channel is the base's MicrophoneChannel; the output level in dBFS, the devices and
// the calibration are fields of the instrument base.
#include "dsp/Meterblock.h"
#include "instruments/Colorvalues.h"

#include <QString>
#include <QtGlobal>


struct MultimeterSettings
{
    qint32 unitIndex = 0;         // index into the subkind's unit list
    qint32 prefixIndex = 0;       // 0 Auto, 1 M, 2 K, 3 none, 4 m, 5 u, 6 n, 7 p
    qint32 integrationIndex = 0;  // 0 Fast (125 ms), 1 Slow (1 s), 2 Slowest (2 s)
    qint32 sourceChannel = 0;     // 0 Ch A, 1 Ch B
    qint32 statisticsDisplay = 0; // 0 Disabled, 1 Enabled
    qint32 barScale = 0;          // 0 Linear, 1 Logarithmic
    double highPassHz = 0;        // 0 = filter off
    double lowPassHz = 0;
    qint32 phaseScale = 180;        // degrees shown either side of 0: 45, 90 or 180 (phase meter)
    qint32 lcrFrequencyMode = 0;    // 0 Auto, 1 Manual, 2 Off (LCR meter)
    double lcrFrequency = 0;        // Hz
    double referenceResistor = 680; // Ohm, LCR reference resistor
    qint32 lcrOutputLevel = 4096;   // playback mixer level 0 .. 65535 when the output is calibrated
    qint32 logging = 0;             // kept only: 0 Disabled, 1 Enabled
    qint32 logFileName = 0;         // kept only: 0 Auto, 1 Manual
    qint32 valueCheck = 0;          // limits on the reading: 0 off, 1 on
    double lowLimit = 0;            // in the reading's base unit
    double highLimit = 0;

    // Appearance.
    TColor BackgroundColor = clLightGray;
    TColor MainBarColor = RgbColor(0, 128, 192);
    TColor StatisticBarColor = RgbColor(255, 128, 128);
    TColor BarGridColor = clGray;
    TColor DisplayFontColor = clBlack;
    quint8 DisplayFontStyle = 0; // font style bits: 1 bold, 2 italic, 4 underline, 8 strike-out
    QString DisplayFontName = QStringLiteral("Arial");
};
