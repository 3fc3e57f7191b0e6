#pragma once
// TBaseIxoInstrumentForm: the base of every instrument window (an MDI child of the main frame).
// It holds the instrument's identity, device, calibration, trigger and plot-range state and its
// measurement arrays, and declares the operations through which the main frame, the sequencer,
// the property inspector and the dialogs drive any instrument. Most operations do nothing here;
// each instrument overrides the ones it supports.
//
// Threads: the GUI thread creates, drives and closes the form. Capture threads run the routed
// data-message handlers (WM_AUDIO_DATA, WM_TRIGGER_DATA) and may then write the measurement arrays,
// only through Data(). The sequencer thread reads sequencerThreadId and calls ReportResult.
//
// Closing is synchronous: CloseForm() (and a close event from the window system) tells the
// property window to drop the form, stops every thread of the instrument, releases its resources,
// and CloseForm() destroys the window before it returns and then tells the main frame. A thread
// whose device does not close is left behind (Devicethreads.h), no longer reaching the form.
#include "audio/Streamdata.h"
#include "dsp/Mset.h"
#include "framework/Baseixo_frm.h"
#include "framework/Caldata.h"
#include "framework/Capturefault.h"
#include "framework/Instrumentdata.h"
#include "framework/Plotbuffer.h"
#include "framework/Procparams.h"
#include "framework/Resultnode.h"
#include "framework/Zoom.h"
#include "platform/Messages.h"
#include "platform/Mixer.h"
#include "platform/Wavedevice.h"

#include <QByteArray>
#include <QPointer>
#include <QString>

#include <atomic>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

class QLabel;
class QPainter;
class QStatusBar;
class QVBoxLayout;
class TMemoryData;
class TWorkerThread;

// "Audio device problem,Could not start!..." as the instruments show it when a device cannot be used.
QString AudioDeviceProblemText();

class TBaseIxoInstrumentForm : public TBaseIxoForm {
    Q_OBJECT

public:
    // The argument order every creator uses (factory, set reader, calibration and sequence-editor
    // commands). owner: the main frame; propertyWindow: where property lists are shown (may be
    // null); name: the component name, also the initial Title; measurementSet: the shared set
    // (not owned, outlives the form).
    TBaseIxoInstrumentForm(QWidget *owner, TBaseIxoForm *propertyWindow, int kind, int subkind,
                           const QString &name, mset *measurementSet);
    // Runs Shutdown() for the base's own threads. A derived form with threads of its own must stop
    // them before its members die: override StopThreads() and call Shutdown() first thing in the
    // derived destructor (a second Shutdown does nothing).
    ~TBaseIxoInstrumentForm() override;

    // --- identity ------------------------------------------------------------------------------
    mset *Mset = nullptr;
    QPointer<TBaseIxoForm> PropertyWindow;
    int kind = 0;     // 1 sine, 2 impulse, 3 analyzer, 4 oscilloscope, 5 multimeter, 6 generator,
                      // 10 player/recorder, 50 Thiele/Small, 51 polarity, 52 SPL, 100 operator
                      // panel, 0 calibration and sequence editor
    int subkind = 0;
    int StartMode = 0;  // 0 Normal, 1 Detached, 2 Linked or Immediate (by kind)
    QString linkedName = QStringLiteral("None");
    QString Title;
    QByteArray resultJson;  // the last measurement result as compact JSON (8-bit)
    QString resultText;     // shown by the operator panel
    // Thread id of the sequencer driving this instrument, 0 when none. Any thread.
    std::atomic<ThreadId> sequencerThreadId{0};

    // --- capability flags, set by each instrument's constructor ----------------------------------
    bool useRecordDevice = false;
    bool usePlaybackDevice = false;
    bool canMemory = false;
    bool canZoom = false;
    bool canLimits = false;
    bool canImport = false;
    bool canExportData = false;
    bool canExportGraph = false;
    bool canProcess = false;
    bool canPrint = false;

