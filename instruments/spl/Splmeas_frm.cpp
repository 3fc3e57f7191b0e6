#include "instruments/spl/Splmeas_frm.h"

#include "instruments/Instrumentwindow.h"

TSplMeasureForm::TSplMeasureForm(QWidget *owner, TBaseIxoForm *propertyWindow, int kind, int subkind,
                                 const QString &name, mset *measurementSet)
    : TBaseIxoInstrumentForm(owner, propertyWindow, kind, subkind, name, measurementSet)
{
    // It opens no device; only printing is offered.
    useRecordDevice = usePlaybackDevice = false;
    canMemory = canZoom = canLimits = canImport = canExportData = canExportGraph = canProcess = false;
    canPrint = true;
    // The read-out keeps no placement of its own.
    OpenInstrumentWindow(this, QString(), 400, 150);
}
