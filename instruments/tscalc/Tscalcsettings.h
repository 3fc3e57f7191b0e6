#pragma once
// The Thiele/Small calculator's inputs, limits and appearance with the values a new calculator
// starts from; the parameters it computes are TSParameters (dsp/Thielesmall.h).
#include "dsp/Thielesmall.h"
#include "instruments/Colorvalues.h"

#include <QString>
#include <QtGlobal>

#include <array>

// A pass band for one parameter under test.
struct ParameterLimit
{
    qint32 enabled = 0; // 1 = checked
    double min = 0;
    double max = 0;
};

struct TSCalculatorSettings
{
    double airTemperature = 20;                           // degrees C, for the speed of sound
    QString baseMeasurementName = QStringLiteral("None"); // free-air impedance measurement
    QString fullMeasurementName = QStringLiteral("None"); // added-mass or known-volume measurement
    qint32 reMeasureMode = 0;                             // 0 compute Re only when not given, 1 always
    qint32 measurementMethod = 0;                         // 0 Added mass, 1 Known volume, 2 Known Mms
    double methodParameter = 0;                           // g, l or g by the method
    // Re, Fs, Qms, Qes, Qts and Le1K, in this order.
    enum LimitIndex { LimitRe, LimitFs, LimitQms, LimitQes, LimitQts, LimitLe1K, LimitCount };
    std::array<ParameterLimit, LimitCount> limits{};

    // Appearance of the value list.
    QString fontName = QStringLiteral("Tahoma");
    quint8 fontStyle = 0; // font style bits: 1 bold, 2 italic, 4 underline, 8 strike-out
    qint32 fontSize = 8;
    TColor fontColor = clWindowText;
    TColor backgroundColor = clBtnFace;
    qint32 selectedRow = 0;     // row of the list last clicked
    qint32 nameColumnWidth = 0; // 0 = the designed width
};
