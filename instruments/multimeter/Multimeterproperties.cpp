/*
 * Translates the multimeter's settings to and from the text rows of its property window, and reads
 * and writes the part of them kept in the configuration. BuildMeterList and ReadMeterList are a
 * pair: the first lays out the rows for a subkind, the second finds the values again purely by
 * position, so a row added, moved or dropped in one must change in the other. The same holds for
 * the limits and appearance sheets. The sheet builders clear both lists before filling them, and
 * the readers work on settings the caller already holds.
 */
#include "instruments/multimeter/Multimeterproperties.h"

#include "dsp/Utilities.h"
#include "framework/Propertyrows.h"
#include "settings/Config.h"

#include <algorithm>
#include <array>

namespace {

const QString SettingsSection = QStringLiteral("Meter\\Settings");
const QString AppearanceSection = QStringLiteral("Meter\\Appearance");
// Choice texts end in a comma so that the chosen index can be appended directly: with 1 this
// becomes "Disabled","Enabled",1.
const QString Switch = QStringLiteral("\"Disabled\",\"Enabled\",");
const QString Integration = QStringLiteral("\"Fast (125 ms)\",\"Slow (1 s)\",\"Slowest (2 s)\",");
const QString SourceRow = QStringLiteral("\"Source Channel\",1,1,0,0");

QString Whole(int v)
{
    return QString::number(v);
}

// The order is that of the factors in MeterPrefixFactor, as the chosen position is stored as
// prefixIndex.
QString PrefixChoices(bool frequencyMeter)
{
    return QStringLiteral("\"Auto\",\"M (1E6)\",\"K (1E3)\",\"None\",\"m (1E-3)\",\"\u00b5 (1E-6)\",\"") +
           (frequencyMeter ? QStringLiteral("u") : QStringLiteral("n")) + QStringLiteral(" (1E-9)\",\"p (1E-12)\",");
}

// The unit choices of each subkind other than the LCR meter.
QStringList UnitChoices(int subkind)
{
    // The position in a list is the unitIndex, and subkind plus unitIndex is the key of the
    // reading in Multimeterplot.cpp, so entries must keep their order. A subkind that is not known
    // gives an empty list, which the callers allow for.
    switch (subkind) {
    case 10:
        return {QStringLiteral("Frequency [Hz]"), QStringLiteral("Frequency [Rpm]")};
    case 20:
        return {QStringLiteral("Voltage [Vrms]"), QStringLiteral("Voltage [dBV]"), QStringLiteral("Voltage [dBu]")};
    case 30:
        return {QStringLiteral("Lev [dBSpl]"), QStringLiteral("Lev [dB(A)]"), QStringLiteral("Lev [dB(C)]"),
                QStringLiteral("Leq [dB]"),    QStringLiteral("Leq [dB(A)]"), QStringLiteral("Leq [dB(C)]")};
    case 40:
        return {QStringLiteral("Distortion THD [%]"), QStringLiteral("Distortion THD [dB]"),
                QStringLiteral("Distortion THD+N [%]"), QStringLiteral("Distortion THD+N [dB]")};
    case 50:
        return {QStringLiteral("Phase [deg]"), QStringLiteral("Phase [Rad]")};
    default:
        if (subkind >= 60)
            return {QStringLiteral("Auto"), QStringLiteral("Resistance [Ohm]"), QStringLiteral("Inductance [H]"),
                    QStringLiteral("Capacitance [F]")};
        return {};
    }
}

QString ChoiceLine(const QStringList &choices)
{
    QString line;
    for (const QString &c : choices)
        line += QuotedText(c) + u',';
    return line;
}

// Integration rows restart a running meter: the block length changes.
QString IntegrationRow(int subkind)
{
    return subkind == 10 || subkind == 30 ? QStringLiteral("\"Integration Time\",1,1,1,0")
                                          : QStringLiteral("\"Integration Time\",1,1,0,0");
}

}  // namespace

// The factor multiplies the reading, so it is the inverse of the prefix: index 2, "K (1E3)", gives
// 1e-3 and turns 19997 Hz into 19.997. Index 0 gives 0, which MeterFaceOf takes as automatic, and
// so does an index outside the list.
double MeterPrefixFactor(int prefixIndex)
{
    static constexpr std::array<double, 8> factors{0, 1e-6, 1e-3, 1, 1e3, 1e6, 1e9, 1e12};
    return prefixIndex >= 0 && prefixIndex < 8 ? factors[std::size_t(prefixIndex)] : 0.0;
}

