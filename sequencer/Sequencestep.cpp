/*
 * Cuts step lines into parts, gives arguments their values, and converts between a line's argument
 * list and the rows of a step dialog. For a step's values, SplitStepLine yields the argument list,
 * GetStepArgument picks one field and replaces its variables, and StepInteger or StepFloat
 * converts the text or throws. For the editor, StepDialogFor classifies a line, StepLineArguments
 * takes out its list and ReadStepRows deals it out to the rows; WriteStepLine goes the other way.
 * Reading and writing must agree on quoting and on the number of arguments a row type takes.
 */
#include "sequencer/Sequencestep.h"

#include "dsp/Common.h"
#include "dsp/Mset.h"
#include "framework/Propertydescriptor.h"
#include "framework/Propertyvalueline.h"

#include <QDateTime>
#include <QLocale>

namespace {

const QString SequenceTarget = QStringLiteral("Sequence");

bool IsQuotedRow(int type)
{
    switch (type) {
    case ptText:
    case ptComponentChoice:
    case ptName:
    case ptOpenFile:
    case ptSaveFile:
    case ptMultiLine:
        return true;
    default:
        return false;
    }
}

// Rows whose value line carries fields before the value: choices, a switch's two texts, a file
// row's filter. They get the argument in place of their last field.
bool HasChoiceFields(int type)
{
    // File rows are in this set and in IsQuotedRow as well, so ReadStepRows has to strip their
    // quotes; the other types here are written bare.
    return type == ptChoice || type == ptChoiceByText || type == ptSwitch || type == ptOpenFile || type == ptSaveFile;
}

// How many arguments a row of the type stands for.
int RowArgumentCount(int type)
{
    // Must equal the number of arguments StepRowArguments writes for the type, or ReadStepRows
    // gives the rows after it the wrong fields.
    return type == ptFont ? 3 : 1;
}

} // namespace

SequenceStep SplitStepLine(const QString &line)
{
    SequenceStep step;
    if (line.startsWith(CommentPrefix))
        return step;
    // The first "." ends the target, so points inside arguments do no harm: "Sequence.Wait(1.5)"
    // still gives the target "Sequence".
    const qsizetype dot = line.indexOf(TargetSeparator);
    if (dot < 0)
        return step;
    step.runnable = true;
    step.target = line.left(dot);
    const qsizetype open = line.indexOf(u'(');
    if (open < 0) {
        step.command = line.mid(dot + 1);
        return step;
    }
    // A "(" ahead of the "." leaves no command, which no step knows.
    if (open > dot)
        step.command = line.mid(dot + 1, open - dot - 1);
    // Searching from the end keeps parentheses inside a text: MessageBox("a (b)") gives the whole
    // "a (b)" as its argument. A ")" that stands before the "(" leaves the arguments empty.
    const qsizetype close = line.lastIndexOf(u')');
    if (close < 0)
        step.arguments = line.mid(open + 1, open + 1);
    else if (close > open)
        step.arguments = line.mid(open + 1, close - open - 1);
    return step;
}

std::optional<QString> StepVariables::Value(const QString &variable) const
{
    if (variable == u"DATE")
        return date;
    if (variable == u"TIME")
        return time;
    if (variable == u"LOOPCOUNT")
        return QString::number(loopCount);
    if (variable == u"NAME")
        return name;
    if (variable == u"MODEL")
        return model;
    if (variable == u"MANUFACTURER")
        return manufacturer;
    if (variable == u"AUTHOR")
        return author;
    if (variable == u"COMPANY")
        return company;
    // A known variable without a value gives its own name, so a caller can still tell it from an
    // unknown name, which gives nothing.
    if (variable == u"SERNO")
        return serialNumber.value_or(variable);
    if (variable == u"SEQNO")
        return sequenceNumber ? QString::number(*sequenceNumber) : variable;
    if (variable == u"LOTNO")
        return lotNumber.value_or(variable);
    return std::nullopt;
}

StepVariables CurrentStepVariables(const mset *set)
{
    StepVariables v;
    const QLocale locale;
    // Date and time come from one reading of the clock, so they cannot fall on either side of
    // midnight.
    const QDateTime now = QDateTime::currentDateTime();
    v.date = locale.toString(now.date(), QLocale::ShortFormat);
    v.time = locale.toString(now.time(), QLocale::LongFormat);
    if (set) {
        v.name = set->name;
        v.model = set->model;
        v.manufacturer = set->manufacturer;
        v.author = set->author;
        v.company = set->company;
    }
    return v;
}

QString SubstituteStepVariables(const QString &text, const StepVariables &variables)
{
    // This return also protects plain words: without it, split would give the single piece "DATE"
    // for the text "DATE", and the loop would replace it.
    if (!text.contains(u'$'))
        return text;
    QString out;
    // Each piece is looked up, not just those between a pair of signs: "NAME$x" gives the set's
    // name followed by "x". Inserted values are not searched again, so a "$" within one stays.
    for (const QString &piece : text.split(u'$'))
        out += variables.Value(piece).value_or(piece);
    return out;
}

QString GetStepArgument(const QString &arguments, int n, const StepVariables &variables, QChar decimalSeparator)
{
    QString field = GetCommandArgument(arguments, n, decimalSeparator);
    // Quotes go before the variables are replaced, so a quote that belongs to a variable's value
    // survives.
    field.remove(u'"');
    return SubstituteStepVariables(field, variables);
}