    // --- devices and calibration ---------------------------------------------------------------
    int recordDeviceId = -1;    // wave-in device number, -1 until OpenAudioDevices found it
    int playbackDeviceId = -1;  // wave-out device number, -1 until found
    QString recordDeviceName;
    QString playbackDeviceName;
    int sampleRateIndex = 0;     // 44100, 48000, 96000, 192000 Hz
    int bitsPerSampleIndex = 0;  // 16, 24, 32 bits
    bool devicesReady = false;   // last result of OpenAudioDevices
    streamdata captureStream;    // parameters of the capture thread (the trigger wait fills it too)
    streamdata generatorStream;  // parameters of the playback thread
    WAVEINCAPS inputCaps{};
    WAVEOUTCAPS outputCaps{};
    HMIXER inputMixer = 0;   // opened with notification to this form, closed on change and release
    HMIXER outputMixer = 0;
    float outputLevelDbfs = 0.0f;
    caldata calibration;
    int MicrophoneChannel = 0;  // 0 channel A, 1 channel B
    int ReferenceChannel = 0;   // 0 channel A, 1 channel B
    int AudioDeviceCalibrationWarning = 0;  // copies of "MainOptions"
    int ColorPrinting = 0;
    double EnvironmentTemperature = 0.0;  // degrees Celsius

    // --- trigger wait (set by the sequencer before WM_START_TRIGGER_WAIT) ----------------------
    std::atomic<int> startedByTrigger{0};  // 1 while armed; the instrument's Start clears it
    int waitForTrigger = 0;
    int triggerDelayMs = 0;
    int triggerChannel = 0;       // 0 A, 1 B, 2 either
    double triggerLevel = 0.0;    // percent of the -96..0 dB scale
    double triggerFrequency = 0.0;  // Hz; 0 or less: any
    std::shared_ptr<TWorkerThread> triggerThread;  // GUI thread only; null when idle
    // The threads of the form's devices that did not end when the form let go of them
    // (Devicethreads.h: StartRefusal). GUI thread only.
    std::vector<std::weak_ptr<TWorkerThread>> leftBehind;
    // A sequence run's report of the form's measurement under way (ReportResult): its wait for
    // the outputs' account serves the workers' requests, and a start one brought would change
    // what is judged (StartRefusal refuses it). GUI thread only.
    int judging = 0;
    // The sequence run told that the form's measurement ended (TM_INSTRUMENT_DONE), whose report
    // of it is due, until the run has made it (FinishLiveStop, TSequencerThread). GUI thread only.
    ThreadId reportDue = 0;

    // --- plot ranges and state ----------------------------------------------------------------
    int Scaling = 0;  // Y unit: 0 Ohm, 1 dBV, 2 dBu, 3 dBSpl
    int PlotMagnitude = 0, PlotPhase = 0, PlotMagnitudeLog = 0, FrequencyAxisLog = 0;
    // The instrument draws its level axis linear whatever PlotMagnitudeLog says (the impulse
    // response): the mouse maps levels linearly too.
    bool linearLevelAxis = false;
    double FrequencyMin = 0.0, FrequencyMax = 0.0;  // Hz
    double dBMax = 0.0, dBMin = 0.0;                // Scaling 1 and 2
    double dBSplMax = 0.0, dBSplMin = 0.0;          // Scaling 3
    double TimeDomainYdBMax = 0.0, TimeDomainYdBMin = 0.0;
    double OhmMax = 0.0, OhmMin = 0.0;              // Scaling 0
    int OhmLogMin = 0, OhmLogMax = 0;
    double DegMax = 0.0, DegMin = 0.0;              // second (phase) axis
    int YAxisSteps = 0;
    int ChannelsMode = 0;  // 1 A, 2 B, 3 both; higher: combinations whose result is in channel A
    int plotLeft = 0, plotTop = 0, plotWidth = 0, plotHeight = 0;
    int timePlotLeft = 0, timePlotTop = 0, timePlotWidth = 0, timePlotHeight = 0;
    int limitMode = 0;  // 0 hide, 1 show, 2 edit
    int limitTool = 0;  // 0 select, 1 draw, 2 erase, 3 move
    // Axis mapping the last paint used, read by the mouse conversions: X origin, end and span
    // (decades when FrequencyAxisLog), Y origin, top and span (decades when PlotMagnitudeLog, unless
    // linearLevelAxis).
    double frequencyAxisMin = 0.0, frequencyAxisMax = 0.0, frequencyAxisSpan = 0.0;
    double levelAxisMin = 0.0, levelAxisMax = 0.0, levelAxisSpan = 0.0;
    TPlotBuffers plotBuffers;      // first plot, CreatePlotBuffers
    TPlotBuffers timePlotBuffers;  // second plot, ResizePlotBuffers
    bool zoomMode = false;
    zoomrect zoomRect;      // the rectangle being dragged, paint-box pixels
    zoomtarget zoomTarget;  // the same in plot values
    int zoomDepth = 0;      // entries of zoomStack in use
    zoomstack zoomStack;
    QPointer<TBaseIxoForm> subSetupForm;  // the property sheet a Set... method has open

