// A small file saved again and again into a folder of 100 000 other files (the common folder a user
// keeps everything in): what one save costs once the folder is known.
#include "platform/Atomicfile.h"

#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

void BM_SaveIntoACrowdedFolder(benchmark::State &state)
{
    QTemporaryDir dir;
    for (int i = 0; i < int(state.range(0)); ++i) {
        QFile f(dir.filePath(QStringLiteral("other %1.txt").arg(i)));
        if (!f.open(QIODevice::WriteOnly))
            state.SkipWithError("cannot fill the folder");
    }
    const QString file = dir.filePath(QStringLiteral("results.txt"));
    for (auto _ : state)
        benchmark::DoNotOptimize(TAtomicFile::Write(file, "unit 7;\r"));
}
BENCHMARK(BM_SaveIntoACrowdedFolder)->Arg(0)->Arg(100000)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
