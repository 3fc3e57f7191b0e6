#pragma once
// The analyzer's own settings with the values a new analyzer starts from (an empty registry).
// The plot ranges, the channel mode, the unit, the microphone correction, the devices and the
// calibration are fields of the instrument base. A measurement-set file stores them all.
#include "instruments/Colorvalues.h"

#include <QString>
#include <QtGlobal>

struct AnalyzerSettings
{
    qint32 fftSize = 4096;       // FFT length N: 1024 .. 131072, a power of two
    qint32 averagingMode = 0;    // 0 exponential, 1 linear
    qint32 averageNumber = 1;    // spectra averaged, 1 .. 5000; 1 = none
    qint32 timeWindow = 0;       // 0 Rectangular, 1 Hamming, 2 Hann, 3 Blackman, 4 Bartlett,
                                 // 5 Blackman-Harris, 6 Flat-Top
    qint32 frequencyWeight = 0;  // 0 none, 1 A, 2 B, 3 C
    qint32 octaveResolution = 1; // RTA band width: 0 1/1, 1 1/3 octave
    qint32 plotMode = 0;         // narrowband: 0 magnitude, 1 phase
    bool cursorMode = false;     // the read-out cursor follows the mouse

    // Appearance.
    TColor backgroundColor = clLightGray;
    TColor frameColor = clLightGray;
    TColor xAxisColor = clGray;
    TColor yAxisColor = clGray;
    qint32 xAxisLineWidth = 1;
    qint32 yAxisLineWidth = 1;
    quint8 xAxisLineStyle = 2; // pen styles: 0 solid, 1 dash, 2 dot, 3 dash-dot, 4 dash-dot-dot, 5 clear
    quint8 yAxisLineStyle = 2;
    qint32 yAxisDivisionSteps = 1; // index into the choices 5, 10
    QString xAxisFontName = QStringLiteral("Arial");
    QString yAxisFontName = QStringLiteral("Arial");
    qint32 xAxisFontSize = 9;
    qint32 yAxisFontSize = 9;
    quint8 xAxisFontStyle = 0; // font style bits: 1 bold, 2 italic, 4 underline, 8 strike-out
    quint8 yAxisFontStyle = 0;
    TColor xAxisFontColor = clGray;
    TColor yAxisFontColor = clGray;
    TColor cursorColor = clBlack;
    qint32 cursorLineWidth = 1;
    quint8 cursorLineStyle = 0;
    TColor chAColor = RgbColor(0, 128, 192);
    TColor chBColor = RgbColor(255, 128, 0);
    qint32 chALineWidth = 1;
    qint32 chBLineWidth = 1;
    quint8 chALineStyle = 0;
    quint8 chBLineStyle = 0;
    qint32 rtaBandsStyle = 1; // 0 lines, 1 bands
    qint32 limitLineWidth = 0;
    quint8 limitLineStyle = 0;
    TColor upperLimitLineColor = clBlack;
    TColor lowerLimitLineColor = clBlack;
    TColor limitSelectionDotColor = clRed;
};
