/*
 * Copies the plot's axis ranges between the form and a separate SineRanges, lists the settings for
 * storage and for the edit sheets, and bounds or refuses unusable values. A ranges edit can go
 * from SineRangesOf through SineRangesSheet and CheckedSineRanges to SetSineRanges, and the form
 * is unchanged until that last step. SaneSweepSettings and SaneRanges correct values silently,
 * while CheckedSineRanges goes back to the current ones and reports why. The logarithmic Ohm
 * limits are held as choice indices throughout and become Ohm only in OhmLogBottom and OhmLogTop.
 */
#include "instruments/sine/Sinesettings.h"

#include "framework/Baseixoinstr_frm.h"
#include "framework/Propertyrows.h"

#include <algorithm>
#include <cmath>

// Takes a copy, so later edits to the result do not touch the form. The field list has to match
// SetSineRanges: a range missing here would be written back there with whatever SineRanges starts
// with.
SineRanges SineRangesOf(const TBaseIxoInstrumentForm &f)
{
    SineRanges r;
    r.PlotMagnitude = f.PlotMagnitude;
    r.PlotPhase = f.PlotPhase;
    r.PlotMagnitudeLog = f.PlotMagnitudeLog;
    r.YAxisSteps = f.YAxisSteps;
    r.FrequencyMin = f.FrequencyMin;
    r.FrequencyMax = f.FrequencyMax;
    r.OhmMin = f.OhmMin;
    r.OhmMax = f.OhmMax;
    r.OhmLogMin = f.OhmLogMin;
    r.OhmLogMax = f.OhmLogMax;
    r.dBMin = f.dBMin;
    r.dBMax = f.dBMax;
    r.dBSplMin = f.dBSplMin;
    r.dBSplMax = f.dBSplMax;
    r.DegMin = f.DegMin;
    r.DegMax = f.DegMax;
    return r;
}

// Counterpart of SineRangesOf. It writes all sixteen fields without checking them, so edited
// values should pass through CheckedSineRanges first and stored ones through SaneRanges.
void SetSineRanges(TBaseIxoInstrumentForm &f, const SineRanges &r)
{
    f.PlotMagnitude = r.PlotMagnitude;
    f.PlotPhase = r.PlotPhase;
    f.PlotMagnitudeLog = r.PlotMagnitudeLog;
    f.YAxisSteps = r.YAxisSteps;
    f.FrequencyMin = r.FrequencyMin;
    f.FrequencyMax = r.FrequencyMax;
    f.OhmMin = r.OhmMin;
    f.OhmMax = r.OhmMax;
    f.OhmLogMin = r.OhmLogMin;
    f.OhmLogMax = r.OhmLogMax;
    f.dBMin = r.dBMin;
    f.dBMax = r.dBMax;
    f.dBSplMin = r.dBSplMin;
    f.dBSplMax = r.dBSplMax;
    f.DegMin = r.DegMin;
    f.DegMax = r.DegMax;
}

double OhmLogBottom(int index)
{
    return 10.0 / std::pow(10.0, index);
}

// Runs the opposite way to OhmLogBottom, one decade up for each step: 0 gives 10 Ohm, 1 gives 100
// Ohm and 4 gives 100000 Ohm. The default choices, bottom 2 and top 1, thus span 0.1 to 100 Ohm,
// three decades.
double OhmLogTop(int index)
{
    return 10.0 * std::pow(10.0, index);
}

// Each entry pairs a stored name with its field and the default, here 20 for the temperature,
// warning on and colour printing off.
std::vector<storedsetting> SineMainOptionsTable(TBaseIxoInstrumentForm &f)
{
    return {
        StoredFloat("EnvironmentTemperature", f.EnvironmentTemperature, 20),
        StoredInteger("AudioDeviceCalibrationWarning", f.AudioDeviceCalibrationWarning, 1),
        StoredInteger("ColorPrinting", f.ColorPrinting, 0),
    };
}

