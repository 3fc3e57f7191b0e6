// The sweep thread: its file, its notices, and sweeps recorded through the loopback device.
#include "audio/Sweepthread.h"

#include "audio/Meascapturethread.h"
#include "audio/Sweeprender.h"
#include "dsp/Wavfile.h"
#include "tests/audio/Audiotesthelpers.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <complex>
#include <cstring>
#include <optional>

namespace {

using namespace std::chrono_literals;

// Fixture for sweeps played on the loopback device. The test's own thread acts as listener unless
// a test redirects the notices, and Notices() then counts what arrived in its queue.
class SweepThreadTest : public LoopbackTest {
protected:
    // A capture waiting for its start notice holds the loopback's time line up to the stall:
    // generous, so that a loaded machine never passes it over.
    SweepThreadTest() : LoopbackTest(2000) {}

    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        LoopbackTest::SetUp();
        // A notice left over from an earlier test would be counted in this one.
        Notices();   // empties this thread's queue
    }
    void TearDown() override
    {
        // The loopback is torn down before the simulated device is reset, so a filter set by one
        // test does not reach the next.
        LoopbackTest::TearDown();
        SetLoopbackDut({});
    }

    static streamdata Output(qint32 channels = 1)
    {
        return LoopbackStream(qint32(LoopbackOutputDeviceId()), 48000, 16, channels);
    }

    // 0.02 s is 960 frames at 48 kHz, short enough to play many cases.
    static sweepdata Sweep(double seconds = 0.02)
    {
        sweepdata s;
        s.startFrequency = 100;
        s.stopFrequency = 10000;
        s.duration = seconds;
        s.interpolation = 1;
        s.level = -6;
        return s;
    }

    std::shared_ptr<TSweepThread> Make(const streamdata &out, const sweepdata &sweep)
    {
        auto t = std::make_shared<TSweepThread>(true, out, sweep);
        // Set before Start(), so that the first notice already has its destination.
        t->ListenerThreadId = CurrentThreadId();
        t->OnTerminate = [this](TWorkerThread *) { ++ends; };
        return t;
    }

    // TM_START_CAPTURE notices that reached this thread's queue; empties the queue.
    static int Notices()
    {
        // Counting removes the messages, so a second call right after returns 0, and each case has
        // to read its count exactly once.
        int n = 0;
        Msg m;
        while (PeekMessage(m))
            n += m.message == TM_START_CAPTURE;
        return n;
    }

    static std::vector<qint16> Samples16(const QByteArray &bytes)
    {
        // Half the byte count rounds down, so an odd last byte is ignored. The copy takes the
        // bytes in the machine's own order, which has to be little-endian to match the WAV data.
        std::vector<qint16> v(size_t(bytes.size()) / 2);
        std::memcpy(v.data(), bytes.constData(), v.size() * 2);
        return v;
    }

    static QByteArray WavData(const QString &name)
    {
        // An unreadable or missing file gives an empty array, which the callers' size or content
        // checks then catch.
        wavinfo info;
        if (ReadWavHeader(name, info) != 0)
            return {};
        QFile f(name);
        if (!f.open(QIODevice::ReadOnly) || !f.seek(info.dataOffset))
            return {};
        return f.read(info.dataBytes);
    }

    QTemporaryDir dir;
    int ends = 0;
};

// Discrete-time Fourier transform of x at f Hz.
std::complex<double> Dtft(const std::vector<qint16> &x, double f, double rate)
{
    // The sum is not scaled by the length. That is enough for its use here, where the ratio of two
    // transforms of equally long signals is taken and the factor cancels.
    std::complex<double> sum;
    const double w = -2 * M_PI * f / rate;
    for (size_t n = 0; n < x.size(); ++n)
        sum += double(x[n]) * std::polar(1.0, w * double(n));
    return sum;
}

}  // namespace

