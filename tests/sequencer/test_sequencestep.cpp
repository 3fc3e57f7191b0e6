/*
 * Checks how a line of a sequence is cut into target, command and arguments, how one argument is
 * taken out of the list, and how the editor turns its rows into such a line and back. The first
 * tests run tables of literal lines through free functions, and SCOPED_TRACE names the table row
 * that failed. The last tests build a small tree of results, write it to a file in a temporary
 * folder through TSequencerThread::ExportResults and compare the bytes. ExportResults is called
 * without a TSequencerThread object, so no sequence has to run for it.
 */
#include "framework/Propertydescriptor.h"
#include "framework/Propertyrows.h"
#include "sequencer/Sequencestep.h"
#include "sequencer/Sequencerthread.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

const QChar Dot = u'.';

// The first dot ends the target, wherever it stands: "A.b.c(1)" gives the command "b.c", and in
// "X(a.b)" the dot inside the brackets leaves the target "X(a" and an empty command. A comment, an
// empty line or a line without a dot is not runnable and leaves the three texts empty. A ")"
// counts only after the "(", so "S.W)x(" keeps it in the command.
TEST(SequenceStep, LinesAreCutIntoTargetCommandAndArguments)
{
    struct Case
    {
        const char *line;
        bool runnable;
        const char *target, *command, *arguments;
    };
    const Case cases[] = {
        {"// An.Start", false, "", "", ""},
        {"no dot at all", false, "", "", ""},
        {"", false, "", "", ""},
        {"An.Start", true, "An", "Start", ""},
        {"An.Print(\"ignored\")", true, "An", "Print", "\"ignored\""},
        {"Sequence.MessageBox(\"(x)\";\"y\")", true, "Sequence", "MessageBox", "\"(x)\";\"y\""},
        {"Sequence.Wait()", true, "Sequence", "Wait", ""},
        {"A.b.c(1)", true, "A", "b.c", "1"},
        {"X(a.b)", true, "X(a", "", "a.b"},
        // Without ")" the list is cut after as many characters as the "(" stands at.
        {"S.W(123456789", true, "S", "W", "1234"},
        {"Sequence.Wait(500", true, "Sequence", "Wait", "500"},
        {"S.W)x(", true, "S", "W)x", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.line);
        const SequenceStep s = SplitStepLine(QString::fromUtf8(c.line));
        EXPECT_EQ(s.runnable, c.runnable);
        EXPECT_EQ(s.target, QString::fromUtf8(c.target));
        EXPECT_EQ(s.command, QString::fromUtf8(c.command));
        EXPECT_EQ(s.arguments, QString::fromUtf8(c.arguments));
    }
}

// Arguments count from 1. A number that names none, such as 0 or 9 for a list of six, gives the
// last one, hence "0" and "255" in the table. A semicolon inside quotes does not cut, so "a;b" is
// one argument, and quote marks are dropped, doubled ones included. An empty list gives an empty
// text.
TEST(SequenceStep, ArgumentsAreCutUnquotedAndTheLastStandsInForAMissingOne)
{
    // Left unset, since no list in this table holds a dollar sign.
    const StepVariables none;
    struct Case
    {
        const char *list;
        int n;
        const char *value;
    };
    const Case cases[] = {
        {"\"Message\";\"\";\"Arial\";0;8;0", 1, "Message"},
        {"\"Message\";\"\";\"Arial\";0;8;0", 2, ""},
        {"\"Message\";\"\";\"Arial\";0;8;0", 3, "Arial"},
        {"\"Message\";\"\";\"Arial\";0;8;0", 5, "8"},
        {"\"Message\";\"\";\"Arial\";0;8;0", 0, "0"},
        {"\"Message\";\"\";\"Arial\";0;8;255", 9, "255"},
        {"\"a;b\";\"x\"", 1, "a;b"},
        {"\"a;b\";\"x\"", 2, "x"},
        {"\"\"", 1, ""},
        {"500", 1, "500"},
        {"500", 0, "500"},
        {"2;3", 1, "2"},
        {"2;3", 2, "3"},
        {"-3.7;\"t\"", 1, "-3.7"},
        {"10.5;-4;2;0;1", 4, "0"},
        {"\"say \"\"hi\"\"\";1", 1, "say hi"},
        {"", 1, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.list) + " #" + std::to_string(c.n));
        EXPECT_EQ(GetStepArgument(QString::fromUtf8(c.list), c.n, none, Dot), QString::fromUtf8(c.value));
    }
}

