#pragma once
// The swept-sine instrument's own settings with the values a new instrument starts from, and the
// tables its stored settings groups ("Sinusoidal\Settings", "\Ranges", "\Appearance", and the
// "MainOptions" it reads) and its two property sheets ("Appearance", "Ranges") are read and written
// through (framework/Settingstable, framework/Sheettable). Plot ranges, the unit (Scaling), the
// reference and microphone channels, the correction, the output level in dBFS, the devices and the
// calibration are fields of the instrument base; SineRanges gathers the ranges for the tables.
// Pure; the caller guards the fields.
#include "framework/Settingstable.h"
#include "framework/Sheettable.h"
#include "instruments/Colorvalues.h"

#include <QString>
#include <QtGlobal>

#include <vector>

class TBaseIxoInstrumentForm;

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

// The plot ranges, as stored and as the ranges sheet edits them.
struct SineRanges {
    qint32 PlotMagnitude = 1, PlotPhase = 1;
    qint32 PlotMagnitudeLog = 0;  // 1: logarithmic impedance axis (Ohm only)
    qint32 YAxisSteps = 0;        // 0: 5 divisions, 1: 10
    double FrequencyMin = 10, FrequencyMax = 20000;  // Hz
    double OhmMin = 0, OhmMax = 50;
    qint32 OhmLogMin = 2;  // 0 .. 3: 10, 1, 0.1, 0.01 Ohm at the bottom of the log axis
    qint32 OhmLogMax = 1;  // 0 .. 4: 10, 100, 1000, 10000, 100000 Ohm at its top
    double dBMin = -50, dBMax = 0;
    double dBSplMin = 40, dBSplMax = 100;
    double DegMin = -180, DegMax = 180;
};
SineRanges SineRangesOf(const TBaseIxoInstrumentForm &form);
void SetSineRanges(TBaseIxoInstrumentForm &form, const SineRanges &ranges);
// The Ohm values the choices of the logarithmic axis stand for.
double OhmLogBottom(int index);
double OhmLogTop(int index);

// The stored groups, in the order they are stored. fontName: the default of the axis fonts (the
// window's font).
std::vector<storedsetting> SineMainOptionsTable(TBaseIxoInstrumentForm &form);
std::vector<storedsetting> SineSettingsTable(TBaseIxoInstrumentForm &form, SineSettings &settings);
std::vector<storedsetting> SineRangesTable(SineRanges &ranges);
std::vector<storedsetting> SineAppearanceTable(SineSettings &settings, const QString &fontName);

// What a stored group or a measurement set may hold that the instrument cannot use, brought into
// its range: a start frequency below 1 Hz (a logarithmic sweep cannot start there) becomes 1 Hz, a
// stop frequency that is not a number 20000 Hz.
void SaneSweepSettings(SineSettings &settings);
// Choice indexes of the ranges outside their choices become the nearest choice.
void SaneRanges(SineRanges &ranges);

// The property sheets, rows in order (header first, closing row last).
std::vector<sheetrow> SineAppearanceSheet(SineSettings &settings);
std::vector<sheetrow> SineRangesSheet(SineRanges &ranges);
// The ranges a ranges sheet gave that the plot can show: a pair whose minimum is not below its
// maximum keeps the current values, so does the frequency range when its minimum is not above 0,
// and so do the log axis choices when they both stand for 10 Ohm. One line per refused group.
SineRanges CheckedSineRanges(const SineRanges &edited, const SineRanges &current, QStringList &refused);
