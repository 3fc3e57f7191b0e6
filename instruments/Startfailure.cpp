#include "instruments/Startfailure.h"

#include "framework/Baseixoinstr_frm.h"
#include "framework/Resultnode.h"

#include <QJsonArray>
#include <QJsonDocument>

void TStartFailure::Record(TBaseIxoInstrumentForm &form, const QString &why)
{
    why_ = why.isEmpty() ? QStringLiteral("The instrument could not start") : why;
    form.resultText = why_;
    // Keys in the order of every measurement result; QJsonObject would sort them.
    const auto quoted = [](const QString &text) {
        const QByteArray array = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);
        return array.mid(1, array.size() - 2);
    };
    form.resultJson = "{\"MeasureName\":" + quoted(form.Name()) + ",\"MeasureTitle\":" + quoted(form.Title) +
                      ",\"MeasureClass\":" + QByteArray::number(form.kind) + ",\"MeasureType\":" +
                      QByteArray::number(form.subkind) + ",\"Error\":" + quoted(why_) + ",\"OverallResult\":0}";
}

void TStartFailure::Clear(TBaseIxoInstrumentForm &form)
{
    if (why_.isEmpty())
        return;
    why_.clear();
    form.resultText.clear();
    form.resultJson.clear();
}

int TStartFailure::Report(TBaseIxoInstrumentForm &form, TResultNode *cycleNode) const
{
    if (why_.isEmpty())
        return 0;
    if (cycleNode) {
        TResultNode &node = cycleNode->Add(form.Title, TResultNode::Failed);
        node.Add(QStringLiteral("Start: FAILED"), TResultNode::Failed);
        node.Add(why_, TResultNode::Failed);
    }
    return -1;
}
