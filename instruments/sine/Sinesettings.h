#pragma once
// The swept-sine instrument's own settings with the values a new instrument starts from. Plot
// ranges, the unit (Scaling), the reference and microphone channels, the correction, the output
// level in dBFS, the devices and the calibration are fields of the instrument base.
#include "instruments/Colorvalues.h"

#include <QString>
#include <QtGlobal>

struct SineSettings
{
    double StartFrequency = 10;                 // Hz, sweep start and plot start
    double StopFrequency = 20000;               // Hz
    double ReferenceResistor = 680;             // Ohm, series resistor of the impedance set-up
    qint32 StimulusSource = 0;                  // 0 Internal, 1 External
    qint32 SweepMeasurementResolution = 0;      // 0 1/12, 1 1/24, 2 1/48 octave
    double ImpedanceOutputLevel = 4096;         // mixer level 0 .. 65535, subkind 1, calibrated output
    double FrequencyResponseOutputLevel = 1024; // the same for subkind 2

    // Appearance.
    TColor BackgroundColor = clLightGray;
    TColor FrameColor = clLightGray;
    TColor MagnitudeLineColor = RgbColor(0, 128, 192);
    TColor PhaseLineColor = RgbColor(255, 128, 128);
    TColor XAxisLineColor = clGray;
    TColor YAxisLineColor = clGray;
    TColor UpperLimitLineColor = clGray;
    TColor LowerLimitLineColor = clGray;
    TColor LimitSelectionDotColor = clRed;
    qint32 XAxisLineWidth = 1;
    qint32 YAxisLineWidth = 1;
    quint8 XAxisLineStyle = 0; // pen styles: 0 solid, 1 dash, 2 dot, 3 dash-dot, 4 dash-dot-dot, 5 clear
    quint8 YAxisLineStyle = 0;
    TColor XAxisFontColor = clGray;
    TColor YAxisFontColor = clGray;
    TColor TitleFontColor = clGray;
    QString XAxisFontName = QStringLiteral("Tahoma");
    QString YAxisFontName = QStringLiteral("Tahoma");
    QString TitleFontName = QStringLiteral("Arial");
    qint32 XAxisFontSize = 9;
    qint32 YAxisFontSize = 9;
    qint32 TitleFontSize = 12;
    quint8 XAxisFontStyle = 0; // font style bits: 1 bold, 2 italic, 4 underline, 8 strike-out
    quint8 YAxisFontStyle = 0;
    quint8 TitleFontStyle = 0;
    TColor CursorLineColor = clBlack;
    qint32 MagnitudeLineWidth = 0;
    qint32 PhaseLineWidth = 0;
    qint32 CursorLineWidth = 0;
    qint32 LimitLineWidth = 0;
    quint8 MagnitudeLineStyle = 0;
    quint8 PhaseLineStyle = 0;
    quint8 CursorLineStyle = 0;
    quint8 LimitLineStyle = 0;
};
