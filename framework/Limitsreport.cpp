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

}  // namespace

int ReportLimitsVerdict(TBaseIxoInstrumentForm &form, TResultNode *cycleNode, bool pass, const QString &label)
{
    const QString verdict = pass ? QStringLiteral("PASSED") : QStringLiteral("FAILED");
    const int image = pass ? TResultNode::Passed : TResultNode::Failed;
    if (cycleNode) {
        TResultNode &node = cycleNode->Add(form.Title, image);
        node.Add(label + verdict, image);
    }
    const QString json = QStringLiteral("{\"MeasureName\":") + JsonString(form.Name()) +
                         QStringLiteral(",\"MeasureTitle\":") + JsonString(form.Title) +
                         QStringLiteral(",\"MeasureClass\":") + QString::number(form.kind) +
                         QStringLiteral(",\"MeasureType\":") + QString::number(form.subkind) +
                         QStringLiteral(",\"Limits\":") + (pass ? u'1' : u'0') +
                         QStringLiteral(",\"OverallResult\":") + (pass ? u'1' : u'0') + u'}';
    form.resultJson = json.toUtf8();
    return pass ? 0 : -1;
}
