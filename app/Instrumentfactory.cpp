#include "app/Instrumentfactory.h"

#include "app/Setfilelayout.h"

#include "instruments/analyzer/Analyzer_frm.h"
#include "instruments/generator/Siggen_frm.h"
#include "instruments/impulse/Impmeasure_frm.h"
#include "instruments/multimeter/Multimeter_frm.h"
#include "instruments/oscilloscope/Oscilloscope_frm.h"
#include "instruments/playrec/Playrec_frm.h"
#include "instruments/polarity/Polmeas_frm.h"
#include "instruments/sine/Sinemeasure_frm.h"
#include "instruments/spl/Splmeas_frm.h"
#include "instruments/tscalc/Tscalc_frm.h"
#include "sequencer/Operatorpanel_frm.h"

#include <algorithm>
#include <cmath>

namespace {

const char *const Measurement = "New Measurement";
const char *const MeasurementName = "Measurement name";

const InstrumentKind Kinds[] = {
    {1, 1, "TSineMeasureForm", "actSinusoidalImpedance", "Sinusoidal", Measurement, MeasurementName},
    {1, 2, "TSineMeasureForm", "actSinusoidalFrequencyResponse", "Sinusoidal", Measurement, MeasurementName},
    {2, 0, "TImpulseMeasureForm", "actImpulseResponse", "Impulse", Measurement, MeasurementName},
    {50, 0, "TTSCalculatorForm", "actThieleSmall", "ThieleSmall", Measurement, MeasurementName},
    {51, 0, "TPolarityMeasureForm", "actPolarity", "Polarity", Measurement, MeasurementName},
    {52, 0, "TSplMeasureForm", "actSpl", "Spl", Measurement, MeasurementName},
    {3, 1, "TAnalyzerForm", "actAnalyzerNarrowband", "Analyzer", "New Analyzer", "Analyzer name"},
    {3, 2, "TAnalyzerForm", "actAnalyzerRTA", "Analyzer", "New Analyzer", "Analyzer name"},
    // The Y-T box is titled so.
    {4, 1, "TOscilloscopeForm", "actOscilloscopeYT", "Oscilloscope", "New Scilloscope", "Oscilloscope name"},
    {4, 2, "TOscilloscopeForm", "actOscilloscopeXY", "Oscilloscope", "New Oscilloscope", "Oscilloscope name"},
    {5, 10, "TMultiMeterForm", "actMeterFrequency", "Meter", "New Meter", "Meter name"},
    {5, 20, "TMultiMeterForm", "actMeterVoltage", "Meter", "New Meter", "Meter name"},
    {5, 30, "TMultiMeterForm", "actMeterPressure", "Meter", "New Meter", "Meter name"},
    {5, 40, "TMultiMeterForm", "actMeterDistortion", "Meter", "New Meter", "Meter name"},
    {5, 50, "TMultiMeterForm", "actMeterPhase", "Meter", "New Meter", "Meter name"},
    {5, 60, "TMultiMeterForm", "actMeterLCR", "Meter", "New Meter", "Meter name"},
    {6, 10, "TSignalGeneratorForm", "actSignalWave", "Signal", "New Signal", "Signal name"},
    {6, 20, "TSignalGeneratorForm", "actSignalNoise", "Signal", "New Signal", "Signal name"},
    {6, 30, "TSignalGeneratorForm", "actSignalSweep", "Signal", "New Signal", "Signal name"},
    {10, 1, "TPlayRecForm", "actPlayer", "Player", "New Player", "Player name"},
    {10, 2, "TPlayRecForm", "actRecorder", "Recorder", "New Recorder", "Recorder name"},
    {100, 0, "TOperatorPanelForm", "actSequenceOperatorPanel", nullptr, nullptr, nullptr},
};

// What a window of each kind costs, as bench/setopen measures it (a window made, filled from the
// record a fresh window of the kind saves and painted once, on a busy machine), rounded up. The
// heaviest plots hold several screen-sized images and buffers; the meters, generators, players and
// read-outs little more than their controls.
struct KindCost
{
    int kind;
    OpeningCost cost;
};
constexpr KindCost KindCosts[] = {
    {1, {4.0, 0.080}},  {2, {4.1, 0.080}},  {3, {3.1, 0.040}},  {4, {3.3, 0.055}},
    {5, {0.45, 0.016}}, {6, {0.15, 0.010}}, {10, {0.15, 0.011}}, {50, {0.25, 0.015}},
    {51, {0.15, 0.010}}, {52, {0.15, 0.010}}, {100, {0.45, 0.035}},
};
// On top of its own, an analyzer's buffers and their first computation for each point of its FFT:
// 12.5 MB and 0.17 s at 131072 points, against 3.4 MB and 0.044 s at 4096.
constexpr OpeningCost AnalyzerCostPerFftPoint{72e-6, 1e-6};

// No set of more records than the reader takes can open: one window more than that of the cheapest
// kind already costs more than the budget.
constexpr bool RecordCountIsBeyondTheBudget()
{
    for (const KindCost &k : KindCosts) {
        if (k.cost.megabytes * (MaxSetRecords + 1) <= SetOpeningBudget.megabytes &&
            k.cost.seconds * (MaxSetRecords + 1) <= SetOpeningBudget.seconds)
            return false;
    }
    return true;
}
static_assert(RecordCountIsBeyondTheBudget());

QString Megabytes(double megabytes)
{
    return QString::number(std::ceil(megabytes), 'f', 0) + QStringLiteral(" MB");
}

} // namespace

