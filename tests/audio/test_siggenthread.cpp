// The signal generator thread against the loopback device running faster than real time.
#include "audio/Capturethread.h"
#include "audio/Siggenthread.h"
#include "dsp/Wavfile.h"
#include "tests/audio/Audiotesthelpers.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <complex>
#include <mutex>
#include <vector>

namespace {

using namespace std::chrono_literals;

// Collects the 16-bit stereo frames the capture thread delivers, after skipping `skip` frames.
class SiggenListener : public TMessageTarget {
public:
    // Window messages are ignored; the audio arrives through Callback.
    qintptr WndProc(quint32, quintptr, qintptr) override { return 0; }

    // `owner` must be the SiggenListener handed to the capture thread, as the cast is unchecked.
    // The mutex guards the fields because the test's thread reads and resets them while capture is
    // running.
    static void Callback(WAVEHDR *h, TMessageTarget *owner)
    {
        auto *self = static_cast<SiggenListener *>(owner);
        const auto *s = reinterpret_cast<const qint16 *>(h->lpData);
        std::lock_guard lock(self->mutex);
        // `i` counts 16-bit values, two per frame. Testing i + 1 lets only complete pairs be read
        // and makes an empty buffer fall straight through.
        for (quint32 i = 0; i + 1 < h->dwBytesRecorded / 2; i += 2) {
            if (self->skip > 0) {
                --self->skip;
            } else if (self->a.size() < self->wanted) {
                self->a.push_back(s[i]);
                self->b.push_back(s[i + 1]);
            }
        }
    }
    // Starts a new measurement while capture keeps running. Clearing and setting both counters
    // under one lock keeps frames of the previous measurement out of the new one.
    void Collect(size_t frames, int skipFrames)
    {
        std::lock_guard lock(mutex);
        a.clear();
        b.clear();
        wanted = frames;
        skip = skipFrames;
    }
    bool Full()
    {
        std::lock_guard lock(mutex);
        return a.size() >= wanted;
    }

    std::mutex mutex;
    std::vector<double> a, b;
    // Until Collect sets a size nothing is stored and Full() is already true, so Collect must come
    // before waiting on Full().
    size_t wanted = 0;
    int skip = 0;
};

// Amplitude at a frequency over a whole number of its periods (single-bin DFT).
double AmplitudeAt(const std::vector<double> &x, double hz)
{
    // Correlating a sine of amplitude A with the complex wave at its own frequency gives a sum of
    // magnitude A * N / 2, hence the factor 2 / N. Over whole periods other whole-period tones and
    // any offset cancel.
    std::complex<double> sum;
    for (size_t n = 0; n < x.size(); ++n)
        sum += x[n] * std::polar(1.0, -2 * M_PI * hz * double(n) / 48000);
    return 2 * std::abs(sum) / double(x.size());
}

int RisingZeroCrossings(const std::vector<double> &x)
{
    int count = 0;
    // Requiring a strictly negative sample before a non-negative one counts a crossing once even
    // if a sample lands on zero: -5, 0, 5 is one crossing.
    for (size_t n = 1; n < x.size(); ++n)
        count += x[n - 1] < 0 && x[n] >= 0;
    return count;
}

class SignalGeneratorThreadTest : public LoopbackTest {
protected:
    // `lastBuffer` is the index of the last buffer, so the default 3 means four buffers, 16 means
    // 17 and -1 means none.
    static streamdata Output(qint32 lastBuffer = 3, double bufferSize = 256)
    {
        streamdata s = LoopbackStream(qint32(LoopbackOutputDeviceId()));
        s.lastBuffer = lastBuffer;
        s.bufferSize = bufferSize;
        return s;
    }

    std::shared_ptr<TSignalGeneratorThread> Make(const streamdata &s, const QString &record = {})
    {
        // The thread is created without running, so tests can set its public parameters before
        // Start(). The callback captures the fixture, so the thread has to end before the fixture
        // goes.
        auto t = std::make_shared<TSignalGeneratorThread>(true, s, record);
        t->OnTerminate = [this](TWorkerThread *) { ++ends; };
        return t;
    }

