/*
 * Sorts step lines by whether their target can be driven now, and words what the user is told of
 * Detached ones. CheckStep judges one line, DetachedTargets gathers names from its verdicts, and
 * the text functions take that list.
 */
#include "sequencer/Checkstep.h"

#include "dsp/Common.h"
#include "sequencer/Sequencerthread.h"

StepCheck CheckStep(QWidget *mainForm, const QString &line)
{
    if (line.isEmpty() || line.startsWith(CommentPrefix))
        return StepCheck::Ok;
    // "Mic.Start" has the target "Mic"; a line without a separator, or starting with one, has an
    // empty target and ends as an Error.
    const qsizetype dot = line.indexOf(TargetSeparator);
    const QString target = dot < 0 ? QString() : line.left(dot);
    if (target == u"Sequence")
        return StepCheck::Ok;
    const TBaseIxoInstrumentForm *form = target.isEmpty() ? nullptr : TSequencerThread::FindInstrument(mainForm, target);
    if (!form)
        return StepCheck::Error;
    // The operator panel is never driven as an instrument, Detached or not.
    return form->StartMode == 1 && form->kind != 100 ? StepCheck::Detached : StepCheck::Ok;
}

QStringList DetachedTargets(QWidget *mainForm, const QStringList &lines)
{
    QStringList targets;
    for (const QString &line : lines) {
        if (CheckStep(mainForm, line) != StepCheck::Detached)
            continue;
        // The separator is there: without one CheckStep would have given Error.
        const QString target = line.left(line.indexOf(TargetSeparator));
        if (!targets.contains(target))
            targets.append(target);
    }
    return targets;
}

QString DetachedWarning(const QStringList &targets)
{
    return QStringLiteral("Detached instruments: %1.\nThe sequence does not wait for their measurements.")
        .arg(targets.join(QStringLiteral(", ")));
}

QString UnjudgedCycleReason(const QStringList &detachedTargets)
{
    return detachedTargets.isEmpty() ? QStringLiteral("No step of the cycle judged the unit.")
                                     : DetachedWarning(detachedTargets);
}
