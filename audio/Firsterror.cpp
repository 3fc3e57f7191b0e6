/*
 * Stores the first non-empty error text under a mutex, so that one thread can report a failure
 * while others read it.
 */
#include "audio/Firsterror.h"

void TFirstError::Set(const QString &text)
{
    std::lock_guard lock(mutex_);
    if (text_.isEmpty())
        text_ = text;
}

QString TFirstError::Text() const
{
    std::lock_guard lock(mutex_);
    return text_;
}

QString TFirstError::TextOr(const QString &fallback) const
{
    std::lock_guard lock(mutex_);
    return text_.isEmpty() ? fallback : text_;
}

bool TFirstError::IsSet() const
{
    std::lock_guard lock(mutex_);
    return !text_.isEmpty();
}
