/*
 * Turns generator and sweep settings into the row definitions and value lines of a property sheet,
 * and reads edited value lines back into settings. Builders and readers share no row names, only
 * positions: a value is found again by the index at which its row was added, so a row inserted,
 * removed or moved in a builder needs the same change in its reader. The generator sheet varies
 * with the subkind (10 waveforms, 20 noise, 30 sweep) between a common head and a common tail, and
 * GeneratorLevelRow tells where that tail begins. The remaining sweep values have a sheet of their
 * own, built and read by the last two functions.
 */
#include "instruments/generator/Generatorproperties.h"

#include "dsp/Utilities.h"
#include "framework/Propertyrows.h"
#include "framework/Propertyvalueline.h"

namespace {

// Closing row without a name or value. It is added last in both sheets, so it shifts no index the
// readers use.
const QString EndRow = QStringLiteral("\"\",17,0,1");
// The trailing comma lets the chosen index be appended directly: with Whole(1) the value line
// becomes "Disabled","Enabled",1.
const QString Switch = QStringLiteral("\"Disabled\",\"Enabled\",");

QString Whole(int v)
{
    return QString::number(v);
}

}  // namespace

// Index of the output level row, counted from the heading at 0. Rows 0 to 3 are common; subkind 10
// adds five rows (4 to 8), subkind 20 two (4 and 5) and subkind 30 six (4 to 9), which gives 9, 6
// and 10. Balance and file saving follow at +1 and +2.
int GeneratorLevelRow(int subkind)
{
    return subkind == 20 ? 6 : subkind == 30 ? 10 : 9;
}

