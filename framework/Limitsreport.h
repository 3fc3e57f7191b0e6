#pragma once
// The result reports of the instruments judged by one verdict, all on the measurement-result
// contract (Measurementresult.h):
// - by their limit lines alone (analyzer, impulse response, swept sine): the measurement node
//   captioned with the Title and its "Limits: PASSED" / "FAILED" child (the frequency response says
//   "Limit: ") under the cycle node, and the compact JSON ("MeasureName", "MeasureTitle",
//   "MeasureClass", "MeasureType", "Limits", "OverallResult") left in resultJson;
// - the read-outs judged against a limit of their own (polarity, SPL) report their value in the
//   same frame: ReportReadoutVerdict.
// Sequencer thread (or any thread) while the instrument is idle.
#include "framework/Limits.h"

#include <QString>

#include <optional>

class TBaseIxoInstrumentForm;
struct TResultNode;

// Writes the report of the verdict `pass` and returns 0 when it passes, -1 when it fails. A null
// cycle node adds no nodes. label comes before the verdict in the child's text.
int ReportLimitsVerdict(TBaseIxoInstrumentForm &form, TResultNode *cycleNode, bool pass,
                        const QString &label = QStringLiteral("Limits: "));

// The same for a measurement that may be missing: without one (measured false) the row
// "Measurement: FAILED" and "Measurement":0 come first and the report fails, whatever the limit
// lines say. A measurement made from a capture that was not faithful (the form's CaptureFault)
// fails with its reason, the row "Capture: FAILED (...)" before the limits'. A verdict that failed
// with a reason (a line reaching where nothing was measured, a measurement that lacked what it
// needed) puts it in the limits' row after the fail word, "Limit: FAILED (...)": the row stays
// the one field of the limits in a results line. resultTree (may be null) gives the operator
// panel's pass and fail words. unmeasuredWhy, when given, tells why nothing was measured
// ("Measurement: FAILED (...)", MeasurementResult::CheckMeasured).
int ReportLimitsResult(TBaseIxoInstrumentForm &form, TResultNode *cycleNode, const TResultNode *resultTree,
                       bool measured, const limitverdict &verdict, const QString &label = QStringLiteral("Limits: "),
                       const QString &unmeasuredWhy = QString());
// A verdict without a reason.
int ReportLimitsResult(TBaseIxoInstrumentForm &form, TResultNode *cycleNode, const TResultNode *resultTree,
                       bool measured, bool pass, const QString &label = QStringLiteral("Limits: "));

// A read-out's value and its verdict. The value's node reads nodeText, followed by ": PASSED" or
// ": FAILED" while the limit is enabled (images 11, 10), or stands alone as information (image 12)
// when it is not. JSON: key = value, limitKey = limit, resultKey = 1 pass / 0 fail (1 when the
// limit is disabled).
struct readoutverdict {
    QString nodeText;   // "Polarity [+]"
    QString key;        // "Polarity"
    QString value;      // the JSON value text: 1, 113.979, null (null never passes)
    QString limitKey;   // "PolarityLimit"
    QString limit;      // the JSON value of the limit (0 when disabled)
    QString resultKey;  // "PolarityLimitResult"
    bool limitEnabled = false;
    bool pass = true;
};
// The measurement node captioned with the Title, under it the value's node when there is a verdict,
// and the JSON head keys, the verdict's three keys (none without a verdict) and "OverallResult".
// A value taken from a capture that was not faithful (the form's CaptureFault, the source's:
// TakeReadoutSourceFault) fails with its reason, the row "Capture: FAILED (...)" and its keys
// before the verdict's.
// Returns 0, or -1 when the verdict fails. A null cycle node adds no nodes; resultTree (may be
// null) gives the operator panel's pass and fail words.
int ReportReadoutVerdict(TBaseIxoInstrumentForm &form, TResultNode *cycleNode,
                         const std::optional<readoutverdict> &verdict, const TResultNode *resultTree = nullptr);
