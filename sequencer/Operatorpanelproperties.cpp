/*
 * Carries the operator panel's data between three forms: registry entries, settings structures and
 * the text lines of a property editor. Each Build function fills rows and values in a fixed order,
 * and the matching Read function picks the edited lines by the same positions. Position is the
 * only link between the two, so a row added, removed or moved in one needs the same change in the
 * other. Headings take up a position as well. The Read functions work on top of existing values,
 * which is how a single unreadable line leaves the other fields intact.
 */
#include "sequencer/Operatorpanelproperties.h"

#include "framework/Propertyrows.h"
#include "settings/Config.h"


namespace {

const QString Aspect = QStringLiteral("OperatorPanel\\Aspect");
const QString Settings = QStringLiteral("OperatorPanel\\Settings");

// Plain decimal digits without grouping, whatever the locale: 5001 gives "5001". A grouping comma
// would split the number, since commas separate the parts of a value line.
QString Whole(int v)
{
    return QString::number(v);
}

} // namespace

// Changes only the fields assigned below; the panel sizes, serverEnabled and keepResults keep what
// s held on entry. The same fontName serves as the default for all four fonts, while each size has
// its own default.
void ReadPanelSettings(OperatorPanelSettings &s, const QString &fontName)
{
    const Config c;
    // The style is a small bit set, so the cast to eight bits has room for every combination: bold
    // with underline is 1 + 4 = 5.
    auto style = [&](const char *name) {
        return quint8(c.ReadFontStyle(Aspect, QLatin1String(name), {}).toInt());
    };
    s.DisplayPassText = c.ReadString(Aspect, QStringLiteral("DisplayPassText"), QStringLiteral("PASSED"));
    s.DisplayFailText = c.ReadString(Aspect, QStringLiteral("DisplayFailText"), QStringLiteral("FAILED"));
    s.DisplayPassFontColor = c.ReadColor(Aspect, QStringLiteral("DisplayPassFontColor"), 0);
    s.DisplayBackgroundPassColor = c.ReadColor(Aspect, QStringLiteral("DisplayBackgroundPassColor"), 65280);
    s.DisplayFailFontColor = c.ReadColor(Aspect, QStringLiteral("DisplayFailFontColor"), 0);
    s.DisplayBackgroundFailColor = c.ReadColor(Aspect, QStringLiteral("DisplayBackgroundFailColor"), 255);
    s.DisplayFontName = c.ReadString(Aspect, QStringLiteral("DisplayFontName"), fontName);
    s.DisplayFontStyle = style("DisplayFontStyle");
    s.DisplayFontSize = c.ReadInteger(Aspect, QStringLiteral("DisplayFontSize"), 14);
    s.SmallFontName = c.ReadString(Aspect, QStringLiteral("SmallFontName"), fontName);
    s.SmallFontStyle = style("SmallFontStyle");
    s.SmallFontSize = c.ReadInteger(Aspect, QStringLiteral("SmallFontSize"), 9);
    s.BigFontName = c.ReadString(Aspect, QStringLiteral("BigFontName"), fontName);
    s.BigFontStyle = style("BigFontStyle");
    s.BigFontSize = c.ReadInteger(Aspect, QStringLiteral("BigFontSize"), 11);
    s.ListFontName = c.ReadString(Aspect, QStringLiteral("ListFontName"), fontName);
    s.ListFontStyle = style("ListFontStyle");
    s.ListFontSize = c.ReadInteger(Aspect, QStringLiteral("ListFontSize"), 9);
    // Assigned rather than skipped, so a colour left in s by an earlier use does not survive this
    // call.
    s.resultFontColor = 0;
    s.TcpIpServerPort = c.ReadInteger(Settings, QStringLiteral("TcpIpServerPort"), 5001);
    // Only a stored 1 switches this on; 0, 2 or -1 all end up as 0. The result is therefore a
    // valid index into the two choices of the property row. The program step switch below follows
    // the same rule.
    s.listenAllInterfaces = c.ReadInteger(Settings, QStringLiteral("ListenOnAllInterfaces"), 0) == 1 ? 1 : 0;
    s.tcpProgramSteps = c.ReadInteger(Settings, QStringLiteral("TcpProgramSteps"), 0) == 1 ? 1 : 0;
}

// The words are the choices and the trailing number selects one, counted from 0: enabled = 1 gives
// "Disabled,Enabled,1". The number is not checked here, so the caller has to pass 0 or 1.
QString PanelServerSwitchLine(int enabled)
{
    return QStringLiteral("Disabled,Enabled,") + Whole(enabled);
}

