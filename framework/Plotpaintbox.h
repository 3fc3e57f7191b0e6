#pragma once
// The surface an instrument's plot is shown on: it paints the picture the instrument keeps and
// hands size changes, the mouse and the context menu to the instrument through the hooks it sets.
// An unset hook does nothing. GUI thread only.
#include <QWidget>

#include <functional>

class QContextMenuEvent;
class QMouseEvent;
class QPainter;

class TPlotPaintBox : public QWidget
{
public:
    explicit TPlotPaintBox(QWidget *parent);

    std::function<void(QPainter &painter)> onPaint;
    std::function<void()> onResize;  // also when the box is shown
    // Positions in the box's pixels, whole numbers as the plot mapping uses them.
    std::function<void(Qt::MouseButton button, Qt::KeyboardModifiers modifiers, bool doubleClick, int x, int y)>
        onMouseDown;
    std::function<void(Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers, int x, int y)> onMouseMove;
    std::function<void(Qt::MouseButton button, Qt::KeyboardModifiers modifiers, int x, int y)> onMouseUp;
    std::function<void(QContextMenuEvent *event)> onContextMenu;
    std::function<void()> onEnter;
    std::function<void()> onLeave;

protected:
    void paintEvent(QPaintEvent *) override;
    void resizeEvent(QResizeEvent *) override;
    void showEvent(QShowEvent *) override;
    void mousePressEvent(QMouseEvent *e) override;
    void mouseDoubleClickEvent(QMouseEvent *e) override;
    void mouseMoveEvent(QMouseEvent *e) override;
    void mouseReleaseEvent(QMouseEvent *e) override;
    void contextMenuEvent(QContextMenuEvent *e) override;
    void enterEvent(QEnterEvent *) override;
    void leaveEvent(QEvent *) override;
};
