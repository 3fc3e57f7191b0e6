#pragma once
// Real sound cards through PortAudio (ALSA, PulseAudio/PipeWire through their ALSA devices,
// JACK). PortAudio is initialised on the first enumeration, once per process, with its start-up
// chatter on stderr silenced; a machine without sound cards simply has no devices here. Each open
// stream runs a PortAudio callback stream whose callback (PortAudio's thread) pulls or pushes the
// stream's buffers, applying the device's software gain.
//
// A watcher thread looks at the open streams every WatchMs: a stream that stopped running without
// being told (the card was unplugged, the JACK server went away) is failed with MMSYSERR_NODRIVER,
// so its owner gets every buffer back and an error on the next call instead of waiting for data
// that never comes. PortAudio cannot stop or close a JACK stream whose server has gone (it waits
// for the server's next cycle); such a stream is left as it is for the rest of the process.
#include "platform/Wavedevicebackend.h"

#include <condition_variable>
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

    static constexpr int WatchMs = 50;

private:
    struct Open;
    TPortaudioBackend() = default;
    bool initialise();                   // mutex held
    int paDevice(bool input, int index); // mutex held; -1 when unknown
    bool lost(Open &o);                  // mutex held; fails the stream when its device is gone
    void watch();

    std::mutex mutex;
    std::condition_variable changed;     // a stream was opened
    bool tried = false;
    bool ready = false;
    bool watching = false;
    std::vector<int> inputs, outputs;    // PortAudio device index by our index
    std::map<TWaveStream *, std::unique_ptr<Open>> open;
    std::vector<std::unique_ptr<Open>> abandoned;  // JACK streams whose server went away
};