// Ends in a comma like the other choice texts, so the caller must append the chosen index.
QString LcrUnitChoices()
{
    return ChoiceLine(UnitChoices(60));
}

// Gives an empty text for an index outside the subkind's list, so a stale unitIndex cannot read
// past its end.
QString MeterUnitChoice(int subkind, int unitIndex)
{
    const QStringList choices = UnitChoices(subkind);
    return unitIndex >= 0 && unitIndex < choices.size() ? choices[unitIndex] : QString();
}

// The header is row 0 and the identity rows are 1 to 3. From row 4 the layout depends on the
// subkind: eight rows for an LCR meter, four for the others, and then the common rows, which so
// begin at 12 or at 8.
void BuildMeterList(int subkind, const MeterListValues &v, const QString &startModeChoices, QStringList &rows,
                    QStringList &values)
{
    const MultimeterSettings &s = v.settings;
    rows.clear();
    values.clear();
    AddPropertyRow(rows, values, QStringLiteral("\"Settings\",17,0,0"));
    AddPropertyRow(rows, values, QStringLiteral("\"Name\",5,0,0,1"), QuotedText(v.name));
    AddPropertyRow(rows, values, QStringLiteral("\"Title\",3,0,1,1"), QuotedText(v.title));
    AddPropertyRow(rows, values, QStringLiteral("\"Start Mode\",1,0,0,0"), startModeChoices + Whole(v.startMode));
    if (subkind >= 60) {
        AddPropertyRow(rows, values, QStringLiteral("\"Measurement Unit\",1,1,1,0"), LcrUnitChoices() + Whole(s.unitIndex));
        AddPropertyRow(rows, values, QStringLiteral("\"Mesurement Unit Prefix\",1,0,1,0"),
                       PrefixChoices(false) + Whole(s.prefixIndex));
        AddPropertyRow(rows, values, QStringLiteral("\"Meas.Freq Mode\",1,1,0,0,0,0,0,0,1,1,1"),
                       QStringLiteral("\"Auto\",\"Manual\",\"Off\",") + Whole(s.lcrFrequencyMode));
        AddPropertyRow(rows, values, QStringLiteral("\"Meas.Frequency [Hz]\",0,1,0,1,2,0,0"), QuotedNumber(s.lcrFrequency));
        AddPropertyRow(rows, values, QStringLiteral("\"Ref. Channel\",1,1,0,0"),
                       QStringLiteral("ChA,ChB,") + Whole(v.referenceChannel));
        AddPropertyRow(rows, values, QStringLiteral("\"Ref. Resist. [Ohm]\",0,0,0,1,2,1,0"),
                       QuotedNumber(s.referenceResistor));
        AddPropertyRow(rows, values, IntegrationRow(subkind), Integration + Whole(s.integrationIndex));
        // Either form fills one row, so the rows after it keep their places. They hold different
        // values, a whole number with the calibration in the row's definition or a level in dB, so
        // ReadMeterList must see the same outputCalibrated as this call.
        if (v.outputCalibrated)
            AddPropertyRow(rows, values,
                           QStringLiteral("\"Output Level [Vrms]\",15,0,0,1,3,0,5,") + QuotedNumber(v.calibrationValue),
                           Whole(s.lcrOutputLevel));
        else
            AddPropertyRow(rows, values, QStringLiteral("\"Output Level [dBFS]\",8,0,0,1,0,-100,0"),
                           FloatToText(v.outputLevelDb));
    } else {
        AddPropertyRow(rows, values, QStringLiteral("\"Meas.Unit\",1,0,1,0"),
                       ChoiceLine(UnitChoices(subkind)) + Whole(s.unitIndex));
        // The phase meter has its scale in the place where the others have the prefix, which keeps
        // the row count equal. The value appended is the angle itself, such as 90, not a position
        // in the list.
        if (subkind == 50)
            AddPropertyRow(rows, values, QStringLiteral("\"Phase Scale\",2,0,1,0"),
                           QStringLiteral("\"45\",\"90\",\"180\",") + Whole(s.phaseScale));
        else
            AddPropertyRow(rows, values, QStringLiteral("\"Mesurement Unit Prefix\",1,0,1,0"),
                           PrefixChoices(subkind == 10) + Whole(s.prefixIndex));
        AddPropertyRow(rows, values, SourceRow, QStringLiteral("\"Ch A\",\"Ch B\",") + Whole(s.sourceChannel));
        AddPropertyRow(rows, values, IntegrationRow(subkind), Integration + Whole(s.integrationIndex));
    }
    AddPropertyRow(rows, values, QStringLiteral("\"Statistical Dislplay\",6,0,1,0,0,0,0,0,1,0,0"),
                   Switch + Whole(s.statisticsDisplay));
    // The second text is the name of an invokable method of the form, so renaming StatsReset there
    // means changing it here. SetLimits and SetAppearance below are tied in the same way.
    AddPropertyRow(rows, values, QStringLiteral("\"Statistics Reset\",7,0,1,0"), QStringLiteral("\"Reset\",\"StatsReset\""));
    AddPropertyRow(rows, values, QStringLiteral("\"Bar Scale\",1,0,1,0"),
                   QStringLiteral("\"Linear\",\"Logarithmic\",") + Whole(s.barScale));
    AddPropertyRow(rows, values, QStringLiteral("\"High-Pass Filter [Hz]\",0,0,0,1,2,0,0"), QuotedNumber(s.highPassHz));
    AddPropertyRow(rows, values, QStringLiteral("\"Low-Pass Filter [Hz]\",0,0,0,1,2,0,0"), QuotedNumber(s.lowPassHz));
    AddPropertyRow(rows, values, QStringLiteral("\"Logging\",6,0,0,0"), Switch + Whole(s.logging));
    AddPropertyRow(rows, values, QStringLiteral("\"Log File Name\",1,0,0,0"),
                   QStringLiteral("\"Auto\",\"Manual\",") + Whole(s.logFileName));
    AddPropertyRow(rows, values, QStringLiteral("\"Limits\",7,0,1,0"), QStringLiteral("\"Setup\",\"SetLimits\""));
    AddPropertyRow(rows, values, QStringLiteral("\"Appearance\",7,0,1,0"), QStringLiteral("\"Setup\",\"SetAppearance\""));
    AddPropertyRow(rows, values, PropertyEndRow);
}

