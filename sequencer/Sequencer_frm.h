#pragma once
// TSequencerForm: the sequence editor, a modal window in which the user edits the measurement set's
// test sequence. It derives from the instrument base (kind 0, subkind 0, name "Sequencer", no
// property window); the main frame creates it, runs it modally (ShowModal) and frees it afterwards.
// It runs the sequence once for a trial (Start, F9) and stops the run (Stop, Esc). GUI thread.
#include "framework/Baseixoinstr_frm.h"

#include <QStringList>

#include <memory>

class TSequencerThread;

class TSequencerForm : public TBaseIxoInstrumentForm
{
    Q_OBJECT

public:
    // The common argument order of every instrument class; a window over the owner, not shown yet.
    TSequencerForm(QWidget *owner, TBaseIxoForm *propertyWindow, int kind, int subkind, const QString &name,
                   mset *measurementSet);
    ~TSequencerForm() override;

    // Centres the editor on its owner, shows it application-modal and returns when it has been
    // closed.
    void ShowModal();

    // True while a trial run goes on.
    bool IsRunning() const override;
    // Idle: runs the sequence's lines once over the main frame's instruments ("Running..."). While a
    // run goes on: stops it, as Stop does.
    void Start(QObject *sender) override;
    // Stops a run and waits for its end; the end handler makes the editor idle again.
    void Stop(QObject *sender) override;

    QStringList runList; // the step lines handed to a run, filled at each Start
    qint32 editRow = -1; // -1: the open step dialog adds a step; else the row whose step it replaces
    QString stepTarget;  // target, "." and command of the line the open step dialog builds
    int currentRow = 0;  // the line the run is at (WM_SEQUENCE_STEP); 0 when idle

protected:
    // Closing stops a run without its end handler.
    void StopThreads() override;
    // The key preview: F9 and Esc (without Ctrl) pressed anywhere in the editor.
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void RunEnded();

    std::shared_ptr<TSequencerThread> sequencerThread_;
    bool keyPreview_ = false;
};
