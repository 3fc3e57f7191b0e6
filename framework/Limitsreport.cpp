#include "framework/Limitsreport.h"

#include "framework/Measurementresult.h"

int ReportLimitsVerdict(TBaseIxoInstrumentForm &form, TResultNode *cycleNode, bool pass, const QString &label)
{
    return ReportLimitsResult(form, cycleNode, nullptr, true, pass, label);
}

int ReportLimitsResult(TBaseIxoInstrumentForm &form, TResultNode *cycleNode, const TResultNode *resultTree,
                       bool measured, bool pass, const QString &label)
{
    MeasurementResult r(form, cycleNode, resultTree);
    r.CheckMeasured(measured);
    r.CheckLimits(measured && pass, label);
    return r.Finish(form);
}

int ReportReadoutVerdict(TBaseIxoInstrumentForm &form, TResultNode *cycleNode,
                         const std::optional<readoutverdict> &verdict)
{
    MeasurementResult r(form, cycleNode);
    const bool pass = !verdict || !verdict->limitEnabled || verdict->pass;
    if (verdict) {
        const readoutverdict &v = *verdict;
        r.Json().AddRaw(v.key, v.value.toUtf8());
        r.Json().AddRaw(v.limitKey, v.limit.toUtf8());
        r.Json().AddInteger(v.resultKey, pass ? 1 : 0);
        if (!v.limitEnabled)
            r.AddRow(v.nodeText, TResultNode::Information);
        else
            r.AddRow(v.nodeText + QStringLiteral(": ") + (pass ? r.PassWord() : r.FailWord()),
                     pass ? TResultNode::Passed : TResultNode::Failed);
    }
    if (!pass)
        r.Fail();
    return r.Finish(form);
}