    int ends = 0;
};

}  // namespace

TEST_F(SignalGeneratorThreadTest, SineReadsBackAtItsFrequencyAndLevelAndFollowsChanges)
{
    auto gen = Make(Output());
    ASSERT_FALSE(gen->Failed()) << gen->LastError().toStdString();
    gen->SignalClass = 10;
    gen->SignalType = 0;
    gen->level = -6;
    gen->ChAFrequency = 1000;
    gen->ChBFrequency = 1000;

    SiggenListener listener;
    // The first 4800 frames, 0.1 s, are skipped so that the start-up is not measured. The next
    // 48000 are exactly one second, which makes the number of rising crossings equal the
    // frequency, give or take one at the edges.
    listener.Collect(48000, 4800);
    streamdata in = Output(7, 4096);
    in.deviceId = qint32(LoopbackInputDeviceId());
    auto capture = std::make_shared<TCaptureThread>(true, 0, in, &listener, &SiggenListener::Callback);
    ASSERT_FALSE(capture->Failed()) << capture->LastError().toStdString();
    ASSERT_TRUE(gen->Start());
    ASSERT_TRUE(capture->Start());

    ASSERT_TRUE(WaitUntil([&] { return listener.Full(); }));
    // The expected level is cut to a whole number as in the block filler: 32767 * 0.5012 gives
    // 16422.
    const double amplitude = std::trunc(32767 * std::pow(10.0, -6.0 / 20));
    {
        std::lock_guard lock(listener.mutex);
        EXPECT_NEAR(RisingZeroCrossings(listener.a), 1000, 1);
        EXPECT_NEAR(AmplitudeAt(listener.a, 1000), amplitude, amplitude * 0.002);
        EXPECT_NEAR(AmplitudeAt(listener.b, 1000), amplitude, amplitude * 0.002);
    }

    // A live change is heard once the queued blocks have played.
    gen->ChAFrequency = 2000;
    // The frequency is changed first and the collection restarted after it. Skipping a full second
    // lets the blocks already queued at 1 kHz, four of 1024 frames, pass before the crossings are
    // counted.
    listener.Collect(48000, 48000);
    ASSERT_TRUE(WaitUntil([&] { return listener.Full(); }));
    {
        std::lock_guard lock(listener.mutex);
        EXPECT_NEAR(RisingZeroCrossings(listener.a), 2000, 1);
        EXPECT_NEAR(RisingZeroCrossings(listener.b), 1000, 1);
    }
    // Capture stops first, as it calls into `listener`, a local of this test.
    Stop(*capture);
    Stop(*gen);
    EXPECT_FALSE(gen->Failed()) << gen->LastError().toStdString();
    EXPECT_EQ(ends, 1);
}

TEST_F(SignalGeneratorThreadTest, RecordingHoldsExactlyThePlayedBlocks)
{
    QTemporaryDir dir;
    const QString name = dir.filePath("generated.wav");
    auto gen = Make(Output(3, 100.3), name);
    ASSERT_FALSE(gen->Failed()) << gen->LastError().toStdString();
    EXPECT_EQ(gen->FramesPerBlock(), 401);  // 2 x 2 x 100.3 frames, whole frames only
    gen->SignalClass = 20;
    gen->SignalType = 1;
    gen->NoiseChannelsMode = 1;
    gen->level = -3;
    ASSERT_TRUE(gen->Start());
    // Blocks of 401 frames do not add up to 20000, so the count passes it at 50 blocks or more. It
    // keeps growing until Stop, which is why the final number is read afterwards.
    ASSERT_TRUE(WaitUntil([&] { return gen->RecordedFrames() >= 20000; }));
    Stop(*gen);
    ASSERT_FALSE(gen->Failed()) << gen->LastError().toStdString();

    wavinfo info;
    ASSERT_EQ(ReadWavHeader(name, info), 0);
    const qint64 frames = gen->RecordedFrames();
    EXPECT_EQ(info.frameCount, quint32(frames));
    EXPECT_EQ(frames % 401, 0);
    // A 44-byte header, then 4 bytes per stereo 16-bit frame.
    EXPECT_EQ(QFile(name).size(), 44 + frames * 4);

    // Blocks come back in the order they were made, so the file is the signal from its start.
    QFile file(name);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    file.seek(44);
    const QByteArray recorded = file.readAll();
    TSignalParameters p;
    p.SignalClass = 20;
    p.SignalType = 1;
    p.NoiseChannelsMode = 1;
    p.level = -3;
    TSignalBlockFiller filler(48000, 16, 2);
    std::vector<char> expected(size_t(frames) * 4);
    // The reference is made in a single Fill over the whole length. This works because the
    // filler's output does not depend on how it is cut into blocks, and because its noise starts
    // from the same seed each time.
    filler.Fill(p, expected);
    EXPECT_TRUE(recorded == QByteArray(expected.data(), qsizetype(expected.size())));
}