    // --- processing, correction and temporary files ---------------------------------------------
    int processingPending = 0;  // 1 while a processing is applied but not confirmed or undone
    QString correctionFileName;
    int correctionFirstRow = 0;
    int correctionFieldSeparator = 0;    // index into FieldSeparators
    int correctionDecimalSeparator = 0;  // index into DecimalSeparators
    int correctionEnabled = 0;
    QString stimulusFileName;
    QString recordingFileName;

    // The measurement arrays under the data lock; see Instrumentdata.h. Any thread.
    TLocked<TInstrumentData> Data();
    TLocked<const TInstrumentData> Data() const;

    // --- status bar: three panels, at least 100, 160 and 50 wide; panel 0 says "Idle" at start --
    QStatusBar *StatusBar1 = nullptr;
    void SetStatusText(int panel, const QString &text);  // GUI thread
    QString StatusText(int panel) const;
    // The tooltip of a status panel: the longer explanation of what its text says. GUI thread.
    void SetStatusToolTip(int panel, const QString &text);
    // The capture fault of the measurement shown (Capturefault.h): a panel at the bar's right end
    // tells it while there is one, and the result reports fail with it. unreadOverload: channels
    // that clipped in the capture but that the measurement is not made from (fault is theirs
    // less, capturefault::ReadFrom); a plain note beside it names them. Any thread.
    void SetCaptureFault(const capturefault &fault, quint32 unreadOverload = 0);
    capturefault CaptureFault() const;
    QString CaptureFaultStatus() const;  // the panel's text; GUI thread
    QString CaptureNoteStatus() const;   // the note's text; GUI thread
    // A microphone correction that "Enable" asks for but that cannot be applied (its file cannot
    // be read or holds no table): a panel beside the capture fault's says so, the file's name in
    // the panel and the whole path in its tooltip, until a read of the table finds it usable or
    // the correction is turned off. Empty texts hide it. Any thread.
    void SetCorrectionWarning(const QString &text, const QString &detail);
    QString CorrectionWarningStatus() const;  // the panel's text; GUI thread
    // Where derived forms put their content, above the status bar.
    QVBoxLayout *ClientLayout() const { return clientLayout_; }

