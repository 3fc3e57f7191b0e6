#include "instruments/analyzer/Analyzer_frm.h"

#include "framework/Ixomessages.h"
#include "instruments/Instrumentwindow.h"

TAnalyzerForm::TAnalyzerForm(QWidget *owner, TBaseIxoForm *propertyWindow, int kind, int subkind,
                             const QString &name, mset *measurementSet)
    : TBaseIxoInstrumentForm(owner, propertyWindow, kind, subkind, name, measurementSet)
{
    useRecordDevice = true;
    usePlaybackDevice = false;
    canMemory = canZoom = canLimits = canImport = canExportData = canExportGraph = canPrint = true;
    canProcess = false;
    if (subkind == 1)
        Title = QStringLiteral("Narrowband Analyzer");
    else if (subkind == 2)
        Title = QStringLiteral("RTA Analyzer");

    Scaling = 1; // dBV; the analyzer measures no impedance
    ChannelsMode = 3;
    FrequencyAxisLog = subkind == 2 ? 0 : 1; // the bands of an RTA are spaced evenly
    FrequencyMin = 10;
    FrequencyMax = 20000;
    dBMin = -100;
    dBMax = 0;
    dBSplMin = 60;
    dBSplMax = 120;
    DegMin = -180;
    DegMax = 180;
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
    RouteMessage(WM_STOP_TRIGGER_WAIT, [this](quintptr w, qintptr l) { return WMStopTriggerWait(w, l); });
    RouteMessage(WM_TRIGGER_DATA, [this](quintptr w, qintptr l) { return DetectTrigger(w, l); });

    LoadSettings(QString());
    UpdateCaption(this);
    ShowAsMdiChild(this, QStringLiteral("Analyzer"), 600, 450);
}
