#pragma once
// TSignalGeneratorForm: the signal generator, instrument kind 6, subkind 10 "Waveform Generator"
// (sine, square, sawtooth or triangle, a frequency per channel and a phase offset), 20 "Noise
// Generator" (pink, white or brown noise, one or two independent channels) or 30 "Sweep Generator"
// (a sweep played once or looped). It plays its signal on the playback device through a
// TSignalGeneratorThread or a TSweepThread, pushes frequency, phase and level changes into a
// running waveform or noise without a restart, sets the playback mixer level and the left/right
// balance, and can record what it plays so that the user saves it as WAV or MP3 when it ends.
//
// Threads: the GUI thread creates, drives and closes the form; the threads' end handlers run there
// too. The generator thread reads its live parameters (atomics) at every buffer it fills.
#include "framework/Baseixoinstr_frm.h"
#include "instruments/Startfailure.h"
#include "instruments/generator/Generatorsettings.h"

struct GeneratorListValues;

#include <memory>

class QLabel;
class TRecordingSave;
class TSignalGeneratorThread;
class TSweepThread;
class TWorkerThread;

class TSignalGeneratorForm : public TBaseIxoInstrumentForm
{
    Q_OBJECT
    Q_CLASSINFO("StartModeChoices", "Normal,Detached,")

public:
    // The common argument order of every instrument class. Reads its settings, the devices and the
    // calibration, and is a visible MDI child of the owner's MDI area when it returns, captioned
    // "Name - Title".
    TSignalGeneratorForm(QWidget *owner, TBaseIxoForm *propertyWindow, int kind, int subkind,
                         const QString &name, mset *measurementSet);
    ~TSignalGeneratorForm() override;

    GeneratorSettings settings;
    QString saveFileName;       // the name chosen in the last save dialog
    QLabel *InfoLabel = nullptr;
    TRecordingSave *Saver = nullptr;

    // --- running -----------------------------------------------------------------------------
    bool IsRunning() const override;
    QString StartFailure() const override { return startFailure_.Text(); }
    // Idle: opens the devices and starts the subkind's thread (a temporary recording when "Save to
    // File" is on). Running: only applies the settings again. A driving sequencer always gets
    // TM_NEXT_STEP, also when already running or when the start failed; a failed start is kept as
    // the instrument's result (ReportResult).
    void Start(QObject *sender) override;
    // Stops the running thread (a recording is then offered for saving), tells a driving sequencer
    // TM_NEXT_STEP unless Detached.
    void Stop(QObject *sender) override;
    // Caption, devices, the mixer level and the balance, and the live parameters of a running
    // waveform or noise.
    void UpdateSettings();
    // The running threads, or null (for tests and the status).
    std::shared_ptr<TSignalGeneratorThread> GeneratorThread() const { return generatorThread_; }
    std::shared_ptr<TSweepThread> SweepThread() const { return sweepThread_; }

    // --- settings and properties --------------------------------------------------------------
    // "Settings" (the stored generator settings), "Devices" (device settings, devices, mixer level)
    // and "Calibration"; the empty section reads them all.
    void LoadSettings(const QString &section) override;
    void SaveSettings() override;
    void BuildPropertyList() override;
    // Reads every row back; the waveform, noise type, channels, sweep start, end and duration and
    // "Save to File" restart a running generator, everything else applies at once.
    void ApplyPropertyList(TPropertyRow *row, int apply1, int apply2) override;
    Q_INVOKABLE void SetSweepData(QObject *sender);
    Q_INVOKABLE void UpdateSweepData(QObject *sender);
    // MM_MIXM_CONTROL_CHANGE: follows the playback mixer's level; with the output calibrated the
    // level row shows it at once.
    void MixerControlChange();

    // After a recorded generation: the "Save as" dialog, then WAV or MP3 (Recordingsave.h).
    void SaveGeneratedFile();

    // With a failed start kept: a failed node and -1. Otherwise nothing, 0.
    int ReportResult(TResultNode *cycleNode, TResultNode *resultTree) override;

protected:
    // Stops both threads without their end handlers (no save dialog); a recording in progress is
    // discarded, and running encodings keep their recordings as WAV.
    void StopThreads() override;

private:
    void ThreadEnded(TWorkerThread *thread);
    void PushParameters();
    void StartFailed(const QString &why);
    void ShowInfo();
    void TellSequencer();
    double MixerOutputLevel() const;
    GeneratorListValues ListValues() const;  // what the property rows show

    std::shared_ptr<TSignalGeneratorThread> generatorThread_;
    std::shared_ptr<TSweepThread> sweepThread_;
    TStartFailure startFailure_;
};
