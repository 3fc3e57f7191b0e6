/*
 * Turns the oscilloscope's settings into two parallel lists, row descriptors and value lines, and
 * turns edited value lines back into settings. The builders and readers share no row names: a
 * value is found by its row number alone, so the order of the add calls in a builder is the
 * contract its reader depends on. Inserting, removing or moving a row means renumbering the
 * matching reader and its ranges. The readers start from the settings they are given and overwrite
 * fields one at a time. The same choice texts serve the rows of both subkinds.
 */
#include "instruments/oscilloscope/Oscilloscopeproperties.h"

#include "framework/Propertyrows.h"
#include "framework/Propertyvalueline.h"

#include <climits>

namespace {

// The closing row that ends both the list and the appearance sheet; it carries no value, and no
// reader looks at it.
const QString EndRow = QStringLiteral("\"\",17,0,1");
const QString Switch = QStringLiteral("Off,On,");

// A choice value is the offered texts followed by the chosen index, so choices has to end with a
// comma. Switch with index 1 becomes Off,On,1.
QString Choice(const QString &choices, int index)
{
    return choices + QString::number(index);
}

}  // namespace

// Fourteen labels in the order of the timeBase index: 0 is 0.01 ms, 7 is 2 ms and 13 is 200 ms.
// ReadOscilloscopeList accepts 0 to 13, so a label added here needs a wider range there.
QString ScopeTimeBaseChoices()
{
    return QStringLiteral("\"0.01 ms\",\"0.02 ms\",\"0.05 ms\",\"0.1 ms\",\"0.2 ms\",\"0.5 ms\",\"1 ms\",\"2 ms\","
                          "\"5 ms\",\"10 ms\",\"20 ms\",\"50 ms\",\"100 ms\",\"200 ms\",");
}

// Fifteen labels in 1-2-5 steps, shared by channels A, B and math. Index 10 is 200 mV and 14 is 5
// V, the upper limit the reader applies to each level row.
QString ScopeLevelChoices()
{
    return QStringLiteral("\"0.1 mV\",\"0.2 mV\",\"0.5 mV\",\"1 mV\",\"2 mV\",\"5 mV\",\"10 mV\",\"20 mV\","
                          "\"50 mV\",\"100 mV\",\"200 mV\",\"500 mV\",\"1 V\",\"2 V\",\"5 V\",");
}

