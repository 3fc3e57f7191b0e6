#include "platform/Threadtimer.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <unordered_map>

namespace {

using Clock = std::chrono::steady_clock;

struct Entry {
    ThreadId queue = 0;
    TThreadTimer *timer = nullptr;
    int interval = 0;
    quint64 start = 0;     // counts the timer's starts and stops; an expiry carries the one it belongs to
    bool enabled = false;
    bool queued = false;   // an expiry of this start waits in the queue
    Clock::time_point due;
};

// The deadlines of every timer and the thread that posts their expiries.
class TimerService {
public:
    ~TimerService()
    {
        {
            std::lock_guard lock(mutex_);
            quit_ = true;
        }
        changed_.notify_all();
        if (worker_.joinable())
            worker_.join();
    }

    quint32 Add(ThreadId queue, TThreadTimer *timer)
    {
        std::lock_guard lock(mutex_);
        if (!worker_.joinable())
            worker_ = std::thread([this] { Run(); });
        const quint32 id = nextId_++;
        Entry &e = entries_[id];
        e.queue = queue;
        e.timer = timer;
        return id;
    }

    void Remove(quint32 id)
    {
        std::lock_guard lock(mutex_);
        entries_.erase(id);
    }

    void Set(quint32 id, bool enabled, int interval)
    {
        {
            std::lock_guard lock(mutex_);
            auto it = entries_.find(id);
            if (it == entries_.end())
                return;
            Entry &e = it->second;
            ++e.start;
            e.enabled = enabled;
            e.interval = interval;
            e.queued = false;
            e.due = Clock::now() + std::chrono::milliseconds(interval);
        }
        changed_.notify_all();
    }

    // The handler to run for this expiry, or nothing when it is void; consumes the expiry.
    bool Take(const Msg &msg, ThreadId caller, std::function<void()> &handler)
    {
        {
            std::lock_guard lock(mutex_);
            auto it = entries_.find(quint32(msg.wParam));
            if (it == entries_.end() || it->second.queue != caller)
                return false;
            Entry &e = it->second;
            if (quint64(msg.lParam) == e.start) {
                e.queued = false;
                if (e.enabled && e.timer)
                    handler = e.timer->OnTimer;
            }
        }
        // The next expiry may be due already.
        changed_.notify_all();
        return true;
    }

private:
    void Run()
    {
        std::unique_lock lock(mutex_);
        while (!quit_) {
            const Clock::time_point now = Clock::now();
            Clock::time_point next = Clock::time_point::max();
            for (auto &[id, e] : entries_) {
                if (!e.enabled || e.queued)
                    continue;
                if (e.due <= now) {
                    if (PostThreadMessage(e.queue, WM_TIMER, id, qintptr(e.start))) {
                        e.queued = true;
                        // A thread that was busy does not get the missed periods later.
                        e.due = std::max(e.due + std::chrono::milliseconds(e.interval), now);
                    } else {
                        e.enabled = false;  // the thread has ended
                    }
                    continue;
                }
                next = std::min(next, e.due);
            }
            if (next == Clock::time_point::max())
                changed_.wait(lock);
            else
                changed_.wait_until(lock, next);
        }
    }

    std::mutex mutex_;
    std::condition_variable changed_;
    std::unordered_map<quint32, Entry> entries_;
    quint32 nextId_ = 1;
    bool quit_ = false;
    std::thread worker_;
};

TimerService &service()
{
    static TimerService s;
    return s;
}

quint32 AddTimer(TThreadTimer *timer)
{
    // The message queues' registry is made first, so it outlives the service and its posts.
    const ThreadId queue = CurrentThreadId();
    return service().Add(queue, timer);
}

}  // namespace

TThreadTimer::TThreadTimer(std::function<void()> onTimer)
    : OnTimer(std::move(onTimer)), id_(AddTimer(this))
{
}

TThreadTimer::~TThreadTimer()
{
    service().Remove(id_);
}

void TThreadTimer::SetInterval(int ms)
{
    interval_ = std::max(ms, 0);
    if (enabled_)
        Start();
}

void TThreadTimer::Start()
{
    enabled_ = true;
    service().Set(id_, true, interval_);
}

void TThreadTimer::Stop()
{
    if (!enabled_)
        return;
    enabled_ = false;
    service().Set(id_, false, interval_);
}

bool DispatchThreadMessage(const Msg &msg)
{
    if (msg.message != WM_TIMER)
        return false;
    std::function<void()> handler;
    if (!service().Take(msg, CurrentThreadId(), handler))
        return false;
    if (handler)
        handler();
    return true;
}
