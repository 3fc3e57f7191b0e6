// The loopback device end to end through the wave calls: what is played comes back on the input
// sample for sample, through the simulated device, in either clock mode.
#include "test_wavesupport.h"

#include "platform/Mixer.h"

#include <QThread>

#include <thread>

using Loopback = LoopbackTest;

namespace {

const WAVEFORMATEX Stereo16 = Pcm(48000, 2, 16);

double Rms(const std::vector<qint16> &s, size_t from, size_t step = 1)
{
    double sum = 0;
    size_t n = 0;
    for (size_t i = from; i < s.size(); i += step, ++n)
        sum += double(s[i]) * s[i];
    return n ? std::sqrt(sum / n) : 0;
}

}  // namespace

TEST_F(Loopback, PlayedSineReadsBackSampleAligned)
{
    const std::vector<qint16> sine = Sine(4800, 2, 1000.0 / 48000, 20000);
    const std::vector<qint16> got = Samples<qint16>(PlayAndRecord(Stereo16, Bytes(sine), Stereo16, 6000));
    ASSERT_EQ(got.size(), 12000u);
    for (size_t i = 0; i < sine.size(); ++i)
        ASSERT_EQ(got[i], sine[i]) << "sample " << i;
    for (size_t i = sine.size(); i < got.size(); ++i)
        ASSERT_EQ(got[i], 0) << "after the end, sample " << i;
}

TEST_F(Loopback, DelayAndGainOfTheDeviceUnderTest)
{
    SetLoopbackDut(*ParseLoopbackDut("gain=-6;delay=48"));
    const std::vector<qint16> sine = Sine(2000, 2, 440.0 / 48000, 30000);
    const std::vector<qint16> got = Samples<qint16>(PlayAndRecord(Stereo16, Bytes(sine), Stereo16, 2100));
    const double g = std::pow(10.0, -6.0 / 20);
    for (size_t i = 0; i < 96; ++i)
        ASSERT_EQ(got[i], 0) << i;
    for (size_t i = 0; i < sine.size(); ++i)
        ASSERT_NEAR(got[i + 96], sine[i] * g, 0.5 + 1e-9) << "frame " << i / 2;
}

// Formats and channel counts of the two sides are converted: full scale stays full scale, mono
// reaches both channels, a mono input takes channel A.
TEST_F(Loopback, ConvertsBetweenFormats)
{
    const std::vector<qint16> mono = {1, -1, 32767, -32768, 1000};
    const std::vector<qint32> wide = Samples<qint32>(PlayAndRecord(Pcm(48000, 1, 16), Bytes(mono), Pcm(48000, 2, 32), 5));
    for (size_t i = 0; i < mono.size(); ++i) {
        EXPECT_EQ(wide[2 * i], qint32(mono[i]) * 65536);
        EXPECT_EQ(wide[2 * i + 1], qint32(mono[i]) * 65536);
    }
    const std::vector<qint16> stereo = {100, -7, 200, -7, 300, -7};
    const std::vector<char> bytes = PlayAndRecord(Stereo16, Bytes(stereo), Pcm(48000, 1, 8), 3);
    EXPECT_EQ(quint8(bytes[0]), 128);   // 100 / 256 rounds to 0
    const std::vector<char> mono24 = PlayAndRecord(Stereo16, Bytes(stereo), Pcm(48000, 1, 24), 3);
    for (int i = 0; i < 3; ++i) {
        const qint32 s = qint32(quint32(quint8(mono24[3 * i])) | quint32(quint8(mono24[3 * i + 1])) << 8
                                | quint32(quint8(mono24[3 * i + 2])) << 16);
        EXPECT_EQ(s, (i + 1) * 100 * 256);
    }
}

TEST_F(Loopback, InputAtAnotherRateCapturesSilence)
{
    const std::vector<qint16> sine = Sine(4800, 2, 0.01, 20000);
    const std::vector<qint16> got = Samples<qint16>(PlayAndRecord(Stereo16, Bytes(sine), Pcm(44100, 2, 16), 4000));
    EXPECT_EQ(Rms(got, 0), 0.0);
}

TEST_F(Loopback, InputAloneCapturesTheDevicesNoise)
{
    SetLoopbackDut(*ParseLoopbackDut("noise=-40"));
    HWAVEIN in = 0;
    ASSERT_EQ(waveInOpen(&in, LoopbackInputDeviceId(), &Stereo16, CurrentThreadId(), CALLBACK_THREAD),
              MMSYSERR_NOERROR);
    std::vector<qint16> data(2 * 48000);
    WAVEHDR h;
    h.lpData = reinterpret_cast<char *>(data.data());
    h.dwBufferLength = quint32(data.size() * 2);
    waveInPrepareHeader(in, &h);
    waveInAddBuffer(in, &h);
    waveInStart(in);
    Msg m;
    ASSERT_TRUE(NextBufferMessage(m));
    EXPECT_EQ(h.dwBytesRecorded, h.dwBufferLength);
    EXPECT_NEAR(Rms(data, 0, 2), 327.68, 20);
    EXPECT_NEAR(Rms(data, 1, 2), 327.68, 20);
    waveInClose(in);
}

