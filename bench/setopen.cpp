// Opening a measurement set of 8 windows of one kind through the main frame, as the file commands
// open it: the time a window takes (made, filled from its record, brought up to date and painted
// once) and the memory it holds while open (heap bytes in use, Qt's images included). The set is made
// of what a fresh window of the kind saves, and for the analyzer also at its largest FFT size. These
// are the figures the set's opening cost (app/Instrumentfactory) is built on.
#include "app/Instrumentfactory.h"
#include "app/Instrumentrecords.h"
#include "app/Ixo_frm.h"
#include "app/Loadmeasurementset.h"
#include "app/Setfile.h"
#include "framework/Memdata.h"
#include "framework/Baseixoinstr_frm.h"
#include "platform/Modalui.h"
#include "platform/Registrystore.h"
#include "platform/Workerthread.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <malloc.h>

namespace {

TIxoForm *frame = nullptr;
constexpr int Windows = 8;

double HeapBytes()
{
    const struct mallinfo2 m = mallinfo2();
    return double(m.uordblks) + double(m.hblkhd);
}

void Settle()
{
    for (int i = 0; i < 3; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents);
}

enum class Load { Fresh, LargestFft, Overlays };

// Fresh: what a new window saves; LargestFft: the analyzer's record at its largest FFT size;
// Overlays: the record holding as many overlays as a window takes, of 100 000 points each.
void BM_OpenSet(benchmark::State &state, const InstrumentKind *row, Load load)
{
    TBaseIxoInstrumentForm *model = frame->CreateInstrument(QStringLiteral("Model"), row->kind, row->subkind);
    if (!model) {
        state.SkipWithError("not created");
        return;
    }
    std::optional<SetInstrument> record = InstrumentRecord(*model, true);
    frame->CloseMeasurementSet();
    if (!record) {
        state.SkipWithError("no record");
        return;
    }
    if (load == Load::LargestFft) {
        if (auto *analyzer = std::get_if<SetAnalyzerBlock>(&record->block))
            analyzer->FFTSize = 131072;
    }
    SetFile set;
    set.header.name = QStringLiteral("Bench");
    if (load == Load::Overlays) {
        set.header.saveMemoryData = 1;
        std::visit(
            [](auto &block) {
                if constexpr (requires { block.overlays; }) {
                    SetOverlay overlay;
                    overlay.name = QStringLiteral("Kept");
                    overlay.trace1 = {1, 0, 255, 1};
                    for (int i = 0; i < 100000; ++i)
                        overlay.points.push_back({float(i + 1), float(i % 7), float(i % 5)});
                    block.overlays.assign(MaxMemoryOverlays, overlay);
                }
            },
            record->block);
    }
    const int windows = row->kind == 100 ? 1 : Windows;
    for (int i = 0; i < windows; ++i) {
        record->Name = QStringLiteral("W%1").arg(i);
        set.instruments.push_back(*record);
    }
    const double fileBytes = double(Encode(set).size()) / windows;
    double seconds = 0, bytes = 0;
    for (auto _ : state) {
        Settle();
        malloc_trim(0);
        const double before = HeapBytes();
        QElapsedTimer timer;
        timer.start();
        OpenDecodedSet(*frame, set, QStringLiteral("bench.ixm"));
        Settle();
        seconds += timer.nsecsElapsed() / 1e9;
        bytes += HeapBytes() - before;
        state.PauseTiming();
        frame->CloseMeasurementSet();
        Settle();
        state.ResumeTiming();
    }
    const double opened = double(state.iterations()) * windows;
    state.counters["ms_per_window"] = seconds * 1e3 / opened;
    state.counters["MB_per_window"] = bytes / opened / 1e6;
    state.counters["file_MB_per_window"] = fileBytes / 1e6;
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("IXO_AUDIO", "loopback");
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    QTemporaryDir dir;
    TRegistryStore::SetRegistryFile(dir.filePath(QStringLiteral("Ixo.reg")));
    SetModalUi(std::make_unique<TScriptedModalUi>());
    frame = new TIxoForm;
    frame->show();
    for (const InstrumentKind &row : InstrumentKinds()) {
        const std::string name = std::string(row.action);
        auto add = [&](const std::string &title, Load load) {
            benchmark::RegisterBenchmark(title.c_str(), BM_OpenSet, &row, load)->Unit(benchmark::kMillisecond)->Iterations(3);
        };
        add(name, Load::Fresh);
        if (row.kind == 3)
            add(name + "/fft131072", Load::LargestFft);
        if (row.kind <= 3)
            add(name + "/overlays", Load::Overlays);
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    frame->CloseMeasurementSet();
    delete frame;
    TWorkerThread::WaitForClosingThreads();
    return 0;
}