bool IsWithinOpeningBudget(const OpeningCost &cost)
{
    return cost.megabytes <= SetOpeningBudget.megabytes && cost.seconds <= SetOpeningBudget.seconds;
}

OpeningCost WindowOpeningCost(int kind, int analyzerFftSize)
{
    for (const KindCost &k : KindCosts) {
        if (k.kind != kind)
            continue;
        OpeningCost cost = k.cost;
        if (kind == 3) {
            const double points = std::max(analyzerFftSize, 0);
            cost += {AnalyzerCostPerFftPoint.megabytes * points, AnalyzerCostPerFftPoint.seconds * points};
        }
        return cost;
    }
    return {};
}

OpeningCost WindowOpeningCost(const TBaseIxoInstrumentForm &form)
{
    const auto *analyzer = qobject_cast<const TAnalyzerForm *>(&form);
    return WindowOpeningCost(form.kind, analyzer ? analyzer->settings.fftSize : 0);
}

QString OpeningCostText(const OpeningCost &cost)
{
    return QStringLiteral("about ") + Megabytes(cost.megabytes) + QStringLiteral(" and ") +
           QString::number(std::ceil(cost.seconds * 10) / 10, 'f', 1) + QStringLiteral(" s");
}

QString OpeningBudgetText()
{
    return QStringLiteral("at most ") + Megabytes(SetOpeningBudget.megabytes) + QStringLiteral(" and ") +
           QString::number(SetOpeningBudget.seconds) + QStringLiteral(" s");
}

namespace {

// Why the open windows could not open again as a set with `instead` (one of them) costing `cost`, or
// with one more window of that cost for a null instead; empty when they could. with begins the
// sentence: what would make them cost so much.
QString OpeningRefusal(const QList<TBaseIxoInstrumentForm *> &open, const TBaseIxoInstrumentForm *instead,
                       OpeningCost cost, const QString &with)
{
    for (const TBaseIxoInstrumentForm *form : open) {
        if (form != instead)
            cost += WindowOpeningCost(*form);
    }
    if (IsWithinOpeningBudget(cost))
        return QString();
    return with + QStringLiteral(" the open instruments would take ") + OpeningCostText(cost) +
           QStringLiteral(" to open again; a set may take ") + OpeningBudgetText() + u'.';
}

} // namespace

QString NewWindowRefusal(const QList<TBaseIxoInstrumentForm *> &open, int kind)
{
    return OpeningRefusal(open, nullptr, WindowOpeningCost(kind, SetAnalyzerFftSizes.back()),
                          QStringLiteral("With it"));
}

QString FftLengthRefusal(const QList<TBaseIxoInstrumentForm *> &open, const TBaseIxoInstrumentForm &window,
                         int fftSize)
{
    return OpeningRefusal(open, &window, WindowOpeningCost(window.kind, fftSize),
                          QStringLiteral("At an FFT length of %1").arg(fftSize));
}

std::span<const InstrumentKind> InstrumentKinds()
{
    return Kinds;
}

const InstrumentKind *InstrumentKindOfAction(const QString &action)
{
    for (const InstrumentKind &k : Kinds) {
        if (action == QLatin1String(k.action))
            return &k;
    }
    return nullptr;
}

TBaseIxoInstrumentForm *ConstructInstrument(QWidget *owner, TBaseIxoForm *propertyWindow, int kind,
                                            int subkind, const QString &name, mset *measurementSet)
{
    switch (kind) {
    case 1:
        return new TSineMeasureForm(owner, propertyWindow, kind, subkind, name, measurementSet);
    case 2:
        return new TImpulseMeasureForm(owner, propertyWindow, kind, subkind, name, measurementSet);
    case 3:
        return new TAnalyzerForm(owner, propertyWindow, kind, subkind, name, measurementSet);
    case 4:
        return new TOscilloscopeForm(owner, propertyWindow, kind, subkind, name, measurementSet);
    case 5:
        return new TMultiMeterForm(owner, propertyWindow, kind, subkind, name, measurementSet);
    case 6:
        return new TSignalGeneratorForm(owner, propertyWindow, kind, subkind, name, measurementSet);
    case 10:
        return new TPlayRecForm(owner, propertyWindow, kind, subkind, name, measurementSet);
    case 50:
        return new TTSCalculatorForm(owner, propertyWindow, kind, subkind, name, measurementSet);
    case 51:
        return new TPolarityMeasureForm(owner, propertyWindow, kind, subkind, name, measurementSet);
    case 52:
        return new TSplMeasureForm(owner, propertyWindow, kind, subkind, name, measurementSet);
    case 100:
        return new TOperatorPanelForm(owner, propertyWindow, kind, subkind, name, measurementSet);
    default:
        return nullptr;
    }
}