// A negative device id renders and writes the file only: nothing played, no notice, at once.
TEST_F(SweepThreadTest, RenderOnlyWritesTheFileAndEndsAtOnce)
{
    const QString stimulus = dir.filePath("stimulus.wav");
    // Both "0" and an empty name mean that no file is written. The real name comes first, because
    // the other two cases check that its file is still the only one in the folder.
    for (const QString &name : {stimulus, QString("0"), QString()}) {
        streamdata out = Output(2);
        out.deviceId = -1;
        sweepdata sweep = Sweep();
        sweep.preSilence = 10;
        sweep.fileName = name;
        ends = 0;
        auto t = Make(out, sweep);
        ASSERT_FALSE(t->Failed()) << t->LastError().toStdString();
        ASSERT_TRUE(t->Start());
        ASSERT_TRUE(EndsWithin(*t, HangLimit)) << name.toStdString();
        EXPECT_EQ(t->WaitFor(), 0);
        EXPECT_EQ(ends, 1);
        EXPECT_EQ(Notices(), 0) << name.toStdString();
        if (name == stimulus) {
            wavinfo info;
            ASSERT_EQ(ReadWavHeader(name, info), 0);
            EXPECT_EQ(info.frameCount, quint32(t->TotalFrames()));
            // 10 ms of pre-silence are 480 frames and the 0.02 s sweep is 960.
            EXPECT_EQ(info.frameCount, 480u + 960u);
            EXPECT_EQ(info.channels, 2u);
            const std::vector<char> expected = RenderSweep(out, sweep);
            EXPECT_EQ(WavData(name), QByteArray(expected.data(), qsizetype(expected.size())));
        } else {
            // "0" would be created as a relative path in the working directory, outside `dir`, so
            // it is looked for separately.
            EXPECT_FALSE(QFile::exists("0"));
            EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files).size(), 1) << "only the first case's file";
        }
    }
}

TEST_F(SweepThreadTest, ListenerIsNotifiedAsLoopAndReplayModesSay)
{
    // Looping alone announces the first play only, and looping with replay announces nothing.
    // Without looping there is one notice, with or without replay, and the thread ends by itself.
    const struct {
        qint32 loop, replay;
        int notices;
        bool endsByItself;
    } cases[] = {{0, 0, 1, true}, {0, 1, 1, true}, {1, 0, 1, false}, {1, 1, 0, false},
                 // Only 1 switches a mode on.
                 {2, 2, 1, true}};
    for (const auto &c : cases) {
        sweepdata sweep = Sweep();
        sweep.loopMode = c.loop;
        sweep.replayWithNotice = c.replay;
        ends = 0;
        auto t = Make(Output(), sweep);
        ASSERT_TRUE(t->Start());
        // A looping thread is expected still to be running after 100 ms, five times the length of
        // the sweep.
        EXPECT_EQ(EndsWithin(*t, c.endsByItself ? HangLimit : 100ms), c.endsByItself) << c.loop << c.replay;
        Stop(*t);
        EXPECT_FALSE(t->Failed()) << t->LastError().toStdString();
        EXPECT_EQ(ends, 1);
        // Read after Stop, when no further notice can be sent, and emptied before the next case
        // starts.
        EXPECT_EQ(Notices(), c.notices) << "loop " << c.loop << ", replay " << c.replay;
    }
}