// Draws on two objects: start mode, channels and microphone correction live in the form, the sweep
// itself in s. The two output levels are separate settings with different defaults, 4096 for
// impedance and 1024 for the frequency response, so changing one leaves the other alone. The
// stored names of the correction entries differ from the field names; renaming a field must not
// alter the stored name.
std::vector<storedsetting> SineSettingsTable(TBaseIxoInstrumentForm &f, SineSettings &s)
{
    return {
        StoredInteger("StartMode", f.StartMode, 1),
        StoredInteger("SweepMeasurementResolution", s.SweepMeasurementResolution, 0),
        StoredFloat("StartFrequency", s.StartFrequency, 10),
        StoredFloat("StopFrequency", s.StopFrequency, 20000),
        StoredWholeNumber("ImpedanceOutputLevel", s.ImpedanceOutputLevel, 4096),
        StoredWholeNumber("FrequencyResponseOutputLevel", s.FrequencyResponseOutputLevel, 1024),
        StoredFloat("ReferenceResistor", s.ReferenceResistor, 680),
        StoredInteger("ReferenceChannel", f.ReferenceChannel, 0),
        StoredInteger("MicrophoneChannel", f.MicrophoneChannel, 0),
        StoredText("MicrophoneFRCompensationFileName", f.correctionFileName, QString()),
        StoredInteger("MicrophoneFRCompensationStartingRow", f.correctionFirstRow, 0),
        StoredInteger("MicrophoneFRCompensationFieldSeparator", f.correctionFieldSeparator, 0),
        StoredInteger("MicrophoneFRCompensationDecimalSeparator", f.correctionDecimalSeparator, 0),
        StoredInteger("MicrophoneFRCompensationStatus", f.correctionEnabled, 0),
    };
}

// Works on the SineRanges passed in, not on the form, so ranges loaded through it still need
// SetSineRanges to reach the plot. OhmLogMin, OhmLogMax and YAxisSteps are choice indices, not Ohm
// or divisions, and SaneRanges bounds them before they are used as such. The defaults repeat those
// of SinePlotInput and should change together with them.
std::vector<storedsetting> SineRangesTable(SineRanges &r)
{
    return {
        StoredFloat("OhmMin", r.OhmMin, 0),
        StoredFloat("OhmMax", r.OhmMax, 50),
        StoredInteger("OhmLogMin", r.OhmLogMin, 2),
        StoredInteger("OhmLogMax", r.OhmLogMax, 1),
        StoredFloat("dBMin", r.dBMin, -50),
        StoredFloat("dBMax", r.dBMax, 0),
        StoredFloat("dBSplMin", r.dBSplMin, 40),
        StoredFloat("dBSplMax", r.dBSplMax, 100),
        StoredFloat("DegMin", r.DegMin, -180),
        StoredFloat("DegMax", r.DegMax, 180),
        StoredInteger("YAxisSteps", r.YAxisSteps, 0),
        StoredFloat("FrequencyMin", r.FrequencyMin, 10),
        StoredFloat("FrequencyMax", r.FrequencyMax, 20000),
        StoredInteger("PlotMagnitude", r.PlotMagnitude, 1),
        StoredInteger("PlotPhase", r.PlotPhase, 1),
        StoredInteger("PlotMagnitudeLog", r.PlotMagnitudeLog, 0),
    };
}

