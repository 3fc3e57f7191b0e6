/*
 * Turns popup choices, mouse positions and wheel notches into commands, limit-line edits and new
 * axis ranges. LimitPickAt converts a pixel into the value box that SelectLimitPointIn and
 * EraseLimitPointIn search, and the limit edits all go through EditSelected, which checks the mode
 * and selection and reports changes to the owner. The axis functions keep no state: they work on
 * the caller's range variables and return whether to go on.
 */
#include "framework/Plotinteraction.h"

#include "framework/Baseixoinstr_frm.h"
#include "framework/Ixomessages.h"
#include "framework/Limits.h"

#include <QAction>
#include <QMenu>

#include <cmath>

QAction *MainFrameCommand(const TBaseIxoInstrumentForm &form, const QString &name)
{
    QWidget *frame = form.Owner();
    // Actions nested deeper, in a child widget of the frame, are not found.
    return frame ? frame->findChild<QAction *>(name, Qt::FindDirectChildrenOnly) : nullptr;
}

QAction *AddFrameCommandItem(QMenu &menu, const TBaseIxoInstrumentForm &form, const QString &text,
                             const QString &command, std::function<void()> fallback)
{
    QAction *item = menu.addAction(text);
    // The command is looked up at each trigger, so no pointer to it can go stale. The form is
    // captured by reference and must outlive the menu; with the menu as context, the connection
    // ends when the menu is destroyed.
    QObject::connect(item, &QAction::triggered, &menu, [&form, command, fallback = std::move(fallback)] {
        if (QAction *frameCommand = MainFrameCommand(form, command))
            frameCommand->trigger();
        else if (fallback)
            fallback();
    });
    return item;
}

void EnableFrameCommandItem(QAction &item, const TBaseIxoInstrumentForm &form, const QString &command, bool own)
{
    const QAction *frameCommand = MainFrameCommand(form, command);
    item.setEnabled(own && (!frameCommand || frameCommand->isEnabled()));
}

bool InPlotArea(const plotgeometry &g, int x, int y)
{
    return g.left <= x && x <= g.left + g.width && g.top <= y && y <= g.top + g.height;
}

bool InLeftMargin(const plotgeometry &g, int x, int y)
{
    // The edge x == left also passes InPlotArea, so for a point on it the order of the caller's
    // tests decides.
    return 0 <= x && x <= g.left && g.top <= y && y <= g.top + g.height;
}

bool InRightMargin(const plotgeometry &g, int x, int y)
{
    return g.left + g.width <= x && x <= 2 * g.left + g.width && g.top <= y && y <= g.top + g.height;
}

limitpick LimitPickAt(const TBaseIxoInstrumentForm &form, int x, int y, int radius)
{
    const plotgeometry g = PrimaryPlotGeometry(form);
    const plotaxes a = PrimaryPlotAxes(form);
    limitpick p;
    p.frequency = PixelToX(g, a, x);
    p.frequencyLow = PixelToX(g, a, x - radius);
    p.frequencyHigh = PixelToX(g, a, x + radius);
    p.level = PixelToY(g, a, y);
    p.levelLow = PixelToY(g, a, y + radius);
    p.levelHigh = PixelToY(g, a, y - radius);
    return p;
}

namespace {

// Runs edit on the selected line in edit mode; whether it ran.
template <class Edit> bool EditSelected(TBaseIxoInstrumentForm &form, bool modifies, Edit edit)
{
    {
        // The data stays held through the check and the edit, and is released at the closing
        // brace. SendMessage waits for its receiver, so it must run after that, or the receiver
        // would run with the data still held.
        auto d = form.Data();
        if (form.limitMode != 2 || !d->selectedLimit)
            return false;
        edit(*d->selectedLimit);
    }
    if (modifies)
        SendMessage(form.OwnerHandle(), WM_SET_MODIFIED, 0, 1);
    return true;
}

}  // namespace

bool InsertLimitPoint(TBaseIxoInstrumentForm &form, double frequency, double level)
{
    if (!std::isfinite(frequency) || !std::isfinite(level))
        return false;
    return EditSelected(form, true, [&](TLimit &l) { l.InsertPoint(frequency, level); });
}

bool SelectLimitPointIn(TBaseIxoInstrumentForm &form, const limitpick &p)
{
    return EditSelected(form, false,
                        [&](TLimit &l) { l.SelectPointIn(p.frequencyLow, p.frequencyHigh, p.levelLow, p.levelHigh); });
}

bool EraseLimitPointIn(TBaseIxoInstrumentForm &form, const limitpick &p)
{
    return EditSelected(form, true, [&](TLimit &l) {
        l.SelectPointIn(p.frequencyLow, p.frequencyHigh, p.levelLow, p.levelHigh);
        l.DeleteSelectedPoint();
    });
}

bool MoveLimitPoint(TBaseIxoInstrumentForm &form, double frequency, double level)
{
    if (!std::isfinite(frequency) || !std::isfinite(level))
        return false;
    return EditSelected(form, true, [&](TLimit &l) { l.MoveSelectedPoint(frequency, level); });
}

bool ShiftLimitLine(TBaseIxoInstrumentForm &form, double level)
{
    if (!std::isfinite(level))
        return false;
    return EditSelected(form, true, [&](TLimit &l) { l.ShiftLevels(level); });
}

bool DragAxisRange(double &top, double &bottom, double start, double now, bool topOnly, double minimumSpan)
{
    // Truncation goes towards zero: start 12.7 and now 10.2 give a step of 2, while a drag of less
    // than one unit either way gives 0, which still counts as accepted.
    const double step = std::trunc(start - now);
    if (!std::isfinite(step))
        return false;
    const double newTop = top + step;
    const double newBottom = topOnly ? bottom : bottom + step;
    const double span = newTop - newBottom;
    // Written as a negated >= so that a NaN minimumSpan is refused too.
    if (!std::isfinite(span) || !(span >= minimumSpan))
        return false;
    top = newTop;
    bottom = newBottom;
    return true;
}

bool WheelAxisRanges(double &levelTop, double &levelBottom, double &degMax, double &degMin, bool up, bool shift,
                     bool ctrl, double levelStep, double phaseStep)
{
    if (shift && ctrl) {
        // Both ends must fit or neither moves: with degMax at 170 and a step of 15 the notch is
        // refused, not cut to 180.
        if (up && degMax + phaseStep <= 180 && degMin - phaseStep >= -180) {
            degMax += phaseStep;
            degMin -= phaseStep;
            return phaseStep != 0;
        }
        // The comparisons are strict, so a range of -45 to 45 with a step of 45 stays put instead
        // of collapsing to zero.
        if (!up && phaseStep < degMax && -phaseStep > degMin) {
            degMax -= phaseStep;
            degMin += phaseStep;
            return phaseStep != 0;
        }
        return false;
    }
    if (shift) {
        if (up) {
            levelTop += levelStep;
            return levelStep != 0;
        }
        // With a step of 5, a pair 10 apart shrinks to 5 and a pair 9 apart is refused, so a
        // positive step leaves at least one step between the ends.
        if (2 * levelStep <= levelTop - levelBottom) {
            levelTop -= levelStep;
            return levelStep != 0;
        }
        return false;
    }
    const double step = up ? levelStep : -levelStep;
    levelTop += step;
    levelBottom += step;
    return step != 0;
}
