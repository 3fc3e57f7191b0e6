#include "framework/Triggerwait.h"

#include "framework/Baseixoinstr_frm.h"
#include "framework/Devicethreads.h"
#include "framework/Ixomessages.h"
#include "framework/Triggerthread.h"
#include "platform/Guirequests.h"
#include "platform/Modalui.h"
#include "platform/Workerthread.h"

#include <QTimer>

#include <algorithm>

namespace {

const QString WaitingText = QStringLiteral("Waiting...");
const QString IdleText = QStringLiteral("Idle");
const QString DeviceProblemText =
    QStringLiteral("Audio device problem,Could not start!\n, check configuration and retary");

// The live instrument with that handle. GUI thread.
TBaseIxoInstrumentForm *FormOf(HWND handle)
{
    return dynamic_cast<TBaseIxoInstrumentForm *>(FindMessageTarget(handle));
}

void TellSequencer(const TBaseIxoInstrumentForm &form, quint32 message, qintptr lParam = 0)
{
    if (const ThreadId sequencer = form.sequencerThreadId.load(); sequencer != 0)
        PostThreadMessage(sequencer, message, 0, lParam);
}

// No device can listen: nothing will ever fire, so the sequence must not wait for it.
void CannotListen(TBaseIxoInstrumentForm &form)
{
    form.startedByTrigger = 0;
    form.SetStatusText(0, IdleText);
    TellSequencer(form, TM_NEXT_STEP);
}

// The last step of a firing, after the start-up delay. The wait may have been armed again, or the
// measurement started by hand (which disarms), meanwhile: then this start is void.
void StartTriggeredMeasurement(HWND handle)
{
    TBaseIxoInstrumentForm *form = FormOf(handle);
    if (!form || form->IsShutDown() || form->triggerThread || form->startedByTrigger.load() != 1)
        return;
    Perform(handle, WM_INSTRUMENT_START, 0, 0);
    form = FormOf(handle);
    if (!form)
        return;
    if (form->waitForTrigger == 1)
        TellSequencer(*form, TM_NEXT_STEP);
    form->startedByTrigger = 0;
}

// The trigger thread whose firing is stopping its wait now (GUI thread): that stop keeps the mark
// for the start the firing makes; any other stop disarms.
const TWorkerThread *firingThread = nullptr;

// Lets go of the form's trigger thread and ends it (EndDeviceThread): from here on a firing of
// that wait is void and the form listens no more. GUI thread.
void EndListening(TBaseIxoInstrumentForm &form)
{
    const std::shared_ptr<TWorkerThread> thread = std::move(form.triggerThread);
    form.triggerThread.reset();
    if (thread)
        EndDeviceThread(form, thread);
}

// GUI thread: a block of `thread` met the condition.
void FireTrigger(HWND handle, const std::weak_ptr<TWorkerThread> &weakThread)
{
    const std::shared_ptr<TWorkerThread> thread = weakThread.lock();
    TBaseIxoInstrumentForm *form = FormOf(handle);
    if (!thread || !form || form->IsShutDown() || form->triggerThread != thread)
        return;
    // The form's own stop handling runs (an instrument may do more there); the quit below ends the
    // thread also when the form does not route the message.
    firingThread = thread.get();
    Perform(handle, WM_STOP_TRIGGER_WAIT, 0, 0);
    firingThread = nullptr;
    form = FormOf(handle);
    if (!form || form->IsShutDown())
        return;
    if (form->triggerThread == thread)
        EndListening(*form);
    QTimer::singleShot(std::max(form->triggerDelayMs, 0), form,
                       [handle] { StartTriggeredMeasurement(handle); });
}

}  // namespace

