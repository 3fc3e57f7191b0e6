#pragma once
// The run control every live instrument shares (the analyzer, the oscilloscope, the meter): one
// TCaptureThread at default priority that streams the record device into the form's WM_AUDIO_DATA
// handler until it is stopped, the status panel and the main frame's refresh around it, and the
// sequencer's hand-shake. GUI thread, except Stopping() and MeasuredFor().
#include "audio/Streamdata.h"
#include "platform/Messages.h"

#include <atomic>
#include <memory>

class TBaseIxoInstrumentForm;
class TCaptureThread;

class TLiveCapture
{
public:
    explicit TLiveCapture(TBaseIxoInstrumentForm &form) : form_(form) {}
    ~TLiveCapture() { Stop(); }
    TLiveCapture(const TLiveCapture &) = delete;
    TLiveCapture &operator=(const TLiveCapture &) = delete;

    // Starts capturing with the stream record (CaptureBlockCallback to the form): " Running..." and
    // WM_UPDATE_STATE to the main frame. A device that does not open or a thread that does not start
    // is shown in the device problem box; false then, and nothing runs; so is a start that
    // StartRefusal refuses (a notice tells why). A capture that ends by itself
    // (a device that stopped delivering or went away) says " Idle", refreshes the main frame and
    // shows why in an error box.
    bool Start(const streamdata &stream);
    // Posts WM_QUIT to the thread and waits for it, at most TWorkerThread::EndWait (EndDeviceThread:
    // a thread still running then is left behind); blocks handed over meanwhile see Stopping(). Idle:
    // nothing.
    void Stop();
    bool IsRunning() const { return thread_ != nullptr; }
    // The sequence run that the measurement belongs to: the sequencer thread that drove the form when
    // the capture started, or when a stop ended it running; 0 when none did. What a capture of an
    // earlier run left, or one started by hand and never stopped by a run, is not a reading of the
    // run that drives the form now.
    ThreadId MeasuredFor() const { return measuredFor_; }
    // True while Stop waits for the thread: a block handed over now is not worth computing or showing.
    // Capture thread.
    bool Stopping() const { return stopping_; }

private:
    TBaseIxoInstrumentForm &form_;
    std::shared_ptr<TCaptureThread> thread_;
    std::atomic<bool> stopping_{false};
    std::atomic<ThreadId> measuredFor_{0};
};

// After a start, whether it started a capture or one was running: TM_NEXT_STEP to a linked sequencer
// unless the trigger wait started the instrument (it has told the sequencer; the mark is cleared
// here) or the instrument is Detached.
void ReportLiveStart(TBaseIxoInstrumentForm &form);
// After a stop, running or not: a pending trigger wait ended (its thread gone), then
// TM_INSTRUMENT_DONE (L = the form's handle) to a linked sequencer unless Detached or its report
// of the measurement is due or being made already (AwaitingReport; the form's reportDue is set),
// WM_UPDATE_STATE to the main frame, " Idle".
void FinishLiveStop(TBaseIxoInstrumentForm &form);
