// The sound-card path on a private JACK server (dummy driver, 48 kHz, 1024-frame periods), its
// output ports connected to its input ports:
// - BM_OutputToInputLatency: from waveOutWrite of a click to the input buffer that holds it
//   (256-frame input buffers), in wall-clock time, and in frames of the input stream between the
//   write and the click.
// - BM_AnalyzerCpu: the process CPU time per second of audio while the narrowband analyzer (4096
//   points, its plot drawn) measures a tone the signal generator thread plays on the server; the
//   generator's own share is small. The dummy driver runs in real time, so a second of wall-clock
//   time is a second of audio.
// Without jackd (tools/setup.sh installs it) both report an error and measure nothing.
#include "audio/Siggenthread.h"
#include "dsp/Mset.h"
#include "framework/Ixomessages.h"
#include "instruments/analyzer/Analyzer_frm.h"
#include "platform/Guirequests.h"
#include "platform/Messages.h"
#include "platform/Modalui.h"
#include "platform/Registrystore.h"
#include "platform/Wavedevice.h"
#include "platform/Workerthread.h"
#include "settings/Config.h"
#include "tests/instruments/test_instrumentframe.h"
#include "tests/platform/Jackserver.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstring>
#include <ctime>
#include <memory>
#include <vector>

namespace {

// The server object is built on first use and never deleted, so no destructor runs at exit. The
// process it started ends through the explicit Stop() in main.
TJackServer &Server()
{
    static TJackServer *server = new TJackServer;
    return *server;
}

// The server's device in one direction, -1 when it cannot be had; error says why.
int JackDevice(bool input, std::string &error)
{
    if (!Server().Start()) {
        error = "No JACK server: " + Server().Error().toStdString();
        return -1;
    }
    SetAudioBackends(AllBackends);
    const UINT count = input ? waveInGetNumDevs() : waveOutGetNumDevs();
    // Inputs and outputs are numbered separately, so one device name can have a different index in
    // each direction. The index found here is the id that waveInOpen or waveOutOpen takes.
    for (UINT i = 0; i < count; ++i) {
        WAVEINCAPS ic;
        WAVEOUTCAPS oc;
        // The name is compared only after a successful query, as only then is the capability
        // structure known to be filled in.
        const bool ok = input ? waveInGetDevCaps(i, &ic) == MMSYSERR_NOERROR : waveOutGetDevCaps(i, &oc) == MMSYSERR_NOERROR;
        if (ok && !std::strcmp(input ? ic.szPname : oc.szPname, TJackServer::DeviceName))
            return int(i);
    }
    error = "PortAudio lists no JACK device";
    return -1;
}

// This clock adds up the time of all threads of the process, so capture, analysis, drawing and the
// generator all count. 3 s and 250000000 ns give 3.25.
double ProcessCpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + t.tv_nsec * 1e-9;
}

// Waits for the next recorded or played buffer. Messages of other kinds don't end the wait or
// extend it: after 1500 ms of them, the next wait lasts at most 500 ms. False means the time ran
// out.
bool NextBuffer(Msg &m, int timeoutMs = 2000)
{
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < timeoutMs)
        if (MsgWaitForMessages(int(timeoutMs - clock.elapsed())) && PeekMessage(m)
            && (m.message == MM_WIM_DATA || m.message == MM_WOM_DONE))
            return true;
    return false;
}