// A name between dollar signs is replaced when it is known and has a value. Otherwise only the
// signs go: "Unit$SERNO$" becomes "UnitSERNO" while no serial number is set, and "$UNKNOWN$"
// becomes "UNKNOWN". A single sign, as in "100$", vanishes too.
TEST(SequenceStep, VariablesBetweenDollarSignsTakeTheirValues)
{
    StepVariables editor;
    editor.date = QStringLiteral("12/05/2026");
    editor.time = QStringLiteral("10:11:12");
    editor.loopCount = 3;
    editor.name = QStringLiteral("Woofer");
    editor.model = QStringLiteral("W8");
    editor.manufacturer = QStringLiteral("ACME");
    editor.author = QStringLiteral("Ann");
    editor.company = QStringLiteral("Lab");
    // Copied once the shared fields are filled in, so the two sets differ just in serial, sequence
    // and lot number, and those three decide the rows where the expected texts part.
    StepVariables panel = editor;
    panel.serialNumber = QStringLiteral("A17");
    panel.sequenceNumber = 42;
    panel.lotNumber = QStringLiteral("L9");

    struct Case
    {
        const char *text;
        const char *fromEditor;
        const char *fromPanel;
    };
    const Case cases[] = {
        {"Report $DATE$.txt", "Report 12/05/2026.txt", "Report 12/05/2026.txt"},
        {"$TIME$ #$LOOPCOUNT$", "10:11:12 #3", "10:11:12 #3"},
        {"$NAME$ $MODEL$ $MANUFACTURER$ $AUTHOR$ $COMPANY$", "Woofer W8 ACME Ann Lab", "Woofer W8 ACME Ann Lab"},
        {"Unit$SERNO$", "UnitSERNO", "UnitA17"},
        {"$SEQNO$/$LOTNO$", "SEQNO/LOTNO", "42/L9"},
        {"100$", "100", "100"},
        {"$", "", ""},
        {"$UNKNOWN$", "UNKNOWN", "UNKNOWN"},
        {"no variables", "no variables", "no variables"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(SubstituteStepVariables(QString::fromUtf8(c.text), editor), QString::fromUtf8(c.fromEditor));
        EXPECT_EQ(SubstituteStepVariables(QString::fromUtf8(c.text), panel), QString::fromUtf8(c.fromPanel));
    }
    // Taking an argument also substitutes its variables, so a caller gets the finished text in one
    // step.
    EXPECT_EQ(GetStepArgument(QStringLiteral("\"Unit $SERNO$\";1"), 1, panel, Dot), QStringLiteral("Unit A17"));
}

// Blanks around the digits are accepted, but a fraction, an exponent, an empty text or a number
// beyond 32 bits such as 99999999999 throws EStepError, whose message quotes the refused text.
TEST(SequenceStep, StepIntegersAreWholeNumbersOnly)
{
    EXPECT_EQ(StepInteger(QStringLiteral("500")), 500);
    EXPECT_EQ(StepInteger(QStringLiteral(" 7 ")), 7);
    EXPECT_EQ(StepInteger(QStringLiteral("-3")), -3);
    for (const char *bad : {"1.5", "1E3", "", "abc", "99999999999"}) {
        SCOPED_TRACE(bad);
        try {
            StepInteger(QString::fromUtf8(bad));
            // Reached only when nothing was thrown. It records the failure and lets the loop go on
            // to the next bad text.
            ADD_FAILURE() << "no error";
        } catch (const EStepError &e) {
            EXPECT_EQ(QString::fromUtf8(e.what()), QStringLiteral("'%1' is not a valid integer value").arg(bad));
        }
    }
    EXPECT_EQ(StepFloat(QStringLiteral("-3.7"), Dot), -3.7);
    // The text must use the separator that is passed in; a comma is refused when that is a dot.
    EXPECT_THROW(StepFloat(QStringLiteral("3,7"), Dot), EStepError);
}

// A row is not the same as an argument: the font row stands for three of them (name, style, size),
// so the four rows of the message box make six arguments. Writing spreads the font out and reading
// gathers it again.
TEST(SequenceStep, TheEditorWritesRowsAsArgumentsAndReadsThemBack)
{
    const QList<StepDialogRow> messageBox = {
        {ptText, QuotedText(QStringLiteral("Message"))},
        {ptMultiLine, QStringLiteral("\"\"")},
        {ptFont, FontPropertyLine(QStringLiteral("Arial"), 0, 8)},
        {ptColor, QStringLiteral("0")},
    };
    const QString line = WriteStepLine(QStringLiteral("Sequence.MessageBox"), messageBox, Dot);
    EXPECT_EQ(line, QStringLiteral("Sequence.MessageBox(\"Message\";\"\";\"Arial\";0;8;0)"));

    // The two kinds of choice are written differently. ptChoice gives the number in its last
    // field, so "Append,Overwrite,1" becomes 1, while ptChoiceByText gives the chosen text itself,
    // here a comma.
    const QList<StepDialogRow> export_ = {
        {ptSaveFile, QStringLiteral("\"/tmp/r s.txt\"")},
        {ptChoice, QStringLiteral("Append,Overwrite,1")},
        {ptChoice, QStringLiteral("\"Values only\",\"Whole texts\",0")},
        {ptChoiceByText, QStringLiteral("\";\",\",\",Tab,\",\"")},
        {ptNumber, QStringLiteral("0.25")},
    };
    EXPECT_EQ(WriteStepLine(QStringLiteral("Sequence.Export"), export_, Dot),
              QStringLiteral("Sequence.Export(\"/tmp/r s.txt\";1;0;,;0.25)"));
    // With a decimal comma the number is quoted inside the row, where commas part the fields, and
    // loses the quotes in the step line, where semicolons do.
    EXPECT_EQ(StepRowArguments({ptNumber, QStringLiteral("\"2,5\"")}, u','), QStringLiteral("2,5"));

    // Read back: texts keep their quotes, the font row takes three arguments, choices keep theirs.
    const QString arguments = *StepLineArguments(QStringLiteral("Sequence.MessageBox(\"Hi\";\"a;b\";\"Tahoma\";1;12;255)"));
    const QStringList rows = ReadStepRows(messageBox, arguments, Dot);
    EXPECT_EQ(rows, QStringList({"\"Hi\"", "\"a;b\"", "\"Tahoma\",1,12", "255"}));
    // Putting the values just read into the same rows and writing them must give the line that was
    // read, or confirming an unchanged dialog would alter the step.
    QList<StepDialogRow> edited = messageBox;
    for (int i = 0; i < edited.size(); ++i)
        edited[i].value = rows[i];
    EXPECT_EQ(WriteStepLine(QStringLiteral("Sequence.MessageBox"), edited, Dot),
              QStringLiteral("Sequence.MessageBox(\"Hi\";\"a;b\";\"Tahoma\";1;12;255)"));

    // Reading a choice replaces just the trailing index, here 0 by 1, and keeps the list of
    // options before it.
    const QStringList choice = ReadStepRows({{ptChoice, QStringLiteral("Append,Overwrite,0")}}, QStringLiteral("1"), Dot);
    EXPECT_EQ(choice, QStringList{"Append,Overwrite,1"});

    // Without both brackets there is no argument list at all, which is told apart from an empty
    // one.
    EXPECT_FALSE(StepLineArguments(QStringLiteral("An.MeasureToMemory")));
    EXPECT_FALSE(StepLineArguments(QStringLiteral("An.TriggerStart(1;2")));
}

// A line needs its argument list to get a dialog, so "Sequence.Wait" and "An.MeasureToMemory" give
// None. The command is handed back for Sequence lines alone; in the other rows the string stays
// empty.
TEST(SequenceStep, TheModifyDialogIsChosenByTheFormOfTheLine)
{
    struct Case
    {
        const char *line;
        StepDialogKind kind;
        const char *command;
    };
    const Case cases[] = {
        {"// Sequence.Wait(1)", StepDialogKind::Comment, ""},
        {"Sequence.Wait(500)", StepDialogKind::SequenceCommand, "Wait"},
        {"Sequence.SetModel(\"t\")", StepDialogKind::SequenceCommand, "SetModel"},
        {"Sequence.OnFailExecute(\"x\")", StepDialogKind::SequenceCommand, "OnFailExecute"},
        {"Sequence.Wait", StepDialogKind::None, ""},
        {"Gen.SetOutputLevel(\"a\")", StepDialogKind::InstrumentSet, ""},
        {"An.MeasureToMemory(\"m\")", StepDialogKind::MeasureToMemory, ""},
        {"An.TriggerStart(1;2;3;4;5)", StepDialogKind::TriggerStart, ""},
        {"An.Start", StepDialogKind::None, ""},
        {"An.MeasureToMemory", StepDialogKind::None, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.line);
        QString command;
        EXPECT_EQ(StepDialogFor(QString::fromUtf8(c.line), &command), c.kind);
        EXPECT_EQ(command, QString::fromUtf8(c.command));
    }
}

// The Export step's file, byte for byte.
class ExportResultsTest : public ::testing::Test
{
protected:
    // Builds a cycle with three children, the last of which has two children of its own, so the
    // export has to walk down more than one level.
    void SetUp() override
    {
        cycle.text = QStringLiteral("Name: Woofer");
        cycle.Add(QStringLiteral("Manufacturer: ACME"), 12);
        // The umlaut, the sharp s and the euro sign show which encoding the file is written in.
        cycle.Add(QStringLiteral("Ser No: Größe€"), 12);
        // The reference is to the node inside the tree, so the next two entries go below it and
        // not beside it.
        TResultNode &instrument = cycle.Add(QStringLiteral("Impedance"), TResultNode::Passed);
        instrument.Add(QStringLiteral("Fs: 41.5 Hz"), 12);
        instrument.Add(QStringLiteral("Limits: PASSED"), TResultNode::Passed);
    }
    // A file that cannot be opened gives a marker text, so that it does not pass for an empty one.
    QByteArray Read() const
    {
        QFile f(file);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }
    QTemporaryDir dir;
    // Built from dir, which therefore has to be declared first.
    QString file = dir.filePath(QStringLiteral("results.txt"));
    TResultNode cycle;
};

// Field 1 writes whole texts; 0 and -1 write what follows the colon, or the whole text where there
// is none, as with "Impedance". The cycle's own "Name: Woofer" is left out.
TEST_F(ExportResultsTest, OneLinePerExportWithEveryFieldFollowedByItsSeparator)
{
    struct Case
    {
        int field, separator;
        QByteArray line;
    };
    // The "e" is written as \x65 because a plain e after \xDF would be read as one more hex digit.
    const QByteArray sz = "Gr\xF6\xDF\x65\x80"; // Windows-1252
    const Case cases[] = {
        {1, 0, "Manufacturer: ACME;Ser No: " + sz + ";Impedance;Fs: 41.5 Hz;Limits: PASSED;\r"},
        {0, 1, "ACME," + sz + ",Impedance,41.5 Hz,PASSED,\r"},
        {0, 2, "ACME\t" + sz + "\tImpedance\t41.5 Hz\tPASSED\t\r"},
        {-1, 3, "ACME " + sz + " Impedance \"41.5 Hz\" PASSED \r"}, // a field holding the separator is quoted
    };
    // Mode 1 overwrites, so the file holds one line after each pass. The last pass leaves the line
    // of cases[3], to which the append below adds.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.separator);
        EXPECT_EQ(TSequencerThread::ExportResults(file, 1, c.field, c.separator, &cycle), 0);
        EXPECT_EQ(Read(), c.line);
    }
    // Append adds a line, and creates a missing file.
    EXPECT_EQ(TSequencerThread::ExportResults(file, 0, 0, 1, &cycle), 0);
    EXPECT_EQ(Read(), cases[3].line + cases[1].line);
    QFile::remove(file);
    EXPECT_EQ(TSequencerThread::ExportResults(file, -1, 0, 1, &cycle), 0);
    EXPECT_EQ(Read(), cases[1].line);
}

