#pragma once
// What the audio thread tests share: the loopback device running faster than real time, and
// waiting for worker threads while serving the end handlers they hand to this thread.
#include "audio/Streamdata.h"
#include "platform/Guirequests.h"
#include "platform/Loopback.h"
#include "platform/Workerthread.h"

#include <gtest/gtest.h>

#include <chrono>

// How long a wait for something the program does may last: a bound that only catches a hang, far
// beyond what a loaded machine takes, the sanitizer's unoptimised build included.
constexpr std::chrono::milliseconds HangLimit = std::chrono::seconds(60);

// True once done() holds; false when limit passes first. Serves GUI requests meanwhile, so the
// end handlers of the threads under test run.
template <typename Pred>
bool WaitUntil(Pred done, std::chrono::milliseconds limit = HangLimit)
{
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        ServeGuiRequests(1);
    }
    return true;
}

// True when the thread has ended within limit.
inline bool EndsWithin(TWorkerThread &t, std::chrono::milliseconds limit)
{
    WaitUntil([&] { return t.Finished(); }, limit);
    return t.Finished();
}

// Posts WM_QUIT to the thread and waits for it to end.
inline void Stop(TWorkerThread &t)
{
    PostThreadMessage(t.ThreadID(), WM_QUIT, 0, 0);
    t.WaitFor();
}

// Waits for a thread that should end by itself; stops it when it does not. True when it ended
// by itself within limit.
inline bool EndsByItself(TWorkerThread &t, std::chrono::milliseconds limit = HangLimit)
{
    const bool ended = WaitUntil([&] { return t.Finished(); }, limit);
    if (!ended)
        PostThreadMessage(t.ThreadID(), WM_QUIT, 0, 0);
    t.WaitFor();
    return ended;
}

// A stream record for a loopback device; buffers as streamdata leaves them.
inline streamdata LoopbackStream(qint32 deviceId, qint32 rate = 48000, qint32 bits = 16,
                                 qint32 channels = 2)
{
    streamdata s;
    s.deviceId = deviceId;
    s.sampleRate = rate;
    s.bitsPerSample = bits;
    s.channels = channels;
    return s;
}

// The loopback back end alone, free running with the given stall, and no device under test.
class LoopbackTest : public ::testing::Test {
protected:
    explicit LoopbackTest(int stallMs = 2000) : stallMs(stallMs) {}

    void SetUp() override
    {
        SetAudioBackends(LoopbackOnly);
        SetLoopbackClock({true, 1.0, stallMs});
        SetLoopbackDut({});
    }
    void TearDown() override { SetLoopbackClock({}); }

private:
    const int stallMs;
};