// Replaces the contents of both lists. startModeChoices must end with a comma, as the choice lists
// here do, because the index is appended to it directly.
void BuildGeneratorList(int subkind, const GeneratorListValues &v, const QString &startModeChoices,
                        QStringList &rows, QStringList &values)
{
    const GeneratorSettings &s = v.settings;
    rows.clear();
    values.clear();
    AddPropertyRow(rows, values, QStringLiteral("\"Settings\",17,0,0,0"));
    AddPropertyRow(rows, values, QStringLiteral("\"Name\",5,0,0,1"), QuotedText(v.name));
    AddPropertyRow(rows, values, QStringLiteral("\"Title\",3,0,1,1"), QuotedText(v.title));
    AddPropertyRow(rows, values, QStringLiteral("\"Start Mode\",1,0,0,0"), startModeChoices + Whole(v.startMode));
    if (subkind == 10) {
        AddPropertyRow(rows, values, QStringLiteral("\"Waveform\",1,1,0,0"),
                       QStringLiteral("\"Sinusoidal\",\"Square\",\"Sawtooth\",\"Triangular\",") + Whole(s.SignalType));
        AddPropertyRow(rows, values, QStringLiteral("\"ChA Frequency\",0,0,0,1,2,0,0"), QuotedNumber(s.ChAFrequency));
        AddPropertyRow(rows, values, QStringLiteral("\"ChB Frequency\",0,0,0,1,2,0,0"), QuotedNumber(s.ChBFrequency));
        AddPropertyRow(rows, values, QStringLiteral("\"Frequency interlock\",6,0,0,0"), Switch + Whole(s.frequencyInterlock));
        AddPropertyRow(rows, values, QStringLiteral("\"Phase [deg]\",8,0,0,0,1,-180,180"), QuotedNumber(s.PhaseDifferance));
    } else if (subkind == 20) {
        AddPropertyRow(rows, values, QStringLiteral("\"Noise type\",1,1,0,0"),
                       QStringLiteral("\"Pink\",\"White\",\"Brown\",") + Whole(s.SignalType));
        AddPropertyRow(rows, values, QStringLiteral("\"Channels\",1,1,0,0"),
                       QStringLiteral("\"Monophonic\",\"Dual Channel\",") + Whole(s.NoiseChannelsMode));
    } else if (subkind == 30) {
        const sweepdata &w = s.sweep;
        AddPropertyRow(rows, values, QStringLiteral("\"Waveform\",1,1,0,0"), QStringLiteral("\"Sinusoidal\",") + Whole(s.SignalType));
        AddPropertyRow(rows, values, QStringLiteral("\"Sweep Start Freq. [Hz]\",0,1,0,1,2,0,0"), QuotedNumber(w.startFrequency));
        AddPropertyRow(rows, values, QStringLiteral("\"Sweep End Freq. [Hz]\",0,1,0,1,2,0,0"), QuotedNumber(w.stopFrequency));
        AddPropertyRow(rows, values, QStringLiteral("\"Sweep Duration [s]\",0,1,0,1,1,0,0"), QuotedNumber(w.duration));
        AddPropertyRow(rows, values, QStringLiteral("\"Interpolation method\",1,0,1,0"),
                       QStringLiteral("\"Linear\",\"Logarithmic\",") + Whole(w.interpolation));
        // Takes row 9 but is not read back by ReadGeneratorList; it still counts, which is why the
        // level row of a sweep is 10.
        AddPropertyRow(rows, values, QStringLiteral("\"Sweep details\",7,0,0,0"),
                       QStringLiteral("\"Setup Sweep details\",\"SetSweepData\""));
    }
    // Either branch adds exactly one row, so the tail keeps its position whether the level is
    // shown in Vrms or dB. The calibrated definition contains calibrationValue itself, so a
    // changed calibration shows only after the list is rebuilt.
    if (v.outputCalibrated) {
        AddPropertyRow(rows, values, QStringLiteral("\"Output Level [Vrms]\",15,0,0,0,3,0,5,") + QuotedNumber(v.calibrationValue),
                       FloatToText(s.outputLevel));
    } else {
        AddPropertyRow(rows, values, QStringLiteral("\"Output Level [dB]\",8,0,0,1,1,-100,0"), FloatToText(v.outputLevelDb));
    }
    AddPropertyRow(rows, values, QStringLiteral("\"ChA-ChB Level [%]\",8,0,0,1,0,-100,100"), FloatToText(s.balance));
    AddPropertyRow(rows, values, QStringLiteral("\"Save to File\",6,1,0,0"), Switch + Whole(s.saveToFile));
    AddPropertyRow(rows, values, EndRow);
}

