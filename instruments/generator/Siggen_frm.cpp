#include "instruments/generator/Siggen_frm.h"

#include "framework/Ixomessages.h"
#include "instruments/Instrumentwindow.h"

TSignalGeneratorForm::TSignalGeneratorForm(QWidget *owner, TBaseIxoForm *propertyWindow, int kind,
                                           int subkind, const QString &name, mset *measurementSet)
    : TBaseIxoInstrumentForm(owner, propertyWindow, kind, subkind, name, measurementSet)
{
    useRecordDevice = false;
    usePlaybackDevice = true;
    canMemory = canZoom = canLimits = canImport = canExportData = canExportGraph = canProcess = canPrint =
        false;
    if (subkind == 10)
        Title = QStringLiteral("Waveform Generator");
    else if (subkind == 20)
        Title = QStringLiteral("Noise Generator");
    else if (subkind == 30)
        Title = QStringLiteral("Sweep Generator");

    RouteMessage(WM_INSTRUMENT_START, [this](quintptr, qintptr) {
        Start(this);
        return qintptr(0);
    });
    RouteMessage(WM_INSTRUMENT_STOP, [this](quintptr, qintptr) {
        Stop(this);
        return qintptr(0);
    });

    LoadSettings(QString());
    UpdateCaption(this);
    // The generator keeps no placement of its own.
    ShowAsMdiChild(this, QString(), 350, 170);
}
