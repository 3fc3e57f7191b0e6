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

int DeviceSampleRate(int rateIndex)
{
    static constexpr int Rates[4] = {44100, 48000, 96000, 192000};
    return Rates[rateIndex < 0 ? 0 : rateIndex > 3 ? 3 : rateIndex];
}

int DeviceBitsPerSample(int bitsIndex)
{
    static constexpr int Bits[3] = {16, 24, 32};
    return Bits[bitsIndex < 0 ? 0 : bitsIndex > 2 ? 2 : bitsIndex];
}
