#include "platform/Guirequests.h"
#include "platform/Messages.h"
#include "platform/Modalui.h"
#include "platform/Workerthread.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>
#include <QThread>

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace {

bool onGuiThread()
{
    return QThread::currentThread() == QCoreApplication::instance()->thread();
}

// A worker running the usual message loop: make sure of the queue, then take messages until
// WM_QUIT, idling in a wait with time-out between them.
class TLoopThread : public TWorkerThread {
public:
    explicit TLoopThread(int waitMs) : TWorkerThread(true), waitMs_(waitMs) {}
    std::vector<Msg> received;  // read only after WaitFor
    int timeouts = 0;

protected:
    void Execute() override
    {
        Msg m{};
        PeekMessage(m, false);
        PostThreadMessage(ThreadID(), WM_NULL, 0, 0);
        MsgWaitForMessages(waitMs_);
        for (bool quit = false; !quit;) {
            while (PeekMessage(m)) {
                if (m.message == WM_QUIT) {
                    quit = true;
                    break;
                }
                if (m.message != WM_NULL)
                    received.push_back(m);
            }
            if (!quit && !MsgWaitForMessages(waitMs_))
                ++timeouts;
        }
        ReturnValue = 5;
    }

private:
    const int waitMs_;
};

class TFnThread : public TWorkerThread {
public:
    explicit TFnThread(std::function<void(TFnThread &)> body, std::size_t stackSize = 0)
        : TWorkerThread(true, stackSize), body_(std::move(body)) {}
    using TWorkerThread::CheckPaused;

protected:
    void Execute() override { body_(*this); }

private:
    std::function<void(TFnThread &)> body_;
};

// Installs a scripted modal UI for one test.
struct ScriptedWorkerUi {
    TScriptedModalUi *ui;
    std::unique_ptr<IModalUi> previous;
    ScriptedWorkerUi() : ui(new TScriptedModalUi), previous(SetModalUi(std::unique_ptr<IModalUi>(ui))) {}
    ~ScriptedWorkerUi() { SetModalUi(std::move(previous)); }
};

TEST(WorkerThread, KeepsPostsMadeBeforeStartAndEndsOnQuitWithoutIdling)
{
    auto t = std::make_shared<TLoopThread>(60000);
    const ThreadId id = t->ThreadID();
    ASSERT_NE(id, 0u);
    for (quint32 i = 1; i <= 3; ++i)
        ASSERT_TRUE(PostThreadMessage(id, WM_USER + i, i, -qintptr(i)));
    ASSERT_TRUE(PostThreadMessage(id, WM_QUIT, 0, 0));
    ASSERT_TRUE(t->Start());
    EXPECT_EQ(t->WaitFor(), 5);
    EXPECT_TRUE(t->Finished());
    ASSERT_EQ(t->received.size(), 3u);
    for (quint32 i = 1; i <= 3; ++i) {
        EXPECT_EQ(t->received[i - 1].message, WM_USER + i);
        EXPECT_EQ(t->received[i - 1].lParam, -qintptr(i));
    }
    EXPECT_EQ(t->timeouts, 0);
    EXPECT_FALSE(PostThreadMessage(id, WM_USER, 0, 0));  // the ended thread's queue is gone
    EXPECT_EQ(t->ThreadID(), id);
}

TEST(WorkerThread, QuitPostedWhileIdlingWakesTheWait)
{
    // With a one-minute idle wait, the thread ends promptly only if the post wakes the wait.
    auto t = std::make_shared<TLoopThread>(60000);
    ASSERT_TRUE(t->Start());
    PostThreadMessage(t->ThreadID(), WM_USER, 0, 0);
    PostThreadMessage(t->ThreadID(), WM_QUIT, 0, 0);
    t->WaitFor();
    EXPECT_EQ(t->timeouts, 0);
    EXPECT_EQ(t->received.size(), 1u);
}

TEST(WorkerThread, EndHandlerRunsOnceOnTheGuiThread)
{
    auto t = std::make_shared<TFnThread>([](TFnThread &self) { self.ReturnValue = 3; });
    int calls = 0;
    bool onGui = false;
    TWorkerThread *seen = nullptr;
    t->OnTerminate = [&](TWorkerThread *thread) {
        ++calls;
        onGui = onGuiThread();
        seen = thread;
    };
    ASSERT_TRUE(t->Start());
    EXPECT_EQ(t->WaitFor(), 3);
    ServeGuiRequests(0);
    EXPECT_EQ(t->WaitFor(), 3);  // waiting again returns at once
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(onGui);
    EXPECT_EQ(seen, t.get());
}

TEST(WorkerThread, EndHandlerClearedWhileRunningDoesNotRun)
{
    auto t = std::make_shared<TLoopThread>(20);
    int calls = 0;
    t->OnTerminate = [&](TWorkerThread *) { ++calls; };
    ASSERT_TRUE(t->Start());
    t->OnTerminate = nullptr;
    PostThreadMessage(t->ThreadID(), WM_QUIT, 0, 0);
    t->WaitFor();
    ServeGuiRequests(0);
    EXPECT_EQ(calls, 0);
    EXPECT_TRUE(t->Finished());
}

TEST(WorkerThread, EndHandlerMayWaitForAndReleaseItsOwnThread)
{
    // The usual stop routine (wait, then release) called from the end handler itself.
    std::shared_ptr<TFnThread> t = std::make_shared<TFnThread>([](TFnThread &) {});
    std::weak_ptr<TFnThread> weak = t;
    bool waited = false;
    t->OnTerminate = [&](TWorkerThread *self) {
        self->WaitFor();
        waited = true;
        t.reset();
    };
    TFnThread *raw = t.get();
    ASSERT_TRUE(raw->Start());
    raw->WaitFor();  // raw stays valid: the thread holds itself until its end handler ran
    EXPECT_TRUE(waited);
    EXPECT_EQ(t, nullptr);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!weak.expired() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    EXPECT_TRUE(weak.expired());
}

TEST(WorkerThread, SelfFreeingThreadOutlivesItsOwnerUntilItsEnd)
{
    std::atomic<bool> handlerSawLiveObject{false};
    std::weak_ptr<TLoopThread> weak;
    ThreadId id = 0;
    {
        auto t = std::make_shared<TLoopThread>(20);
        t->FreeOnTerminate = true;
        t->OnTerminate = [&](TWorkerThread *self) {
            handlerSawLiveObject = self->ThreadID() == id;
        };
        id = t->ThreadID();
        weak = t;
        ASSERT_TRUE(t->Start());
    }
    EXPECT_FALSE(weak.expired());
    PostThreadMessage(id, WM_QUIT, 0, 0);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!weak.expired() && std::chrono::steady_clock::now() < deadline)
        ServeGuiRequests(5);
    EXPECT_TRUE(weak.expired());
    EXPECT_TRUE(handlerSawLiveObject);
}

