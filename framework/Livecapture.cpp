#include "framework/Livecapture.h"

#include "audio/Capturethread.h"
#include "framework/Baseixoinstr_frm.h"
#include "framework/Captureblock.h"
#include "framework/Devicethreads.h"
#include "framework/Ixomessages.h"
#include "platform/Modalui.h"
#include "platform/Workerthread.h"

namespace {

const QString DeviceProblemText =
    QStringLiteral("Audio device problem,Could not start!\n, check configuration and retary");

}  // namespace

bool TLiveCapture::Start(const streamdata &stream)
{
    if (thread_)
        return true;
    // A restart on new settings comes here without WM_INSTRUMENT_START.
    if (RefuseStartWhileLeftBehind(form_))
        return false;
    auto thread = std::make_shared<TCaptureThread>(true, 0, stream, &form_, &CaptureBlockCallback);
    thread->SetName(DeviceThreadName(form_, QStringLiteral("capture"), true));
    if (thread->Failed()) {
        ModalUi().MessageBox(QStringLiteral("Ixo"), DeviceProblemText + u'\n' + thread->LastError(), IModalUi::OkOnly,
                             IModalUi::Error);
        return false;
    }
    thread_ = thread;
    measuredFor_ = form_.sequencerThreadId.load();
    // Only a capture that ends by itself gets here: Stop clears the handler before it waits.
    thread->OnTerminate = [this](TWorkerThread *t) {
        if (thread_.get() != t)
            return;
        const QString error = thread_->LastError();
        thread_.reset();
        form_.SetStatusText(0, QStringLiteral(" Idle"));
        SendMessage(form_.OwnerHandle(), WM_UPDATE_STATE, 0, 0);
        // The user learns why the measurement stopped (a device unplugged, say).
        if (!error.isEmpty())
            ModalUi().MessageBox(QStringLiteral("Ixo"), error, IModalUi::OkOnly, IModalUi::Error);
    };
    if (!thread->Start()) {
        thread->OnTerminate = nullptr;
        thread_.reset();
        ModalUi().MessageBox(QStringLiteral("Ixo"), DeviceProblemText, IModalUi::OkOnly, IModalUi::Error);
        return false;
    }
    form_.SetStatusText(0, QStringLiteral(" Running..."));
    SendMessage(form_.OwnerHandle(), WM_UPDATE_STATE, 0, 0);
    return true;
}

void TLiveCapture::Stop()
{
    std::shared_ptr<TCaptureThread> thread = std::move(thread_);
    thread_.reset();
    if (!thread)
        return;
    // The reading it leaves is the one of the run that stops it.
    measuredFor_ = form_.sequencerThreadId.load();
    thread->OnTerminate = nullptr;
    thread->FreeOnTerminate = false;
    // Buffers already queued behind the quit are handed over before it is seen. A thread left
    // behind hands over no more.
    stopping_ = true;
    EndDeviceThread(form_, thread);
    stopping_ = false;
}

void ReportLiveStart(TBaseIxoInstrumentForm &form)
{
    const ThreadId sequencer = form.sequencerThreadId;
    if (sequencer != 0 && form.startedByTrigger != 1 && form.StartMode != 1)
        PostThreadMessage(sequencer, TM_NEXT_STEP, 0, 0);
    if (form.startedByTrigger == 1)
        form.startedByTrigger = 0;
}

void FinishLiveStop(TBaseIxoInstrumentForm &form)
{
    // A Stop step goes on once the instrument has stopped, listening included.
    Perform(form.Handle(), WM_STOP_TRIGGER_WAIT, 0, 0);
    // The run is told once per measurement: a stop served while its report is due or made (a
    // request served in the report's wait) would have it judged and listed twice.
    const ThreadId sequencer = form.sequencerThreadId;
    if (sequencer != 0 && form.StartMode != 1 && !AwaitingReport(form) &&
        PostThreadMessage(sequencer, TM_INSTRUMENT_DONE, 0, qintptr(form.Handle())))
        form.reportDue = sequencer;
    SendMessage(form.OwnerHandle(), WM_UPDATE_STATE, 0, 0);
    form.SetStatusText(0, QStringLiteral(" Idle"));
}