// Rows 0 to 4 are common to both subkinds; the branch then adds its own rows from row 5 on, and
// the closing rows follow. As nothing after the branch is read back, its length matters only to
// the readers' numbers inside it.
void BuildOscilloscopeList(int subkind, const OscilloscopeListValues &v, const QString &startModeChoices,
                           QStringList &rows, QStringList &values)
{
    rows.clear();
    values.clear();
    const OscilloscopeSettings &s = v.settings;
    // Adds a descriptor and its value together, which keeps rows and values the same length; a
    // heading passes no value.
    const auto add = [&](const char *descriptor, const QString &value = QString()) {
        AddPropertyRow(rows, values, QString::fromLatin1(descriptor), value);
    };
    add("\"Settings\",17,0,0");
    add("\"Name\",5,0,0,1", QuotedText(v.name));
    add("\"Title\",3,0,1,1", QuotedText(v.title));
    add("\"Start Mode\",1,0,0,0", Choice(startModeChoices, v.startMode));
    add("\"Time Base\",1,1,1,0", Choice(ScopeTimeBaseChoices(), s.timeBase));
    const QString autoButton = QStringLiteral("\"Auto\",\"AutoPosition\"");
    // X-Y offers no trigger, cursor, math or channel on/off rows. Its row 5 is therefore the
    // inversion of channel A, where Y-T has the trigger source.
    if (subkind == 2) {
        add("\"Ch A Inverse\",6,0,1,0", Choice(Switch, s.chAInverse));
        add("\"Ch A Level [V/div]\",1,0,1,0", Choice(ScopeLevelChoices(), s.chALevel));
        add("\"Ch B Inverse\",6,0,1,0", Choice(Switch, s.chBInverse));
        add("\"Ch B Level [V/div]\",1,0,1,0", Choice(ScopeLevelChoices(), s.chBLevel));
        add("\"Ch Auto Position\",7,0,1,0", autoButton);
    } else {
        add("\"Trigger\",1,0,1,0", Choice(QStringLiteral("\"Off\",\"Ch A\",\"Ch B\",\"Math\","), s.triggerSource));
        add("\"Trigger Slope\",1,0,1,0", Choice(QStringLiteral("\"Falling\",\"Rising\","), s.triggerSlope));
        // The only plain number in the list. The limits 1 and 100 at the end of the descriptor
        // match the range the reader enforces on row 7.
        add("\"Trigger Threshold\",8,0,1,0,0,1,100", QString::number(s.triggerThreshold));
        add("\"Ch Position Sel.\",1,0,1,0",
            Choice(QStringLiteral("\"Off\",\"Ch A\",\"Ch B\",\"Ch Math\","), s.positionSelect));
        // A button takes row 9 here, which is why the reader goes from row 8 straight to row 10.
        add("\"Ch Auto Position\",7,0,1,0", autoButton);
        add("\"Ch A\",6,0,1,0", Choice(Switch, s.chAOn));
        add("\"Ch A Inverse\",6,0,1,0", Choice(Switch, s.chAInverse));
        add("\"Ch A Level [V/div]\",1,0,1,0", Choice(ScopeLevelChoices(), s.chALevel));
        add("\"Ch B\",6,0,1,0", Choice(Switch, s.chBOn));
        add("\"Ch B Inverse\",6,0,1,0", Choice(Switch, s.chBInverse));
        add("\"Ch B Level [V/div]\",1,0,1,0", Choice(ScopeLevelChoices(), s.chBLevel));
        add("\"Ch Math\",1,0,1,0",
            Choice(QStringLiteral("\"Off\",\"A+B\",\"B+A\",\"A-B\",\"B-A\",\"A*B\",\"B*A\","), s.mathOperation));
        add("\"Ch Math Inverse\",6,0,1,0", Choice(Switch, s.mathInverse));
        add("\"Ch Math Level [V/div]\",1,0,1,0", Choice(ScopeLevelChoices(), s.mathLevel));
        add("\"Cursor Mode\",1,0,1,0",
            Choice(QStringLiteral("\"None\",\"Ch A\",\"Ch B\",\"Ch Math\",\"Ch A Ch B Ch Math\","), s.cursorMode));
    }
    add("\"Options\",17,0,0");
    add("\"Appearance\",7,0,0,0", QStringLiteral("\"Setup\",\"SetAppearance\""));
    AddPropertyRow(rows, values, EndRow);
}

OscilloscopeListValues ReadOscilloscopeList(int subkind, const QStringList &lines,
                                            const OscilloscopeListValues &current)
{
    // Begins as a copy of current, so fields without a row, such as the channel positions and the
    // appearance, come through unchanged.
    OscilloscopeListValues v = current;
    OscilloscopeSettings &s = v.settings;
    // An empty name keeps the current one, while an empty title is accepted as long as its row
    // exists.
    const QString name = PropertyValueLine::Value(PropertyLineAt(lines, 1));
    if (!name.isEmpty())
        v.name = name;
    if (lines.size() > 2)
        v.title = PropertyValueLine::Value(PropertyLineAt(lines, 2));
    ReadPropertyInt(lines, 3, 0, 2, v.startMode);
    ReadPropertyInt(lines, 4, 0, 13, s.timeBase);
    // X-Y returns before the Y-T rows are read, because the same row numbers mean other settings
    // there: row 6 is a level of 0 to 14 here but a trigger slope of 0 or 1 below.
    if (subkind == 2) {
        ReadPropertyInt(lines, 5, 0, 1, s.chAInverse);
        ReadPropertyInt(lines, 6, 0, 14, s.chALevel);
        ReadPropertyInt(lines, 7, 0, 1, s.chBInverse);
        ReadPropertyInt(lines, 8, 0, 14, s.chBLevel);
        return v;
    }
    ReadPropertyInt(lines, 5, 0, 3, s.triggerSource);
    ReadPropertyInt(lines, 6, 0, 1, s.triggerSlope);
    ReadPropertyInt(lines, 7, 1, 100, s.triggerThreshold);
    ReadPropertyInt(lines, 8, 0, 3, s.positionSelect);
    ReadPropertyInt(lines, 10, 0, 1, s.chAOn);
    ReadPropertyInt(lines, 11, 0, 1, s.chAInverse);
    ReadPropertyInt(lines, 12, 0, 14, s.chALevel);
    ReadPropertyInt(lines, 13, 0, 1, s.chBOn);
    ReadPropertyInt(lines, 14, 0, 1, s.chBInverse);
    ReadPropertyInt(lines, 15, 0, 14, s.chBLevel);
    ReadPropertyInt(lines, 16, 0, 6, s.mathOperation);
    ReadPropertyInt(lines, 17, 0, 1, s.mathInverse);
    ReadPropertyInt(lines, 18, 0, 14, s.mathLevel);
    ReadPropertyInt(lines, 19, 0, 4, s.cursorMode);
    return v;
}

