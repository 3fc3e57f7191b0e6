#pragma once
// TMeasureCaptureThread records one stretch of fixed length from a wave-input device into a single
// buffer and writes it as a PCM WAV file before its end handler runs. Recording starts at once or
// on TM_START_CAPTURE, which a TSweepThread posts when this thread's id is its ListenerThreadId,
// so that recording and stimulus line up. Owners hold it by std::shared_ptr, start it before the
// sweep thread, and to abort remove the end handler, post WM_QUIT and WaitFor.
#include "audio/Firsterror.h"
#include "audio/Streamdata.h"
#include "platform/Wavedevice.h"
#include "platform/Workerthread.h"

#include <QString>

#include <atomic>
#include <vector>

class TMeasureCaptureThread : public TWorkerThread {
public:
    // Reads deviceId, sampleRate, bitsPerSample and channels of format. The recording holds the
    // whole frames of durationSeconds + marginSeconds (only the sum matters). startImmediately 1
    // records as soon as the thread runs; any other value waits for TM_START_CAPTURE. fileName is
    // the full path of the WAV file to write (replaced atomically when the run ends).
    // Opens the device and queues the zero-filled buffer at once; on a bad record, an empty
    // file name, or a device that does not open, Failed() is true and the thread, once started,
    // ends at once without writing a file.
    TMeasureCaptureThread(bool createSuspended, const streamdata &format, double durationSeconds,
                          double marginSeconds, qint32 startImmediately, const QString &fileName);
    ~TMeasureCaptureThread() override;

    // Any thread. Also true after the run when the device stopped delivering, the file could not
    // be written, or an exception ended the run (then also shown in the error box); no file is
    // written in those cases. A run ended by WM_QUIT is no failure: its file has the full length,
    // with silence after what was recorded.
    bool Failed() const;
    QString LastError() const;

    quint32 BufferLength() const { return bufferLength_; }  // bytes, whole frames
    quint32 FrameCount() const { return frameCount_; }

    // After the run (in the end handler): frames the device lost inside the recording (see
    // waveInGetLostFrames), and the channels driven beyond full scale in the recording (bit 0
    // channel A, bit 1 channel B; see RecordedClippedChannels). A recording with either is not a
    // faithful one, though it is written all the same.
    quint64 LostFrames() const { return lostFrames_.load(); }
    quint32 ClippedChannels() const { return clipped_.load(); }
    // After the run: when the device handed the recording back (WAVEHDR::doneTime), the end of
    // what it recorded; none when it never did.
    WaveTime RecordedUntil() const { return recordedUntil_; }

    // Set before Start. A device that has not filled the buffer this long after recording began
    // is taken as dead. 0 = 5 s plus twice the recording's length.
    int DeviceTimeoutMs = 0;

protected:
    void Execute() override;

private:
    void CloseDevice();
    void WriteFile();

    quint32 bufferLength_ = 0;
    quint32 frameCount_ = 0;
    const bool startImmediately_;
    HWAVEIN device_ = 0;
    WAVEHDR header_{};
    WAVEFORMATEX format_{};
    std::vector<char> buffer_;
    const QString fileName_;
    std::atomic<quint64> lostFrames_{0};
    std::atomic<quint32> clipped_{0};
    WaveTime recordedUntil_{};  // set by the run before it ends

    TFirstError error_;
};
