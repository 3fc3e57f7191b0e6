#pragma once
// The Thiele/Small calculator's inputs, limits, appearance and computed parameters with the values
// a new calculator starts from.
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

// Inputs and results of the computation; 0 until computed or given.
struct TSParameters
{
    double Re = 0;       // Ohm, voice-coil DC resistance
    double D = 0;        // mm, cone diameter
    double Sd = 0;       // m2, piston area
    double Fs = 0;       // Hz, free-air resonance
    double fsSecond = 0; // Hz, resonance on the second curve
    double Zmax = 0;     // Ohm
    double Zmin = 0;     // Ohm
    double r0 = 0;       // Zmax / Re
    double zCross = 0;   // Ohm, sqrt(r0) x Re
    double fLow = 0;     // Hz, band edges around the resonance
    double fHigh = 0;
    double Qms = 0, Qes = 0, Qts = 0;
    double zAt1k = 0; // Ohm
    double xAt1k = 0; // Ohm, reactance at 1 kHz
    double Le1K = 0;  // mH
    double Mms = 0;   // g
    double Cms = 0;   // mm/N
    double Vas = 0;   // l
    double BxL = 0;   // T m
    double Res = 0;   // Ohm
    double Lces = 0;  // mH
    double Cmes = 0;  // uF
    double noref = 0; // percent
    double SPL = 0;   // dB, 1 W / 1 m
};
