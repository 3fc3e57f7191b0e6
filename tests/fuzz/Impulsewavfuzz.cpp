// Fuzz entry of the impulse-response import: the bytes are the WAV file. Any bytes are read or
// refused without a fault and within bounded memory; a refusal says why and leaves the result
// alone; an accepted file gives a response of a power-of-two length of finite values at a rate the
// program measures at.
#include "dsp/Common.h"
#include "dsp/Impulsewav.h"

#include <QBuffer>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    QBuffer device(&bytes);
    device.open(QIODevice::ReadOnly);
    impulsewav out;
    out.frames = -7;
    QString why;
    if (!ReadImpulseWav(device, out, why)) {
        if (why.isEmpty() || out.frames != -7 || !out.response.empty())
            std::abort();
        return 0;
    }
    if (out.frames < 1 || out.frames > ImpulseWavMaxLength ||
        out.response.size() != std::bit_ceil(std::size_t(out.frames)))
        std::abort();
    if (std::find(DeviceSampleRates.begin(), DeviceSampleRates.end(), int(out.sampleRate)) == DeviceSampleRates.end())
        std::abort();
    for (const float v : out.response)
        if (!std::isfinite(v))
            std::abort();
    return 0;
}
