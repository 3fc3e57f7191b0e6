/*
 * Closures from other threads go into one locked queue and run in arrival order on the thread that
 * owns the application object. A waiting caller gets completion or the exception back through a
 * promise; a posting one goes on at once. The queue is drained by a queued call in the event loop
 * or by a GUI thread that serves while it blocks. Both take a request out under the mutex and run
 * it with the mutex free, so the work may itself serve further requests.
 */
#include "platform/Guirequests.h"

#include "platform/Ixoapplication.h"

#include <QCoreApplication>
#include <QThread>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace {

struct Request {
    std::function<void()> work;
    ThreadId requester = 0;
    bool waited = false;          // a caller blocks on done
    std::promise<void> done;
};

struct Requests {
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<std::shared_ptr<Request>> queue;
    // True from when a wake call is due until it starts, so a burst of requests posts one call,
    // not one each.
    bool wakePosted = false;
};

Requests &requests()
{
    static Requests r;
    return r;
}

// Requesters whose requests the GUI thread is running now, innermost last; GUI thread only.
std::vector<ThreadId> &servingStack()
{
    static std::vector<ThreadId> stack;
    return stack;
}

void run(const std::shared_ptr<Request> &r)
{
    // A posted request pushes 0, which IsServingRequestFrom rejects: its maker is not blocked, so
    // waiting for that thread can still end.
    servingStack().push_back(r->waited ? r->requester : 0);
    try {
        r->work();
        if (r->waited)
            r->done.set_value();
    } catch (...) {
        if (r->waited)
            r->done.set_exception(std::current_exception());
        else
            TIxoApplication::ShowException(std::current_exception());
    }
    servingStack().pop_back();
}

void wakeEventLoop()
{
    QCoreApplication *app = QCoreApplication::instance();
    if (!app)
        return;
    QMetaObject::invokeMethod(
        app,
        [] {
            {
                // Cleared before serving, so a request that arrives too late for the count
                // ServeGuiRequests takes posts a wake of its own.
                std::lock_guard lock(requests().mutex);
                requests().wakePosted = false;
            }
            ServeGuiRequests(0);
        },
        Qt::QueuedConnection);
}

void enqueue(const std::shared_ptr<Request> &r)
{
    Requests &q = requests();
    bool post = false;
    {
        std::lock_guard lock(q.mutex);
        q.queue.push_back(r);
        if (!q.wakePosted)
            post = q.wakePosted = true;
    }
    q.changed.notify_all();
    if (post)
        wakeEventLoop();
}

std::shared_ptr<Request> take()
{
    Requests &q = requests();
    std::lock_guard lock(q.mutex);
    if (q.queue.empty())
        return nullptr;
    auto r = std::move(q.queue.front());
    q.queue.pop_front();
    return r;
}

} // namespace

bool IsGuiThread()
{
    QCoreApplication *app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

void RunOnGuiThread(std::function<void()> fn)
{
    if (!QCoreApplication::instance() || IsGuiThread()) {
        fn();
        return;
    }
    auto r = std::make_shared<Request>();
    r->work = std::move(fn);
    r->requester = CurrentThreadId();
    r->waited = true;
    std::future<void> result = r->done.get_future();
    enqueue(r);
    result.get();
}

void PostToGuiThread(std::function<void()> fn)
{
    if (!QCoreApplication::instance() || IsGuiThread()) {
        try {
            fn();
        } catch (...) {
            TIxoApplication::ShowException(std::current_exception());
        }
        return;
    }
    auto r = std::make_shared<Request>();
    r->work = std::move(fn);
    enqueue(r);
}

int ServeGuiRequests(int timeoutMs)
{
    if (!IsGuiThread())
        return 0;
    Requests &q = requests();
    size_t pending;
    {
        std::unique_lock lock(q.mutex);
        auto any = [&] { return !q.queue.empty(); };
        if (timeoutMs < 0)
            q.changed.wait(lock, any);
        else if (timeoutMs > 0)
            q.changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), any);
        pending = q.queue.size();
    }
    // Only what is queued now, so a stream of new requests cannot starve the event loop.
    int served = 0;
    for (; pending > 0; --pending) {
        auto r = take();
        // The work just run may have served the rest in a nested call, so the queue can be empty
        // before the count is used up.
        if (!r)
            break;
        run(r);
        ++served;
    }
    return served;
}

namespace {

// done is checked with the mutex held and the wait releases it as it goes to sleep, so a change
// followed by WakeGuiRequestWaiters cannot slip in between unseen.
bool serveUntil(const std::function<bool()> &done, std::optional<std::chrono::steady_clock::time_point> until)
{
    if (!IsGuiThread())
        return done();
    Requests &q = requests();
    std::unique_lock lock(q.mutex);
    for (;;) {
        if (done())
            return true;
        if (q.queue.empty()) {
            if (!until) {
                q.changed.wait(lock);
            } else if (q.changed.wait_until(lock, *until) == std::cv_status::timeout) {
                return done();
            }
            continue;
        }
        auto r = std::move(q.queue.front());
        q.queue.pop_front();
        lock.unlock();
        run(r);
        lock.lock();
        // Checked after each request as well, since the timed wait is not reached while the queue
        // stays filled.
        if (until && std::chrono::steady_clock::now() >= *until)
            return done();
    }
}

} // namespace

void ServeGuiRequestsUntil(const std::function<bool()> &done)
{
    serveUntil(done, std::nullopt);
}

bool ServeGuiRequestsUntil(const std::function<bool()> &done, std::chrono::steady_clock::time_point until)
{
    return serveUntil(done, until);
}

void WakeGuiRequestWaiters()
{
    Requests &q = requests();
    { std::lock_guard lock(q.mutex); }  // orders the caller's state change before a waiter's check
    q.changed.notify_all();
}

bool IsServingRequestFrom(ThreadId requester)
{
    if (requester == 0 || !IsGuiThread())
        return false;
    const auto &stack = servingStack();
    // The whole stack counts, not just its top: if a request from thread 5 serves one from thread
    // 7 while it runs, both threads are blocked.
    return std::find(stack.begin(), stack.end(), requester) != stack.end();
}