void BM_OutputToInputLatency(benchmark::State &state)
{
    std::string error;
    // The output is looked up only once the input is found, so error keeps the reason of the first
    // failure.
    const int inputId = JackDevice(true, error), outputId = inputId < 0 ? -1 : JackDevice(false, error);
    if (outputId < 0) {
        state.SkipWithError(error.c_str());
        return;
    }
    WAVEFORMATEX f;
    f.wFormatTag = WAVE_FORMAT_PCM;
    f.nChannels = 2;
    f.nSamplesPerSec = TJackServer::Rate;
    f.wBitsPerSample = 16;
    f.nBlockAlign = 4;
    f.nAvgBytesPerSec = 4 * TJackServer::Rate;
    HWAVEIN in = 0;
    HWAVEOUT out = 0;
    // Both streams report finished buffers as messages to this thread, which NextBuffer collects.
    waveInOpen(&in, UINT(inputId), &f, CurrentThreadId(), 0, CALLBACK_THREAD);
    waveOutOpen(&out, UINT(outputId), &f, CurrentThreadId(), 0, CALLBACK_THREAD);
    // The ports can be connected only now, since a JACK client's ports exist only while it is
    // open. An empty string means success.
    if (!in || !out || !Server().ConnectOutputsToInputs().isEmpty()) {
        state.SkipWithError("the JACK streams did not open and connect");
        return;
    }
    constexpr int InputFrames = 256;
    // 16 buffers of 256 frames queue 4096 frames, about 85 ms at 48 kHz. Neither vector may be
    // resized while the device holds pointers into them.
    std::vector<std::vector<qint16>> recData(16, std::vector<qint16>(2 * InputFrames));
    std::vector<WAVEHDR> rec(recData.size());
    for (size_t i = 0; i < rec.size(); ++i) {
        rec[i].lpData = reinterpret_cast<char *>(recData[i].data());
        rec[i].dwBufferLength = 4 * InputFrames;
        waveInPrepareHeader(in, &rec[i]);
        waveInAddBuffer(in, &rec[i]);
    }
    waveInStart(in);
    std::vector<qint16> click(2 * 1024, 0);
    // Only the first of 1024 frames sounds, at half of full scale. The silence after it keeps one
    // write from giving two clicks.
    click[0] = click[1] = 16384;
    WAVEHDR clickHeader;
    clickHeader.lpData = reinterpret_cast<char *>(click.data());
    clickHeader.dwBufferLength = quint32(click.size() * 2);
    waveOutPrepareHeader(out, &clickHeader);

    double frames = 0, delivered = 0;   // input frames handed back so far
    for (auto _ : state) {
        MMTIME written;
        QElapsedTimer clock;
        clock.start();
        waveOutWrite(out, &clickHeader);
        // The position is read right after the write, so it marks the input frame from which the
        // delay is counted.
        waveInGetPosition(in, &written);
        bool heard = false, played = false;
        Msg m;
        // Both events are awaited because the next iteration writes the same header again, which
        // must first have come back from the device.
        while ((!heard || !played) && NextBuffer(m)) {
            auto *h = reinterpret_cast<WAVEHDR *>(quintptr(m.lParam));
            if (m.message == MM_WOM_DONE) {
                played = true;
                continue;
            }
            const auto *s = reinterpret_cast<const qint16 *>(h->lpData);
            // A frame is 4 bytes, and only the left channel is searched. The threshold of 8192 is
            // half the click's height, and the search ends at the first frame above it.
            for (quint32 i = 0; !heard && i < h->dwBytesRecorded / 4; ++i)
                if (s[2 * i] > 8192) {
                    heard = true;
                    state.SetIterationTime(double(clock.nsecsElapsed()) * 1e-9);
                    // Here delivered is still the stream position of this buffer's first frame.
                    // With 5120 frames delivered, the click at i = 40 and the write at 2000, the
                    // delay is 3160 frames, or 65.8 ms.
                    frames += delivered + i - double(written.sample);
                }
            // Buffers without a click count too, and the total runs on across iterations. Skipping
            // one would shift every later delay by its length.
            delivered += h->dwBytesRecorded / 4;
            waveInAddBuffer(in, h);
        }
        if (!heard) {
            state.SkipWithError("the click did not come back");
            break;
        }
    }
    // frames holds the sum over all clicks; kAvgIterations divides it by the number of iterations.
    state.counters["frames"] = benchmark::Counter(frames, benchmark::Counter::kAvgIterations);
    // The reset hands back the buffers still queued, which waveInClose requires. The sample
    // vectors outlive both calls.
    waveInReset(in);
    waveInClose(in);
    waveOutClose(out);
    SetAudioBackends(LoopbackOnly);
}
BENCHMARK(BM_OutputToInputLatency)->UseManualTime()->Iterations(20)->Unit(benchmark::kMillisecond);

