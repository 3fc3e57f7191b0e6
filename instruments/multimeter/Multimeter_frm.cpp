#include "instruments/multimeter/Multimeter_frm.h"

#include "framework/Ixomessages.h"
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

    RouteMessage(WM_INSTRUMENT_START, [this](quintptr, qintptr) {
        Start(this);
        return qintptr(0);
    });
    RouteMessage(WM_INSTRUMENT_STOP, [this](quintptr, qintptr) {
        Stop(this);
        return qintptr(0);
    });
    RouteMessage(WM_START_TRIGGER_WAIT, [this](quintptr w, qintptr l) { return WMStartTriggerWait(w, l); });

    LoadSettings(QString());
    UpdateCaption(this);
    ShowAsMdiChild(this, QStringLiteral("Meter"), 450, 200);
}
