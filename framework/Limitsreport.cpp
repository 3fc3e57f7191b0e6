/*
 * Turns a verdict into a report, with rows under the cycle node and JSON built side by side by one
 * local MeasurementResult. The limit-line functions funnel into the overload that takes a
 * limitverdict, while ReportReadoutVerdict writes its own keys and row. Checks run in the order
 * their rows should appear, and Finish comes last because it settles the overall result and leaves
 * the JSON in the form.
 */
#include "framework/Limitsreport.h"

#include "framework/Baseixoinstr_frm.h"
#include "framework/Measurementresult.h"

int ReportLimitsVerdict(TBaseIxoInstrumentForm &form, TResultNode *cycleNode, bool pass, const QString &label)
{
    return ReportLimitsResult(form, cycleNode, nullptr, true, pass, label);
}

int ReportLimitsResult(TBaseIxoInstrumentForm &form, TResultNode *cycleNode, const TResultNode *resultTree,
                       bool measured, bool pass, const QString &label)
{
    return ReportLimitsResult(form, cycleNode, resultTree, measured, limitverdict{pass ? 0 : -1, QString()}, label);
}

int ReportLimitsResult(TBaseIxoInstrumentForm &form, TResultNode *cycleNode, const TResultNode *resultTree,
                       bool measured, const limitverdict &verdict, const QString &label, const QString &unmeasuredWhy)
{
    MeasurementResult r(form, cycleNode, resultTree);
    r.CheckMeasured(measured, unmeasuredWhy);
    r.CheckCapture(form.CaptureFault());
    // Without a measurement the limits row fails too, even when verdict.result is 0.
    r.CheckLimits(measured && verdict.result == 0, label, verdict.reason);
    return r.Finish(form);
}

int ReportReadoutVerdict(TBaseIxoInstrumentForm &form, TResultNode *cycleNode,
                         const std::optional<readoutverdict> &verdict, const TResultNode *resultTree)
{
    MeasurementResult r(form, cycleNode, resultTree);
    // A value derived from a measurement whose capture was not faithful fails with it.
    r.CheckCapture(form.CaptureFault());
    if (verdict) {
        const readoutverdict &v = *verdict;
        // A value that is no number is never a pass (the contract's rule for non-finite numbers).
        const bool number = v.value.trimmed() != QStringLiteral("null");
        // A disabled limit lets every number through, but the text null fails even then: it gets a
        // verdict row and 0 under resultKey.
        const bool pass = number && (!v.limitEnabled || v.pass);
        r.Json().AddRaw(v.key, v.value.toUtf8());
        r.Json().AddRaw(v.limitKey, v.limit.toUtf8());
        r.Json().AddInteger(v.resultKey, pass ? 1 : 0);
        if (!v.limitEnabled && number)
            r.AddValueRow(v.nodeText, QString(), TResultNode::Information);
        else
            r.AddVerdictRow(v.nodeText + QStringLiteral(": "), pass);
        if (!pass)
            r.Fail();
    }
    return r.Finish(form);
}
