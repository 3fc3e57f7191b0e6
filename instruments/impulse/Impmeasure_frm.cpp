#include "instruments/impulse/Impmeasure_frm.h"

#include "framework/Ixomessages.h"
#include "instruments/Instrumentwindow.h"

TImpulseMeasureForm::TImpulseMeasureForm(QWidget *owner, TBaseIxoForm *propertyWindow, int kind, int subkind,
                                         const QString &name, mset *measurementSet)
    : TBaseIxoInstrumentForm(owner, propertyWindow, kind, subkind, name, measurementSet)
{
    useRecordDevice = usePlaybackDevice = true;
    canMemory = canZoom = canLimits = canImport = canExportData = canExportGraph = canProcess = canPrint =
        true;
    Title = QStringLiteral("Impulse Response");
    StartMode = 1; // Detached until the settings say otherwise
    FrequencyAxisLog = 1;
    ChannelsMode = 1;
    Scaling = 1; // dBV
    PlotMagnitude = 1;
    PlotPhase = 1;
    PlotMagnitudeLog = 0;
    dBMin = -50;
    dBMax = 0;
    dBSplMin = 40;
    dBSplMax = 100;
    DegMin = -180;
    DegMax = 180;
    OhmMin = 0;
    OhmMax = 50;
    OhmLogMin = 2;
    OhmLogMax = 1;
    YAxisSteps = 0;
    FrequencyMin = 10;
    FrequencyMax = 20000;
    TimeDomainYdBMin = -100;
    TimeDomainYdBMax = 0;
    AudioDeviceCalibrationWarning = 1;
    ColorPrinting = 0;
    EnvironmentTemperature = 20;

    // A Linked instrument is started by its source's finished measurement, never by a command.
    RouteMessage(WM_INSTRUMENT_START, [this](quintptr, qintptr) {
        if (StartMode != 2)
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
    ShowAsMdiChild(this, QStringLiteral("Impulse"), 900, 570);
}
