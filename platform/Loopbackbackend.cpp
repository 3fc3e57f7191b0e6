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
// The paced clock's device buffer, in seconds of the streams' time: after a stall the clock runs
// at most this much at once, as a device whose buffer overran would deliver.
constexpr double DeviceBufferSeconds = 0.1;
constexpr auto Tick = std::chrono::milliseconds(2);  // paced clock
constexpr auto IdlePoll = std::chrono::milliseconds(50);
// How far the frames of one step spread beyond the step's time: every frame of every stream is
// stamped at its share of it, so what happened in a step (a gap that began, an input header that
// came back) is ordered frame by frame, and the next step's frames come after all of them.
constexpr auto StepSpread = std::chrono::microseconds(10);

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
    syncConverters();
    ++changes;
    if (!clockThread.joinable()) {
        quit = false;
        clockThread = std::thread([this] { run(); });
    }
    wake.notify_all();
    return MMSYSERR_NOERROR;
}

void TLoopback::HoldClose(bool hold)
{
    {
        std::lock_guard lock(holdMutex);
        closeHeld = hold;
    }
    holdChanged.notify_all();
}

int TLoopback::HeldCloses()
{
    std::lock_guard lock(holdMutex);
    return heldCloses;
}

void TLoopback::Detach(TWaveStream *stream)
{
    {
        std::unique_lock lock(holdMutex);
        if (closeHeld) {
            ++heldCloses;
            holdChanged.wait(lock, [this] { return !closeHeld; });
            --heldCloses;
        }
    }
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
        syncConverters();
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

bool TLoopback::listening(quint32 rate) const
{
    const auto to = groups.find(rate);
    return to != groups.end() && !to->second.inputs.empty();
}

void TLoopback::syncConverters()
{
    for (auto c = converters.begin(); c != converters.end();) {
        const auto from = groups.find(c->first.first);
        const bool playing = from != groups.end() && !from->second.outputs.empty();
        if (playing && listening(c->first.second)) {
            ++c;
            continue;
        }
        // The source went (its play ended): the rest of it is still on the way to the listeners.
        if (listening(c->first.second)) {
            c->second->Finish();
            draining.emplace_back(c->first.second, std::move(c->second));
        }
        c = converters.erase(c);
    }
    std::erase_if(draining, [&](const auto &d) { return !listening(d.first) || d.second->Queued() == 0; });
    for (const auto &[fromRate, from] : groups) {
        if (from.outputs.empty())
            continue;
        for (const auto &[toRate, to] : groups) {
            if (toRate == fromRate || to.inputs.empty() || converters.count({fromRate, toRate}))
                continue;
            try {
                converters[{fromRate, toRate}] = std::make_unique<TRateConverter>(fromRate, toRate);
            } catch (const std::exception &e) {
                qWarning("Loopback: no conversion from %u to %u Hz: %s", fromRate, toRate, e.what());
            }
        }
    }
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
            std::chrono::milliseconds wait = IdlePoll;
            const bool progressed = stepFreeRunning(now, wait);
            last = now;
            pendingSeconds = 0;
            if (!progressed)
                wake.wait_for(lock, wait, [&] { return quit || changes != seen; });
            continue;
        }
        for (auto &entry : groups)
            for (auto *list : {&entry.second.outputs, &entry.second.inputs})
                for (Member &m : *list)
                    m.holding.reset();
        // A clock that fell behind (the machine stalled) catches up by one device buffer at most
        // and drops the rest of the time, as a device that overran would. Every stream skips that
        // time alike, so nothing played is cut; an input loses frames only where its owner had no
        // free buffer, and those are counted.
        const double elapsed = std::chrono::duration<double>(now - last).count() * clock.speed;
        last = now;
        pendingSeconds = std::min(pendingSeconds + elapsed, DeviceBufferSeconds);
        quint32 fastest = 0;
        for (const auto &entry : groups)
            fastest = std::max(fastest, entry.first);
        if (fastest > 0) {
            const double chunk = double(MaxChunk) / fastest;
            while (pendingSeconds > 0) {
                const double seconds = std::min(pendingSeconds, chunk);
                step(seconds);
                pendingSeconds -= seconds;
            }
        }
        pendingSeconds = 0;
        wake.wait_for(lock, Tick, [&] { return quit || (changes != seen && clock.freeRunning); });
    }
}

