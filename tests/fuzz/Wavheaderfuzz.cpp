// Fuzz entry of the WAV header walk (the player reads every file through it): the first byte chooses
// whether float samples are taken, the rest is the file. Any bytes give a code without a fault and in
// a bounded number of reads; a refusal leaves the record alone; an accepted header describes sample
// data that lies within the file.
#include "dsp/Wavfile.h"

#include <QBuffer>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size < 1)
        return 0;
    const WavAccept accept = data[0] & 1 ? WavFloatAccepted : WavPcmOnly;
    QByteArray bytes(reinterpret_cast<const char *>(data + 1), qsizetype(size - 1));
    QBuffer device(&bytes);
    device.open(QIODevice::ReadOnly);
    wavinfo info;
    info.channels = 12345;
    const int code = ReadWavHeader(device, info, accept);
    if (code != 0) {
        if ((code != -1 && code != -3 && code != -5) || info.channels != 12345)
            std::abort();
        return 0;
    }
    const quint32 bits = info.bitsPerSample;
    if (info.channels < 1 || info.channels > 32767 || info.sampleRate < 1 ||
        (bits != 8 && bits != 16 && bits != 24 && bits != 32) || info.bytesPerSample != qint32(bits / 8))
        std::abort();
    if (info.formatTag != 1 && !(info.formatTag == 3 && accept == WavFloatAccepted && bits == 32))
        std::abort();
    const quint64 frameBytes = quint64(info.channels) * quint64(info.bytesPerSample);
    if (info.dataOffset < 20 || quint64(info.dataOffset) + info.dataBytes > quint64(bytes.size()) ||
        info.frameCount < 1 || quint64(info.frameCount) * frameBytes > info.dataBytes ||
        info.dataBytes - quint64(info.frameCount) * frameBytes >= frameBytes)
        std::abort();
    if (info.duration != double(info.frameCount / info.sampleRate))
        std::abort();
    return 0;
}
