#include "instruments/impulse/Impulsesheets.h"

#include "dsp/Common.h"
#include "dsp/Utilities.h"
#include "framework/Ixomessages.h"
#include "framework/Propertyrows.h"
#include "framework/Seqmsgbox_frm.h"
#include "framework/Sheettable.h"
#include "framework/Subsetup_frm.h"
#include "instruments/impulse/Impmeasure_frm.h"
#include "instruments/impulse/Impulseproperties.h"
#include "platform/Modalui.h"

#include <QFont>

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace {

constexpr double SampleRates[4] = {44100, 48000, 96000, 192000};

QString Caption(const char *caption)
{
    return u'"' + QString::fromLatin1(caption) + u'"';
}

QString Choice(const char *choices, int value)
{
    return QString::fromLatin1(choices) + QString::number(value);
}

}  // namespace

// --- appearance --------------------------------------------------------------------------------------

void BuildImpulseAppearanceSheet(const ImpulseSettings &s, QStringList &rows, QStringList &values)
{
    rows.clear();
    values.clear();
    const auto colour = [&](const char *caption, TColor c) { AddColorRow(rows, values, QString::fromLatin1(caption), c); };
    const auto pen = [&](const char *name, TColor c, int width, int penStyle) {
        AddPenRows(rows, values, QString::fromLatin1(name), c, width, penStyle);
    };
    const auto font = [&](const char *caption, const QString &name, int fontStyle, int fontSize) {
        AddPropertyRow(rows, values, Caption(caption) + QStringLiteral(",10,0,1,0"),
                       FontPropertyLine(name, fontStyle, fontSize));
    };
    AddPropertyRow(rows, values, QStringLiteral("\"Appearance\",17,0,0"));
    colour("Frame Color", s.FrameColor);
    colour("Background Color", s.BackgroundColor);
    pen("X Axis Grid", s.XAxisLineColor, s.XAxisLineWidth, s.XAxisLineStyle);
    pen("Y Axis Grid", s.YAxisLineColor, s.YAxisLineWidth, s.YAxisLineStyle);
    font("X Axis Font", s.XAxisFontName, s.XAxisFontStyle, s.XAxisFontSize);
    colour("X Axis Font Color", s.XAxisFontColor);
    font("Y Axis Font", s.YAxisFontName, s.YAxisFontStyle, s.YAxisFontSize);
    colour("Y Axis Font Color", s.YAxisFontColor);
    font("Title Font", s.TitleFontName, s.TitleFontStyle, s.TitleFontSize);
    colour("Title Font Color", s.TitleFontColor);
    pen("Cursor Line", s.CursorLineColor, s.CursorLineWidth, s.CursorLineStyle);
    pen("Time Data Line", s.TimeDataLineColor, s.TimeDataLineWidth, s.TimeDataLineStyle);
    pen("Magnitude Line", s.MagnitudeLineColor, s.MagnitudeLineWidth, s.MagnitudeLineStyle);
    pen("Phase Line", s.PhaseLineColor, s.PhaseLineWidth, s.PhaseLineStyle);
    colour("Upper Lim. Line Color", s.UpperLimitLineColor);
    colour("Lower Lim. Line Color", s.LowerLimitLineColor);
    AddLineSizeRow(rows, values, QStringLiteral("Lim. Line Size"), s.LimitLineWidth);
    AddLineStyleRow(rows, values, QStringLiteral("Lim. Line Style"), s.LimitLineStyle);
    colour("Lim. Point Color", s.LimitSelectionDotColor);
    AddPropertyRow(rows, values, PropertyEndRow);
}

void ReadImpulseAppearanceSheet(const QStringList &lines, ImpulseSettings &s)
{
    ReadColorRow(lines, 1, s.FrameColor);
    ReadColorRow(lines, 2, s.BackgroundColor);
    ReadPenRows(lines, 3, s.XAxisLineColor, s.XAxisLineWidth, s.XAxisLineStyle);
    ReadPenRows(lines, 6, s.YAxisLineColor, s.YAxisLineWidth, s.YAxisLineStyle);
    ReadPropertyFont(lines, 9, s.XAxisFontName, s.XAxisFontStyle, s.XAxisFontSize);
    ReadColorRow(lines, 10, s.XAxisFontColor);
    ReadPropertyFont(lines, 11, s.YAxisFontName, s.YAxisFontStyle, s.YAxisFontSize);
    ReadColorRow(lines, 12, s.YAxisFontColor);
    ReadPropertyFont(lines, 13, s.TitleFontName, s.TitleFontStyle, s.TitleFontSize);
    ReadColorRow(lines, 14, s.TitleFontColor);
    ReadPenRows(lines, 15, s.CursorLineColor, s.CursorLineWidth, s.CursorLineStyle);
    ReadPenRows(lines, 18, s.TimeDataLineColor, s.TimeDataLineWidth, s.TimeDataLineStyle);
    ReadPenRows(lines, 21, s.MagnitudeLineColor, s.MagnitudeLineWidth, s.MagnitudeLineStyle);
    ReadPenRows(lines, 24, s.PhaseLineColor, s.PhaseLineWidth, s.PhaseLineStyle);
    ReadColorRow(lines, 27, s.UpperLimitLineColor);
    ReadColorRow(lines, 28, s.LowerLimitLineColor);
    ReadLineSizeRow(lines, 29, s.LimitLineWidth);
    ReadLineStyleRow(lines, 30, s.LimitLineStyle);
    ReadColorRow(lines, 31, s.LimitSelectionDotColor);
}

