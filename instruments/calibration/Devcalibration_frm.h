#pragma once
// TDevCalibrationForm: the device and microphone calibration dialog. The user picks the record and
// playback devices, watches and sets their volumes, runs the four calibration procedures (input
// level, output level, input level difference, microphone sensitivity), reads the calibration state
// of the chosen devices and saves or loads .cal files. Every result goes to the calibration store
// (framework/Calstore) under the chosen devices' names, where the instruments read it.
//
// It derives from the instrument base (kind 0, subkind 0, name "DevCalibrationForm", no property
// window) but is no instrument: the main frame creates it, runs it modally (ShowModal) and frees it
// afterwards. It never writes the "Devices" settings.
//
// The unit is split as the dialog's jobs are: Devcalibration_frm.cpp builds the window and handles
// the devices, volumes and status texts; Calibrationlevels.cpp is the level engine (stimulus,
// capture, block levels, read-out, the Sine Generator and Level Meter buttons);
// Calibrationprocedures.cpp holds the four procedures.
//
// Threads: everything runs on the GUI thread except HandleCalibrationBlock, which the capture thread
// runs for every captured block; it only measures, stores the levels under a lock and asks the GUI
// thread to show them. End handlers of the captures and the generator run on the GUI thread.
#include "dsp/Blocklevels.h"
#include "framework/Baseixoinstr_frm.h"
#include "framework/Calstore.h"

#include <QString>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

class QAction;
class QComboBox;
class QFrame;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QSlider;
class QTabWidget;
class QToolButton;
class TCaptureThread;
class TMeterBars;
class TSignalGeneratorThread;
class TWorkerThread;

class TDevCalibrationForm : public TBaseIxoInstrumentForm
{
    Q_OBJECT

public:
    // The common argument order of every instrument class; a dialog window over the owner, not
    // shown yet. Chooses the devices of the "Devices" settings and reads their calibration.
    TDevCalibrationForm(QWidget *owner, TBaseIxoForm *propertyWindow, int kind, int subkind,
                        const QString &name, mset *measurementSet);
    ~TDevCalibrationForm() override;

    // Shows the dialog application-modal, centred on the owner, and returns when it has been closed.
    void ShowModal();
    // The dialog has no settings of its own.
    void SaveSettings() override {}

    // The calibration values the dialog holds: those of the chosen devices and the microphone. The
    // device names and ids are the chosen devices'; inputLevel is the input volume to restore.
    calset values;
    double generatorFrequency = 1000;  // Hz, of the Sine Generator button
    int readoutUnit = 0;               // 0 Vrms, 1 dBV, 2 dBu, 3 dBSpl

    // --- controls -----------------------------------------------------------------------------
    QTabWidget *PageControl1 = nullptr;
    // "Device"
    QComboBox *ComboBox5 = nullptr;  // output devices; item data: the device id
    QComboBox *ComboBox4 = nullptr;  // input devices; item data: the device id
    QPushButton *Button10 = nullptr, *Button9 = nullptr, *Button17 = nullptr;
    QToolButton *Button6 = nullptr;  // "Calibration" with the Load and Save menu
    QMenu *mnu_Calibration = nullptr;
    QAction *mnu_Load = nullptr;
    QAction *mnu_Save = nullptr;
    QLabel *Label30 = nullptr;  // rate and sample size
    // "Input Level"
    QComboBox *ComboBox12 = nullptr;  // channel
    QLineEdit *Edit2 = nullptr;       // level
    QComboBox *ComboBox2 = nullptr;   // V, dBV, dBu
    QComboBox *ComboBox3 = nullptr;   // Vrms, mVrms, Vpp, mVpp
    QComboBox *ComboBox6 = nullptr;   // signal
    QLabel *Label1 = nullptr, *Label5 = nullptr;
    QPushButton *btn_Start = nullptr, *btn_Reset = nullptr;
    // "Output Level"
    QComboBox *ComboBox7 = nullptr;  // External, Int. Ch A, Int. Ch B
    QLabel *Label18 = nullptr;
    QPushButton *btn_Start1 = nullptr, *btn_Reset1 = nullptr;
    // "Inputs Compensation"
    QComboBox *ComboBox1 = nullptr;  // signal
    QLabel *Label4 = nullptr;
    QPushButton *btn_Start2 = nullptr, *btn_Reset2 = nullptr;
    // "Microphone Sensitivity"
    QComboBox *ComboBox9 = nullptr;  // channel
    QLineEdit *Edit4 = nullptr;      // sound level, dBSpl
    QLabel *Label6 = nullptr, *Label3 = nullptr;  // gain, sensitivity
    QPushButton *Button16 = nullptr, *Button15 = nullptr;
    QPushButton *btn_Start3 = nullptr, *btn_Reset3 = nullptr;
    // Below the tabs
    QPushButton *Button2 = nullptr;   // Sine Generator
    QPushButton *Button18 = nullptr;  // Level Meter
    QLabel *Label20 = nullptr, *Label7 = nullptr;
    QSlider *TrackBar1 = nullptr;  // output volume
    QLabel *Label24 = nullptr, *Label25 = nullptr;
    QSlider *TrackBar2 = nullptr;  // input volume
    QFrame *Panel1 = nullptr;
    TMeterBars *meter = nullptr;
    QFrame *Panel2 = nullptr;
    QLabel *Label16 = nullptr, *Label17 = nullptr;  // read-outs of channels A and B
    QMenu *mnu_Unit = nullptr;
    QAction *mnu_Vrms = nullptr, *mnu_dBV = nullptr, *mnu_dBu = nullptr, *mnu_dBSpl = nullptr;
    QPushButton *btn_Close = nullptr;

