#pragma once
// TSequencerForm: the sequence editor, a modal window in which the user edits the measurement set's
// test sequence. It derives from the instrument base (kind 0, subkind 0, name "Sequencer", no
// property window); the main frame creates it, runs it modally (ShowModal) and frees it afterwards.
// GUI thread.
#include "framework/Baseixoinstr_frm.h"

#include <QStringList>

class TSequencerForm : public TBaseIxoInstrumentForm
{
    Q_OBJECT

public:
    // The common argument order of every instrument class; a window over the owner, not shown yet.
    TSequencerForm(QWidget *owner, TBaseIxoForm *propertyWindow, int kind, int subkind, const QString &name,
                   mset *measurementSet);

    // Centres the editor on its owner, shows it application-modal and returns when it has been
    // closed.
    void ShowModal();

    QStringList runList; // the step lines handed to a run, filled at each Start
    qint32 editRow = -1; // -1: the open step dialog adds a step; else the row whose step it replaces
    QString stepTarget;  // target, "." and command of the line the open step dialog builds
};
