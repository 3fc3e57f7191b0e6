#pragma once
// TOscilloscopeForm: the two-channel oscilloscope, instrument kind 4, subkind 1 Y-T ("YT
// Oscilloscope") or 2 X-Y ("XY Oscilloscope"). It streams its record device and draws the samples.
// GUI thread.
#include "framework/Baseixoinstr_frm.h"
#include "instruments/oscilloscope/Oscilloscopesettings.h"

class TOscilloscopeForm : public TBaseIxoInstrumentForm
{
    Q_OBJECT
    Q_CLASSINFO("StartModeChoices", "Normal,Detached,Immediate,")

public:
    // The common argument order of every instrument class. A visible MDI child of the owner's MDI
    // area when it returns, captioned "Name - Title".
    TOscilloscopeForm(QWidget *owner, TBaseIxoForm *propertyWindow, int kind, int subkind,
                      const QString &name, mset *measurementSet);

    OscilloscopeSettings settings;
};