// Starts from a copy of the current values and replaces what the rows supply, so fields without a
// row, such as the limits and the colours, come back unchanged.
MeterListValues ReadMeterList(int subkind, const QStringList &lines, const MeterListValues &current)
{
    MeterListValues v = current;
    MultimeterSettings &s = v.settings;
    ReadIdentityRows(lines, v.name, v.title, v.startMode);
    // Rows 0 to 3 are the header, name, title and start mode. From here each read moves on by one
    // row in the order of BuildMeterList.
    int row = 4;
    if (subkind >= 60) {
        ReadPropertyInt(lines, row++, 0, 3, s.unitIndex);
        ReadPropertyInt(lines, row++, 0, 7, s.prefixIndex);
        ReadPropertyInt(lines, row++, 0, 2, s.lcrFrequencyMode);
        // Read into a copy so that a negative entry never reaches the settings. The index advances
        // in the first operand of the test, so the rows below stay aligned even when the value is
        // refused.
        double f = s.lcrFrequency;
        if (ReadPropertyDouble(lines, row++, f) && f >= 0)
            s.lcrFrequency = f;
        ReadPropertyInt(lines, row++, 0, 1, v.referenceChannel);
        // Must be above 0, unlike the frequency, which may be 0.
        double r = s.referenceResistor;
        if (ReadPropertyDouble(lines, row++, r) && r > 0)
            s.referenceResistor = r;
        ReadPropertyInt(lines, row++, 0, 2, s.integrationIndex);
        if (v.outputCalibrated) {
            ReadPropertyInt(lines, row++, 0, 65535, s.lcrOutputLevel);
        } else {
            // A level outside the range is moved to its nearest end, not refused: -120 becomes
            // -100 and 3 becomes 0.
            double db = v.outputLevelDb;
            if (ReadPropertyDouble(lines, row++, db))
                v.outputLevelDb = std::clamp(db, -100.0, 0.0);
        }
    } else {
        // The highest index follows from the list: three voltage units allow 0 to 2. The lower
        // bound of 0 covers an empty list, whose size less one would be -1.
        ReadPropertyInt(lines, row++, 0, std::max(0, int(UnitChoices(subkind).size()) - 1), s.unitIndex);
        if (subkind == 50) {
            // The range alone would let 100 through, so the entry goes into a copy first and is
            // stored only if it is one of the three scales offered.
            int scale = s.phaseScale;
            if (ReadPropertyInt(lines, row++, 45, 180, scale) && (scale == 45 || scale == 90 || scale == 180))
                s.phaseScale = scale;
        } else {
            ReadPropertyInt(lines, row++, 0, 7, s.prefixIndex);
        }
        ReadPropertyInt(lines, row++, 0, 1, s.sourceChannel);
        ReadPropertyInt(lines, row++, 0, 2, s.integrationIndex);
    }
    ReadPropertyInt(lines, row++, 0, 1, s.statisticsDisplay);
    ++row;  // the reset button
    ReadPropertyInt(lines, row++, 0, 1, s.barScale);
    // 0 is accepted for both filters; a negative entry leaves the old value in place.
    double hp = s.highPassHz, lp = s.lowPassHz;
    if (ReadPropertyDouble(lines, row++, hp) && hp >= 0)
        s.highPassHz = hp;
    if (ReadPropertyDouble(lines, row++, lp) && lp >= 0)
        s.lowPassHz = lp;
    ReadPropertyInt(lines, row++, 0, 1, s.logging);
    ReadPropertyInt(lines, row++, 0, 1, s.logFileName);
    // The Limits and Appearance rows are not read, as they are buttons whose sheets have readers
    // of their own.
    return v;
}

