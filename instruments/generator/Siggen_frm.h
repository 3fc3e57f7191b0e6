#pragma once
// TSignalGeneratorForm: the signal generator, instrument kind 6, subkind 10 "Waveform Generator",
// 20 "Noise Generator" or 30 "Sweep Generator". It plays its test signal on the playback device.
// GUI thread.
#include "framework/Baseixoinstr_frm.h"
#include "instruments/generator/Generatorsettings.h"

class TSignalGeneratorForm : public TBaseIxoInstrumentForm
{
    Q_OBJECT
    Q_CLASSINFO("StartModeChoices", "Normal,Detached,")

public:
    // The common argument order of every instrument class. A visible MDI child of the owner's MDI
    // area when it returns, captioned "Name - Title".
    TSignalGeneratorForm(QWidget *owner, TBaseIxoForm *propertyWindow, int kind, int subkind,
                         const QString &name, mset *measurementSet);

    GeneratorSettings settings;
};
