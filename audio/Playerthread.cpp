/*
 * Plays a WAV file by filling ring buffers from it and refilling each one the device hands back.
 * The constructor checks the format and sizes the buffers; Execute opens file and device, then
 * serves one message queue in which returned buffers, seeks, holds and the quit take turns.
 * FillBlock, AtEnd and Seek share position, dataEnd and finishing, while inDevice records which
 * headers the device holds, so the loop can tell when the last one has played. Execute ends
 * through Release, after an exception as well.
 */
#include "audio/Playerthread.h"

#include "platform/Ixoapplication.h"
#include "platform/Regularfile.h"

#include <algorithm>
#include <chrono>
#include <cstring>

// A refused argument sets the error and returns with the ring still empty; Execute finds Failed()
// and opens neither file nor device.
TPlayerThread::TPlayerThread(bool createSuspended, qint32 deviceId, qint32 lastBuffer,
                             qint32 minDivisor, const QString &fileName, const wavinfo &info,
                             const TPlayerLoop &loop, HWND owner)
    : TWorkerThread(createSuspended), info(info), deviceId(deviceId), owner(owner),
      fileName(fileName)
{
    loopMode = loop.loopMode;
    loopCount = loop.loopCount;

    // The file's own numbers are told, unsigned as the header holds them.
    if (info.sampleRate < 1 || info.sampleRate > MaxSampleRate) {
        error.Set(QStringLiteral("Unsupported sample rate: %1 Hz").arg(info.sampleRate));
        return;
    }
    if (info.channels < 1 || info.channels > MaxFileChannels) {
        error.Set(QStringLiteral("Unsupported channel count: %1").arg(info.channels));
        return;
    }
    streamdata sd;
    sd.sampleRate = qint32(info.sampleRate);
    sd.bitsPerSample = qint32(std::min<quint32>(info.bitsPerSample, 0x7FFFFFFF));
    sd.channels = qint32(info.channels);
    if (const QString bad = StreamFormatError(sd); !bad.isEmpty()) {
        error.Set(bad);
        return;
    }
    if (lastBuffer < 0 || lastBuffer >= MaxBuffers) {
        error.Set(QStringLiteral("Unsupported buffer count: %1 (1 to %2)")
                      .arg(qint64(lastBuffer) + 1).arg(MaxBuffers));
        return;
    }
    pcm = DeviceFormat(info);

    const qint64 bytesPerSample = sd.bitsPerSample / 8;
    fileFrameBytes = qint64(info.channels) * bytesPerSample;
    // At 44100 Hz with a minDivisor of 10 this is 4410 bytes per channel, so 2205 frames of 16
    // bits, and 8820 bytes for a stereo buffer. The minimum of one frame covers rates below the
    // divisor, where the division can give 0.
    framesPerBuffer = std::max<qint64>(1, BufferBytesPerChannel(info.sampleRate, minDivisor) /
                                              bytesPerSample);
    const quint32 bufferBytes = quint32(framesPerBuffer * pcm.nBlockAlign);
    ring.Assign(lastBuffer + 1, bufferBytes);
    // Left empty for one or two channels, which tells FillBlock to read straight into the device's
    // buffer.
    if (info.channels > 2)
        readBuffer.resize(size_t(framesPerBuffer * fileFrameBytes));
}

TPlayerThread::~TPlayerThread()
{
    if (device) {
        waveOutReset(device);
        waveOutClose(device);
    }
}

WAVEFORMATEX TPlayerThread::DeviceFormat(const wavinfo &info)
{
    // The device plays at most two channels; a file with more plays its first two.
    streamdata sd;
    sd.sampleRate = qint32(std::min<quint32>(info.sampleRate, 0x7FFFFFFF));
    sd.bitsPerSample = qint32(std::min<quint32>(info.bitsPerSample, 32));
    sd.channels = qint32(std::clamp<quint32>(info.channels, 1, 2));
    return PcmFormat(sd);
}

quint32 TPlayerThread::TotalSeconds(const wavinfo &info)
{
    if (info.channels == 0 || info.bitsPerSample == 0 || info.sampleRate == 0)
        return 0;
    // Whole frames first: dividing the bytes per channel by the sample size on its own would cut a
    // frame's worth off, and with it a second of a file that is a whole number of seconds long.
    const quint64 frameBytes = quint64(info.channels) * (info.bitsPerSample / 8);
    // A width under 8 bits makes frameBytes 0 and is told as 0 s. A part second at the end is cut:
    // 1000000 bytes at 4 per frame are 250000 frames, at 44100 Hz 5 s.
    return frameBytes == 0 ? 0 : quint32(info.dataBytes / frameBytes / info.sampleRate);
}

quint32 TPlayerThread::BufferBytesPerChannel(quint32 sampleRate, qint32 minDivisor)
{
    // A divisor of the rate makes whole buffers add up to whole seconds; rates without one
    // nearby (odd or prime rates) take the minimum divisor.
    const quint32 m = quint32(std::max(1, minDivisor));
    // With 44100 Hz and a minimum of 8, 8 leaves a remainder and 9 divides, giving 4900 bytes.
    for (quint32 n = m; n <= 2 * m; ++n)
        if (sampleRate % n == 0)
            return sampleRate / n;
    return sampleRate / m;
}