int StepInteger(const QString &text)
{
    bool ok = false;
    // Base 10 is fixed: "010" is 10 and "0x10" fails. A number beyond the range of int, such as
    // 3000000000, fails too and throws.
    const int value = text.trimmed().toInt(&ok, 10);
    if (!ok)
        throw EStepError(QStringLiteral("'%1' is not a valid integer value").arg(text));
    return value;
}

double StepFloat(const QString &text, QChar decimalSeparator)
{
    const std::optional<double> value = TextToFloat(text, decimalSeparator);
    if (!value)
        throw EStepError(QStringLiteral("'%1' is not a valid floating point value").arg(text));
    return *value;
}

QString StepRowArguments(const StepDialogRow &row, QChar decimalSeparator)
{
    const QString value = PropertyValueLine::Value(row.value);
    if (row.type == ptChoiceByText)
        return value;
    if (IsQuotedRow(row.type))
        return u'"' + value + u'"';
    if (row.type == ptFont) {
        // The three parts are written even when the value line has fewer fields, as value() gives
        // an empty text for a missing one. The rows that follow therefore keep their argument
        // numbers.
        const QStringList font = PropertyValueLine::Fields(row.value);
        return u'"' + font.value(0) + u'"' + ArgumentSeparator + font.value(1) + ArgumentSeparator +
               font.value(2);
    }
    const std::optional<double> number = PropertyValueLine::NumberValue(row.value, decimalSeparator);
    // A value that is no number is written unchanged instead of being dropped, so the argument
    // count stays right.
    return number ? FloatToText(*number, decimalSeparator) : value;
}

QString WriteStepLine(const QString &stepTarget, const QList<StepDialogRow> &rows, QChar decimalSeparator)
{
    QStringList arguments;
    for (const StepDialogRow &row : rows)
        arguments.append(StepRowArguments(row, decimalSeparator));
    return stepTarget + u'(' + arguments.join(ArgumentSeparator) + u')';
}

std::optional<QString> StepLineArguments(const QString &line)
{
    const qsizetype open = line.indexOf(u'(');
    const qsizetype close = line.lastIndexOf(u')');
    // A missing ")" is -1 and so lies before any "(" that was found; the second test covers that
    // case as well. "()" gives an empty list, not nothing.
    if (open < 0 || close < open)
        return std::nullopt;
    return line.mid(open + 1, close - open - 1);
}

QStringList ReadStepRows(const QList<StepDialogRow> &rows, const QString &arguments, QChar decimalSeparator)
{
    QStringList values;
    // Number of the argument the current row starts at, counted from 1. If the second row is a
    // font, it takes arguments 2 to 4 and the third row starts at 5.
    int next = 1;
    for (const StepDialogRow &row : rows) {
        auto argument = [&](int i) { return GetCommandArgument(arguments, next + i, decimalSeparator); };
        if (row.type == ptFont) {
            values.append(argument(0) + u',' + argument(1) + u',' + argument(2));
        } else if (HasChoiceFields(row.type)) {
            QStringList fields = PropertyValueLine::Fields(row.value);
            // The last field is the row's default, which the argument replaces: "No,Yes,0" with
            // the argument 1 becomes "No,Yes,1".
            if (!fields.isEmpty())
                fields.removeLast();
            // A file name is written in quotes; in the value line the field's own quoting serves.
            QString value = argument(0);
            // The size test keeps out a lone quote, which would count as both the opening and the
            // closing one.
            if (IsQuotedRow(row.type) && value.size() >= 2 && value.startsWith(u'"') && value.endsWith(u'"'))
                value = value.mid(1, value.size() - 2);
            fields.append(value);
            values.append(PropertyValueLine::Join(fields, decimalSeparator));
        } else {
            values.append(argument(0));
        }
        next += RowArgumentCount(row.type);
    }
    return values;
}

StepDialogKind StepDialogFor(const QString &line, QString *command)
{
    if (line.startsWith(CommentPrefix))
        return StepDialogKind::Comment;
    static const QStringList sequenceCommands = {
        QStringLiteral("MessageBox"), QStringLiteral("SetManufacturer"), QStringLiteral("SetModel"),
        QStringLiteral("SetSerial"),  QStringLiteral("SetLot"),          QStringLiteral("Export"),
        QStringLiteral("Loop"),       QStringLiteral("Wait"),            QStringLiteral("Execute"),
        QStringLiteral("OnPassExecute"), QStringLiteral("OnFailExecute")};
    // Tested ahead of the general ".Set" search, which "Sequence.SetSerial(" would match too and
    // so be taken for an instrument step.
    const QString prefix = SequenceTarget + TargetSeparator;
    if (line.startsWith(prefix)) {
        for (const QString &c : sequenceCommands) {
            // The "(" belongs to the match so that a longer command that merely begins with a
            // listed name is not accepted.
            if (QStringView(line).mid(prefix.size()).startsWith(c + u'(')) {
                if (command)
                    *command = c;
                return StepDialogKind::SequenceCommand;
            }
        }
    }
    if (line.contains(TargetSeparator + QStringLiteral("Set")))
        return StepDialogKind::InstrumentSet;
    if (line.contains(TargetSeparator + QStringLiteral("MeasureToMemory(")))
        return StepDialogKind::MeasureToMemory;
    if (line.contains(TargetSeparator + QStringLiteral("TriggerStart(")))
        return StepDialogKind::TriggerStart;
    return StepDialogKind::None;
}
