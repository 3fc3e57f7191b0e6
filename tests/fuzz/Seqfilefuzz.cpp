// Fuzz entry of the sequence file: the bytes are the file. Any bytes give lines without a fault:
// never more than the count announces nor the limit, no more text than the file holds, an empty
// result for a count of 0 or less, and a file read whole encodes back to the same lines.
#include "sequencer/Seqfile.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    const SequenceFileContent content = DecodeSequenceFile(bytes);
    if (content.lines.size() > MaxSequenceFileLines)
        std::abort();
    if (content.count <= 0 ? !content.lines.isEmpty() : content.lines.size() > content.count)
        std::abort();
    if (content.error.isEmpty() != (content.count > 0 && content.lines.size() == content.count))
        std::abort();
    qsizetype text = 0;
    for (const QString &line : content.lines) {
        if (line.contains(QChar(u'\0')))
            std::abort();
        text += line.size();
    }
    if (text + 4 * content.lines.size() > bytes.size())
        std::abort();
    if (content.error.isEmpty() && DecodeSequenceFile(EncodeSequenceFile(content.lines)).lines != content.lines)
        std::abort();
    return 0;
}
