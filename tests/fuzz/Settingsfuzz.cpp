// Fuzz entry of the settings file: any bytes are read without a fault, and what is read writes a
// file that reads again whole (no line passed over) and writes the very same bytes.
#include "platform/Registrytree.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    const QByteArray once = TRegistryTree::Parse(bytes).Serialize();
    TRegistryDamage damage;
    const QByteArray again = TRegistryTree::Parse(once, &damage).Serialize();
    if (damage.badLines != 0 || again != once)
        std::abort();
    return 0;
}