// --- ranges ----------------------------------------------------------------------------------------

double ImpulseLengthMs(int fftSizeIndex, int sampleRateIndex)
{
    const double samples = std::ldexp(1.0, 14 + std::clamp(fftSizeIndex, 0, 3));
    return samples / SampleRates[std::clamp(sampleRateIndex, 0, 3)] * 1000;
}

void BuildImpulseRangesSheet(const ImpulseRanges &r, double timeMaxMs, QStringList &rows, QStringList &values)
{
    rows.clear();
    values.clear();
    // A number row: apply 0, 1, committed on Enter, with these decimals (and bounds).
    const auto number = [&](const char *caption, const QString &format, double value) {
        AddPropertyRow(rows, values, Caption(caption) + QStringLiteral(",0,0,1,1,") + format, QuotedNumber(value));
    };
    const auto choice = [&](const char *caption, const char *choices, int value) {
        AddPropertyRow(rows, values, Caption(caption) + QStringLiteral(",1,0,1,0"), Choice(choices, value));
    };
    const auto onOff = [&](const char *caption, int state) {
        AddPropertyRow(rows, values, Caption(caption) + QStringLiteral(",6,1,1,0"), Choice("Disabled,Enabled,", state));
    };
    AddPropertyRow(rows, values, QStringLiteral("\"Plot\",17,0,0,0"));
    onOff("Plot Magnitude", r.plotMagnitude);
    onOff("Plot Phase", r.plotPhase);
    AddPropertyRow(rows, values, QStringLiteral("\"Ranges\",17,0,0,0"));
    number("Time Min. [ms]", QStringLiteral("3"), r.timeDomainXMin * 1000);
    number("Time Max. [ms]", QStringLiteral("3,0,") + QuotedNumber(timeMaxMs), r.timeDomainXMax * 1000);
    number("Frequency Min. [Hz]", QStringLiteral("2,0,0"), r.frequencyMin);
    number("Frequency Max. [Hz]", QStringLiteral("2,0,0"), r.frequencyMax);
    choice("Y axis steps", "5,10,", r.yAxisSteps);
    number("Time Y Min.", QStringLiteral("3"), r.timeDomainYMin);
    number("Time Y Max.", QStringLiteral("3"), r.timeDomainYMax);
    number("Time Y dB Min.", QStringLiteral("3"), r.timeDomainYdBMin);
    number("Time Y dB Max.", QStringLiteral("3"), r.timeDomainYdBMax);
    number("dBv/dBu Min. [dB]", QStringLiteral("2"), r.levelMindB);
    number("dBv/dBu Max. [dB]", QStringLiteral("2"), r.levelMaxdB);
    number("dB Spl Min. [dB]", QStringLiteral("2"), r.levelMindBSpl);
    number("dB Spl Max. [dB]", QStringLiteral("2"), r.levelMaxdBSpl);
    choice("Ohm scale Type", "Lin,Log,", r.plotMagnitudeLog);
    number("Ohm lin Min. [Ohm]", QStringLiteral("2"), r.ohmMin);
    number("Ohm lin Max. [Ohm]", QStringLiteral("2"), r.ohmMax);
    choice("Ohm log Min. [Ohm]", "10,1,0.1,0.01,", r.ohmLogMin);
    choice("Ohm log Max. [Ohm]", "10,100,1000,10000,100000,", r.ohmLogMax);
    number("Degreese Min. [deg]", QStringLiteral("2,0,0"), r.phaseMin);
    number("Degreese Max. [deg]", QStringLiteral("2,0,0"), r.phaseMax);
    AddPropertyRow(rows, values, QStringLiteral("\"\",17,0,1,0"));
}

