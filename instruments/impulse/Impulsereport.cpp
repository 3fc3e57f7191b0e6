#include "instruments/impulse/Impulsereport.h"

#include "framework/Limitsreport.h"
#include "framework/Plotkitprint.h"
#include "instruments/impulse/Impmeasure_frm.h"
#include "instruments/impulse/Impulseplot.h"

#include <QPainter>

int ReportImpulseResult(TImpulseMeasureForm &form, TResultNode *cycleNode, const TResultNode *resultTree)
{
    bool measured = false;
    {
        auto d = form.Data();
        measured = d->impulseLength > 0 && d->impulseResponse.size() >= std::size_t(d->impulseLength) &&
                   d->traceCount > 0;
    }
    // Nothing measured is never a pass ("Measurement: FAILED"), whatever the limit lines say. The
    // trace runs from 0 Hz, but below the sweep's start it holds no measurement.
    const measuredspan span = form.MeasuredSpan();
    return ReportLimitsResult(form, cycleNode, resultTree, measured, JudgeLimits(form, 0, &span));
}

void PaintImpulsePage(TImpulseMeasureForm &form, QPainter &page, const QRectF &target, QSize size, bool monochrome)
{
    // The layout at 600 dpi is the resolution the print font scale (height / 600) was made for.
    const int width = size.width() * 3, height = size.height() * 3;
    if (width <= 0 || height <= 0)
        return;
    auto d = form.Data();
    page.save();
    page.translate(target.topLeft());
    page.scale(target.width() / width, target.height() / height);
    if (form.settings.showTimeDomain == 1) {
        // The time plot above the frequency plot; an odd height leaves the last row empty.
        const int band = height / 2;
        PaintTimePlot(page, page, width, band, form.TimePlotInput(ImpulsePlotPrinter, monochrome));
        page.translate(0, band);
        PaintFrequencyPlot(page, page, width, band, form.FrequencyPlotInput(ImpulsePlotPrinter, monochrome));
    } else {
        PaintFrequencyPlot(page, page, width, height, form.FrequencyPlotInput(ImpulsePlotPrinter, monochrome));
    }
    page.restore();
}

void PrintImpulse(TImpulseMeasureForm &form, int direct)
{
    const bool both = form.settings.showTimeDomain == 1;
    const QPageLayout::Orientation orientation =
        both || direct != 0 ? QPageLayout::Portrait : QPageLayout::Landscape;
    PrintPlotPage(
        direct, form.ColorPrinting,
        [&form](QPainter &page, const QRectF &target, QSize size, bool monochrome) {
            PaintImpulsePage(form, page, target, size, monochrome);
        },
        orientation);
}
