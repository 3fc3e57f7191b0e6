#pragma once
// TDevCalibrationForm: the device and microphone calibration dialog. It derives from the
// instrument base (kind 0, subkind 0, name "DevCalibrationForm", no property window) but is no
// instrument: the main frame creates it, runs it modally (ShowModal) and frees it afterwards.
// GUI thread.
#include "framework/Baseixoinstr_frm.h"

class TDevCalibrationForm : public TBaseIxoInstrumentForm
{
    Q_OBJECT

public:
    // The common argument order of every instrument class; a dialog window over the owner, not
    // shown yet.
    TDevCalibrationForm(QWidget *owner, TBaseIxoForm *propertyWindow, int kind, int subkind,
                        const QString &name, mset *measurementSet);

    // Shows the dialog application-modal and returns when it has been closed.
    void ShowModal();
};
