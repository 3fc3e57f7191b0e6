#pragma once
// TSineMeasureForm: the swept-sine measurement, instrument kind 1, subkind 1 "Impedance" (Ohm and
// phase against a reference resistor) or 2 "Frequency Response" (level and phase of a microphone
// channel). One logarithmic sweep per measurement. GUI thread, except the routed WM_TRIGGER_DATA
// (trigger-wait capture thread).
#include "framework/Baseixoinstr_frm.h"
#include "instruments/sine/Sinesettings.h"

class TSineMeasureForm : public TBaseIxoInstrumentForm
{
    Q_OBJECT
    Q_CLASSINFO("StartModeChoices", "Normal,Detached,Linked,")

public:
    // The common argument order of every instrument class. A visible MDI child of the owner's MDI
    // area when it returns, captioned "Name - Title".
    TSineMeasureForm(QWidget *owner, TBaseIxoForm *propertyWindow, int kind, int subkind, const QString &name,
                     mset *measurementSet);

    SineSettings settings;
};