// Holds whoever passes until it is opened.
struct Gate {
    std::mutex mutex;
    std::condition_variable opened;
    bool open = false;
    void Open()
    {
        {
            std::lock_guard lock(mutex);
            open = true;
        }
        opened.notify_all();
    }
    void Pass()
    {
        std::unique_lock lock(mutex);
        opened.wait(lock, [this] { return open; });
    }
};

// A worker whose object, once its thread frees it, holds in its destructor until `freeing` opens.
class TSlowFreeThread : public TFnThread {
public:
    TSlowFreeThread(Gate &freeing, std::atomic<bool> &freed, std::function<void(TFnThread &)> body)
        : TFnThread(std::move(body)), freeing_(freeing), freed_(freed) {}
    ~TSlowFreeThread() override
    {
        freeing_.Pass();
        freed_ = true;
    }

private:
    Gate &freeing_;
    std::atomic<bool> &freed_;
};

// Starts a TSlowFreeThread that ends at once, lets go of it and returns once its end handler has
// run: its object is then being freed, until `freeing` opens.
void LetGoOfASlowFreeThread(Gate &freeing, std::atomic<bool> &freed)
{
    std::atomic<bool> handled{false};
    {
        auto t = std::make_shared<TSlowFreeThread>(freeing, freed, [](TFnThread &) {});
        t->OnTerminate = [&](TWorkerThread *) { handled = true; };
        ASSERT_TRUE(t->Start());
    }
    ServeGuiRequestsUntil([&] { return handled.load(); });
}

