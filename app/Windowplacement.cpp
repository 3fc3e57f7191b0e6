#include "app/Windowplacement.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include <algorithm>
#include <set>

QPoint ReachablePosition(const QRect &frame)
{
    const QRect titleStrip(frame.topLeft(), QSize(frame.width(), 30));
    for (const QScreen *screen : QGuiApplication::screens()) {
        const QRect shown = screen->availableGeometry().intersected(titleStrip);
        if (shown.width() >= std::min(100, frame.width()) && shown.height() >= 10)
            return frame.topLeft();
    }
    const QScreen *target = QGuiApplication::screenAt(frame.center());
    if (!target)
        target = QGuiApplication::primaryScreen();
    if (!target)
        return frame.topLeft();
    return FitInside(frame, target->availableGeometry()).topLeft();
}

void CenterOnScreen(QWidget *window, const QWidget *near)
{
    const QScreen *screen = near ? near->screen() : nullptr;
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    // A window not shown yet takes its own size first, or it would be centred at a size it never has.
    if (!window->isVisible() && !window->testAttribute(Qt::WA_Resized))
        window->adjustSize();
    QRect frame = window->frameGeometry();
    frame.moveCenter(screen->availableGeometry().center());
    window->move(frame.topLeft());
}

QRect FitInside(const QRect &window, const QRect &area)
{
    if (area.isEmpty())
        return window;
    QRect fitted(window.topLeft(), window.size().boundedTo(area.size()));
    fitted.moveLeft(std::clamp(fitted.left(), area.left(), area.right() + 1 - fitted.width()));
    fitted.moveTop(std::clamp(fitted.top(), area.top(), area.bottom() + 1 - fitted.height()));
    return fitted;
}

QRect WorkspaceArea(const QWidget *viewport)
{
    QRect area = viewport->rect();
    const QWidget *top = viewport->window();
    const QScreen *screen = top->screen();
    if (!screen || !(top->isMaximized() || top->isFullScreen()))
        return area;
    const QRect target = top->isFullScreen() ? screen->geometry() : screen->availableGeometry();
    // The frame around the client area, as far as the window system has told it.
    const QSize frame = top->frameGeometry().size() - top->size();
    const QSize grow = (target.size() - frame - top->size()).expandedTo(QSize(0, 0));
    area.setSize(area.size() + grow);
    return area;
}

QPoint NewWindowPosition(const QSize &size, const QRect &area, const QList<QRect> &open, int step)
{
    // A free place, if there is one, touches the area's edge or an open window's edge on its left and
    // on its top; those edges are all the places worth trying.
    std::set<int> xs{area.left()}, ys{area.top()};
    for (const QRect &r : open) {
        xs.insert(r.right() + 1);
        ys.insert(r.bottom() + 1);
    }
    for (const int y : ys) {
        for (const int x : xs) {
            const QRect place(QPoint(x, y), size);
            if (!area.contains(place))
                continue;
            if (std::none_of(open.cbegin(), open.cend(), [&](const QRect &r) { return r.intersects(place); }))
                return place.topLeft();
        }
    }
    step = std::max(step, 1);
    // Cascades down and right from the top edge, each starting one step further right than the last,
    // so that no title strip lies on another.
    for (int start = 0; area.contains(QRect(area.topLeft() + QPoint(start * step, 0), size)); ++start) {
        for (int k = 0;; ++k) {
            const QPoint corner = area.topLeft() + QPoint((start + k) * step, k * step);
            if (!area.contains(QRect(corner, size)))
                break;
            const bool taken = std::any_of(open.cbegin(), open.cend(), [&](const QRect &r) {
                return (r.topLeft() - corner).manhattanLength() < step;
            });
            if (!taken)
                return corner;
        }
    }
    return area.topLeft();
}
