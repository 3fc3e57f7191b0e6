#include "platform/Loopbackbackend.h"

#include "platform/Wavedevicesamples.h"
#include "platform/Wavedevicestream.h"

#include <QtDebug>

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace {

constexpr quint32 MinRate = 1000, MaxRate = 384000;
constexpr int MaxChunk = 4096;                    // frames per processing step
constexpr auto Tick = std::chrono::milliseconds(2);  // paced clock
constexpr auto IdlePoll = std::chrono::milliseconds(50);

LoopbackDut dutFromEnvironment()
{
    const QByteArray text = qgetenv("IXO_LOOPBACK_DUT");
    if (text.isEmpty())
        return {};
    QString error;
    if (const auto dut = ParseLoopbackDut(QString::fromLocal8Bit(text), &error))
        return *dut;
    qWarning("IXO_LOOPBACK_DUT ignored: %s", qPrintable(error));
    return {};
}

}  // namespace

TLoopback &TLoopback::Instance()
{
    static TLoopback *instance = new TLoopback;
    return *instance;
}

TLoopback::TLoopback() : dut(dutFromEnvironment()) {}

QList<TWaveDeviceInfo> TLoopback::Devices(bool)
{
    TWaveDeviceInfo info;
    info.name = LoopbackDeviceName();
    info.channels = 2;
    info.formats = 0xFFFFF;  // every standard rate, mono and stereo, 8 and 16 bits
    return {info};
}

MMRESULT TLoopback::Query(bool, int, const WAVEFORMATEX &format)
{
    if (format.nSamplesPerSec < MinRate || format.nSamplesPerSec > MaxRate)
        return WAVERR_BADFORMAT;
    return MMSYSERR_NOERROR;
}

MMRESULT TLoopback::Attach(bool input, int index, const std::shared_ptr<TWaveStream> &stream)
{
    if (const MMRESULT r = Query(input, index, stream->Format()))
        return r;
    std::lock_guard attach(attachMutex);
    std::lock_guard lock(mutex);
    Group &g = groups[stream->Format().nSamplesPerSec];
    g.rate = stream->Format().nSamplesPerSec;
    Member m;
    m.stream = stream;
    m.plays = stream->Plays();
    (input ? g.inputs : g.outputs).push_back(std::move(m));
    ++changes;
    if (!clockThread.joinable()) {
        quit = false;
        clockThread = std::thread([this] { run(); });
    }
    wake.notify_all();
    return MMSYSERR_NOERROR;
}

void TLoopback::Detach(TWaveStream *stream)
{
    std::lock_guard attach(attachMutex);
    bool stopClock = false;
    {
        std::lock_guard lock(mutex);
        for (auto it = groups.begin(); it != groups.end(); ++it) {
            Group &g = it->second;
            for (auto *list : {&g.outputs, &g.inputs})
                std::erase_if(*list, [&](const Member &m) { return m.stream.get() == stream; });
            if (g.outputs.empty() && g.inputs.empty()) {
                groups.erase(it);
                break;
            }
        }
        ++changes;
        if (groups.empty()) {
            quit = true;
            stopClock = true;
        }
        wake.notify_all();
    }
    if (stopClock && clockThread.joinable())
        clockThread.join();
}

void TLoopback::Changed(TWaveStream *)
{
    std::lock_guard lock(mutex);
    ++changes;
    wake.notify_all();
}

void TLoopback::SetClock(const TLoopbackClock &c)
{
    std::lock_guard lock(mutex);
    clock = c;
    if (!(clock.speed > 0) || !std::isfinite(clock.speed))
        clock.speed = 1.0;
    clock.stallMs = std::max(0, clock.stallMs);
    ++changes;
    wake.notify_all();
}

TLoopbackClock TLoopback::Clock()
{
    std::lock_guard lock(mutex);
    return clock;
}

void TLoopback::SetDut(const LoopbackDut &d)
{
    std::lock_guard lock(mutex);
    dut = d;
    ++dutGeneration;
    ++changes;
    wake.notify_all();
}

LoopbackDut TLoopback::Dut()
{
    std::lock_guard lock(mutex);
    return dut;
}

