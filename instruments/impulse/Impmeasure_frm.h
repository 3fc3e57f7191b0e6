#pragma once
// TImpulseMeasureForm: the impulse-response measurement, instrument kind 2, subkind 0 ("Impulse
// Response"). One measurement plays a logarithmic sweep (or, with an external stimulus, only renders
// it), records both input channels and deconvolves the recording into an impulse response, from
// which it derives the step response and the time-windowed frequency response with microphone
// correction, smoothing and unit. In start mode 2 (Linked) it measures nothing itself: it takes the
// impulse response of its source each time that one finishes.
//
// Threads: the GUI thread creates, drives and closes the form. A run's sweep and recording threads
// (framework/Sweeprun) and the deconvolution's worker (framework/Computethread) report back through
// end handlers on the GUI thread, where every result is applied; the worker reads only a copy of the
// settings taken at Start and the two temporary files, and touches nothing of the form. The
// trigger-wait capture thread runs the routed WM_TRIGGER_DATA. The sequencer thread calls
// ReportResult while the instrument is idle.
#include "dsp/Impulseresponse.h"
#include "framework/Baseixoinstr_frm.h"
#include "framework/Limits.h"
#include "framework/Sweeprun.h"
#include "instruments/Magnitudeaxis.h"
#include "instruments/impulse/Impulsesettings.h"

#include <array>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

class QLabel;
class QSplitter;
class QWidget;
class TComputeThread;
class TImpulseInteraction;
class TRecordingSave;
class TPlotPaintBox;
class TSweepThread;
struct ImpulseFrequencyPlotInput;
struct ImpulseListValues;
struct ImpulseRanges;
struct ImpulseTimePlotInput;

class TImpulseMeasureForm : public TBaseIxoInstrumentForm
{
    Q_OBJECT
    Q_CLASSINFO("StartModeChoices", "Normal,Detached,Linked,")

public:
    // The common argument order of every instrument class. Reads its settings (the devices among
    // them) and is a visible MDI child of the owner's MDI area when it returns, captioned
    // "Name - Title".
    TImpulseMeasureForm(QWidget *owner, TBaseIxoForm *propertyWindow, int kind, int subkind,
                        const QString &name, mset *measurementSet);
    ~TImpulseMeasureForm() override;

    ImpulseSettings settings;

    // The panels: the time plot with its two read-out panels above a splitter, the frequency plot
    // below. The time panel is shown while settings.showTimeDomain is 1.
    QSplitter *MainPanel = nullptr;
    QWidget *UpperPanel = nullptr;
    QWidget *LowerPanel = nullptr;
    TPlotPaintBox *TimeDataPaintBox = nullptr;
    TPlotPaintBox *FrequencyDataPaintBox = nullptr;
    QLabel *StatusBar2[2] = {};
    // The plots under the mouse: popup menus, cursors, zoom, wheel (Impulseinteraction).
    TImpulseInteraction *interaction = nullptr;

    // --- running -----------------------------------------------------------------------------
    // Acquiring (the recording runs) or processing (the deconvolution runs).
    bool Measuring() const override;
    // Nothing while a run or its processing is under way. Otherwise: the devices (nothing more when
    // they cannot be opened), the calibration and options again, the warning about an uncalibrated
    // microphone channel (No leaves the instrument "Idle" and the set unmodified); then every
    // parameter of the measurement is copied (later changes act at the next run), the set is marked
    // modified, the stimulus rendered and the run started ("Acquiring...").
    void Start(QObject *sender) override;
    // Ends a run or abandons its processing, without a result and without notices; the temporary
    // files are deleted once the threads have ended. "Idle".
    void Stop(QObject *sender) override;
    // The instrument holds an impulse response: measured (or taken from a source, a set file)
    // without failure. A failed measurement leaves none, and reports a failed result.
    bool MeasurementValid() const;
    // Fits the magnitude range of the unit to the part of the trace the frequency axis shows
    // (multiples of 5) and redraws.
    void AutoRangeY();
    // The frequencies the held response measured: its sweep's, from the sweep's start up to half the
    // rate the response was measured at, and within them those the plot draws (ReadBand, where it
    // is known). Limit lines are judged within them.
    measuredspan MeasuredSpan() const;
    // The frequencies (Hz) of the spectrum the frequency plot draws: where the response could be
    // read within 0.2 dB of the device's (1 dB where it lies more than 30 dB below its largest) for
    // the measurement's noise and the sweep's edges. Both 0 when not known (all is drawn); low above
    // high when nothing could be read.
    std::pair<double, double> ReadBand() const;
    // The parameters the last run was started with (its copy of the settings).
    const ImpulseParameters &RunParameters() const { return runParameters_; }

