#pragma once
// The loopback back end: one input and one output device joined by a clock thread. Streams are
// grouped by sample rate; each group has its own time line, mix and device under test. The clock
// thread runs while any loopback stream is open and is the only thread that calls Pull and Push
// on loopback streams. Lock order: attach lock, then the engine lock, then a stream's lock.
#include "platform/Loopback.h"
#include "platform/Wavedevicebackend.h"

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

class TLoopback : public TWaveBackend {
public:
    // The one instance; never destroyed, so it outlives every stream.
    static TLoopback &Instance();

    QList<TWaveDeviceInfo> Devices(bool input) override;
    MMRESULT Query(bool input, int index, const WAVEFORMATEX &format) override;
    MMRESULT Attach(bool input, int index, const std::shared_ptr<TWaveStream> &stream) override;
    void Detach(TWaveStream *stream) override;
    void Changed(TWaveStream *stream) override;

    void SetClock(const TLoopbackClock &clock);
    TLoopbackClock Clock();
    void SetDut(const LoopbackDut &dut);
    LoopbackDut Dut();

private:
    using SteadyTime = std::chrono::steady_clock::time_point;
    // What a stream keeps the free-running time line waiting in: its serial and, for an input
    // waiting for its start, the group's play count. A stall is timed, and a stream passed over,
    // per state, so a new state always gets the whole stall.
    struct HoldState {
        quint64 serial = 0;
        quint64 plays = 0;
        bool operator==(const HoldState &) const = default;
    };
    struct Member {
        std::shared_ptr<TWaveStream> stream;
        std::optional<HoldState> holding;   // at the last free-running step, since heldSince
        SteadyTime heldSince;
        std::optional<HoldState> passed;
        quint64 plays = 0;                  // output: the stream's plays already counted
    };
    struct Group {
        quint32 rate = 0;
        std::vector<Member> outputs, inputs;
        std::unique_ptr<TLoopbackDutProcessor> dut;
        quint64 dutGeneration = 0;
        double pendingFrames = 0;       // paced clock: frames due but not yet run
        quint64 plays = 0;              // plays begun on the group's outputs
        std::vector<double> mixA, mixB, outA, outB;
        std::vector<char> raw;
    };

    TLoopback();
    void run();
    bool stepFreeRunning(Group &g, SteadyTime now, std::chrono::milliseconds &wait);
    void process(Group &g, int frames);

    std::mutex attachMutex;
    std::mutex mutex;
    std::condition_variable wake;
    std::map<quint32, Group> groups;
    std::thread clockThread;
    bool quit = false;
    quint64 changes = 0;
    TLoopbackClock clock;
    LoopbackDut dut;
    quint64 dutGeneration = 1;
};
