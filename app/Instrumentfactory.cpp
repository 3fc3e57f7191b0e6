#include "app/Instrumentfactory.h"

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

} // namespace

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