ImpulseRanges ReadImpulseRangesSheet(const QStringList &lines, const ImpulseRanges &current)
{
    ImpulseRanges r = current;
    ReadPropertyInt(lines, 1, 0, 1, r.plotMagnitude);
    ReadPropertyInt(lines, 2, 0, 1, r.plotPhase);
    if (const std::optional<double> ms = PropertyNumberAt(lines, 4))
        r.timeDomainXMin = *ms / 1000;
    if (const std::optional<double> ms = PropertyNumberAt(lines, 5))
        r.timeDomainXMax = *ms / 1000;
    ReadPropertyDouble(lines, 6, r.frequencyMin);
    ReadPropertyDouble(lines, 7, r.frequencyMax);
    ReadPropertyInt(lines, 8, 0, 1, r.yAxisSteps);
    ReadPropertyDouble(lines, 9, r.timeDomainYMin);
    ReadPropertyDouble(lines, 10, r.timeDomainYMax);
    ReadPropertyDouble(lines, 11, r.timeDomainYdBMin);
    ReadPropertyDouble(lines, 12, r.timeDomainYdBMax);
    ReadPropertyDouble(lines, 13, r.levelMindB);
    ReadPropertyDouble(lines, 14, r.levelMaxdB);
    ReadPropertyDouble(lines, 15, r.levelMindBSpl);
    ReadPropertyDouble(lines, 16, r.levelMaxdBSpl);
    ReadPropertyInt(lines, 17, 0, 1, r.plotMagnitudeLog);
    ReadPropertyDouble(lines, 18, r.ohmMin);
    ReadPropertyDouble(lines, 19, r.ohmMax);
    ReadPropertyInt(lines, 20, 0, 3, r.ohmLogMin);
    ReadPropertyInt(lines, 21, 0, 4, r.ohmLogMax);
    ReadPropertyDouble(lines, 22, r.phaseMin);
    ReadPropertyDouble(lines, 23, r.phaseMax);
    return r;
}

ImpulseRanges CheckedImpulseRanges(const ImpulseRanges &edited, const ImpulseRanges &current,
                                   QStringList &refused)
{
    ImpulseRanges r = edited;
    const auto pair = [&](double ImpulseRanges::*min, double ImpulseRanges::*max, const char *minCaption,
                          const char *maxCaption) {
        KeepOrderedPair(r.*min, r.*max, current.*min, current.*max, QString::fromLatin1(minCaption),
                        QString::fromLatin1(maxCaption), refused);
    };
    pair(&ImpulseRanges::timeDomainXMin, &ImpulseRanges::timeDomainXMax, "Time Min. [ms]", "Time Max. [ms]");
    if (std::isfinite(r.frequencyMin) && !(r.frequencyMin > 0)) {
        refused.append(QStringLiteral("\"Frequency Min. [Hz]\" must be above 0."));
        r.frequencyMin = current.frequencyMin;
        r.frequencyMax = current.frequencyMax;
    }
    pair(&ImpulseRanges::frequencyMin, &ImpulseRanges::frequencyMax, "Frequency Min. [Hz]",
         "Frequency Max. [Hz]");
    pair(&ImpulseRanges::timeDomainYMin, &ImpulseRanges::timeDomainYMax, "Time Y Min.", "Time Y Max.");
    pair(&ImpulseRanges::timeDomainYdBMin, &ImpulseRanges::timeDomainYdBMax, "Time Y dB Min.",
         "Time Y dB Max.");
    pair(&ImpulseRanges::levelMindB, &ImpulseRanges::levelMaxdB, "dBv/dBu Min. [dB]", "dBv/dBu Max. [dB]");
    pair(&ImpulseRanges::levelMindBSpl, &ImpulseRanges::levelMaxdBSpl, "dB Spl Min. [dB]",
         "dB Spl Max. [dB]");
    pair(&ImpulseRanges::ohmMin, &ImpulseRanges::ohmMax, "Ohm lin Min. [Ohm]", "Ohm lin Max. [Ohm]");
    pair(&ImpulseRanges::phaseMin, &ImpulseRanges::phaseMax, "Degreese Min. [deg]", "Degreese Max. [deg]");
    return r;
}

// --- stimulus options --------------------------------------------------------------------------------

