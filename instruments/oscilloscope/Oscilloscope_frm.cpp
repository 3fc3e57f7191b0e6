#include "instruments/oscilloscope/Oscilloscope_frm.h"

#include "framework/Ixomessages.h"
#include "instruments/Instrumentwindow.h"

TOscilloscopeForm::TOscilloscopeForm(QWidget *owner, TBaseIxoForm *propertyWindow, int kind, int subkind,
                                     const QString &name, mset *measurementSet)
    : TBaseIxoInstrumentForm(owner, propertyWindow, kind, subkind, name, measurementSet)
{
    useRecordDevice = true;
    usePlaybackDevice = false;
    canImport = canExportData = canExportGraph = canPrint = true;
    canMemory = canZoom = canLimits = canProcess = false;
    if (subkind == 1)
        Title = QStringLiteral("YT Oscilloscope");
    else if (subkind == 2)
        Title = QStringLiteral("XY Oscilloscope");
    AudioDeviceCalibrationWarning = 1;
    ColorPrinting = 0;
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
    ShowAsMdiChild(this, QStringLiteral("Oscilloscope"), 600, 450);
}
