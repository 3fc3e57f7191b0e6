#include "instruments/impulse/Impmeasure_frm.h"

#include "instruments/Instrumentwindow.h"

TImpulseMeasureForm::TImpulseMeasureForm(QWidget *owner, TBaseIxoForm *propertyWindow, int kind, int subkind,
                                         const QString &name, mset *measurementSet)
    : TBaseIxoInstrumentForm(owner, propertyWindow, kind, subkind, name, measurementSet)
{
    SetResponseMeasurementDefaults(this);
    Title = QStringLiteral("Impulse Response");
    ChannelsMode = 1;
    Scaling = 1; // dBV
    TimeDomainYdBMin = -100;
    TimeDomainYdBMax = 0;

    // A Linked instrument is started by its source's finished measurement, never by a command.
    RouteStartStop(true);
    RouteTriggerMessages(true);

    OpenInstrumentWindow(this, QStringLiteral("Impulse"), 900, 570);
}
