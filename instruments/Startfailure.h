#pragma once
// What a continuous instrument (generator, player, recorder) keeps of a start that failed while a
// sequence drove it: the instrument still posts TM_NEXT_STEP, and the failure stays with it as its
// result (StartFailure()); the driving sequence reports it into the cycle and ends failed.
#include <QString>

class TBaseIxoInstrumentForm;
struct TResultNode;

class TStartFailure {
public:
    // Keeps why the start failed: the form's resultText, and a result JSON with "Error" and
    // "OverallResult" 0.
    void Record(TBaseIxoInstrumentForm &form, const QString &why);
    // A start that succeeded: nothing kept any more (resultText and resultJson emptied).
    void Clear(TBaseIxoInstrumentForm &form);
    bool IsSet() const { return !why_.isEmpty(); }
    QString Text() const { return why_; }
    // ReportResult of such an instrument, on the measurement-result contract: with a failure kept,
    // the node "Title" with "Start: FAILED" (the operator panel's fail word when resultTree
    // carries one) and the reason, the same JSON as Record, and -1; otherwise nothing is added
    // and 0.
    int Report(TBaseIxoInstrumentForm &form, TResultNode *cycleNode, const TResultNode *resultTree = nullptr) const;

private:
    QString why_;
};
