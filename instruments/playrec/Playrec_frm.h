#pragma once
// TPlayRecForm: the WAV player (instrument kind 10, subkind 1 "Player") and recorder (subkind 2
// "Recorder"). The player plays a PCM WAV file on the playback device with a progress bar to seek
// on, loops and a level and balance; the recorder records the record device into a temporary WAV
// file and then stores it as WAV or MP3 under a name from a dialog, the properties or the clock.
// Both show a level meter the user starts and stops with a double click.
//
// Threads: the GUI thread creates, drives and closes the form. The player thread reports its
// position (WM_AUDIO_DATA) and the capture thread hands over its buffers (WM_AUDIO_DATA) on their
// own threads: those handlers write the recording file and count frames, and hand everything they
// show to the GUI thread. The recording file is touched by the GUI thread only while no capture
// runs.
#include "dsp/Wavfile.h"
#include "framework/Baseixoinstr_frm.h"
#include "instruments/Startfailure.h"

#include <QFile>

#include <atomic>
#include <memory>

struct PlayRecListValues;
class QLabel;
class QProgressBar;
class TCaptureThread;
class TMeterBars;
class TPlayerThread;
class TRecordingSave;
class TWorkerThread;

class TPlayRecForm : public TBaseIxoInstrumentForm
{
    Q_OBJECT
    Q_CLASSINFO("StartModeChoices", "Normal,Detached,")

public:
    // The common argument order of every instrument class. Reads the devices and the calibration,
    // and is a visible MDI child of the owner's MDI area when it returns, captioned "Name - Title".
    TPlayRecForm(QWidget *owner, TBaseIxoForm *propertyWindow, int kind, int subkind, const QString &name,
                 mset *measurementSet);
    ~TPlayRecForm() override;

    // The player's WAV file; the recorder's target name (empty: asked for when a recording ends).
    // The main frame sets it when a WAV file is dropped on it.
    QString audioFileName;
    QString tempRecordName;  // the temporary WAV file of the current or last recording
    wavinfo wavFormat;       // player: the file's format; recorder: the recording's, frames counted
    qint32 loopMode = 0;     // player: 0 Disabled, 1 Enabled
    qint32 loopCount = 0;    // player: repeats after the first play, 0 = without end
    int wavCheck = -1;       // the last ReadWavHeader of audioFileName, 0 = usable
    qint32 fileNameMode = 0; // recorder: 0 Manual, 1 Auto (named from the date and time)
    qint32 fileType = 0;     // recorder: 0 PCM wav, 1 MPEG mp3
    double outputLevel = 0;  // player: playback mixer level 0 .. 65535
    double inputLevel = 0;   // recorder: record mixer level 0 .. 65535
    double balance = 0;      // player: percent, -100 .. 100; a positive value attenuates channel A
    double seekSeconds = 0;  // the position chosen on the progress bar
    bool dragging = false;   // a seek drag is under way
    // The most sample bytes a recording takes: at most what the WAV size fields can describe.
    std::atomic<quint64> maxRecordBytes{0xFFFFFFFFull - 36};

    QLabel *InfoLabel = nullptr;
    QLabel *StateLabel = nullptr;  // recorder: "Idle", " Recording...", "Encoding..."
    QProgressBar *ProgressBar1 = nullptr;
    TMeterBars *meter = nullptr;
    TRecordingSave *Saver = nullptr;

    // --- running -----------------------------------------------------------------------------
    // Playing or recording.
    bool Measuring() const override;
    QString StartFailure() const override { return startFailure_.Text(); }
    // Player: plays audioFileName from the progress bar's position. Recorder: records into a new
    // temporary file. Running: nothing new. A driving sequencer gets TM_NEXT_STEP unless Detached,
    // also when the start failed, which is then kept as the instrument's result.
    void Start(QObject *sender) override;
    // Stops playing or recording (a recording goes on to be saved), back to the start of the file;
    // TM_NEXT_STEP to a driving sequencer unless Detached.
    void Stop(QObject *sender) override;
    // Devices and caption; the player's level, balance and file; the recorder's input level.
    void UpdateSettings();
    std::shared_ptr<TPlayerThread> PlayerThread() const { return playerThread_; }
    std::shared_ptr<TCaptureThread> CaptureThread() const { return captureThread_; }
    // WM_AUDIO_DATA: a recorded buffer (recorder, capture thread) or the play position (player).
    void HandleCaptureBlock(quintptr wParam, qintptr lParam);

    // --- seeking (GUI thread); x in pixels from the bar's left edge of a bar width pixels wide --
    void ProgressBar1MouseDown(int x, int width);
    void ProgressBar1MouseMove(int x, int width);
    void ProgressBar1MouseUp();

    // --- settings, properties and saving -------------------------------------------------------
    // "Devices" or the empty section: device settings, devices and mixer levels; "Calibration" or
    // the empty section: the calibration.
    void LoadSettings(const QString &section) override;
    void BuildPropertyList() override;
    void ApplyPropertyList(TPropertyRow *row, int apply1, int apply2) override;
    Q_INVOKABLE void SetLoopData(QObject *sender);
    Q_INVOKABLE void UpdateLoopData(QObject *sender);
    void MixerControlChange();
    // F10: stops a running MP3 encoding; its recording is kept as WAV.
    void FormKeyDown(int key);
    // After a recording: the name by dialog, kept name or clock, then WAV or MP3.
    void SaveRecording();

    int ReportResult(TResultNode *cycleNode, TResultNode *resultTree) override;

protected:
    // A recording in progress is stopped and, when the user says so, saved; running encodings keep
    // their recordings as WAV.
    void StopThreads() override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void StartPlayer();
    // Reads audioFileName's header into wavFormat and wavCheck and judges whether the player and
    // its device play it: the message for the user, empty when the file plays.
    QString CheckAudioFile();
    void StartRecorder();
    void StopPlayer();
    void StopRecorder();
    void PlayerThreadTerminate(TWorkerThread *thread);
    void CaptureThreadTerminate(TWorkerThread *thread);
    void RecordBlock(const WAVEHDR *header);
    // Once the capture has ended: the header for the frames recorded, and the file closed. Why
    // the file could not be completed, or the empty text.
    QString FinishRecordFile();
    void ShowPosition(quintptr totalSeconds, qintptr filePosition);
    void SeekTo(int x, int width);
    void EndRecordingEarly(const QString &why);
    void StartFailed(const QString &why);
    void TellSequencer();
    void SetState(const QString &text);
    quint32 MixerLevelOf(bool input) const;
    PlayRecListValues ListValues() const;  // what the property rows show

    std::shared_ptr<TPlayerThread> playerThread_;
    std::shared_ptr<TCaptureThread> captureThread_;
    QFile recordFile_;                   // capture thread while recording, else GUI thread
    std::atomic<quint64> recordedBytes_{0};
    std::atomic<bool> recordStopping_{false};  // the capture asked to be stopped (size, disk)
    std::atomic<qint64> shownSecond_{-1};
    // What the take lost or clipped so far (capture thread while recording, else GUI thread); the
    // status bar tells it until the next take starts.
    capturefault takeFault_;
    quint64 lostSeen_ = 0;
    std::atomic<int> playGeneration_{0};  // positions of an earlier play are not shown
    TStartFailure startFailure_;
};
