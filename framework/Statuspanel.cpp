/*
 * Measures the panel's current text in its own font and gives the layout two sizes: the whole text
 * on one line as the preferred one, the longest word as the smallest.
 */
#include "framework/Statuspanel.h"

#include <QStringList>

#include <algorithm>

TStatusPanel::TStatusPanel(QWidget *parent) : QLabel(parent)
{
    setWordWrap(true);
}

QSize TStatusPanel::sizeHint() const
{
    const QMargins m = contentsMargins();
    const int line = fontMetrics().horizontalAdvance(text()) + 2 * margin() + m.left() + m.right() + 2;
    const int height = fontMetrics().height() + 2 * margin() + m.top() + m.bottom();
    return {std::max(line, minimumWidth()), height};
}

QSize TStatusPanel::minimumSizeHint() const
{
    // Stays 0 for an empty text; the margins or the minimum width then decide.
    int word = 0;
    for (const QString &w : text().split(u' ', Qt::SkipEmptyParts))
        word = std::max(word, fontMetrics().horizontalAdvance(w));
    const QMargins m = contentsMargins();
    const int width = std::max(word + 2 * margin() + m.left() + m.right() + 2, minimumWidth());
    return {width, sizeHint().height()};
}
