/*
 * Records through a ring of buffers that circulate between the device and a callback. The
 * constructor checks the format, lays out the ring and opens the device with its messages directed
 * to this thread; Execute queues the buffers, starts the device and runs the message loop until a
 * limit, WM_QUIT, an error or a timeout ends it. A device handle of 0 marks a failed construction
 * and makes the run end at once. Release closes the device before it frees the memory the headers
 * point into.
 */
#include "audio/Capturethread.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <new>

namespace {
// Bounds each wait for messages, so that the timeout is still checked when the device sends
// nothing.
constexpr int WaitMs = 20;
// One copy per thread: Execute sets it on its own thread, and other threads read their own value.
thread_local const TCaptureThread *currentThread = nullptr;
}  // namespace

const TCaptureThread *TCaptureThread::Current()
{
    return currentThread;
}

TCaptureThread::TCaptureThread(bool createSuspended, qint32 bufferLimit, const streamdata &format,
                               TMessageTarget *owner, CaptureCallback callback)
    : TWorkerThread(createSuspended), owner_(owner), callback_(callback), bufferLimit_(bufferLimit)
{
    if (const QString e = StreamFormatError(format); !e.isEmpty()) {
        error_.Set(e);
        return;
    }
    if (format.lastBuffer < 0 || format.lastBuffer >= MaxBuffers) {
        error_.Set(QStringLiteral("Invalid buffer count: %1 (1 to %2 buffers)")
                       .arg(qint64(format.lastBuffer) + 1)
                       .arg(MaxBuffers));
        return;
    }
    // Written as negated comparisons so that NaN is refused too. The upper test allows a fraction
    // above the limit because the size is cut to a whole number below: 67108864.5 becomes
    // 67108864.
    if (!(format.bufferSize >= 1) || !(format.bufferSize < double(MaxBufferBytes) + 1)) {
        error_.Set(QStringLiteral("Invalid buffer size: %1 bytes").arg(format.bufferSize));
        return;
    }
    if (!callback_) {
        error_.Set(QStringLiteral("No capture callback"));
        return;
    }
    format_ = PcmFormat(format);
    lastBuffer_ = format.lastBuffer;
    bufferLength_ = quint32(std::floor(format.bufferSize));
    try {
        // Sized once, before the headers take pointers into it; resizing it later would leave them
        // dangling.
        memory_.assign(size_t(bufferLength_) * size_t(lastBuffer_ + 1), 0);
    } catch (const std::bad_alloc &) {
        error_.Set(QStringLiteral("Not enough memory for the capture buffers"));
        return;
    }
    for (int i = 0; i <= lastBuffer_; ++i) {
        WAVEHDR &h = headers_[size_t(i)];
        // Buffers lie end to end: with 4096 bytes each, the third starts at offset 8192.
        h.lpData = memory_.data() + size_t(i) * bufferLength_;
        h.dwBufferLength = bufferLength_;
    }
    // Tested before the cast to UINT, which would turn a negative id into a large positive one.
    if (format.deviceId < 0) {
        error_.Set(QStringLiteral("No input device"));
        return;
    }
    const MMRESULT r = waveInOpen(&device_, UINT(format.deviceId), &format_, ThreadID(), 0, CALLBACK_THREAD);
    if (r != MMSYSERR_NOERROR) {
        device_ = 0;
        error_.Set(QStringLiteral("Could not open input device %1 (error %2)").arg(format.deviceId).arg(r));
    }
}

TCaptureThread::~TCaptureThread()
{
    // Only when the thread never ran: its run closes the device itself.
    Release();
}

void TCaptureThread::LetGoOfOwner()
{
    // Execute holds the same mutex around the callback, so getting it means no callback is
    // running, and the flag stops later ones.
    std::lock_guard lock(ownerMutex_);
    ownerGone_ = true;
}

bool TCaptureThread::Failed() const
{
    return !LastError().isEmpty();
}

QString TCaptureThread::LastError() const
{
    return error_.TextOr(FatalException());
}

void TCaptureThread::Release()
{
    // The reset has to come before the close, which fails while buffers are still queued. Clearing
    // the handle makes a second call, as from the destructor after a run, skip the device.
    if (device_) {
        waveInStop(device_);
        waveInReset(device_);   // hands back every queued header
        waveInClose(device_);
        device_ = 0;
    }
    // Swapping with an empty vector gives the storage back; clear() would keep the capacity.
    std::vector<char>().swap(memory_);
}