void StartTriggerWait(TBaseIxoInstrumentForm &form)
{
    if (!IsGuiThread()) {
        RunOnGuiThread([&form] { StartTriggerWait(form); });
        return;
    }
    // A closed form has stopped its threads for good; nothing may start listening again.
    if (form.IsShutDown())
        return;
    if (form.triggerThread) {
        form.StopTriggerWait(&form);
        // Also when an instrument's own stop handling left the old wait running.
        EndListening(form);
    }
    if (RefuseStartWhileLeftBehind(form)) {
        CannotListen(form);
        return;
    }
    form.startedByTrigger = 1;
    const int n = TriggerFftLength(form.Mset);
    if (!form.OpenAudioDevices()) {
        CannotListen(form);
        return;
    }

    streamdata &stream = form.captureStream;
    stream.deviceId = form.recordDeviceId;
    stream.sampleRate = TriggerSampleRate(form.sampleRateIndex);
    stream.bitsPerSample = 16;
    stream.channels = 2;
    stream.bufferSize = 16.0 / 8.0 * n * 2 * 1.5;  // one and a half blocks of N stereo frames
    stream.lastBuffer = 7;

    triggersettings settings;
    settings.fftLength = n;
    settings.sampleRate = stream.sampleRate;
    settings.bitsPerSample = stream.bitsPerSample;
    settings.channels = stream.channels;
    settings.channel = form.triggerChannel;
    settings.level = form.triggerLevel;
    settings.frequency = form.triggerFrequency;

    auto thread = std::make_shared<TTriggerThread>(stream, &form, settings);
    thread->SetName(DeviceThreadName(form, QStringLiteral("trigger wait"), true));
    if (thread->Failed()) {
        ModalUi().MessageBox(QStringLiteral("Ixo"), DeviceProblemText, IModalUi::OkOnly, IModalUi::Error);
        CannotListen(form);
        return;
    }
    thread->setPriority(ThreadPriority::TimeCritical);
    QPointer<TBaseIxoInstrumentForm> owner(&form);
    thread->OnTerminate = [owner](TWorkerThread *ended) {
        if (owner && owner->triggerThread.get() == ended)
            owner->triggerThread.reset();
    };
    form.triggerThread = thread;
    if (!thread->Start()) {
        form.triggerThread.reset();
        CannotListen(form);
        return;
    }
    form.SetStatusText(0, WaitingText);
    // Listening counts as running: the ribbon offers Stop for it.
    SendMessage(form.OwnerHandle(), WM_UPDATE_STATE, 0, 0);
    TellSequencer(form, TM_INSTRUMENT_PENDING, qintptr(form.Handle()));
    if (form.waitForTrigger == 0)
        TellSequencer(form, TM_NEXT_STEP);
}

void StopTriggerWait(TBaseIxoInstrumentForm &form)
{
    if (!IsGuiThread()) {
        RunOnGuiThread([&form] { StopTriggerWait(form); });
        return;
    }
    // A stop disarms the wait, also between a firing and its delayed start, and also when a block
    // has just met the condition but the firing has not been taken yet: the next Start of the
    // instrument is a plain one, which tells its sequencer as usual. Only the firing's own stop
    // keeps the mark, for the start it is about to make.
    const bool firing = form.triggerThread && form.triggerThread.get() == firingThread;
    if (!firing)
        form.startedByTrigger = 0;
    if (!form.triggerThread)
        return;
    form.SetStatusText(0, IdleText);
    EndListening(form);
    SendMessage(form.OwnerHandle(), WM_UPDATE_STATE, 0, 0);
}

void DetectTrigger(TBaseIxoInstrumentForm &form, const WAVEHDR *header)
{
    TTriggerThread *thread = TTriggerThread::Current();
    if (!thread || !header || !header->lpData)
        return;
    const std::size_t bytes = std::min(header->dwBytesRecorded, header->dwBufferLength);
    const triggerblock block = AnalyzeTriggerBlock(header->lpData, bytes, thread->settings, thread->work);
    if (!block.fires || form.startedByTrigger.load() != 1 || !thread->Fire())
        return;
    const HWND handle = form.Handle();
    std::weak_ptr<TWorkerThread> weak = thread->weak_from_this();
    PostToGuiThread([handle, weak] { FireTrigger(handle, weak); });
}
