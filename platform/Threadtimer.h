#pragma once
// Timers of a thread that runs a message loop over its own queue (platform/Messages.h): the stand-in
// for a Win32 timer set on a thread without a window. A started timer posts WM_TIMER to the queue of
// the thread that created it, once per interval, until it is stopped; that thread hands every
// message it takes to DispatchThreadMessage, which runs the timer's handler there. So a worker's
// timers never run code on another thread, and their expiries take their place in the queue
// between the thread's other messages.
//
// An expiry that was queued before the timer was stopped or started again is void: dispatching it
// runs nothing. At most one expiry of a timer waits in the queue at a time, so a thread that is busy
// for a while finds one expiry, not a backlog.
//
// One service thread of the process keeps the deadlines and posts the expiries.
#include "platform/Messages.h"

#include <functional>

inline constexpr quint32 WM_TIMER = 0x0113;  // W = the timer's id, L = the start it belongs to

class TThreadTimer {
public:
    // A stopped timer of the calling thread, interval 0. Only that thread may use the object
    // (Start, Stop, SetInterval, the destructor) and dispatch its expiries.
    explicit TThreadTimer(std::function<void()> onTimer = {});
    // Stops the timer; an expiry still queued is void.
    ~TThreadTimer();
    TThreadTimer(const TThreadTimer &) = delete;
    TThreadTimer &operator=(const TThreadTimer &) = delete;

    // Milliseconds between expiries; a negative value counts as 0 (expires at once). Changing it
    // restarts a running timer.
    void SetInterval(int ms);
    int Interval() const { return interval_; }
    // Starts the timer, or starts it again: the first expiry one interval from now, then one per
    // interval. An expiry of an earlier start that is still queued is void.
    void Start();
    // An expiry that is still queued is void. Stopping a stopped timer does nothing.
    void Stop();
    bool Enabled() const { return enabled_; }
    // The id the timer's WM_TIMER messages carry in wParam; never 0, never reused.
    quint32 Id() const { return id_; }

    // Runs on the owning thread, from DispatchThreadMessage. It may stop, restart or destroy
    // its own timer.
    std::function<void()> OnTimer;

private:
    const quint32 id_;
    int interval_ = 0;
    bool enabled_ = false;
};

// For the calling thread's message loop. When msg is a WM_TIMER of one of the calling thread's
// timers it is consumed: a live expiry runs the timer's OnTimer (an exception from it reaches the
// caller), a void one nothing; the result is true. Any other message gives false.
bool DispatchThreadMessage(const Msg &msg);
