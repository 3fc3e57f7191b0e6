#include "framework/Plotkitprint.h"

#include "platform/Modalui.h"

#include <QPainter>
#include <QPrinter>
#include <QPrinterInfo>

#include <algorithm>
#include <cmath>
#include <stdexcept>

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

bool PrintsMonochrome(int colorPrinting, const QPrinter &printer)
{
    return colorPrinting == 1 ? false : colorPrinting == 2 ? IsMonochromePrinter(printer) : true;
}

bool PrintPlotPage(int direct, int colorPrinting,
                   const std::function<void(QPainter &page, const QRectF &target, QSize size, bool monochrome)> &paint,
                   QPageLayout::Orientation orientation)
{
    QPrinter &printer = PlotPrinter();
    if (direct == 0 && !ModalUi().PrintDialog(printer))
        return false;
    try {
        printer.setPageOrientation(orientation);
        const QSize size = PrintPictureSize(printer);
        if (size.isEmpty())
            throw std::runtime_error("The printer has no page to print on");
        const bool monochrome = PrintsMonochrome(colorPrinting, printer);
        QPainter page;
        if (!page.begin(&printer))
            throw std::runtime_error("The printer could not start printing");
        page.setRenderHint(QPainter::SmoothPixmapTransform, true);
        paint(page, QRectF(QPointF(0, 0), printer.pageRect(QPrinter::DevicePixel).size()), size, monochrome);
        if (!page.end())
            throw std::runtime_error("The printer could not finish the page");
    } catch (const std::exception &e) {
        ModalUi().MessageBox(QStringLiteral("Ixo"), QString::fromUtf8(e.what()), IModalUi::OkOnly, IModalUi::Error);
        return false;
    }
    return true;
}
