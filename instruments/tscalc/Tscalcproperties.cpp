/*
 * Translates between the calculator's values and the text lines of its property list and two
 * sheets, and formats the value list. Each Build function clears its two output lists and fills
 * them in step, one AddPropertyRow per row; the matching Read function picks the edited lines by
 * row number alone. Inserting or moving a row in a builder therefore means renumbering its reader.
 * Readers start from the current values and overwrite just what they accept. Nothing here keeps
 * state between calls except the constant caption tables, so the caller stores what comes back.
 */
#include "instruments/tscalc/Tscalcproperties.h"

#include "dsp/Utilities.h"
#include "framework/Plotkit.h"
#include "framework/Propertyrows.h"

#include <cmath>
#include <limits>

namespace {

// Takes the number of row when it is at least 0. A row that still shows the current value keeps it
// to the last bit (the text holds 15 digits): a computed Re stays recognisable as computed.
void ReadNonNegative(const QStringList &lines, int row, double &target)
{
    // Text equal to what the current value prints as counts as unedited, so the digits beyond the
    // printed ones are not rounded away.
    if (PropertyTextAt(lines, row) == FloatToText(target))
        return;
    // Parsed into a copy, so that a negative entry such as -3 is dropped and the target keeps its
    // old value.
    double v = target;
    if (ReadPropertyDouble(lines, row, v) && v >= 0)
        target = v;
}

// The choices come first and the current name last, as the selected value: candidates A1 and A2
// with A2 current give "None","A1","A2","A2". The current name is written even when no candidate
// carries it any more, so a link to an absent instrument is not lost from the row.
QString NameChoices(const QStringList &candidates, const QString &current)
{
    QString line = QStringLiteral("\"None\",");
    for (const QString &name : candidates)
        line += QuotedText(name) + u',';
    return line + QuotedText(current);
}

// Captions of the three rows one limit takes on the sheet, and the decimals of its minimum and
// maximum.
struct LimitRows {
    const char *check, *min, *max;
    int decimals;
};
// Indexed like the limits array, and ReportTSParameters pairs its checks with the same indexes.
// Reordering this table alone would put a caption over another parameter's limit.
const LimitRows LimitCaptions[TSCalculatorSettings::LimitCount] = {
    {"Re Limits Check", "Min Re [Ohm]", "Max Re [Ohm]", 2},
    {"Fs Limits Check", "Min Fs [Hz]", "Max Fs [Hz]", 2},
    {"Qms Limits Check", "Min Qms", "Max Qms", 2},
    {"Qes Limits Check", "Min Qes", "Max Qes", 2},
    {"Qts Limits Check", "Min Qts", "Max Qts", 2},
    {"Le Limits Check", "Min Le [mH]", "Max Le [mH]", 3},
};

}  // namespace

// The index is the position in the "Measurement method" choices of BuildTSCalculatorList. Any
// value other than 1 and 2 gets the added mass caption.
QString MethodParameterCaption(int method)
{
    switch (method) {
    case 1:
        return QStringLiteral("Known volume [l]");
    case 2:
        return QStringLiteral("Moving mass [g]");
    default:
        return QStringLiteral("Added mass [g]");
    }
}

// Rows 0, 4, 9 and 13 are section headings and 14 and 15 are buttons; ReadTSCalculatorList skips
// them, but they still count in its row numbers.
void BuildTSCalculatorList(const TSListValues &v, const QStringList &candidates, QStringList &rows,
                           QStringList &values)
{
    rows.clear();
    values.clear();
    AddPropertyRow(rows, values, QStringLiteral("\"Settings\",17,0,0,0"));
    AddPropertyRow(rows, values, QStringLiteral("\"Name\",5,0,0,1"), QuotedText(v.name));
    AddPropertyRow(rows, values, QStringLiteral("\"Title\",3,0,1,1"), QuotedText(v.title));
    AddPropertyRow(rows, values, QStringLiteral("\"Air temperature [c°]\",0,0,1,1,2,0,50"),
                   QuotedNumber(v.airTemperature));
    AddPropertyRow(rows, values, QStringLiteral("\"Base Thiele/Small measurement\",17,0,0,0"));
    AddPropertyRow(rows, values, QStringLiteral("\"Base meas. data\",2,0,1,1"),
                   NameChoices(candidates, v.baseMeasurementName));
    // A choice row ends with the index of the selected entry, here 0 or 1, where the name rows end
    // with the text itself.
    AddPropertyRow(rows, values, QStringLiteral("\"Voice coil dc res. meas.\",1,0,0,0"),
                   QStringLiteral("\"If don't provided\",\"Always\",") + QString::number(v.reMeasureMode));
    AddPropertyRow(rows, values, QStringLiteral("\"Voice coil dc res. [Ohm]\",0,0,1,1,3,0,100"), QuotedNumber(v.Re));
    AddPropertyRow(rows, values, QStringLiteral("\"Cone diameter [mm]\",0,0,1,1,2,0,0"), QuotedNumber(v.D));
    AddPropertyRow(rows, values, QStringLiteral("\"Full Thiele/Small measurement\",17,0,0,0"));
    AddPropertyRow(rows, values, QStringLiteral("\"Full meas.data\",2,0,1,1"),
                   NameChoices(candidates, v.fullMeasurementName));
    AddPropertyRow(rows, values, QStringLiteral("\"Measurement method\",1,1,1,0"),
                   QStringLiteral("\"Added mass\",\"Known volume\",\"Known Mms\",") +
                       QString::number(v.measurementMethod));
    // The caption depends on the method, the position does not: it is row 12 for all three. A
    // changed method shows its new caption once the list is built again.
    AddPropertyRow(rows, values, QuotedText(MethodParameterCaption(v.measurementMethod)) + QStringLiteral(",0,0,1,1,3,5,0"),
                   QuotedNumber(v.methodParameter));
    AddPropertyRow(rows, values, QStringLiteral("\"Options\",17,0,0,0"));
    AddPropertyRow(rows, values, QStringLiteral("\"Limits\",7,0,0,0"), QStringLiteral("\"Setup\",\"SetLimits\""));
    AddPropertyRow(rows, values, QStringLiteral("\"Appearance\",7,0,0,0"),
                   QStringLiteral("\"Setup\",\"SetAppearance\""));
    AddPropertyRow(rows, values, PropertyEndRow);
}

