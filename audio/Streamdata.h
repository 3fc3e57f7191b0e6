#pragma once
// The stream record every instrument fills for its capture and generation threads, and the PCM
// format the device-using threads build from it. The threads copy what they need in their
// constructors and keep no reference to the record.
#include "platform/Wavedevice.h"

#include <QString>
#include <QtGlobal>

// Thread messages of the audio workers, posted to their thread queues (never to a window).
inline constexpr quint32 TM_PLAY_SWEEP = 239;     // sweep thread, to itself: notify, start playing
inline constexpr quint32 TM_PLAYER_SEEK = 241;    // player thread: L = position in whole seconds
inline constexpr quint32 TM_PLAYER_HOLD = 242;    // player thread: L 1 holds playing, 0 goes on
inline constexpr quint32 TM_START_CAPTURE = 255;  // measurement capture thread: start recording
inline constexpr quint32 TM_ENCODE_NEXT = 1124;   // MP3 encoder thread, to itself: next chunk

struct streamdata {
    // Wave-input id for the capture threads, wave-output id for the generator and sweep threads;
    // for the sweep thread a negative id means render (and write the file) only.
    qint32 deviceId = 0;
    qint32 sampleRate = 48000;   // Hz
    qint32 bitsPerSample = 16;   // container size of one sample: 16, 24 or 32
    qint32 channels = 2;         // interleaved
    qint32 lastBuffer = 7;       // number of buffers less one (capture and generator threads)
    // Capture thread: bytes per buffer (whole part used); generator: size factor, each buffer
    // holding 2 x channels x bufferSize frames.
    double bufferSize = 4096;
};

// PCM format of the record: tag 1, block alignment channels x bits / 8, no extra bytes.
// Values outside the format's 16-bit fields are not checked here; opening the device refuses them.
inline WAVEFORMATEX PcmFormat(const streamdata &sd)
{
    WAVEFORMATEX f;
    f.wFormatTag = WAVE_FORMAT_PCM;
    f.nChannels = quint16(sd.channels);
    f.nSamplesPerSec = quint32(sd.sampleRate);
    f.wBitsPerSample = quint16(sd.bitsPerSample);
    f.nBlockAlign = quint16(f.nChannels * f.wBitsPerSample / 8);
    f.nAvgBytesPerSec = f.nBlockAlign * f.nSamplesPerSec;
    f.cbSize = 0;
    return f;
}

// Why a record cannot describe a PCM stream (the empty text when it can): sample rate 1 Hz to
// 1 MHz, 8, 16, 24 or 32 bits, 1 to 32 channels. The device may still refuse a sane format.
inline QString StreamFormatError(const streamdata &sd)
{
    if (sd.sampleRate < 1 || sd.sampleRate > 1000000)
        return QStringLiteral("Unsupported sample rate: %1 Hz").arg(sd.sampleRate);
    if (sd.bitsPerSample != 8 && sd.bitsPerSample != 16 && sd.bitsPerSample != 24 &&
        sd.bitsPerSample != 32)
        return QStringLiteral("Unsupported sample size: %1 bits").arg(sd.bitsPerSample);
    if (sd.channels < 1 || sd.channels > 32)
        return QStringLiteral("Unsupported channel count: %1").arg(sd.channels);
    return {};
}
