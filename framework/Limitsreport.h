#pragma once
// The result report of an instrument judged by its limit lines alone (analyzer, impulse response,
// swept sine): the measurement node captioned with the Title and its "Limits: PASSED" / "FAILED"
// child (the frequency response says "Limit: ") under the cycle node, and the compact JSON of the measurement result ("MeasureName",
// "MeasureTitle", "MeasureClass", "MeasureType", "Limits", "OverallResult") left in resultJson.
// Sequencer thread (or any thread) while the instrument is idle.
#include <QString>

class TBaseIxoInstrumentForm;
struct TResultNode;

// Writes the report of the verdict `pass` and returns 0 when it passes, -1 when it fails. A null
// cycle node adds no nodes. label comes before the verdict in the child's text.
int ReportLimitsVerdict(TBaseIxoInstrumentForm &form, TResultNode *cycleNode, bool pass,
                        const QString &label = QStringLiteral("Limits: "));
