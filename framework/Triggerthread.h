#pragma once
// TTriggerThread: the capture thread of an instrument's trigger wait. It delivers every block to
// its owner form as WM_TRIGGER_DATA (performed on this thread) and carries what the wait was armed
// with, so the form's block handler judges each block without touching the form's settings, and
// fires at most once.
#include "audio/Capturethread.h"
#include "framework/Triggeranalysis.h"

#include <atomic>

class TTriggerThread : public TCaptureThread {
public:
    // Suspended, delivering until WM_QUIT; see TCaptureThread for a device that does not open.
    TTriggerThread(const streamdata &format, TMessageTarget *owner, const triggersettings &settings);

    // The trigger thread the caller runs on, or null on any other thread.
    static TTriggerThread *Current();

    // True the first time only (this thread's one firing).
    bool Fire() { return !fired_.exchange(true); }

    const triggersettings settings;
    triggerworkspace work;  // this thread's own

protected:
    void Execute() override;

private:
    static void Deliver(WAVEHDR *header, TMessageTarget *owner);

    std::atomic<bool> fired_{false};
};
