#pragma once
// Real sound cards through PortAudio (ALSA, PulseAudio/PipeWire through their ALSA devices,
// JACK). PortAudio is initialised on the first enumeration, once per process, with its start-up
// chatter on stderr silenced; a machine without sound cards simply has no devices here. Each open
// stream runs a PortAudio callback stream whose callback (PortAudio's thread) pulls or pushes the
// stream's buffers, applying the device's software gain.
#include "platform/Wavedevicebackend.h"

#include <map>
#include <memory>
#include <mutex>
#include <vector>

class TPortaudioBackend : public TWaveBackend {
public:
    // The one instance; never destroyed.
    static TPortaudioBackend &Instance();

    QList<TWaveDeviceInfo> Devices(bool input) override;
    MMRESULT Query(bool input, int index, const WAVEFORMATEX &format) override;
    MMRESULT Attach(bool input, int index, const std::shared_ptr<TWaveStream> &stream) override;
    void Detach(TWaveStream *stream) override;

private:
    struct Open;
    TPortaudioBackend() = default;
    bool initialise();                   // mutex held
    int paDevice(bool input, int index); // mutex held; -1 when unknown

    std::mutex mutex;
    bool tried = false;
    bool ready = false;
    std::vector<int> inputs, outputs;    // PortAudio device index by our index
    std::map<TWaveStream *, std::unique_ptr<Open>> open;
};
