#pragma once
// TCaptureThread records from one wave-input device into a ring of buffers and hands every filled
// buffer to its owner through a callback, until WM_QUIT or until it has delivered bufferLimit
// buffers. Owners hold it by std::shared_ptr: create it, set OnTerminate, Start; to stop it early
// post WM_QUIT to ThreadID() and WaitFor.
#include "audio/Firsterror.h"
#include "audio/Streamdata.h"
#include "platform/Handles.h"
#include "platform/Wavedevice.h"
#include "platform/Workerthread.h"

#include <QString>

#include <array>
#include <atomic>
#include <mutex>
#include <vector>

// Runs on the capture thread with a filled header (lpData, dwBytesRecorded) and the owner given to
// the thread. The header goes back to the device as soon as it returns, so the samples must be
// used or copied by then. The program's callbacks Perform WM_AUDIO_DATA or WM_TRIGGER_DATA on the
// owner with W = 0 and L = the header.
using CaptureCallback = void (*)(WAVEHDR *header, TMessageTarget *owner);

class TCaptureThread : public TWorkerThread {
public:
    static constexpr int MaxBuffers = 15;               // lastBuffer 0..14
    static constexpr quint32 MaxBufferBytes = 1u << 26;

    // Reads deviceId, sampleRate, bitsPerSample, channels, lastBuffer (buffers less one) and
    // bufferSize (bytes per buffer, whole part) of format. bufferLimit <= 0 delivers until
    // WM_QUIT; N > 0 ends the thread after the N-th delivered buffer. Opens the device at once;
    // on a bad record, a null callback or a device that does not open, Failed() is true, no
    // device is held, and the thread, once started, ends at once (its end handler still runs).
    TCaptureThread(bool createSuspended, qint32 bufferLimit, const streamdata &format,
                   TMessageTarget *owner, CaptureCallback callback);
    ~TCaptureThread() override;

    // Any thread. Also true when the device stopped delivering or the run ended by an exception
    // (the exception is shown in the error box as well); LastError says why.
    bool Failed() const;
    QString LastError() const;

    quint32 BufferLength() const { return bufferLength_; }
    int BufferCount() const { return lastBuffer_ + 1; }

    // Any thread. Frames the device lost between the buffers delivered so far (no buffer of the
    // ring was free, or the device overran; see waveInGetLostFrames). Updated before each buffer
    // is handed to the callback, so the owner's handler sees every loss up to that buffer.
    quint64 LostFrames() const { return lostFrames_.load(); }
    // The capture thread the caller runs on (its callback and the handlers the callback runs), or
    // null on any other thread.
    static const TCaptureThread *Current();

    // Set before Start. A device that returns no buffer for this long is taken as dead: the
    // thread ends with an error. 0 = 5 s plus twice the time the whole ring takes to record.
    int DeviceTimeoutMs = 0;

    // The owner lets go of a thread that did not end when told to (its device hangs as it
    // closes): once this returns the callback runs no more, so the owner may go while the thread
    // runs on. Waits for a callback running now. Any thread but this one.
    void LetGoOfOwner();

protected:
    void Execute() override;

private:
    void Release();

    TMessageTarget *const owner_;
    HWAVEIN device_ = 0;
    WAVEFORMATEX format_{};
    const CaptureCallback callback_;
    std::array<WAVEHDR, MaxBuffers> headers_{};
    int lastBuffer_ = -1;
    const qint32 bufferLimit_;
    quint32 bufferLength_ = 0;
    std::vector<char> memory_;  // behind every header, zero-filled, freed when the run ends
    std::atomic<quint64> lostFrames_{0};
    // Held around each callback, which only hands the buffer over (the owner's handlers compute
    // and post to the GUI thread), so LetGoOfOwner waits briefly.
    std::mutex ownerMutex_;
    bool ownerGone_ = false;  // under ownerMutex_

    TFirstError error_;
};
