#include "framework/Captureblock.h"

#include "dsp/Wavfile.h"
#include "framework/Ixomessages.h"

#include <algorithm>

void CaptureBlockCallback(WAVEHDR *header, TMessageTarget *owner)
{
    if (owner)
        SendMessage(owner->Handle(), WM_AUDIO_DATA, 0, qintptr(header));
}

qint32 NormalisedSample(const uchar *sample, int bytes)
{
    qint64 word = 0;
    switch (bytes) {
    case 1:
        word = qint64(int(sample[0]) - 128) * (qint64(1) << 24);
        break;
    case 2:
        word = qint64(qint16(quint16(sample[0] | (sample[1] << 8)))) * (qint64(1) << 16);
        break;
    case 3: {
        qint32 v = qint32(quint32(sample[0]) | (quint32(sample[1]) << 8) | (quint32(sample[2]) << 16));
        if (v & 0x800000)
            v -= 0x1000000;
        word = qint64(v) * (qint64(1) << 8);
        break;
    }
    case 4:
        word = qint32(quint32(sample[0]) | (quint32(sample[1]) << 8) | (quint32(sample[2]) << 16) |
                      (quint32(sample[3]) << 24));
        break;
    default:
        return 0;
    }
    return NormalisedSampleWord(word);
}

int UnpackCaptureFrames(const WAVEHDR &header, int bitsPerSample, int channels, int frames, std::span<qint32> out)
{
    if (bitsPerSample != 8 && bitsPerSample != 16 && bitsPerSample != 24 && bitsPerSample != 32)
        return 0;
    if (channels < 1 || frames < 1 || !header.lpData || out.size() < 2 * std::size_t(frames))
        return 0;
    const int bytes = bitsPerSample / 8;
    const std::size_t frameBytes = std::size_t(bytes) * std::size_t(channels);
    const std::size_t recorded = std::min(header.dwBytesRecorded, header.dwBufferLength);
    if (recorded / frameBytes < std::size_t(frames))
        return 0;
    const auto *data = reinterpret_cast<const uchar *>(header.lpData);
    const std::size_t second = channels > 1 ? std::size_t(bytes) : 0;
    for (int k = 0; k < frames; ++k) {
        const uchar *frame = data + std::size_t(k) * frameBytes;
        out[2 * std::size_t(k)] = NormalisedSample(frame, bytes);
        out[2 * std::size_t(k) + 1] = NormalisedSample(frame + second, bytes);
    }
    return frames;
}
