#pragma once
// TComputeThread: runs one long computation (a deconvolution, an analysis of a recording) off the
// GUI thread, so the window stays responsive. The owner gives it the work, sets OnTerminate (which
// runs on the GUI thread once the work has returned: the place to apply the result) and starts it;
// to abandon it, the owner clears OnTerminate and waits (WaitFor), since the work is not cut short.
//
// The work runs on the worker thread and must touch no widget; it should hand its result over
// through data it owns together with the end handler (a shared record), not through the form. An
// exception escaping the work is shown in the error box and kept in FatalException().
#include "platform/Workerthread.h"

#include <functional>

class TComputeThread : public TWorkerThread {
public:
    explicit TComputeThread(std::function<void()> work) : TWorkerThread(true), work_(std::move(work)) {}

protected:
    void Execute() override
    {
        if (work_)
            work_();
    }

private:
    std::function<void()> work_;
};