void TLoopback::run()
{
    std::unique_lock lock(mutex);
    auto last = std::chrono::steady_clock::now();
    while (!quit) {
        const auto now = std::chrono::steady_clock::now();
        const quint64 seen = changes;
        if (clock.freeRunning) {
            bool progressed = false;
            std::chrono::milliseconds wait = IdlePoll;
            for (auto &entry : groups)
                progressed |= stepFreeRunning(entry.second, now, wait);
            last = now;
            if (!progressed)
                wake.wait_for(lock, wait, [&] { return quit || changes != seen; });
            continue;
        }
        const double elapsed = std::chrono::duration<double>(now - last).count() * clock.speed;
        last = now;
        for (auto &entry : groups) {
            Group &g = entry.second;
            for (auto *list : {&g.outputs, &g.inputs})
                for (Member &m : *list)
                    m.holding.reset();
            // A clock that fell far behind (the machine stalled) drops the time, as a device
            // would overrun, instead of catching up in one burst.
            g.pendingFrames = std::min(g.pendingFrames + elapsed * g.rate, g.rate * 0.5 + MaxChunk);
            while (g.pendingFrames >= 1) {
                const int n = int(std::min<double>(MaxChunk, std::floor(g.pendingFrames)));
                process(g, n);
                g.pendingFrames -= n;
            }
        }
        wake.wait_for(lock, Tick, [&] { return quit || (changes != seen && clock.freeRunning); });
    }
}

bool TLoopback::stepFreeRunning(Group &g, SteadyTime now, std::chrono::milliseconds &wait)
{
    qint64 frames = MaxChunk;
    bool work = false;
    const auto step = [&](Member &m, bool input) {
        // The serial first: a change after it makes the state seen here stale, never the key.
        const quint64 serial = m.stream->Serial();
        const bool running = m.stream->Running();
        const qint64 f = m.stream->Frames();
        std::optional<HoldState> hold;
        if (running && f > 0) {
            work = true;
            frames = std::min(frames, f);
        } else if (running) {
            hold = HoldState{serial, 0};         // output running dry, input without a buffer
        } else if (input && f > 0) {
            hold = HoldState{serial, g.plays};   // buffers queued, start expected
        }
        if (hold && hold == m.passed)
            hold.reset();
        if (hold != m.holding) {
            m.holding = hold;
            m.heldSince = now;
        }
    };
    for (Member &m : g.outputs)
        step(m, false);
    // Plays are counted by the streams themselves: an output given its next buffer right after
    // the last one came back may never be seen empty here. They are read after the outputs'
    // frames, so any frames this step is about to play have their play counted before the
    // waiting inputs are judged (a stream counts the play as it takes the frames).
    for (Member &m : g.outputs) {
        const quint64 plays = m.stream->Plays();
        g.plays += plays - m.plays;
        m.plays = plays;
    }
    for (Member &m : g.inputs)
        step(m, true);

    const std::chrono::milliseconds stall(clock.stallMs);
    bool holding = false, passed = false;
    for (auto *list : {&g.outputs, &g.inputs}) {
        for (Member &m : *list) {
            if (!m.holding)
                continue;
            const auto held = std::chrono::duration_cast<std::chrono::milliseconds>(now - m.heldSince);
            if (held >= stall) {
                m.passed = m.holding;
                m.holding.reset();
                passed = true;
            } else {
                holding = true;
                wait = std::min(wait, std::max(std::chrono::milliseconds(1), stall - held));
            }
        }
    }
    if (passed)
        return true;   // step again at once with the streams passed over
    if (holding || !work)
        return false;
    process(g, int(frames));
    return true;
}

void TLoopback::process(Group &g, int frames)
{
    const size_t n = size_t(frames);
    g.mixA.assign(n, 0.0);
    g.mixB.assign(n, 0.0);
    g.outA.resize(n);
    g.outB.resize(n);
    g.raw.resize(n * 8);  // the widest frame: two 32-bit samples
    for (Member &m : g.outputs) {
        if (!m.stream->Running())
            continue;
        if (m.stream->Pull(g.raw.data(), frames) > 0) {
            const auto gains = m.stream->Gains();
            DecodeWaveFrames(g.raw.data(), m.stream->Format(), frames, gains[0], gains[1],
                             g.mixA.data(), g.mixB.data(), true);
        }
    }
    if (!g.dut || g.dutGeneration != dutGeneration) {
        g.dut = std::make_unique<TLoopbackDutProcessor>(dut, double(g.rate));
        g.dutGeneration = dutGeneration;
    }
    g.dut->Process(g.mixA.data(), g.mixB.data(), g.outA.data(), g.outB.data(), frames);
    for (Member &m : g.inputs) {
        if (!m.stream->Running())
            continue;
        const auto gains = m.stream->Gains();
        EncodeWaveFrames(g.outA.data(), g.outB.data(), frames, gains[0], gains[1],
                         m.stream->Format(), g.raw.data());
        m.stream->Push(g.raw.data(), frames);
    }
    for (Member &m : g.outputs)
        m.stream->ReturnPlayed();
}
