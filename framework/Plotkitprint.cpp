#include "framework/Plotkitprint.h"

#include <QPrinter>
#include <QPrinterInfo>

#include <algorithm>
#include <cmath>

namespace {
constexpr double PictureDotsPerInch = 200.0;
}

QPrinter &PlotPrinter()
{
    // Made once and never destroyed: a print engine must not outlive the application object, and
    // nothing is left to print at exit.
    static QPrinter *printer = new QPrinter(QPrinter::HighResolution);
    return *printer;
}

bool IsMonochromePrinter(const QPrinter &printer)
{
    if (printer.outputFormat() == QPrinter::PdfFormat)
        return false;
    const QPrinterInfo info(printer);
    if (info.isNull())
        return true;
    return !info.supportedColorModes().contains(QPrinter::Color);
}

QSize PrintPictureSize(const QPrinter &printer)
{
    const QRectF page = printer.pageRect(QPrinter::Inch);
    const double width = page.width() * PictureDotsPerInch;
    const double height = page.height() * PictureDotsPerInch;
    if (!(width >= 1.0) || !(height >= 1.0) || width > 32767.0 || height > 32767.0)
        return QSize();
    return QSize(int(std::lround(width)), int(std::lround(height)));
}

int PrintFontScale(int pictureHeight)
{
    return std::max(1, pictureHeight / 600);
}
