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