// With replay the capture is told to start at the second play, which is queued again right after
// the first one comes back: a recording twice the stimulus' length holds the stimulus once,
// from its first sample, and silence after it.
TEST_F(SweepThreadTest, ReplayedSweepIsRecordedFromItsSecondPlay)
{
    const QString response = dir.filePath("response.wav");
    sweepdata sweep = Sweep(0.1);
    sweep.replayWithNotice = 1;
    streamdata in = Output();
    in.deviceId = qint32(LoopbackInputDeviceId());
    // Twice 0.1 s is 9600 frames against a stimulus of 4800, leaving as much room again to reveal
    // sound that should not be there.
    auto capture = std::make_shared<TMeasureCaptureThread>(true, in, 2 * sweep.duration, 0.0, 0, response);
    auto player = Make(Output(), sweep);
    // Redirects the start notice from the test's thread to the capture thread, which waits for it.
    // Capture is also started first, so that it is ready when the notice comes.
    player->ListenerThreadId = capture->ThreadID();
    ASSERT_TRUE(capture->Start());
    ASSERT_TRUE(player->Start());
    ASSERT_TRUE(EndsWithin(*capture, HangLimit));
    ASSERT_TRUE(EndsWithin(*player, HangLimit));
    capture->WaitFor();
    player->WaitFor();
    ASSERT_FALSE(capture->Failed()) << capture->LastError().toStdString();

    const std::vector<char> raw = RenderSweep(Output(), sweep);
    const std::vector<qint16> stimulus = Samples16(QByteArray(raw.data(), qsizetype(raw.size())));
    const std::vector<qint16> recorded = Samples16(WavData(response));
    const auto n = qsizetype(stimulus.size());
    ASSERT_EQ(qsizetype(recorded.size()), 2 * n);
    // recorded[i] = stimulus[i + lag]; found from the first 200 sounding samples.
    qsizetype first = 0;
    // A sweep starts with a zero sample, so even a perfect recording has its first sounding sample
    // at index 1 or later.
    while (first < 2 * n && recorded[size_t(first)] == 0)
        ++first;
    ASSERT_LT(first, n) << "nothing recorded";
    // The stimulus shifted by `lag`, with silence outside its range. A positive lag means its
    // beginning was missed, a negative one that the recording started too early.
    const auto expected = [&](qsizetype i, qsizetype lag) {
        return i + lag >= 0 && i + lag < n ? int(stimulus[size_t(i + lag)]) : 0;
    };
    std::optional<qsizetype> lag;
    // Tries shifts from the one that puts the first sounding sample on stimulus index 0 upwards,
    // and stops at the first where 200 samples agree within one step. The bound keeps all 200
    // inside the stimulus.
    for (qsizetype l = -first; l + first + 200 <= n && !lag; ++l) {
        bool match = true;
        for (qsizetype i = first; i < first + 200 && match; ++i)
            match = std::abs(int(recorded[size_t(i)]) - expected(i, l)) <= 1;
        if (match)
            lag = l;
    }
    ASSERT_TRUE(lag) << "the stimulus is not in the recording";
    EXPECT_EQ(*lag, 0) << "the recording did not start with the second play";
    int worst = 0;
    // Runs over the full recording, so the second half must be silent. The tail of the first play
    // or a third play would show here.
    for (qsizetype i = 0; i < 2 * n; ++i)
        worst = std::max(worst, std::abs(int(recorded[size_t(i)]) - expected(i, *lag)));
    EXPECT_LE(worst, 1) << "more than the second play was recorded (lag " << *lag << ")";
}

