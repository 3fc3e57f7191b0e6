/*
 * Prepares a sweep stimulus while the thread object is constructed and plays it from the thread's
 * message loop. The constructor renders the samples, writes the optional file and opens the device
 * so that its notifications reach this thread's queue. Execute then posts itself the play message
 * and, on each finished buffer, decides whether to play again or end. Failures collect in error_,
 * and a null device_ tells Execute that there is nothing to play.
 */
#include "audio/Sweepthread.h"

#include "audio/Sweeprender.h"
#include "dsp/Wavfile.h"
#include "platform/Atomicfile.h"


#include <chrono>
#include <new>

namespace {
constexpr int WaitMs = 5;
}

// Every early return leaves device_ null, so Execute ends at once; it returns 1 if error_ was set
// and plays nothing quietly for a negative deviceId.
TSweepThread::TSweepThread(bool createSuspended, const streamdata &format, const sweepdata &sweep)
    : TWorkerThread(createSuspended), deviceId_(format.deviceId), replay_(sweep.replayWithNotice == 1),
      loop_(sweep.loopMode == 1)
{
    if (const QString e = SweepRenderError(format, sweep); !e.isEmpty()) {
        error_.Set(e);
        return;
    }
    format_ = PcmFormat(format);
    totalFrames_ = SweepFrameCounts(sweep, format.sampleRate).Total();
    try {
        stimulus_ = RenderSweep(format, sweep);
    } catch (const std::bad_alloc &) {
        error_.Set(QStringLiteral("Not enough memory for the sweep stimulus"));
        return;
    }
    if (!sweep.fileName.isEmpty() && sweep.fileName != QLatin1String("0") && !WriteFile(sweep.fileName))
        return;
    if (deviceId_ < 0)
        return;
    MMRESULT r = waveOutOpen(&device_, UINT(deviceId_), &format_, ThreadID(), 0, CALLBACK_THREAD);
    if (r != MMSYSERR_NOERROR) {
        device_ = 0;
        error_.Set(QStringLiteral("Could not open output device %1 (error %2)").arg(deviceId_).arg(r));
        return;
    }
    // The header points into stimulus_, so the vector must stay unchanged until the device is
    // closed.
    header_.lpData = stimulus_.data();
    header_.dwBufferLength = quint32(stimulus_.size());
    r = waveOutPrepareHeader(device_, &header_);
    if (r != MMSYSERR_NOERROR) {
        error_.Set(QStringLiteral("The output device refused the stimulus (error %1)").arg(r));
        CloseDevice();
    }
}

TSweepThread::~TSweepThread()
{
    // Only when the thread never ran: its run closes the device itself.
    CloseDevice();
}

bool TSweepThread::Failed() const
{
    return !LastError().isEmpty();
}

QString TSweepThread::LastError() const
{
    return error_.TextOr(FatalException());
}

void TSweepThread::CloseDevice()
{
    // Nulling device_ makes a second call harmless, as when the destructor follows a finished run.
    // The reset comes first because waveOutClose fails while a buffer is still queued.
    if (device_) {
        waveOutReset(device_);
        waveOutClose(device_);
        device_ = 0;
    }
}

bool TSweepThread::WriteFile(const QString &fileName)
{
    TAtomicFile file(fileName);
    wavinfo info;
    info.channels = format_.nChannels;
    info.sampleRate = format_.nSamplesPerSec;
    info.bitsPerSample = format_.wBitsPerSample;
    info.frameCount = quint32(totalFrames_);
    const auto size = qint64(stimulus_.size());
    // Committed whatever failed before: the commit gives the system's reason of a failed write.
    bool ok = file.open(QIODevice::WriteOnly) && WriteWavHeader(file, info) && file.write(stimulus_.data(), size) == size;
    // commit() stands on the left so that it runs even when ok is already false.
    ok = file.commit() && ok;
    if (!ok)
        error_.Set(QStringLiteral("Could not write the sweep to %1: %2").arg(fileName, file.errorString()));
    return ok;
}

bool TSweepThread::Play()
{
    if (const MMRESULT r = waveOutWrite(device_, &header_); r != MMSYSERR_NOERROR) {
        error_.Set(QStringLiteral("The output device refused the stimulus (error %1)").arg(r));
        return false;
    }
    return true;
}

void TSweepThread::Execute()
{
    if (!device_) {
        // Render only, or nothing to play on.
        if (Failed())
            ReturnValue = 1;
        std::vector<char>().swap(stimulus_);
        return;
    }
    try {
        PostThreadMessage(ThreadID(), TM_PLAY_SWEEP, 0, 0);
        using Clock = std::chrono::steady_clock;
        // For 480000 frames at 48000 Hz the default is 5000 + 20000 = 25000 ms. It covers one
        // pass, since play() restarts the clock each time.
        const auto timeout = std::chrono::milliseconds(
            DeviceTimeoutMs > 0 ? qint64(DeviceTimeoutMs)
                                : 5000 + qint64(2000.0 * double(totalFrames_) / format_.nSamplesPerSec));
        bool stop = false, playing = false;
        Clock::time_point playStarted;
        const auto notify = [this] {
            if (ListenerThreadId != 0)
                PostThreadMessage(ListenerThreadId, TM_START_CAPTURE, 0, 0);
        };
        const auto play = [&] {
            playing = Play();
            stop = !playing;
            playStarted = Clock::now();
        };
        for (;;) {
            Msg m;
            // Waiting messages are handled before any sleep; once stop is set, none is read and
            // the loop ends.
            if (!stop && PeekMessage(m)) {
                if (m.message == TM_PLAY_SWEEP && !playing) {
                    if (!replay_)
                        notify();
                    play();
                } else if (m.message == MM_WOM_DONE && quintptr(m.lParam) == quintptr(&header_)) {
                    playing = false;
                    // loop_ is tested before replay_, so with both set the second-pass notice is
                    // never reached.
                    if (loop_) {
                        play();
                    } else if (replay_) {
                        // Cleared so that the next finished buffer takes the last branch and ends
                        // the run.
                        replay_ = false;
                        notify();
                        play();
                    } else {
                        waveOutReset(device_);
                        stop = true;
                    }
                } else if (m.message == WM_QUIT) {
                    waveOutReset(device_);
                    stop = true;
                }
                continue;
            }
            if (stop)
                break;
            MsgWaitForMessages(WaitMs);
            // A message still waiting may be the MM_WOM_DONE itself, so the device is given up
            // only when the queue is empty.
            if (playing && Clock::now() - playStarted > timeout && !PeekMessage(m, false)) {
                error_.Set(QStringLiteral("The output device stopped playing"));
                waveOutTellStopped(device_);
                break;
            }
        }
    } catch (...) {
        CloseDevice();
        std::vector<char>().swap(stimulus_);
        throw;
    }
    // The device goes before the samples, because it may still be reading them. The swap frees the
    // memory at once, though an owner may keep the object longer.
    CloseDevice();
    std::vector<char>().swap(stimulus_);
    if (Failed())
        ReturnValue = 1;
}
