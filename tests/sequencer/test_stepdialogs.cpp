// The step dialogs: what each Add dialog writes with its defaults, and that Modify reads a line back
// into the same fields so that confirming it writes the line again.
#include "framework/Propertydescriptor.h"
#include "framework/Propertyvalueline.h"
#include "sequencer/Stepdialogs.h"

#include <gtest/gtest.h>

namespace {

constexpr QChar Dot = u'.';

// Does what confirming the dialog would do with the sheet. The update method decides the form: a
// comment is written from its rows alone, while a step also needs its target and the decimal
// separator.
QString Written(const StepSheet &sheet, const QString &stepTarget)
{
    return sheet.updateMethod == u"AddComment" ? SheetCommentLine(sheet.rows, sheet.values)
                                               : SheetStepLine(stepTarget, sheet.rows, sheet.values, Dot);
}

// Opens the Add sheet of each command, writes it unchanged and compares the line, then opens that
// line with Modify and expects it back. A default that one side writes and the other cannot read
// therefore fails here.
TEST(StepDialogs, EveryAddDialogWritesItsDefaultLine)
{
    const auto S = StepTargetKind::Sequence;
    const auto I = StepTargetKind::Instrument;
    struct Case
    {
        StepTargetKind kind;
        const char *target;
        const char *command;
        const char *line;
    };
    const Case cases[] = {
        {S, "Sequence", "MessageBox", "Sequence.MessageBox(\"Message\";\"\";\"Arial\";0;8;0)"},
        {S, "Sequence", "SetSerial", "Sequence.SetSerial(\"Serial number\";\"\";0;\"Arial\";0;8;0)"},
        {S, "Sequence", "SetLot", "Sequence.SetLot(\"Lot number\";\"\";0;\"Arial\";0;8;0)"},
        {S, "Sequence", "Wait", "Sequence.Wait(100)"},
        {S, "Sequence", "Loop", "Sequence.Loop(1;1)"},
        {S, "Sequence", "Execute", "Sequence.Execute(\"\";\"\";0)"},
        {S, "Sequence", "OnPassExecute", "Sequence.OnPassExecute(\"\";\"\";0)"},
        {S, "Sequence", "OnFailExecute", "Sequence.OnFailExecute(\"\";\"\";0)"},
        {S, "Sequence", "Export", "Sequence.Export(\"\";0;0;0)"},
        {I, "FR1", "TriggerStart", "FR1.TriggerStart(12.5;0;0;0;0)"},
        {I, "FR1", "SetOutputLevel", "FR1.SetOutputLevel(\"SetOutputLevel\";\"\";\"Arial\";0;8;0)"},
        {I, "FR1", "MeasureToMemory", "FR1.MeasureToMemory(\"\")"},
        {I, "TS1", "SetTSParameter", "TS1.SetTSParameter(\"SetTSParameter\";\"\";\"Arial\";0;8;0)"},
        {I, "TS1", "SetRe", "TS1.SetRe(\"SetRe\";\"\";\"Arial\";0;8;0)"},
        {I, "TS1", "SetD", "TS1.SetD(\"SetD\";\"\";\"Arial\";0;8;0)"},
        {I, "TS1", "SetAirTemperature", "TS1.SetAirTemperature(\"SetAirTemperature\";\"\";\"Arial\";0;8;0)"},
    };
    for (const Case &c : cases) {
        // Only the kind of target and the command choose the sheet; the instrument's name, such as
        // "FR1", comes in later when the line is written.
        const std::optional<StepSheet> sheet = AddStepSheet(c.kind, QString::fromLatin1(c.command), Dot);
        ASSERT_TRUE(sheet) << c.command;
        // Rows and values run in parallel, and the first and last rows are a heading and an empty
        // line that carry no argument. That is why the arguments begin at row 1.
        EXPECT_EQ(sheet->rows.first(), QStringLiteral("\"Command: %1\",17,0,0").arg(QString::fromLatin1(c.command)));
        EXPECT_EQ(sheet->rows.last(), QStringLiteral("\"\",17,0,1"));
        EXPECT_EQ(sheet->rows.size(), sheet->values.size());
        EXPECT_EQ(sheet->updateMethod, QStringLiteral("AddNCommand"));
        const QString target = QString::fromLatin1(c.target) + u'.' + QString::fromLatin1(c.command);
        EXPECT_EQ(Written(*sheet, target), QString::fromLatin1(c.line)) << c.command;

        // Modify on the default line shows the Add dialog's values and writes the same line.
        const std::optional<StepSheet> modify = ModifyStepSheet(QString::fromLatin1(c.line), Dot);
        // Has to stop the test, since the optional is dereferenced right below.
        ASSERT_TRUE(modify) << c.line;
        EXPECT_EQ(modify->stepTarget, target);
        EXPECT_EQ(Written(*modify, modify->stepTarget), QString::fromLatin1(c.line));
    }
    // Steps without arguments are added at once.
    for (const char *command : {"Start", "Stop", "Print", "DeleteAllMemory", "YAutoRange"})
        EXPECT_FALSE(AddStepSheet(I, QString::fromLatin1(command))) << command;
}

// Row 0 is the heading, so the first argument stands in row 1. The three font arguments share one
// row: in the MessageBox line they fill row 3, after the title and the text, and the colour
// follows in row 4.
TEST(StepDialogs, ModifyReadsEveryArgumentIntoItsRow)
{
    struct Case
    {
        const char *line;
        int row;            // a row to look at
        const char *value;  // its value line
    };
    // For a choice the value line ends with what is selected, after the options: "No,Yes,1" means
    // Yes, and the trigger level repeats its "50.0" at the end. A comment line shows its text
    // without the slashes.
    const Case cases[] = {
        {"Sequence.MessageBox(\"Hi\";\"a;b\";\"Tahoma\";1;12;255)", 3, "\"Tahoma\",1,12"},
        {"Sequence.SetSerial(\"S/N\";\"Scan it\";1;\"Arial\";2;10;0)", 3, "No,Yes,1"},
        {"Sequence.SetManufacturer(\"M\";\"Who?\";1;\"Arial\";0;8;0)", 2, "\"Who?\""},
        {"Sequence.SetModel(\"M\";\"\";0;\"Arial\";0;8;65280)", 5, "65280"},
        {"Sequence.Wait(250)", 1, "250"},
        {"Sequence.Loop(2;3)", 2, "3"},
        {"Sequence.Execute(\"/opt/t x/run.sh\";\"-a 1\";1)", 1, "\"All files (*.*)|*.*\",\"/opt/t x/run.sh\""},
        {"Sequence.OnFailExecute(\"/bin/false\";\"\";0)", 3, "No,Yes,0"},
        {"Sequence.Export(\"/tmp/r.txt\";1;1;2)", 4, "\"Semicolon (;)\",\"Comma (,)\",Tab,Space,2"},
        {"FR1.TriggerStart(50.0;1000;2;10;1)", 1,
         "\"6.25\",\"12.5\",\"25.0\",\"37.5\",\"50.0\",\"62.5\",\"72.0\",\"87.5\",\"50.0\""},
        {"FR1.SetOutputLevel(\"Level\";\"dB?\";\"Arial\";0;8;0)", 1, "\"Level\""},
        {"FR1.MeasureToMemory(\"Ref 1\")", 1, "\"Ref 1\""},
        {"TS1.SetAirTemperature(\"T\";\"\";\"Arial\";0;8;0)", 0, "\"\""},
        {"//Sequence.Wait(100)", 1, "\"Sequence.Wait(100)\""},
    };
    for (const Case &c : cases) {
        const QString line = QString::fromLatin1(c.line);
        const std::optional<StepSheet> sheet = ModifyStepSheet(line, Dot);
        ASSERT_TRUE(sheet) << c.line;
        // values.value() gives an empty string for a row that does not exist, so a sheet that is
        // too short fails the comparison and does not crash.
        EXPECT_EQ(sheet->values.value(c.row), QString::fromLatin1(c.value)) << c.line;
        EXPECT_EQ(Written(*sheet, sheet->stepTarget), line) << "confirming writes the line again";
    }

    // The Modify-only differences.
    EXPECT_EQ(ModifyStepSheet(QStringLiteral("Sequence.SetLot(\"L\";\"\";0;\"Arial\";0;8;0)"))->rows[3],
              QStringLiteral("\"Serial data\",6,1,0"));
    // The same row is titled differently by the two dialogs, so a sheet cannot be shared between
    // them without losing this.
    EXPECT_EQ(AddStepSheet(StepTargetKind::Sequence, QStringLiteral("SetLot"))->rows[3],
              QStringLiteral("\"Mandatory data\",6,1,0"));
    EXPECT_EQ(ModifyStepSheet(QStringLiteral("Sequence.Wait(1)"))->rows[1],
              QStringLiteral("\"Delay Time [ms]\",0,0,1,1,0,0,0"));
    // The slashes decide before anything else is looked at, so text that resembles a step still
    // opens as a comment.
    const std::optional<StepSheet> comment = ModifyStepSheet(QStringLiteral("//x"));
    EXPECT_EQ(comment->updateMethod, QStringLiteral("AddComment")) << "a comment opens only the comment dialog";
    EXPECT_EQ(comment->command, QStringLiteral("Comment"));
}

// Modify offers eight levels, with 6.25 first, and Add offers seven, starting at 12.5. A line
// holding 6.25 can thus be opened and confirmed, though Add does not offer that level.
TEST(StepDialogs, TheTriggerLevelChoicesDifferBetweenAddAndModify)
{
    // The last field is the selected value and not an option, so it is taken off before the
    // options are counted.
    auto levels = [](const StepSheet &sheet) {
        QStringList fields = PropertyValueLine::Fields(sheet.values[1]);
        fields.removeLast();
        return fields;
    };
    // Both optionals are dereferenced unchecked; the tests above show that this command has a
    // sheet either way.
    const StepSheet add = *AddStepSheet(StepTargetKind::Instrument, QStringLiteral("TriggerStart"), Dot);
    const StepSheet modify = *ModifyStepSheet(QStringLiteral("A.TriggerStart(6.25;0;0;0;0)"), Dot);
    EXPECT_EQ(levels(add).size(), 7);
    EXPECT_EQ(levels(add).first(), QStringLiteral("12.5"));
    EXPECT_EQ(levels(modify).size(), 8);
    EXPECT_EQ(levels(modify).first(), QStringLiteral("6.25"));
    EXPECT_EQ(PropertyValueLine::Value(modify.values[1]), QStringLiteral("6.25"));
    EXPECT_EQ(modify.rows[1], QStringLiteral("\"Trigger level [% dBFS]\",2,0,1,0"));

    // With a comma as the decimal separator the choices are written with it.
    const StepSheet comma = *AddStepSheet(StepTargetKind::Instrument, QStringLiteral("TriggerStart"), u',');
    // The separator has to be the same when the sheet is made and when it is written: the default
    // 12.5 is then held and written as 12,5. Semicolons part the arguments, so the comma stays
    // unambiguous.
    EXPECT_EQ(SheetStepLine(QStringLiteral("A.TriggerStart"), comma.rows, comma.values, u','),
              QStringLiteral("A.TriggerStart(12,5;0;0;0;0)"));
}

// Covers a step without a list, a list that is not closed, an unknown command, a line without a
// dot and an empty line. In each case the result is empty, so a caller has to test it before using
// the sheet.
TEST(StepDialogs, LinesWithoutADialogOpenNothing)
{
    for (const char *line : {"FR1.Start", "FR1.YAutoRange", "Sequence.Wait", "Sequence.Wait(100", "Sequence.Bogus(1)",
                             "NoDot", "", "FR1.TriggerStart"})
        EXPECT_FALSE(ModifyStepSheet(QString::fromLatin1(line))) << line;
}

} // namespace
