#include "framework/Correction.h"

#include "framework/Baseixoinstr_frm.h"

int LoadCorrectionFile(TBaseIxoInstrumentForm &form, const QString &fileName, int skipLines,
                       int fieldSeparator, int qualifier, int decimalSeparator, bool reportErrors)
{
    {
        auto d = form.Data();
        std::vector<float>().swap(d->correctionFrequencies);
        std::vector<float>().swap(d->correctionLevels);
    }
    correctiontable table =
        ReadCorrectionFile(fileName, skipLines, fieldSeparator, qualifier, decimalSeparator, reportErrors);
    if (table.failed)
        throw std::runtime_error(table.error.toStdString());
    const int count = int(table.frequencies.size());
    auto d = form.Data();
    d->correctionFrequencies = std::move(table.frequencies);
    d->correctionLevels = std::move(table.levels);
    return count;
}