// A capture that is started only after its play has begun (the start notice travels through
// another thread) still records the play from its first frame in free-running mode.
TEST_F(Loopback, CaptureStartedLateStillCatchesThePlay)
{
    const ThreadId self = CurrentThreadId();
    HWAVEOUT out = 0;
    HWAVEIN in = 0;
    ASSERT_EQ(waveInOpen(&in, LoopbackInputDeviceId(), &Stereo16, self, CALLBACK_THREAD), MMSYSERR_NOERROR);
    std::vector<qint16> recorded(2 * 3000);
    WAVEHDR r;
    r.lpData = reinterpret_cast<char *>(recorded.data());
    r.dwBufferLength = quint32(recorded.size() * 2);
    waveInPrepareHeader(in, &r);
    waveInAddBuffer(in, &r);

    ASSERT_EQ(waveOutOpen(&out, LoopbackOutputDeviceId(), &Stereo16, self, CALLBACK_THREAD), MMSYSERR_NOERROR);
    std::vector<qint16> sine = Sine(2000, 2, 0.01, 10000);
    WAVEHDR p;
    p.lpData = reinterpret_cast<char *>(sine.data());
    p.dwBufferLength = quint32(sine.size() * 2);
    waveOutPrepareHeader(out, &p);
    waveOutWrite(out, &p);
    std::thread starter([in] {
        QThread::msleep(30);
        waveInStart(in);
    });
    Msg m;
    bool full = false;
    while (!full && NextBufferMessage(m)) {
        if (m.message == MM_WOM_DONE)
            waveOutClose(out);   // the rest of the recording runs on without the output
        else
            full = HeaderOf(m) == &r;
    }
    starter.join();
    ASSERT_TRUE(full);
    for (size_t i = 0; i < sine.size(); ++i)
        ASSERT_EQ(recorded[i], sine[i]) << i;
    waveInClose(in);
}

// A capture waiting for its start is passed over while a first play runs; the output's next play,
// queued right after its buffer comes back (as a player replaying a stimulus does) or a while
// later, holds the time line again until the capture is started from another thread, as by a
// notice. The capture then holds the second play from its first frame. Repeated, since the
// re-queue races the device's clock.
TEST_F(Loopback, CaptureStartedOnANoticeCatchesAPlayQueuedAgain)
{
    const struct {
        const char *name;
        int stallMs, requeueAfterMs, startAfterMs, rounds;
    } cases[] = {
        {"at once", 2000, 0, 0, 20},
        // Together longer than the stall, each well within it.
        {"late", 300, 180, 180, 1},
    };
    const ThreadId self = CurrentThreadId();
    HWAVEOUT out = 0;
    HWAVEIN in = 0;
    ASSERT_EQ(waveInOpen(&in, LoopbackInputDeviceId(), &Stereo16, self, CALLBACK_THREAD), MMSYSERR_NOERROR);
    ASSERT_EQ(waveOutOpen(&out, LoopbackOutputDeviceId(), &Stereo16, self, CALLBACK_THREAD), MMSYSERR_NOERROR);
    std::vector<qint16> first = Sine(500, 2, 0.013, 8000);
    std::vector<qint16> second = Sine(2000, 2, 0.01, 10000);
    std::vector<qint16> recorded(second.size());
    WAVEHDR a, b, r;
    for (auto [h, v] : {std::pair{&a, &first}, {&b, &second}}) {
        h->lpData = reinterpret_cast<char *>(v->data());
        h->dwBufferLength = quint32(v->size() * 2);
        waveOutPrepareHeader(out, h);
    }
    r.lpData = reinterpret_cast<char *>(recorded.data());
    r.dwBufferLength = quint32(recorded.size() * 2);
    waveInPrepareHeader(in, &r);

    for (const auto &c : cases) {
        for (int round = 0; round < c.rounds; ++round) {
            SCOPED_TRACE(testing::Message() << c.name << ", round " << round);
            std::fill(recorded.begin(), recorded.end(), qint16(0x5555));
            ASSERT_EQ(waveInAddBuffer(in, &r), MMSYSERR_NOERROR);
            // The first play is queued paused, so that the capture is passed over before it
            // sounds and nothing stands between its end and the next play.
            SetLoopbackClock({true, 1.0, 10});
            waveOutPause(out);
            ASSERT_EQ(waveOutWrite(out, &a), MMSYSERR_NOERROR);
            QThread::msleep(30);
            SetLoopbackClock({true, 1.0, c.stallMs});
            waveOutRestart(out);
            Msg m;
            ASSERT_TRUE(NextBufferMessage(m));
            ASSERT_EQ(HeaderOf(m), &a);
            if (c.requeueAfterMs > 0)
                QThread::msleep(c.requeueAfterMs);
            ASSERT_EQ(waveOutWrite(out, &b), MMSYSERR_NOERROR);
            std::thread notice([&] {
                QThread::msleep(c.startAfterMs);
                waveInStart(in);
            });
            bool played = false, full = false;
            while (!(played && full) && NextBufferMessage(m)) {
                played |= HeaderOf(m) == &b;
                full |= HeaderOf(m) == &r;
            }
            notice.join();
            ASSERT_TRUE(played && full);
            for (size_t i = 0; i < second.size(); ++i)
                ASSERT_EQ(recorded[i], second[i]) << "sample " << i;
            waveInReset(in);
        }
    }
    waveOutClose(out);
    waveInClose(in);
}

