#pragma once
// TDevCalibrationForm: the device and microphone calibration dialog. It derives from the
// instrument base (kind 0, subkind 0, name "DevCalibrationForm", no property window) but is no
// instrument: the main frame creates it, runs it modally (ShowModal) and frees it afterwards.
// GUI thread.
#include "framework/Baseixoinstr_frm.h"
#include "framework/Calstore.h"

class QAction;
class QMenu;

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

    // The calibration values the dialog holds: those of the chosen devices and the microphone.
    calset values;

    QMenu *mnu_Calibration = nullptr;
    QAction *mnu_Load = nullptr;
    QAction *mnu_Save = nullptr;
    // "Save": asks for a file ("Save as"), appends ".cal" and writes the values; a file that cannot
    // be written is reported.
    void mnu_SaveClick();
    // "Load": asks for a file ("Open") and loads it for the chosen devices (asking when it was made
    // for others), which also stores it; "Warning!\nUnable to read file!" when it cannot be read.
    void mnu_LoadClick();
};
