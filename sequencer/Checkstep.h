#pragma once
// The sequence editor's check of one step line against the open instruments, run on every line
// before a trial run and when a line is painted. Commands and arguments are not checked: an
// unknown command or a malformed argument list passes. GUI thread (it reads the main frame's
// instrument windows).
#include <QString>
#include <QStringList>

class QWidget;

enum class StepCheck
{
    Ok,       // an empty line, a comment, a "Sequence" step, or a step of a driven instrument
    Detached, // the target is an open instrument in Detached mode: the run will not wait for it
    Error,    // the target (the text before the first "."; empty without one) is no open instrument
};

StepCheck CheckStep(QWidget *mainForm, const QString &line);

// The Detached instruments the lines name, each once, in the order the lines first name them.
QStringList DetachedTargets(QWidget *mainForm, const QStringList &lines);
// What the sequence editor's run and the operator panel's cycle tell of them: their steps go on at
// once and nothing they measure comes back to the sequence.
QString DetachedWarning(const QStringList &targets);
// Why a cycle in which no step judged the unit fails: the Detached instruments that left it so,
// as DetachedWarning tells them, else "No step of the cycle judged the unit." (a sequence of
// generators, prompts or exports alone).
QString UnjudgedCycleReason(const QStringList &detachedTargets);
