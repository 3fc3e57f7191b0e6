#include "audio/Siggenthread.h"

#include "dsp/Wavfile.h"
#include "platform/Atomicfile.h"
#include "platform/Ixoapplication.h"


#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>

namespace {

constexpr double MaxBlockBytes = 64.0 * 1024 * 1024;
constexpr int WavHeaderBytes = 44;

}  // namespace

TSignalGeneratorThread::TSignalGeneratorThread(bool createSuspended, const streamdata &stream,
                                               const QString &recordFileName)
    : TWorkerThread(createSuspended),
      format(stream),
      pcm(PcmFormat(stream)),
      filler(stream.sampleRate, stream.bitsPerSample, stream.channels)
{
    if (const QString bad = StreamFormatError(stream); !bad.isEmpty()) {
        error.Set(bad);
        return;
    }
    if (stream.lastBuffer < 0 || stream.lastBuffer >= MaxBuffers) {
        error.Set(QStringLiteral("Unsupported buffer count: %1 (1 to %2)")
                      .arg(qint64(stream.lastBuffer) + 1).arg(MaxBuffers));
        return;
    }
    // Each block holds 2 x channels x bufferSize frames.
    const int bytesPerSample = stream.bitsPerSample / 8;
    const double bytesPerChannel =
        std::trunc(bytesPerSample * stream.bufferSize * stream.channels * 2);
    if (!(bytesPerChannel >= bytesPerSample) || bytesPerChannel * stream.channels > MaxBlockBytes) {
        error.Set(QStringLiteral("Unsupported buffer size: %1").arg(stream.bufferSize));
        return;
    }
    framesPerBlock = qint64(bytesPerChannel) / bytesPerSample;
    // Whole frames only, whatever bufferSize's fraction.
    blockBytes = quint32(framesPerBlock * pcm.nBlockAlign);
    ring.Assign(stream.lastBuffer + 1, blockBytes);

    if (!recordFileName.isEmpty() && recordFileName != QLatin1String("0")) {
        record = std::make_unique<TAtomicFile>(recordFileName);
        const QByteArray placeholder(WavHeaderBytes, '\0');
        // Unbuffered: what a write took is in the file, so a disk that fills up during the
        // recording loses nothing the header then counts.
        if (!record->open(QIODevice::WriteOnly | QIODevice::Unbuffered) ||
            record->write(placeholder) != WavHeaderBytes) {
            error.Set(QStringLiteral("Cannot create %1: %2").arg(recordFileName, record->errorString()));
            record.reset();
            return;
        }
        maxRecordedFrames = (qint64(std::numeric_limits<quint32>::max()) - 36) / pcm.nBlockAlign;
    }

    const MMRESULT r = waveOutOpen(&device, UINT(stream.deviceId), &pcm, ThreadID(), 0,
                                   CALLBACK_THREAD);
    if (stream.deviceId < 0 || r != MMSYSERR_NOERROR) {
        if (device)
            waveOutClose(device);
        device = 0;
        error.Set(QStringLiteral("Cannot open the output device %1 (error %2)")
                      .arg(stream.deviceId).arg(stream.deviceId < 0 ? MMSYSERR_BADDEVICEID : r));
    }
}

TSignalGeneratorThread::~TSignalGeneratorThread()
{
    // Only reached with something left when the thread never ran: the device is closed and the
    // empty recording discarded, so an existing file of that name stays as it was.
    if (record)
        record->cancelWriting();
    record.reset();
    Release();
}

bool TSignalGeneratorThread::Failed() const
{
    return error.IsSet();
}

QString TSignalGeneratorThread::LastError() const
{
    return error.Text();
}

bool TSignalGeneratorThread::QueueBlock(WAVEHDR &header)
{
    TSignalParameters p;
    p.SignalClass = SignalClass;
    p.SignalType = SignalType;
    p.level = level;
    p.NoiseChannelsMode = NoiseChannelsMode;
    p.ChAFrequency = ChAFrequency;
    p.ChBFrequency = ChBFrequency;
    p.PhaseDifferance = PhaseDifferance;
    filler.Fill(p, std::span<char>(header.lpData, header.dwBufferLength));
    if (const MMRESULT r = TOutputRing::Queue(device, header); r != MMSYSERR_NOERROR) {
        error.Set(QStringLiteral("The output device stopped (error %1)").arg(r));
        return false;
    }
    return true;
}

