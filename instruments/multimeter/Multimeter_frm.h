#pragma once
// TMultiMeterForm: the multimeter, instrument kind 5, subkind 10 "Frequency Meter", 20 "Voltage
// Meter", 30 "Pressure Meter", 40 "Distortion Meter", 50 "Phase Meter" or 60 "LCR Meter" (a subkind
// of 60 or more is an LCR meter). One reading per captured block. GUI thread.
#include "framework/Baseixoinstr_frm.h"
#include "instruments/multimeter/Multimetersettings.h"

class TMultiMeterForm : public TBaseIxoInstrumentForm
{
    Q_OBJECT
    Q_CLASSINFO("StartModeChoices", "Normal,Detached,Immediate,")

public:
    // The common argument order of every instrument class. A visible MDI child of the owner's MDI
    // area when it returns, captioned "Name - Title".
    TMultiMeterForm(QWidget *owner, TBaseIxoForm *propertyWindow, int kind, int subkind, const QString &name,
                    mset *measurementSet);

    MultimeterSettings settings;
    MultimeterReadings readings;
    bool dataReady = true; // a reading may be shown
};