    // Caption and audio devices; recompute 1 rebuilds the traces (ProcessData) and the step
    // response; relayout 1 shows or hides the time panel and remakes and repaints both plots.
    void UpdateSettings(int recompute, int relayout);
    void ResizeAndRedraw();
    void UpdateTimePanel();
    // WM_SOURCE_FINISHED in Linked mode: takes the finished source's impulse response (its whole
    // length), rate and reference level, and computes the rest with this instrument's settings.
    void HandleSourceFinished(qintptr sourceHandle);

    // The time-windowed frequency response from the impulse response, read against the wire of its
    // rate and length (0; -1 when there is none or it is zero throughout), and the step response.
    // With the plot smoothed, also what the spectrum reads between its bins.
    int ComputeFrequencyResponse();
    void ComputeStepResponse();
    // The step response the time plot shows, as long as the impulse response. Data lock.
    std::vector<float> StepResponse() const;
    // The lead-in correction of the response held (dsp/Impulseresponse) is worked out once, off the
    // GUI thread: with the deconvolution of a measurement (a Linked instrument takes its source's),
    // or, for a response read from a file or a set, by a worker started when it arrives; a spectrum
    // derived before that worker lands is derived again when it does, and what it worked out lands
    // only while the response it was worked out for is still held. Every later spectrum (a time
    // window dragged, reset or changed) is derived with what was worked out.
    bool LeadInWorkedOut() const { return leadInState_ == LeadInState::Known; }
    // The worker is still on it (or its end has not been handled yet).
    bool WorkingOutLeadIn() const { return leadInThread_ != nullptr; }

    // --- processing ----------------------------------------------------------------------------
    // operand and params null: the display traces again from the spectrum. With params, first the
    // operation (with the overlay as operand when given). 0 done; -1 refused, nothing changed.
    int ProcessData(TMemoryData *operand, const procparams *params) override;
    void BeginProcessing() override;
    void UndoProcessing() override;
    void ConfirmProcessing() override;

    // --- settings and properties --------------------------------------------------------------
    // Sections "MainOptions", "Settings", "Ranges", "Appearance", "Devices", "Calibration"; the empty
    // section reads them all; any other name reads nothing.
    void LoadSettings(const QString &section) override;
    void SaveSettings() override;
    void BuildPropertyList() override;
    void ApplyPropertyList(TPropertyRow *row, int apply1, int apply2) override;
    // The names the "Linked Intrument" row offers: impulse instruments of the main frame other than
    // this one that are not Linked themselves, in component order.
    QStringList LinkCandidates() const;

    // --- results and drawing --------------------------------------------------------------------
    // Sequencer thread: the limit-line verdict; a failed or missing measurement fails.
    int ReportResult(TResultNode *cycleNode, TResultNode *resultTree) override;
    HWND MeasureToMemory(const QString &name, int plotMagnitude, int plotPhase) override;
    // The frequency plot's Cursor submenu (Impulseinteraction).
    void BuildCursorMenu() override;
    void Redraw() override;
    void PaintToCanvas(QPainter *canvas, int width, int height, bool blackAndWhite) override;
    void Print(int direct) override;
    void PaintBoxPaint(QWidget *box, QPainter &painter);
    // One plot painted again for the screen (when it is shown and its buffers are the box's).
    void RepaintTimePlot();
    void RepaintFrequencyPlot();
    // What the plots are painted from now, for that output; the caller holds the data lock while
    // it paints (the spans are the instrument's arrays).
    ImpulseFrequencyPlotInput FrequencyPlotInput(int mode, bool monochrome) const;
    ImpulseTimePlotInput TimePlotInput(int mode, bool monochrome) const;
    // Hz of the device's sample rate setting.
    double DeviceSampleRate() const;

