/*
 * Builds one measurement's report in two forms at once: rows under a node of the cycle tree, and
 * JSON keys. The constructor adds the node and the head keys, then checks and row adders append in
 * call order, a failed check also calling Fail. Finish closes the report by setting the node's
 * image, rewriting verdict texts that the overall fail overrules and adding OverallResult. Without
 * a cycle node the rows are skipped and the JSON is still written.
 */
#include "framework/Measurementresult.h"

#include "framework/Baseixoinstr_frm.h"

#include <algorithm>

QString NoBlockReason(bool capturedInRun, const QString &block, double blockSeconds, double rate, double ranSeconds)
{
    if (!capturedInRun)
        return QStringLiteral("the instrument did not measure in this cycle");
    const auto seconds = [](double s) { return QString::number(s, 'f', 3) + QStringLiteral(" s"); };
    QString why = QStringLiteral("no block was completed in the step: ") + block + QStringLiteral(" takes ") +
                  seconds(blockSeconds) + QStringLiteral(" at ") + QString::number(rate, 'f', 0) +
                  QStringLiteral(" Hz");
    // For a block of 0.500 s, a capture that ran 0.800 s is told as none having come in that time,
    // one of 0.200 s only by its length. A negative ranSeconds adds nothing.
    if (ranSeconds >= blockSeconds)
        why += QStringLiteral(" and none came in the ") + seconds(ranSeconds) + QStringLiteral(" the capture ran");
    else if (ranSeconds >= 0)
        why += QStringLiteral(" and the capture ran for ") + seconds(ranSeconds);
    return why;
}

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
        // Kept as an index because a pointer into children could dangle once the cycle node gains
        // another child; Node looks it up afresh.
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

// Writes the row only. A failed verdict does not fail the report by itself, so the caller calls
// Fail as well, as CheckLimits does.
bool MeasurementResult::AddVerdictRow(const QString &label, bool pass, const QString &failReason)
{
    if (TResultNode *node = Node()) {
        // Taken before Add, the child count is the index the new row will get, by which
        // FailVerdictField finds it again.
        verdictRows_.push_back({node->children.size(), label, QString()});
        QString text = label + (pass ? passWord_ : failWord_);
        if (!pass && !failReason.isEmpty())
            text += QStringLiteral(" (") + failReason + u')';
        node->Add(text, pass ? TResultNode::Passed : TResultNode::Failed);
    }
    return pass;
}

void MeasurementResult::AddValueRow(const QString &label, const QString &value, int image)
{
    if (TResultNode *node = Node()) {
        valueRows_.push_back({node->children.size(), label, value});
        node->Add(label + value, image);
    }
}

// Fault rows are not recorded in verdictRows_ or valueRows_, so FailVerdictField leaves their text
// as written.
void MeasurementResult::AddFaultRow(const QString &text)
{
    if (TResultNode *node = Node())
        node->Add(text, TResultNode::Failed).fault = true;
}

bool MeasurementResult::CheckMeasured(bool measured, const QString &why)
{
    if (measured)
        return true;
    QString row = QStringLiteral("Measurement: ") + failWord_;
    if (!why.isEmpty())
        row += QStringLiteral(" (") + why + u')';
    AddFaultRow(row);
    json_.AddInteger(QStringLiteral("Measurement"), 0);
    if (!why.isEmpty())
        json_.AddString(QStringLiteral("MeasurementFault"), why);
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

bool MeasurementResult::CheckLimits(bool pass, const QString &label, const QString &failReason)
{
    AddVerdictRow(label, pass, failReason);
    json_.AddInteger(QStringLiteral("Limits"), pass ? 1 : 0);
    if (!pass)
        Fail();
    return pass;
}

void MeasurementResult::FailVerdictField(TResultNode &node) const
{
    // Value rows are touched only when there is no verdict row. A row that failed by its own check
    // is skipped, which keeps its reason; one that passed beside a capture fault changes from
    // "Limits: PASSED" to "Limits: FAILED", its image unchanged.
    if (!verdictRows_.empty()) {
        // What a fault or a number that is none failed, the check itself did not see.
        for (const verdictrow &v : verdictRows_)
            if (node.children[v.row].imageIndex != TResultNode::Failed)
                node.children[v.row].lineText = v.label + failWord_;
        return;
    }
    const auto failed = [&](const verdictrow &v) { return node.children[v.row].imageIndex == TResultNode::Failed; };
    const bool checkFailed = std::any_of(valueRows_.begin(), valueRows_.end(), failed);
    for (const verdictrow &v : valueRows_) {
        // When some value row failed, only the failed ones get the fail word. When none did, the
        // cause lies elsewhere and all of them get it.
        if (checkFailed && !failed(v))
            continue;
        // "Value " and "Fs: " alike become "Value: " and "Fs: ", so that a values-only line
        // (the text after the first ": ") holds the fail word first.
        QString label = v.label.trimmed();
        if (label.endsWith(u':'))
            label.chop(1);
        // Label "Fs: " with value "48000" becomes "Fs: FAILED (48000)"; a label without a value,
        // such as "Polarity [+]", becomes "Polarity [+]: FAILED".
        QString text = label + QStringLiteral(": ") + failWord_;
        if (!v.value.trimmed().isEmpty())
            text += QStringLiteral(" (") + v.value.trimmed() + u')';
        node.children[v.row].lineText = text;
    }
}

// Call it once, after the last check: rows added later would miss the rewriting, and each call
// adds OverallResult again.
int MeasurementResult::Finish()
{
    const bool pass = Passed();
    if (TResultNode *node = Node()) {
        node->imageIndex = pass ? TResultNode::Passed : TResultNode::Failed;
        if (!pass)
            FailVerdictField(*node);
    }
    json_.AddInteger(QStringLiteral("OverallResult"), pass ? 1 : 0);
    return pass ? 0 : -1;
}

int MeasurementResult::Finish(TBaseIxoInstrumentForm &form)
{
    const int result = Finish();
    form.resultJson = Text();
    return result;
}

// Joins the objects with commas and writes no enclosing brackets. An empty json is skipped first,
// so it leaves no stray comma.
void MeasurementResult::AppendMeasurement(QByteArray &measurements, const QByteArray &json)
{
    if (json.isEmpty())
        return;
    if (!measurements.isEmpty())
        measurements.append(',');
    measurements.append(json);
}

