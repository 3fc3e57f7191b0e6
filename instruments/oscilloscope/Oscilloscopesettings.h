#pragma once
// The oscilloscope's own settings with the values a new oscilloscope starts from. A
// measurement-set file stores them with the devices and the Vpp calibration of the base.
#include "instruments/Colorvalues.h"

#include <QString>
#include <QtGlobal>

struct OscilloscopeSettings
{
    qint32 timeBase = 7; // index into 0.01 ms .. 200 ms per division; 7 = 2 ms
    qint32 chAOn = 1;    // channel traces shown
    qint32 chBOn = 1;
    qint32 mathOperation = 0; // 0 Off, 1 A+B, 2 B+A, 3 A-B, 4 B-A, 5 A*B, 6 B*A
    qint32 chAInverse = 0;    // channel drawn negated
    qint32 chBInverse = 0;
    qint32 mathInverse = 0;
    qint32 chALevel = 10; // index into 0.1 mV .. 5 V per division (1-2-5); 10 = 200 mV
    qint32 chBLevel = 10;
    qint32 mathLevel = 10;
    qint32 chAPosition = 0; // zero line, percent of half the plot height (-100 .. 100)
    qint32 chBPosition = 0;
    qint32 mathPosition = 0;
    qint32 positionSelect = 0;   // 0 Off, 1 Ch A, 2 Ch B, 3 Ch Math
    qint32 cursorMode = 0;       // 0 None, 1 Ch A, 2 Ch B, 3 Ch Math, 4 all three
    qint32 cursorPosition = 0;   // frames from the trigger point
    qint32 trigger = 0;          // kept for the settings only
    qint32 triggerSource = 0;    // 0 Off, 1 Ch A, 2 Ch B, 3 Math
    qint32 triggerSlope = 0;     // 0 Falling, 1 Rising
    qint32 triggerThreshold = 1; // 1 .. 100, percent of the source's full span
    qint32 triggerLevel = 0;     // percent of half the source's range

    // Appearance.
    TColor backgroundColor = clLightGray;
    TColor frameColor = clLightGray;
    TColor fontColor = clGray;
    qint32 fontSize = 8;
    QString fontName = QStringLiteral("Arial");
    quint8 fontStyle = 0; // font style bits: 1 bold, 2 italic, 4 underline, 8 strike-out
    TColor gridLineColor = clGray;
    qint32 gridLineWidth = 1;
    quint8 gridLineStyle = 2; // pen styles: 0 solid, 1 dash, 2 dot, 3 dash-dot, 4 dash-dot-dot
    TColor cursorColor = clBlack;
    quint8 cursorLineStyle = 0;
    qint32 cursorLineWidth = 1;
    TColor chAColor = RgbColor(0, 128, 192);
    quint8 chALineStyle = 0;
    qint32 chALineWidth = 1;
    TColor chBColor = RgbColor(255, 128, 0);
    quint8 chBLineStyle = 0;
    qint32 chBLineWidth = 1;
    TColor mathColor = RgbColor(255, 0, 255);
    quint8 mathLineStyle = 0;
    qint32 mathLineWidth = 1;
};
