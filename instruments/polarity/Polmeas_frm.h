#pragma once
// TPolarityMeasureForm: the polarity check, instrument kind 51, subkind 0. It records nothing
// itself: when its source measurement (an impulse response or a swept-sine frequency response,
// named by linkedName) finishes, it judges from the source's data whether the acoustic signal is in
// phase with the electrical one and shows "IN PHASE (+)", "OUT OF PHASE (-)" or "UNDEFINED". In a
// test sequence it reports the verdict against an expected polarity. Start and Stop do not reach
// it. Its settings persist only in the measurement set; the registry gives defaults and is never
// written.
//
// Threads: the GUI thread creates, drives and closes the form; WM_SOURCE_FINISHED arrives from the
// source's end handler on the GUI thread. The sequencer thread calls ReportResult while the form is
// idle; the property window's row thread calls BuildPropertyList.
#include "framework/Baseixoinstr_frm.h"
#include "framework/Readout.h"

class QLabel;

class TPolarityMeasureForm : public TBaseIxoInstrumentForm
{
    Q_OBJECT

public:
    // The common argument order of every instrument class. A visible MDI child of the owner's MDI
    // area when it returns, captioned "Name - Title"; the title stays the name.
    TPolarityMeasureForm(QWidget *owner, TBaseIxoForm *propertyWindow, int kind, int subkind,
                         const QString &name, mset *measurementSet);
    ~TPolarityMeasureForm() override;

    qint32 polarityResult = -1; // -1 undefined, 1 in phase, 2 out of phase; not stored
    qint32 polarityLimit = 0;   // 0 Disabled, 1 in phase expected, 2 out of phase expected
    double levelThreshold = 80; // percent, 50 .. 100: hysteresis of the captured-signal method
    qint32 polarityMethod = 0;  // 0 Captured signal, 1 Impulse peak
    readoutlook look;           // font and colours of the result

    QLabel *Panel1 = nullptr;

    void BuildPropertyList() override;
    void ApplyPropertyList(TPropertyRow *row, int apply1, int apply2) override;
    // The polarity node and its keys ("Polarity", "PolarityLimit", "PolarityLimitResult") when
    // there is a result, or when a polarity is expected (an undefined result then fails).
    int ReportResult(TResultNode *cycleNode, TResultNode *resultTree) override;
    Q_INVOKABLE void SetLimits(QObject *sender) override;
    Q_INVOKABLE void UpdateLimits(QObject *sender) override;
    Q_INVOKABLE void SetAppearance(QObject *sender) override;
    Q_INVOKABLE void UpdateAppearance(QObject *sender) override;

    // Caption "Name - Title"; mode 1 also shows the look and the result again.
    void UpdateSettings(int mode);
    void ApplyAppearance();
    void ShowResult();
    // The judgement of source's data by polarityMethod with the threshold in whole percent.
    int ComputePolarity(TBaseIxoInstrumentForm &source, int thresholdPercent) const;
    // WM_SOURCE_FINISHED: a result when the finished instrument is this form's source, and then the
    // notice to a sequencer that drives it.
    void HandleSourceFinished(qintptr sourceHandle);
};