// fontName supplies the default for the two axis fonts only; the title font has its own default in
// SineSettings.
std::vector<storedsetting> SineAppearanceTable(SineSettings &s, const QString &fontName)
{
    // A default-constructed SineSettings supplies the remaining defaults, so a new default is set
    // in that struct and not in this table. The three font styles are listed without a default.
    const SineSettings d;
    return {
        StoredInteger("BackgroundColor", s.BackgroundColor, d.BackgroundColor),
        StoredInteger("FrameColor", s.FrameColor, d.FrameColor),
        StoredInteger("MagnitudeLineColor", s.MagnitudeLineColor, d.MagnitudeLineColor),
        StoredInteger("PhaseLineColor", s.PhaseLineColor, d.PhaseLineColor),
        StoredInteger("XAxisLineColor", s.XAxisLineColor, d.XAxisLineColor),
        StoredInteger("YAxisLineColor", s.YAxisLineColor, d.YAxisLineColor),
        StoredInteger("UpperLimitLineColor", s.UpperLimitLineColor, d.UpperLimitLineColor),
        StoredInteger("LowerLimitLineColor", s.LowerLimitLineColor, d.LowerLimitLineColor),
        StoredInteger("LimitSelectionDotColor", s.LimitSelectionDotColor, d.LimitSelectionDotColor),
        StoredInteger("XAxisLineWidth", s.XAxisLineWidth, d.XAxisLineWidth),
        StoredInteger("YAxisLineWidth", s.YAxisLineWidth, d.YAxisLineWidth),
        StoredPenStyle("XAxisLineStyle", s.XAxisLineStyle, d.XAxisLineStyle),
        StoredPenStyle("YAxisLineStyle", s.YAxisLineStyle, d.YAxisLineStyle),
        StoredInteger("XAxisFontColor", s.XAxisFontColor, d.XAxisFontColor),
        StoredInteger("YAxisFontColor", s.YAxisFontColor, d.YAxisFontColor),
        StoredInteger("TitleFontColor", s.TitleFontColor, d.TitleFontColor),
        StoredText("XAxisFontName", s.XAxisFontName, fontName),
        StoredText("YAxisFontName", s.YAxisFontName, fontName),
        StoredText("TitleFontName", s.TitleFontName, d.TitleFontName),
        StoredInteger("XAxisFontSize", s.XAxisFontSize, d.XAxisFontSize),
        StoredInteger("YAxisFontSize", s.YAxisFontSize, d.YAxisFontSize),
        StoredInteger("TitleFontSize", s.TitleFontSize, d.TitleFontSize),
        StoredFontStyle("XAxisFontStyle", s.XAxisFontStyle),
        StoredFontStyle("YAxisFontStyle", s.YAxisFontStyle),
        StoredFontStyle("TitleFontStyle", s.TitleFontStyle),
        StoredInteger("CursorLineColor", s.CursorLineColor, d.CursorLineColor),
        StoredInteger("MagnitudeLineWidth", s.MagnitudeLineWidth, d.MagnitudeLineWidth),
        StoredInteger("PhaseLineWidth", s.PhaseLineWidth, d.PhaseLineWidth),
        StoredInteger("CursorLineWidth", s.CursorLineWidth, d.CursorLineWidth),
        StoredInteger("LimitLineWidth", s.LimitLineWidth, d.LimitLineWidth),
        StoredPenStyle("MagnitudeLineStyle", s.MagnitudeLineStyle, d.MagnitudeLineStyle),
        StoredPenStyle("PhaseLineStyle", s.PhaseLineStyle, d.PhaseLineStyle),
        StoredPenStyle("CursorLineStyle", s.CursorLineStyle, d.CursorLineStyle),
        StoredPenStyle("LimitLineStyle", s.LimitLineStyle, d.LimitLineStyle),
    };
}

// Keeps the sweep's end frequencies usable as numbers, without any message.
void SaneSweepSettings(SineSettings &s)
{
    // Written as a negated comparison because every comparison with NaN is false: NaN fails ">= 1"
    // and is replaced like 0.5 or -3. Positive infinity passes that test, hence the second one.
    if (!(s.StartFrequency >= 1) || !std::isfinite(s.StartFrequency))
        s.StartFrequency = 1;
    // Replaces NaN and both infinities by the default stop of 20000 Hz; a finite stop is left as
    // it is.
    if (!std::isfinite(s.StopFrequency))
        s.StopFrequency = 20000;
}

// Brings the three indices back into their choice lists: four bottoms, five tops and two step
// counts. A stored OhmLogMin of 7 becomes 3, that is 0.01 Ohm, where unclamped it would put the
// axis bottom at 0.000001 Ohm. The limits have to follow the choice texts in SineRangesSheet. The
// other ranges are not touched.
void SaneRanges(SineRanges &r)
{
    r.OhmLogMin = std::clamp(r.OhmLogMin, 0, 3);
    r.OhmLogMax = std::clamp(r.OhmLogMax, 0, 4);
    r.YAxisSteps = std::clamp(r.YAxisSteps, 0, 1);
}