bool TSignalGeneratorThread::Record(const WAVEHDR &header)
{
    if (!record || Failed())
        return true;
    const qint64 frames = header.dwBufferLength / pcm.nBlockAlign;
    if (recordedFrames + frames > maxRecordedFrames)
        return true;  // the WAV header could not describe more
    const qint64 bytes = frames * pcm.nBlockAlign;
    const qint64 written = record->write(header.lpData, bytes);
    if (written != bytes) {
        // The whole frames that reached the file are the recording's; the header counts them.
        recordedFrames += std::max<qint64>(written, 0) / pcm.nBlockAlign;
        recordFailed = true;
        error.Set(QStringLiteral("Cannot write %1: %2").arg(record->TargetName(), record->errorString()));
        return false;
    }
    recordedFrames += frames;
    return true;
}

void TSignalGeneratorThread::Execute()
{
    if (Failed()) {
        ReturnValue = 1;
        return;
    }
    using Clock = std::chrono::steady_clock;
    const auto timeout = std::chrono::milliseconds(
        DeviceTimeoutMs > 0 ? qint64(DeviceTimeoutMs)
                            : 5000 + 2 * 1000 * ring.Count() * framesPerBlock / format.sampleRate);
    try {
        bool stop = false;
        for (int i = 0; i < ring.Count() && !stop; ++i)
            stop = !QueueBlock(ring[i]);
        auto lastReturn = Clock::now();
        while (!stop) {
            Msg m;
            while (PeekMessage(m)) {
                if (m.message == WM_QUIT) {
                    stop = true;
                } else if (m.message == MM_WOM_DONE) {
                    auto *header = reinterpret_cast<WAVEHDR *>(quintptr(m.lParam));
                    if (ring.IndexOf(header) < 0)
                        continue;
                    lastReturn = Clock::now();
                    waveOutUnprepareHeader(device, header);
                    // A recording that cannot be written any more stops the generator.
                    if (!Record(*header))
                        stop = true;
                    // Once stopping, what is still queued is recorded but not played again.
                    if (!stop && !QueueBlock(*header))
                        stop = true;
                }
            }
            if (stop || Terminated())
                break;
            if (Clock::now() - lastReturn > timeout) {
                error.Set(QStringLiteral("The output device stopped playing"));
                waveOutTellStopped(device);
                break;
            }
            // Held (Suspend), the ring runs dry and the device plays silence: starved, not dead.
            const auto pausedSince = Clock::now();
            if (!CheckPaused())
                break;
            lastReturn += Clock::now() - pausedSince;
            MsgWaitForMessages(WaitMs);
        }
    } catch (...) {
        error.Set(TIxoApplication::ExceptionText(std::current_exception()));
        Release();
        throw;
    }
    Release();
    ReturnValue = Failed() ? 1 : 0;
}

// Stops the device, then completes the recording with what the device has played.
void TSignalGeneratorThread::Release()
{
    ring.Close(device);
    if (record && record->isOpen()) {
        if (recordFailed) {
            // What reached the file before the write failed is kept: part of a frame after the
            // frames counted goes.
            record->KeepWritten();
            record->resize(WavHeaderBytes + recordedFrames * pcm.nBlockAlign);
        }
        wavinfo info;
        info.channels = quint32(format.channels);
        info.sampleRate = quint32(format.sampleRate);
        info.bitsPerSample = quint32(format.bitsPerSample);
        info.frameCount = quint32(recordedFrames);
        if (!WriteWavHeader(*record, info) || !record->commit())
            error.Set(QStringLiteral("Cannot write %1: %2").arg(record->TargetName(), record->errorString()));
        record.reset();
    }
}
