#pragma once
// TMultiMeterForm: the multimeter, instrument kind 5, subkind 10 "Frequency Meter", 20 "Voltage
// Meter", 30 "Pressure Meter", 40 "Distortion Meter", 50 "Phase Meter" or 60 "LCR Meter" (a subkind
// of 60 or more is an LCR meter). While it runs it captures both input channels, one capture buffer
// per block of 8192, 32768 or 65536 frames at 44.1 and 48 kHz (integration Fast, Slow, Slowest; as
// long at the higher rates, MeterBlockLength), and computes every
// reading from every block (dsp/Meterblock); the face shows the one subkind and unit select. The
// LCR meter plays a sine at its measuring frequency and reads the part between its channels
// (dsp/Lcrmeasure); in Auto frequency mode it first plays a sweep and picks frequency and unit.
//
// Threads: the GUI thread creates, starts, stops and closes the form; the end handlers of its
// threads run there too. The capture thread runs the block handler, which computes and paints the
// face under the data lock (Data()); settings, readings and the face are read and written only
// under that lock. The sequencer thread calls ReportResult.
#include "dsp/Meterblock.h"
#include "framework/Baseixoinstr_frm.h"
#include "framework/Livecapture.h"
#include "framework/Sweeprun.h"
#include "instruments/multimeter/Multimeterplot.h"
#include "instruments/multimeter/Multimetersettings.h"

#include <QElapsedTimer>
#include <QImage>

#include <memory>
#include <vector>

class TPlotPaintBox;
class TSignalGeneratorThread;
class TWorkerThread;

class TMultiMeterForm : public TBaseIxoInstrumentForm
{
    Q_OBJECT
    Q_CLASSINFO("StartModeChoices", "Normal,Detached,Immediate,")

public:
    // The common argument order of every instrument class. Reads its settings, the devices and the
    // calibration, and is a visible MDI child of the owner's MDI area when it returns, captioned
    // "Name - Title".
    TMultiMeterForm(QWidget *owner, TBaseIxoForm *propertyWindow, int kind, int subkind, const QString &name,
                    mset *measurementSet);
    ~TMultiMeterForm() override;

    // Under the data lock (the capture thread writes them while the meter runs).
    MultimeterSettings settings;
    MultimeterReadings readings;
    bool dataReady = true;  // a reading may be shown; false shows "WAITING..." (LCR)
    bool signal = true;     // the measured channel carried a signal in the last block
    meterstate state;       // blocks, Leq sums and statistics since Start
    meterface face;         // what the display shows now
    bool measured = false;  // a block was analysed since the last Start (a stopped LCR meter: and read)
    int detectedType = 0;   // the last LCR search: 0 none, 1 R, 2 L, 3 C
    double detectedFrequency = 0;
    TPlotPaintBox *PaintBox1 = nullptr;

    // --- running -----------------------------------------------------------------------------
    // True while capturing or searching.
    bool Measuring() const override;
    // Starts the capture (and the LCR stimulus, or first the LCR search in Auto frequency mode).
    // A Start while running leaves the threads alone. A driving sequencer gets TM_NEXT_STEP once
    // the meter runs (not when the device could not be opened, not when Detached).
    void Start(QObject *sender) override;
    // Stops everything; a driving sequencer gets TM_INSTRUMENT_DONE unless Detached. " Idle". An
    // LCR meter still waiting for its first reading drops the readings it kept from before (the
    // face shows none, the report has no value).
    void Stop(QObject *sender) override;
    bool Searching() const { return search_.Busy(); }
    std::shared_ptr<TSignalGeneratorThread> GeneratorThread() const { return generator_; }
    int BlockLength() const { return blockLength_; }

    // --- settings, properties, sheets ---------------------------------------------------------
    void LoadSettings(const QString &section) override;
    void SaveSettings() override;
    // Caption, devices, the prefix factor; redraws when idle and apply is 1.
    void UpdateSettings(int apply);
    void BuildPropertyList() override;
    // Rows whose first apply flag is set restart a running meter.
    void ApplyPropertyList(TPropertyRow *row, int apply1, int apply2) override;
    Q_INVOKABLE void StatsReset(QObject *sender);
    Q_INVOKABLE void SetLimits(QObject *sender) override;
    Q_INVOKABLE void UpdateLimits(QObject *sender) override;
    Q_INVOKABLE void SetAppearance(QObject *sender) override;
    Q_INVOKABLE void UpdateAppearance(QObject *sender) override;

