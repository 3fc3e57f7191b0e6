#pragma once
// The narrow interface a source of wave devices (PortAudio, the loopback) offers to the device
// layer. Only Wavedevice.cpp talks to back ends; the program uses the wave* functions.
#include "platform/Wavedevice.h"

#include <QList>
#include <QString>

#include <memory>

class TWaveStream;

struct TWaveDeviceInfo {
    QString name;        // as the back end reports it; the device layer makes it unique and short
    int channels = 2;
    quint32 formats = 0; // WAVE_FORMAT_* bits
};

class TWaveBackend {
public:
    virtual ~TWaveBackend() = default;
    // The devices of one direction, in the order they get their ids. Called while the device
    // list is built, under the device layer's lock: must not call back into the wave* functions.
    virtual QList<TWaveDeviceInfo> Devices(bool input) = 0;
    // Whether device `index` can take `format` (already checked for a sane PCM layout).
    virtual MMRESULT Query(bool input, int index, const WAVEFORMATEX &format) = 0;
    // Starts moving the stream's buffers (Pull or Push of TWaveStream) on the back end's own
    // thread. A failure code means the stream was not taken.
    virtual MMRESULT Attach(bool input, int index, const std::shared_ptr<TWaveStream> &stream) = 0;
    // When this returns the back end never touches the stream again.
    virtual void Detach(TWaveStream *stream) = 0;
    // The caller changed the stream's state (buffers queued, started, stopped, paused, reset).
    virtual void Changed(TWaveStream *) {}
};

// Current volume of output device id for its streams (0xFFFF per channel = unity), without
// checking the id. Leaf lock: safe to call from a back end's thread while it holds its own locks.
quint32 WaveOutVolumeForStream(UINT deviceId);
