#include "framework/Measurementresult.h"

#include "framework/Baseixoinstr_frm.h"

MeasurementResult::MeasurementResult(const Identity &identity, TResultNode *cycleNode, const TResultNode *resultTree)
    : cycleNode_(cycleNode)
{
    if (resultTree) {
        if (!resultTree->passText.isEmpty())
            passWord_ = resultTree->passText;
        if (!resultTree->failText.isEmpty())
            failWord_ = resultTree->failText;
    }
    if (cycleNode_) {
        cycleNode_->Add(identity.title);
        nodeIndex_ = cycleNode_->children.size() - 1;
    }
    json_.AddString(QStringLiteral("MeasureName"), identity.name);
    json_.AddString(QStringLiteral("MeasureTitle"), identity.title);
    json_.AddInteger(QStringLiteral("MeasureClass"), identity.kind);
    json_.AddInteger(QStringLiteral("MeasureType"), identity.subkind);
}

MeasurementResult::MeasurementResult(const TBaseIxoInstrumentForm &form, TResultNode *cycleNode,
                                     const TResultNode *resultTree)
    : MeasurementResult(Identity{form.Name(), form.Title, form.kind, form.subkind}, cycleNode, resultTree)
{
}

TResultNode *MeasurementResult::Node()
{
    return cycleNode_ ? &cycleNode_->children[nodeIndex_] : nullptr;
}

void MeasurementResult::AddRow(const QString &text, int image)
{
    if (TResultNode *node = Node())
        node->Add(text, image);
}

void MeasurementResult::AddFaultRow(const QString &text)
{
    if (TResultNode *node = Node())
        node->Add(text, TResultNode::Failed).fault = true;
}

bool MeasurementResult::CheckMeasured(bool measured)
{
    if (measured)
        return true;
    AddFaultRow(QStringLiteral("Measurement: ") + failWord_);
    json_.AddInteger(QStringLiteral("Measurement"), 0);
    Fail();
    return false;
}

bool MeasurementResult::CheckCapture(const capturefault &fault)
{
    if (!fault.Faulty())
        return true;
    const QString why = CaptureFaultText(fault);
    AddFaultRow(QStringLiteral("Capture: ") + failWord_ + QStringLiteral(" (") + why + u')');
    json_.AddInteger(QStringLiteral("Capture"), 0);
    json_.AddString(QStringLiteral("CaptureFault"), why);
    Fail();
    return false;
}

bool MeasurementResult::CheckLimits(bool pass, const QString &label)
{
    AddRow(label + (pass ? passWord_ : failWord_), pass ? TResultNode::Passed : TResultNode::Failed);
    json_.AddInteger(QStringLiteral("Limits"), pass ? 1 : 0);
    if (!pass)
        Fail();
    return pass;
}

int MeasurementResult::Finish()
{
    const bool pass = Passed();
    if (TResultNode *node = Node())
        node->imageIndex = pass ? TResultNode::Passed : TResultNode::Failed;
    json_.AddInteger(QStringLiteral("OverallResult"), pass ? 1 : 0);
    return pass ? 0 : -1;
}

int MeasurementResult::Finish(TBaseIxoInstrumentForm &form)
{
    const int result = Finish();
    form.resultJson = Text();
    return result;
}

void MeasurementResult::AppendMeasurement(QByteArray &measurements, const QByteArray &json)
{
    if (json.isEmpty())
        return;
    if (!measurements.isEmpty())
        measurements.append(',');
    measurements.append(json);
}

