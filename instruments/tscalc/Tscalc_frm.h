#pragma once
// TTSCalculatorForm: the Thiele/Small calculator, instrument kind 50, subkind 0. It owns no device
// and no thread: when its base or full impedance measurement (named in its settings) finishes, it
// derives the loudspeaker parameters from that instrument's traces. Start and Stop do not reach
// it. GUI thread.
#include "framework/Baseixoinstr_frm.h"
#include "instruments/tscalc/Tscalcsettings.h"

class TTSCalculatorForm : public TBaseIxoInstrumentForm
{
    Q_OBJECT

public:
    // The common argument order of every instrument class. A visible MDI child of the owner's MDI
    // area when it returns, captioned "Name - Title"; the title stays the name.
    TTSCalculatorForm(QWidget *owner, TBaseIxoForm *propertyWindow, int kind, int subkind,
                      const QString &name, mset *measurementSet);

    TSCalculatorSettings settings;
    TSParameters parameters;
    bool awaitingFullMeasurement = false; // the free-air step succeeded, the second curve is due
    qint32 baseResult = 0;                // result code of the last free-air computation, 0 = usable
};
