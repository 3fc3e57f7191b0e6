#pragma once
// The signal generator thread: synthesises a waveform or noise block by block (Siggenblock) and
// plays it continuously on a wave-output device until WM_QUIT; optionally records what the device
// has played into a WAV file. Owners hold it by std::shared_ptr, create it suspended, set the
// parameters and the end handler, Start it, post WM_QUIT to ThreadID() and WaitFor it.
#include "audio/Firsterror.h"
#include "audio/Outputring.h"
#include "audio/Siggenblock.h"
#include "audio/Streamdata.h"
#include "platform/Wavedevice.h"
#include "platform/Workerthread.h"

#include <QString>

#include <atomic>
#include <memory>

class TAtomicFile;

class TSignalGeneratorThread : public TWorkerThread {
public:
    static constexpr int MaxBuffers = 16;
    static constexpr int WaitMs = 32;

    // Opens the output device stream.deviceId with thread notification and reserves
    // lastBuffer + 1 (1 to 16) buffers of 2 x channels x bufferSize frames each. A recording name
    // other than "" and "0" is the WAV file that receives every block the device has played; it
    // replaces an existing file only when the thread ends. A write that fails (a disk that filled
    // up) ends the thread Failed() with the system's reason, and the file keeps the whole frames
    // that reached it (RecordedFrames()). A refused record (buffer count, format,
    // block size), a device that does not open or a file that cannot be created leaves the thread
    // Failed() with LastError(): started, it then ends at once without playing.
    TSignalGeneratorThread(bool createSuspended, const streamdata &stream,
                           const QString &recordFileName);
    ~TSignalGeneratorThread() override;

    // Live parameters: any thread may write them at any time; each block reads them once, so a
    // change is heard from the next block on. Until the owner sets a waveform the output is silent.
    std::atomic<qint32> SignalClass{0};
    std::atomic<qint32> SignalType{0};
    std::atomic<double> level{0};
    std::atomic<qint32> NoiseChannelsMode{0};
    std::atomic<double> ChAFrequency{0};
    std::atomic<double> ChBFrequency{0};
    std::atomic<double> PhaseDifferance{0};

    // Any thread. Failed() is true when the thread could not be set up or stopped on an error
    // (device or file); LastError() then says why.
    bool Failed() const;
    QString LastError() const;

    // Set before Start. A device that plays no buffer back for this long is taken as dead: the
    // thread ends with an error. 0 = 5 s plus twice the time the whole ring takes to play.
    int DeviceTimeoutMs = 0;

    // Frames of one block, and the frames recorded so far (final once the thread has ended).
    qint64 FramesPerBlock() const { return framesPerBlock; }
    qint64 RecordedFrames() const { return recordedFrames; }

protected:
    void Execute() override;

private:
    bool QueueBlock(WAVEHDR &header);
    // Appends a played block to the recording; false once the file cannot take it (the thread
    // then stops, keeping the frames that reached the file).
    bool Record(const WAVEHDR &header);
    void Release();

    streamdata format;
    WAVEFORMATEX pcm{};
    qint64 framesPerBlock = 0;
    quint32 blockBytes = 0;
    HWAVEOUT device = 0;
    TOutputRing ring;
    TSignalBlockFiller filler;
    std::unique_ptr<TAtomicFile> record;
    std::atomic<qint64> recordedFrames{0};
    qint64 maxRecordedFrames = 0;  // what a WAV header can describe
    bool recordFailed = false;     // a write failed: the file holds recordedFrames and maybe part of one

    TFirstError error;
};
