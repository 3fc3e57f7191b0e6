// Where the main frame puts its windows on the screens and in the workspace. GUI thread only.
#pragma once

#include <QList>
#include <QPoint>
#include <QRect>
#include <QSize>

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

// The rectangle the workspace whose viewport is given offers its windows (viewport coordinates).
// While the main window is maximised or full screen but the window system has not yet given it the
// screen (the first show), the rectangle it is about to have.
QRect WorkspaceArea(const QWidget *viewport);

// Where a new window of that size opens in area (a workspace, in its own coordinates) among the
// windows already open there (their frames): the first place, row by row from the top left, that lies
// wholly inside area and clear of every open window; when there is none, the first corner of a
// cascade in steps of `step` down and right where no open window has its corner and the window stays
// inside area (the cascades start at the top edge, each one step right of the last); else the top
// left. A size larger than area is the caller's to cut.
QPoint NewWindowPosition(const QSize &size, const QRect &area, const QList<QRect> &open, int step);