void BM_AnalyzerCpu(benchmark::State &state)
{
    std::string error;
    const int inputId = JackDevice(true, error), outputId = inputId < 0 ? -1 : JackDevice(false, error);
    if (outputId < 0) {
        state.SkipWithError(error.c_str());
        return;
    }
    QTemporaryDir dir;
    // Settings go to a temporary file, which must be set before the Config writes below.
    TRegistryStore::SetRegistryFile(dir.filePath(QStringLiteral("Ixo.reg")));
    auto previousUi = SetModalUi(std::make_unique<TScriptedModalUi>());
    Config().WriteInteger(QStringLiteral("Devices"), QStringLiteral("SamplingFrequency"), 1);
    Config().WriteString(QStringLiteral("Devices"), QStringLiteral("RecordDeviceName"),
                         QString::fromLatin1(TJackServer::DeviceName));
    {
        streamdata out;
        out.deviceId = outputId;
        out.sampleRate = TJackServer::Rate;
        out.bitsPerSample = 16;
        out.channels = 2;
        out.lastBuffer = 3;
        out.bufferSize = 1024;
        auto generator = std::make_shared<TSignalGeneratorThread>(true, out, QString());
        generator->SignalClass = 10;
        generator->SignalType = 0;
        generator->level = -20;
        generator->ChAFrequency = 1000;
        generator->ChBFrequency = 1000;
        generator->Start();
        auto frame = std::make_unique<TInstrumentTestFrame>();
        mset set;
        auto *a = new TAnalyzerForm(frame.get(), nullptr, 3, 1, QStringLiteral("Analyzer1"), &set);
        Perform(a->Handle(), WM_INSTRUMENT_START, 0, 0);
        // The analyzer has to be started first, so that its input ports are there to be connected.
        if (!a->IsRunning() || !Server().ConnectOutputsToInputs().isEmpty()) {
            state.SkipWithError("the analyzer did not start on the JACK server");
        } else {
            // Runs the GUI work on this thread for the given time. A plain sleep would leave the
            // requests of the other threads and the plot's painting waiting.
            auto serve = [](qint64 ms) {
                QElapsedTimer clock;
                clock.start();
                while (clock.elapsed() < ms) {
                    ServeGuiRequests(1);
                    QCoreApplication::processEvents();
                }
            };
            // Lets the start-up work pass before the first measured second.
            serve(300);
            double cpu = 0, audio = 0;
            for (auto _ : state) {
                const double before = ProcessCpuSeconds();
                QElapsedTimer clock;
                clock.start();
                serve(1000);
                const double used = ProcessCpuSeconds() - before;
                // The reported time is processor time, not elapsed time.
                state.SetIterationTime(used);
                cpu += used;
                audio += double(clock.nsecsElapsed()) * 1e-9;
            }
            // Dividing by the measured time allows for serve() overrunning its second: 0.6 s of
            // processor time over 5 s of audio gives 0.12.
            state.counters["cpu_per_audio_s"] = cpu / audio;
            Perform(a->Handle(), WM_INSTRUMENT_STOP, 0, 0);
        }
        // This also runs when the analyzer failed to start, as the generator is already playing by
        // then.
        PostThreadMessage(generator->ThreadID(), WM_QUIT, 0, 0);
        generator->WaitFor();
        // The frame is destroyed explicitly because set, declared after it, would otherwise go
        // first, while the analyzer was given a pointer to it.
        frame.reset();
    }
    SetModalUi(std::move(previousUi));
    TRegistryStore::SetRegistryFile(QString());
    SetAudioBackends(LoopbackOnly);
}
BENCHMARK(BM_AnalyzerCpu)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char **argv)
{
    // Qt picks its platform when QApplication is constructed, so this comes first. A value already
    // set is kept.
    if (!std::getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    Server().Stop();
    TWorkerThread::WaitForClosingThreads();
    return 0;
}
