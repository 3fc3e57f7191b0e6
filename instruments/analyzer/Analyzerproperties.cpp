/*
 * Turns the analyzer's settings into the text rows of the property window and its sheets, and the
 * edited value lines back into settings. The list, appearance and ranges builders clear both
 * output lists and append rows in a fixed order; the matching reader picks values by row number,
 * counted from 0 with the heading as row 0. Only that order ties the two together, so adding,
 * moving or removing a row in a builder means renumbering its reader. The readers look at single
 * values; whether a minimum lies below its maximum is left to the caller.
 */
#include "instruments/analyzer/Analyzerproperties.h"

#include "dsp/Utilities.h"
#include "framework/Propertyrows.h"
#include "framework/Propertyvalueline.h"

#include <climits>
#include <cmath>
#include <optional>

namespace {

const QString &EndRow = PropertyEndRow;
// Choice texts end with a comma because the current value is appended as the last item: with
// length 4096 the value line reads "1024,...,131072,4096".
const QString FftChoices = QStringLiteral("1024,2048,4096,8192,16384,32768,65536,131072,");
const QString AverageChoices = QStringLiteral(
    "1,2,3,4,5,6,7,8,9,10,20,30,40,50,60,70,80,90,100,200,300,400,500,1000,2000,3000,4000,5000,");

}  // namespace

// A power of two has a single bit set, so n & (n - 1) clears it and leaves 0: 4096 & 4095 is 0,
// while 5000 & 4999 is 4992 and is refused. The lower bound also keeps out 0 and negative numbers,
// which the bit test alone would not reliably do.
bool IsAnalyzerFftSize(int n)
{
    return n >= 1024 && n <= 131072 && (n & (n - 1)) == 0;
}

// Row numbers are the contract with ReadAnalyzerList: Name is row 1, FFT length row 4, Scaling row
// 12. Headings and button rows take a number too, so they cannot be dropped without shifting what
// follows.
void BuildAnalyzerList(int subkind, const AnalyzerListValues &v, const QString &startModeChoices,
                       QStringList &rows, QStringList &values)
{
    rows.clear();
    values.clear();
    AddPropertyRow(rows, values, QStringLiteral("\"Settings\",17,0,0,0"));
    AddPropertyRow(rows, values, QStringLiteral("\"Name\",5,0,0,1"), QuotedText(v.name));
    AddPropertyRow(rows, values, QStringLiteral("\"Title\",3,0,1,1"), QuotedText(v.title));
    // The number is appended directly, so startModeChoices has to bring its own trailing comma, as
    // the fixed choice texts here do.
    AddPropertyRow(rows, values, QStringLiteral("\"Start Mode\",1,0,0,0"), startModeChoices + QString::number(v.startMode));
    AddPropertyRow(rows, values, QStringLiteral("\"FFT Lenght\",2,1,1,0"), FftChoices + QString::number(v.fftSize));
    AddPropertyRow(rows, values, QStringLiteral("\"Average mode\",1,1,1,0"),
        QStringLiteral("Exponential,Linear,") + QString::number(v.averagingMode));
    AddPropertyRow(rows, values, QStringLiteral("\"Averages Number\",2,1,1,0"), AverageChoices + QString::number(v.averageNumber));
    // A button row carries a caption and a method name instead of a setting. ReadAnalyzerList
    // therefore skips rows 7 and 9.
    AddPropertyRow(rows, values, QStringLiteral("\"Average Reset\",7,0,1,0"), QStringLiteral("\"Reset\",\"AverageReset\""));
    AddPropertyRow(rows, values, QStringLiteral("\"Channels Mode\",1,0,1,0"),
        QStringLiteral("\"None\",\"ChA\",\"ChB\",\"ChA ChB\",\"ChA+ChB\",\"ChA-ChB\",\"ChB-ChA\",\"ChA/ChB\","
                       "\"ChB/ChA\",") +
            QString::number(v.channelsMode));
    AddPropertyRow(rows, values, QStringLiteral("\"Mic-Input correction\",7,0,0,0"),
        QStringLiteral("\"Setup\",\"SetCompensation\""));
    AddPropertyRow(rows, values, QStringLiteral("\"Time Window\",1,0,1,0"),
        QStringLiteral("Rectangular,Hamming,Hann,Blackman,Bartlett,Blackman-Harris,Flat-Top,") +
            QString::number(v.timeWindow));
    AddPropertyRow(rows, values, QStringLiteral("\"Frequency Weighting\",1,0,1,0"),
        QStringLiteral("\"None\",\"A Weight\",\"B Weight\",\"C Weight\",") + QString::number(v.frequencyWeight));
    AddPropertyRow(rows, values, QStringLiteral("\"Scaling\",1,0,1,0"),
        QStringLiteral("Ohm,dBV,dBu,dBSpl,") + QString::number(v.magnitudeUnit));
    // The RTA's extra row comes after the last setting both subkinds share, so rows 1 to 12 mean
    // the same for both. For the narrowband analyzer row 13 is the "Options" heading.
    if (subkind == 2)
        AddPropertyRow(rows, values, QStringLiteral("\"Octaves Resolution\",1,1,1,0"),
            QStringLiteral("1/1,1/3,") + QString::number(v.octaveResolution));
    AddPropertyRow(rows, values, QStringLiteral("\"Options\",17,0,0"));
    AddPropertyRow(rows, values, QStringLiteral("\"Appearance\",7,0,0,0"), QStringLiteral("\"Setup\",\"SetAppearance\""));
    AddPropertyRow(rows, values, QStringLiteral("\"Ranges\",7,0,0,0"), QStringLiteral("\"Setup\",\"SetRanges\""));
    AddPropertyRow(rows, values, EndRow);
}

