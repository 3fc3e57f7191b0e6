// Fuzz entry of the device calibration file: the bytes are the file. Any bytes are decoded or refused
// without a fault; a file shorter than the layout is refused; decoded values encode to 238 bytes
// that decode and encode to the same bytes again; values the checks let pass are finite and within
// their ranges.
#include "framework/Calfile.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArrayView bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    const std::optional<calset> values = DecodeCalFile(bytes);
    if (!values) {
        if (size >= std::size_t(CalFileSize) && bytes.first(8) == QByteArrayView("FNX CAL\0", 8))
            std::abort();
        return 0;
    }
    if (size < std::size_t(CalFileSize))
        std::abort();
    // Compared as bytes: a NaN is never equal to itself.
    const QByteArray again = EncodeCalFile(*values);
    const std::optional<calset> back = DecodeCalFile(again);
    if (again.size() != CalFileSize || !back || EncodeCalFile(*back) != again)
        std::abort();
    if (!CalValuesProblem(*values).isEmpty())
        return 0;
    const calset &v = *values;
    for (const double x : {v.outputValue, v.outputReference, v.channelA.value, v.channelA.reference, v.channelB.value,
                           v.channelB.reference, v.differenceValue, v.microphoneSensitivity, v.microphoneGain})
        if (!std::isfinite(x) || std::fabs(x) > 1e6)
            std::abort();
    if (!(v.microphoneSensitivity > 0) || v.inputLevel < 0 || v.inputLevel > 65535)
        std::abort();
    for (const qint32 status : {v.outputStatus, v.channelA.status, v.channelB.status, v.differenceStatus})
        if (status != 0 && status != 1)
            std::abort();
    return 0;
}