TEST(WorkerThread, TheProgramEndsAfterALetGoThreadHasFreedItself)
{
    // The owner lets go of a running thread and learns of its end from the end handler; the
    // thread then frees its object, slowly: the end of the program waits for that.
    Gate freeing;
    std::atomic<bool> freed{false};
    LetGoOfASlowFreeThread(freeing, freed);
    freeing.Open();
    TWorkerThread::WaitForClosingThreads();
    EXPECT_TRUE(freed);

    // Not waited for: a thread still executing (stuck on a device, say), and one whose end
    // handler waits for the GUI thread, which does not serve it meanwhile.
    for (const bool stuck : {true, false}) {
        SCOPED_TRACE(stuck ? "still executing" : "end handler not served");
        Gate device;
        std::atomic<bool> ended{false};
        auto t = std::make_shared<TFnThread>([&](TFnThread &) {
            if (stuck)
                device.Pass();
        });
        t->OnTerminate = [&](TWorkerThread *) { ended = true; };
        ASSERT_TRUE(t->Start());
        TWorkerThread::WaitForClosingThreads();
        EXPECT_FALSE(ended);
        device.Open();
        t->WaitFor();
        EXPECT_TRUE(ended);
    }
}

// Threads that do not end as told are left behind once a bound has passed, and told. The bounded
// wait of a stop serves the thread's GUI requests meanwhile; the end of the program names a thread
// still executing and one stuck freeing itself (by its class where it has no name), on stderr too.
TEST(WorkerThread, BoundedWaitsLeaveAStuckThreadBehindAndNameIt)
{
    Gate device;
    std::atomic<bool> served{false};
    auto stuck = std::make_shared<TFnThread>([&](TFnThread &) {
        TWorkerThread::Synchronize([&] { served = true; });
        device.Pass();
    });
    stuck->SetName(QStringLiteral("the stuck device"));
    ASSERT_TRUE(stuck->Start());
    // Nothing else serves the request: only the waits can have.
    while (!served)
        ASSERT_FALSE(stuck->WaitFor(std::chrono::milliseconds(20)));
    EXPECT_FALSE(stuck->WaitFor(std::chrono::milliseconds(20)));

    Gate freeing;
    std::atomic<bool> freed{false};
    LetGoOfASlowFreeThread(freeing, freed);
    testing::internal::CaptureStderr();
    const QStringList left = TWorkerThread::WaitForClosingThreads(std::chrono::milliseconds(20));
    const QString told = QString::fromStdString(testing::internal::GetCapturedStderr());
    EXPECT_FALSE(freed);
    for (const QString &thread : {QStringLiteral("TSlowFreeThread (closing)"), QStringLiteral("the stuck device (running)")}) {
        EXPECT_TRUE(left.contains(thread)) << left.join(u',').toStdString();
        EXPECT_TRUE(told.contains(thread)) << told.toStdString();
    }

    freeing.Open();
    device.Open();
    EXPECT_TRUE(stuck->WaitFor(std::chrono::minutes(1)));
    const QStringList after = TWorkerThread::WaitForClosingThreads();
    EXPECT_TRUE(freed);
    EXPECT_FALSE(after.join(u',').contains(QStringLiteral("TSlowFreeThread"))) << after.join(u',').toStdString();
    EXPECT_FALSE(after.join(u',').contains(QStringLiteral("stuck device"))) << after.join(u',').toStdString();
}

TEST(WorkerThread, SynchronizeRunsOnGuiThreadWhileWaitForServesIt)
{
    bool onGui = false;
    auto t = std::make_shared<TFnThread>([&](TFnThread &) {
        TWorkerThread::Synchronize([&] { onGui = onGuiThread(); });
    });
    ASSERT_TRUE(t->Start());
    t->WaitFor();
    EXPECT_TRUE(onGui);

    bool ranInline = false;
    TWorkerThread::Synchronize([&] { ranInline = true; });  // on the GUI thread: runs at once
    EXPECT_TRUE(ranInline);
}

TEST(WorkerThread, QtEventLoopServesSynchronizeAndEndHandler)
{
    QEventLoop loop;
    bool synced = false, timedOut = false;
    auto t = std::make_shared<TFnThread>([&](TFnThread &) {
        TWorkerThread::Synchronize([&] { synced = onGuiThread(); });
    });
    t->OnTerminate = [&](TWorkerThread *) { loop.quit(); };
    QTimer::singleShot(10000, &loop, [&] {
        timedOut = true;
        loop.quit();
    });
    ASSERT_TRUE(t->Start());
    loop.exec();
    EXPECT_FALSE(timedOut);
    EXPECT_TRUE(synced);
    t->WaitFor();
}

