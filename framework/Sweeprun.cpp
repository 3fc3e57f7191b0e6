#include "framework/Sweeprun.h"

#include "audio/Meascapturethread.h"
#include "audio/Sweepthread.h"
#include "dsp/Resourceload.h"
#include "platform/Messages.h"

#include <QFile>

namespace {

template <class Thread> void Quit(std::shared_ptr<Thread> &thread)
{
    std::shared_ptr<Thread> t = std::move(thread);
    thread.reset();
    if (!t)
        return;
    t->OnTerminate = nullptr;
    t->FreeOnTerminate = false;
    PostThreadMessage(t->ThreadID(), WM_QUIT, 0, 0);
    t->WaitFor();
}

}  // namespace

TSweepRun::~TSweepRun()
{
    Stop();
}

bool TSweepRun::Busy() const
{
    return captureThread_ != nullptr || sweepThread_ != nullptr;
}

bool TSweepRun::Recording() const
{
    return captureThread_ != nullptr;
}

bool TSweepRun::DeleteFiles()
{
    if (Busy())
        return false;
    for (QString *name : {&stimulusFileName_, &recordingFileName_}) {
        if (!name->isEmpty())
            QFile::remove(*name);
        name->clear();
    }
    return true;
}

void TSweepRun::StopThreads()
{
    // The recording first: it waits for the stimulus's notice, never the other way round.
    Quit(captureThread_);
    Quit(sweepThread_);
}

void TSweepRun::Stop()
{
    ++runs_;
    StopThreads();
    onFinished_ = nullptr;
    DeleteFiles();
}

bool TSweepRun::Start(const sweeprunparams &params, FinishHandler onFinished)
{
    if (Busy())
        return false;
    ++runs_;
    DeleteFiles();
    error_.clear();
    sweepError_.clear();
    const auto fail = [this](const QString &why) {
        StopThreads();
        DeleteFiles();
        error_ = why;
        return false;
    };
    QString noTemporary;
    recordingFileName_ = MakeTempFileName(QStringLiteral("~"), &noTemporary);
    if (!recordingFileName_.isEmpty())
        stimulusFileName_ = MakeTempFileName(QStringLiteral("~"), &noTemporary);
    if (recordingFileName_.isEmpty() || stimulusFileName_.isEmpty())
        return fail(QStringLiteral("No temporary file can be made: ") + noTemporary);

    sweepdata sweep = params.sweep;
    sweep.fileName = stimulusFileName_;
    auto sweepThread = std::make_shared<TSweepThread>(true, params.generator, sweep);
    sweepThread_ = sweepThread;
    if (sweepThread->Failed())
        return fail(sweepThread->LastError());
    auto captureThread = std::make_shared<TMeasureCaptureThread>(true, params.capture, params.recordSeconds,
                                                                 params.marginSeconds,
                                                                 params.startImmediately ? 1 : 0, recordingFileName_);
    captureThread_ = captureThread;
    if (captureThread->Failed())
        return fail(captureThread->LastError());
    sweepThread->ListenerThreadId = captureThread->ThreadID();
    captureThread->OnTerminate = [this](TWorkerThread *t) { CaptureEnded(t); };
    sweepThread->OnTerminate = [this](TWorkerThread *t) { SweepEnded(t); };
    onFinished_ = std::move(onFinished);
    if (!captureThread->Start() || !sweepThread->Start()) {
        onFinished_ = nullptr;
        return fail(QStringLiteral("The measurement threads could not be started"));
    }
    return true;
}

void TSweepRun::SweepEnded(TWorkerThread *thread)
{
    if (sweepThread_.get() != thread)
        return;
    const std::shared_ptr<TSweepThread> ended = std::move(sweepThread_);
    sweepThread_.reset();
    // A stimulus that stopped playing will never tell the recording to start (or fill it): end
    // the recording, whose end handler then reports the failure.
    if (ended->Failed()) {
        sweepError_ = ended->LastError();
        if (captureThread_)
            PostThreadMessage(captureThread_->ThreadID(), WM_QUIT, 0, 0);
    }
}

void TSweepRun::CaptureEnded(TWorkerThread *thread)
{
    if (captureThread_.get() != thread)
        return;
    const std::shared_ptr<TMeasureCaptureThread> ended = std::move(captureThread_);
    captureThread_.reset();
    // Judged once the outputs, the stimulus among them, have accounted for the time recorded; a
    // stimulus that fails meanwhile tells it (SweepEnded) before the result is made. A run stopped
    // or started again by a request served meanwhile is no longer this one.
    const quint64 run = runs_;
    const capturefault late = AwaitOutputAccount(ended->RecordedUntil());
    if (runs_ != run)
        return;
    Result result;
    result.stimulusFileName = stimulusFileName_;
    result.recordingFileName = recordingFileName_;
    result.fault.lostFrames = ended->LostFrames();
    result.fault.overload = ended->ClippedChannels() & 3u;
    // The stimulus stopped before the recording was done: the recording is not of it.
    if (!sweepError_.isEmpty())
        result.fault.outputStops = 1;
    result.fault |= late;
    if (ended->Failed())
        result.error = ended->LastError();
    else if (!sweepError_.isEmpty())
        result.error = sweepError_;
    result.ok = result.error.isEmpty();
    FinishHandler finished = std::move(onFinished_);
    onFinished_ = nullptr;
    if (finished)
        finished(result);
}
