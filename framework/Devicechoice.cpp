#include "framework/Devicechoice.h"

std::optional<TDeviceChoice> ChooseDevice(int count, const std::function<std::optional<QString>(int)> &nameOf,
                                          const QString &wantedName)
{
    for (int i = 0; i < count; ++i) {
        const std::optional<QString> name = nameOf(i);
        if (name && *name == wantedName)
            return TDeviceChoice{i, *name, false};
    }
    const std::optional<QString> first = nameOf(0);
    if (!first)
        return std::nullopt;
    return TDeviceChoice{0, *first, true};
}
