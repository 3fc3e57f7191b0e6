#pragma once
// The impulse-response instrument's own settings with the values a new instrument starts from.
// Plot ranges of the frequency plot, the unit, the microphone channel and correction, the output
// level in dBFS, the devices and the calibration are fields of the instrument base.
#include "instruments/Colorvalues.h"

#include <QString>
#include <QtGlobal>

struct ImpulseSettings
{
    qint32 timeDomainDataHeight = 300; // height of the time-domain panel, pixels
    qint32 stimulusSource = 0;         // 0 Internal (plays the sweep), 1 External (records only)
    qint32 showTimeDomain = 0;         // 1 = time-domain panel shown
    qint32 timeDomainData = 0;         // 0 impulse response, 1 step response, 2 ETC
    qint32 timeDomainUnit = 0;         // index into the unit list of the chosen data
    double impulseDelay = 0.0;         // s kept before the main peak; 0 = not set yet
    qint32 timeWindow = 0;             // 0 Rectangular, 1 Auto half Hann, 2 Auto half Blackman
    qint32 timeWindowStart = 0;        // analysis gate on the impulse response, samples;
    qint32 timeWindowEnd = 0;          // equal values mean the whole response
    qint32 fftSizeIndex = 0;           // impulse length 2^(14 + index) samples: 16K .. 128K
    double sampleRate = 0.0;           // Hz, of the stored impulse response
    double outputLevel = 1024;         // playback mixer level 0 .. 65535 when the output is calibrated
    qint32 smoothing = 0;              // 0 none, 1 1/48, 2 1/24, 3 1/12, 4 1/6, 5 1/3 octave
    double referenceLevel = 0.0;       // dB (dBV) a response equal to the wire's reads, from the last measurement
    double timeDomainYMin = -1;        // time plot, impulse and step response
    double timeDomainYMax = 1;
    double timeDomainXMin = 0; // time plot, s
    double timeDomainXMax = 0.3;

    // Appearance.
    TColor BackgroundColor = clLightGray;
    TColor FrameColor = clLightGray;
    TColor MagnitudeLineColor = RgbColor(0, 128, 192);
    TColor PhaseLineColor = RgbColor(255, 128, 128);
    TColor TimeDataLineColor = clRed;
    TColor XAxisLineColor = clGray;
    TColor YAxisLineColor = clGray;
    TColor UpperLimitLineColor = clBlack;
    TColor LowerLimitLineColor = clBlack;
    TColor LimitSelectionDotColor = clRed;
    TColor CursorLineColor = clBlack;
    TColor XAxisFontColor = clGray;
    TColor YAxisFontColor = clGray;
    TColor TitleFontColor = clBlack;
    qint32 XAxisLineWidth = 1;
    qint32 YAxisLineWidth = 1;
    qint32 MagnitudeLineWidth = 0;
    qint32 PhaseLineWidth = 0;
    qint32 TimeDataLineWidth = 0;
    qint32 CursorLineWidth = 0;
    qint32 LimitLineWidth = 0;
    quint8 XAxisLineStyle = 0; // pen styles: 0 solid, 1 dash, 2 dot, 3 dash-dot, 4 dash-dot-dot, 5 clear
    quint8 YAxisLineStyle = 0;
    quint8 MagnitudeLineStyle = 0;
    quint8 PhaseLineStyle = 0;
    quint8 TimeDataLineStyle = 0;
    quint8 CursorLineStyle = 0;
    quint8 LimitLineStyle = 0;
    QString XAxisFontName = QStringLiteral("Tahoma");
    QString YAxisFontName = QStringLiteral("Tahoma");
    QString TitleFontName = QStringLiteral("Arial");
    qint32 XAxisFontSize = 9;
    qint32 YAxisFontSize = 9;
    qint32 TitleFontSize = 12;
    quint8 XAxisFontStyle = 0; // font style bits: 1 bold, 2 italic, 4 underline, 8 strike-out
    quint8 YAxisFontStyle = 0;
    quint8 TitleFontStyle = 0;
};
