// The settings file with 100 000 values: BM_SettingsLoad reads it into a fresh store (what the first
// setting read of a start does), BM_SettingsSave changes one value (a whole read-modify-write of the
// file under its lock, written atomically). Layout 0 puts the values in 1000 keys of 100, layout 1
// all in one key, layout 2 one value in each of 100 000 keys of one parent.
#include "platform/Registrystore.h"

#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

constexpr int Values = 100000;

QString MakeFile(const QTemporaryDir &dir, int layout)
{
    const QString file = dir.filePath(QStringLiteral("Ixo%1.reg").arg(layout));
    TRegistryTree tree;
    for (int i = 0; i < Values; ++i) {
        const int key = layout == 0 ? i / 100 : layout == 1 ? 0 : i;
        tree.SetValue({"Software", "Fonexa", "Ixo", QStringLiteral("Key%1").arg(key)}, QStringLiteral("Value%1").arg(i),
                      i % 2 ? TRegValue::FromDword(i) : TRegValue::FromText(QStringLiteral("text %1").arg(i)));
    }
    QFile out(file);
    if (!out.open(QIODevice::WriteOnly) || out.write(tree.Serialize()) < 0)
        return QString();
    return file;
}

void BM_SettingsLoad(benchmark::State &state)
{
    QTemporaryDir dir;
    const QString file = MakeFile(dir, int(state.range(0)));
    for (auto _ : state) {
        TRegistryStore store(file);
        benchmark::DoNotOptimize(store.ReadValue(QStringLiteral("Software\\Fonexa\\Ixo\\Key0"), QStringLiteral("Value1")));
    }
    state.SetItemsProcessed(state.iterations() * Values);
}
BENCHMARK(BM_SettingsLoad)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

void BM_SettingsSave(benchmark::State &state)
{
    QTemporaryDir dir;
    const QString file = MakeFile(dir, int(state.range(0)));
    TRegistryStore store(file);
    qint32 n = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(
            store.WriteValue(QStringLiteral("Software\\Fonexa\\Ixo\\Key0"), QStringLiteral("Value1"), TRegValue::FromDword(++n)));
    state.SetItemsProcessed(state.iterations() * Values);
}
BENCHMARK(BM_SettingsSave)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