// Works on a copy of current, so a line that cannot be read leaves that one setting as it was and
// the others still take effect.
AnalyzerListValues ReadAnalyzerList(int subkind, const QStringList &lines, const AnalyzerListValues &current)
{
    AnalyzerListValues v = current;
    // An empty name is ignored and the old one stays, whereas the title below may be cleared.
    const QString name = PropertyValueLine::Value(PropertyLineAt(lines, 1));
    if (!name.isEmpty())
        v.name = name;
    // An empty title is a valid edit, so emptiness cannot signal a missing line; the list size
    // does that instead.
    if (lines.size() > 2)
        v.title = PropertyValueLine::Value(PropertyLineAt(lines, 2));
    ReadPropertyInt(lines, 3, 0, 2, v.startMode);
    // Read into a local first, because the numeric range alone would let 5000 through. The setting
    // changes only when the length is also a power of two.
    int fft = v.fftSize;
    ReadPropertyInt(lines, 4, 1024, 131072, fft);
    if (IsAnalyzerFftSize(fft))
        v.fftSize = fft;
    ReadPropertyInt(lines, 5, 0, 1, v.averagingMode);
    // The range decides here, not the offered list: 15 lies within 1 to 5000 and is taken although
    // it is not among the choices.
    ReadPropertyInt(lines, 6, 1, 5000, v.averageNumber);
    ReadPropertyInt(lines, 8, 0, 8, v.channelsMode);
    ReadPropertyInt(lines, 10, 0, 6, v.timeWindow);
    ReadPropertyInt(lines, 11, 0, 3, v.frequencyWeight);
    ReadPropertyInt(lines, 12, 0, 3, v.magnitudeUnit);
    if (subkind == 2)
        ReadPropertyInt(lines, 13, 0, 4, v.octaveResolution);
    return v;
}

