#include "instruments/playrec/Playrec_frm.h"

#include "framework/Ixomessages.h"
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
    // The player and recorder keep no placement of their own.
    ShowAsMdiChild(this, QString(), 375, 230);
}
