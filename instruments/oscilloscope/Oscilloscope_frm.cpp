#include "instruments/oscilloscope/Oscilloscope_frm.h"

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

    RouteStartStop();
    RouteTriggerMessages(false);

    OpenInstrumentWindow(this, QStringLiteral("Oscilloscope"), 600, 450);
}