    // --- devices, volumes and status (Devcalibration_frm.cpp) ----------------------------------
    // Lists the devices whose capabilities can be read, each entry keeping its device id.
    void FillDeviceLists();
    // Selects the devices of the "Devices" settings (by name, else device 0) and reads the
    // microphone section.
    void LoadDeviceSelection();
    void ComboBox4Change();  // the chosen record device and its calibration
    void ComboBox5Change();  // the chosen playback device and its calibration
    void Button9Click();     // the system's recording devices
    void Button10Click();    // the system's playback devices
    void Button17Click();    // "Refresh"
    void TrackBar1Change();  // output volume to the playback mixer
    void TrackBar2Change();  // input volume to the record mixer, remembered for the calibration
    void Label7DblClick();   // output volume typed in Vrms (calibrated) or percent
    void Label25DblClick();  // input volume typed in percent
    void MixerControlChange();
    void RefreshStatus();
    void mnu_SaveClick();
    void mnu_LoadClick();
    void SetReadoutUnit(int unit);

    // --- level engine (Calibrationlevels.cpp) --------------------------------------------------
    void Button2Click();   // Sine Generator on/off
    void Button18Click();  // Level Meter on/off
    bool IsCapturing() const { return captureThread_ != nullptr; }
    bool IsGenerating() const { return generatorThread_ != nullptr; }
    // The thread that plays the dialog's signal, none while nothing plays.
    std::shared_ptr<TSignalGeneratorThread> GeneratorThread() const { return generatorThread_; }
    // The levels of the last measured block, and how many blocks the current or last capture
    // measured. Any thread.
    blocklevels LastLevels() const;
    int BlocksMeasured() const { return blocksMeasured_; }
    // The fault of the blocks the current or last capture measured (framework/Capturefault.h): a
    // block that clipped, frames lost before it, an output that starved or stopped meanwhile. Any
    // thread.
    capturefault CaptureBlocksFault() const;
    // Capture thread: measures one captured block (L of WM_AUDIO_DATA).
    void HandleCalibrationBlock(const WAVEHDR *header);
    void ShowLevelReadout();

    // --- procedures (Calibrationprocedures.cpp) ------------------------------------------------
    void btn_StartClick();  // input level
    void btn_ResetClick();
    void btn_Start1Click();  // output level
    void btn_Reset1Click();
    void btn_Start2Click();  // level difference
    void btn_Reset2Click();
    void btn_Start3Click();  // microphone
    void btn_Reset3Click();
    void Button15Click();  // microphone sensitivity typed
    void Button16Click();  // preamplifier gain typed

protected:
    void StopThreads() override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    enum class Procedure { None, InputLevel, OutputLevel, LevelDifference, Microphone };
    using EndHandler = std::function<void(TWorkerThread *)>;