TEST(WorkerThread, WaitForFromTheWorkerItselfReturnsAtOnce)
{
    auto t = std::make_shared<TFnThread>([](TFnThread &self) {
        self.ReturnValue = 9;
        self.ReturnValue = self.WaitFor() + 1;
    });
    ASSERT_TRUE(t->Start());
    EXPECT_EQ(t->WaitFor(), 10);
}

TEST(WorkerThread, ExceptionInExecuteReachesTheErrorBoxAndTheThreadEnds)
{
    struct Case {
        std::function<void()> fault;
        QString text;
    };
    const Case cases[] = {
        {[] { throw std::runtime_error("device vanished"); }, "device vanished"},
        {[] { throw 42; }, "Unknown exception"},
        // An exception inside a synchronised call returns to the worker and ends it.
        {[] { TWorkerThread::Synchronize([] { throw std::logic_error("in sync"); }); }, "in sync"},
    };
    for (const Case &c : cases) {
        ScriptedWorkerUi scripted;
        int endCalls = 0;
        auto t = std::make_shared<TFnThread>([&](TFnThread &) { c.fault(); });
        t->OnTerminate = [&](TWorkerThread *) { ++endCalls; };
        ASSERT_TRUE(t->Start());
        t->WaitFor();
        EXPECT_TRUE(t->Finished());
        EXPECT_EQ(t->FatalException(), c.text);
        EXPECT_EQ(endCalls, 1);
        ASSERT_EQ(scripted.ui->log.size(), 1u) << c.text.toStdString();
        const auto &call = scripted.ui->log[0];
        EXPECT_EQ(call.kind, TScriptedModalUi::Kind::MessageBox);
        EXPECT_EQ(call.title, "Ixo");
        EXPECT_EQ(call.text, c.text);
        EXPECT_EQ(call.icon, IModalUi::Error);
    }
}

TEST(WorkerThread, StartReportsAThreadThatCannotBeCreatedOrRunsTwice)
{
    bool ran = false;
    // An address space's worth of stack cannot be had.
    auto huge = std::make_shared<TFnThread>([&](TFnThread &) { ran = true; }, std::size_t(1) << 60);
    EXPECT_FALSE(huge->Start());
    EXPECT_EQ(huge->WaitFor(), 0);
    EXPECT_FALSE(huge->Finished());
    EXPECT_FALSE(ran);

    auto once = std::make_shared<TFnThread>([](TFnThread &) {});
    EXPECT_TRUE(once->Start());
    EXPECT_FALSE(once->Start());
    once->WaitFor();

    auto never = std::make_shared<TFnThread>([](TFnThread &) {});
    EXPECT_EQ(never->WaitFor(), 0);  // never started: nothing to wait for
}

TEST(WorkerThread, PauseHoldsTheWorkerUntilResumeOrTerminate)
{
    std::atomic<bool> atPause{false}, passed{false};
    auto resumed = std::make_shared<TFnThread>([&](TFnThread &self) {
        atPause = true;
        passed = self.CheckPaused();
    });
    resumed->Suspend();
    ASSERT_TRUE(resumed->Start());
    while (!atPause)
        std::this_thread::yield();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(passed);
    resumed->Resume();
    resumed->WaitFor();
    EXPECT_TRUE(passed);

    std::atomic<int> result{-1};
    auto terminated = std::make_shared<TFnThread>([&](TFnThread &self) { result = self.CheckPaused(); });
    terminated->Suspend();
    ASSERT_TRUE(terminated->Start());
    terminated->Terminate();
    terminated->WaitFor();
    EXPECT_EQ(result, 0);
    EXPECT_TRUE(terminated->Terminated());
}

TEST(WorkerThread, PrioritySetBeforeStartAppliesToTheRunningThread)
{
    std::atomic<int> nice{-100};
    auto t = std::make_shared<TFnThread>([&](TFnThread &) {
        errno = 0;
        nice = getpriority(PRIO_PROCESS, static_cast<id_t>(gettid()));
    });
    t->setPriority(ThreadPriority::Idle);
    ASSERT_TRUE(t->Start());
    t->WaitFor();
    EXPECT_EQ(nice, 19);
    EXPECT_EQ(t->Priority(), ThreadPriority::Idle);
}

} // namespace
