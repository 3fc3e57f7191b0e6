/*
 * Makes one recording of fixed length in a single buffer and writes it to a WAV file. The
 * constructor does the slow work, checking the length, allocating, opening the device and queueing
 * the buffer, so that Execute needs only waveInStart when TM_START_CAPTURE arrives. The run ends
 * when the buffer comes back, on WM_QUIT or when the device fails; the device is then closed,
 * clipping is noted and, unless the device failed, the file is written.
 */
#include "audio/Meascapturethread.h"

#include "dsp/Wavfile.h"
#include "platform/Atomicfile.h"
#include "platform/Wavedevicesamples.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <new>

namespace {
constexpr int WaitMs = 5;
// Sample bytes one WAV file can hold.
constexpr double MaxRecordingBytes = double(0xFFFFFFFFu - 36u);
}  // namespace

TMeasureCaptureThread::TMeasureCaptureThread(bool createSuspended, const streamdata &format,
                                             double durationSeconds, double marginSeconds,
                                             qint32 startImmediately, const QString &fileName)
    : TWorkerThread(createSuspended), startImmediately_(startImmediately == 1), fileName_(fileName)
{
    if (const QString e = StreamFormatError(format); !e.isEmpty()) {
        error_.Set(e);
        return;
    }
    const double seconds = durationSeconds + marginSeconds;
    const int frameBytes = format.bitsPerSample / 8 * format.channels;
    // The product in floating point as the owners' stored lengths expect, cut to whole frames.
    const double bytes = std::floor(seconds * format.sampleRate * (format.bitsPerSample / 8) * format.channels);
    // Refuses NaN and infinite lengths as well, and keeps the byte count within quint32 for the
    // casts below. The upper limit leaves room for the 36 header bytes that a WAV file's 32-bit
    // size field counts along with the samples.
    if (!std::isfinite(seconds) || !(bytes >= frameBytes) || bytes > MaxRecordingBytes) {
        error_.Set(QStringLiteral("Invalid recording length: %1 s").arg(seconds));
        return;
    }
    if (fileName_.isEmpty()) {
        error_.Set(QStringLiteral("No file name for the recording"));
        return;
    }
    // Drops a partial frame: 1.00001 s of 16-bit stereo at 44100 Hz is 176401 bytes, which gives
    // 44100 frames and a buffer of 176400 bytes.
    frameCount_ = quint32(bytes) / quint32(frameBytes);
    bufferLength_ = frameCount_ * quint32(frameBytes);
    format_ = PcmFormat(format);
    try {
        // Zero-filled because the whole buffer is written to the file, even after an early stop.
        buffer_.assign(bufferLength_, 0);
    } catch (const std::bad_alloc &) {
        error_.Set(QStringLiteral("Not enough memory for a recording of %1 s").arg(seconds));
        return;
    }
    // The device writes through this pointer, so the vector must keep its storage until the device
    // is closed.
    header_.lpData = buffer_.data();
    header_.dwBufferLength = bufferLength_;
    header_.dwFlags = 0;
    if (format.deviceId < 0) {
        error_.Set(QStringLiteral("No input device"));
        return;
    }
    MMRESULT r = waveInOpen(&device_, UINT(format.deviceId), &format_, ThreadID(), 0, CALLBACK_THREAD);
    if (r != MMSYSERR_NOERROR) {
        device_ = 0;
        error_.Set(QStringLiteral("Could not open input device %1 (error %2)").arg(format.deviceId).arg(r));
        return;
    }
    r = waveInPrepareHeader(device_, &header_);
    if (r == MMSYSERR_NOERROR)
        r = waveInAddBuffer(device_, &header_);
    if (r != MMSYSERR_NOERROR) {
        error_.Set(QStringLiteral("The input device refused the recording buffer (error %1)").arg(r));
        // Sets the handle back to 0, which makes Execute end at once.
        CloseDevice();
    }
}

TMeasureCaptureThread::~TMeasureCaptureThread()
{
    // Only when the thread never ran: its run closes the device itself.
    CloseDevice();
}

bool TMeasureCaptureThread::Failed() const
{
    return !LastError().isEmpty();
}

QString TMeasureCaptureThread::LastError() const
{
    return error_.TextOr(FatalException());
}