    // --- display and report --------------------------------------------------------------------
    void Redraw() override;
    void PaintToCanvas(QPainter *canvas, int width, int height, bool blackAndWhite) override;
    void Print(int direct) override;
    // 0 when the value check is off or low <= displayValue <= high, else -1.
    int CheckMeterLimits() const;
    // What a measurement set keeps of the readings: the readings while the face shows one, none
    // (every reading not a number) while it shows "WAITING...". GUI thread.
    MultimeterReadings StoredReadings() const;
    // Readings a measurement set kept: shown as they are; a meter stored without a reading shows
    // none, as a new one does (never "WAITING..." while it does not run).
    void RestoreReadings(const MultimeterReadings &stored);
    // GUI thread (the sequencer's report). "Value" of the shown reading and the limits verdict; a
    // meter with no reading since its Start (never started, waiting, no signal) fails with
    // "Value: no data", one whose reading this run could not measure with the face's reason,
    // "Value: not measured (second tone)". The reading is judged once the outputs have accounted
    // for the time up to the end of its last block (SettleOutputFault).
    int ReportResult(TResultNode *cycleNode, TResultNode *resultTree) override;

protected:
    void StopThreads() override;

private:
    // An LCR meter in Manual mode measures only at a frequency it can (LcrFrequencyMeasurable);
    // otherwise Start is refused with a message. True when the start may go on.
    bool LcrFrequencyAccepted();
    void StartMeasuring(bool tellSequencer);
    bool StartStimulus();
    void StopStimulus();
    void StartLcrSearch();
    void LcrSearchFinished(const TSweepRun::Result &result);
    void SearchFailed(const QString &why);
    void HandleCaptureBlock(const WAVEHDR *header);
    // The LCR meter's status while it runs: " Running...", or, while both channels read the same
    // (nothing to measure across), that a measuring jig is needed. GUI thread.
    void ShowLcrStatus(bool needsJig);
    // Under the data lock: the face of the current readings; updates the statistics with it when
    // newValue. Then paints it into the picture.
    void ComposeFace(bool newValue);
    meterblocksettings BlockSettings() const;
    // Under the data lock: the capture fault of what the face shows for the reading `shown`: the
    // last block's, and every block's since Start that the Leq holds, or since StatsReset that the
    // statistics shown hold, and that of the sweep an LCR search chose the frequency from.
    capturefault ShownFault(const meterselection &shown) const;
    // The channels the readings are made from (bit 0 A, bit 1 B): the source channel's for the
    // level, frequency, pressure and distortion meters, both for the phase and LCR meters. An
    // overload on another channel is none of their fault. Under the data lock.
    quint32 ReadChannels() const;
    // Under the data lock: ShownFault on the status bar, with the last block's overload of a
    // channel not read as its note.
    void ShowFault(const meterselection &shown);
    // GUI thread, before a verdict: waits until the outputs have accounted for the time up to the
    // end of the last block (SettleOutputAccount), then takes what they were counted doing wrong
    // since that block was judged into its fault and those of the Leq and the statistics, and
    // shows it with what is still missing. Returned: the data lock, held, for the verdict to read
    // the reading whose account it has.
    TLocked<TInstrumentData> SettleOutputFault();
    double SampleRate() const;

    TLiveCapture capture_{*this};
    TSweepRun search_;
    std::shared_ptr<TSignalGeneratorThread> generator_;
    std::vector<qint32> block_;  // one captured block, A, B, A, B, ...; capture thread
    quint64 lostSeen_ = 0;       // the capture's loss count seen so far; under the data lock
    outputaccount outputs_;      // the outputs' faults seen so far; under the data lock
    // Under the data lock: the fault of the last block, of the blocks in the Leq and in the
    // statistics, and of the LCR search's sweep (ShownFault).
    capturefault blockFault_, leqFault_, statsFault_, searchFault_;
    int blockLength_ = 8192;
    // For a report that finds no block (GUI thread): the last capture's rate, when it started,
    // and how long it ran once a Stop ended it (-1: not known, as for one that ended by itself).
    double captureRate_ = 0;
    QElapsedTimer captureClock_;
    double captureRanSeconds_ = -1;
    meterblocksettings blockSettings_;  // taken at Start
    bool forceManual_ = false;
    bool needsJig_ = false;  // the last block had equal channels (LCR); capture thread, data lock
    notmeasured thdWhy_ = notmeasured::No, thdnWhy_ = notmeasured::No;  // the last block's; data lock
    QImage picture_;     // the face on screen, under the data lock
    QSize pictureSize_;  // the paint box's size, kept for the capture thread
};
