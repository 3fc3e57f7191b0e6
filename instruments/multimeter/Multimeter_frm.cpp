#include "instruments/multimeter/Multimeter_frm.h"

#include "instruments/Instrumentwindow.h"

TMultiMeterForm::TMultiMeterForm(QWidget *owner, TBaseIxoForm *propertyWindow, int kind, int subkind,
                                 const QString &name, mset *measurementSet)
    : TBaseIxoInstrumentForm(owner, propertyWindow, kind, subkind, name, measurementSet)
{
    useRecordDevice = usePlaybackDevice = true;
    canLimits = canExportData = canExportGraph = canPrint = true;
    canMemory = canZoom = canImport = canProcess = false;
    switch (subkind) {
    case 10:
        Title = QStringLiteral("Frequency Meter");
        break;
    case 20:
        Title = QStringLiteral("Voltage Meter");
        break;
    case 30:
        Title = QStringLiteral("Pressure Meter");
        break;
    case 40:
        Title = QStringLiteral("Distortion Meter");
        break;
    case 50:
        Title = QStringLiteral("Phase Meter");
        break;
    case 60:
        Title = QStringLiteral("LCR Meter");
        break;
    default:
        break;
    }
    SetStatusText(0, QStringLiteral(" Idle"));

    RouteStartStop();
    RouteTriggerMessages(false);

    OpenInstrumentWindow(this, QStringLiteral("Meter"), 450, 200);
}
