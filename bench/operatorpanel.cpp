// The operator panel's TCP server as a line controller sees it, on one loopback connection:
// requests answered per second (BM_SequenceShow, a 20-line sequence) and the time from
// "Sequence.Start" to the cycle report for a sequence of 10 scripted instruments
// (BM_CycleReport; each instrument reports at once, so this is the panel's and the
// interpreter's own cost).
#include "platform/Guirequests.h"
#include "platform/Modalui.h"
#include "platform/Registrystore.h"
#include "platform/Workerthread.h"
#include "sequencer/Operatorpanel_frm.h"
#include "sequencer/Panelserver.h"
#include "tests/instruments/test_instrumentframe.h"
#include "tests/sequencer/Scriptedinstrument.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

struct Station {
    TInstrumentTestFrame frame;
    mset set;
    TOperatorPanelForm *panel = nullptr;
    QTcpSocket client;

    Station()
    {
        for (int i = 1; i <= 10; ++i) {
            auto *s = new TScriptedInstrument(&frame, QStringLiteral("S%1").arg(i), TScriptedInstrument::Kind::OneShot, nullptr);
            s->measureMs = 0;
            set.sequence.append(QStringLiteral("S%1.Start").arg(i));
        }
        for (int i = 0; i < 10; ++i)
            set.sequence.append(QStringLiteral("// note %1").arg(i));
        set.name = QStringLiteral("Bench");
        panel = new TOperatorPanelForm(&frame, nullptr, 100, 0, QStringLiteral("OperatorPanel"), &set);
        panel->settings.keepResults = 1; // the tree stays one cycle long
        QTcpServer probe;
        probe.listen(QHostAddress::LocalHost, 0);
        panel->settings.TcpIpServerPort = probe.serverPort();
        probe.close();
        panel->settings.serverEnabled = 1;
        panel->UpdateSettings(0);
        client.connectToHost(QHostAddress::LocalHost, quint16(panel->settings.TcpIpServerPort));
        ReadLine(); // the greeting
    }
    QByteArray ReadLine()
    {
        while (!client.canReadLine()) {
            ServeGuiRequests(0);
            QCoreApplication::processEvents(QEventLoop::AllEvents);
            client.waitForReadyRead(0);
        }
        return client.readLine();
    }
};

Station *station = nullptr;

void BM_SequenceShow(benchmark::State &state)
{
    for (auto _ : state) {
        station->client.write("Sequence.Show\n");
        station->client.flush();
        benchmark::DoNotOptimize(station->ReadLine());
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SequenceShow)->UseRealTime();

void BM_CycleReport(benchmark::State &state)
{
    for (auto _ : state) {
        station->client.write("Sequence.Start\n");
        station->client.flush();
        QByteArray line;
        do
            line = station->ReadLine();
        while (!line.contains("\"dataType\":2,"));
        benchmark::DoNotOptimize(line);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_CycleReport)->UseRealTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir dir;
    TRegistryStore::SetRegistryFile(dir.filePath(QStringLiteral("Ixo.reg")));
    SetModalUi(std::make_unique<TScriptedModalUi>());
    station = new Station;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    station->panel->Server().Stop();
    delete station;
    TWorkerThread::WaitForClosingThreads();
    return 0;
}