void BuildAppearanceSheet(const AnalyzerSettings &s, QStringList &rows, QStringList &values)
{
    rows.clear();
    values.clear();
    // These helpers add the quotes and the row's type fields, so captions are passed as plain
    // Latin-1 text. Colours are written as decimal integers, the form the reader expects.
    const auto colour = [&](const char *caption, TColor c) {
        AddPropertyRow(rows, values, u'"' + QString::fromLatin1(caption) + QStringLiteral("\",9,0,1,0"), QString::number(c));
    };
    const auto size = [&](const char *caption, int width) {
        AddPropertyRow(rows, values, u'"' + QString::fromLatin1(caption) + QStringLiteral("\",12,0,1,0,0,1"),
            QString::number(width));
    };
    const auto style = [&](const char *caption, int penStyle) {
        AddPropertyRow(rows, values, u'"' + QString::fromLatin1(caption) + QStringLiteral("\",11,0,1,0"),
            QString::number(penStyle));
    };
    // A pen's three rows: "<name> Color", "<name> Size", "<name> Style".
    const auto pen = [&](const char *name, TColor c, int width, int penStyle) {
        // Each joined caption is a temporary that lives until its call returns, so the pointer
        // from constData() stays valid while the caption is converted.
        const QByteArray prefix(name);
        colour(QByteArray(prefix + " Color").constData(), c);
        size(QByteArray(prefix + " Size").constData(), width);
        style(QByteArray(prefix + " Style").constData(), penStyle);
    };
    AddPropertyRow(rows, values, QStringLiteral("\"Appearance\",17,0,0"));
    colour("Frame Color", s.frameColor);
    colour("Background Color", s.backgroundColor);
    pen("X Axis Grid", s.xAxisColor, s.xAxisLineWidth, s.xAxisLineStyle);
    pen("Y Axis Grid", s.yAxisColor, s.yAxisLineWidth, s.yAxisLineStyle);
    // The setting is an index into the choices, not the step count: 1 gives "5,10,1" and selects
    // 10.
    AddPropertyRow(rows, values, QStringLiteral("\"Y Axis Steps\",1,0,1,0"),
        QStringLiteral("5,10,") + QString::number(s.yAxisDivisionSteps));
    AddPropertyRow(rows, values, QStringLiteral("\"X Axis Font\",10,0,1,0"),
        FontPropertyLine(s.xAxisFontName, s.xAxisFontStyle, s.xAxisFontSize));
    colour("X Axis Font Color", s.xAxisFontColor);
    AddPropertyRow(rows, values, QStringLiteral("\"Y Axis Font\",10,0,1,0"),
        FontPropertyLine(s.yAxisFontName, s.yAxisFontStyle, s.yAxisFontSize));
    colour("Y Axis Font Color", s.yAxisFontColor);
    pen("Ch-A Line", s.chAColor, s.chALineWidth, s.chALineStyle);
    pen("Ch-B Line", s.chBColor, s.chBLineWidth, s.chBLineStyle);
    pen("Cursor Line", s.cursorColor, s.cursorLineWidth, s.cursorLineStyle);
    AddPropertyRow(rows, values, QStringLiteral("\"RTA Bands Style\",1,0,1,0"),
        QStringLiteral("Lines,Bands,") + QString::number(s.rtaBandsStyle));
    colour("Upper Lim. Line Color", s.upperLimitLineColor);
    colour("Lower Lim. Line Color", s.lowerLimitLineColor);
    size("Lim. Line Size", s.limitLineWidth);
    style("Lim. Line Style", s.limitLineStyle);
    colour("Lim. Point Color", s.limitSelectionDotColor);
    AddPropertyRow(rows, values, EndRow);
}

// Writes straight into s, field by field, so a caller whose settings are read by another thread
// must hold its lock for the whole call. Lines that cannot be read leave their fields alone.
void ReadAppearanceSheet(const QStringList &lines, AnalyzerSettings &s)
{
    constexpr int MaxWidth = 100;
    // The full int range is allowed, so negative colour values pass as well.
    const auto colour = [&](int row, TColor &c) { ReadPropertyInt(lines, row, INT_MIN, INT_MAX, c); };
    // A pen's colour, width and style in three rows from row on.
    const auto pen = [&](int row, TColor &c, int &width, auto &penStyle) {
        colour(row, c);
        ReadPropertyInt(lines, row + 1, 0, MaxWidth, width);
        // Styles are quint8 fields, which an int reference cannot bind to, hence the separate
        // reader; 0 to 255 is the whole range of that type.
        ReadPropertySmall(lines, row + 2, 0, 255, penStyle);
    };
    colour(1, s.frameColor);
    colour(2, s.backgroundColor);
    // A pen uses three rows, so this one covers 3 to 5 and the next starts at 6. The same step
    // leads from 14 to 17 and 20 for the channel and cursor lines.
    pen(3, s.xAxisColor, s.xAxisLineWidth, s.xAxisLineStyle);
    pen(6, s.yAxisColor, s.yAxisLineWidth, s.yAxisLineStyle);
    ReadPropertyInt(lines, 9, 0, 1, s.yAxisDivisionSteps);
    ReadPropertyFont(lines, 10, s.xAxisFontName, s.xAxisFontStyle, s.xAxisFontSize);
    colour(11, s.xAxisFontColor);
    ReadPropertyFont(lines, 12, s.yAxisFontName, s.yAxisFontStyle, s.yAxisFontSize);
    colour(13, s.yAxisFontColor);
    pen(14, s.chAColor, s.chALineWidth, s.chALineStyle);
    pen(17, s.chBColor, s.chBLineWidth, s.chBLineStyle);
    pen(20, s.cursorColor, s.cursorLineWidth, s.cursorLineStyle);
    ReadPropertyInt(lines, 23, 0, 1, s.rtaBandsStyle);
    colour(24, s.upperLimitLineColor);
    colour(25, s.lowerLimitLineColor);
    ReadPropertyInt(lines, 26, 0, MaxWidth, s.limitLineWidth);
    ReadPropertySmall(lines, 27, 0, 255, s.limitLineStyle);
    colour(28, s.limitSelectionDotColor);
}