// A sweep through a simulated second-order low-pass at 1 kHz: the response measured from the
// recording and the stimulus is flat below the corner, -3 dB at it and falls 12 dB an octave.
TEST_F(SweepThreadTest, SweepThroughALowPassComesBackAttenuatedAboveTheCorner)
{
    LoopbackDut dut;
    dut.filters.push_back({LoopbackBiquad::LowPass, 1000, 0.7071});
    // Set before the threads start, so the whole sweep passes through the filter.
    SetLoopbackDut(dut);

    const QString response = dir.filePath("response.wav");
    sweepdata sweep = Sweep(0.5);
    sweep.startFrequency = 20;
    sweep.stopFrequency = 20000;
    sweep.postSilence = 100;
    streamdata in = Output();
    in.deviceId = qint32(LoopbackInputDeviceId());
    // 0.6 s covers the 0.5 s sweep and its 100 ms of post-silence, in which the filter's delayed
    // output can still be recorded. Both signals then have 28800 frames, as checked below.
    auto capture = std::make_shared<TMeasureCaptureThread>(true, in, 0.6, 0.0, 0, response);
    auto player = Make(Output(), sweep);
    player->ListenerThreadId = capture->ThreadID();
    ASSERT_TRUE(capture->Start());
    ASSERT_TRUE(player->Start());
    ASSERT_TRUE(EndsWithin(*capture, HangLimit));
    Stop(*player);
    ASSERT_FALSE(capture->Failed()) << capture->LastError().toStdString();

    const std::vector<char> raw = RenderSweep(Output(), sweep);
    const std::vector<qint16> stimulus = Samples16(QByteArray(raw.data(), qsizetype(raw.size())));
    const std::vector<qint16> recorded = Samples16(WavData(response));
    ASSERT_EQ(recorded.size(), stimulus.size());
    // Dividing the two spectra cancels the sweep's own uneven spectrum and leaves the gain of the
    // filter.
    const auto gainDb = [&](double f) {
        return 20 * std::log10(std::abs(Dtft(recorded, f, 48000) / Dtft(stimulus, f, 48000)));
    };
    // An ideal low-pass of this kind gives about -0.02 dB at 250 Hz, -3 dB at 1 kHz, -24 dB at 4
    // kHz and -36 dB at 8 kHz, so the limits leave room for measuring error.
    EXPECT_NEAR(gainDb(250), 0.0, 0.5);
    EXPECT_NEAR(gainDb(1000), -3.0, 1.0);
    EXPECT_LT(gainDb(4000), -20.0);
    EXPECT_LT(gainDb(8000), -30.0);
}

TEST_F(SweepThreadTest, FailuresAreReportedAndNothingIsAnnounced)
{
    streamdata unknown = Output();
    unknown.deviceId = 99;
    // All three failures are found while constructing, before Start(). The error names what went
    // wrong: the output device, or the path that could not be written.
    auto t = Make(unknown, Sweep());
    EXPECT_TRUE(t->Failed());
    EXPECT_TRUE(t->LastError().contains("output device")) << t->LastError().toStdString();
    sweepdata unwritable = Sweep();
    unwritable.fileName = dir.filePath("missing/folder/stimulus.wav");
    auto t2 = Make(Output(), unwritable);
    EXPECT_TRUE(t2->Failed());
    EXPECT_TRUE(t2->LastError().contains(unwritable.fileName)) << t2->LastError().toStdString();
    sweepdata bad = Sweep();
    bad.duration = -1;
    auto t3 = Make(Output(), bad);
    EXPECT_TRUE(t3->Failed());
    // Failed threads are started as well: they must end by themselves, return 1 instead of the 0
    // of a successful run, report their end once and send no start notice.
    for (auto *thread : {&t, &t2, &t3}) {
        ASSERT_TRUE((*thread)->Start());
        EXPECT_TRUE(EndsWithin(**thread, HangLimit));
        Stop(**thread);
        EXPECT_EQ((*thread)->WaitFor(), 1);
    }
    EXPECT_EQ(ends, 3);
    EXPECT_EQ(Notices(), 0);

    // A device that stops playing (a loopback slowed to a crawl) ends the thread.
    SetLoopbackClock({false, 1e-4, 250});
    auto dead = Make(Output(), Sweep());
    dead->DeviceTimeoutMs = 100;
    // Taken before Start(), as the counter is shared by the whole process and only its increase
    // belongs to this thread.
    const quint64 stops = waveOutGetProcessStops();
    ASSERT_TRUE(dead->Start());
    EXPECT_TRUE(EndsWithin(*dead, HangLimit));
    Stop(*dead);
    EXPECT_TRUE(dead->Failed());
    EXPECT_TRUE(dead->LastError().contains("stopped playing")) << dead->LastError().toStdString();
    EXPECT_EQ(waveOutGetProcessStops() - stops, 1u) << "the output is counted as stopped";
}