void BuildStimulusSheet(const stimulusoptions &o, QStringList &rows, QStringList &values)
{
    rows.clear();
    values.clear();
    AddPropertyRow(rows, values, QStringLiteral("\"Options\",17,0,0"));
    AddPropertyRow(rows, values, QStringLiteral("\"Channels\",1,1,1,0"),
                   Choice("\"1-Channel\",\"2-Channels\",", std::clamp(o.channels, 1, 2) - 1));
    AddPropertyRow(rows, values, QStringLiteral("\"Trigger tone\",6,1,0,0"), Choice("Disabled,Enabled,", o.triggerTone));
    AddPropertyRow(rows, values, QStringLiteral("\"Trigger tone frequency [Hz]\",0,0,1,1,2,5,0"),
                   QuotedNumber(o.triggerToneFrequency));
    AddPropertyRow(rows, values, QStringLiteral("\"Trigger tone duration [ms]\",0,0,1,1,2,5,0"),
                   QuotedNumber(o.triggerToneDuration));
    AddPropertyRow(rows, values, QStringLiteral("\"Trigger-Signal delay [ms]\",0,0,1,1,2,5,0"),
                   QuotedNumber(o.triggerDelay));
    AddPropertyRow(rows, values, QStringLiteral("\"\",17,0,1"));
}

stimulusoptions ReadStimulusSheet(const QStringList &lines, const stimulusoptions &current)
{
    stimulusoptions o = current;
    int index = o.channels - 1;
    if (ReadPropertyInt(lines, 1, 0, 1, index))
        o.channels = index + 1;
    ReadPropertyInt(lines, 2, 0, 1, o.triggerTone);
    ReadPropertyDouble(lines, 3, o.triggerToneFrequency);
    ReadPropertyDouble(lines, 4, o.triggerToneDuration);
    ReadPropertyDouble(lines, 5, o.triggerDelay);
    return o;
}

// --- delay -------------------------------------------------------------------------------------------

double ImpulseDelayOfDistance(double millimetres, double celsius)
{
    return millimetres / SpeedOfSound(celsius) / 1000;
}

double DistanceOfImpulseDelay(double seconds, double celsius)
{
    return seconds > 0 ? seconds * SpeedOfSound(celsius) * 1000 : 0;
}

// --- the form's sheets -------------------------------------------------------------------------------

void TImpulseMeasureForm::SetAppearance(QObject *)
{
    QStringList rows, values;
    BuildImpulseAppearanceSheet(settings, rows, values);
    RunInstrumentSheet(this, QStringLiteral("Appearance"), rows, values, QStringLiteral("UpdateAppearance"));
}

void TImpulseMeasureForm::UpdateAppearance(QObject *)
{
    if (!subSetupForm)
        return;
    {
        auto d = Data();  // the plots read the settings while they paint
        ReadImpulseAppearanceSheet(subSetupForm->PropertyValues, settings);
    }
    UpdateSettings(0, 1);
}

ImpulseRanges TImpulseMeasureForm::Ranges() const
{
    ImpulseRanges r;
    r.plotMagnitude = PlotMagnitude;
    r.plotPhase = PlotPhase;
    r.timeDomainXMin = settings.timeDomainXMin;
    r.timeDomainXMax = settings.timeDomainXMax;
    r.frequencyMin = FrequencyMin;
    r.frequencyMax = FrequencyMax;
    r.yAxisSteps = YAxisSteps;
    r.timeDomainYMin = settings.timeDomainYMin;
    r.timeDomainYMax = settings.timeDomainYMax;
    r.timeDomainYdBMin = TimeDomainYdBMin;
    r.timeDomainYdBMax = TimeDomainYdBMax;
    r.levelMindB = dBMin;
    r.levelMaxdB = dBMax;
    r.levelMindBSpl = dBSplMin;
    r.levelMaxdBSpl = dBSplMax;
    r.plotMagnitudeLog = PlotMagnitudeLog;
    r.ohmMin = OhmMin;
    r.ohmMax = OhmMax;
    r.ohmLogMin = OhmLogMin;
    r.ohmLogMax = OhmLogMax;
    r.phaseMin = DegMin;
    r.phaseMax = DegMax;
    return r;
}

void TImpulseMeasureForm::SetRanges(QObject *)
{
    // The time axis reaches over the response the next measurement makes and over the one held,
    // which a rate or FFT size chosen since (or a source or file of another length) made longer.
    double timeMaxMs = ImpulseLengthMs(settings.fftSizeIndex, sampleRateIndex);
    {
        auto d = Data();
        if (d->impulseLength > 0 && settings.sampleRate > 0)
            timeMaxMs = std::max(timeMaxMs, d->impulseLength / settings.sampleRate * 1000);
    }
    QStringList rows, values;
    BuildImpulseRangesSheet(Ranges(), timeMaxMs, rows, values);
    RunInstrumentSheet(this, QStringLiteral("Ranges"), rows, values, QStringLiteral("UpdateRanges"));
}

