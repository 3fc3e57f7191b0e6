/*
 * Replaces an instrument's correction table and keeps its warning panel in step with the outcome.
 * Loading empties the old table, reads the file without holding the form's data, updates the
 * panel, and then either throws or stores the new table. Other threads can therefore see an empty
 * table while the file is being read.
 */
#include "framework/Correction.h"

#include "framework/Baseixoinstr_frm.h"

#include <QFileInfo>

void ShowCorrectionState(TBaseIxoInstrumentForm &form, const QString &fileName, int rows)
{
    // A set opened on another computer, or a file moved since, leaves "Enable" on without a table:
    // the readings are then uncorrected, which the window must not hide.
    if (form.correctionEnabled == 0 || rows > 0) {
        form.SetCorrectionWarning(QString(), QString());
        return;
    }
    const QFileInfo file(fileName);
    const QString problem = file.isFile() ? QStringLiteral("\"%1\" holds no correction table")
                                          : QStringLiteral("\"%1\" cannot be found");
    // The long text carries the full path, the short one the file name alone: "mic.txt" for
    // "/data/mic.txt".
    const QString why = fileName.isEmpty() ? QStringLiteral("no correction file is chosen") : problem.arg(fileName);
    const QString shown = fileName.isEmpty() ? why : problem.arg(file.fileName());
    form.SetCorrectionWarning(QStringLiteral("Correction not applied: ") + shown,
                              QStringLiteral("The microphone correction is enabled, but ") + why +
                                  QStringLiteral(": the readings are not corrected."));
}

int LoadCorrectionFile(TBaseIxoInstrumentForm &form, const QString &fileName, int skipLines,
                       int fieldSeparator, int qualifier, int decimalSeparator, bool reportErrors)
{
    {
        auto d = form.Data();
        // Swapping with a temporary releases the old storage, which clear() would keep.
        std::vector<float>().swap(d->correctionFrequencies);
        std::vector<float>().swap(d->correctionLevels);
    }
    correctiontable table =
        ReadCorrectionFile(fileName, skipLines, fieldSeparator, qualifier, decimalSeparator, reportErrors);
    const int count = table.failed ? 0 : int(table.frequencies.size());
    // Comes before the throw, so that a failed read also reaches the panel, as 0 rows.
    ShowCorrectionState(form, fileName, count);
    if (table.failed)
        throw std::runtime_error(table.error.toStdString());
    auto d = form.Data();
    d->correctionFrequencies = std::move(table.frequencies);
    d->correctionLevels = std::move(table.levels);
    return count;
}
