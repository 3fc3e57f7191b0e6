#pragma once
// Thread message queues: the Win32 thread-message calls the workers are written against.
// Every queue is a FIFO keyed by a 32-bit id; a worker's queue exists from the moment its thread
// object is created, so messages posted before the thread runs are kept. All functions are
// thread-safe; the Peek/Get/Wait calls act on the calling thread's own queue.
#include <QtGlobal>

using ThreadId = quint32;  // 0 is never a valid id

struct Msg {
    quint32 message;
    quintptr wParam;
    qintptr lParam;
};

inline constexpr quint32 WM_NULL = 0x0000, WM_QUIT = 0x0012, WM_USER = 0x0400;
// The set of audio devices may have changed (a device plugged in or out).
inline constexpr quint32 WM_DEVICECHANGE = 0x0219;
// A form asks to become the active window of its MDI area.
inline constexpr quint32 WM_CHILDACTIVATE = 0x0022;
// Wave-device and mixer notifications; the address of the wave header travels in lParam.
inline constexpr quint32 MM_WOM_OPEN = 0x3BB, MM_WOM_CLOSE = 0x3BC, MM_WOM_DONE = 0x3BD,
                         MM_WIM_OPEN = 0x3BE, MM_WIM_CLOSE = 0x3BF, MM_WIM_DATA = 0x3C0,
                         MM_MIXM_CONTROL_CHANGE = 0x3D1;

// A new, empty queue with an id never handed out before. No thread is bound to it: the worker
// thread class binds its OS thread when it runs (BindCurrentThreadQueue).
ThreadId CreateThreadQueue();
// Closes the queue: later posts to id return false, queued messages are dropped and a thread
// blocked in GetMessage/MsgWaitForMessages on it returns false. Unknown ids are ignored.
void DestroyThreadQueue(ThreadId id);
// Id of the calling thread's queue. A thread without one (the GUI thread, a std::thread) gets a
// fresh queue on its first call, closed again when that thread exits.
ThreadId CurrentThreadId();
// Makes the calling thread read from the existing queue id (which it does not own). Called once
// by the worker thread class at the start of its run, before anything reads the queue.
void BindCurrentThreadQueue(ThreadId id);

// Appends a message to the queue of id. False, and nothing happens, when id is unknown or its
// queue was destroyed (the thread has ended).
bool PostThreadMessage(ThreadId id, quint32 message, quintptr wParam, qintptr lParam);
// Takes (or with remove = false only copies) the oldest message of the calling thread's queue.
// Never blocks; false when the queue is empty.
bool PeekMessage(Msg &out, bool remove = true);
// Blocks until a message arrives and takes it. Returns false when the message taken is WM_QUIT
// (out holds it) or the queue was destroyed.
bool GetMessage(Msg &out);
// Waits until the calling thread's queue holds a message: true at once when one is already
// queued, false after timeoutMs without one. A negative timeout waits without limit.
bool MsgWaitForMessages(int timeoutMs);
