#pragma once
// TTSCalculatorForm: the Thiele/Small calculator, instrument kind 50, subkind 0. It owns no device,
// no plot and no thread: a two-column value list ("Parameter", "Value") and its properties. Two
// impedance measurements are linked to it by name: the base one (the driver in free air) and the
// full one (with an added mass, or in a box of known volume). When one of them finishes
// (WM_SOURCE_FINISHED from its NotifyLinkedInstruments) the calculator reads that instrument's
// traces, computes (dsp/Thielesmall), shows the parameters and warns about an unusable curve.
// A sequence that drove the finished instrument hears from the calculator after every finish,
// whether the instrument is one of its two or not: TM_INSTRUMENT_PENDING at once, so the cycle
// waits for the report, and TM_INSTRUMENT_DONE when the step is done.
//
// The steps: a finish of the base measurement is a free-air step; a finish of the full
// measurement is the second step once a usable free-air step is at hand. When both names are the
// same instrument the finishes alternate: free air, second curve, free air ... (a failed second
// step waits for the next finish). With "Known Mms" the free-air step gives every parameter.
//
// Threads: everything runs on the GUI thread except ReportResult (sequencer thread), which reads
// the parameters and limits under the data lock that the GUI thread writes them under.
#include "framework/Baseixoinstr_frm.h"
#include "instruments/tscalc/Tscalcproperties.h"
#include "instruments/tscalc/Tscalcsettings.h"

class QTableWidget;

class TTSCalculatorForm : public TBaseIxoInstrumentForm
{
    Q_OBJECT

public:
    // The common argument order of every instrument class. A visible MDI child of the owner's MDI
    // area when it returns, captioned "Name - Title"; the title stays the name.
    TTSCalculatorForm(QWidget *owner, TBaseIxoForm *propertyWindow, int kind, int subkind,
                      const QString &name, mset *measurementSet);

    TSCalculatorSettings settings;
    // Inputs (Re, D) and results. Written on the GUI thread under the data lock (Data()).
    TSParameters parameters;
    bool awaitingFullMeasurement = false; // same instrument for both steps: the second curve is due
    qint32 baseResult = 0;                // result code of the last free-air computation, 0 = usable
    qint32 lastResult = 0;                // result code of the last computation of any step
    // The Re the last free-air step computed itself, 0 = none. An Re equal to it was not given by
    // the user, so "If don't provided" computes it again for the next driver.
    double computedRe = 0;
    // The capture fault of the free-air step's measurement. The parameters shown carry the fault
    // of every measurement they were computed from (the form's CaptureFault): the free-air step's,
    // and after a second step that one's too.
    capturefault baseFault;

    QTableWidget *ValueListEditor1 = nullptr;

    // Caption; with refresh 1 also the value list's look and values.
    void UpdateSettings(int refresh);
    // Colours, font and row heights of the value list from the settings, then ShowParameters.
    void RefreshValueList();
    // Writes the value column from the measurement set and the parameters; computes nothing.
    void ShowParameters();
    // The handler of WM_SOURCE_FINISHED: sender is the finished instrument's window handle.
    void LinkedMeasurementDone(HWND sender);
    // The verdict a test cycle would get, in the status bar's second panel: the pass word, or the
    // fail word and the failed checks ("FAILED: Qes, Qts"); empty until something was computed.
    void ShowVerdict();

    // "MainOptions" (the environment temperature), "ThieleSmall\Settings", "ThieleSmall\Appearance".
    // Nothing is ever written back: SaveSettings stays the base's.
    void LoadSettings(const QString &section) override;
    void BuildPropertyList() override;
    void ApplyPropertyList(TPropertyRow *row, int apply1, int apply2) override;

    // Sequencer thread: the six parameter checks (Tscalcreport.h); fails when nothing usable was
    // computed or a measurement it was computed from had a faulty capture. 0 pass, -1 fail.
    int ReportResult(TResultNode *cycleNode, TResultNode *resultTree) override;

    Q_INVOKABLE void SetLimits(QObject *sender) override;
    Q_INVOKABLE void UpdateLimits(QObject *sender) override;
    Q_INVOKABLE void SetAppearance(QObject *sender) override;
    Q_INVOKABLE void UpdateAppearance(QObject *sender) override;

protected:
    bool event(QEvent *event) override;

private:
    // The step a finish of the instrument sender is, when it is one of the two; computes and shows.
    void ComputeLinkedStep(HWND sender, bool oneInstrument);
    void FreeAirStep(const TBaseIxoInstrumentForm &source);
    void SecondStep(const TBaseIxoInstrumentForm &source);
    // Warns about the first missing input of a second step (or Known Mms); false then.
    bool CheckSecondStepInputs();
    void Warn(const QString &text);
    // The parameters as computed, stored under the data lock.
    void Store(const TSParameters &p);
    // The names of the instruments a curve can come from: swept-sine impedance and impulse response.
    QStringList CurveSources() const;
    // What the property list shows.
    TSListValues ListValues() const;
};
