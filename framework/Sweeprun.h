#pragma once
// TSweepRun: one measurement of the swept-sine instruments (impulse response, swept sine), the way
// both play their stimulus and record the response. It renders the stimulus into a temporary WAV
// file, plays it with a TSweepThread (twice with replay-with-notice, so the recording holds one
// whole period without the start-up transient) and records with a TMeasureCaptureThread into a
// second temporary WAV file, started by the sweep thread's notice (or at once for an external
// stimulus, where nothing is played).
//
// Ownership and threads: the owning form holds one TSweepRun and calls it on the GUI thread only.
// The threads' end handlers run on the GUI thread; the finish handler is called from the
// recording's end handler, once per run that was not stopped. The temporary files belong to the run:
// the finish handler reads them, and DeleteFiles (or the next Start, Stop, the destructor) removes
// them once no thread of the run is left.
#include "audio/Streamdata.h"
#include "dsp/Sweepdata.h"
#include "framework/Capturefault.h"

#include <QString>

#include <functional>
#include <memory>

class TMeasureCaptureThread;
class TSweepThread;
class TWorkerThread;

// What one run needs. sweep.fileName is ignored: the run names the stimulus file itself.
struct sweeprunparams {
    streamdata capture;    // the record device and its format
    streamdata generator;  // the playback device; deviceId < 0 renders the stimulus without playing
    sweepdata sweep;
    double recordSeconds = 1.0;  // the recording's length is recordSeconds + marginSeconds
    double marginSeconds = 0.0;
    bool startImmediately = false;  // record at once (external stimulus), else on the sweep's notice
};

class TSweepRun {
public:
    // How a run ended, given to the finish handler. ok is false when a thread failed (device,
    // file, exception): error then says why and the files may be missing or incomplete.
    struct Result {
        bool ok = false;
        QString error;
        QString stimulusFileName;
        QString recordingFileName;
        // What the recording lost or clipped (ok or not), and whether its stimulus stopped or an
        // output was still starved or silent when the outputs' account of its time was awaited
        // (AwaitOutputAccount).
        capturefault fault;
    };
    using FinishHandler = std::function<void(const Result &)>;

    TSweepRun() = default;
    TSweepRun(const TSweepRun &) = delete;
    TSweepRun &operator=(const TSweepRun &) = delete;
    // Stops a run still going (as Stop) and deletes its files.
    ~TSweepRun();

    // Starts a run: deletes the previous run's files, makes two new temporary files (prefix "~"),
    // renders the stimulus into the first (on this thread, before anything records), prepares the
    // recording into the second, starts the recording thread and then the sweep thread. Returns
    // false when a run is still busy (nothing changes), and when a file or a thread cannot be made
    // or started: Error() then says why, no thread is left and both files are gone.
    bool Start(const sweeprunparams &params, FinishHandler onFinished);
    // Ends the run's threads without calling the finish handler (their end handlers are cleared
    // before they are told to quit), waits for them and deletes both files. Nothing when idle.
    void Stop();
    // Removes the files of the last run, when no thread of the run is left; true when none is left.
    bool DeleteFiles();

    // A thread of the run (recording or stimulus) is still set. A new run cannot start meanwhile.
    bool Busy() const;
    // The recording thread is set: the measurement is acquiring.
    bool Recording() const;
    QString StimulusFileName() const { return stimulusFileName_; }
    QString RecordingFileName() const { return recordingFileName_; }
    QString Error() const { return error_; }

private:
    void CaptureEnded(TWorkerThread *thread);
    void SweepEnded(TWorkerThread *thread);
    void StopThreads();

    std::shared_ptr<TMeasureCaptureThread> captureThread_;
    std::shared_ptr<TSweepThread> sweepThread_;
    FinishHandler onFinished_;
    QString stimulusFileName_, recordingFileName_;
    QString error_;
    QString sweepError_;  // why the stimulus thread failed during the run
    quint64 runs_ = 0;    // counts Start and Stop: a run's end handler knows whether it is still the run
};