void TImpulseMeasureForm::UpdateRanges(QObject *)
{
    if (!subSetupForm)
        return;
    const ImpulseRanges current = Ranges();
    QStringList refused;
    const ImpulseRanges r =
        CheckedImpulseRanges(ReadImpulseRangesSheet(subSetupForm->PropertyValues, current), current, refused);
    {
        auto d = Data();
        PlotMagnitude = r.plotMagnitude;
        PlotPhase = r.plotPhase;
        settings.timeDomainXMin = r.timeDomainXMin;
        settings.timeDomainXMax = r.timeDomainXMax;
        FrequencyMin = r.frequencyMin;
        FrequencyMax = r.frequencyMax;
        YAxisSteps = r.yAxisSteps;
        settings.timeDomainYMin = r.timeDomainYMin;
        settings.timeDomainYMax = r.timeDomainYMax;
        TimeDomainYdBMin = r.timeDomainYdBMin;
        TimeDomainYdBMax = r.timeDomainYdBMax;
        dBMin = r.levelMindB;
        dBMax = r.levelMaxdB;
        dBSplMin = r.levelMindBSpl;
        dBSplMax = r.levelMaxdBSpl;
        PlotMagnitudeLog = r.plotMagnitudeLog;
        OhmMin = r.ohmMin;
        OhmMax = r.ohmMax;
        OhmLogMin = r.ohmLogMin;
        OhmLogMax = r.ohmLogMax;
        DegMin = r.phaseMin;
        DegMax = r.phaseMax;
    }
    UpdateSettings(0, 1);
    ShowRefusedRanges(refused, subSetupForm);
}

void TImpulseMeasureForm::SetCompensation(QObject *)
{
    QStringList rows, values;
    BuildCorrectionSheet(QStringLiteral("Mic-Input correction"), CorrectionOf(*this), rows, values);
    RunInstrumentSheet(this, QStringLiteral("Frequency response correction"), rows, values,
                       QStringLiteral("UpdateCompensation"));
}

void TImpulseMeasureForm::UpdateCompensation(QObject *)
{
    if (!subSetupForm)
        return;
    ApplyCorrectionSheet(*this, ReadCorrectionSheet(subSetupForm->PropertyValues, CorrectionOf(*this)));
    subSetupForm->close();
    // Only a check of the file: the correction enters the display at the next computation of the
    // traces, which reads the file again.
    try {
        LoadCorrectionFile(correctionFileName, correctionFirstRow, correctionFieldSeparator, 0,
                           correctionDecimalSeparator, true);
    } catch (const std::exception &e) {
        ModalUi().MessageBox(QStringLiteral("Ixo"), QString::fromUtf8(e.what()), IModalUi::OkOnly, IModalUi::Error);
    }
}

void TImpulseMeasureForm::SetDelay(QObject *)
{
    // The temperature may have changed in the options since the last measurement.
    LoadSettings(QStringLiteral("MainOptions"));
    const double celsius = EnvironmentTemperature;
    QString proposed = QString::number(DistanceOfImpulseDelay(settings.impulseDelay, celsius), 'f', 2);
    proposed.replace(u'.', LocaleDecimalSeparator());
    const QFont f = font();
    const int style = (f.bold() ? 1 : 0) | (f.italic() ? 2 : 0) | (f.underline() ? 4 : 0) | (f.strikeOut() ? 8 : 0);
    QString answer;
    {
        TSequenceMessageBox box(window());
        answer = box.InputText(QStringLiteral("Distance"), QStringLiteral("micorphone distance [mm]"), proposed,
                               f.family(), style, f.pointSize(), TColor(0xFF000008u) /* the theme's text colour */);
    }
    const std::optional<QString> expanded = ExpandSiPrefix(answer.trimmed());
    if (!expanded || expanded->isEmpty() || !IsNumberText(*expanded))
        return;
    const std::optional<double> millimetres = TextToFloat(*expanded);
    if (!millimetres)
        return;
    settings.impulseDelay = ImpulseDelayOfDistance(*millimetres, celsius);
    SendMessage(OwnerHandle(), WM_SET_MODIFIED, 0, 1);
    // The delay acts at the next deconvolution.
    ShowDelayRow();
}

void TImpulseMeasureForm::ShowDelayRow()
{
    if (PropertyValues.size() > RowDelay)
        PropertyValues[RowDelay] = QuotedNumber(settings.impulseDelay * 1000);
    if (PropertyWindow)
        SendMessage(PropertyWindow->Handle(), WM_UPDATE_PROPERTY_ROW, RowDelay, qintptr(Handle()));
}
