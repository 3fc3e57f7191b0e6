#include "sequencer/Panelresults.h"

#include "dsp/Common.h"
#include "sequencer/Resultsexport.h"

QByteArray PanelResultLines(const TResultNode &tree, int separator, int fieldDescription)
{
    if (separator < 0 || separator >= int(FieldSeparators.size()))
        return QByteArray();
    const QLatin1StringView sepText = FieldSeparators[size_t(separator)];
    const QByteArray sep(sepText.data(), sepText.size());
    QByteArray out;
    auto item = [&](const QString &text) {
        out += ResultItem(text, fieldDescription);
        out += sep;
    };
    for (const TResultNode &cycle : tree.children) {
        item(cycle.text);
        for (const TResultNode &child : cycle.children) {
            if (child.children.empty()) {
                item(child.text);
                continue;
            }
            for (const TResultNode &row : child.children)
                item(row.text);
        }
        out += '\r';
    }
    return out;
}

bool ExportPanelResults(const QString &fileName, int writeMode, int separator, int fieldDescription,
                        const TResultNode &tree, QString *error)
{
    auto fail = [&](const QString &text) {
        if (error)
            *error = text;
        return false;
    };
    if (separator < 0 || separator >= int(FieldSeparators.size()))
        return fail(QStringLiteral("The field separator %1 is not one of 0 to 3.").arg(separator));
    if (fileName.trimmed().isEmpty())
        return fail(QStringLiteral("No file name is given."));
    return WriteResultsFile(fileName, writeMode, PanelResultLines(tree, separator, fieldDescription), error);
}