bool TPlayerThread::Failed() const
{
    return error.IsSet();
}

QString TPlayerThread::LastError() const
{
    return error.Text();
}

void TPlayerThread::Progress(quintptr w, qintptr l)
{
    if (owner)
        Perform(owner, ProgressMessage, w, l);
}

// The end of the sample data is reached: true when playing goes on from the data start.
bool TPlayerThread::AtEnd()
{
    // Without the test for data, an empty file set to repeat without limit would keep FillBlock
    // looping for ever, as it would read nothing and come back here.
    if (dataEnd > dataStart && loopMode == 1) {
        ++ends;
        const qint32 count = loopCount;
        // ends is counted before the test: with loopCount 2 the ends 1 and 2 start over and the
        // third finishes, three plays in all. A seek does not set the count back.
        if ((count <= 0 || ends <= count) && file->seek(dataStart)) {
            position = dataStart;
            return true;
        }
    }
    finishing = true;
    return false;
}

// Fills the header's buffer with the next frames of the file, the rest with silence; returns
// the frames of sample data it holds. Without a file the whole buffer is silence.
qint64 TPlayerThread::FillBlock(WAVEHDR &header)
{
    const int outFrameBytes = pcm.nBlockAlign;
    char *out = header.lpData;
    qint64 filled = 0;
    if (!file) {
        filled = framesPerBuffer;
        // 8-bit samples are unsigned with silence at 0x80. filled is already full, so nothing is
        // read below.
        std::memset(out, pcm.wBitsPerSample == 8 ? 0x80 : 0, header.dwBufferLength);
    }
    // A buffer may span the loop point: after AtEnd has gone back to the start, the same pass goes
    // on filling the rest from there, without a gap.
    while (filled < framesPerBuffer) {
        if (position >= dataEnd && !AtEnd())
            break;
        const qint64 wanted = std::min(framesPerBuffer - filled, (dataEnd - position) / fileFrameBytes);
        char *target = out + filled * outFrameBytes;
        qint64 got;
        if (readBuffer.empty()) {
            got = file->read(target, wanted * fileFrameBytes);
        } else {
            got = file->read(readBuffer.data(), wanted * fileFrameBytes);
            for (qint64 f = 0; f < std::max<qint64>(got, 0) / fileFrameBytes; ++f)
                std::memcpy(target + f * outFrameBytes, readBuffer.data() + f * fileFrameBytes,
                            size_t(outFrameBytes));
        }
        const qint64 frames = std::max<qint64>(got, 0) / fileFrameBytes;
        if (frames > 0) {
            // The start of the last frame, not its end: 1000 frames of 4 bytes read from 44 give
            // 4040, and position moves to 4044.
            readPosition = position + (frames - 1) * fileFrameBytes;
            position += frames * fileFrameBytes;
            filled += frames;
        }
        if (frames < wanted) {
            // The file is shorter than its header says: its data ends here.
            dataEnd = position;
            // The read may have taken part of a frame, so the file goes back to the last whole
            // one. If that fails, dataEnd at dataStart makes AtEnd finish instead of repeating.
            if (!file->seek(position))
                dataEnd = dataStart;
        }
    }
    std::memset(out + filled * outFrameBytes, pcm.wBitsPerSample == 8 ? 0x80 : 0,
                size_t((framesPerBuffer - filled) * outFrameBytes));
    header.dwBufferLength = quint32(framesPerBuffer * outFrameBytes);
    return filled;
}

bool TPlayerThread::Queue(WAVEHDR &header)
{
    if (const MMRESULT r = TOutputRing::Queue(device, header); r != MMSYSERR_NOERROR) {
        error.Set(QStringLiteral("The output device stopped (error %1)").arg(r));
        return false;
    }
    // Set after the device has accepted the header, so the loop does not wait for one that was not
    // queued. Callers pass headers of this ring, so the index is valid.
    inDevice[ring.IndexOf(&header)] = true;
    return true;
}

void TPlayerThread::Seek(qint64 seconds)
{
    waveOutReset(device);  // queued headers come back as MM_WOM_DONE and refill from here
    finishing = false;
    if (file) {
        // The cap on seconds keeps the product within 64 bits: at 1000000 Hz and 128 bytes per
        // frame it stays near 5.5e17. A second past the end lands on dataEnd.
        const qint64 offset = std::clamp<qint64>(seconds, 0, 0xFFFFFFFF) * qint64(info.sampleRate) * fileFrameBytes;
        position = std::min(dataStart + offset, dataEnd);
        if (!file->seek(position))
            dataEnd = position = dataStart;
        readPosition = position;
    }
}

