#pragma once
// The system's own words for an errno value, as the user is told them.
#include <QString>

#include <cstring>

inline QString ErrnoText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}
