#include "instruments/generator/Siggen_frm.h"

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

    RouteStartStop();

    // The generator keeps no placement of its own.
    OpenInstrumentWindow(this, QString(), 350, 170);
}
