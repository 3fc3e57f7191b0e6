#pragma once
// TAnalyzerForm: the live spectrum analyzer, instrument kind 3, subkind 1 narrowband FFT ("Narrowband
// Analyzer") or 2 fractional-octave ("RTA Analyzer"). It records both channels of its record device
// and shows their spectrum. GUI thread, except the routed WM_TRIGGER_DATA, which runs on the
// trigger-wait capture thread.
#include "framework/Baseixoinstr_frm.h"
#include "instruments/analyzer/Analyzersettings.h"

class TAnalyzerForm : public TBaseIxoInstrumentForm
{
    Q_OBJECT
    Q_CLASSINFO("StartModeChoices", "Normal,Detached,Immediate,")

public:
    // The common argument order of every instrument class. A visible MDI child of the owner's MDI
    // area when it returns, captioned "Name - Title".
    TAnalyzerForm(QWidget *owner, TBaseIxoForm *propertyWindow, int kind, int subkind, const QString &name,
                  mset *measurementSet);

    AnalyzerSettings settings;
};