// Returns 0 when the line is written, -1 when there is no cycle, and -2 with a message when the
// separator is outside 0 to 3 or the file cannot be opened. The calls build on each other: the
// first leaves the one line that the append without a cycle must keep.
TEST_F(ExportResultsTest, WithoutACycleNothingIsWrittenAndBadRequestsAreRefused)
{
    EXPECT_EQ(TSequencerThread::ExportResults(file, 1, 1, 0, &cycle), 0);
    EXPECT_EQ(TSequencerThread::ExportResults(file, 0, 1, 0, nullptr), -1);
    EXPECT_EQ(Read().count('\r'), 1) << "append keeps the file";
    EXPECT_EQ(TSequencerThread::ExportResults(file, 1, 1, 0, nullptr), -1);
    EXPECT_EQ(Read(), QByteArray()) << "overwrite empties it";

    QString error;
    EXPECT_EQ(TSequencerThread::ExportResults(file, 1, 1, 4, &cycle, &error), -2);
    EXPECT_EQ(error, QStringLiteral("the separator 4 of \"Export\" is not one of 0 to 3."));
    EXPECT_EQ(TSequencerThread::ExportResults(dir.filePath(QStringLiteral("no/such/dir/r.txt")), 1, 1, 0, &cycle,
                                              &error),
              -2);
    EXPECT_TRUE(error.startsWith(QStringLiteral("Cannot write")));
}

} // namespace
