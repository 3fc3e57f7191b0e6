#include "instruments/sine/Sinemeasure_frm.h"

#include "framework/Ixomessages.h"
#include "instruments/Instrumentwindow.h"

TSineMeasureForm::TSineMeasureForm(QWidget *owner, TBaseIxoForm *propertyWindow, int kind, int subkind,
                                   const QString &name, mset *measurementSet)
    : TBaseIxoInstrumentForm(owner, propertyWindow, kind, subkind, name, measurementSet)
{
    useRecordDevice = usePlaybackDevice = true;
    canMemory = canZoom = canLimits = canImport = canExportData = canExportGraph = canProcess = canPrint =
        true;
    FrequencyAxisLog = 1;
    StartMode = 1; // Detached until the settings say otherwise
    if (subkind == 1) {
        Title = QStringLiteral("Impedance");
        Scaling = 0; // Ohm
    } else if (subkind == 2) {
        Title = QStringLiteral("Frequency Response");
        Scaling = 1; // dBV
    }
    OhmMin = 0;
    OhmMax = 50;
    OhmLogMin = 2;
    OhmLogMax = 1;
    dBMin = -50;
    dBMax = 0;
    dBSplMin = 40;
    dBSplMax = 100;
    DegMin = -180;
    DegMax = 180;
    YAxisSteps = 0;
    FrequencyMin = 10;
    FrequencyMax = 20000;
    PlotMagnitude = 1;
    PlotPhase = 1;
    PlotMagnitudeLog = 0;
    AudioDeviceCalibrationWarning = 1;
    ColorPrinting = 0;
    EnvironmentTemperature = 20;

    RouteMessage(WM_INSTRUMENT_START, [this](quintptr, qintptr) {
        Start(this);
        return qintptr(0);
    });
    RouteMessage(WM_INSTRUMENT_STOP, [this](quintptr, qintptr) {
        Stop(this);
        return qintptr(0);
    });
    RouteMessage(WM_START_TRIGGER_WAIT, [this](quintptr w, qintptr l) { return WMStartTriggerWait(w, l); });
    RouteMessage(WM_STOP_TRIGGER_WAIT, [this](quintptr w, qintptr l) { return WMStopTriggerWait(w, l); });
    RouteMessage(WM_TRIGGER_DATA, [this](quintptr w, qintptr l) { return DetectTrigger(w, l); });

    LoadSettings(QString());
    UpdateCaption(this);
    ShowAsMdiChild(this, QStringLiteral("Sinusoidal"), 900, 570);
}