void TPlayerThread::Execute()
{
    try {
        totalSeconds = TotalSeconds(info);
        bool stop = Failed();
        // With an empty name or "0" file stays null, and FillBlock supplies silence until a quit.
        if (!stop && !fileName.isEmpty() && fileName != QLatin1String("0")) {
            file = std::make_unique<QFile>(fileName);
            dataStart = info.dataOffset;
            dataEnd = dataStart + qint64(info.dataBytes) / fileFrameBytes * fileFrameBytes;
            const qint64 offset = std::min<qint64>(startOffset.load() / fileFrameBytes * fileFrameBytes,
                                                   dataEnd - dataStart);
            position = readPosition = dataStart + offset;
            QString why;
            if (!OpenRegularFile(*file, &why) || !file->seek(position)) {
                error.Set(QStringLiteral("Cannot open %1: %2").arg(fileName, file->isOpen() ? file->errorString() : why));
                stop = true;
            }
        }
        if (!stop) {
            const MMRESULT r = waveOutOpen(&device, UINT(deviceId), &pcm, ThreadID(), 0,
                                           CALLBACK_THREAD);
            // UINT(-1) is WAVE_MAPPER, which could open a default device, so a negative id is
            // refused whatever r says; Release closes what was opened.
            if (deviceId < 0 || r != MMSYSERR_NOERROR) {
                error.Set(QStringLiteral("Cannot open the output device %1 (error %2)")
                              .arg(deviceId).arg(deviceId < 0 ? MMSYSERR_BADDEVICEID : r));
                stop = true;
            }
        }
        const auto queueIdle = [&] {
            for (int i = 0; i < ring.Count() && !stop && !finishing; ++i)
                if (!inDevice[i] && FillBlock(ring[i]) > 0)
                    stop = !Queue(ring[i]);
        };
        const auto playing = [&] { return std::any_of(inDevice, inDevice + ring.Count(), [](bool b) { return b; }); };
        const auto playedOut = [&] { return finishing && !playing(); };
        using Clock = std::chrono::steady_clock;
        // Four buffers of 2205 frames at 44100 Hz last 200 ms, so the limit is 5400 ms.
        const auto timeout = std::chrono::milliseconds(
            DeviceTimeoutMs > 0 ? qint64(DeviceTimeoutMs)
                                : 5000 + 2 * 1000 * ring.Count() * framesPerBuffer / qint64(info.sampleRate));
        auto lastReturn = Clock::now();
        while (!stop) {
            Msg m;
            if (!PeekMessage(m)) {
                if (playing() && !held && Clock::now() - lastReturn > timeout) {
                    error.Set(QStringLiteral("The output device stopped playing"));
                    waveOutTellStopped(device);
                    break;
                }
                const auto pausedSince = Clock::now();
                if (!CheckPaused())
                    break;
                lastReturn += Clock::now() - pausedSince;  // a pause is not a dead device
                MsgWaitForMessages(WaitMs);
                continue;
            }
            switch (m.message) {
            case WM_QUIT:
                stop = true;
                break;
            case MM_WOM_OPEN:
                queueIdle();
                lastReturn = Clock::now();
                // A file without sample data queues nothing, so no MM_WOM_DONE would come to end
                // the loop.
                stop = stop || playedOut();
                break;
            case MM_WOM_DONE: {
                auto *header = reinterpret_cast<WAVEHDR *>(quintptr(m.lParam));
                const int index = ring.IndexOf(header);
                if (index < 0)
                    break;
                lastReturn = Clock::now();
                waveOutUnprepareHeader(device, header);
                inDevice[index] = false;
                Progress(totalSeconds, qintptr(readPosition));
                // After the end the rest plays out before the thread stops.
                if (!finishing && FillBlock(*header) > 0)
                    stop = !Queue(*header);
                stop = stop || playedOut();
                break;
            }
            case TM_PLAYER_SEEK:
                Seek(m.lParam);
                // Headers just reset still count as in the device until their MM_WOM_DONE arrives.
                // This queues those left idle because the end had been reached, for which no
                // message would come.
                queueIdle();
                if (held)
                    waveOutRestart(device);
                held = false;
                lastReturn = Clock::now();
                break;
            case TM_PLAYER_HOLD:
                // A held device keeps its buffers and position; the thread goes on serving
                // messages, so a seek or the quit is never kept waiting.
                if ((m.lParam != 0) != held) {
                    held = m.lParam != 0;
                    if (held)
                        waveOutPause(device);
                    else
                        waveOutRestart(device);
                }
                lastReturn = Clock::now();
                break;
            default:
                break;
            }
        }
    } catch (...) {
        error.Set(TIxoApplication::ExceptionText(std::current_exception()));
        // Release may throw in turn; its exception is dropped so that the throw below passes on
        // the first one, whose text is already set.
        try {
            Release();
        } catch (...) {
        }
        throw;
    }
    Release();
    ReturnValue = Failed() ? 1 : 0;
}

// Also runs when nothing was opened: Close does nothing on device 0, and the owner still gets the
// closing progress message.
void TPlayerThread::Release()
{
    file.reset();
    ring.Close(device);
    readPosition = 0;
    Progress(0, 0);
}
