/*
 * Builds the property sheets of the sequence steps from small tables of rows and turns filled
 * sheets back into lines. StepRows picks the table for a command, and MakeSheet puts the header
 * before it and the closing row after it. ModifyStepSheet then overwrites the defaults with the
 * arguments ReadStepRows takes from the line, while SheetStepLine hands the sheet's rows to
 * WriteStepLine. Both directions go through DialogRows, so they agree on which rows are arguments.
 * The order of the rows in a table is the order of the arguments in the line.
 */
#include "sequencer/Stepdialogs.h"

#include "dsp/Common.h"
#include "framework/Propertydescriptor.h"
#include "framework/Propertyrows.h"
#include "framework/Propertyvalueline.h"
#include "platform/Modalui.h"
#include "sequencer/Sequencestep.h"

namespace {

const QString SequenceTarget = QStringLiteral("Sequence");
const QString AllFiles = QStringLiteral("All files (*.*)|*.*");
const QString EmptyText = QStringLiteral("\"\"");
// The last field is the value and the ones before it are the texts offered; ReadStepRows relies on
// this when it swaps the last field.
const QString NoYes = QStringLiteral("No,Yes,0");
const QString ArialFont = QStringLiteral("\"Arial\",0,8");
// A sheet with a note is this wide, so that the note's half of the row holds it.
constexpr int NoteSheetWidth = 480;

// One table entry: the descriptor line, whose parsed type decides how the argument is written and
// read, and the default value line.
struct Row
{
    QString descriptor;
    QString value;
};

QString FileValue(const QString &file = QString())
{
    // The filter comes first and the file last, because the last field is the one written as the
    // argument.
    return PropertyValueLine::Join({AllFiles, file});
}

// Choice texts written with the locale's decimal separator ("12.5" in the table).
QString Choices(QStringList texts, const QString &current, QChar decimalSeparator)
{
    // The offered texts and the current value are changed alike, so that the value still equals
    // one of the choices: with a decimal comma, "12.5" becomes "12,5" in both.
    for (QString &t : texts)
        t.replace(u'.', decimalSeparator);
    QString value = current;
    value.replace(u'.', decimalSeparator);
    texts.append(value);
    return PropertyValueLine::Join(texts, decimalSeparator);
}

const QStringList TriggerLevels = {QStringLiteral("12.5"), QStringLiteral("25.0"), QStringLiteral("37.5"),
                                   QStringLiteral("50.0"), QStringLiteral("62.5"), QStringLiteral("72.0"),
                                   QStringLiteral("87.5")};

// These four rows stand for six arguments, since the font takes three: title 1, text 2, font 3 to
// 5, colour 6. Changing the order changes how existing lines are read.
QList<Row> PromptRows(const QString &title)
{
    return {{QStringLiteral("\"Title\",3,0,0"), QuotedText(title)},
            {QStringLiteral("\"Message Text\",18,0,0"), EmptyText},
            {QStringLiteral("\"Message Font\",10,0,1,0"), ArialFont},
            {QStringLiteral("\"Font Color\",9,0,1,0"), QStringLiteral("0")}};
}

QList<Row> InputRows(const QString &title, const QString &flagCaption)
{
    QList<Row> rows = PromptRows(title);
    // Index 2 lies between the message text and the font, so the flag is argument 3, the font
    // moves to 4 to 6 and the colour to 7.
    rows.insert(2, {QStringLiteral("\"%1\",6,1,0").arg(flagCaption), NoYes});
    return rows;
}

QList<Row> ExecuteRows()
{
    // The note below "Window visible" says what "No" does here; it is no argument of the line.
    return {{QStringLiteral("\"Program/Script filename\",13,0,1"), FileValue()},
            {QStringLiteral("\"Parameters\",18,0,0"), EmptyText},
            {QStringLiteral("\"Window visible\",6,0,0,0"), NoYes},
            {QStringLiteral("\"When not visible\",16,0,0"), QuotedText(HiddenProgramStartText())}};
}

QList<Row> ExportRows()
{
    // The separator texts go through Join because "Comma (,)" itself holds the character that
    // divides the fields. The line receives the last field, such as 0, and not the separator
    // character, so a ";" cannot split the argument list.
    return {{QStringLiteral("\"File Name \",14,0,1"), FileValue()},
            {QStringLiteral("\"Write Mode \",1,1,0"), QStringLiteral("Append,Overwrite,0")},
            {QStringLiteral("\"Field Description\",6,1,0"), NoYes},
            {QStringLiteral("\"Filed separator \",1,1,0"),
             PropertyValueLine::Join({QStringLiteral("Semicolon (;)"), QStringLiteral("Comma (,)"), QStringLiteral("Tab"),
                                      QStringLiteral("Space"), QStringLiteral("0")})}};
}

QList<Row> TriggerRows(bool modify, QChar decimalSeparator)
{
    QStringList levels = TriggerLevels;
    // The extra level at the front does not shift the default, which is held as the text "12.5"
    // and not as a position.
    if (modify)
        levels.prepend(QStringLiteral("6.25"));
    return {{modify ? QStringLiteral("\"Trigger level [% dBFS]\",2,0,1,0")
                    : QStringLiteral("\"Trigger Level [%dBFS]\",2,0,1,0"),
             Choices(levels, QStringLiteral("12.5"), decimalSeparator)},
            {QStringLiteral("\"Trigger frequency [Hz]\",0,0,0,1,1"), QStringLiteral("\"0\"")},
            {QStringLiteral("\"Trigger listen channel\",1,0,0,0,0"), QStringLiteral("ChA,ChB,ChA-ChB,0")},
            {modify ? QStringLiteral("\"Start up delay [ms]\",0,0,1,0,0") : QStringLiteral("\"Start up delay [ms]\",0,0,1,0"),
             QStringLiteral("\"0\"")},
            {QStringLiteral("\"Wait for trigger start\",6,1,0"), NoYes}};
}

// The instrument commands for which an Add dialog exists. Names must match exactly, including
// case; StepRows is wider when modifying and takes any command that starts with "Set".
bool IsInstrumentSetCommand(const QString &command)
{
    return command == u"SetOutputLevel" || command == u"SetTSParameter" || command == u"SetRe" ||
           command == u"SetD" || command == u"SetAirTemperature";
}

// The step rows of a dialog; nothing when the step has none.
std::optional<QList<Row>> StepRows(StepTargetKind kind, const QString &command, bool modify, QChar decimalSeparator)
{
    // The kind is decided first, and this branch returns on every path, so a "Sequence" command
    // cannot reach the instrument rows below, even when it starts with "Set".
    if (kind == StepTargetKind::Sequence) {
        if (command == u"MessageBox")
            return PromptRows(QStringLiteral("Message"));
        // Just the caption differs between the two dialogs; the row's place and its argument
        // number are the same.
        const QString flag = modify ? QStringLiteral("Serial data") : QStringLiteral("Mandatory data");
        if (command == u"SetSerial")
            return InputRows(QStringLiteral("Serial number"), flag);
        if (command == u"SetLot")
            return InputRows(QStringLiteral("Lot number"), flag);
        // Only lines read back name these two; no step runs them.
        if (modify && (command == u"SetManufacturer" || command == u"SetModel"))
            return InputRows(QString(), flag);
        if (command == u"Wait")
            return QList<Row>{{modify ? QStringLiteral("\"Delay Time [ms]\",0,0,1,1,0,0,0")
                                      : QStringLiteral("\"Delay Time [ms]\",0,0,1,0"),
                               QStringLiteral("\"100\"")}};
        if (command == u"Loop")
            return QList<Row>{{modify ? QStringLiteral("\"Loop firts row\",0,0,0,0,0,1,99999")
                                      : QStringLiteral("\"Loop firts row\",0,0,0,1,0,1,99999"),
                               QStringLiteral("\"1\"")},
                              {QStringLiteral("\"Interactions num.\",0,0,0,0,0"), QStringLiteral("\"1\"")}};
        if (command == u"Execute" || command == u"OnPassExecute" || command == u"OnFailExecute")
            return ExecuteRows();
        if (command == u"Export")
            return ExportRows();
        return std::nullopt;
    }
    if (command == u"TriggerStart")
        return TriggerRows(modify, decimalSeparator);
    if (command == u"MeasureToMemory")
        return QList<Row>{{modify ? QStringLiteral("\"Overlay Name\",18,0,0") : QStringLiteral("\"Memory data Name\",18,0,0"),
                           EmptyText}};
    // Modify opens this dialog for any instrument command containing "Set".
    if (IsInstrumentSetCommand(command) || (modify && command.startsWith(QStringLiteral("Set"))))
        return PromptRows(command);
    return std::nullopt;
}

// A descriptor that cannot be parsed gets ptNone, not an error, so callers can compare types
// without a check of their own.
int RowType(const QString &descriptor)
{
    const std::optional<PropertyDescriptor> d = PropertyDescriptor::Parse(descriptor);
    return d ? d->type : ptNone;
}

StepSheet MakeSheet(const QString &command, const QList<Row> &rows, const QString &method)
{
    StepSheet sheet;
    sheet.command = command;
    sheet.updateMethod = method;
    // DialogRows skips the first and the last row by position, so the header must be added first
    // and the closing row last, even for a step with few rows.
    AddPropertyRow(sheet.rows, sheet.values, QStringLiteral("\"Command: %1\",17,0,0").arg(command), EmptyText);
    for (const Row &row : rows) {
        AddPropertyRow(sheet.rows, sheet.values, row.descriptor, row.value);
        // The width stays 0 unless the table holds a note.
        if (RowType(row.descriptor) == ptReadOnly)
            sheet.width = NoteSheetWidth;
    }
    AddPropertyRow(sheet.rows, sheet.values, PropertyEndRow, QString());
    return sheet;
}

// The step rows of a complete sheet (between header and closing row) as the line rules see them,
// with their indexes in the sheet in *at; a read-only row is a note and gives no argument.
QList<StepDialogRow> DialogRows(const QStringList &rows, const QStringList &values,
                                QList<qsizetype> *at = nullptr)
{
    QList<StepDialogRow> out;
    // Starts after the header and stops before the closing row. A list of two rows or fewer gives
    // no step rows. The index type is signed, and i + 1 is compared so that an empty list needs no
    // subtraction.
    for (qsizetype i = 1; i + 1 < rows.size(); ++i) {
        const int type = RowType(rows[i]);
        if (type == ptReadOnly)
            continue;
        out.append({type, values.value(i)});
        // Recorded after the note has been skipped, so entry k of *at belongs to entry k of the
        // result.
        if (at)
            at->append(i);
    }
    return out;
}

} // namespace