TEST_F(SignalGeneratorThreadTest, RefusedSetUpEndsAtOnceWithAnError)
{
    QTemporaryDir dir;
    struct Case { const char *what; streamdata s; QString record; };
    streamdata tooMany = Output(16), negative = Output(-1), bits = Output(), empty = Output(3, 0),
               device = Output();
    bits.bitsPerSample = 12;
    device.deviceId = 99;
    for (const Case &c : {Case{"17 buffers", tooMany, {}}, Case{"no buffer", negative, {}},
                          Case{"12 bits", bits, {}}, Case{"empty blocks", empty, {}},
                          Case{"no device", device, {}},
                          Case{"no folder", Output(), dir.filePath("missing/x.wav")}}) {
        SCOPED_TRACE(c.what);
        ends = 0;
        auto gen = Make(c.s, c.record);
        // The set-up is refused in the constructor, so the error is visible before Start(). The
        // thread must still be started: it then ends by itself and reports its end once, like a
        // successful one.
        EXPECT_TRUE(gen->Failed());
        EXPECT_FALSE(gen->LastError().isEmpty());
        ASSERT_TRUE(gen->Start());
        // Waiting with a limit first turns a thread that hangs into a failed expectation.
        EXPECT_TRUE(WaitUntil([&] { return gen->Finished(); }, HangLimit));
        gen->WaitFor();
        EXPECT_EQ(ends, 1);
    }
}

TEST_F(SignalGeneratorThreadTest, QuitBeforeStartEndsTheThread)
{
    auto gen = Make(Output());
    // The message is posted before the thread runs, so its id and queue must already exist.
    // Quitting early counts as a normal end, not as a failure.
    PostThreadMessage(gen->ThreadID(), WM_QUIT, 0, 0);
    ASSERT_TRUE(gen->Start());
    EXPECT_TRUE(WaitUntil([&] { return gen->Finished(); }, HangLimit));
    gen->WaitFor();
    EXPECT_FALSE(gen->Failed());
    EXPECT_EQ(ends, 1);
}

TEST_F(SignalGeneratorThreadTest, DeviceThatPlaysNothingEndsTheThread)
{
    // The loopback clock is slowed so far that no block comes back within the 100 ms timeout set
    // below.
    SetLoopbackClock({false, 1e-4, 250});
    auto gen = Make(Output());
    gen->DeviceTimeoutMs = 100;
    // The counter covers the whole process and includes earlier tests, so only its increase is
    // compared.
    const quint64 stops = waveOutGetProcessStops();
    ASSERT_TRUE(gen->Start());
    EXPECT_TRUE(WaitUntil([&] { return gen->Finished(); }, HangLimit));
    gen->WaitFor();
    EXPECT_TRUE(gen->Failed());
    EXPECT_TRUE(gen->LastError().contains("stopped playing")) << gen->LastError().toStdString();
    EXPECT_EQ(waveOutGetProcessStops() - stops, 1u) << "the output is counted as stopped";
}
