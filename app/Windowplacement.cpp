#include "app/Windowplacement.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include <algorithm>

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
