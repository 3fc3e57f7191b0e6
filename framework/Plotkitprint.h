#pragma once
// Printing of instrument plots: the program's one printer object, which every instrument's Print
// uses and the print dialog configures (tests point it at a PDF file), whether it prints in colour,
// and the size of the picture a plot is drawn into for a page. GUI thread only.
#include <QPageLayout>
#include <QRectF>
#include <QSize>
#include <QString>

#include <functional>

class QPainter;
class QPrinter;

// The printer every Print goes to, made at first use with the system's default printer (or PDF
// output when there is none). It lives until the program ends.
QPrinter &PlotPrinter();

// True when the printer can only print in black and white, or when that cannot be found out.
// PDF output prints in colour.
bool IsMonochromePrinter(const QPrinter &printer);

// The plot picture for one page of the printer as it is set up: the page's printable area in pixels
// of a 200 dpi picture, so that a page costs a few tens of megabytes however fine the printer is. Empty
// when the printer has no page.
QSize PrintPictureSize(const QPrinter &printer);

// Font scale of a printed plot: the picture height div 600, at least 1.
int PrintFontScale(int pictureHeight);

// Whether a print comes out in black and white by the "ColorPrinting" option: 0 always, 1 never,
// 2 when the printer can only print so.
bool PrintsMonochrome(int colorPrinting, const QPrinter &printer);

// The whole of an instrument's Print on the program's printer: with direct 0 the print dialog
// first (refused: nothing is printed); then one page in the given orientation (whatever the dialog
// chose), for which paint(page, target, size, monochrome) draws the plot painted at `size`
// (PrintPictureSize) into `target` (the printable area in the page's pixels): as a picture of that
// size, or straight onto the page through a transform that maps size onto target. A failure (no
// page, a printer that does not start or finish, an exception of paint) is shown in the error box.
// True when a page was printed.
// One page on printer, without a dialog: the empty text when it was printed, else what went wrong.
// PDF output goes to a temporary file beside the printer's output file, which replaces that file only
// when the page is whole; a file that cannot be written is told with the system's reason ("No space
// left on device", ...) and leaves the old file as it was. Exceptions of paint pass through.
QString PrintPage(QPrinter &printer, int colorPrinting,
                  const std::function<void(QPainter &page, const QRectF &target, QSize size, bool monochrome)> &paint,
                  QPageLayout::Orientation orientation = QPageLayout::Landscape);

bool PrintPlotPage(int direct, int colorPrinting,
                   const std::function<void(QPainter &page, const QRectF &target, QSize size, bool monochrome)> &paint,
                   QPageLayout::Orientation orientation = QPageLayout::Landscape);
