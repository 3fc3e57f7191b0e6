#include "instruments/Startfailure.h"

#include "framework/Baseixoinstr_frm.h"
#include "framework/Measurementresult.h"

namespace {

// The failure as a measurement result: "Error" with the reason, "OverallResult" 0; rows under the
// instrument node only when there is a cycle node.
int ReportFailure(TBaseIxoInstrumentForm &form, TResultNode *cycleNode, const TResultNode *resultTree,
                  const QString &why)
{
    MeasurementResult r(form, cycleNode, resultTree);
    r.AddRow(QStringLiteral("Start: ") + r.FailWord(), TResultNode::Failed);
    r.AddRow(why, TResultNode::Failed);
    r.Json().AddString(QStringLiteral("Error"), why);
    r.Fail();
    return r.Finish(form);
}

}  // namespace

void TStartFailure::Record(TBaseIxoInstrumentForm &form, const QString &why)
{
    why_ = why.isEmpty() ? QStringLiteral("The instrument could not start") : why;
    form.resultText = why_;
    ReportFailure(form, nullptr, nullptr, why_);
}

void TStartFailure::Clear(TBaseIxoInstrumentForm &form)
{
    if (why_.isEmpty())
        return;
    why_.clear();
    form.resultText.clear();
    form.resultJson.clear();
}

int TStartFailure::Report(TBaseIxoInstrumentForm &form, TResultNode *cycleNode, const TResultNode *resultTree) const
{
    if (why_.isEmpty())
        return 0;
    return ReportFailure(form, cycleNode, resultTree, why_);
}
