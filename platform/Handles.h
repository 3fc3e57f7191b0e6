#pragma once
// Window handles and message delivery. Every form and other message target gets a 64-bit
// handle, never reused, that stays valid exactly as long as the object lives; a message to a
// handle whose target is gone returns 0 and does nothing.
#include <QtGlobal>

#include <initializer_list>

using HWND = quint64;  // 0 = none

class TMessageTarget {
public:
    // Registers the target under a fresh handle; the destructor unregisters it. A target may be
    // made and destroyed on any thread, but destroying one while another thread is inside its
    // WndProc (a data message run on a worker) is the owner's fault: stop those threads first.
    TMessageTarget();
    virtual ~TMessageTarget();
    TMessageTarget(const TMessageTarget &) = delete;
    TMessageTarget &operator=(const TMessageTarget &) = delete;

    HWND Handle() const { return handle_; }

    // Runs on the thread that Perform or SendMessage says below.
    virtual qintptr WndProc(quint32 message, quintptr wParam, qintptr lParam) = 0;

private:
    const HWND handle_;
};

// Calls the target's WndProc directly on the calling thread; 0 for a dead handle.
qintptr Perform(HWND h, quint32 message, quintptr wParam, qintptr lParam);

// On the GUI thread: the same as Perform. From any other thread: the sender-thread messages
// (by default the live data messages 64000 and 65280, whose handlers only compute) run directly
// on the sender's thread; every other message is carried to the GUI thread while the sender waits
// for the result (an exception thrown by the handler is rethrown to the sender). A dead handle,
// also one whose target died while the message waited for the GUI thread, returns 0.
qintptr SendMessage(HWND h, quint32 message, quintptr wParam, qintptr lParam);

bool IsWindowHandle(HWND h);

// The live target of h, or nullptr. The pointer is only safe to use on the thread that destroys
// targets (the GUI thread for forms).
TMessageTarget *FindMessageTarget(HWND h);

// Replaces the set of messages that SendMessage runs on the sender's thread (default: 64000 and
// 65280). Set it before worker threads run.
void SetSenderThreadMessages(std::initializer_list<quint32> messages);