// Reads the lines over a copy of current, so settings without a row in this subkind keep their
// values. current must have the outputCalibrated state the list was built with, since that decides
// which level the row holds. lines may be modified, see the interlock below.
GeneratorListRead ReadGeneratorList(int subkind, QStringList &lines, const GeneratorListValues &current)
{
    GeneratorListRead r;
    GeneratorListValues &v = r.values;
    v = current;
    GeneratorSettings &s = v.settings;
    ReadIdentityRows(lines, v.name, v.title, v.startMode);
    if (subkind == 10) {
        ReadPropertyInt(lines, 4, 0, 3, s.SignalType);
        double a = s.ChAFrequency, b = s.ChBFrequency;
        ReadPropertyDouble(lines, 5, a);
        ReadPropertyDouble(lines, 6, b);
        // The interlock state from before this read applies. With both channels at 1000 and row 5
        // edited to 2000, both become 2000 and followedRow is 6, the row the caller did not see
        // edited. If both rows changed, channel A wins.
        if (current.settings.frequencyInterlock != 0 && a != current.settings.ChAFrequency) {
            s.ChAFrequency = s.ChBFrequency = a;
            r.followedRow = 6;
        } else if (current.settings.frequencyInterlock != 0 && b != current.settings.ChBFrequency) {
            s.ChAFrequency = s.ChBFrequency = b;
            r.followedRow = 5;
        } else {
            s.ChAFrequency = a;
            s.ChBFrequency = b;
        }
        // Writes the common frequency into the other channel's line too; otherwise the next read
        // would take its old text for a new edit.
        if (r.followedRow >= 0 && r.followedRow < lines.size())
            lines[r.followedRow] = QuotedNumber(s.ChAFrequency);
        // A newly enabled interlock does not align the frequencies in this read; they stay
        // different until a later read finds one of them changed.
        ReadPropertyInt(lines, 7, 0, 1, s.frequencyInterlock);
        ReadPropertyDouble(lines, 8, s.PhaseDifferance);
    } else if (subkind == 20) {
        ReadPropertyInt(lines, 4, 0, 2, s.SignalType);
        ReadPropertyInt(lines, 5, 0, 1, s.NoiseChannelsMode);
    } else if (subkind == 30) {
        ReadPropertyInt(lines, 4, 0, 0, s.SignalType);
        ReadPropertyDouble(lines, 5, s.sweep.startFrequency);
        ReadPropertyDouble(lines, 6, s.sweep.stopFrequency);
        ReadPropertyDouble(lines, 7, s.sweep.duration);
        ReadPropertyInt(lines, 8, 0, 1, s.sweep.interpolation);
    }
    const int level = GeneratorLevelRow(subkind);
    // Only the level on display is read; the other one keeps its value from current.
    if (current.outputCalibrated)
        ReadPropertyDouble(lines, level, s.outputLevel);
    else
        ReadPropertyDouble(lines, level, v.outputLevelDb);
    ReadPropertyDouble(lines, level + 1, s.balance);
    ReadPropertyInt(lines, level + 2, 0, 1, s.saveToFile);
    return r;
}

void BuildSweepSheet(const sweepdata &w, QStringList &rows, QStringList &values)
{
    rows.clear();
    values.clear();
    AddPropertyRow(rows, values, QStringLiteral("\"Sweep\",17,0,0"));
    AddPropertyRow(rows, values, QStringLiteral("\"Pre signal silence [ms]\",0,0,1,1,2,5,0"), QuotedNumber(w.preSilence));
    AddPropertyRow(rows, values, QStringLiteral("\"Post signal silence [ms]\",0,0,1,1,2,5,0"), QuotedNumber(w.postSilence));
    AddPropertyRow(rows, values, QStringLiteral("\"Trigger tone\",6,1,0,0"), QStringLiteral("Disabled,Enabled,") + Whole(w.triggerTone));
    AddPropertyRow(rows, values, QStringLiteral("\"Trigger tone frequency [Hz]\",0,0,1,1,2,5,0"),
                   QuotedNumber(w.triggerToneFrequency));
    AddPropertyRow(rows, values, QStringLiteral("\"Trigger tone duration [ms]\",0,0,1,1,2,5,0"),
                   QuotedNumber(w.triggerToneDuration));
    AddPropertyRow(rows, values, QStringLiteral("\"Trigger-Signal delay [ms]\",0,0,1,1,2,5,0"), QuotedNumber(w.triggerDelay));
    AddPropertyRow(rows, values, QStringLiteral("\"Loop mode\",6,1,0,0"), Switch + Whole(w.loopMode));
    AddPropertyRow(rows, values, EndRow);
}

// Rows start at 1 because the heading takes 0. Fields of w that have no row here, such as the
// start and stop frequencies, are left untouched.
void ReadSweepSheet(const QStringList &lines, sweepdata &w)
{
    ReadPropertyDouble(lines, 1, w.preSilence);
    ReadPropertyDouble(lines, 2, w.postSilence);
    ReadPropertyInt(lines, 3, 0, 1, w.triggerTone);
    ReadPropertyDouble(lines, 4, w.triggerToneFrequency);
    ReadPropertyDouble(lines, 5, w.triggerToneDuration);
    ReadPropertyDouble(lines, 6, w.triggerDelay);
    ReadPropertyInt(lines, 7, 0, 1, w.loopMode);
}
