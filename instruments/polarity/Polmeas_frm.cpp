#include "instruments/polarity/Polmeas_frm.h"

#include "instruments/Instrumentwindow.h"

TPolarityMeasureForm::TPolarityMeasureForm(QWidget *owner, TBaseIxoForm *propertyWindow, int kind,
                                           int subkind, const QString &name, mset *measurementSet)
    : TBaseIxoInstrumentForm(owner, propertyWindow, kind, subkind, name, measurementSet)
{
    // It opens no device; only printing is offered.
    useRecordDevice = usePlaybackDevice = false;
    canMemory = canZoom = canLimits = canImport = canExportData = canExportGraph = canProcess = false;
    canPrint = true;
    OpenInstrumentWindow(this, QStringLiteral("Polarity"), 400, 150);
}
