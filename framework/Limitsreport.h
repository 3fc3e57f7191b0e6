#pragma once
// The result report of an instrument judged by its limit lines alone (analyzer, impulse response,
// swept sine), on the measurement-result contract (Measurementresult.h): the measurement node
// captioned with the Title and its "Limits: PASSED" / "FAILED" child (the frequency response says
// "Limit: ") under the cycle node, and the compact JSON ("MeasureName", "MeasureTitle",
// "MeasureClass", "MeasureType", "Limits", "OverallResult") left in resultJson.
// Sequencer thread (or any thread) while the instrument is idle.
#include <QString>

class TBaseIxoInstrumentForm;
struct TResultNode;

// Writes the report of the verdict `pass` and returns 0 when it passes, -1 when it fails. A null
// cycle node adds no nodes. label comes before the verdict in the child's text.
int ReportLimitsVerdict(TBaseIxoInstrumentForm &form, TResultNode *cycleNode, bool pass,
                        const QString &label = QStringLiteral("Limits: "));

// The same for a measurement that may be missing: without one (measured false) the row
// "Measurement: FAILED" and "Measurement":0 come first and the report fails, whatever the limit
// lines say. resultTree (may be null) gives the operator panel's pass and fail words.
int ReportLimitsResult(TBaseIxoInstrumentForm &form, TResultNode *cycleNode, const TResultNode *resultTree,
                       bool measured, bool pass, const QString &label = QStringLiteral("Limits: "));
