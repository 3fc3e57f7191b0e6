/*
 * Keeps a label in the middle of an MDI area's viewport while no window is open. Update chooses
 * the text and shows or hides the label, and a filter on the viewport's events centres it again
 * after a resize.
 */
#include "app/Workspacehint.h"

#include <QEvent>
#include <QMdiArea>

#include <algorithm>

TWorkspaceHint::TWorkspaceHint(QMdiArea *area) : QLabel(area->viewport())
{
    setObjectName(QStringLiteral("WorkspaceHint"));
    setAlignment(Qt::AlignCenter);
    setWordWrap(true);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    QFont bigger = font();
    bigger.setPointSizeF(bigger.pointSizeF() * 1.2);
    setFont(bigger);
    area->viewport()->installEventFilter(this);
    hide();
}

QString TWorkspaceHint::NoSetText()
{
    return QStringLiteral("No measurement set is open.\n\n"
                          "To begin, choose File > New for a new measurement set,\n"
                          "or File > Open, or a set under Recent Measurements in the File menu.");
}

QString TWorkspaceHint::NoWindowText()
{
    return QStringLiteral("The measurement set has no window yet.\n\n"
                          "Open an instrument from the Measurements or Instruments group of the Home tab.");
}

void TWorkspaceHint::Update(bool setOpen, bool hasWindows)
{
    if (hasWindows) {
        hide();
        return;
    }
    setText(setOpen ? NoWindowText() : NoSetText());
    // Must follow setText, because the size is measured from the current text.
    Centre();
    show();
    lower();  // below any window that comes
}

bool TWorkspaceHint::eventFilter(QObject *watched, QEvent *event)
{
    // The event is passed on, not consumed, so the viewport still handles its own resize.
    if (watched == parentWidget() && event->type() == QEvent::Resize)
        Centre();
    return QLabel::eventFilter(watched, event);
}

void TWorkspaceHint::Centre()
{
    const QWidget *viewport = parentWidget();
    // The lines as written, wrapped only when the workspace is narrower than they are.
    const int natural = fontMetrics().boundingRect(QRect(0, 0, 100000, 100000), 0, text()).width() + 8;
    // Leaves 10 pixels free on either side when space is short: a viewport 400 wide and text 500
    // wide give a label 380 wide at x = 10. The lower bound of 1 keeps the width positive in a
    // tiny viewport.
    const int width = std::max(std::min(viewport->width() - 20, natural), 1);
    const int height = heightForWidth(width);
    setGeometry((viewport->width() - width) / 2, (viewport->height() - height) / 2, width, height);
}
