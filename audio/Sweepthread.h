#pragma once
// TSweepThread renders a whole sweep stimulus (Sweeprender.h) when constructed, optionally writes
// it as a WAV file, and then plays it on a wave-output device once, twice (replayWithNotice) or
// looped (loopMode) until WM_QUIT. While it plays it posts TM_START_CAPTURE to ListenerThreadId:
// at the start of the play, or with replay only at the start of the second one; in loop mode only
// at the first play, and never when both flags are 1. Owners hold it by std::shared_ptr, set
// ListenerThreadId and OnTerminate, Start, and to abort post WM_QUIT and WaitFor.
#include "audio/Firsterror.h"
#include "audio/Streamdata.h"
#include "dsp/Sweepdata.h"
#include "platform/Wavedevice.h"
#include "platform/Workerthread.h"

#include <QString>

#include <vector>

class TSweepThread : public TWorkerThread {
public:
    // Reads deviceId, sampleRate, bitsPerSample and channels of format; a negative deviceId
    // renders (and writes the file) only: the thread then plays nothing, posts no notice and
    // ends at once. The stimulus and its file are complete when this returns. On a record that
    // cannot be rendered, a file that cannot be written or a device that does not open, Failed()
    // is true and the thread, once started, ends at once.
    TSweepThread(bool createSuspended, const streamdata &format, const sweepdata &sweep);
    ~TSweepThread() override;

    // Thread id of the TMeasureCaptureThread recording the response; 0 = no notices. Set after
    // construction and before Start.
    ThreadId ListenerThreadId = 0;

    // Set before Start. A play that the device has not finished this long after it began is
    // taken as a dead device: the thread ends with an error. 0 = 5 s plus twice the stimulus.
    int DeviceTimeoutMs = 0;

    // Any thread. Also true after a run that ended on a dead device or an exception (the
    // exception is shown in the error box as well); LastError says why.
    bool Failed() const;
    QString LastError() const;

    qint64 TotalFrames() const { return totalFrames_; }

protected:
    void Execute() override;

private:
    void CloseDevice();
    bool WriteFile(const QString &fileName);
    bool Play();

    HWAVEOUT device_ = 0;
    WAVEHDR header_{};
    WAVEFORMATEX format_{};
    qint64 totalFrames_ = 0;
    const qint32 deviceId_;
    bool replay_ = false;
    bool loop_ = false;
    std::vector<char> stimulus_;

    TFirstError error_;
};
