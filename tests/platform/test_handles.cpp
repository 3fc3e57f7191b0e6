/*
 * Checks which object a message handle leads to and which thread its handler runs on. Tests create
 * a TRecorder on the test thread, which acts as the GUI thread, and send to its handle either
 * directly or from a worker through runOnWorker. The recorder's lastThread is then compared with
 * the two thread ids. WaitFor inside runOnWorker also serves messages carried over from the
 * worker, so a blocked send can finish. The list given to SetSenderThreadMessages outlives the
 * test that sets it, so that test must restore it.
 */
#include "platform/Guirequests.h"
#include "platform/Handles.h"
#include "platform/Workerthread.h"

#include <QCoreApplication>
#include <QThread>

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <stdexcept>
#include <thread>

namespace {

constexpr quint32 TriggerData = 64000, AudioData = 65280, UpdateState = 1204, SequenceStep = 1184;

// Records where and how often its handler ran; answers message + wParam.
class TRecorder : public TMessageTarget {
public:
    qintptr WndProc(quint32 message, quintptr wParam, qintptr) override
    {
        // Recorded before the possible throw, so a failing handler still leaves proof that it ran.
        ++calls;
        lastThread = std::this_thread::get_id();
        if (message == 0xDEAD)
            throw std::runtime_error("handler failed");
        // Message 100 with wParam 5 gives 105. The messages sent here are nonzero, so a result of
        // 0 shows that no handler answered.
        return qintptr(message + wParam);
    }
    int calls = 0;
    std::thread::id lastThread;
};

class TFnThread : public TWorkerThread {
public:
    // The base is built before body_, so Execute must not run until Start is called on the
    // finished object.
    explicit TFnThread(std::function<void()> body) : TWorkerThread(true), body_(std::move(body)) {}

protected:
    void Execute() override { body_(); }

private:
    std::function<void()> body_;
};

// Runs body on a worker and waits for it from the GUI thread; returns the worker's thread id.
std::thread::id runOnWorker(const std::function<void()> &body)
{
    std::thread::id worker;
    // The lambda captures locals by reference, which holds because WaitFor returns before this
    // function does; worker is also read after that point.
    auto t = std::make_shared<TFnThread>([&] {
        worker = std::this_thread::get_id();
        body();
    });
    EXPECT_TRUE(t->Start());
    t->WaitFor();
    return worker;
}

TEST(Handles, AreFreshNeverReusedAndDieWithTheirTarget)
{
    std::set<HWND> seen;
    HWND last = 0;
    for (int i = 0; i < 50; ++i) {
        auto target = std::make_unique<TRecorder>();
        last = target->Handle();
        EXPECT_NE(last, 0u);
        EXPECT_TRUE(IsWindowHandle(last));
        EXPECT_EQ(FindMessageTarget(last), target.get());
        // The previous target is already destroyed on each pass, so an allocator that recycled
        // freed handles would be caught here.
        EXPECT_TRUE(seen.insert(last).second) << "handle reused: " << last;
    }
    EXPECT_FALSE(IsWindowHandle(last));
    EXPECT_EQ(FindMessageTarget(last), nullptr);
    EXPECT_FALSE(IsWindowHandle(0));
}

TEST(Handles, DeadHandleReturnsZeroFromEveryThread)
{
    HWND dead;
    {
        TRecorder target;
        dead = target.Handle();
    }
    EXPECT_EQ(Perform(dead, UpdateState, 1, 0), 0);
    EXPECT_EQ(SendMessage(dead, UpdateState, 1, 0), 0);
    EXPECT_EQ(Perform(0, UpdateState, 1, 0), 0);
    // Starting at -1 makes a slot that was not written fail the zero check. UpdateState and
    // AudioData cover the carried and the sender-thread route.
    qintptr fromWorker[3] = {-1, -1, -1};
    runOnWorker([&] {
        fromWorker[0] = SendMessage(dead, UpdateState, 1, 0);
        fromWorker[1] = SendMessage(dead, AudioData, 1, 0);
        fromWorker[2] = Perform(dead, UpdateState, 1, 0);
    });
    for (qintptr r : fromWorker)
        EXPECT_EQ(r, 0);
}

TEST(Handles, PerformRunsOnTheCallingThread)
{
    TRecorder target;
    EXPECT_EQ(Perform(target.Handle(), 100, 5, 0), 105);
    EXPECT_EQ(target.lastThread, std::this_thread::get_id());
    qintptr result = 0;
    // SendMessage would carry UpdateState to the GUI thread; Perform ignores that routing and
    // stays on the worker.
    std::thread::id worker = runOnWorker([&] { result = Perform(target.Handle(), UpdateState, 0, 0); });
    EXPECT_EQ(result, qintptr(UpdateState));
    EXPECT_EQ(target.lastThread, worker);
}

TEST(Handles, SendFromWorkerRunsDataMessagesThereAndCarriesOthersToTheGuiThread)
{
    struct Case {
        quint32 message;
        bool onSender;
    };
    const Case cases[] = {{AudioData, true}, {TriggerData, true}, {UpdateState, false}, {WM_USER, false}};
    for (const Case &c : cases) {
        TRecorder target;
        qintptr result = 0;
        // The GUI thread's WaitFor serves the carried message while the worker blocks in the send.
        std::thread::id worker = runOnWorker([&] { result = SendMessage(target.Handle(), c.message, 2, 0); });
        EXPECT_EQ(result, qintptr(c.message + 2)) << c.message;
        EXPECT_EQ(target.calls, 1);
        EXPECT_EQ(target.lastThread, c.onSender ? worker : std::this_thread::get_id()) << c.message;
    }
    TRecorder target;
    EXPECT_EQ(SendMessage(target.Handle(), UpdateState, 0, 0), qintptr(UpdateState));  // GUI: direct
    EXPECT_EQ(target.lastThread, std::this_thread::get_id());
}

TEST(Handles, SenderThreadMessagesCanBeReplaced)
{
    SetSenderThreadMessages({SequenceStep});
    TRecorder target;
    std::thread::id worker = runOnWorker([&] { SendMessage(target.Handle(), SequenceStep, 0, 0); });
    EXPECT_EQ(target.lastThread, worker);
    // AudioData now goes to the GUI thread, which shows that the new list replaces the old one
    // instead of adding to it.
    runOnWorker([&] { SendMessage(target.Handle(), AudioData, 0, 0); });
    EXPECT_EQ(target.lastThread, std::this_thread::get_id());
    SetSenderThreadMessages({TriggerData, AudioData});
}

TEST(Handles, TargetDestroyedWhileCarriedMessageWaitsGivesZero)
{
    auto target = std::make_unique<TRecorder>();
    const HWND h = target->Handle();
    qintptr result = -1;
    runOnWorker([&] {
        // Queued ahead of the send, so the GUI thread destroys the target before serving it.
        PostToGuiThread([&] { target.reset(); });
        result = SendMessage(h, UpdateState, 0, 0);
    });
    EXPECT_EQ(target, nullptr);
    EXPECT_EQ(result, 0);
}

TEST(Handles, HandlerExceptionOnGuiThreadReturnsToTheSender)
{
    TRecorder target;
    QString caught;
    runOnWorker([&] {
        // The catch sits inside the worker's lambda because the exception comes out of SendMessage
        // on the sending thread, not where the handler threw.
        try {
            SendMessage(target.Handle(), 0xDEAD, 0, 0);
        } catch (const std::exception &e) {
            caught = QString::fromUtf8(e.what());
        }
    });
    EXPECT_EQ(caught, "handler failed");
    EXPECT_NE(target.lastThread, std::thread::id());
}

} // namespace