void BuildMeterLimitsSheet(int subkind, const MultimeterSettings &s, QStringList &rows, QStringList &values)
{
    // The captions carry the selected unit, for example "Min Voltage [dBV]". Limits are compared
    // with the reading in its base unit, not with the prefixed number: a limit of 50 mV is entered
    // as 0.05.
    const QString unit = MeterUnitChoice(subkind, s.unitIndex);
    rows.clear();
    values.clear();
    AddPropertyRow(rows, values, QStringLiteral("\"Limits\",17,0,0"));
    AddPropertyRow(rows, values, QStringLiteral("\"Value Check\",6,0,0"),
                   QStringLiteral("Disabled,Enabled,") + Whole(s.valueCheck));
    AddPropertyRow(rows, values, QStringLiteral("\"Min ") + unit + QStringLiteral("\",0,0,1,9,1,0"), QuotedNumber(s.lowLimit));
    AddPropertyRow(rows, values, QStringLiteral("\"Max ") + unit + QStringLiteral("\",0,0,1,9,1,0"), QuotedNumber(s.highLimit));
    AddPropertyRow(rows, values, PropertyEndRow);
}

void ReadMeterLimitsSheet(const QStringList &lines, MultimeterSettings &s)
{
    // Positions follow BuildMeterLimitsSheet, where row 0 is the header.
    ReadPropertyInt(lines, 1, 0, 1, s.valueCheck);
    ReadPropertyDouble(lines, 2, s.lowLimit);
    ReadPropertyDouble(lines, 3, s.highLimit);
}

// ReadMeterAppearanceSheet reads rows 1 to 6 by number, with the font at 5 between the colours, so
// this order is fixed.
void BuildMeterAppearanceSheet(const MultimeterSettings &s, QStringList &rows, QStringList &values)
{
    rows.clear();
    values.clear();
    AddPropertyRow(rows, values, QStringLiteral("\"Appearance\",17,0,0"));
    AddColorRow(rows, values, QStringLiteral("Background Color"), s.BackgroundColor);
    AddColorRow(rows, values, QStringLiteral("Bar Color"), s.MainBarColor);
    AddColorRow(rows, values, QStringLiteral("Statistic Bar Color"), s.StatisticBarColor);
    AddColorRow(rows, values, QStringLiteral("Bar Grid Color"), s.BarGridColor);
    AddPropertyRow(rows, values, QStringLiteral("\"Font\",10,0,1,0"), FontPropertyLine(s.DisplayFontName, s.DisplayFontStyle, 8));
    AddColorRow(rows, values, QStringLiteral("Font Color"), s.DisplayFontColor);
    AddPropertyRow(rows, values, PropertyEndRow);
}

void ReadMeterAppearanceSheet(const QStringList &lines, MultimeterSettings &s)
{
    ReadColorRow(lines, 1, s.BackgroundColor);
    ReadColorRow(lines, 2, s.MainBarColor);
    ReadColorRow(lines, 3, s.StatisticBarColor);
    ReadColorRow(lines, 4, s.BarGridColor);
    // The font row always carries a size, so it is read into a local variable and dropped; the
    // sheet shows 8 each time.
    qint32 size = 8;  // the display sizes its fonts to the window
    ReadPropertyFont(lines, 5, s.DisplayFontName, s.DisplayFontStyle, size);
    ReadColorRow(lines, 6, s.DisplayFontColor);
}