// The subkind shifts the level rows: "Level Min. [dB]" is row 5 for the narrowband analyzer, after
// four plot and frequency rows, but row 1 for the RTA. ReadRangesSheet must be given the same
// subkind as this call.
void BuildRangesSheet(int subkind, const AnalyzerRanges &r, QStringList &rows, QStringList &values)
{
    rows.clear();
    values.clear();
    // The bounds text becomes the last fields of the row description and is not part of the value
    // line, so ReadRangesSheet never sees it.
    const auto number = [&](const char *caption, const char *bounds, double value) {
        AddPropertyRow(rows, values, u'"' + QString::fromLatin1(caption) + QStringLiteral("\",0,0,1,1,") + QLatin1String(bounds),
            QuotedNumber(value));
    };
    AddPropertyRow(rows, values, QStringLiteral("\"Ranges\",17,0,0"));
    if (subkind != 2) {
        AddPropertyRow(rows, values, QStringLiteral("\"Plot Mode\",1,0,1,0"),
            QStringLiteral("Magnitude,Phase,") + QString::number(r.plotMode));
        AddPropertyRow(rows, values, QStringLiteral("\"Frequency Axis\",1,0,1,0"),
            QStringLiteral("Linear,Logarithmic,") + QString::number(r.frequencyAxisLog));
        number("Frequency Min. [Hz]", "2,0,0", r.frequencyMin);
        number("Frequency Max. [Hz]", "2,0,0", r.frequencyMax);
    }
    number("Level Min. [dB]", "2,0,0", r.levelMindB);
    number("Level Max. [dB]", "2,0,0", r.levelMaxdB);
    number("Level Min. [dBSpl]", "2,0,0", r.levelMindBSpl);
    number("Level Max. [dBSpl]", "2,0,0", r.levelMaxdBSpl);
    if (subkind != 2) {
        number("Phase Min. [deg]", "1,-180,180", r.phaseMin);
        number("Phase Max. [deg]", "1,-180,180", r.phaseMax);
    }
    AddPropertyRow(rows, values, EndRow);
}

// For the RTA the plot mode, frequency and phase members come back as in current, so the caller
// can store the whole struct whatever the subkind. Pairs are not compared here: a minimum of 0
// with a maximum of -100 is returned as typed.
AnalyzerRanges ReadRangesSheet(int subkind, const QStringList &lines, const AnalyzerRanges &current)
{
    AnalyzerRanges r = current;
    if (subkind == 2) {
        ReadPropertyDouble(lines, 1, r.levelMindB);
        ReadPropertyDouble(lines, 2, r.levelMaxdB);
        ReadPropertyDouble(lines, 3, r.levelMindBSpl);
        ReadPropertyDouble(lines, 4, r.levelMaxdBSpl);
        return r;
    }
    ReadPropertyInt(lines, 1, 0, 1, r.plotMode);
    ReadPropertyInt(lines, 2, 0, 1, r.frequencyAxisLog);
    ReadPropertyDouble(lines, 3, r.frequencyMin);
    ReadPropertyDouble(lines, 4, r.frequencyMax);
    ReadPropertyDouble(lines, 5, r.levelMindB);
    ReadPropertyDouble(lines, 6, r.levelMaxdB);
    ReadPropertyDouble(lines, 7, r.levelMindBSpl);
    ReadPropertyDouble(lines, 8, r.levelMaxdBSpl);
    ReadPropertyDouble(lines, 9, r.phaseMin);
    ReadPropertyDouble(lines, 10, r.phaseMax);
    return r;
}

// Passes on to the overload in the global namespace that takes a text as an additional first
// argument; the differing argument count keeps this from calling itself.
void BuildCorrectionSheet(const AnalyzerCorrection &c, QStringList &rows, QStringList &values)
{
    ::BuildCorrectionSheet(QStringLiteral("Mic-Input correction"), c, rows, values);
}
