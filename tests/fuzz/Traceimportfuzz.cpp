// Fuzz entry of the trace import: the first bytes choose the layout, the rest is the file. Any bytes
// are read or refused without a fault; an accepted file gives three arrays of one length, at least
// two points, every value finite.
#include "framework/Impexpreader.h"

#include <QBuffer>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size < 4)
        return 0;
    impexpdata layout;
    layout.fieldType = data[0] & 1 ? 1 : 0;
    layout.fieldSeparator = (data[0] >> 1) & 3;
    layout.separatorCount = (data[0] >> 3) & 3;
    layout.decimalSeparator = 1 + ((data[0] >> 5) & 1);  // never the locale's: one run is one result
    layout.header = (data[0] >> 6) & 1;
    layout.headerRows = data[1] & 7;
    layout.dataX = data[1] >> 3 & 1;
    layout.dataYa = data[1] >> 4 & 1;
    layout.dataYb = data[1] >> 5 & 1;
    layout.sizeX = data[2] & 15;
    layout.sizeYa = data[2] >> 4;
    layout.sizeYb = data[3] & 31;
    QByteArray text(reinterpret_cast<const char *>(data + 4), qsizetype(size - 4));
    QBuffer device(&text);
    device.open(QIODevice::ReadOnly);
    TImportedTrace trace;
    QString error;
    if (ReadTraceText(device, layout, trace, error)) {
        if (trace.x.size() < 2 || trace.a.size() != trace.x.size() || trace.b.size() != trace.x.size())
            std::abort();
        for (const auto *values : {&trace.x, &trace.a, &trace.b})
            for (float v : *values)
                if (!std::isfinite(v))
                    std::abort();
    } else if (error.isEmpty() || !trace.x.empty() || !trace.a.empty() || !trace.b.empty()) {
        std::abort();
    }
    return 0;
}
