#pragma once
// TSplMeasureForm: the SPL read-out, instrument kind 52, subkind 0. It records nothing itself: when
// its source measurement (an impulse response or a swept-sine frequency response, named by
// linkedName) finishes, it turns the source's displayed frequency response into one sound pressure
// level (the mean over all points, at one frequency or over a band) and shows it with three
// decimals and " dB Spl". In a test sequence it reports the level against its limits. Start and
// Stop do not reach it. Its settings persist only in the measurement set; the registry gives the
// look's defaults and is never written.
//
// Threads: the GUI thread creates, drives and closes the form; WM_SOURCE_FINISHED arrives from the
// source's end handler on the GUI thread. The sequencer thread calls ReportResult while the form is
// idle; the property window's row thread calls BuildPropertyList.
#include "framework/Baseixoinstr_frm.h"
#include "framework/Readout.h"

class QLabel;

class TSplMeasureForm : public TBaseIxoInstrumentForm
{
    Q_OBJECT

public:
    // The common argument order of every instrument class. A visible MDI child of the owner's MDI
    // area when it returns, captioned "Name - Title"; the title stays the name.
    TSplMeasureForm(QWidget *owner, TBaseIxoForm *propertyWindow, int kind, int subkind, const QString &name,
                    mset *measurementSet);
    ~TSplMeasureForm() override;

    qint32 splMethod = 0;  // 0 None, 1 Average all, 2 Level at freq.1, 3 Average between freq.1 and freq.2
    double frequency1 = 0; // Hz
    double frequency2 = 0; // Hz
    qint32 splCheck = 0;   // limits: 0 Disabled, 1 Enabled
    double splMin = 0;     // dB SPL
    double splMax = 0;
    // dB SPL, the last computed level; NaN when the source gave none (no point selected). Not
    // stored.
    double splValue = 0;
    readoutlook look;  // font and colours of the read-out

    QLabel *Panel1 = nullptr;

    void BuildPropertyList() override;
    void ApplyPropertyList(TPropertyRow *row, int apply1, int apply2) override;
    // The level node and its keys ("Spl", "SplLimit", "SplLimitResult"); with the check enabled a
    // level outside splMin .. splMax, or no level, fails.
    int ReportResult(TResultNode *cycleNode, TResultNode *resultTree) override;
    Q_INVOKABLE void SetLimits(QObject *sender) override;
    Q_INVOKABLE void UpdateLimits(QObject *sender) override;
    Q_INVOKABLE void SetAppearance(QObject *sender) override;
    Q_INVOKABLE void UpdateAppearance(QObject *sender) override;

    // Caption "Name - Title"; mode 1 also shows the look and the level again.
    void UpdateSettings(int mode);
    void ApplyAppearance();
    void ShowLevel();
    // "113.979 dB Spl" in the user's decimal notation, "--- dB Spl" for no level.
    static QString LevelText(double level);
    // The level of source's display trace by splMethod; NaN when there is none.
    double ComputeSpl(TBaseIxoInstrumentForm &source) const;
    // WM_SOURCE_FINISHED: a level when the finished instrument is this form's source, and then the
    // notice to a sequencer that drives it.
    void HandleSourceFinished(qintptr sourceHandle);
};
