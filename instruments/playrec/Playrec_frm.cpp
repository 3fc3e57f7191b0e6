#include "instruments/playrec/Playrec_frm.h"

#include "instruments/Instrumentwindow.h"

TPlayRecForm::TPlayRecForm(QWidget *owner, TBaseIxoForm *propertyWindow, int kind, int subkind,
                           const QString &name, mset *measurementSet)
    : TBaseIxoInstrumentForm(owner, propertyWindow, kind, subkind, name, measurementSet)
{
    useRecordDevice = usePlaybackDevice = true;
    canMemory = canZoom = canLimits = canImport = canExportData = canExportGraph = canProcess = canPrint =
        false;
    if (subkind == 1)
        Title = QStringLiteral("Player");
    else if (subkind == 2)
        Title = QStringLiteral("Recorder");

    RouteStartStop();

    // The player and recorder keep no placement of their own.
    OpenInstrumentWindow(this, QString(), 375, 230);
}
