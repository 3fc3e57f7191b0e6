#pragma once
// Shared by the wave-device, mixer and loopback tests: formats, the test thread's message queue,
// and a play-and-record run through the loopback.
#include "platform/Loopback.h"
#include "platform/Messages.h"
#include "platform/Wavedevice.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

inline WAVEFORMATEX Pcm(quint32 rate, quint16 channels, quint16 bits)
{
    WAVEFORMATEX f;
    f.wFormatTag = WAVE_FORMAT_PCM;
    f.nChannels = channels;
    f.nSamplesPerSec = rate;
    f.wBitsPerSample = bits;
    f.nBlockAlign = quint16(channels * bits / 8);
    f.nAvgBytesPerSec = f.nBlockAlign * rate;
    return f;
}

inline void DrainMessages()
{
    Msg m;
    while (PeekMessage(m)) {
    }
}

// The next message of this thread's queue, waiting at most timeoutMs (by default a bound that only
// catches a hang).
inline bool NextMessage(Msg &m, int timeoutMs = 20000)
{
    return MsgWaitForMessages(timeoutMs) && PeekMessage(m);
}

// The next message that is not an open or close notice.
inline bool NextBufferMessage(Msg &m, int timeoutMs = 60000)
{
    while (NextMessage(m, timeoutMs))
        if (m.message == MM_WIM_DATA || m.message == MM_WOM_DONE)
            return true;
    return false;
}

inline WAVEHDR *HeaderOf(const Msg &m)
{
    return reinterpret_cast<WAVEHDR *>(quintptr(m.lParam));
}

// Loopback only, free-running clock, transparent device, empty queue.
class LoopbackTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        SetAudioBackends(LoopbackOnly);
        SetLoopbackClock({true, 1.0, 2000});
        SetLoopbackDut({});
        DrainMessages();
    }
    void TearDown() override
    {
        SetLoopbackClock({});
        SetLoopbackDut({});
        SetAudioBackends(LoopbackOnly);   // levels and volumes back to unity
        DrainMessages();
    }
};

inline std::vector<qint16> Sine(int frames, int channels, double cyclesPerFrame, double amplitude)
{
    std::vector<qint16> s(size_t(frames) * channels);
    for (int i = 0; i < frames; ++i)
        for (int c = 0; c < channels; ++c)
            s[size_t(i) * channels + c] =
                qint16(std::lround(amplitude * std::sin(2 * M_PI * cyclesPerFrame * i + c)));
    return s;
}

// Plays `play` (raw frames of outFormat) on the loopback output and records `frames` frames of
// inFormat on the loopback input, the recording started before the first frame is played.
// The output is closed once it has played, so the rest of the recording runs on.
inline std::vector<char> PlayAndRecord(const WAVEFORMATEX &outFormat, std::vector<char> play,
                                       const WAVEFORMATEX &inFormat, int frames)
{
    const ThreadId self = CurrentThreadId();
    HWAVEOUT out = 0;
    HWAVEIN in = 0;
    EXPECT_EQ(waveOutOpen(&out, LoopbackOutputDeviceId(), &outFormat, self, 0, CALLBACK_THREAD),
              MMSYSERR_NOERROR);
    EXPECT_EQ(waveInOpen(&in, LoopbackInputDeviceId(), &inFormat, self, 0, CALLBACK_THREAD),
              MMSYSERR_NOERROR);
    const int chunk = 1000;
    std::vector<std::vector<char>> data(4, std::vector<char>(size_t(chunk) * inFormat.nBlockAlign));
    std::vector<WAVEHDR> headers(4);
    for (size_t i = 0; i < headers.size(); ++i) {
        headers[i].lpData = data[i].data();
        headers[i].dwBufferLength = quint32(data[i].size());
        waveInPrepareHeader(in, &headers[i]);
        waveInAddBuffer(in, &headers[i]);
    }
    waveInStart(in);
    WAVEHDR played;
    played.lpData = play.data();
    played.dwBufferLength = quint32(play.size());
    waveOutPrepareHeader(out, &played);
    waveOutWrite(out, &played);

    std::vector<char> recorded;
    const size_t wanted = size_t(frames) * inFormat.nBlockAlign;
    Msg m;
    while (recorded.size() < wanted && NextBufferMessage(m)) {
        if (m.message == MM_WOM_DONE) {
            waveOutClose(out);
            out = 0;
            continue;
        }
        WAVEHDR *h = HeaderOf(m);
        recorded.insert(recorded.end(), h->lpData, h->lpData + h->dwBytesRecorded);
        waveInAddBuffer(in, h);
    }
    EXPECT_GE(recorded.size(), wanted) << "recording stalled";
    waveInReset(in);
    waveInClose(in);
    if (out)
        waveOutClose(out);
    DrainMessages();
    recorded.resize(wanted);
    return recorded;
}

template <typename T>
std::vector<char> Bytes(const std::vector<T> &v)
{
    std::vector<char> b(v.size() * sizeof(T));
    std::memcpy(b.data(), v.data(), b.size());
    return b;
}

template <typename T>
std::vector<T> Samples(const std::vector<char> &b)
{
    std::vector<T> v(b.size() / sizeof(T));
    std::memcpy(v.data(), b.data(), v.size() * sizeof(T));
    return v;
}
