/*
 * Opens the analyzer's appearance, ranges and correction sheets and applies what was edited in
 * them. Each Set method runs a modal sheet filled from the form and names the Update method that
 * goes with it. The Update method reads the sheet's value lines, stores the result while holding
 * the guard from Data(), and calls UpdateSettings once that guard is gone. Ranges and correction
 * files are checked before anything is stored, so refused input leaves the old values in place.
 */
#include "instruments/analyzer/Analyzersheets.h"

#include "framework/Correction.h"
#include "framework/Sheettable.h"
#include "framework/Subsetup_frm.h"
#include "instruments/analyzer/Analyzer_frm.h"
#include "platform/Modalui.h"

#include <QFileInfo>

#include <cmath>

namespace {

// Equal limits fail, since they would give an axis without span. The finite tests are needed for
// infinity: 10 to infinity would pass the comparison alone.
bool Ordered(double min, double max)
{
    return std::isfinite(min) && std::isfinite(max) && min < max;
}

// Serves both to fill the sheet and as the fallback for unreadable or refused edits, so a field
// added to AnalyzerRanges has to be copied here and stored in UpdateRanges.
AnalyzerRanges RangesOf(const TAnalyzerForm &f)
{
    AnalyzerRanges r;
    r.plotMode = f.settings.plotMode;
    r.frequencyAxisLog = f.FrequencyAxisLog;
    r.frequencyMin = f.FrequencyMin;
    r.frequencyMax = f.FrequencyMax;
    r.levelMindB = f.dBMin;
    r.levelMaxdB = f.dBMax;
    r.levelMindBSpl = f.dBSplMin;
    r.levelMaxdBSpl = f.dBSplMax;
    r.phaseMin = f.DegMin;
    r.phaseMax = f.DegMax;
    return r;
}

AnalyzerCorrection CorrectionOf(const TAnalyzerForm &f)
{
    AnalyzerCorrection c;
    c.fileName = f.correctionFileName;
    c.firstRow = f.correctionFirstRow;
    c.fieldSeparator = f.correctionFieldSeparator;
    c.decimalSeparator = f.correctionDecimalSeparator;
    c.enabled = f.correctionEnabled;
    return c;
}

// Makes the sheet, shows it modally and frees it.
void RunSheet(TAnalyzerForm &form, const QString &caption, const QString &updateMethod,
              void (*fill)(const TAnalyzerForm &, QStringList &, QStringList &))
{
    // fill is a plain function pointer, so the lambdas handed to RunSheet cannot capture anything
    // and reach the form through their argument.
    RunPropertySheet(form, caption, updateMethod,
                     [&form, fill](QStringList &rows, QStringList &values) { fill(form, rows, values); });
}

}  // namespace

// Checks each pair by itself, so one bad pair does not discard valid edits to the others. Messages
// are appended to refused. The RTA's sheet has no frequency or phase rows, so those checks are
// left out for subkind 2.
AnalyzerRanges CheckedRanges(int subkind, const AnalyzerRanges &edited, const AnalyzerRanges &current,
                             QStringList &refused)
{
    AnalyzerRanges r = edited;
    if (subkind != 2) {
        QString frequencyProblem;
        // The order test comes first; the second applies to a logarithmic axis only, as 0 has no
        // logarithm. Limits of 0 and 20000 pass on a linear axis and are refused on a logarithmic
        // one.
        if (!Ordered(r.frequencyMin, r.frequencyMax))
            frequencyProblem = QStringLiteral("\"Frequency Min. [Hz]\" must be below \"Frequency Max. [Hz]\".");
        else if (r.frequencyAxisLog != 0 && !(r.frequencyMin > 0))
            frequencyProblem = QStringLiteral("\"Frequency Min. [Hz]\" must be above 0 on a logarithmic axis.");
        if (!frequencyProblem.isEmpty()) {
            refused.append(frequencyProblem);
            // The axis type goes back together with the limits. Suppose the current axis is linear
            // from 0 and the edit only switches it to logarithmic: restoring the limits alone
            // would leave a logarithmic axis starting at 0.
            r.frequencyAxisLog = current.frequencyAxisLog;
            r.frequencyMin = current.frequencyMin;
            r.frequencyMax = current.frequencyMax;
        }
        KeepOrderedPair(r.phaseMin, r.phaseMax, current.phaseMin, current.phaseMax,
                        QStringLiteral("Phase Min. [deg]"), QStringLiteral("Phase Max. [deg]"), refused);
    }
    KeepOrderedPair(r.levelMindB, r.levelMaxdB, current.levelMindB, current.levelMaxdB,
                    QStringLiteral("Level Min. [dB]"), QStringLiteral("Level Max. [dB]"), refused);
    KeepOrderedPair(r.levelMindBSpl, r.levelMaxdBSpl, current.levelMindBSpl, current.levelMaxdBSpl,
                    QStringLiteral("Level Min. [dBSpl]"), QStringLiteral("Level Max. [dBSpl]"), refused);
    return r;
}

// --- TAnalyzerForm: the sheets ----------------------------------------------------------------------

