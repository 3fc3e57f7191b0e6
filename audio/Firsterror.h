#pragma once
// The first error a worker thread meets, kept for any thread to read. Later errors are dropped,
// so LastError() names the cause rather than what followed from it.
#include <QString>

#include <mutex>

class TFirstError {
public:
    // Any thread. Keeps text unless an error is already held (an empty text holds nothing).
    void Set(const QString &text);
    // Any thread. The held error, empty when none.
    QString Text() const;
    // The held error, else fallback (a thread's fatal exception, say).
    QString TextOr(const QString &fallback) const;
    bool IsSet() const;

private:
    mutable std::mutex mutex_;
    QString text_;
};
