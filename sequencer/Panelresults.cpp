/*
 * Builds the text of the result tree's cycles and hands it to WriteResultsFile. ExportPanelResults
 * checks its arguments first, then has PanelResultLines walk the tree.
 */
#include "sequencer/Panelresults.h"

#include "dsp/Common.h"
#include "sequencer/Resultsexport.h"

QByteArray PanelResultLines(const TResultNode &tree, int separator, int fieldDescription)
{
    // The separator must be an index into FieldSeparators; a bad one gives the same empty text as
    // a tree without cycles.
    if (separator < 0 || separator >= int(FieldSeparators.size()))
        return QByteArray();
    QByteArray out;
    for (const TResultNode &cycle : tree.children) {
        out += ResultField(cycle.text, fieldDescription, separator);
        for (const TResultNode &child : cycle.children)
            out += ResultFields(child, false, fieldDescription, separator);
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
    // Checked here as well, since the empty text for a bad separator would otherwise replace the
    // file's contents when writeMode is 1.
    if (separator < 0 || separator >= int(FieldSeparators.size()))
        return fail(QStringLiteral("The field separator %1 is not one of 0 to 3.").arg(separator));
    if (fileName.trimmed().isEmpty())
        return fail(QStringLiteral("No file name is given."));
    return WriteResultsFile(fileName, writeMode, PanelResultLines(tree, separator, fieldDescription), error);
}
