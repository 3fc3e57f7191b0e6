// Where the main frame puts its windows on the screens and in the workspace. GUI thread only.
#pragma once

#include <QPoint>
#include <QRect>

class QWidget;

// The top-left corner for a top-level window with the frame geometry: unchanged when a screen shows
// its title strip, else moved onto the work area of the nearest screen (a monitor was removed, the
// resolution dropped).
QPoint ReachablePosition(const QRect &frame);

// Centres window on the work area of the screen that shows near (the primary screen when near is null
// or on none).
void CenterOnScreen(QWidget *window, const QWidget *near = nullptr);

// The geometry of window made to lie wholly inside area: moved in, and shrunk to the area where it
// is larger. An empty area leaves the window as it is.
QRect FitInside(const QRect &window, const QRect &area);
