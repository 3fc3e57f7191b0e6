/*
 * Runs the plot's two property sheets in pairs. A Set method fills a sheet from a copy of the
 * current values; its Update method reads the sheet back through the same table, stores the result
 * under the Data() lock and redraws.
 */
#include "instruments/sine/Sinesheets.h"

#include "framework/Sheettable.h"
#include "framework/Subsetup_frm.h"
#include "instruments/sine/Sinemeasure_frm.h"

namespace {

void RunSheet(TSineMeasureForm &form, const QString &caption, const QString &updateMethod,
              const std::vector<sheetrow> &table)
{
    QStringList rows, values;
    BuildSheet(table, rows, values);
    RunInstrumentSheet(&form, caption, rows, values, updateMethod);
}

}  // namespace

void TSineMeasureForm::SetAppearance(QObject *)
{
    // The rows are built from a copy, so opening the sheet leaves the live settings alone.
    SineSettings shown = settings;
    RunSheet(*this, QStringLiteral("Appearance"), QStringLiteral("UpdateAppearance"), SineAppearanceSheet(shown));
}

void TSineMeasureForm::UpdateAppearance(QObject *)
{
    if (!subSetupForm)
        return;
    {
        auto d = Data();
        ReadSheet(SineAppearanceSheet(settings), subSetupForm->PropertyValues);
    }
    UpdateSettings(0, 1);
}

void TSineMeasureForm::SetRanges(QObject *)
{
    SineRanges shown = SineRangesOf(*this);
    RunSheet(*this, QStringLiteral("Ranges"), QStringLiteral("UpdateRanges"), SineRangesSheet(shown));
}

void TSineMeasureForm::UpdateRanges(QObject *)
{
    if (!subSetupForm)
        return;
    const SineRanges current = SineRangesOf(*this);
    SineRanges edited = current;
    ReadSheet(SineRangesSheet(edited), subSetupForm->PropertyValues);
    QStringList refused;
    // An Ohm pair edited to 50 .. 10 falls back to current, while other valid groups are still
    // taken.
    const SineRanges taken = CheckedSineRanges(edited, current, refused);
    {
        auto d = Data();
        SetSineRanges(*this, taken);
    }
    UpdateSettings(0, 1);
    ShowRefusedRanges(refused, subSetupForm);
}
