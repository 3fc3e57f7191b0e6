/*
 * Rebuilds the cursor submenu from the form's traces and maps an X value to a point of a trace.
 * The entries returned and the menu's actions share their positions, so a position from
 * CheckCursorItem indexes the entries of the latest build.
 */
#include "framework/Cursormenu.h"

#include "framework/Baseixoinstr_frm.h"
#include "framework/Memdata.h"

#include <QAction>
#include <QMenu>

#include <algorithm>

int CheckedCursorPosition(const QMenu &menu)
{
    const QList<QAction *> items = menu.actions();
    for (int i = 0; i < items.size(); ++i)
        if (items[i]->isChecked())
            return i;
    return 0;
}

std::vector<cursormenuentry> BuildCursorSubmenu(QMenu &menu, const TBaseIxoInstrumentForm &form)
{
    // Must be read before menu.clear(), which removes the actions that carry the check.
    const int checked = CheckedCursorPosition(menu);
    std::vector<cursormenuentry> entries;
    QStringList texts;
    entries.push_back({true, 0, 0});
    texts.append(QStringLiteral("Cursor OFF"));
    {
        auto d = form.Data();
        if (d->traceCount > 0) {
            entries.push_back({false, 0, d->traceCount});
            texts.append(QStringLiteral("[MES] ") + form.Title);
        }
        // Once the list holds 32 entries the remaining overlays are passed over.
        for (const auto &m : d->overlays) {
            if (!m || int(entries.size()) >= MaxCursorItems)
                continue;
            entries.push_back({false, m->Handle(), m->pointCount});
            texts.append(QStringLiteral("[MEM] ") + m->name);
        }
    }
    menu.clear();
    for (const QString &text : texts)
        menu.addAction(text)->setCheckable(true);
    // With position 5 checked before and three entries now, the check goes to position 2.
    const QList<QAction *> items = menu.actions();
    // Position 0 always exists; a later one that has gone hands the check to the last entry.
    items[checked < items.size() ? checked : items.size() - 1]->setChecked(true);
    return entries;
}

int CheckCursorItem(QMenu &menu, QAction *item)
{
    const QList<QAction *> items = menu.actions();
    const int position = int(items.indexOf(item));
    if (position < 0)
        return -1;
    for (QAction *a : items)
        a->setChecked(a == item);
    return position;
}

int CursorPointAt(std::span<const float> x, int last, double value)
{
    last = int(std::min<qsizetype>(last, qsizetype(x.size()) - 1));
    if (last < 0)
        return -1;
    // The last point is returned without a comparison: for X 10, 20, 30 the value 15 gives 1 and
    // 40 gives 2.
    for (int i = 0; i < last; ++i)
        if (x[std::size_t(i)] >= value)
            return i;
    return last;
}