std::optional<StepSheet> AddStepSheet(StepTargetKind kind, const QString &command, QChar decimalSeparator)
{
    const std::optional<QList<Row>> rows = StepRows(kind, command, false, decimalSeparator);
    if (!rows)
        return std::nullopt;
    // stepTarget stays empty here, because the Add dialog knows the command but not which target
    // it is for.
    return MakeSheet(command, *rows, QStringLiteral("AddNCommand"));
}

StepSheet CommentSheet(const QString &text)
{
    StepSheet sheet;
    sheet.command = QStringLiteral("Comment");
    sheet.updateMethod = QStringLiteral("AddComment");
    AddPropertyRow(sheet.rows, sheet.values, QStringLiteral("\"Command: Comment\",17,0,0"), EmptyText);
    // The text is quoted so that it forms one field of the value line, whatever commas it holds;
    // SheetCommentLine takes it out again with Value.
    AddPropertyRow(sheet.rows, sheet.values, QStringLiteral("\"Comment Text\",18,0,0"), QuotedText(text));
    AddPropertyRow(sheet.rows, sheet.values, PropertyEndRow, EmptyText);
    return sheet;
}

std::optional<StepSheet> ModifyStepSheet(const QString &line, QChar decimalSeparator)
{
    QString sequenceCommand;
    const StepDialogKind dialog = StepDialogFor(line, &sequenceCommand);
    if (dialog == StepDialogKind::None)
        return std::nullopt;
    // Comments are handled before the arguments are looked for, since they need no parentheses.
    // The "//" is cut off here and put back by SheetCommentLine.
    if (dialog == StepDialogKind::Comment)
        return CommentSheet(line.mid(CommentPrefix.size()));
    const std::optional<QString> arguments = StepLineArguments(line);
    if (!arguments)
        return std::nullopt;

    StepTargetKind kind = StepTargetKind::Instrument;
    QString command;
    QString target = line.left(line.indexOf(TargetSeparator));
    switch (dialog) {
    case StepDialogKind::SequenceCommand:
        kind = StepTargetKind::Sequence;
        command = sequenceCommand;
        target = SequenceTarget;
        break;
    case StepDialogKind::InstrumentSet: {
        // The added 1 steps over the ".", so the command starts at "Set". In "Gen.SetRe(4)" the
        // "." is at 3, the command starts at 4, the "(" is at 9, and the five characters between
        // give "SetRe".
        const qsizetype set = line.indexOf(TargetSeparator + QStringLiteral("Set")) + 1;
        command = line.mid(set, line.indexOf(u'(', set) - set);
        break;
    }
    case StepDialogKind::MeasureToMemory:
        command = QStringLiteral("MeasureToMemory");
        break;
    default:
        command = QStringLiteral("TriggerStart");
        break;
    }
    const std::optional<QList<Row>> rows = StepRows(kind, command, true, decimalSeparator);
    if (!rows)
        return std::nullopt;
    StepSheet sheet = MakeSheet(command, *rows, QStringLiteral("AddNCommand"));
    // Rebuilt from the parts found above, so that SheetStepLine can write the changed line for the
    // same target and command.
    sheet.stepTarget = target + TargetSeparator + command;
    QList<qsizetype> at;
    const QStringList read =
        ReadStepRows(DialogRows(sheet.rows, sheet.values, &at), *arguments, decimalSeparator);
    // The values read are numbered by argument row, the sheet by all its rows; "at" maps one to
    // the other. For Execute it holds 1, 2 and 3, so the note at 4 and the closing row at 5 keep
    // their own values.
    for (qsizetype i = 0; i < read.size() && i < at.size(); ++i)
        sheet.values[at[i]] = read[i];
    return sheet;
}

QString SheetStepLine(const QString &stepTarget, const QStringList &rows, const QStringList &values,
                      QChar decimalSeparator)
{
    // Notes are dropped on the way, so the line gets arguments from the same rows that
    // ModifyStepSheet fills.
    return WriteStepLine(stepTarget, DialogRows(rows, values), decimalSeparator);
}

QString SheetCommentLine(const QStringList &rows, const QStringList &values)
{
    // Without a multi-line row the text stays empty and the result is the bare comment prefix.
    QString text;
    for (qsizetype i = 0; i < rows.size(); ++i)
        if (RowType(rows[i]) == ptMultiLine)
            text = PropertyValueLine::Value(values.value(i));
    return CommentPrefix + text;
}
