#include "sequencer/Operatorpanel_frm.h"

#include "framework/Ixomessages.h"
#include "instruments/Instrumentwindow.h"

TOperatorPanelForm::TOperatorPanelForm(QWidget *owner, TBaseIxoForm *propertyWindow, int kind, int subkind,
                                       const QString &name, mset *measurementSet)
    : TBaseIxoInstrumentForm(owner, propertyWindow, kind, subkind, name, measurementSet)
{
    useRecordDevice = usePlaybackDevice = false;
    canMemory = canZoom = canLimits = canImport = canExportData = canExportGraph = canProcess = false;
    canPrint = true;
    Title = QStringLiteral("Operator Panel");

    RouteMessage(WM_INSTRUMENT_START, [this](quintptr, qintptr) {
        Start(this);
        return qintptr(0);
    });
    RouteMessage(WM_INSTRUMENT_STOP, [this](quintptr, qintptr) {
        Stop(this);
        return qintptr(0);
    });

    UpdateCaption(this);
    // The panel keeps no placement of its own.
    ShowAsMdiChild(this, QString(), 580, 400);
}
