// Fuzz entry of the correction files: the first byte chooses the options, the rest is the file. Any
// bytes give a table without a fault: frequencies and levels of one length within the row limit,
// every value finite, and an empty table whenever the read failed.
#include "framework/Correctionfile.h"

#include <QBuffer>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size < 1)
        return 0;
    const int skip = data[0] & 3;
    const int separator = (data[0] >> 2) & 3;
    const int qualifier = ((data[0] >> 4) & 3) % 3;
    const int decimal = 1 + ((data[0] >> 6) & 1);  // never the locale's: one run is one result
    const bool report = data[0] >> 7;
    QByteArray text(reinterpret_cast<const char *>(data + 1), qsizetype(size - 1));
    QBuffer device(&text);
    device.open(QIODevice::ReadOnly);
    const correctiontable table = ReadCorrectionText(device, skip, separator, qualifier, decimal, report);
    if (table.frequencies.size() != table.levels.size() || table.frequencies.size() > MaxCorrectionRows)
        std::abort();
    if (table.failed && (!report || !table.frequencies.empty() || table.error.isEmpty()))
        std::abort();
    for (std::size_t i = 0; i < table.frequencies.size(); ++i)
        if (!std::isfinite(table.frequencies[i]) || !std::isfinite(table.levels[i]))
            std::abort();
    return 0;
}