void BuildScopeAppearanceSheet(const OscilloscopeSettings &s, QStringList &rows, QStringList &values)
{
    rows.clear();
    values.clear();
    const auto add = [&](const char *descriptor, const QString &value = QString()) {
        AddPropertyRow(rows, values, QString::fromLatin1(descriptor), value);
    };
    // Colours, widths and pen styles all travel as plain decimal numbers.
    const auto number = [](int n) { return QString::number(n); };
    add("\"Appearance\",17,0,0,0");
    add("\"Frame Color\",9,0,1,0", number(s.frameColor));
    add("\"Background Color\",9,0,1,0", number(s.backgroundColor));
    add("\"Grid Color\",9,0,1,0", number(s.gridLineColor));
    add("\"Grid Size\",12,0,1,0,0,1", number(s.gridLineWidth));
    add("\"Grid Style\",11,0,1,0", number(s.gridLineStyle));
    add("\"Font\",10,0,1,0", FontPropertyLine(s.fontName, s.fontStyle, s.fontSize));
    add("\"Font Color\",9,0,1,0", number(s.fontColor));
    add("\"Ch-A Line Color\",9,0,1,0", number(s.chAColor));
    add("\"Ch-A Line Size\",12,0,0,1,0,1", number(s.chALineWidth));
    add("\"Ch-A Line Style\",11,0,1,0", number(s.chALineStyle));
    add("\"Ch-B Line Color\",9,0,1,0", number(s.chBColor));
    add("\"Ch-B Line Size\",12,0,1,0,0,1", number(s.chBLineWidth));
    add("\"Ch-B Line Style\",11,0,1,0", number(s.chBLineStyle));
    add("\"Ch-Math Line Color\",9,0,1,0", number(s.mathColor));
    add("\"Ch-Math Line Size\",12,0,1,0,0,1", number(s.mathLineWidth));
    add("\"Ch-Math Line Style\",11,0,1,0", number(s.mathLineStyle));
    add("\"Cursor Line Color\",9,0,1,0", number(s.cursorColor));
    add("\"Cursor Line Size\",12,0,1,0,0,1", number(s.cursorLineWidth));
    add("\"Cursor Line Style\",11,0,1,0", number(s.cursorLineStyle));
    AddPropertyRow(rows, values, EndRow);
}

// Row 0 is the heading. Each pen takes three consecutive rows in the order colour, width, style,
// so channel A at row 8 fills rows 8, 9 and 10 and channel B follows at 11.
void ReadScopeAppearanceSheet(const QStringList &lines, OscilloscopeSettings &s)
{
    constexpr int MaxWidth = 100;
    // The full int range means no colour number is turned away for its size.
    const auto colour = [&](int row, TColor &c) { ReadPropertyInt(lines, row, INT_MIN, INT_MAX, c); };
    // A line's colour, width and style in three rows from row on.
    const auto line = [&](int row, TColor &c, qint32 &width, quint8 &style) {
        colour(row, c);
        ReadPropertyInt(lines, row + 1, 0, MaxWidth, width);
        ReadPropertySmall(lines, row + 2, 0, 255, style);
    };
    colour(1, s.frameColor);
    colour(2, s.backgroundColor);
    line(3, s.gridLineColor, s.gridLineWidth, s.gridLineStyle);
    // One row carries font name, style and size together, so the font colour comes directly after
    // it in row 7.
    ReadPropertyFont(lines, 6, s.fontName, s.fontStyle, s.fontSize);
    colour(7, s.fontColor);
    line(8, s.chAColor, s.chALineWidth, s.chALineStyle);
    line(11, s.chBColor, s.chBLineWidth, s.chBLineStyle);
    line(14, s.mathColor, s.mathLineWidth, s.mathLineStyle);
    line(17, s.cursorColor, s.cursorLineWidth, s.cursorLineStyle);
}
