#pragma once
// TImpulseMeasureForm: the impulse-response measurement, instrument kind 2, subkind 0 ("Impulse
// Response"): a swept-sine stimulus and its recording give the impulse, step, energy-time and
// frequency responses. In start mode 2 (Linked) only its source's finished measurement starts it.
// GUI thread, except the routed WM_TRIGGER_DATA (trigger-wait capture thread).
#include "framework/Baseixoinstr_frm.h"
#include "instruments/impulse/Impulsesettings.h"

class TImpulseMeasureForm : public TBaseIxoInstrumentForm
{
    Q_OBJECT
    Q_CLASSINFO("StartModeChoices", "Normal,Detached,Linked,")

public:
    // The common argument order of every instrument class. A visible MDI child of the owner's MDI
    // area when it returns, captioned "Name - Title".
    TImpulseMeasureForm(QWidget *owner, TBaseIxoForm *propertyWindow, int kind, int subkind,
                        const QString &name, mset *measurementSet);

    ImpulseSettings settings;
};
