#pragma once
// Printing of instrument plots: the program's one printer object, which every instrument's Print
// uses and the print dialog configures (tests point it at a PDF file), whether it prints in colour,
// and the size of the picture a plot is drawn into for a page. GUI thread only.
#include <QSize>

class QPrinter;

// The printer every Print goes to, made at first use with the system's default printer (or PDF
// output when there is none). It lives until the program ends.
QPrinter &PlotPrinter();

// True when the printer can only print in black and white, or when that cannot be found out.
// PDF output prints in colour.
bool IsMonochromePrinter(const QPrinter &printer);

// The plot picture for one landscape page of the printer: the page's printable area in pixels of a
// 200 dpi picture, so that a page costs a few tens of megabytes however fine the printer is. Empty
// when the printer has no page.
QSize PrintPictureSize(const QPrinter &printer);

// Font scale of a printed plot: the picture height div 600, at least 1.
int PrintFontScale(int pictureHeight);