void TMeasureCaptureThread::CloseDevice()
{
    if (device_) {
        waveInStop(device_);
        // Read after the stop and before the close, while the handle is still valid.
        if (quint64 lost = 0; waveInGetLostFrames(device_, &lost) == MMSYSERR_NOERROR)
            lostFrames_.store(lost);
        // Hands back a partly filled buffer, so that its byte count is final before the close.
        waveInReset(device_);
        waveInClose(device_);
        device_ = 0;
    }
}

void TMeasureCaptureThread::WriteFile()
{
    TAtomicFile file(fileName_);
    wavinfo info;
    info.channels = format_.nChannels;
    info.sampleRate = format_.nSamplesPerSec;
    info.bitsPerSample = format_.wBitsPerSample;
    // The full planned length, however much was recorded; the rest of the buffer is still zero.
    info.frameCount = frameCount_;
    // Committed whatever failed before: the commit gives the system's reason of a failed write.
    bool ok = file.open(QIODevice::WriteOnly) && WriteWavHeader(file, info) &&
              file.write(buffer_.data(), qint64(bufferLength_)) == qint64(bufferLength_);
    // The commit stands first because && would skip it when an earlier step had failed.
    ok = file.commit() && ok;
    if (!ok)
        error_.Set(QStringLiteral("Could not write the recording to %1: %2").arg(fileName_, file.errorString()));
}

void TMeasureCaptureThread::Execute()
{
    if (!device_) {
        ReturnValue = 1;
        std::vector<char>().swap(buffer_);
        return;
    }
    try {
        // Starting at once goes through the same message as a start requested by the owner, so the
        // loop has one place that starts the device.
        if (startImmediately_)
            PostThreadMessage(ThreadID(), TM_START_CAPTURE, 0, 0);

        using Clock = std::chrono::steady_clock;
        // The whole buffer comes back in one piece, so the limit grows with its length: 441000
        // frames at 44100 Hz take 10 s and give 5000 + 20000 = 25000 ms.
        const auto timeout = std::chrono::milliseconds(
            DeviceTimeoutMs > 0 ? qint64(DeviceTimeoutMs)
                                : 5000 + qint64(2000.0 * frameCount_ / format_.nSamplesPerSec));
        bool stop = false, recording = false, dead = false;
        Clock::time_point started;
        for (;;) {
            Msg m;
            if (PeekMessage(m)) {
                // A repeated start, or one that comes after the stop, is ignored.
                if (m.message == TM_START_CAPTURE && !recording && !stop) {
                    if (const MMRESULT r = waveInStart(device_); r != MMSYSERR_NOERROR) {
                        error_.Set(QStringLiteral("The input device did not start (error %1)").arg(r));
                        // Marking the device dead keeps a file without sound from being written.
                        dead = stop = true;
                    }
                    recording = true;
                    started = Clock::now();
                } else if (m.message == MM_WIM_DATA && quintptr(m.lParam) == quintptr(&header_)) {
                    stop = true;
                } else if (m.message == WM_QUIT) {
                    // An early stop does not mark the device dead, so what was recorded so far is
                    // still written.
                    stop = true;
                }
                continue;
            }
            MsgWaitForMessages(WaitMs);
            if (stop)
                break;
            // The clock runs from the start of recording; waiting for the start message has no
            // time limit.
            if (recording && Clock::now() - started > timeout && !PeekMessage(m, false)) {
                error_.Set(QStringLiteral("The input device stopped delivering data"));
                dead = true;
                break;
            }
        }
        // Closed before the header is read, because the reset inside completes the header's flags
        // and byte count.
        CloseDevice();
        if (header_.dwFlags & WHDR_DONE)
            recordedUntil_ = header_.doneTime;
        // Clipping is looked for in the recorded frames alone, leaving out the zeros after an
        // early stop.
        const quint32 recorded = std::min(header_.dwBytesRecorded, bufferLength_);
        clipped_.store(RecordedClippedChannels(header_, format_, recorded / format_.nBlockAlign));
        if (!dead)
            WriteFile();
    } catch (...) {
        // The device goes first here too, as it may still be writing into the buffer that is freed
        // next.
        CloseDevice();
        std::vector<char>().swap(buffer_);
        throw;
    }
    // Frees the samples as the run ends, since the owner may keep the thread object for longer.
    std::vector<char>().swap(buffer_);
    if (Failed())
        ReturnValue = 1;
}
