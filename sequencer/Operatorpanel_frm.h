#pragma once
// TOperatorPanelForm: the production operator's panel, instrument kind 100, subkind 0, always named
// "OperatorPanel"; at most one exists. Its Start runs one test cycle over the measurement set's
// sequence; Restart repeats the current cycle with the same sequence number. GUI thread.
#include "framework/Baseixoinstr_frm.h"
#include "sequencer/Operatorpanelsettings.h"

class TOperatorPanelForm : public TBaseIxoInstrumentForm
{
    Q_OBJECT

public:
    // The common argument order of every instrument class. A visible MDI child of the owner's MDI
    // area when it returns, captioned "Name - Title".
    TOperatorPanelForm(QWidget *owner, TBaseIxoForm *propertyWindow, int kind, int subkind,
                       const QString &name, mset *measurementSet);

    OperatorPanelSettings settings;
    qint32 SeqNo = 0;         // number of the current cycle
    qint32 passedCount = 0;   // cycles that ended passed
    qint32 failedCount = 0;   // cycles that ended failed
    qint32 overallResult = 1; // 1 none yet, 0 last cycle passed, -1 last cycle failed
};
