#include "platform/Messages.h"
#include "platform/Threadtimer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

// A wait for an expiry: a bound that only catches a hang.
constexpr int HangMs = 60000;

// Every message of the calling thread's queue that arrives within ms.
std::vector<Msg> Drain(int ms)
{
    std::vector<Msg> out;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < end) {
        Msg m{};
        while (PeekMessage(m))
            out.push_back(m);
        MsgWaitForMessages(5);
    }
    return out;
}

// Runs body on a thread of its own (a fresh queue) and waits for it.
template <class F> void OnWorker(F body)
{
    std::thread t(body);
    t.join();
}

TEST(ThreadTimer, ExpiriesArriveInTheCreatingThreadsQueueAndRunThereUntilStopped)
{
    OnWorker([] {
        const std::thread::id self = std::this_thread::get_id();
        int ticks = 0;
        bool onOwner = true;
        TThreadTimer timer;
        timer.OnTimer = [&] {
            ++ticks;
            onOwner = onOwner && std::this_thread::get_id() == self;
            if (ticks == 3)
                timer.Stop();
        };
        timer.SetInterval(5);
        EXPECT_FALSE(timer.Enabled());
        timer.Start();
        EXPECT_TRUE(timer.Enabled());
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(HangMs);
        while (ticks < 3 && std::chrono::steady_clock::now() < end) {
            Msg m{};
            if (!MsgWaitForMessages(50) || !PeekMessage(m))
                continue;
            EXPECT_EQ(m.message, WM_TIMER);
            EXPECT_EQ(m.wParam, timer.Id());
            EXPECT_TRUE(DispatchThreadMessage(m));
        }
        EXPECT_EQ(ticks, 3);
        EXPECT_TRUE(onOwner);
        EXPECT_FALSE(timer.Enabled());
        // An expiry posted before the stop may still be queued (on a busy machine the next one
        // is often posted before the third has run): it is consumed and runs nothing, and no
        // further one follows it.
        const std::vector<Msg> after = Drain(40);
        EXPECT_LE(after.size(), 1u) << "a stopped timer posts nothing more";
        for (const Msg &m : after)
            EXPECT_TRUE(DispatchThreadMessage(m));
        EXPECT_EQ(ticks, 3) << "a stopped timer runs nothing";
    });
}

TEST(ThreadTimer, AnExpiryQueuedBeforeAStopOrRestartIsVoid)
{
    OnWorker([] {
        int ticks = 0;
        TThreadTimer timer([&] { ++ticks; });
        timer.SetInterval(1);
        for (bool restart : {false, true}) {
            timer.Start();
            // The first expiry, however late a loaded machine posts it; none follows it meanwhile.
            ASSERT_TRUE(MsgWaitForMessages(HangMs));
            std::vector<Msg> queued = Drain(30);
            ASSERT_EQ(queued.size(), 1u) << "one expiry waits, however long the thread is busy";
            if (restart) {
                timer.SetInterval(10000);  // restarts the running timer
                EXPECT_TRUE(timer.Enabled());
            } else {
                timer.Stop();
            }
            EXPECT_TRUE(DispatchThreadMessage(queued[0])) << "consumed";
            EXPECT_EQ(ticks, 0);
            timer.Stop();
        }
    });
}

TEST(ThreadTimer, IntervalZeroExpiresAtOnceAndOthersMessagesAreNotDispatched)
{
    OnWorker([] {
        int ticks = 0;
        TThreadTimer timer([&] { ++ticks; });
        timer.SetInterval(-5);
        EXPECT_EQ(timer.Interval(), 0);
        timer.Start();
        ASSERT_TRUE(MsgWaitForMessages(HangMs));
        Msg m{};
        ASSERT_TRUE(PeekMessage(m));
        timer.Stop();

        // Another thread's queue does not serve this timer, and plain messages are not timers.
        bool servedElsewhere = true;
        OnWorker([&] { servedElsewhere = DispatchThreadMessage(m); });
        EXPECT_FALSE(servedElsewhere);
        EXPECT_FALSE(DispatchThreadMessage(Msg{WM_USER, timer.Id(), m.lParam}));

        timer.Start();
        ASSERT_TRUE(MsgWaitForMessages(HangMs));
        ASSERT_TRUE(PeekMessage(m));
        EXPECT_TRUE(DispatchThreadMessage(m));
        EXPECT_EQ(ticks, 1);
    });
}

TEST(ThreadTimer, AHandlerMayDestroyItsTimerAndLaterExpiriesAreIgnored)
{
    OnWorker([] {
        auto timer = std::make_unique<TThreadTimer>();
        const quint32 id = timer->Id();
        int ticks = 0;
        timer->OnTimer = [&] {
            ++ticks;
            timer.reset();
        };
        timer->Start();
        ASSERT_TRUE(MsgWaitForMessages(HangMs));
        Msg m{};
        ASSERT_TRUE(PeekMessage(m));
        EXPECT_TRUE(DispatchThreadMessage(m));
        EXPECT_EQ(ticks, 1);
        EXPECT_EQ(timer, nullptr);
        EXPECT_FALSE(DispatchThreadMessage(Msg{WM_TIMER, id, m.lParam})) << "a gone timer is unknown";
        // An expiry posted while the handler ran may still wait in the queue; it runs nothing.
        for (const Msg &late : Drain(20))
            EXPECT_FALSE(DispatchThreadMessage(late));
        EXPECT_EQ(ticks, 1);
    });
}

} // namespace
