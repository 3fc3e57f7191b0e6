#pragma once
// The result report of an instrument that is judged by its limit lines alone (analyzer, swept
// sine): under the cycle's node a node with the instrument's Title and one child, label followed by
// "PASSED" or "FAILED" (images 11 and 10), and resultJson
// {"MeasureName","MeasureTitle","MeasureClass","MeasureType","Limits","OverallResult"}.
// Sequencer thread (the limit check takes the data lock).
#include <QString>

class TBaseIxoInstrumentForm;
struct TResultNode;

// checkMode as CheckLimits takes it. 0 pass, -1 fail. cycleNode may be null (JSON only).
int ReportLimitVerdict(TBaseIxoInstrumentForm &form, TResultNode *cycleNode, int checkMode, const QString &label);
