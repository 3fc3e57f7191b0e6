#pragma once
// Which wave device an instrument uses: the first whose name equals the stored name exactly,
// otherwise device 0 (whose name then replaces the stored one). Any thread.
#include <QString>

#include <functional>
#include <optional>

struct TDeviceChoice {
    int id = -1;
    QString name;           // the chosen device's name
    bool fellBack = false;  // no name matched: device 0 was taken
};

// nameOf(i) gives device i's name, or nothing when its capabilities cannot be read. Nothing when
// no name matches and device 0 cannot be read either (there is no usable device).
std::optional<TDeviceChoice> ChooseDevice(int count, const std::function<std::optional<QString>(int)> &nameOf,
                                          const QString &wantedName);

// The "Devices" indexes as numbers: SamplingFrequency 0 .. 3 gives 44100, 48000, 96000, 192000 Hz,
// BitxSample 0 .. 2 gives 16, 24, 32 bits; an index outside its table takes the nearest entry.
int DeviceSampleRate(int rateIndex);
int DeviceBitsPerSample(int bitsIndex);

// The system's sound settings program (pavucontrol, or its Qt twin) where one is installed, else the
// empty text. Its tab arguments show the playback and the recording devices.
QString SoundSettingsProgram();
inline const char *const SoundSettingsPlaybackTab = "--tab=3";
inline const char *const SoundSettingsRecordingTab = "--tab=4";
// "Device Properties": the sound settings program on its playback or recording page. Without one
// installed, or when it cannot be started, the user is told so instead. GUI thread.
void ShowDeviceProperties(bool recording);
