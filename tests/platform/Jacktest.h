#pragma once
// Tests on the sound-card path: the PortAudio back end on a private JACK server (Jackserver.h).
// The server starts with the first such test of a run and stops when the run ends. A test skips,
// saying why, when the server cannot start at all; where IXO_REQUIRE_JACK is set (CI) it fails
// instead. Name these test suites Jack*: the test programs run them one at a time (CTest resource
// lock "jack"), beside every other test.
#include "platform/Messages.h"
#include "platform/Wavedevice.h"
#include "tests/platform/Jackserver.h"

#include <gtest/gtest.h>
#include <portaudio.h>

#include <QByteArray>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

// The run's server, started on first use.
inline TJackServer &JackServer()
{
    static TJackServer *server = new TJackServer;
    return *server;
}

// Stops the server once every test has run, after closing this process's JACK client (PortAudio
// keeps one open from its first device list on). A server that goes away under a connected client
// leaves libjack's own thread handling the loss while the process exits and tears down what that
// thread uses: a crash inside libjack, seen about once in a few hundred loaded runs.
class JackEnvironment : public ::testing::Environment {
public:
    void TearDown() override
    {
        Pa_Terminate();
        JackServer().Stop();
    }
};
inline ::testing::Environment *const JackEnvironmentRegistered =
    ::testing::AddGlobalTestEnvironment(new JackEnvironment);

// Starts the server (once) and every back end; the id of the server's device in each direction.
class JackTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!StartJack())
            return;
        SetAudioBackends(AllBackends);
        inputId = JackDeviceId(true);
        outputId = JackDeviceId(false);
        ASSERT_GE(inputId, 0) << "PortAudio lists no JACK input device";
        ASSERT_GE(outputId, 0) << "PortAudio lists no JACK output device";
        Msg m;
        while (PeekMessage(m)) {
        }
    }
    void TearDown() override { SetAudioBackends(LoopbackOnly); }

public:
    // False (the test then skips or has failed) when the server cannot start.
    static bool StartJack()
    {
        TJackServer &server = JackServer();
        if (server.Start())
            return true;
        if (TJackServer::Required())
            [&] { FAIL() << "No JACK server: " << server.Error().toStdString(); }();
        else
            [] { GTEST_SKIP() << "No JACK server, so the sound-card path is not tested"; }();
        return false;
    }

    // The id of the server's device, -1 when it is not listed.
    static int JackDeviceId(bool input)
    {
        const UINT count = input ? waveInGetNumDevs() : waveOutGetNumDevs();
        for (UINT i = 0; i < count; ++i) {
            char name[MAXPNAMELEN] = {};
            if (input) {
                WAVEINCAPS caps;
                if (waveInGetDevCaps(i, &caps) == MMSYSERR_NOERROR)
                    std::memcpy(name, caps.szPname, sizeof name);
            } else {
                WAVEOUTCAPS caps;
                if (waveOutGetDevCaps(i, &caps) == MMSYSERR_NOERROR)
                    std::memcpy(name, caps.szPname, sizeof name);
            }
            if (QByteArray(name) == TJackServer::DeviceName)
                return int(i);
        }
        return -1;
    }

    // Connects the open output to the open input; the test fails when that cannot be done.
    static void Connect()
    {
        const QString e = JackServer().ConnectOutputsToInputs();
        ASSERT_TRUE(e.isEmpty()) << e.toStdString();
    }

protected:
    int inputId = -1;
    int outputId = -1;
};

// Samples of `bits` (8 unsigned, 16, 24 packed or 32) to and from values scaled to +-1.
inline std::vector<double> JackSamples(const std::vector<char> &bytes, int bits)
{
    const size_t width = size_t(bits / 8);
    std::vector<double> x(bytes.size() / width);
    for (size_t i = 0; i < x.size(); ++i) {
        const auto *p = reinterpret_cast<const unsigned char *>(bytes.data()) + i * width;
        if (bits == 8) {
            x[i] = (p[0] - 128) / 128.0;
            continue;
        }
        qint32 v = 0;
        for (size_t k = 0; k < width; ++k)
            v |= qint32(quint32(p[k]) << (8 * (k + 4 - width)));
        x[i] = v / 2147483648.0;
    }
    return x;
}

inline std::vector<char> JackBytes(const std::vector<double> &x, int bits)
{
    const size_t width = size_t(bits / 8);
    std::vector<char> bytes(x.size() * width);
    for (size_t i = 0; i < x.size(); ++i) {
        auto *p = reinterpret_cast<unsigned char *>(bytes.data()) + i * width;
        const double full = std::ldexp(1.0, bits - 1);
        const qint64 v = std::clamp<qint64>(std::llround(x[i] * full), qint64(-full), qint64(full) - 1);
        if (bits == 8) {
            p[0] = static_cast<unsigned char>(v + 128);
            continue;
        }
        for (size_t k = 0; k < width; ++k)
            p[k] = static_cast<unsigned char>(quint64(v) >> (8 * k));
    }
    return bytes;
}

// A sine of `cycles` per frame and `amplitude` (of full scale) on every channel.
inline std::vector<double> JackSine(int frames, int channels, double cycles, double amplitude)
{
    std::vector<double> x(size_t(frames) * size_t(channels));
    for (int i = 0; i < frames; ++i)
        for (int c = 0; c < channels; ++c)
            x[size_t(i) * size_t(channels) + size_t(c)] = amplitude * std::sin(2 * M_PI * cycles * i);
    return x;
}

// Frequency and level of a steady sine in one channel of interleaved values.
struct JackTone {
    double frequency = 0;  // Hz, from the rising zero crossings
    double dbfs = -999;    // the peak level from the RMS over whole periods: 0 = full scale
};

inline JackTone MeasureTone(const std::vector<double> &x, int channels, int channel, double rate)
{
    std::vector<double> s;
    for (size_t i = size_t(channel); i < x.size(); i += size_t(channels))
        s.push_back(x[i]);
    std::vector<double> rising;  // sub-sample positions
    for (size_t i = 1; i < s.size(); ++i)
        if (s[i - 1] < 0 && s[i] >= 0)
            rising.push_back(double(i - 1) + s[i - 1] / (s[i - 1] - s[i]));
    JackTone t;
    if (rising.size() < 3)
        return t;
    t.frequency = double(rising.size() - 1) * rate / (rising.back() - rising.front());
    const size_t from = size_t(std::ceil(rising.front())), to = size_t(std::ceil(rising.back()));
    double sum = 0;
    for (size_t i = from; i < to; ++i)
        sum += s[i] * s[i];
    t.dbfs = 10 * std::log10(2 * sum / double(to - from));
    return t;
}

// The values from the first that is not silence on.
inline std::vector<double> FromSignal(const std::vector<double> &x, int channels)
{
    size_t i = 0;
    while (i < x.size() && std::fabs(x[i]) < 1e-3)
        ++i;
    return std::vector<double>(x.begin() + qsizetype(i - i % size_t(channels)), x.end());
}
