/*
 * Passes captured buffers to their owner's window and turns their raw PCM bytes into normalised
 * pairs of channel words. UnpackCaptureFrames checks the format and the room on both sides first,
 * then picks one loop compiled for the sample size. That loop and NormalisedSample share the same
 * per-sample conversion, so a single sample and a whole block agree.
 */
#include "framework/Captureblock.h"

#include "dsp/Wavfile.h"
#include "framework/Ixomessages.h"

#include <algorithm>

void CaptureBlockCallback(WAVEHDR *header, TMessageTarget *owner)
{
    if (owner)
        SendMessage(owner->Handle(), WM_AUDIO_DATA, 0, qintptr(header));
}

namespace {

// NormalisedSample for a known depth, where the caller's loop can keep it inline.
template <int Bytes> inline qint32 Normalised(const uchar *sample)
{
    qint64 word;
    if constexpr (Bytes == 1) {
        // One-byte samples are unsigned around 128: 0 becomes -128 x 2^24, 128 becomes 0 and 255
        // becomes 127 x 2^24.
        word = qint64(int(sample[0]) - 128) * (qint64(1) << 24);
    } else if constexpr (Bytes == 2) {
        // The rounded s 65536 / 32767 without a division: 65536 = 2 x 32767 + 2, so it is 2 s
        // plus the rounded 2 s / 32767, a step away from zero from |s| = 8192 on and a second one
        // from 24576 on. The stream's commonest depth converts as fast as it is copied.
        const int s = qint16(quint16(sample[0] | (sample[1] << 8)));
        const int size = s < 0 ? -s : s;
        const int steps = int(size >= 8192) + int(size >= 24576);
        // For s = 10000 this is 20000 + 1 = 20001, and for 32767 it is 65534 + 2 = 65536.
        return 2 * s + (s < 0 ? -steps : steps);
    } else if constexpr (Bytes == 3) {
        // Three bytes carry no sign of their own in 32 bits, so bit 23 is tested: FF FF FF reads
        // as 16777215, less 16777216 gives -1, and the word is -256.
        qint32 v = qint32(quint32(sample[0]) | (quint32(sample[1]) << 8) | (quint32(sample[2]) << 16));
        if (v & 0x800000)
            v -= 0x1000000;
        word = qint64(v) * (qint64(1) << 8);
    } else {
        word = qint32(quint32(sample[0]) | (quint32(sample[1]) << 8) | (quint32(sample[2]) << 16) |
                      (quint32(sample[3]) << 24));
    }
    return NormalisedSampleWord(word);
}

// The sample size is a template parameter, so it is settled once per block instead of once per
// sample. The caller guarantees the bytes read and room for two words per frame.
template <int Bytes>
void Unpack(const uchar *data, std::size_t frameBytes, std::size_t second, int frames, qint32 *out)
{
    for (int k = 0; k < frames; ++k) {
        const uchar *frame = data + std::size_t(k) * frameBytes;
        out[2 * std::size_t(k)] = Normalised<Bytes>(frame);
        out[2 * std::size_t(k) + 1] = Normalised<Bytes>(frame + second);
    }
}

}  // namespace

qint32 NormalisedSample(const uchar *sample, int bytes)
{
    switch (bytes) {
    case 1:
        return Normalised<1>(sample);
    case 2:
        return Normalised<2>(sample);
    case 3:
        return Normalised<3>(sample);
    case 4:
        return Normalised<4>(sample);
    default:
        return 0;
    }
}

int UnpackCaptureFrames(const WAVEHDR &header, int bitsPerSample, int channels, int frames, std::span<qint32> out)
{
    // Every check precedes the first write, which is what keeps out untouched on a refusal.
    if (bitsPerSample != 8 && bitsPerSample != 16 && bitsPerSample != 24 && bitsPerSample != 32)
        return 0;
    if (channels < 1 || frames < 1 || !header.lpData || out.size() < 2 * std::size_t(frames))
        return 0;
    const int bytes = bitsPerSample / 8;
    const std::size_t frameBytes = std::size_t(bytes) * std::size_t(channels);
    // The smaller count wins, so a recorded size beyond the buffer cannot lead to reading past its
    // end.
    const std::size_t recorded = std::min(header.dwBytesRecorded, header.dwBufferLength);
    // Whole frames are counted by division: 4096 bytes of 16-bit stereo hold 1024 frames, so a
    // request for 1025 is refused outright, not shortened.
    if (recorded / frameBytes < std::size_t(frames))
        return 0;
    const auto *data = reinterpret_cast<const uchar *>(header.lpData);
    // With an offset of 0 channel B reads the same bytes as A. Channels after the second are
    // stepped over by frameBytes.
    const std::size_t second = channels > 1 ? std::size_t(bytes) : 0;
    switch (bytes) {
    case 1:
        Unpack<1>(data, frameBytes, second, frames, out.data());
        break;
    case 2:
        Unpack<2>(data, frameBytes, second, frames, out.data());
        break;
    case 3:
        Unpack<3>(data, frameBytes, second, frames, out.data());
        break;
    default:
        Unpack<4>(data, frameBytes, second, frames, out.data());
        break;
    }
    return frames;
}