    // --- virtual operations, in slot order -----------------------------------------------------
    // Measuring, or listening for a trigger (a trigger thread exists), as in every instrument: an
    // armed instrument holds its record device and runs until it is stopped.
    virtual bool IsRunning() const;
    // What the instrument itself runs (capturing, playing, recording, processing); a trigger wait
    // that listens is not measuring. Base: false.
    virtual bool Measuring() const;
    // Why the last start failed, kept until a start succeeds; empty when it did not fail (base).
    // An instrument that answers a failed driven start with TM_NEXT_STEP says so here.
    virtual QString StartFailure() const;
    virtual void Start(QObject *sender);
    virtual void Restart(QObject *sender);
    virtual void Stop(QObject *sender);
    // direct 0: the printer dialog first (the main frame's command); 1: print at once (a sequence).
    virtual void Print(int direct);
    // Finds the record and playback devices by name and opens their mixers; shows the device
    // problem box and returns false when a side it uses has no device. Sets devicesReady.
    virtual bool OpenAudioDevices();
    // Reads "Devices": the rate and bit-depth indexes and the ids and names of the sides the
    // instrument uses.
    virtual void LoadDeviceSettings();
    // Fills calibration from the settings for the current device names.
    virtual void LoadCalibrations();
    virtual void LoadSettings(const QString &section);
    virtual void SaveSettings();
    virtual void StartTriggerWait(QObject *sender);
    virtual void StopTriggerWait(QObject *sender);
    // Sequencer thread. 0 pass, -1 fail. Base: reports nothing and passes.
    virtual int ReportResult(TResultNode *cycleNode, TResultNode *resultTree);
    // Posts TM_INSTRUMENT_DONE (L = Handle()) to sequencerThreadId when it is not 0. Any thread.
    virtual void NotifyLinkThread();
    // Sets the playback device's mixer level (0..65535); the mixer call's status.
    virtual MMRESULT SetOutputLevel(int level);
    // The digital level a stimulus plays at. With the output calibrated the level row is in volts:
    // it sets the device's volume for a full-scale sine, so the stimulus plays at 0 dBFS whatever
    // dBFS level was typed before the calibration (or was read with a set).
    float StimulusLevelDbfs() const;
    virtual void ZoomRectFromMouse(int phase, int x, int y);
    // Handle of the new overlay, or 0.
    virtual HWND MeasureToMemory(const QString &name, int plotMagnitude, int plotPhase);
    virtual void RecallMemory(HWND overlay);
    virtual void BuildCursorMenu();
    // Asks the main frame to hide its auto-hidden side panels.
    virtual void HideDockPanels();
    // checkLevel: the microphone channel's level calibration exists; checkDifference: the A-B
    // difference calibration exists. Both: both must hold. Neither: false.
    virtual bool GetCalibrationState(bool checkLevel, bool checkDifference);
    // Number of data lines read, 0 when nothing was read.
    virtual int LoadCorrectionFile(const QString &fileName, int linesToSkip, int fieldSeparator,
                                   int qualifier, int decimalSeparator, bool reportErrors);
    virtual void DeleteLimit(int id);
    virtual void DeleteMemory(HWND overlay);
    virtual void NewDefaultLimit(int id);
    // The overlays and limit lines the instrument's data holds (Memdata.h, Limits.h).
    virtual int MemoryCount();
    virtual int LimitCount();
    virtual void DeleteAllMemory();
    virtual bool HasLimit(int id);  // id 0: any line
    Q_INVOKABLE virtual void SetLimits(QObject *sender);
    Q_INVOKABLE virtual void UpdateLimits(QObject *sender);
    virtual void PickLimitPoint(double x, double y, bool xIsIndex);
    virtual void SelectLimit(int id);
    virtual int CopyLimit(int sourceId, int newId, double levelOffset);
    virtual void DragLimitPoint(int x, int y);
    Q_INVOKABLE virtual void SetAppearance(QObject *sender);
    Q_INVOKABLE virtual void UpdateAppearance(QObject *sender);
    Q_INVOKABLE virtual void SetRanges(QObject *sender);
    Q_INVOKABLE virtual void UpdateRanges(QObject *sender);
    virtual void Redraw();
    virtual void PaintToCanvas(QPainter *canvas, int width, int height, bool blackAndWhite);
    virtual void CreatePlotBuffers(int width, int height);
    virtual void ResizePlotBuffers(int width, int height);
    virtual void ToggleZoomMode(QObject *sender);
    virtual void ZoomOut(QObject *sender);
    // operand and params may be null. Base: 0.
    virtual int ProcessData(TMemoryData *operand, const procparams *params);
    virtual void UndoProcessing();
    virtual void ConfirmProcessing();
    virtual void BeginProcessing();
    // Performs WM_SOURCE_FINISHED on the linked and derived instruments of the main frame, in
    // component order, on the calling thread.
    virtual void NotifyLinkedInstruments(QObject *sender);

    // Published mouse-enter handler of plots: HideDockPanels.
    Q_INVOKABLE void FormMouseEnter(QObject *sender);