    // --- sheets and files (Impulsesheets.cpp, Impulsefiles.cpp); published, called by name -------
    Q_INVOKABLE void SetAppearance(QObject *sender) override;
    Q_INVOKABLE void UpdateAppearance(QObject *sender) override;
    Q_INVOKABLE void SetRanges(QObject *sender) override;
    Q_INVOKABLE void UpdateRanges(QObject *sender) override;
    // The microphone correction sheet; its update closes the sheet (Apply too) and checks the file.
    Q_INVOKABLE void SetCompensation(QObject *sender);
    Q_INVOKABLE void UpdateCompensation(QObject *sender);
    // Asks the microphone distance (mm, SI prefixes allowed) and sets the impulse delay from it at
    // the speed of sound of the options' temperature; a cancel or a text that is no number changes
    // nothing.
    Q_INVOKABLE void SetDelay(QObject *sender);
    // The stimulus options sheet; its update renders the stimulus (no device plays it) and asks
    // where to save it, as WAV or, through the encoder, as MP3. The rendered file never outlives
    // the save.
    Q_INVOKABLE void SetSaveStimulus(QObject *sender);
    Q_INVOKABLE void UpdateSaveStimulus(QObject *sender);
    // A response read from a WAV file replaces the current one (kept, with a message, when the
    // file cannot be read); the current response written to a WAV file.
    Q_INVOKABLE void SetImportImpulse(QObject *sender);
    Q_INVOKABLE void SetExportImpulse(QObject *sender);
    // True while a stimulus is being rendered and saved (a measurement cannot start) or encoded.
    bool SavingStimulus() const { return stimulusThread_ != nullptr; }
    bool EncodingStimulus() const;

protected:
    void StopThreads() override;

private:
    struct Deconvolution;
    void CaptureFinished(const TSweepRun::Result &result);
    void ProcessingFinished(const std::shared_ptr<Deconvolution> &job);
    void MeasurementFailed(const QString &why);
    void FinishMeasurement();
    void AbandonProcessing();
    void WaitForPreparation();
    // The response held is a new one, with its lead-in (none known: nullopt), the power of its
    // measurement's noise and what its measurement held after its end (none known: empty). Data
    // lock held.
    void HoldLeadIn(std::optional<ImpulseLeadIn> leadIn, std::vector<float> noisePower = {},
                    std::vector<float> tail = {});
    // The status note that names the band the frequency plot draws, where the plot's frequency axis
    // reaches beyond it.
    void ShowReadBand();
    // The spectrum of the response held under the time window, its band and, when the plot is
    // smoothed, what it reads between its bins; betweenBinsOnly: only the last, for the spectrum
    // held (which stays as it is, processed or read from a set).
    int DeriveSpectrum(bool betweenBinsOnly);
    // What the spectrum held reads between its bins, where that is not held yet: true when it was
    // read (for a spectrum processed since it was derived it is not the spectrum's, and is not
    // used).
    bool ReadBetweenBins();
    // Starts the worker that works out the lead-in of the response held.
    void WorkOutLeadIn();
    void AbandonLeadIn();
    enum class FitResult { NoTrace, Kept, Fitted };
    FitResult FitMagnitudeToTrace(bool onlyWhenOutside);
    bool PaintFrequency(int width, int height, int mode, bool monochrome);
    bool PaintTime(int width, int height, int mode, bool monochrome);
    ImpulseListValues ListValues() const;
    ImpulseRanges Ranges() const;
    // The measurement's stimulus at the device's rate and the FFT size: played once, no trigger
    // tone, no file.
    sweepdata StimulusSweep() const;
    void StimulusGenerated();
    // The delay row shows the delay in use (one the user set, or the one a measurement found).
    void ShowDelayRow();

    TSweepRun run_;
    std::shared_ptr<TComputeThread> computeThread_;  // the deconvolution of the last recording
    std::shared_ptr<TComputeThread> prepareThread_;  // its memory and tables, made while recording
    ImpulseParameters runParameters_;
    std::array<int, 3> runWindow_{};  // the analysis window at Start: start, end, type
    std::vector<float> stepResponse_;  // under the data lock
    enum class LeadInState { None, Working, Known };
    LeadInState leadInState_ = LeadInState::None;  // of the response held
    ImpulseLeadIn leadIn_;                         // when Known (data lock)
    quint64 responseNumber_ = 0;  // counts the responses held: a lead-in lands on its own only
    bool derivedWithoutLeadIn_ = false;  // the spectrum was derived while the lead-in was Working
    std::vector<float> noisePower_;      // of the response's measurement, bins 0 .. N / 2 (data lock)
    std::vector<float> tail_;            // its N samples after the response's end (data lock)
    // The bins of the spectrum the frequency plot draws (dsp/Impulseresponse), once the spectrum was
    // derived here (a spectrum read from a set is drawn whole).
    ImpulseReadBand readBand_;
    bool readBandKnown_ = false;
    // What the spectrum reads between its bins, with the plot smoothed (data lock).
    std::vector<float> finePower_;
    QString readBandNote_, readBandTip_;  // what ShowReadBand last put in the status bar
    std::shared_ptr<TComputeThread> leadInThread_;
    bool screenBuffers_ = false;  // the plot buffers are the paint boxes'
    std::shared_ptr<TSweepThread> stimulusThread_;      // the stimulus being rendered and saved
    QString stimulusSaveName_;                          // the rendered stimulus, a temporary file
    TRecordingSave *stimulusSave_ = nullptr;            // its move or encoding (a child, made once)
    // The first response the window measures (outside a sequence) is fitted into view when it
    // does not lie within the magnitude range and the user has not set that range.
    firstresultfit firstFit_;
};
