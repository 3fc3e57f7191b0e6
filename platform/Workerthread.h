#pragma once
// The framework's worker thread. Audio and sequencer workers derive from it and override
// Execute; owners hold it by std::shared_ptr. The thread's message queue exists from
// construction, so messages posted before Start are kept; it is destroyed when Execute returns.
#include "platform/Guirequests.h"
#include "platform/Messages.h"

#include <QString>
#include <QStringList>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include <pthread.h>
#include <sys/types.h>

// Best effort: mapped to nice values; raising above Normal needs the right to do so and is
// silently skipped without it.
enum class ThreadPriority { Idle, Lowest, Lower, Normal, Higher, Highest, TimeCritical };

class TWorkerThread : public std::enable_shared_from_this<TWorkerThread> {
public:
    using TerminateHandler = std::function<void(TWorkerThread *)>;

    // The end handler: assign a function or nullptr from any thread. It runs once on the GUI
    // thread after Execute has returned, unless it is empty by the time the GUI thread gets to it.
    class TTerminateEvent {
    public:
        TTerminateEvent &operator=(TerminateHandler handler);
        explicit operator bool() const;
        TerminateHandler Get() const;

    private:
        mutable std::mutex mutex_;
        TerminateHandler handler_;
    };

    // Creates the message queue at once (ThreadID() is valid). The OS thread never runs before
    // Start(): a derived object must be complete first, so with createSuspended false too the
    // derived class or the owner calls Start(). stackSize 0 takes the system's default.
    explicit TWorkerThread(bool createSuspended, std::size_t stackSize = 0);
    // A running thread keeps itself alive through shared ownership, so this runs only after the
    // thread has ended, unless the object is not owned by a shared_ptr: such an owner must
    // WaitFor before destroying it.
    virtual ~TWorkerThread();
    TWorkerThread(const TWorkerThread &) = delete;
    TWorkerThread &operator=(const TWorkerThread &) = delete;

    // Starts the OS thread. False when it was started before or the OS thread could not be
    // created; then nothing runs and WaitFor returns at once.
    bool Start();
    // Sets Terminated() and ends a pause; Execute decides when to return.
    void Terminate();
    // Blocks until Execute has returned and the end handler has run, and returns ReturnValue.
    // On the GUI thread it keeps serving GUI requests (Synchronize, carried messages, end
    // handlers) meanwhile, so it cannot deadlock against this thread. Returns at once when the
    // thread never started, when called on the thread itself, and when called from inside a GUI
    // request this thread is blocked on (such as its own end handler).
    int WaitFor();
    // WaitFor with a bound: true once the thread has ended, as WaitFor waits for it; false when
    // `bound` passed first, and the thread runs on. Where WaitFor returns at once, whether the
    // thread has ended (true when it never started).
    bool WaitFor(std::chrono::milliseconds bound);
    // How long the program waits for a thread it told to end (a stop on the GUI thread, the end of
    // the program) before it leaves the thread behind and says so. Such a thread has little more
    // to do than close its device, and a device that has not closed in this time hangs, as a
    // capture takes a device that delivers nothing for this long for dead.
    static constexpr std::chrono::milliseconds EndWait{5000};

    // What the program calls the thread where it tells that it was left behind. Set it before
    // Start; by default the name of the thread's class.
    void SetName(const QString &name);
    QString Name() const;

    // Call before the program ends (the end of main): waits, for `bound` at most, for every worker
    // thread whose end handler has run, or that has Finished(), to let go of its object, so none
    // is still in its destructor while the program's statics are destroyed. Threads still
    // executing, or waiting for the GUI thread to run their end handler, are not waited for (a
    // thread stuck on a device must not keep the program from ending); nor is the GUI served
    // meanwhile. Returns what is left behind, "<name> (closing)" for a thread still freeing its
    // object and "<name> (running)" for one still executing, and names them on one line of
    // stderr when there are any.
    static QStringList WaitForClosingThreads(std::chrono::milliseconds bound = EndWait);
    // The worker threads alive now, named as WaitForClosingThreads names what it leaves behind.
    static QStringList Alive();

    // Runs fn on the GUI thread while the caller waits (directly when called on the GUI thread);
    // an exception thrown by fn is rethrown to the caller.
    static void Synchronize(std::function<void()> fn);

    void setPriority(ThreadPriority priority);
    ThreadPriority Priority() const { return priority_; }

    // Cooperative pause: Execute calls CheckPaused at safe points, which blocks while the thread
    // is suspended. Terminate ends a pause as well.
    void Suspend();
    void Resume();

    ThreadId ThreadID() const { return threadId_; }
    bool Terminated() const { return terminated_; }
    // True once Execute has returned and the end handler has run.
    bool Finished() const { return finished_; }
    // The message of the exception that ended Execute; empty when none did.
    QString FatalException() const;

    TTerminateEvent OnTerminate;
    // Kept for the framework's interface: a thread is always freed once neither it (until its
    // end handler has run) nor an owner holds it, whatever this says.
    std::atomic<bool> FreeOnTerminate{false};
    // Exit code, set by Execute, returned by WaitFor.
    std::atomic<int> ReturnValue{0};

protected:
    // Runs on the worker thread. An exception escaping it is caught: its message is shown in the
    // error box on the GUI thread, kept in FatalException, and the thread ends normally.
    virtual void Execute() = 0;
    // Worker thread only: blocks while suspended; false once Terminate was called.
    bool CheckPaused();

private:
    static void *ThreadProc(void *arg);
    void Run();
    // WaitFor, until `until` when given: whether the thread has ended.
    bool WaitUntil(std::optional<std::chrono::steady_clock::time_point> until);
    void ApplyPriority();

    const ThreadId threadId_;
    const std::size_t stackSize_;
    std::atomic<ThreadPriority> priority_{ThreadPriority::Normal};
    std::atomic<bool> started_{false};
    std::atomic<bool> terminated_{false};
    std::atomic<bool> finished_{false};

    mutable std::mutex stateMutex_;
    std::condition_variable stateChanged_;
    bool paused_ = false;
    pthread_t thread_{};
    bool joinable_ = false;
    pid_t kernelTid_ = 0;  // 0 while the OS thread is not running
    quint64 serial_ = 0;   // the thread's entry among the program's threads, from Start
    QString name_;
    QString fatalException_;
    std::shared_ptr<TWorkerThread> self_;  // handed to the running thread
};
