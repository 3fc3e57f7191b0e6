// Fuzz entry of the measurement-set reader: any bytes are decoded or refused without a fault, and a set
// that is accepted encodes to bytes that decode again to a set with the very same encoding.
#include "app/Setfile.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const auto result = Decode(QByteArrayView(data, static_cast<qsizetype>(size)));
    if (const auto *set = std::get_if<SetFile>(&result)) {
        const QByteArray once = Encode(*set);
        const auto again = Decode(once);
        if (!std::holds_alternative<SetFile>(again) || Encode(std::get<SetFile>(again)) != once)
            std::abort();
    }
    return 0;
}
