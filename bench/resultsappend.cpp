// One cycle's Export line appended to a results file that a line's stations have filled for months
// (400 000 lines, about 6 MB) beside the same append to a file of a few lines: what an append costs,
// and so how long the other stations wait for the file's lock meanwhile. And a station that writes a
// file for every unit ($SERNO$ in the file's name): each cycle's line starts a new file, in a folder
// of 1 000 and of 100 000 files.
#include "framework/Resultnode.h"
#include "sequencer/Sequencerthread.h"

#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

TResultNode Cycle()
{
    TResultNode cycle;
    cycle.text = QStringLiteral("Name: Woofer");
    cycle.Add(QStringLiteral("Manufacturer: Acme"), TResultNode::Information);
    cycle.Add(QStringLiteral("Model: W8"), TResultNode::Information);
    cycle.Add(QStringLiteral("Date/Time: 12/12/26 18:00:00"), TResultNode::Information);
    cycle.Add(QStringLiteral("Seq No: 1"), TResultNode::Information);
    cycle.Add(QStringLiteral("Ser No: A1"), TResultNode::Information);
    cycle.Add(QStringLiteral("Lot No: L1"), TResultNode::Information);
    TResultNode &analyzer = cycle.Add(QStringLiteral("Analyzer"), TResultNode::Passed);
    analyzer.Add(QStringLiteral("Limits: PASSED"), TResultNode::Passed);
    return cycle;
}

void BM_AppendAnExportLine(benchmark::State &state)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("results.txt"));
    {
        // Lines of 15 bytes, as in the station's file of 5.9 MB.
        QFile f(file);
        if (!f.open(QIODevice::WriteOnly))
            state.SkipWithError("cannot make the file");
        QByteArray lines;
        for (int i = 0; i < int(state.range(0)); ++i) {
            lines += "U" + QByteArray::number(1000000 + i) + ";PASSED;\r";
            if (lines.size() > (1 << 20)) {
                f.write(lines);
                lines.clear();
            }
        }
        f.write(lines);
    }
    // The folder may hold many other files (the common folder a user keeps everything in).
    for (int i = 0; i < int(state.range(1)); ++i) {
        QFile other(dir.filePath(QStringLiteral("other %1.txt").arg(i)));
        if (!other.open(QIODevice::WriteOnly))
            state.SkipWithError("cannot fill the folder");
    }
    const TResultNode cycle = Cycle();
    for (auto _ : state) {
        QString error;
        if (TSequencerThread::ExportResults(file, 0, 0, 0, &cycle, &error) != 0)
            state.SkipWithError(qPrintable(error));
    }
}
void BM_AppendAFilePerUnit(benchmark::State &state)
{
    QTemporaryDir dir;
    for (int i = 0; i < int(state.range(0)); ++i) {
        QFile other(dir.filePath(QStringLiteral("unit %1.txt").arg(i)));
        if (!other.open(QIODevice::WriteOnly))
            state.SkipWithError("cannot fill the folder");
    }
    const TResultNode cycle = Cycle();
    int unit = int(state.range(0));
    const auto append = [&] {
        QString error;
        if (TSequencerThread::ExportResults(dir.filePath(QStringLiteral("unit %1.txt").arg(unit++)), 0, 0, 0, &cycle, &error) != 0)
            state.SkipWithError(qPrintable(error));
    };
    // The station's first cycle of the run, once.
    append();
    for (auto _ : state)
        append();
}

BENCHMARK(BM_AppendAnExportLine)->Args({10, 0})->Args({400000, 0})->Args({10, 100000})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AppendAFilePerUnit)->Arg(1000)->Arg(100000)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