    // --- non-virtual operations ------------------------------------------------------------------
    // 0 when every judged point lies within the limit lines (or there are none), -1 otherwise.
    int CheckLimits(int mode);
    // Stops the trigger thread (EndDeviceThread: waits for it, or leaves it behind), frees the
    // measurement arrays, overlays, limit lines and plot buffers and closes the mixers.
    // GUI thread.
    void ReleaseResources();
    // Message handlers an instrument routes WM_START_TRIGGER_WAIT, WM_STOP_TRIGGER_WAIT and
    // WM_TRIGGER_DATA to (DetectTrigger runs on the trigger capture thread).
    qintptr WMStartTriggerWait(quintptr wParam, qintptr lParam);
    qintptr WMStopTriggerWait(quintptr wParam, qintptr lParam);
    qintptr DetectTrigger(quintptr wParam, qintptr lParam);

    // Closes the window: false, and nothing changes, when the close is refused. Otherwise the
    // form (and its MDI sub-window) is destroyed when this returns, and the main frame has been
    // sent WM_UPDATE_STATE. GUI thread; do not call from inside one of the form's own handlers.
    bool CloseForm();
    // The close-time work, once: WM_SHOW_PROPERTIES 0 to the property window, leaving the main
    // frame's registry, StopThreads(), ReleaseResources(). GUI thread.
    void Shutdown();
    bool IsShutDown() const { return shutDown_; }
    // Makes the form's MDI sub-window the active one (nothing outside an MDI area).
    void ActivateMdiWindow();
    // Sends WM_SHOW_PROPERTIES with this form to its property window, when it has one.
    void ShowPropertiesInWindow();

protected:
    // Routes WM_INSTRUMENT_START to Start(this) and WM_INSTRUMENT_STOP to Stop(this). With
    // linkedIgnoresStart a form in StartMode 2 (Linked) ignores the start command: its source's
    // finished measurement starts it. A start that StartRefusal (Devicethreads.h) refuses is told in
    // a notice and starts nothing. Called from a derived constructor, GUI thread.
    void RouteStartStop(bool linkedIgnoresStart = false);
    // Routes WM_START_TRIGGER_WAIT to WMStartTriggerWait and, with detection, WM_STOP_TRIGGER_WAIT
    // and WM_TRIGGER_DATA to WMStopTriggerWait and DetectTrigger. Called from a derived constructor.
    void RouteTriggerMessages(bool detection);
    // Routes WM_REFRESH_PROPERTIES to BuildPropertyList and the property window, and
    // WM_CHILDACTIVATE to making the form's MDI sub-window the active one. Called from a derived
    // constructor.
    void RouteWindowMessages();
    // Stops and waits for every worker thread of the instrument. Derived forms stop their own
    // threads and then call the base, which stops the trigger thread. Must tolerate repeat calls.
    virtual void StopThreads();
    void closeEvent(QCloseEvent *event) override;
    // Opens the side's mixer for deviceId with notification to this form, unless it is open for
    // that device already; a mixer of another device is closed first (deviceId -1: just closed).
    // The mixer call's status.
    MMRESULT OpenSideMixer(bool input, int deviceId);
    // OpenAudioDevices without the device problem box, for an instrument that tells it its own way.
    bool FindAudioDevices();

private:
    bool FindRecordDevice();
    bool FindPlaybackDevice();
    void CloseMixers();
    void StopTriggerThread();

    mutable std::recursive_mutex dataMutex_;
    TInstrumentData data_;
    QVBoxLayout *clientLayout_ = nullptr;
    QLabel *statusPanels_[3] = {};
    QLabel *captureFaultPanel_ = nullptr;
    QLabel *captureNotePanel_ = nullptr;
    QLabel *correctionPanel_ = nullptr;
    mutable std::mutex faultMutex_;
    capturefault captureFault_;  // under faultMutex_
    quint32 unreadOverload_ = 0;  // under faultMutex_
    std::pair<QString, QString> correctionWarning_;  // text and detail, under faultMutex_
    // Runs refresh on the GUI thread: at once on it, else soon, while the form lives. A refresh
    // shows what is stored when it runs, so a burst of changes from a worker never leaves an older
    // text behind.
    void RefreshOnGuiThread(void (*refresh)(TBaseIxoInstrumentForm &));
    int inputMixerDevice_ = -1;   // the device inputMixer belongs to
    int outputMixerDevice_ = -1;
    bool shutDown_ = false;
};
