#include "platform/Workerthread.h"

#include "platform/Ixoapplication.h"

#include <cxxabi.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <typeinfo>

namespace {

// The program's worker threads, from Start until the OS thread has let go of the object, each
// with its name and whether its end can be known (its end handler runs, or Finished() holds).
// Never destroyed: a thread may still be ending while the program's statics go.
struct Threads {
    struct Entry {
        QString name;
        bool closing = false;
    };
    std::mutex mutex;
    std::condition_variable changed;
    std::map<quint64, Entry> live;
    quint64 serials = 0;
    int closing = 0;
};

Threads &threads()
{
    static Threads *const t = new Threads;
    return *t;
}

quint64 beginThread(const QString &name)
{
    Threads &t = threads();
    std::lock_guard lock(t.mutex);
    t.live[++t.serials].name = name;
    return t.serials;
}

void beginClosing(quint64 serial)
{
    Threads &t = threads();
    std::lock_guard lock(t.mutex);
    const auto it = t.live.find(serial);
    if (it != t.live.end() && !it->second.closing) {
        it->second.closing = true;
        ++t.closing;
    }
}

void endThread(quint64 serial)
{
    Threads &t = threads();
    {
        std::lock_guard lock(t.mutex);
        const auto it = t.live.find(serial);
        if (it == t.live.end())
            return;
        t.closing -= it->second.closing;
        t.live.erase(it);
    }
    t.changed.notify_all();
}

// The class of the object, without its namespaces.
QString ClassName(const std::type_info &type)
{
    int status = 0;
    char *demangled = abi::__cxa_demangle(type.name(), nullptr, nullptr, &status);
    QString name = QString::fromLatin1(status == 0 && demangled ? demangled : type.name());
    std::free(demangled);
    const qsizetype colons = name.lastIndexOf(QStringLiteral("::"));
    return colons >= 0 ? name.mid(colons + 2) : name;
}

} // namespace

TWorkerThread::TTerminateEvent &TWorkerThread::TTerminateEvent::operator=(TerminateHandler handler)
{
    std::lock_guard lock(mutex_);
    handler_ = std::move(handler);
    return *this;
}

TWorkerThread::TTerminateEvent::operator bool() const
{
    std::lock_guard lock(mutex_);
    return static_cast<bool>(handler_);
}

TWorkerThread::TerminateHandler TWorkerThread::TTerminateEvent::Get() const
{
    std::lock_guard lock(mutex_);
    return handler_;
}

TWorkerThread::TWorkerThread(bool /*createSuspended*/, std::size_t stackSize)
    : threadId_(CreateThreadQueue()), stackSize_(stackSize)
{
}

TWorkerThread::~TWorkerThread()
{
    bool joinable;
    pthread_t thread;
    {
        std::lock_guard lock(stateMutex_);
        joinable = joinable_;
        joinable_ = false;
        thread = thread_;
    }
    if (joinable) {
        if (pthread_equal(thread, pthread_self())) {
            // The thread dropped the last reference to itself: it returns right after this.
            pthread_detach(thread);
        } else {
            Terminate();
            pthread_join(thread, nullptr);
        }
    }
    DestroyThreadQueue(threadId_);
}

bool TWorkerThread::Start()
{
    std::lock_guard lock(stateMutex_);
    if (started_)
        return false;
    // Shared ownership keeps the object alive until the thread has finished with it.
    self_ = weak_from_this().lock();
    if (name_.isEmpty())
        name_ = ClassName(typeid(*this));
    // Known before the thread runs, which may end it at once.
    serial_ = beginThread(name_);
    pthread_attr_t attr;
    int rc = pthread_attr_init(&attr);
    if (rc == 0) {
        rc = stackSize_ ? pthread_attr_setstacksize(&attr, stackSize_) : 0;
        if (rc == 0)
            rc = pthread_create(&thread_, &attr, &TWorkerThread::ThreadProc, this);
        pthread_attr_destroy(&attr);
    }
    if (rc != 0) {
        endThread(serial_);
        self_.reset();
        return false;
    }
    joinable_ = true;
    started_ = true;
    return true;
}

void *TWorkerThread::ThreadProc(void *arg)
{
    auto *thread = static_cast<TWorkerThread *>(arg);
    std::shared_ptr<TWorkerThread> keepAlive;
    quint64 serial;
    {
        std::lock_guard lock(thread->stateMutex_);
        keepAlive = std::move(thread->self_);
        thread->kernelTid_ = gettid();
        thread->ApplyPriority();
        serial = thread->serial_;
    }
    thread->Run();
    // Without a shared owner the object may be gone already; with one, this may free it.
    keepAlive.reset();
    endThread(serial);
    return nullptr;
}