// Builds one row for each appearance field, between a heading row and an empty closing one. The
// captions are plain text put between quotes by the helpers below, so a caption must not contain a
// quote itself.
std::vector<sheetrow> SineAppearanceSheet(SineSettings &s)
{
    // The helpers take the field by reference, so that each row is made for the member of s and
    // not for a local copy. They differ in the row code behind the caption and in the field type
    // they accept.
    const auto colour = [](const char *caption, TColor &field) {
        return SheetColour(u'"' + QLatin1String(caption) + QStringLiteral("\",9,0,1,0"), field);
    };
    const auto style = [](const char *caption, quint8 &field) {
        return SheetPenStyle(u'"' + QLatin1String(caption) + QStringLiteral("\",11,0,1,0"), field);
    };
    const auto size = [](const char *caption, qint32 &field) {
        return SheetPenWidth(u'"' + QLatin1String(caption) + QStringLiteral("\",12,0,1,0,0,1"), field);
    };
    // One row carries name, style and size together; the font's colour has a row of its own.
    const auto font = [](const char *caption, QString &name, quint8 &fontStyle, qint32 &fontSize) {
        return SheetFont(u'"' + QLatin1String(caption) + QStringLiteral("\",10,0,1,0"), name, fontStyle, fontSize);
    };
    return {
        SheetHeader(QStringLiteral("\"Appearance\",17,0,0,0")),
        colour("Frame Color", s.FrameColor),
        colour("Background Color", s.BackgroundColor),
        style("X Axis Grid Style", s.XAxisLineStyle),
        size("X Axis Grid Size", s.XAxisLineWidth),
        colour("X Axis Grid Color", s.XAxisLineColor),
        style("Y Axis Grid Style", s.YAxisLineStyle),
        size("Y Axis Grid Size", s.YAxisLineWidth),
        colour("Y Axis Grid Color", s.YAxisLineColor),
        font("X Axis Font", s.XAxisFontName, s.XAxisFontStyle, s.XAxisFontSize),
        colour("X Axis Font Color", s.XAxisFontColor),
        font("Y Axis Font", s.YAxisFontName, s.YAxisFontStyle, s.YAxisFontSize),
        colour("Y Axis Font Color", s.YAxisFontColor),
        font("Title Font", s.TitleFontName, s.TitleFontStyle, s.TitleFontSize),
        colour("Title Font Color", s.TitleFontColor),
        style("Cursor Line Style", s.CursorLineStyle),
        size("Cursor Line Size", s.CursorLineWidth),
        colour("Cursor Line Color", s.CursorLineColor),
        style("Magnitude Line Style", s.MagnitudeLineStyle),
        size("Magnitude Line Size", s.MagnitudeLineWidth),
        colour("Magnitude Line Color", s.MagnitudeLineColor),
        style("Phase Line Style", s.PhaseLineStyle),
        size("Phase Line Size", s.PhaseLineWidth),
        colour("Phase Line Color", s.PhaseLineColor),
        style("Lim. Line Style", s.LimitLineStyle),
        size("Lim. Line Size", s.LimitLineWidth),
        colour("Upper Lim. Line Color", s.UpperLimitLineColor),
        colour("Lower Lim. Line Color", s.LowerLimitLineColor),
        colour("Lim. Point Color", s.LimitSelectionDotColor),
        SheetHeader(QStringLiteral("\"\",17,0,1,0")),
    };
}

// The choice rows store the position in their text, so the order of the entries is part of the
// meaning. "5,10," makes YAxisSteps 1 stand for ten divisions, and "Lin","Log" makes
// PlotMagnitudeLog 1 logarithmic. The two Ohm lists have to agree with OhmLogBottom and OhmLogTop:
// entry 3 of the first is 10 / 1000 = 0.01, entry 4 of the second 10 * 10000 = 100000.
std::vector<sheetrow> SineRangesSheet(SineRanges &r)
{
    return {
        SheetHeader(QStringLiteral("\"Plot\",17,0,0,0")),
        SheetSwitch(QStringLiteral("\"Plot Magnitude\",6,1,1,0"), r.PlotMagnitude),
        SheetSwitch(QStringLiteral("\"Plot Phase\",6,1,1,0"), r.PlotPhase),
        SheetHeader(QStringLiteral("\"Ranges\",17,0,0,0")),
        SheetNumber(QStringLiteral("\"Frequency Min. [Hz]\",0,0,1,1,2,0,0"), r.FrequencyMin),
        SheetNumber(QStringLiteral("\"Frequency Max. [Hz]\",0,0,1,1,2,0,0"), r.FrequencyMax),
        SheetChoice(QStringLiteral("\"Y axis steps\",1,0,1,0"), QStringLiteral("5,10,"), r.YAxisSteps),
        SheetNumber(QStringLiteral("\"dBv/dBu Min. [dB]\",0,0,1,1,2"), r.dBMin),
        SheetNumber(QStringLiteral("\"dBv/dBu Max. [dB]\",0,0,1,1,2"), r.dBMax),
        SheetNumber(QStringLiteral("\"dB Spl Min. [dB]\",0,0,1,1,2"), r.dBSplMin),
        SheetNumber(QStringLiteral("\"dB Spl Max. [dB]\",0,0,1,1,2"), r.dBSplMax),
        SheetChoice(QStringLiteral("\"Ohm scale Type\",1,0,1,0"), QStringLiteral("\"Lin\",\"Log\","), r.PlotMagnitudeLog),
        SheetNumber(QStringLiteral("\"Ohm lin Min. [Ohm]\",0,0,1,1,2"), r.OhmMin),
        SheetNumber(QStringLiteral("\"Ohm lin Max. [Ohm]\",0,0,1,1,2"), r.OhmMax),
        SheetChoice(QStringLiteral("\"Ohm log Min. [Ohm]\",1,0,1,0"), QStringLiteral("10,1,0.1,0.01,"), r.OhmLogMin),
        SheetChoice(QStringLiteral("\"Ohm log Max. [Ohm]\",1,0,1,0"), QStringLiteral("10,100,1000,10000,100000,"),
                    r.OhmLogMax),
        SheetNumber(QStringLiteral("\"Degreese Min. [deg]\",0,0,1,1,2,0,0"), r.DegMin),
        SheetNumber(QStringLiteral("\"Degreese Max. [deg]\",0,0,1,1,2,0,0"), r.DegMax),
        SheetHeader(QStringLiteral("\"\",17,0,1,0")),
    };
}

