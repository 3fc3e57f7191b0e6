#pragma once
// The WAV player thread: plays the sample data of a PCM WAV file on a wave-output device through
// a ring of buffers refilled from the file, reports its progress to the owner, jumps to a second
// on TM_PLAYER_SEEK, holds the device on TM_PLAYER_HOLD (L 1; L 0 or a seek goes on), and repeats
// the file when looping. Owners hold it by std::shared_ptr, create
// it suspended, set startOffset and the end handler, Start it, post WM_QUIT and WaitFor it.
#include "audio/Firsterror.h"
#include "audio/Outputring.h"
#include "audio/Streamdata.h"
#include "dsp/Wavfile.h"
#include "platform/Handles.h"
#include "platform/Wavedevice.h"
#include "platform/Workerthread.h"

#include <QFile>
#include <QString>

#include <atomic>
#include <memory>
#include <vector>

// Repeat settings: loopMode 1 repeats; loopCount is the number of repeats after the first play,
// 0 or less repeating until stopped.
struct TPlayerLoop {
    qint32 loopMode = 0;
    qint32 loopCount = 0;
};

class TPlayerThread : public TWorkerThread {
public:
    // Progress, performed on the owner on this thread: W = total length in whole seconds,
    // L = file position in bytes of the last frame read; once W = 0, L = 0 when the thread ends.
    static constexpr quint32 ProgressMessage = 65280;
    static constexpr int MaxBuffers = 17;
    static constexpr int WaitMs = 100;
    // The files it plays: 1 to MaxFileChannels channels at 1 Hz to MaxSampleRate (a device may
    // play less); the first two channels are played.
    static constexpr quint32 MaxFileChannels = 32;
    static constexpr quint32 MaxSampleRate = 1000000;

    // Takes a copy of `info` (channels, sampleRate, bitsPerSample, dataBytes, dataOffset as
    // ReadWavHeader gives them) and reserves lastBuffer + 1 (1 to 17) buffers, each 1/n s of
    // sample bytes per channel, n the smallest divisor of the sample rate from minDivisor up (or
    // minDivisor itself when none is near), in whole frames. The device opens when the thread
    // runs. A refused argument leaves the thread Failed(): started, it ends at once. Files of
    // more than two channels play their first two.
    TPlayerThread(bool createSuspended, qint32 deviceId, qint32 lastBuffer, qint32 minDivisor,
                  const QString &fileName, const wavinfo &info, const TPlayerLoop &loop, HWND owner);
    ~TPlayerThread() override;

    // Byte offset from the start of the sample data where playing begins; set before Start.
    // Cut to whole frames within the data.
    std::atomic<quint32> startOffset{0};
    // Read at every end of the file, so a change applies from the next end on; any thread.
    std::atomic<qint32> loopMode{0};
    std::atomic<qint32> loopCount{0};

    // Set before Start. A device that plays no buffer back for this long while it holds some is
    // taken as dead: the thread ends with an error. 0 = 5 s plus twice the time of the ring.
    int DeviceTimeoutMs = 0;

    // Any thread. Failed(): the arguments were refused, or the file or the device could not be
    // opened or failed while playing; LastError() says why.
    bool Failed() const;
    QString LastError() const;

    // The format the device is opened with for a file of that format: its first two channels.
    static WAVEFORMATEX DeviceFormat(const wavinfo &info);
    // The total length in whole seconds as the progress message reports it.
    static quint32 TotalSeconds(const wavinfo &info);
    // Bytes of sample data per channel in one buffer (before cutting to whole frames).
    static quint32 BufferBytesPerChannel(quint32 sampleRate, qint32 minDivisor);

protected:
    void Execute() override;

private:
    qint64 FillBlock(WAVEHDR &header);
    bool Queue(WAVEHDR &header);
    bool AtEnd();
    void Seek(qint64 seconds);
    void Progress(quintptr w, qintptr l);
    void Release();

    wavinfo info;
    WAVEFORMATEX pcm{};
    qint32 deviceId;
    HWND owner;
    QString fileName;
    qint64 fileFrameBytes = 0;  // one frame in the file
    qint64 framesPerBuffer = 0;
    TOutputRing ring;
    bool inDevice[MaxBuffers] = {};
    std::vector<char> readBuffer;  // multichannel files: whole file frames before the cut to two

    HWAVEOUT device = 0;
    std::unique_ptr<QFile> file;
    qint64 dataStart = 0, dataEnd = 0;  // file positions of the sample data
    qint64 position = 0;                // file position of the next frame to read
    qint64 readPosition = 0;            // file position of the last frame read
    quint32 totalSeconds = 0;
    qint32 ends = 0;                    // ends of the file reached while looping
    bool finishing = false;             // the end was reached for good: play out, then stop
    bool held = false;                  // TM_PLAYER_HOLD: the device is paused

    TFirstError error;
};
