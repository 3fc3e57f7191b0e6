#include "instruments/sine/Sinemeasure_frm.h"

#include "instruments/Instrumentwindow.h"

TSineMeasureForm::TSineMeasureForm(QWidget *owner, TBaseIxoForm *propertyWindow, int kind, int subkind,
                                   const QString &name, mset *measurementSet)
    : TBaseIxoInstrumentForm(owner, propertyWindow, kind, subkind, name, measurementSet)
{
    SetResponseMeasurementDefaults(this);
    if (subkind == 1) {
        Title = QStringLiteral("Impedance");
        Scaling = 0; // Ohm
    } else if (subkind == 2) {
        Title = QStringLiteral("Frequency Response");
        Scaling = 1; // dBV
    }

    RouteStartStop();
    RouteTriggerMessages(true);

    OpenInstrumentWindow(this, QStringLiteral("Sinusoidal"), 900, 570);
}
