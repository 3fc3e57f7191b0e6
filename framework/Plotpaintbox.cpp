/*
 * Gives a plot its widget by forwarding Qt's events to whichever hooks are set; presses and double
 * clicks share onMouseDown and differ in its doubleClick flag.
 */
#include "framework/Plotpaintbox.h"

#include <QContextMenuEvent>
#include <QMouseEvent>
#include <QPainter>

TPlotPaintBox::TPlotPaintBox(QWidget *parent) : QWidget(parent)
{
    // Qt no longer clears the background before a paint, so onPaint must cover the whole box
    // itself.
    setAttribute(Qt::WA_OpaquePaintEvent);
    // Without tracking, Qt sends moves while a button is held and none for plain hovering.
    setMouseTracking(false);
    setContextMenuPolicy(Qt::DefaultContextMenu);
    setMinimumSize(40, 30);
}

void TPlotPaintBox::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    if (onPaint)
        onPaint(painter);
}

void TPlotPaintBox::resizeEvent(QResizeEvent *)
{
    if (onResize)
        onResize();
}

void TPlotPaintBox::showEvent(QShowEvent *)
{
    if (onResize)
        onResize();
}

void TPlotPaintBox::mousePressEvent(QMouseEvent *e)
{
    if (onMouseDown)
        onMouseDown(e->button(), e->modifiers(), false, int(e->position().x()), int(e->position().y()));
}

// Qt sends an ordinary press before this, so a double click reaches onMouseDown twice, first with
// false, then true.
void TPlotPaintBox::mouseDoubleClickEvent(QMouseEvent *e)
{
    if (onMouseDown)
        onMouseDown(e->button(), e->modifiers(), true, int(e->position().x()), int(e->position().y()));
}

void TPlotPaintBox::mouseMoveEvent(QMouseEvent *e)
{
    if (onMouseMove)
        onMouseMove(e->buttons(), e->modifiers(), int(e->position().x()), int(e->position().y()));
}

void TPlotPaintBox::mouseReleaseEvent(QMouseEvent *e)
{
    if (onMouseUp)
        onMouseUp(e->button(), e->modifiers(), int(e->position().x()), int(e->position().y()));
}

void TPlotPaintBox::contextMenuEvent(QContextMenuEvent *e)
{
    if (onContextMenu)
        onContextMenu(e);
}

void TPlotPaintBox::enterEvent(QEnterEvent *)
{
    if (onEnter)
        onEnter();
}

void TPlotPaintBox::leaveEvent(QEvent *)
{
    if (onLeave)
        onLeave();
}