bool TLoopback::stepFreeRunning(SteadyTime now, std::chrono::milliseconds &wait)
{
    // The time line may run as far as the most limited stream allows: an output as far as it has
    // frames queued, an input as far as it has room.
    quint32 fastest = 0;
    for (const auto &entry : groups)
        fastest = std::max(fastest, entry.first);
    if (fastest == 0)
        return false;
    double seconds = double(MaxChunk) / fastest;
    std::map<quint32, qint64> limits;
    bool work = false;
    const auto look = [&](Group &g, Member &m, bool input) {
        // The serial first: a change after it makes the state seen here stale, never the key.
        const quint64 serial = m.stream->Serial();
        const bool running = m.stream->Running();
        const qint64 f = m.stream->Frames();
        std::optional<HoldState> hold;
        if (running && f > 0) {
            work = true;
            qint64 &limit = limits.try_emplace(g.rate, f).first->second;
            limit = std::min(limit, f);
            seconds = std::min(seconds, std::max(0.0, double(f) - g.due) / g.rate);
        } else if (running) {
            hold = HoldState{serial, 0};         // output running dry, input without a buffer
        } else if (input && f > 0) {
            hold = HoldState{serial, plays};     // buffers queued, start expected
        }
        if (hold && hold == m.passed)
            hold.reset();
        if (hold != m.holding) {
            m.holding = hold;
            m.heldSince = now;
        }
    };
    for (auto &entry : groups)
        for (Member &m : entry.second.outputs)
            look(entry.second, m, false);
    // Plays are counted by the streams themselves: an output given its next buffer right after
    // the last one came back may never be seen empty here. They are read after the outputs'
    // frames, so any frames this step is about to play have their play counted before the
    // waiting inputs are judged (a stream counts the play as it takes the frames).
    for (auto &entry : groups)
        for (Member &m : entry.second.outputs) {
            const quint64 p = m.stream->Plays();
            plays += p - m.plays;
            m.plays = p;
        }
    for (auto &entry : groups)
        for (Member &m : entry.second.inputs)
            look(entry.second, m, true);

    const std::chrono::milliseconds stall(clock.stallMs);
    bool holding = false, passed = false;
    for (auto &entry : groups) {
        for (auto *list : {&entry.second.outputs, &entry.second.inputs}) {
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
    }
    if (passed)
        return true;   // step again at once with the streams passed over
    if (holding || !work)
        return false;
    step(seconds, limits);
    return true;
}

void TLoopback::step(double seconds, const std::map<quint32, qint64> &limits)
{
    bool any = false;
    for (auto &[rate, g] : groups) {
        const double due = g.due + seconds * rate;
        // A hair over a whole frame is that frame: the limit a stream set is met, not missed.
        qint64 n = qint64(std::floor(due + 1e-9));
        if (const auto limit = limits.find(rate); limit != limits.end())
            n = std::min(n, limit->second);
        n = std::clamp<qint64>(n, 0, 4 * MaxChunk);
        g.frames = int(n);
        g.due = std::max(0.0, due - double(n));
        any |= n > 0;
    }
    if (!any)
        return;
    const SteadyTime at = std::max(std::chrono::steady_clock::now(), lastStep + StepSpread + std::chrono::nanoseconds(1));
    lastStep = at;
    for (auto &entry : groups)
        pull(entry.second, at);
    for (auto &[key, converter] : converters) {
        const Group &from = groups.at(key.first);
        converter->Write(from.mixA.data(), from.mixB.data(), from.frames);
    }
    for (auto &entry : groups)
        deliver(entry.second, at);
    std::erase_if(draining, [](const auto &d) { return d.second->Queued() == 0; });
    // Only now do the outputs hear of what they played: every input has it. On the one time line
    // this also accounts for the outputs' time up to every input frame of the step.
    for (auto &entry : groups)
        for (Member &m : entry.second.outputs)
            m.stream->ReturnPlayed();
}

void TLoopback::pull(Group &g, SteadyTime at)
{
    const size_t n = size_t(g.frames);
    g.mixA.assign(n, 0.0);
    g.mixB.assign(n, 0.0);
    g.raw.resize(n * 8);  // the widest frame: two 32-bit samples
    if (n == 0)
        return;
    for (Member &m : g.outputs) {
        if (!m.stream->Running())
            continue;
        if (m.stream->Pull(g.raw.data(), g.frames, at, StepSpread) > 0) {
            const auto gains = m.stream->Gains();
            DecodeWaveFrames(g.raw.data(), m.stream->Format(), g.frames, gains[0], gains[1],
                             g.mixA.data(), g.mixB.data(), true);
        }
    }
}

void TLoopback::deliver(Group &g, SteadyTime at)
{
    const size_t n = size_t(g.frames);
    if (n == 0)
        return;
    // What outputs of other rates played reaches this rate's inputs through its device as well.
    for (auto &[key, converter] : converters)
        if (key.second == g.rate)
            converter->AddTo(g.mixA.data(), g.mixB.data(), g.frames);
    for (auto &[rate, converter] : draining)
        if (rate == g.rate)
            converter->AddTo(g.mixA.data(), g.mixB.data(), g.frames);
    g.outA.resize(n);
    g.outB.resize(n);
    if (!g.dut || g.dutGeneration != dutGeneration) {
        g.dut = std::make_unique<TLoopbackDutProcessor>(dut, double(g.rate));
        g.dutGeneration = dutGeneration;
    }
    g.dut->Process(g.mixA.data(), g.mixB.data(), g.outA.data(), g.outB.data(), g.frames);
    for (Member &m : g.inputs) {
        if (!m.stream->Running())
            continue;
        const auto gains = m.stream->Gains();
        EncodeWaveFrames(g.outA.data(), g.outB.data(), g.frames, gains[0], gains[1],
                         m.stream->Format(), g.raw.data());
        m.stream->Push(g.raw.data(), g.frames, 0, at, StepSpread);
    }
}