    void BuildWindow();
    QWidget *BuildDeviceTab();
    QWidget *BuildInputTab();
    QWidget *BuildOutputTab();
    QWidget *BuildCompensationTab();
    QWidget *BuildMicrophoneTab();
    QWidget *BuildControlsBelow();
    void ShowStatus(QLabel *label, bool calibrated, const QString &text, bool leftAligned);
    void ShowVolumes();
    // The playback mixer's level, the output volume P of the output calibration; nullopt without
    // a mixer.
    std::optional<quint32> OutputVolume() const;
    // The record mixer's level; nullopt without a mixer.
    std::optional<quint32> InputVolume() const;

    // Engine.
    // Starts the stimulus of a procedure's signal list (1 sine, asking for its frequency; 2 pink
    // and 3 white noise); 0 starts nothing. False when the user abandoned it or it could not start.
    bool StartListedStimulus(int signalIndex);
    // A stimulus at full scale on both channels: signalClass 10 (sine, type 0) or 20 (noise,
    // type 0 pink, 1 white). A running generator is stopped first. False, with the reason shown,
    // when it cannot start.
    bool StartStimulus(int signalClass, int signalType, double frequency);
    void StopGenerator();
    // Stops a running capture (the Level Meter's) with RestoreControls, waits pauseMs, starts the
    // meter and a capture of bufferLimit blocks with end handler onEnd. False, with the reason
    // shown, when the capture cannot start.
    bool StartCapture(int bufferLimit, const EndHandler &onEnd, int pauseMs);
    // Posts WM_QUIT to the capture and waits for it; onEnd (may be empty) runs meanwhile.
    void StopCapture(const EndHandler &onEnd);
    void LevelMeterStopped();
    void RestoreControls();
    void UpdateEngineButtons();
    // The capture a procedure's end handler got: stops the meter and the generator, clears the
    // capture. False (and the reason shown, the controls restored) when it ended without a block.
    bool TakeProcedureCapture(TWorkerThread *thread);

    // Procedures.
    void BeginProcedure(Procedure procedure, QLabel *progress, const QString &text);
    void EndProcedure();
    void SetProcedureControlsEnabled(bool enabled);
    void SetBusyCursor(bool busy);
    void FinishInputLevelCalibration(TWorkerThread *thread);
    void FinishOutputLevelCalibration(TWorkerThread *thread);
    void FinishLevelDifference(TWorkerThread *thread);
    void FinishMicrophoneCalibration(TWorkerThread *thread);
    // A new output calibration of perStep Vrms per volume step, made at volume, in force and stored;
    // withDevice also stores which playback device it was made on.
    void StoreOutputCalibration(double perStep, quint32 volume, bool withDevice);
    // Refusal of a silent input: the warning; nothing is stored.
    void RefuseSilence(const QString &channels);
    // A procedure's capture that clipped on one of `channels` (bit 0 A, bit 1 B), lost frames, or
    // was heard while an output starved or stopped: ends the procedure with the warning of what
    // happened and what to do, and returns true; nothing is stored. False for a faithful capture.
    // Judged once the outputs have accounted for the time up to the end of its last block.
    bool RefuseFaultyCapture(quint32 channels);

    Procedure procedure_ = Procedure::None;
    bool busyCursor_ = false;
    bool keyPreview_ = false;
    // What a running procedure was started with.
    struct pending {
        int channel = 0;      // 0 A, 1 B
        double typed = 0;     // the typed level (input) or sound level (microphone)
        int unitIndex = 0;    // ComboBox2
        int voltIndex = 0;    // ComboBox3
        int signalIndex = 0;  // the signal list's choice
    } pending_;

    std::shared_ptr<TCaptureThread> captureThread_;
    bool levelMeterCapture_ = false;  // the capture is the Level Meter's
    std::shared_ptr<TSignalGeneratorThread> generatorThread_;
    int blockFrames_ = 0;
    std::vector<qint32> rawSamples_;  // written by the capture thread while it runs
    mutable std::mutex levelsMutex_;
    blocklevels levels_;
    capturefault blocksFault_;  // under levelsMutex_
    quint64 lostSeen_ = 0;      // the capture's losses seen so far; capture thread while it runs
    outputaccount outputs_;     // the outputs' faults seen so far; under levelsMutex_
    bool levelsShown_ = false;  // the read-out follows levels_
    std::atomic<int> blocksMeasured_{0};
    std::atomic<bool> readoutPending_{false};
};