// The order of the calls has to agree with PanelRow. The "Settings" heading is row 0, which makes
// the name row 1; the headings "Options" and "Remote access" take rows 4 and 9, which is why the
// enum skips those numbers.
void BuildPanelPropertyList(const PanelListValues &v, QStringList &rows, QStringList &values)
{
    rows.clear();
    values.clear();
    AddPropertyRow(rows, values, QStringLiteral("\"Settings\",17,0,0,0"));
    AddPropertyRow(rows, values, QStringLiteral("\"Name\",5,0,0,1"), QuotedText(v.name));
    AddPropertyRow(rows, values, QStringLiteral("\"TCP/IP Server\",6,1,0,0"), PanelServerSwitchLine(v.serverEnabled));
    // The last two numbers are the same limits, 1 and 65535, that ReadPanelPropertyList applies to
    // the port; keep them equal.
    AddPropertyRow(rows, values, QStringLiteral("\"TCP/IP Server port\",0,0,0,1,0,1,65535"), Whole(v.port));
    AddPropertyRow(rows, values, QStringLiteral("\"Options\",17,0,0,0"));
    AddPropertyRow(rows, values, QStringLiteral("\"Keep results\",6,1,0,0"),
                   QStringLiteral("All,Last,") + Whole(v.keepResults));
    AddPropertyRow(rows, values, QStringLiteral("\"Appearance\",7,0,1,0"),
                   QStringLiteral("\"Setup\",\"SetAppearance\""));
    AddPropertyRow(rows, values, QStringLiteral("\"Export Result\",7,0,0,0"),
                   QStringLiteral("\"Export\",\"SetExportResult\""));
    AddPropertyRow(rows, values, QStringLiteral("\"Clear Result\",7,0,0,0"),
                   QStringLiteral("\"Clear\",\"SetClearResult\""));
    AddPropertyRow(rows, values, QStringLiteral("\"Remote access\",17,0,0,0"));
    AddPropertyRow(rows, values, QStringLiteral("\"Listen on all interfaces\",6,1,0,0"),
                   QStringLiteral("No,Yes,") + Whole(v.listenAllInterfaces));
    AddPropertyRow(rows, values, QStringLiteral("\"Program steps over TCP\",6,1,0,0"),
                   QStringLiteral("Refused,Allowed,") + Whole(v.tcpProgramSteps));
    AddPropertyRow(rows, values, PropertyEndRow);
}

// Starts from a copy of current and replaces a field only when its line gives an acceptable value.
// With a current port of 5001, an edited 70000 is outside 1 to 65535 and the result still says
// 5001. The button rows 6 to 8 carry no data and are not read.
PanelListValues ReadPanelPropertyList(const QStringList &lines, const PanelListValues &current)
{
    PanelListValues v = current;
    // An empty name is ignored, so the panel cannot lose its name through a cleared or absent
    // line.
    if (const QString name = PropertyTextAt(lines, PanelRowName); !name.isEmpty())
        v.name = name;
    ReadPropertyInt(lines, PanelRowServer, 0, 1, v.serverEnabled);
    ReadPropertyInt(lines, PanelRowPort, 1, 65535, v.port);
    ReadPropertyInt(lines, PanelRowKeepResults, 0, 1, v.keepResults);
    ReadPropertyInt(lines, PanelRowAllInterfaces, 0, 1, v.listenAllInterfaces);
    ReadPropertyInt(lines, PanelRowProgramSteps, 0, 1, v.tcpProgramSteps);
    return v;
}

// Positions run from the heading at 0 to the end row at 12. ReadPanelAppearanceSheet uses these
// numbers as literals, without an enum to tie them together.
void BuildPanelAppearanceSheet(const OperatorPanelSettings &s, QStringList &rows, QStringList &values)
{
    rows.clear();
    values.clear();
    AddPropertyRow(rows, values, QStringLiteral("\"Apparence\",17,0,0,0"));
    AddPropertyRow(rows, values, QStringLiteral("\"Pass Text\",3,0,1,0"), QuotedText(s.DisplayPassText));
    AddColorRow(rows, values, QStringLiteral("Pass Text Color"), s.DisplayPassFontColor);
    AddColorRow(rows, values, QStringLiteral("Display back. Pass Color"), s.DisplayBackgroundPassColor);
    AddPropertyRow(rows, values, QStringLiteral("\"Fail Text\",3,0,1,0"), QuotedText(s.DisplayFailText));
    AddColorRow(rows, values, QStringLiteral("Fail Text Color"), s.DisplayFailFontColor);
    AddColorRow(rows, values, QStringLiteral("Display back. Fail Color"), s.DisplayBackgroundFailColor);
    AddPropertyRow(rows, values, QStringLiteral("\"Ovr. result Font\",10,0,1,0"),
                   FontPropertyLine(s.DisplayFontName, s.DisplayFontStyle, s.DisplayFontSize));
    AddColorRow(rows, values, QStringLiteral("Ovr. result Font Color"), s.resultFontColor);
    AddPropertyRow(rows, values, QStringLiteral("\"Info Panel Small Font\",10,0,1,0"),
                   FontPropertyLine(s.SmallFontName, s.SmallFontStyle, s.SmallFontSize));
    AddPropertyRow(rows, values, QStringLiteral("\"Info Panel Big Font\",10,0,1,0"),
                   FontPropertyLine(s.BigFontName, s.BigFontStyle, s.BigFontSize));
    AddPropertyRow(rows, values, QStringLiteral("\"Info Panel Lists Font\",10,0,1,0"),
                   FontPropertyLine(s.ListFontName, s.ListFontStyle, s.ListFontSize));
    AddPropertyRow(rows, values, PropertyEndRow);
}

