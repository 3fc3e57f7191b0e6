/*
 * Gives threads Win32-style message queues on top of standard mutexes and condition variables. A
 * registry maps ids to shared queues; posting looks the queue up by id, while reading goes through
 * a thread-local binding that is created on first use or set by BindCurrentThreadQueue. The
 * registry's mutex and a queue's mutex are never held together, and shared ownership keeps a queue
 * alive for whoever still uses it after its removal.
 */
#include "platform/Messages.h"

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <unordered_map>

namespace {

struct Queue {
    std::mutex mutex;
    std::condition_variable arrived;
    std::deque<Msg> messages;
    // Set under the mutex and not reset, so a destroyed queue stays closed.
    bool closed = false;
};

struct Registry {
    std::mutex mutex;
    std::unordered_map<ThreadId, std::shared_ptr<Queue>> queues;
    ThreadId nextId = 1;
};

Registry &registry()
{
    static Registry r;
    return r;
}

std::shared_ptr<Queue> findQueue(ThreadId id)
{
    Registry &r = registry();
    std::lock_guard lock(r.mutex);
    auto it = r.queues.find(id);
    return it == r.queues.end() ? nullptr : it->second;
}

// The calling thread's binding. A queue the thread created for itself is closed when it exits;
// a bound worker queue belongs to the worker thread object.
struct CurrentQueue {
    ThreadId id = 0;
    std::shared_ptr<Queue> queue;
    bool owned = false;
    ~CurrentQueue()
    {
        if (owned)
            DestroyThreadQueue(id);
    }
};

thread_local CurrentQueue tCurrent;

// The reference stays valid even if another thread destroys the queue, because tCurrent holds its
// own share until the thread rebinds or exits.
Queue &currentQueue()
{
    if (!tCurrent.queue) {
        tCurrent.id = CreateThreadQueue();
        tCurrent.queue = findQueue(tCurrent.id);
        tCurrent.owned = true;
    }
    return *tCurrent.queue;
}

} // namespace

ThreadId CreateThreadQueue()
{
    Registry &r = registry();
    std::lock_guard lock(r.mutex);
    ThreadId id = r.nextId++;
    if (id == 0)  // wrapped after 2^32 ids
        id = r.nextId++;
    r.queues.emplace(id, std::make_shared<Queue>());
    return id;
}

void DestroyThreadQueue(ThreadId id)
{
    std::shared_ptr<Queue> q;
    {
        Registry &r = registry();
        std::lock_guard lock(r.mutex);
        auto it = r.queues.find(id);
        if (it == r.queues.end())
            return;
        // Takes the queue out so that the registry lock is released before the queue is locked and
        // its waiting reader woken.
        q = std::move(it->second);
        r.queues.erase(it);
    }
    {
        std::lock_guard lock(q->mutex);
        q->closed = true;
        q->messages.clear();
    }
    q->arrived.notify_all();
}

ThreadId CurrentThreadId()
{
    currentQueue();
    return tCurrent.id;
}

void BindCurrentThreadQueue(ThreadId id)
{
    if (tCurrent.owned)
        DestroyThreadQueue(tCurrent.id);
    tCurrent.id = id;
    tCurrent.owned = false;
    tCurrent.queue = findQueue(id);
    if (!tCurrent.queue) {  // already destroyed: keep a closed stand-in so reads return false
        tCurrent.queue = std::make_shared<Queue>();
        tCurrent.queue->closed = true;
    }
}

bool PostThreadMessage(ThreadId id, quint32 message, quintptr wParam, qintptr lParam)
{
    std::shared_ptr<Queue> q = findQueue(id);
    if (!q)
        return false;
    {
        std::lock_guard lock(q->mutex);
        // The queue may have been destroyed between findQueue and this lock.
        if (q->closed)
            return false;
        q->messages.push_back(Msg{message, wParam, lParam});
    }
    q->arrived.notify_all();
    return true;
}

bool PeekMessage(Msg &out, bool remove)
{
    Queue &q = currentQueue();
    std::lock_guard lock(q.mutex);
    if (q.messages.empty())
        return false;
    out = q.messages.front();
    if (remove)
        q.messages.pop_front();
    return true;
}

bool GetMessage(Msg &out)
{
    Queue &q = currentQueue();
    std::unique_lock lock(q.mutex);
    q.arrived.wait(lock, [&] { return q.closed || !q.messages.empty(); });
    // The wait ended without a message, so the queue is closed. The caller gets a made-up WM_QUIT
    // and its loop ends as for a real one.
    if (q.messages.empty()) {
        out = Msg{WM_QUIT, 0, 0};
        return false;
    }
    out = q.messages.front();
    q.messages.pop_front();
    return out.message != WM_QUIT;
}

bool MsgWaitForMessages(int timeoutMs)
{
    Queue &q = currentQueue();
    std::unique_lock lock(q.mutex);
    auto ready = [&] { return q.closed || !q.messages.empty(); };
    if (timeoutMs < 0)
        q.arrived.wait(lock, ready);
    else
        q.arrived.wait_for(lock, std::chrono::milliseconds(timeoutMs), ready);
    // Tests for messages rather than ready(), because a closed queue also ends the wait but must
    // return false.
    return !q.messages.empty();
}