// An output opened and never written holds the free-running time line only for the stall time.
TEST_F(Loopback, IdleOutputDoesNotBlockCaptureForever)
{
    SetLoopbackClock({true, 1.0, 20});
    HWAVEOUT out = 0;
    HWAVEIN in = 0;
    ASSERT_EQ(waveOutOpen(&out, LoopbackOutputDeviceId(), &Stereo16, 0, CALLBACK_NULL), MMSYSERR_NOERROR);
    ASSERT_EQ(waveInOpen(&in, LoopbackInputDeviceId(), &Stereo16, CurrentThreadId(), CALLBACK_THREAD),
              MMSYSERR_NOERROR);
    std::vector<char> data(4000);
    WAVEHDR h;
    h.lpData = data.data();
    h.dwBufferLength = quint32(data.size());
    waveInPrepareHeader(in, &h);
    waveInAddBuffer(in, &h);
    waveInStart(in);
    Msg m;
    EXPECT_TRUE(NextBufferMessage(m));
    waveOutClose(out);
    waveInClose(in);
}

// The paced clock: the play comes back intact (a capture buffer is always queued in time at
// twenty times real time) and every header is handed back.
TEST_F(Loopback, PacedClockPlaysAndCaptures)
{
    SetLoopbackClock({false, 20.0, 250});
    const ThreadId self = CurrentThreadId();
    HWAVEOUT out = 0;
    HWAVEIN in = 0;
    ASSERT_EQ(waveInOpen(&in, LoopbackInputDeviceId(), &Stereo16, self, CALLBACK_THREAD), MMSYSERR_NOERROR);
    std::vector<qint16> recorded(2 * 48000);
    WAVEHDR r;
    r.lpData = reinterpret_cast<char *>(recorded.data());
    r.dwBufferLength = quint32(recorded.size() * 2);
    waveInPrepareHeader(in, &r);
    waveInAddBuffer(in, &r);
    waveInStart(in);
    ASSERT_EQ(waveOutOpen(&out, LoopbackOutputDeviceId(), &Stereo16, self, CALLBACK_THREAD), MMSYSERR_NOERROR);
    std::vector<qint16> sine = Sine(4800, 2, 0.01, 10000);
    WAVEHDR p;
    p.lpData = reinterpret_cast<char *>(sine.data());
    p.dwBufferLength = quint32(sine.size() * 2);
    waveOutPrepareHeader(out, &p);
    waveOutWrite(out, &p);
    Msg m;
    int returned = 0;
    while (returned < 2 && NextBufferMessage(m))
        ++returned;
    ASSERT_EQ(returned, 2);
    // Find where the play landed in the recording and compare from there.
    size_t start = 0;
    while (start < recorded.size() && recorded[start] == 0 && recorded[start + 1] == 0)
        start += 2;
    ASSERT_LE(start + sine.size(), recorded.size());
    for (size_t i = 0; i < sine.size(); ++i)
        ASSERT_EQ(recorded[start + i], sine[i]) << i;
    waveOutClose(out);
    waveInClose(in);
}

// The mixer levels and the output volume are software gains in the loopback's streams; an
// output's mixer level and its channel volumes are one setting, so the volume set last holds.
TEST_F(Loopback, MixerLevelsAndVolumeScaleTheStreams)
{
    const std::vector<qint16> dc(2 * 100, 16000);
    MIXERCONTROLDETAILS_UNSIGNED value{32768};
    MIXERCONTROLDETAILS d;
    d.dwControlID = MixerLevelControlId;
    d.cChannels = 1;
    d.cbDetails = sizeof(value);
    d.paDetails = &value;
    ASSERT_EQ(mixerSetControlDetails(LoopbackOutputDeviceId(), &d, MIXER_OBJECTF_WAVEOUT), MMSYSERR_NOERROR);
    value.dwValue = 16384;
    ASSERT_EQ(mixerSetControlDetails(LoopbackInputDeviceId(), &d, MIXER_OBJECTF_WAVEIN), MMSYSERR_NOERROR);
    ASSERT_EQ(waveOutSetVolume(LoopbackOutputDeviceId(), 0x8000FFFF), MMSYSERR_NOERROR);   // B at half
    const std::vector<qint16> got = Samples<qint16>(PlayAndRecord(Stereo16, Bytes(dc), Stereo16, 100));
    const double a = 16000 * (16384 / 65535.0);
    EXPECT_NEAR(got[0], a, 1);
    EXPECT_NEAR(got[1], a * 0x8000 / 65535.0, 1);
}
