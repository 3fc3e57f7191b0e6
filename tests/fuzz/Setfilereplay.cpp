// Replays the fuzz entry without a fuzzer, so every compiler's test run covers it. Arguments: folders,
// whose files are fed to the entry as they are, and files that must be valid sets, which are fed whole
// and cut at every length; each cut must be refused.
#include "app/Setfile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cstdint>
#include <cstdio>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size);

namespace {

void Run(const QByteArray &bytes)
{
    LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t *>(bytes.constData()),
                           static_cast<std::size_t>(bytes.size()));
}

} // namespace

int main(int argc, char **argv)
{
    int inputs = 0;
    int failures = 0;
    for (int i = 1; i < argc; ++i) {
        const QString path = QString::fromLocal8Bit(argv[i]);
        const QFileInfo info(path);
        if (info.isDir()) {
            for (const QFileInfo &file : QDir(path).entryInfoList(QDir::Files, QDir::Name)) {
                QFile in(file.filePath());
                if (!in.open(QIODevice::ReadOnly)) {
                    std::fprintf(stderr, "cannot read %s\n", qPrintable(file.filePath()));
                    ++failures;
                    continue;
                }
                Run(in.readAll());
                ++inputs;
            }
            continue;
        }
        QFile in(path);
        if (!in.open(QIODevice::ReadOnly)) {
            std::fprintf(stderr, "cannot read %s\n", qPrintable(path));
            ++failures;
            continue;
        }
        const QByteArray whole = in.readAll();
        if (std::holds_alternative<SetFileError>(Decode(whole))) {
            std::fprintf(stderr, "%s is refused\n", qPrintable(path));
            ++failures;
        }
        for (qsizetype size = 0; size <= whole.size(); ++size) {
            const QByteArray cut = whole.first(size);
            Run(cut);
            ++inputs;
            if (size < whole.size() && !std::holds_alternative<SetFileError>(Decode(cut))) {
                std::fprintf(stderr, "%s cut at %lld is accepted\n", qPrintable(path),
                             static_cast<long long>(size));
                ++failures;
            }
        }
    }
    std::printf("%d inputs, %d failures\n", inputs, failures);
    return failures == 0 && inputs > 0 ? 0 : 1;
}
