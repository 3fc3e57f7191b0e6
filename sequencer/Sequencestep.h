#pragma once
// The step language of test sequences. A line is a comment ("//" first), or a target (the word
// "Sequence" or an open instrument's Name), a ".", a command and an optional argument list in
// parentheses; arguments are separated by ";", texts are written in double quotes and numbers bare.
// This unit cuts a line into its parts, picks one argument and gives it its value (quotes removed,
// variables such as $SERNO$ replaced), converts step numbers, and holds the rules by which the
// sequence editor writes a line from a step dialog's rows and reads it back into them.
// Pure and reentrant: any thread.
#include "dsp/Utilities.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>
#include <stdexcept>

// A step argument that the step cannot use (a conversion error); the run ends with its message.
class EStepError : public std::runtime_error
{
public:
    explicit EStepError(const QString &message) : std::runtime_error(message.toStdString()) {}
};

// --- cutting a line --------------------------------------------------------------------------------

struct SequenceStep
{
    // False for a line that is never run: a comment, or a line without a ".".
    bool runnable = false;
    QString target;    // before the first "."; compared case-sensitively
    QString command;   // between the first "." and the first "(" (the rest of the line without one)
    QString arguments; // between the first "(" and the last ")"; empty without a "("
};

// With a "(" but no ")" the argument list is the text after the "(", at most as many characters as
// the 1-based position of the "(" counts (lines written that way keep running as they always did).
SequenceStep SplitStepLine(const QString &line);

// --- argument values -------------------------------------------------------------------------------

// The values of the variables a step argument may name between two "$" signs.
struct StepVariables
{
    QString date; // today in the short date format
    QString time; // now in the long time format
    int loopCount = 0;
    QString name, model, manufacturer, author, company; // of the measurement set
    // Only a run of the operator panel has these; elsewhere $SERNO$, $SEQNO$ and $LOTNO$ give the
    // words themselves.
    std::optional<QString> serialNumber;
    std::optional<int> sequenceNumber;
    std::optional<QString> lotNumber;

    // The value of the variable called name ("DATE", "SERNO", ...); nothing for any other name.
    std::optional<QString> Value(const QString &name) const;
};

struct mset;

// The variables as a step run now sees them: today's date and the time in the locale's short date
// and long time formats and the set's identity texts (empty without a set). The loop count and the
// operator panel's numbers are left to the caller.
StepVariables CurrentStepVariables(const mset *set);

// The text cut at every "$"; every piece that names a variable becomes its value, and the pieces
// are joined without the "$" signs: "Report $DATE$.txt" gives the date between "Report " and
// ".txt", and a lone "$" disappears.
QString SubstituteStepVariables(const QString &text, const StepVariables &variables);

// The value of argument n (1-based; 0 or past the end: the last) of an argument list: the field
// that GetCommandArgument cuts, every double quote removed, the variables replaced.
QString GetStepArgument(const QString &arguments, int n, const StepVariables &variables,
                        QChar decimalSeparator = LocaleDecimalSeparator());

// The integer of a step argument: decimal digits with an optional sign, blanks around them
// allowed. Throws EStepError "'text' is not a valid integer value" otherwise (a number written
// with decimals or an exponent included).
int StepInteger(const QString &text);
// The number of a step argument as TextToFloat reads it. Throws EStepError
// "'text' is not a valid floating point value" otherwise.
double StepFloat(const QString &text, QChar decimalSeparator = LocaleDecimalSeparator());

// --- the sequence editor's lines ---------------------------------------------------------------------

// One row of a step dialog between its header and its closing row: its PropertyType and its
// value line.
struct StepDialogRow
{
    int type = 0;
    QString value;
};

// The arguments one row writes: a choice by text as it stands; a text, component, instrument name,
// file name or multi-line text in double quotes; a font as three arguments (quoted name; style
// bits; size); any other row the number of its value's last field in the general number format.
QString StepRowArguments(const StepDialogRow &row, QChar decimalSeparator = LocaleDecimalSeparator());
// stepTarget (target, "." and command) followed by "(", the rows' arguments joined with ";" and ")".
QString WriteStepLine(const QString &stepTarget, const QList<StepDialogRow> &rows,
                      QChar decimalSeparator = LocaleDecimalSeparator());

// The argument list the Modify dialog reads: after the first "(" up to the last ")"; nothing when
// the line lacks either.
std::optional<QString> StepLineArguments(const QString &line);
// The value lines the rows get back from a line's argument list, in row order: each row the field
// GetCommandArgument gives for its argument number with its quotes kept; a font row takes three
// arguments and gets them joined with ","; a choice row gets its choices followed by the argument,
// a switch its two texts and a file row its filter (the file name without its quotes).
QStringList ReadStepRows(const QList<StepDialogRow> &rows, const QString &arguments,
                         QChar decimalSeparator = LocaleDecimalSeparator());

// Which dialog the Modify command opens for a line, tested in this order.
enum class StepDialogKind
{
    None,            // instrument steps without arguments, unknown lines
    Comment,         // "//..."
    SequenceCommand, // "Sequence." and a command of the dialogs' list, then "("
    InstrumentSet,   // a "." followed by "Set"
    MeasureToMemory, // a "." followed by "MeasureToMemory("
    TriggerStart,    // a "." followed by "TriggerStart("
};
// For SequenceCommand, *command receives the command's name.
StepDialogKind StepDialogFor(const QString &line, QString *command = nullptr);
