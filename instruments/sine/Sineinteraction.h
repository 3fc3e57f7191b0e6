#pragma once
// The swept-sine plot under the mouse. Sineinteraction.cpp holds TSineMeasureForm's handlers of what
// its paint box (framework/Plotpaintbox) hands on, built from the shared pieces of framework/Zoom,
// Plotinteraction and Cursormenu: the zoom rubber band, the read-out cursor and its "Cursor"
// submenu, limit-line editing with the main frame's limit tools, the magnitude and phase scale
// drags (left and right of the plot area), the wheel, the popup menu, and printing.
//
// GUI thread. While a measurement records, the handlers change what the next paint shows and leave
// the redraw to the measurement's end; the wheel and the menu items redraw at once.
#include <QString>

// The read-out of a picked limit point: "X :1000.00    Y :-3.50".
QString SineLimitPointText(double frequency, double level);
