/*
 * Prints a plot as one page, either straight to the printer or into a PDF file. PrintPlotPage
 * takes the one shared printer, lets the dialog change it and hands it to PrintPage, which works
 * out picture size and colour and then calls the paint callback once. Errors travel up as text,
 * where empty means success, and only PrintPlotPage shows them.
 */
#include "framework/Plotkitprint.h"

#include "platform/Atomicfile.h"
#include "platform/Modalui.h"

#include <QPainter>
#include <QPdfWriter>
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
    // Answered before the lookup below, because a printer without info counts as monochrome and
    // PDF output must not.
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
    // The negated comparisons also turn a NaN size into an empty one, which PrintPage reports as a
    // missing page. A printable area of 11 by 8 inches gives 2200 by 1600 pixels.
    if (!(width >= 1.0) || !(height >= 1.0) || width > 32767.0 || height > 32767.0)
        return QSize();
    return QSize(int(std::lround(width)), int(std::lround(height)));
}

int PrintFontScale(int pictureHeight)
{
    // Integer division: a height of 1600 gives 2, and anything below 1200 gives 1.
    return std::max(1, pictureHeight / 600);
}

bool PrintsMonochrome(int colorPrinting, const QPrinter &printer)
{
    // Any value other than 1 and 2 prints monochrome, not just 0.
    return colorPrinting == 1 ? false : colorPrinting == 2 ? IsMonochromePrinter(printer) : true;
}

QString PrintPage(QPrinter &printer, int colorPrinting,
                  const std::function<void(QPainter &page, const QRectF &target, QSize size, bool monochrome)> &paint,
                  QPageLayout::Orientation orientation)
{
    // Must come before the size is taken, since the page rectangle turns with the orientation.
    printer.setPageOrientation(orientation);
    const QSize size = PrintPictureSize(printer);
    if (size.isEmpty())
        return QStringLiteral("The printer has no page to print on");
    const bool monochrome = PrintsMonochrome(colorPrinting, printer);
    // PDF output without a file name also takes this direct path, as there is no file to replace.
    if (printer.outputFormat() != QPrinter::PdfFormat || printer.outputFileName().isEmpty()) {
        QPainter page;
        if (!page.begin(&printer))
            return QStringLiteral("The printer could not start printing");
        page.setRenderHint(QPainter::SmoothPixmapTransform, true);
        paint(page, QRectF(QPointF(0, 0), printer.pageRect(QPrinter::DevicePixel).size()), size, monochrome);
        if (!page.end())
            return QStringLiteral("The printer could not finish the page");
        return QString();
    }
    // A PDF file is written beside the old one and replaces it only when it is whole: a disk that
    // fills up or a folder that takes no file leaves the old file as it was, and the system's reason
    // is told.
    const QString fileName = printer.outputFileName();
    const auto refused = [&fileName](const QString &why) {
        return QStringLiteral("The PDF file could not be written:\n%1\n%2").arg(fileName, why);
    };
    TAtomicFile file(fileName);
    if (!file.open(QIODevice::WriteOnly))
        return refused(file.errorString());
    {
        // The inner scope destroys painter and writer before the commit, so nothing can still
        // write to the file by then. The page settings are copied so that the PDF matches the
        // printer's layout.
        QPdfWriter writer(&file);
        writer.setPdfVersion(printer.pdfVersion());
        writer.setCreator(printer.creator());
        writer.setTitle(printer.docName());
        writer.setResolution(printer.resolution());
        writer.setPageLayout(printer.pageLayout());
        QPainter page;
        if (!page.begin(&writer))
            return refused(file.WriteFailure().isEmpty() ? QStringLiteral("The printer could not start printing")
                                                         : file.WriteFailure());
        page.setRenderHint(QPainter::SmoothPixmapTransform, true);
        paint(page, QRectF(QPointF(0, 0), writer.pageLayout().paintRectPixels(writer.resolution()).size()), size,
              monochrome);
        // When a write failure is already recorded, control goes on to the commit, whose error
        // text is reported if it fails.
        if (!page.end() && file.WriteFailure().isEmpty())
            return refused(QStringLiteral("The printer could not finish the page"));
    }
    if (!file.commit())
        return refused(file.errorString());
    return QString();
}

bool PrintPlotPage(int direct, int colorPrinting,
                   const std::function<void(QPainter &page, const QRectF &target, QSize size, bool monochrome)> &paint,
                   QPageLayout::Orientation orientation)
{
    // The printer is shared, so what the dialog sets stays for later prints, except the
    // orientation, which PrintPage sets each time.
    QPrinter &printer = PlotPrinter();
    if (direct == 0 && !ModalUi().PrintDialog(printer))
        return false;
    QString failure;
    // PrintPage lets exceptions of paint through; here they become failure text for the same
    // message box.
    try {
        failure = PrintPage(printer, colorPrinting, paint, orientation);
    } catch (const std::exception &e) {
        failure = QString::fromUtf8(e.what());
    }
    if (failure.isEmpty())
        return true;
    ModalUi().MessageBox(QStringLiteral("Ixo"), failure, IModalUi::OkOnly, IModalUi::Error);
    return false;
}