void TCaptureThread::Execute()
{
    if (!device_) {
        ReturnValue = 1;
        Release();
        return;
    }
    currentThread = this;
    // Clears the thread's pointer on every way out of the run, exceptions included.
    struct Reset {
        ~Reset() { currentThread = nullptr; }
    } reset;
    try {
        bool stop = false;
        // The whole ring is queued before the start, so the device has room from the first sample.
        // A refusal stops the queueing, and the loop below then ends the run.
        for (int i = 0; i <= lastBuffer_ && !stop; ++i) {
            WAVEHDR *h = &headers_[size_t(i)];
            MMRESULT r = waveInPrepareHeader(device_, h);
            if (r == MMSYSERR_NOERROR)
                r = waveInAddBuffer(device_, h);
            if (r != MMSYSERR_NOERROR) {
                error_.Set(QStringLiteral("The input device refused a buffer (error %1)").arg(r));
                stop = true;
            }
        }
        if (!stop) {
            if (const MMRESULT r = waveInStart(device_); r != MMSYSERR_NOERROR) {
                error_.Set(QStringLiteral("The input device did not start (error %1)").arg(r));
                stop = true;
            }
        }

        using Clock = std::chrono::steady_clock;
        // Four buffers of 44100 bytes at 176400 bytes per second make a ring of 1 s, hence a
        // default timeout of 5000 + 2000 = 7000 ms.
        const double ringSeconds =
            double(bufferLength_) * (lastBuffer_ + 1) / double(std::max<quint32>(1, format_.nAvgBytesPerSec));
        const auto timeout = std::chrono::milliseconds(
            DeviceTimeoutMs > 0 ? qint64(DeviceTimeoutMs) : 5000 + qint64(2000 * ringSeconds));
        auto lastData = Clock::now();
        int delivered = 0;
        for (;;) {
            Msg m;
            if (PeekMessage(m)) {
                if (m.message == WM_QUIT) {
                    stop = true;
                } else if (m.message == MM_WIM_DATA) {
                    lastData = Clock::now();
                    // The pointer comes out of a message, so it is matched against the headers in
                    // use before anything reads through it.
                    auto *h = reinterpret_cast<WAVEHDR *>(quintptr(m.lParam));
                    const auto end = headers_.begin() + lastBuffer_ + 1;
                    if (std::none_of(headers_.begin(), end, [h](const WAVEHDR &x) { return &x == h; }))
                        continue;
                    if (quint64 lost = 0; waveInGetLostFrames(device_, &lost) == MMSYSERR_NOERROR)
                        lostFrames_.store(lost);
                    {
                        std::lock_guard lock(ownerMutex_);
                        if (!ownerGone_)
                            callback_(h, owner_);
                    }
                    // Once told to stop, buffers already filled are still delivered but never queued
                    // again: a device faster than the handler would otherwise keep the loop busy.
                    if (stop) {
                        ++delivered;
                    } else if (bufferLimit_ <= 0 || ++delivered < bufferLimit_) {
                        // With a limit of 3, the first two deliveries are queued again here; the
                        // third makes the count 3 and ends the run, its callback having already
                        // run.
                        if (const MMRESULT r = waveInAddBuffer(device_, h); r != MMSYSERR_NOERROR) {
                            error_.Set(r == MMSYSERR_NODRIVER
                                           ? QStringLiteral("The input device is no longer there")
                                           : QStringLiteral("The input device refused a buffer (error %1)").arg(r));
                            stop = true;
                        }
                    } else {
                        stop = true;
                    }
                }
                continue;
            }
            MsgWaitForMessages(WaitMs);
            // Reached once the queue was found empty, so messages already waiting are handled
            // before the thread stops.
            if (stop)
                break;
            // A message waiting at this moment puts the verdict off, since a buffer may have
            // arrived during the wait.
            if (Clock::now() - lastData > timeout && !PeekMessage(m, false)) {
                error_.Set(QStringLiteral("The input device stopped delivering data"));
                break;
            }
        }
    } catch (...) {
        Release();
        throw;
    }
    Release();
    if (Failed())
        ReturnValue = 1;
}
