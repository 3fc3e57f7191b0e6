#include "framework/Limitsreport.h"

#include "framework/Baseixoinstr_frm.h"
#include "framework/Resultnode.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace {

QString JsonString(const QString &text)
{
    const QByteArray array = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);
    return QString::fromUtf8(array.mid(1, array.size() - 2));
}

// The keys every result starts with, up to the last before the instrument's own.
QString ResultHead(const TBaseIxoInstrumentForm &form)
{
    return QStringLiteral("{\"MeasureName\":") + JsonString(form.Name()) + QStringLiteral(",\"MeasureTitle\":") +
           JsonString(form.Title) + QStringLiteral(",\"MeasureClass\":") + QString::number(form.kind) +
           QStringLiteral(",\"MeasureType\":") + QString::number(form.subkind);
}

}  // namespace

int ReportLimitsVerdict(TBaseIxoInstrumentForm &form, TResultNode *cycleNode, bool pass, const QString &label)
{
    const QString verdict = pass ? QStringLiteral("PASSED") : QStringLiteral("FAILED");
    const int image = pass ? TResultNode::Passed : TResultNode::Failed;
    if (cycleNode) {
        TResultNode &node = cycleNode->Add(form.Title, image);
        node.Add(label + verdict, image);
    }
    const QString json = ResultHead(form) + QStringLiteral(",\"Limits\":") + (pass ? u'1' : u'0') +
                         QStringLiteral(",\"OverallResult\":") + (pass ? u'1' : u'0') + u'}';
    form.resultJson = json.toUtf8();
    return pass ? 0 : -1;
}

int ReportReadoutVerdict(TBaseIxoInstrumentForm &form, TResultNode *cycleNode,
                         const std::optional<readoutverdict> &verdict)
{
    const bool pass = !verdict || !verdict->limitEnabled || verdict->pass;
    QString json = ResultHead(form);
    if (verdict) {
        const readoutverdict &v = *verdict;
        json += u',' + JsonString(v.key) + u':' + v.value + u',' + JsonString(v.limitKey) + u':' + v.limit + u',' +
                JsonString(v.resultKey) + u':' + (pass ? u'1' : u'0');
    }
    json += QStringLiteral(",\"OverallResult\":") + (pass ? u'1' : u'0') + u'}';
    if (cycleNode) {
        TResultNode &node = cycleNode->Add(form.Title, pass ? TResultNode::Passed : TResultNode::Failed);
        if (verdict) {
            if (!verdict->limitEnabled)
                node.Add(verdict->nodeText, TResultNode::Informational);
            else
                node.Add(verdict->nodeText + (pass ? QStringLiteral(": PASSED") : QStringLiteral(": FAILED")),
                         pass ? TResultNode::Passed : TResultNode::Failed);
        }
    }
    form.resultJson = json.toUtf8();
    return pass ? 0 : -1;
}