// Writes straight into s, so fields whose lines are unreadable keep their present values.
void ReadPanelAppearanceSheet(const QStringList &lines, OperatorPanelSettings &s)
{
    // The size check tells an absent line from an empty one: a short list keeps the old text,
    // while a text the operator cleared is taken over as empty. The fail text at position 4 is
    // handled alike.
    if (lines.size() > 1)
        s.DisplayPassText = PropertyTextAt(lines, 1);
    ReadColorRow(lines, 2, s.DisplayPassFontColor);
    ReadColorRow(lines, 3, s.DisplayBackgroundPassColor);
    if (lines.size() > 4)
        s.DisplayFailText = PropertyTextAt(lines, 4);
    ReadColorRow(lines, 5, s.DisplayFailFontColor);
    ReadColorRow(lines, 6, s.DisplayBackgroundFailColor);
    ReadPropertyFont(lines, 7, s.DisplayFontName, s.DisplayFontStyle, s.DisplayFontSize);
    // The result colour sits at 8, between the overall result font at 7 and the small font at 9,
    // so the font positions are not consecutive.
    ReadColorRow(lines, 8, s.resultFontColor);
    ReadPropertyFont(lines, 9, s.SmallFontName, s.SmallFontStyle, s.SmallFontSize);
    ReadPropertyFont(lines, 10, s.BigFontName, s.BigFontStyle, s.BigFontSize);
    ReadPropertyFont(lines, 11, s.ListFontName, s.ListFontStyle, s.ListFontSize);
}

// Heading at 0, then file name 1, write mode 2, field description 3, separator 4 and the end row
// at 5.
void BuildPanelExportSheet(const PanelExportChoice &c, QStringList &rows, QStringList &values)
{
    rows.clear();
    values.clear();
    AddPropertyRow(rows, values, QStringLiteral("\"Options\",17,0,0,0"));
    // The value has two parts joined by a comma: the file filter first, then the current file
    // name.
    AddPropertyRow(rows, values, QStringLiteral("\"File Name \",14,0,1,1"),
                   QuotedText(QStringLiteral("All files (*.*)|*.*")) + u',' + QuotedText(c.fileName));
    AddPropertyRow(rows, values, QStringLiteral("\"Write Mode \",1,1,0,0"),
                   QStringLiteral("\"Append\",\"Overwrite\",") + Whole(c.writeMode));
    AddPropertyRow(rows, values, QStringLiteral("\"Field Description\",6,1,0,0"),
                   QStringLiteral("No,Yes,") + Whole(c.fieldDescription));
    // The order of the choices defines the stored separator number: 2 selects "Tab". Reordering
    // them would change the meaning of existing values.
    AddPropertyRow(rows, values, QStringLiteral("\"Filed separator \",1,1,0,0"),
                   QStringLiteral("\"Semicolon (;)\",\"Comma (,)\",\"Tab\",\"Space\",") + Whole(c.separator));
    AddPropertyRow(rows, values, PropertyEndRow);
}

// Returns an updated copy and leaves current untouched, so the caller decides when the new choice
// takes effect.
PanelExportChoice ReadPanelExportSheet(const QStringList &lines, const PanelExportChoice &current)
{
    PanelExportChoice c = current;
    ReadPropertyInt(lines, 3, 0, 1, c.fieldDescription);
    // Four choices give the range 0 to 3, where the other two numbers on this sheet allow 0 to 1.
    // A new separator needs a higher limit here too.
    ReadPropertyInt(lines, 4, 0, 3, c.separator);
    ReadPropertyInt(lines, 2, 0, 1, c.writeMode);
    // As with the panel texts, an existing but empty line clears the file name, and only a missing
    // line keeps it.
    if (lines.size() > 1)
        c.fileName = PropertyTextAt(lines, 1);
    return c;
}
