#pragma once
// The property sheets of the sequence editor's steps: for every step that takes arguments, the
// rows its Add dialog shows with their defaults, the rows its Modify dialog shows filled from a
// line, and the comment dialog. A sheet's rows are complete: a header ("Command: " and the step's
// name) first, the closing row last, the step's rows (one argument each, a font three; a read-only
// note, such as what "Window visible" No does on this system, none) between.
// The lines are written and read by the rules of Sequencestep.h. Pure; any thread.
#include "dsp/Utilities.h"

#include <QString>
#include <QStringList>

#include <optional>

// Whose step a command is: "Sequence" steps and instrument steps share names ("Set...").
enum class StepTargetKind
{
    Sequence,
    Instrument,
};

struct StepSheet
{
    QString command;      // the header's step name
    QString stepTarget;   // target "." command, for a sheet read from a line
    QString updateMethod; // "AddNCommand", or "AddComment" for the comment dialog
    QStringList rows;     // descriptor lines, header and closing row included
    QStringList values;   // value lines, same index
    int width = 0;        // wider than the usual sheet, so that a note reads whole (0: the usual width)
};

// The Add dialog of a step; nothing for a step without arguments (its line is added at once). The
// "Sequence" steps with a dialog: MessageBox, SetSerial, SetLot, Wait, Loop, Execute,
// OnPassExecute, OnFailExecute, Export; the instrument steps: TriggerStart, SetOutputLevel,
// MeasureToMemory, SetTSParameter, SetRe, SetD, SetAirTemperature.
std::optional<StepSheet> AddStepSheet(StepTargetKind kind, const QString &command,
                                      QChar decimalSeparator = LocaleDecimalSeparator());

// The comment dialog: "Comment Text" holding text (in double quotes).
StepSheet CommentSheet(const QString &text = QString());

// The Modify dialog of a grid line, with stepTarget set and every row holding its argument; nothing
// for a line no dialog matches (instrument steps without arguments, unknown lines, a step line
// without both "(" and ")"). A comment gives the comment dialog.
std::optional<StepSheet> ModifyStepSheet(const QString &line, QChar decimalSeparator = LocaleDecimalSeparator());

// The line a confirmed step sheet writes (stepTarget with the rows' arguments), or the comment line
// ("//" and the text of the last multi-line row) for the comment dialog.
QString SheetStepLine(const QString &stepTarget, const QStringList &rows, const QStringList &values,
                      QChar decimalSeparator = LocaleDecimalSeparator());
QString SheetCommentLine(const QStringList &rows, const QStringList &values);