// Works on a copy of current and returns it, so the caller can compare old and new values before
// storing them.
TSListValues ReadTSCalculatorList(const QStringList &lines, const TSListValues &current)
{
    TSListValues v = current;
    // An emptied name is ignored and the old one stays.
    if (const QString name = PropertyTextAt(lines, 1); !name.isEmpty())
        v.name = name;
    // The title may be cleared, so the test is whether the line exists, not whether it has text.
    if (lines.size() > 2)
        v.title = PropertyTextAt(lines, 2);
    ReadPropertyDouble(lines, 3, v.airTemperature);
    // "None" is stored as ordinary text, like a chosen instrument's name; an empty line keeps the
    // current link.
    if (const QString base = PropertyTextAt(lines, 5); !base.isEmpty())
        v.baseMeasurementName = base;
    // The bounds 0 and 1 match the two choices of row 6, as 0 and 2 match the three of row 11.
    ReadPropertyInt(lines, 6, 0, 1, v.reMeasureMode);
    ReadNonNegative(lines, 7, v.Re);
    ReadNonNegative(lines, 8, v.D);
    if (const QString full = PropertyTextAt(lines, 10); !full.isEmpty())
        v.fullMeasurementName = full;
    ReadPropertyInt(lines, 11, 0, 2, v.measurementMethod);
    // One number serves all three methods and is not converted here: 10 entered as grams is 10
    // litres after a switch to known volume.
    ReadNonNegative(lines, 12, v.methodParameter);
    return v;
}

void BuildTSLimitsSheet(const std::array<ParameterLimit, TSCalculatorSettings::LimitCount> &limits,
                        QStringList &rows, QStringList &values)
{
    rows.clear();
    values.clear();
    AddPropertyRow(rows, values, QStringLiteral("\"Thiele-Small\",17,0,0"));
    // Limit i fills rows 1 + 3i to 3 + 3i, after the heading in row 0.
    for (int i = 0; i < TSCalculatorSettings::LimitCount; ++i) {
        const LimitRows &c = LimitCaptions[i];
        const ParameterLimit &l = limits[std::size_t(i)];
        AddPropertyRow(rows, values, QuotedText(QLatin1String(c.check)) + QStringLiteral(",6,0,0"),
                       QStringLiteral("Disabled,Enabled,") + QString::number(l.enabled));
        // The decimals go into the row description: 2 gives ",0,0,1,2,2,0", and Le with 3 gives
        // ",0,0,1,2,3,0".
        const QString number = QStringLiteral(",0,0,1,2,%1,0").arg(c.decimals);
        AddPropertyRow(rows, values, QuotedText(QLatin1String(c.min)) + number, QuotedNumber(l.min));
        AddPropertyRow(rows, values, QuotedText(QLatin1String(c.max)) + number, QuotedNumber(l.max));
    }
    AddPropertyRow(rows, values, PropertyEndRow);
}

void ReadTSLimitsSheet(const QStringList &lines, std::array<ParameterLimit, TSCalculatorSettings::LimitCount> &limits)
{
    for (int i = 0; i < TSCalculatorSettings::LimitCount; ++i) {
        ParameterLimit &l = limits[std::size_t(i)];
        // For Qes, i = 3: the check is row 10, the minimum row 11 and the maximum row 12.
        const int row = 1 + 3 * i;
        // Starts from the current flag, so an unreadable line writes the same flag back.
        int enabled = l.enabled;
        ReadPropertyInt(lines, row, 0, 1, enabled);
        l.enabled = enabled;
        ReadPropertyDouble(lines, row + 1, l.min);
        ReadPropertyDouble(lines, row + 2, l.max);
    }
}

