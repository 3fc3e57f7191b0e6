#pragma once
// The loopback back end: one input and one output device joined by a clock thread. Streams are
// grouped by sample rate; each group has its own mix and device under test, and every group runs
// on the one time line of the clock, so an output reaches inputs of another rate through a rate
// converter (Rateconverter.h) from its group's mix into theirs. The clock thread runs while any
// loopback stream is open and is the only thread that calls Pull and Push on loopback streams.
// Lock order: attach lock, then the engine lock, then a stream's lock.
#include "platform/Loopback.h"
#include "platform/Rateconverter.h"
#include "platform/Wavedevicebackend.h"

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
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
    void HoldClose(bool hold);
    int HeldCloses();

private:
    using SteadyTime = std::chrono::steady_clock::time_point;
    // What a stream keeps the free-running time line waiting in: its serial and, for an input
    // waiting for its start, the play count. A stall is timed, and a stream passed over, per
    // state, so a new state always gets the whole stall.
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
        double due = 0;                 // the fraction of a frame the time line ran beyond `frames`
        int frames = 0;                 // the current step's
        std::vector<double> mixA, mixB, outA, outB;
        std::vector<char> raw;
    };

    TLoopback();
    void run();
    bool stepFreeRunning(SteadyTime now, std::chrono::milliseconds &wait);
    // Runs `seconds` of the time line on every group in one step; a group limited to `limit`
    // frames (free running) never runs more.
    void step(double seconds, const std::map<quint32, qint64> &limits = {});
    void pull(Group &g, SteadyTime at);
    void deliver(Group &g, SteadyTime at);
    void syncConverters();  // engine lock held
    bool listening(quint32 rate) const;  // inputs at rate

    // The test hook that holds every Detach (HoldLoopbackClose); no other lock is held meanwhile.
    std::mutex holdMutex;
    std::condition_variable holdChanged;
    bool closeHeld = false;
    int heldCloses = 0;

    std::mutex attachMutex;
    std::mutex mutex;
    std::condition_variable wake;
    std::map<quint32, Group> groups;
    // From one rate to another: outputs of the first reach inputs of the second.
    std::map<std::pair<quint32, quint32>, std::unique_ptr<TRateConverter>> converters;
    // Converters whose source has no output any more, by destination rate: what they still hold
    // is heard to its end before they go.
    std::vector<std::pair<quint32, std::unique_ptr<TRateConverter>>> draining;
    std::thread clockThread;
    bool quit = false;
    quint64 changes = 0;
    quint64 plays = 0;                  // plays begun on any output
    double pendingSeconds = 0;          // paced clock: time due but not yet run
    SteadyTime lastStep{};              // the time of the last step (step)
    TLoopbackClock clock;
    LoopbackDut dut;
    quint64 dutGeneration = 1;
};
