/*
 * Turns the sweep settings into the rows of a property list and turns edited value lines back into
 * settings. The two functions share no state, only row positions: BuildSineList fixes the order of
 * the rows, and ReadSineList fetches each value by its index. A row added, dropped or moved in one
 * therefore needs the same change in the other. Subkind 2 and the calibrated-output flag change
 * what rows 9 to 12 mean, so both calls need the same two values.
 */
#include "instruments/sine/Sineproperties.h"

#include "dsp/Utilities.h"
#include "framework/Propertyrows.h"
#include "framework/Propertyvalueline.h"

void BuildSineList(int subkind, const SineListValues &v, const QString &startModeChoices, const QStringList &linkable,
                   QStringList &rows, QStringList &values)
{
    // The rows are appended, so old content would shift every index that ReadSineList relies on.
    rows.clear();
    values.clear();
    const bool impedance = subkind != 2;
    AddPropertyRow(rows, values, QStringLiteral("\"Settings\",17,0,0,0"));
    AddPropertyRow(rows, values, QStringLiteral("\"Name\",5,0,0,1"), QuotedText(v.name));
    AddPropertyRow(rows, values, QStringLiteral("\"Title\",3,0,1,1"), QuotedText(v.title));
    // The index is glued straight onto the choices, so startModeChoices has to end with a comma,
    // as "Internal,External," does in the next row.
    AddPropertyRow(rows, values, QStringLiteral("\"Start Mode\",1,0,0,0"), startModeChoices + QString::number(v.startMode));
    AddPropertyRow(rows, values, QStringLiteral("\"Stimulus Source\",1,0,0,0"),
                   QStringLiteral("Internal,External,") + QString::number(v.stimulusSource));
    // "None" comes first, then the linkable names; the current name follows the last comma as the
    // selected value.
    QString linked = QStringLiteral("\"None\",");
    for (const QString &name : linkable)
        linked += QuotedText(name) + u',';
    AddPropertyRow(rows, values, QStringLiteral("\"Linked Intrument\",2,0,1,1"), linked + QuotedText(v.linkedName));
    AddPropertyRow(rows, values, QStringLiteral("\"Resolution\",1,0,0,0"),
                   QStringLiteral("\"1/12 oct.\",\"1/24 oct.\",\"1/48 oct.\",") + QString::number(v.resolution));
    AddPropertyRow(rows, values, QStringLiteral("\"Frequency Min. [Hz]\",0,0,1,1,2,5,0"), QuotedNumber(v.startFrequency));
    AddPropertyRow(rows, values, QStringLiteral("\"Frequency Max. [Hz]\",0,0,1,1,2,5,0"), QuotedNumber(v.stopFrequency));
    // Either branch adds exactly one row, so this is row 9 in both cases. The calibrated row
    // carries the raw mixer level as its value and the calibration factor in its description.
    if (v.outputCalibrated)
        AddPropertyRow(rows, values,
                       QStringLiteral("\"Output Level [Vrms]\",15,1,0,1,3,0,5,") + QuotedNumber(v.outputCalibrationValue),
                       FloatToText(v.outputMixerLevel));
    else
        AddPropertyRow(rows, values, QStringLiteral("\"Output Level [dBFS]\",8,0,0,1,0,-100,0"),
                       FloatToText(v.outputLevelDbfs));
    // Both branches add three rows, 10 to 12, which keeps the closing rows at 13 to 17 for every
    // subkind.
    if (impedance) {
        AddPropertyRow(rows, values, QStringLiteral("\"Unit of meas\",1,1,1,0"), QStringLiteral("Ohm,") + QString::number(v.scaling));
        AddPropertyRow(rows, values, QStringLiteral("\"Ref. Channel\",1,0,0,0"), QStringLiteral("ChA,ChB,") + QString::number(v.channel));
        AddPropertyRow(rows, values, QStringLiteral("\"Ref. Resist. [Ohm]\",0,0,0,1,2,1,0"),
                       QuotedNumber(v.referenceResistor));
    } else {
        AddPropertyRow(rows, values, QStringLiteral("\"Meas. unit\",1,1,1,0"),
                       QStringLiteral("Ohm,dBV,dBu,dBSpl,") + QString::number(v.scaling));
        AddPropertyRow(rows, values, QStringLiteral("\"Mic-Input Ch\",1,0,0,0"), QStringLiteral("ChA,ChB,") + QString::number(v.channel));
        AddPropertyRow(rows, values, QStringLiteral("\"Mic-Input correction\",7,0,0,0"),
                       QStringLiteral("\"Setup\",\"SetCompensation\""));
    }
    AddPropertyRow(rows, values, QStringLiteral("\"Options\",17,0,0,0"));
    AddPropertyRow(rows, values, QStringLiteral("\"Save stimulus\",7,0,0,0"),
                   QStringLiteral("\"Save stimulus to file\",\"SetSaveStimulus\""));
    AddPropertyRow(rows, values, QStringLiteral("\"Appearance\",7,0,0,0"), QStringLiteral("\"Setup\",\"SetAppearance\""));
    AddPropertyRow(rows, values, QStringLiteral("\"Ranges\",7,0,0,0"), QStringLiteral("\"Setup\",\"SetRanges\""));
    AddPropertyRow(rows, values, PropertyEndRow);
}

SineListValues ReadSineList(int subkind, const QStringList &lines, const SineListValues &current)
{
    // Starting from the current values means that whatever is refused or not read below stays as
    // it was.
    SineListValues v = current;
    ReadIdentityRows(lines, v.name, v.title, v.startMode);
    ReadPropertyInt(lines, 4, 0, 1, v.stimulusSource);
    const QString linked = PropertyTextAt(lines, 5);
    if (!linked.isEmpty())
        v.linkedName = linked;
    ReadPropertyInt(lines, 6, 0, 2, v.resolution);
    double start = v.startFrequency, stop = v.stopFrequency;
    ReadPropertyDouble(lines, 7, start);
    ReadPropertyDouble(lines, 8, stop);
    // A logarithmic sweep starts at 1 Hz at the lowest and stops above its start.
    if (start >= 1)
        v.startFrequency = start;
    // Compared with the start already settled above: with a current start of 10, an entered start
    // of 0.5 is dropped and a stop of 8 is then refused against 10.
    if (stop > v.startFrequency)
        v.stopFrequency = stop;
    // The flag comes from the current values, not from the lines, and decides whether row 9 is a
    // mixer level or dBFS. A level out of range is dropped, not clamped: 70000 leaves the old
    // mixer level.
    if (v.outputCalibrated) {
        double level = v.outputMixerLevel;
        ReadPropertyDouble(lines, 9, level);
        if (level >= 0 && level <= 65535)
            v.outputMixerLevel = level;
    } else {
        double level = v.outputLevelDbfs;
        ReadPropertyDouble(lines, 9, level);
        if (level >= -100 && level <= 0)
            v.outputLevelDbfs = level;
    }
    // The upper limit matches the choices offered: four units for subkind 2, Ohm alone otherwise.
    ReadPropertyInt(lines, 10, 0, subkind == 2 ? 3 : 0, v.scaling);
    ReadPropertyInt(lines, 11, 0, 1, v.channel);
    // For subkind 2 row 12 holds the microphone correction entry, which must not be read as a
    // resistance.
    if (subkind != 2) {
        double r = v.referenceResistor;
        ReadPropertyDouble(lines, 12, r);
        if (r > 0)
            v.referenceResistor = r;
    }
    return v;
}
