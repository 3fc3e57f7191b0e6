/*
 * Gives each message target a number and delivers messages through a mutex-guarded table from
 * number to object. A target is entered as it is constructed and removed as it is destroyed, so a
 * stale handle finds nothing and its message yields 0. SendMessage hands the call to the GUI
 * thread and blocks for the result, except for listed message numbers, which run at once on the
 * sender.
 */
#include "platform/Handles.h"

#include "platform/Guirequests.h"

#include <algorithm>
#include <mutex>
#include <unordered_map>
#include <vector>

namespace {

constexpr quint32 TriggerDataMessage = 64000;
constexpr quint32 AudioDataMessage = 65280;

struct Registry {
    std::mutex mutex;
    std::unordered_map<HWND, TMessageTarget *> targets;
    // Not set back when a target goes, so a new target does not take over the handle of one just
    // destroyed.
    HWND nextHandle = 1;
    std::vector<quint32> senderThreadMessages{TriggerDataMessage, AudioDataMessage};
};

Registry &registry()
{
    static Registry r;
    return r;
}

HWND registerTarget(TMessageTarget *target)
{
    Registry &r = registry();
    std::lock_guard lock(r.mutex);
    HWND h = r.nextHandle++;
    r.targets.emplace(h, target);
    return h;
}

bool runsOnSender(quint32 message)
{
    Registry &r = registry();
    std::lock_guard lock(r.mutex);
    return std::find(r.senderThreadMessages.begin(), r.senderThreadMessages.end(), message)
           != r.senderThreadMessages.end();
}

} // namespace

TMessageTarget::TMessageTarget()
    : handle_(registerTarget(this))
{
}

TMessageTarget::~TMessageTarget()
{
    Registry &r = registry();
    std::lock_guard lock(r.mutex);
    r.targets.erase(handle_);
}

TMessageTarget *FindMessageTarget(HWND h)
{
    Registry &r = registry();
    std::lock_guard lock(r.mutex);
    auto it = r.targets.find(h);
    return it == r.targets.end() ? nullptr : it->second;
}

bool IsWindowHandle(HWND h)
{
    return FindMessageTarget(h) != nullptr;
}

qintptr Perform(HWND h, quint32 message, quintptr wParam, qintptr lParam)
{
    // The mutex is free again before WndProc runs, so a handler may send messages or create
    // targets without deadlock.
    TMessageTarget *target = FindMessageTarget(h);
    return target ? target->WndProc(message, wParam, lParam) : 0;
}

qintptr SendMessage(HWND h, quint32 message, quintptr wParam, qintptr lParam)
{
    if (IsGuiThread() || runsOnSender(message))
        return Perform(h, message, wParam, lParam);
    if (!IsWindowHandle(h))
        return 0;
    qintptr result = 0;
    // The handle is looked up again on the GUI thread: the target may have gone meanwhile.
    RunOnGuiThread([&] { result = Perform(h, message, wParam, lParam); });
    return result;
}

void SetSenderThreadMessages(std::initializer_list<quint32> messages)
{
    Registry &r = registry();
    std::lock_guard lock(r.mutex);
    // Replaces the whole list: the two initial numbers are dropped unless passed again.
    r.senderThreadMessages.assign(messages.begin(), messages.end());
}
