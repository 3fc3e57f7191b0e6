// Waiting in a test while the GUI thread keeps serving what workers hand it (end handlers, carried
// messages) and Qt's queued calls (mixer notices, repaints, the property window's timer).
#pragma once

#include "platform/Guirequests.h"

#include <QCoreApplication>

#include <chrono>

// True once done() holds; false when limit passes first. The default only ends a wait for what never
// comes: a minute, as a wait of a few seconds in the sanitizer's unoptimised build can take ten
// times as long on a loaded machine.
template <typename Pred> bool Until(Pred done, std::chrono::milliseconds limit = std::chrono::seconds(60))
{
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        ServeGuiRequests(1);
        QCoreApplication::processEvents();
    }
    return true;
}

// Serves the GUI thread for the given time.
inline void Serve(std::chrono::milliseconds time)
{
    Until([] { return false; }, time);
}