void BuildTSAppearanceSheet(const TSCalculatorSettings &s, QStringList &rows, QStringList &values)
{
    rows.clear();
    values.clear();
    AddPropertyRow(rows, values, QStringLiteral("\"Apparence\",17,0,0,0"));
    // Name, style and size share this one row, so the colours are rows 2 and 3 for
    // ReadTSAppearanceSheet.
    AddPropertyRow(rows, values, QStringLiteral("\"Font Type\",10,0,1,0"),
                   FontPropertyLine(s.fontName, s.fontStyle, s.fontSize));
    AddPropertyRow(rows, values, QStringLiteral("\"Font Color\",9,0,1,0"), QString::number(s.fontColor));
    AddPropertyRow(rows, values, QStringLiteral("\"Background Color\",9,0,1,0"),
                   QString::number(s.backgroundColor));
    AddPropertyRow(rows, values, PropertyEndRow);
}

void ReadTSAppearanceSheet(const QStringList &lines, TSCalculatorSettings &s)
{
    ReadPropertyFont(lines, 1, s.fontName, s.fontStyle, s.fontSize);
    // Colours are whole numbers, the system colours negative.
    ReadPropertyInt(lines, 2, std::numeric_limits<int>::min(), std::numeric_limits<int>::max(), s.fontColor);
    ReadPropertyInt(lines, 3, std::numeric_limits<int>::min(), std::numeric_limits<int>::max(),
                    s.backgroundColor);
}

// Entry i labels entry i of TSValueTexts; both lists have to stay TSValueRowCount long and in the
// same order.
const QStringList &TSValueCaptions()
{
    // Built on the first call and kept, so the returned reference stays valid for later callers.
    static const QStringList captions{
        QStringLiteral("Manufacturer"),
        QStringLiteral("Model"),
        QStringLiteral("Serial Number"),
        QStringLiteral("Lot Number"),
        QStringLiteral("Measure Author"),
        QStringLiteral("Measure Date"),
        QStringLiteral("Voice coil DC resistance (Re)"),
        QStringLiteral("Cone diameter (D)"),
        QStringLiteral("Piston area (Sd)"),
        QStringLiteral("Free air resonance frequency (Fs)"),
        QStringLiteral("Max. impedance modulus (Zmax)"),
        QStringLiteral("Min. impedance modulus (Zmin)"),
        QStringLiteral("Mechanical Q factor (Qms)"),
        QStringLiteral("Electrical Q factor (Qes)"),
        QStringLiteral("Total Q factor (Qts)"),
        QStringLiteral("Equivalent acoustic volume (Vas)"),
        QStringLiteral("Mechanical moving mass (Mms)"),
        QStringLiteral("Souspension mechanical compliance (Cms)"),
        QStringLiteral("Res"),
        QStringLiteral("Lces"),
        QStringLiteral("Cmes"),
        QStringLiteral("Voice coil 1KHz inductance (Le1K)"),
        QStringLiteral("Force factor (BxL)"),
        QStringLiteral("Reference efficency (noref)"),
        QStringLiteral("SPL 1W/1m (SPL)"),
    };
    return captions;
}

// Numbers are printed as they are, without scaling, so the parameters must already be in the units
// of the pictures: D in mm, Vas in litres, Mms in grams, Le1K in mH.
QStringList TSValueTexts(const mset &set, const TSParameters &p)
{
    const QChar separator = LocaleDecimalSeparator();
    auto f = [separator](double value, const char16_t *picture) {
        return FormatPicture(value, QStringView(picture), separator);
    };
    return {
        set.manufacturer,
        set.model,
        set.serialNumber,
        set.lotNumber,
        set.author,
        set.date,
        f(p.Re, u"#0.00 Ohm"),
        f(p.D, u"#0.000 mm"),
        f(p.Sd, u"#0.0000 m²"),
        f(p.Fs, u"#0.00 Hz"),
        f(p.Zmax, u"#0.00 Ohm"),
        f(p.Zmin, u"#0.00 Ohm"),
        f(p.Qms, u"#0.000"),
        f(p.Qes, u"#0.000"),
        f(p.Qts, u"#0.000"),
        f(p.Vas, u"#0.000 l"),
        f(p.Mms, u"#0.000 g"),
        f(p.Cms, u"#0.000 mm/N"),
        f(p.Res, u"#0.000 Ohm"),
        f(p.Lces, u"#0.000 mH"),
        f(p.Cmes, u"#0.000 µF"),
        f(p.Le1K, u"#0.000 mH"),
        f(p.BxL, u"#0.000 T/m"),
        f(p.noref, u"#0.000 %"),
        f(p.SPL, u"#0.000 dB"),
    };
}
