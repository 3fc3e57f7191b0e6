#include "instruments/tscalc/Tscalc_frm.h"

#include "instruments/Instrumentwindow.h"

TTSCalculatorForm::TTSCalculatorForm(QWidget *owner, TBaseIxoForm *propertyWindow, int kind, int subkind,
                                     const QString &name, mset *measurementSet)
    : TBaseIxoInstrumentForm(owner, propertyWindow, kind, subkind, name, measurementSet)
{
    // It opens no device; only printing is offered.
    useRecordDevice = usePlaybackDevice = false;
    canMemory = canZoom = canLimits = canImport = canExportData = canExportGraph = canProcess = false;
    canPrint = true;
    EnvironmentTemperature = 20;
    OpenInstrumentWindow(this, QStringLiteral("ThieleSmall"), 400, 570);
}
