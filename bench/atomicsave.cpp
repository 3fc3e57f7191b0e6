// What a save costs, now that every save reaches the disk before it is told as done (the sync of the
// file's bytes and of its folder). BM_SaveIntoACrowdedFolder: a small file saved again and again into
// a folder of 100 000 other files (the common folder a user keeps everything in), once the folder is
// known. BM_SaveOfSize: one save of a file of that many bytes (a results file, a set, a recording),
// where the flush grows with the bytes. BM_SettingsBurst: what one burst of the settings costs (an
// instrument saving its settings), which the store writes as one read-modify-write of a settings file
// of 2000 values under its lock. The folders are made in the current folder (a real disk; a
// temporary folder in memory would flush nothing).
#include "platform/Atomicfile.h"
#include "platform/Registrystore.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

QString BenchFolder()
{
    return QDir::current().filePath(QStringLiteral("atomicsave-XXXXXX"));
}

void BM_SaveIntoACrowdedFolder(benchmark::State &state)
{
    QTemporaryDir dir(BenchFolder());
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

void BM_SaveOfSize(benchmark::State &state)
{
    QTemporaryDir dir(BenchFolder());
    const QString file = dir.filePath(QStringLiteral("measurement.ixm"));
    const QByteArray bytes(qsizetype(state.range(0)), 'x');
    for (auto _ : state)
        if (!TAtomicFile::Write(file, bytes))
            state.SkipWithError("the save failed");
    state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_SaveOfSize)->Arg(1 << 10)->Arg(1 << 20)->Arg(16 << 20)->Unit(benchmark::kMillisecond);

void BM_SettingsBurst(benchmark::State &state)
{
    QTemporaryDir dir(BenchFolder());
    const QString file = dir.filePath(QStringLiteral("Ixo.reg"));
    TRegistryStore store(file);
    {
        TRegistryTree tree;
        for (int i = 0; i < 2000; ++i)
            tree.SetValue({"Software", "Fonexa", "Ixo", QStringLiteral("Form%1").arg(i / 40)},
                          QStringLiteral("Value%1").arg(i), TRegValue::FromDword(i));
        QFile out(file);
        if (!out.open(QIODevice::WriteOnly) || out.write(tree.Serialize()) < 0)
            state.SkipWithError("cannot make the settings file");
    }
    qint32 n = 0;
    for (auto _ : state)
        if (!store.WriteValue(QStringLiteral("Software\\Fonexa\\Ixo\\Form0"), QStringLiteral("Value1"),
                              TRegValue::FromDword(++n)))
            state.SkipWithError("the write failed");
}
BENCHMARK(BM_SettingsBurst)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
