/*
 * Checks per-thread message queues: posting by thread id, peeking, blocking reads, waits with a
 * timeout, and what happens when a queue goes away. A queue comes either with a thread or from an
 * explicit create call, and then has to be destroyed by hand. Most cases run in a short-lived
 * thread so that messages left by one cannot reach another. Where a second thread posts or
 * destroys, the expected results hold for every interleaving, so no sleeps are needed.
 */
#include "platform/Messages.h"

#include <gtest/gtest.h>

#include <functional>
#include <thread>
#include <vector>

namespace {

// Each case runs on a thread of its own, so it starts with a fresh, empty queue.
void onFreshThread(const std::function<void()> &body)
{
    // Joining before returning keeps the caller's captured locals alive and lets it read results
    // written by the body. A fatal assertion in the body ends only the body.
    std::thread t(body);
    t.join();
}

TEST(ThreadMessages, FifoOrderWithParametersAndPeekWithoutRemoving)
{
    onFreshThread([] {
        const ThreadId me = CurrentThreadId();
        ASSERT_NE(me, 0u);
        EXPECT_EQ(CurrentThreadId(), me);
        for (quint32 i = 0; i < 5; ++i)
            ASSERT_TRUE(PostThreadMessage(me, WM_USER + i, i * 10, -qintptr(i)));
        Msg m{};
        // Looks without removing, so the loop below must meet this first message again.
        ASSERT_TRUE(PeekMessage(m, false));
        EXPECT_EQ(m.message, WM_USER);
        for (quint32 i = 0; i < 5; ++i) {
            ASSERT_TRUE(PeekMessage(m));
            EXPECT_EQ(m.message, WM_USER + i);
            EXPECT_EQ(m.wParam, i * 10);
            EXPECT_EQ(m.lParam, -qintptr(i));
        }
        EXPECT_FALSE(PeekMessage(m));
    });
}

TEST(ThreadMessages, PostToUnknownOrDestroyedQueueFails)
{
    EXPECT_FALSE(PostThreadMessage(0, WM_USER, 0, 0));
    EXPECT_FALSE(PostThreadMessage(0xFFFFFFF0u, WM_USER, 0, 0));

    // A queue takes messages although no thread is bound to it.
    const ThreadId id = CreateThreadQueue();
    EXPECT_TRUE(PostThreadMessage(id, WM_USER, 0, 0));
    DestroyThreadQueue(id);
    EXPECT_FALSE(PostThreadMessage(id, WM_USER, 0, 0));
    DestroyThreadQueue(id);  // twice is harmless

    // A thread's own queue ends with the thread, so its id is dead once the join is done.
    ThreadId ended = 0;
    onFreshThread([&] { ended = CurrentThreadId(); });
    EXPECT_FALSE(PostThreadMessage(ended, WM_USER, 0, 0));
}

TEST(ThreadMessages, IdsAreFreshPerQueueAndPerThread)
{
    const ThreadId a = CreateThreadQueue(), b = CreateThreadQueue();
    ThreadId t1 = 0, t2 = 0;
    onFreshThread([&] { t1 = CurrentThreadId(); });
    // The first thread has already ended here, so an id that was reused would show up as a
    // duplicate.
    onFreshThread([&] { t2 = CurrentThreadId(); });
    std::vector<ThreadId> ids{a, b, t1, t2, CurrentThreadId()};
    for (size_t i = 0; i < ids.size(); ++i) {
        EXPECT_NE(ids[i], 0u);
        for (size_t j = i + 1; j < ids.size(); ++j)
            EXPECT_NE(ids[i], ids[j]);
    }
    DestroyThreadQueue(a);
    DestroyThreadQueue(b);
}

TEST(ThreadMessages, WaitTimesOutWhenEmptyAndWakesForQueuedOrArrivingMessage)
{
    onFreshThread([] {
        const ThreadId me = CurrentThreadId();
        EXPECT_FALSE(MsgWaitForMessages(0));
        EXPECT_FALSE(MsgWaitForMessages(10));

        PostThreadMessage(me, WM_NULL, 0, 0);
        EXPECT_TRUE(MsgWaitForMessages(-1));  // already queued: returns at once
        EXPECT_TRUE(MsgWaitForMessages(0));   // waiting takes nothing
        Msg m{};
        ASSERT_TRUE(PeekMessage(m));

        // The post may come before the wait or during it, and the wait must return true both
        // times.
        std::thread poster([me] { PostThreadMessage(me, WM_USER, 1, 2); });
        EXPECT_TRUE(MsgWaitForMessages(-1));
        poster.join();
        ASSERT_TRUE(PeekMessage(m));
        EXPECT_EQ(m.message, WM_USER);
    });
}

TEST(ThreadMessages, GetMessageBlocksUntilPostAndReportsQuit)
{
    onFreshThread([] {
        const ThreadId me = CurrentThreadId();
        // One thread posts all three, so their order is fixed however the two threads interleave.
        std::thread poster([me] {
            PostThreadMessage(me, WM_USER + 1, 0, 0);
            PostThreadMessage(me, WM_QUIT, 7, 0);
            PostThreadMessage(me, WM_USER + 2, 0, 0);
        });
        Msg m{};
        EXPECT_TRUE(GetMessage(m));
        EXPECT_EQ(m.message, WM_USER + 1);
        // False reports the quit message, yet it is still removed and copied out with its
        // parameter.
        EXPECT_FALSE(GetMessage(m));
        EXPECT_EQ(m.message, WM_QUIT);
        EXPECT_EQ(m.wParam, 7u);
        EXPECT_TRUE(GetMessage(m));  // a message after WM_QUIT is still delivered
        poster.join();
    });
}

TEST(ThreadMessages, DestroyingAQueueReleasesItsWaitingReader)
{
    const ThreadId id = CreateThreadQueue();
    // Both start as true, so only calls that really returned false can pass.
    bool got = true, waited = true;
    std::thread reader([&] {
        BindCurrentThreadQueue(id);
        Msg m{};
        got = GetMessage(m);
        waited = MsgWaitForMessages(-1);
    });
    // Nothing orders this against the reader: the queue may go before the bind, between the calls
    // or during the blocking read, and both calls must return false in each case.
    DestroyThreadQueue(id);
    reader.join();
    EXPECT_FALSE(got);
    EXPECT_FALSE(waited);
}

} // namespace
