#pragma once
// Requests from other threads to the GUI thread: the one mechanism behind Synchronize, messages
// carried to the GUI thread by SendMessage, and worker end handlers. Requests are served in
// arrival order by the GUI thread's Qt event loop (woken by a queued call on the application
// object), by modal loops (they run the event loop), and by whoever blocks the GUI thread through
// ServeGuiRequests or TWorkerThread::WaitFor. Serving is re-entrant: a request may itself open a
// modal dialog or wait for a worker, and requests keep being served meanwhile.
#include "platform/Messages.h"

#include <chrono>
#include <functional>

// True on the thread that owns the QCoreApplication. False when there is no application.
bool IsGuiThread();

// Runs fn on the GUI thread and returns when it has run; an exception thrown by fn is rethrown
// here. On the GUI thread itself, or when no application exists (nothing could serve it), fn runs
// at once on the calling thread.
void RunOnGuiThread(std::function<void()> fn);

// Queues fn for the GUI thread and returns at once (runs at once on the GUI thread, or without an
// application). An exception thrown by fn is shown in the program's error box.
void PostToGuiThread(std::function<void()> fn);

// GUI thread only (returns 0 elsewhere). Serves every request queued now; when none is queued,
// waits up to timeoutMs (negative: without limit) for one and serves it. Returns the number served.
int ServeGuiRequests(int timeoutMs);

// GUI thread only: serves requests until done() holds. done is checked before each request and
// whenever WakeGuiRequestWaiters is called, so whoever makes it true must call that afterwards.
// done runs under the request lock: it must only read state (a flag), never post or wait.
void ServeGuiRequestsUntil(const std::function<bool()> &done);
// The same with a bound: serves until done() holds or `until` has passed; done() then.
bool ServeGuiRequestsUntil(const std::function<bool()> &done, std::chrono::steady_clock::time_point until);
void WakeGuiRequestWaiters();

// True while the GUI thread is running a request that the thread with this queue id made and is
// blocked on; waiting for that thread from inside it could never end.
bool IsServingRequestFrom(ThreadId requester);
