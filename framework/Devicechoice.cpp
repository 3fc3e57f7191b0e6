/*
 * Picks a wave device by name, turns stored indexes into sample formats, and opens the system's
 * sound settings. The choice goes through the caller's nameOf, so it needs no access to the
 * devices itself.
 */
#include "framework/Devicechoice.h"

#include "dsp/Common.h"
#include "platform/Modalui.h"

#include <QStandardPaths>

#include <algorithm>

std::optional<TDeviceChoice> ChooseDevice(int count, const std::function<std::optional<QString>(int)> &nameOf,
                                          const QString &wantedName)
{
    for (int i = 0; i < count; ++i) {
        const std::optional<QString> name = nameOf(i);
        // An unreadable device is passed over and the search goes on; among devices with the same
        // name the lowest number wins.
        if (name && *name == wantedName)
            return TDeviceChoice{i, *name, false};
    }
    // Asked even when count is 0, so nameOf must accept 0 and return nothing if there is no such
    // device.
    const std::optional<QString> first = nameOf(0);
    if (!first)
        return std::nullopt;
    return TDeviceChoice{0, *first, true};
}

int DeviceSampleRate(int rateIndex)
{
    return DeviceSampleRates[size_t(std::clamp(rateIndex, 0, int(DeviceSampleRates.size()) - 1))];
}

int DeviceBitsPerSample(int bitsIndex)
{
    static constexpr int Bits[3] = {16, 24, 32};
    // An index of -1 gives 16 bits and 7 gives 32.
    return Bits[bitsIndex < 0 ? 0 : bitsIndex > 2 ? 2 : bitsIndex];
}

QString SoundSettingsProgram()
{
    // The order is the preference: the Qt twin is looked for only when the first is not found.
    for (const char *program : {"pavucontrol", "pavucontrol-qt"}) {
        const QString path = QStandardPaths::findExecutable(QString::fromLatin1(program));
        if (!path.isEmpty())
            return path;
    }
    return QString();
}

void ShowDeviceProperties(bool recording)
{
    const QString program = SoundSettingsProgram();
    if (program.isEmpty()) {
        ModalUi().MessageBox(QStringLiteral("Ixo"),
                             QStringLiteral("The device properties are shown by the system's sound settings "
                                            "program (pavucontrol), which is not installed."),
                             IModalUi::OkOnly, IModalUi::Information);
        return;
    }
    // The program is looked up at each call, so one installed meanwhile is found without a
    // restart.
    if (!ModalUi().StartProgram(program, {QString::fromLatin1(recording ? SoundSettingsRecordingTab
                                                                       : SoundSettingsPlaybackTab)}))
        ModalUi().MessageBox(QStringLiteral("Ixo"),
                             QStringLiteral("The sound settings program could not be started:\n") + program,
                             IModalUi::OkOnly, IModalUi::Warning);
}
