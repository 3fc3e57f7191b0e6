#pragma once
// The impulse-response instrument's result for the test sequencer and its printed page.
class TImpulseMeasureForm;
struct TResultNode;

// The measurement judged by its limit lines along the display trace (JudgeLimits mode 0) within
// the frequencies it measured (MeasuredSpan), on the measurement-result contract
// (ReportLimitsResult): the measurement node with its "Limits: " verdict under the cycle node (none
// when it is null) and the result JSON with the common keys alone (MeasureName, MeasureTitle,
// MeasureClass, MeasureType, Limits, OverallResult) in resultJson. No limit line passes; a line
// that reaches outside the measured frequencies fails with the reason in its row; a failed or
// missing measurement (no impulse response or no trace) adds "Measurement: FAILED" /
// "Measurement":0 and fails whatever the lines say. resultTree (may be null) gives the operator
// panel's words. 0 pass, -1 fail.
// Sequencer thread (or any) while the instrument is idle.
int ReportImpulseResult(TImpulseMeasureForm &form, TResultNode *cycleNode, const TResultNode *resultTree = nullptr);

class QPainter;
class QRectF;
class QSize;

// What a printed page shows, painted straight onto page (no picture in between) within target, laid
// out at three times `size` (the printable area at 200 dpi, so the layout is at 600 dpi).
// The caller holds nothing; the form's data lock is taken here.
void PaintImpulsePage(TImpulseMeasureForm &form, QPainter &page, const QRectF &target, QSize size, bool monochrome);

// One printed page on the program's printer, after the print dialog unless direct. With the time
// panel shown: a portrait page, the time plot in its upper half and the frequency plot in the
// lower; otherwise the frequency plot alone on the whole page, landscape after the dialog and
// portrait when printed directly. Colour by the "ColorPrinting" option the form has read. The plots
// are drawn straight onto the printer's painter. A failure is shown in the error box. GUI thread;
// the caller repaints the window's plots afterwards (the print leaves the plot geometry as printed).
void PrintImpulse(TImpulseMeasureForm &form, int direct);