void TWorkerThread::Run()
{
    BindCurrentThreadQueue(threadId_);
    std::exception_ptr error;
    try {
        Execute();
    } catch (...) {
        error = std::current_exception();
    }
    DestroyThreadQueue(threadId_);

    if (error) {
        const QString text = TIxoApplication::ExceptionText(error);
        {
            std::lock_guard lock(stateMutex_);
            fatalException_ = text;
        }
        try {
            RunOnGuiThread([text] { TIxoApplication::ShowException(text); });
        } catch (...) {
        }
    }
    // Counted as closing before anyone can know the thread ended: once its end handler has run
    // (or Finished() holds) the owner may let the program end.
    std::atomic<bool> counted{false};
    if (OnTerminate) {
        try {
            RunOnGuiThread([this, &counted] {
                beginClosing(serial_);
                counted = true;
                // Read again here: the owner may have removed the handler since.
                if (TerminateHandler handler = OnTerminate.Get()) {
                    try {
                        handler(this);
                    } catch (...) {
                        TIxoApplication::ShowException(std::current_exception());
                    }
                }
            });
        } catch (...) {
        }
    }
    if (!counted)
        beginClosing(serial_);

    {
        std::lock_guard lock(stateMutex_);
        kernelTid_ = 0;
        finished_ = true;
    }
    // From here on only members of this base part are touched: an owner without shared
    // ownership may be destroying the object, and its destructor joins this thread first.
    stateChanged_.notify_all();
    WakeGuiRequestWaiters();
}

void TWorkerThread::Terminate()
{
    {
        std::lock_guard lock(stateMutex_);
        terminated_ = true;
    }
    stateChanged_.notify_all();
}

int TWorkerThread::WaitFor()
{
    WaitUntil(std::nullopt);
    return ReturnValue;
}

bool TWorkerThread::WaitFor(std::chrono::milliseconds bound)
{
    return WaitUntil(std::chrono::steady_clock::now() + bound);
}

bool TWorkerThread::WaitUntil(std::optional<std::chrono::steady_clock::time_point> until)
{
    if (!started_)
        return true;
    // The end handler, served during the wait, commonly drops the owner's reference.
    const std::shared_ptr<TWorkerThread> keepAlive = weak_from_this().lock();
    {
        std::lock_guard lock(stateMutex_);
        if (joinable_ && pthread_equal(thread_, pthread_self()))
            return finished_;
    }
    const auto ended = [this] { return finished_.load(); };
    if (IsGuiThread()) {
        if (IsServingRequestFrom(threadId_))
            return finished_;
        if (until)
            return ServeGuiRequestsUntil(ended, *until);
        ServeGuiRequestsUntil(ended);
        return true;
    }
    std::unique_lock lock(stateMutex_);
    if (until)
        return stateChanged_.wait_until(lock, *until, ended);
    stateChanged_.wait(lock, ended);
    return true;
}

void TWorkerThread::SetName(const QString &name)
{
    std::lock_guard lock(stateMutex_);
    name_ = name;
}

QString TWorkerThread::Name() const
{
    std::lock_guard lock(stateMutex_);
    return name_.isEmpty() ? ClassName(typeid(*this)) : name_;
}

namespace {

// Threads' mutex held.
QStringList aliveNames(const Threads &t)
{
    QStringList alive;
    for (const auto &[serial, entry] : t.live)
        alive.append(entry.name + (entry.closing ? QStringLiteral(" (closing)") : QStringLiteral(" (running)")));
    return alive;
}

}  // namespace

QStringList TWorkerThread::Alive()
{
    Threads &t = threads();
    std::lock_guard lock(t.mutex);
    return aliveNames(t);
}

QStringList TWorkerThread::WaitForClosingThreads(std::chrono::milliseconds bound)
{
    Threads &t = threads();
    QStringList left;
    {
        std::unique_lock lock(t.mutex);
        t.changed.wait_for(lock, bound, [&t] { return t.closing == 0; });
        left = aliveNames(t);
    }
    if (!left.isEmpty()) {
        const QByteArray line =
            QStringLiteral("Ixo: worker threads left behind at the end: %1\n").arg(left.join(QStringLiteral(", "))).toLocal8Bit();
        std::fputs(line.constData(), stderr);
        std::fflush(stderr);
    }
    return left;
}

void TWorkerThread::Synchronize(std::function<void()> fn)
{
    RunOnGuiThread(std::move(fn));
}

void TWorkerThread::setPriority(ThreadPriority priority)
{
    priority_ = priority;
    std::lock_guard lock(stateMutex_);
    ApplyPriority();
}

// stateMutex_ held: kernelTid_ is only valid while the thread runs.
void TWorkerThread::ApplyPriority()
{
    static const int niceOf[] = {19, 10, 5, 0, -5, -10, -15};
    if (kernelTid_ == 0)
        return;
    setpriority(PRIO_PROCESS, static_cast<id_t>(kernelTid_), niceOf[static_cast<int>(priority_.load())]);
}

void TWorkerThread::Suspend()
{
    std::lock_guard lock(stateMutex_);
    paused_ = true;
}

void TWorkerThread::Resume()
{
    {
        std::lock_guard lock(stateMutex_);
        paused_ = false;
    }
    stateChanged_.notify_all();
}

bool TWorkerThread::CheckPaused()
{
    std::unique_lock lock(stateMutex_);
    stateChanged_.wait(lock, [this] { return !paused_ || terminated_; });
    return !terminated_;
}

QString TWorkerThread::FatalException() const
{
    std::lock_guard lock(stateMutex_);
    return fatalException_;
}