// Starts from the edited ranges and goes through them pair by pair, so one bad pair does not cost
// the user the other edits. The messages are added to refused, which is not emptied first, and
// quote the captions of SineRangesSheet; a caption changed there has to change here too.
SineRanges CheckedSineRanges(const SineRanges &edited, const SineRanges &current, QStringList &refused)
{
    SineRanges r = edited;
    // The frequency axis is logarithmic and cannot start at 0 or below. A minimum that is not
    // finite skips this step and goes on to KeepOrderedPair unchanged.
    if (std::isfinite(r.FrequencyMin) && !(r.FrequencyMin > 0)) {
        refused.append(QStringLiteral("\"Frequency Min. [Hz]\" must be above 0."));
        // Both ends go back, since the new maximum was meant for the refused minimum. With 10 ..
        // 20000 current and 0 .. 50 entered, the result is 10 .. 20000 and the 50 is dropped as
        // well.
        r.FrequencyMin = current.FrequencyMin;
        r.FrequencyMax = current.FrequencyMax;
    }
    // Has to come after the check above, so that it sees the restored pair and not the refused
    // one.
    KeepOrderedPair(r.FrequencyMin, r.FrequencyMax, current.FrequencyMin, current.FrequencyMax,
                    QStringLiteral("Frequency Min. [Hz]"), QStringLiteral("Frequency Max. [Hz]"), refused);
    KeepOrderedPair(r.dBMin, r.dBMax, current.dBMin, current.dBMax, QStringLiteral("dBv/dBu Min. [dB]"),
                    QStringLiteral("dBv/dBu Max. [dB]"), refused);
    KeepOrderedPair(r.dBSplMin, r.dBSplMax, current.dBSplMin, current.dBSplMax, QStringLiteral("dB Spl Min. [dB]"),
                    QStringLiteral("dB Spl Max. [dB]"), refused);
    KeepOrderedPair(r.OhmMin, r.OhmMax, current.OhmMin, current.OhmMax, QStringLiteral("Ohm lin Min. [Ohm]"),
                    QStringLiteral("Ohm lin Max. [Ohm]"), refused);
    // Compared in Ohm, because the two indices count in opposite directions and say nothing about
    // order by themselves. Within the choice lists only bottom 0 with top 0 fails, as 10 < 10 is
    // false; bottom 1 with top 0 gives 1 < 10 and is accepted.
    if (!(OhmLogBottom(r.OhmLogMin) < OhmLogTop(r.OhmLogMax))) {
        refused.append(QStringLiteral("\"Ohm log Min. [Ohm]\" must be below \"Ohm log Max. [Ohm]\"."));
        r.OhmLogMin = current.OhmLogMin;
        r.OhmLogMax = current.OhmLogMax;
    }
    KeepOrderedPair(r.DegMin, r.DegMax, current.DegMin, current.DegMax, QStringLiteral("Degreese Min. [deg]"),
                    QStringLiteral("Degreese Max. [deg]"), refused);
    return r;
}