// Fills in just the fields that WriteMeterSettings stores, and resets the phase scale. Units,
// prefix, filters and limits keep what the caller's settings hold. Start mode and reference
// channel are separate arguments because they are not members of MultimeterSettings.
void ReadMeterSettings(MultimeterSettings &s, qint32 &startMode, qint32 &referenceChannel)
{
    const Config c;
    // A freshly constructed object supplies the defaults, so they are defined in one place, with
    // the struct.
    const MultimeterSettings d;
    startMode = c.ReadInteger(SettingsSection, QStringLiteral("StartMode"), 0);
    s.sourceChannel = c.ReadInteger(SettingsSection, QStringLiteral("SourceChannel"), d.sourceChannel);
    s.lcrOutputLevel = c.ReadInteger(SettingsSection, QStringLiteral("LCROutputLevel"), d.lcrOutputLevel);
    referenceChannel = c.ReadInteger(SettingsSection, QStringLiteral("ImpedanceReferenceChannel"), 0);
    s.referenceResistor = c.ReadFloat(SettingsSection, QStringLiteral("ImpedanceReferenceResistor"), d.referenceResistor);
    // The phase scale is not stored, so it starts at 180 whatever the settings held before.
    s.phaseScale = 180;
}

// The default font name is the caller's, not the one in the struct; the colours do take their
// defaults from there.
void ReadMeterAppearance(MultimeterSettings &s, const QString &fontName)
{
    const Config c;
    const MultimeterSettings d;
    const QString &a = AppearanceSection;
    s.BackgroundColor = c.ReadColor(a, QStringLiteral("BackgroundColor"), d.BackgroundColor);
    s.MainBarColor = c.ReadColor(a, QStringLiteral("MainBarColor"), d.MainBarColor);
    s.StatisticBarColor = c.ReadColor(a, QStringLiteral("StatisticBarColor"), d.StatisticBarColor);
    s.BarGridColor = c.ReadColor(a, QStringLiteral("BarGridColor"), d.BarGridColor);
    s.DisplayFontColor = c.ReadColor(a, QStringLiteral("DisplayFontColor"), d.DisplayFontColor);
    // The style flags are packed into one byte here and written back as an integer by
    // WriteMeterSettings.
    s.DisplayFontStyle = quint8(int(c.ReadFontStyle(a, QStringLiteral("DisplayFontStyle"), {})));
    s.DisplayFontName = c.ReadString(a, QStringLiteral("DisplayFontName"), fontName);
}

// Section and key names must match those in ReadMeterSettings and ReadMeterAppearance letter for
// letter, or a saved value is not found again and its default is used. One call stores both
// sections, while reading takes two.
void WriteMeterSettings(const MultimeterSettings &s, qint32 startMode, qint32 referenceChannel)
{
    const Config c;
    c.WriteInteger(SettingsSection, QStringLiteral("StartMode"), startMode);
    c.WriteInteger(SettingsSection, QStringLiteral("SourceChannel"), s.sourceChannel);
    c.WriteInteger(SettingsSection, QStringLiteral("LCROutputLevel"), s.lcrOutputLevel);
    c.WriteInteger(SettingsSection, QStringLiteral("ImpedanceReferenceChannel"), referenceChannel);
    c.WriteFloat(SettingsSection, QStringLiteral("ImpedanceReferenceResistor"), s.referenceResistor);
    const QString &a = AppearanceSection;
    c.WriteInteger(a, QStringLiteral("BackgroundColor"), s.BackgroundColor);
    c.WriteInteger(a, QStringLiteral("MainBarColor"), s.MainBarColor);
    c.WriteInteger(a, QStringLiteral("StatisticBarColor"), s.StatisticBarColor);
    c.WriteInteger(a, QStringLiteral("BarGridColor"), s.BarGridColor);
    c.WriteInteger(a, QStringLiteral("DisplayFontColor"), s.DisplayFontColor);
    c.WriteInteger(a, QStringLiteral("DisplayFontStyle"), s.DisplayFontStyle);
    c.WriteString(a, QStringLiteral("DisplayFontName"), s.DisplayFontName);
}