void TAnalyzerForm::SetAppearance(QObject *)
{
    RunSheet(*this, QStringLiteral("Appearance"), QStringLiteral("UpdateAppearance"),
             [](const TAnalyzerForm &f, QStringList &rows, QStringList &values) {
                 BuildAppearanceSheet(f.settings, rows, values);
             });
    // Reached once the modal sheet has closed.
    Redraw();
}

void TAnalyzerForm::UpdateAppearance(QObject *)
{
    // The value lines belong to the open sheet, so without one there is nothing to apply.
    if (!subSetupForm)
        return;
    {
        // The capture thread's paint reads the appearance, font names included.
        auto d = Data();
        ReadAppearanceSheet(subSetupForm->PropertyValues, settings);
    }
    UpdateSettings(0, 1);
}

void TAnalyzerForm::SetRanges(QObject *)
{
    RunSheet(*this, QStringLiteral("Ranges"), QStringLiteral("UpdateRanges"),
             [](const TAnalyzerForm &f, QStringList &rows, QStringList &values) {
                 BuildRangesSheet(f.subkind, RangesOf(f), rows, values);
             });
}

void TAnalyzerForm::UpdateRanges(QObject *)
{
    if (!subSetupForm)
        return;
    // Used twice: as the value for lines that cannot be read, then as the replacement for refused
    // pairs.
    const AnalyzerRanges current = RangesOf(*this);
    QStringList refused;
    const AnalyzerRanges r =
        CheckedRanges(subkind, ReadRangesSheet(subkind, subSetupForm->PropertyValues, current), current, refused);
    {
        // One guard covers all the assignments, so a paint holding the data lock cannot meet a new
        // minimum with an old maximum.
        auto d = Data();
        settings.plotMode = r.plotMode;
        FrequencyAxisLog = r.frequencyAxisLog;
        FrequencyMin = r.frequencyMin;
        FrequencyMax = r.frequencyMax;
        dBMin = r.levelMindB;
        dBMax = r.levelMaxdB;
        dBSplMin = r.levelMindBSpl;
        dBSplMax = r.levelMaxdBSpl;
        DegMin = r.phaseMin;
        DegMax = r.phaseMax;
    }
    UpdateSettings(0, 1);
    // Comes last, so the accepted ranges are already in effect when the refused ones are reported.
    ShowRefusedRanges(refused, subSetupForm);
}

void TAnalyzerForm::SetCompensation(QObject *)
{
    RunSheet(*this, QStringLiteral("Mic-Input correction"), QStringLiteral("UpdateCompensation"),
             [](const TAnalyzerForm &f, QStringList &rows, QStringList &values) {
                 BuildCorrectionSheet(CorrectionOf(f), rows, values);
             });
}

void TAnalyzerForm::UpdateCompensation(QObject *)
{
    if (!subSetupForm)
        return;
    // Taken as a copy before the sheet is closed below; the rest of the method works from c alone.
    const AnalyzerCorrection c = ReadCorrectionSheet(subSetupForm->PropertyValues, CorrectionOf(*this));
    // "Apply" closes this sheet as "Ok" does.
    subSetupForm->close();
    // A file that cannot be used is reported and ignored: the settings and the curve stay as they were.
    QString problem;
    correctiontable table;
    // Tested up front only when a file is named and the correction is enabled; isFile() is also
    // false for a folder. Other cases go to ReadCorrectionFile, whose failed flag decides.
    if (!c.fileName.isEmpty() && c.enabled != 0 && !QFileInfo(c.fileName).isFile()) {
        problem = QStringLiteral("The correction file \"%1\" cannot be opened.").arg(c.fileName);
    } else {
        table = ReadCorrectionFile(c.fileName, c.firstRow, c.fieldSeparator, 0, c.decimalSeparator, true);
        // The line number is added only when failedLine is above 0; otherwise the error text
        // stands alone.
        if (table.failed)
            problem = table.error + (table.failedLine > 0 ? QStringLiteral("\n\nLine %1 of the file holds no number.")
                                                                .arg(table.failedLine)
                                                          : QString());
    }
    if (!problem.isEmpty()) {
        ModalUi().MessageBox(QStringLiteral("Ixo"), problem, IModalUi::OkOnly, IModalUi::Error);
        return;
    }
    {
        // Settings and curve change under the same guard, so a reader holding the lock sees a
        // table that matches its file name.
        auto d = Data();
        correctionFileName = c.fileName;
        correctionFirstRow = c.firstRow;
        correctionFieldSeparator = c.fieldSeparator;
        correctionDecimalSeparator = c.decimalSeparator;
        correctionEnabled = c.enabled;
        d->correctionFrequencies = std::move(table.frequencies);
        d->correctionLevels = std::move(table.levels);
        // Has to follow the two moves, since it works on the data they fill. The moves also give
        // up the contents of table, which is why the count below is taken from d.
        RebuildCorrection(*d);
        ShowCorrectionState(*this, correctionFileName, int(d->correctionFrequencies.size()));
    }
    UpdateSettings(0, 1);
}
