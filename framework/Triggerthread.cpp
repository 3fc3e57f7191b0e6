/*
 * Runs the capture thread's work with a per-thread pointer to the running object, which Deliver
 * checks before it performs WM_TRIGGER_DATA and which block handlers read through Current.
 */
#include "framework/Triggerthread.h"

#include "framework/Ixomessages.h"

namespace {

thread_local TTriggerThread *currentThread = nullptr;

}  // namespace

TTriggerThread::TTriggerThread(const streamdata &format, TMessageTarget *owner,
                               const triggersettings &settings)
    : TCaptureThread(true, 0, format, owner, &TTriggerThread::Deliver), settings(settings)
{
}

TTriggerThread *TTriggerThread::Current()
{
    return currentThread;
}

void TTriggerThread::Deliver(WAVEHDR *header, TMessageTarget *owner)
{
    if (currentThread)
        Perform(owner->Handle(), WM_TRIGGER_DATA, 0, qintptr(quintptr(header)));
}

void TTriggerThread::Execute()
{
    currentThread = this;
    // Clears the pointer on every way out of Execute, an exception included.
    struct Reset {
        ~Reset() { currentThread = nullptr; }
    } reset;
    TCaptureThread::Execute();
}
