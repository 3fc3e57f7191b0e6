// The WAV player thread against the loopback device running faster than real time. The files
// hold a frame number in every frame, so the capture shows exactly which frames were played.
#include "audio/Capturethread.h"
#include "audio/Playerthread.h"
#include "tests/audio/Audiotesthelpers.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <mutex>
#include <numeric>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

// Playing a file through to its end and hearing it back takes longer than most waits.
constexpr auto PlayLimit = 60000ms;

// Frame n carries (n mod 2^14) + 1 on channel 1 and (n / 2^14) + 1 on channel 2: never silent.
qint64 Sample(qint64 frame, int channel)
{
    return channel == 0 ? (frame & 0x3FFF) + 1 : channel == 1 ? (frame >> 14) + 1 : 7777;
}

// A PCM WAV file of `frames` numbered frames after the canonical 44-byte header.
wavinfo WriteNumberedWav(const QString &name, qint64 frames, quint32 rate, quint32 bits,
                         quint32 channels)
{
    wavinfo info;
    info.channels = channels;
    info.sampleRate = rate;
    info.bitsPerSample = bits;
    info.bytesPerSample = qint32(bits / 8);
    info.frameCount = quint32(frames);
    QFile f(name);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    EXPECT_TRUE(WriteWavHeader(f, info));
    QByteArray data;
    for (qint64 n = 0; n < frames; ++n)
        for (quint32 c = 0; c < channels; ++c) {
            const qint64 v = Sample(n, int(c));
            for (quint32 i = 0; i < bits / 8; ++i)
                data.append(char((v >> (8 * i)) & 0xFF));
        }
    f.write(data);
    info.dataOffset = 44;
    info.dataBytes = quint32(data.size());
    return info;
}

// Frame numbers captured from the loopback, from the first sound on; -1 for silence.
class Listener : public TMessageTarget {
public:
    qintptr WndProc(quint32, quintptr, qintptr) override { return 0; }

    static void Callback(WAVEHDR *h, TMessageTarget *owner)
    {
        auto *self = static_cast<Listener *>(owner);
        const int b = self->bits / 8;
        std::lock_guard lock(self->mutex);
        ++self->deliveries;
        for (quint32 at = 0; at + 2 * b <= h->dwBytesRecorded; at += 2 * b) {
            qint64 v[2];
            for (int c = 0; c < 2; ++c) {
                quint64 u = 0;
                for (int i = 0; i < b; ++i)
                    u |= quint64(quint8(h->lpData[at + c * b + i])) << (8 * i);
                v[c] = qint64(u);
            }
            const bool silent = v[0] == 0 && v[1] == 0;
            if (silent && self->frames.empty())
                continue;
            self->trailingSilence = silent ? self->trailingSilence + 1 : 0;
            if (self->frames.size() < 4000000)
                self->frames.push_back(silent ? -1 : (v[0] - 1) | ((v[1] - 1) << 14));
        }
    }
    // The frames played, without the silence that followed them.
    std::vector<qint64> Played()
    {
        std::lock_guard lock(mutex);
        std::vector<qint64> out = frames;
        while (!out.empty() && out.back() == -1)
            out.pop_back();
        return out;
    }
    qint64 TrailingSilence()
    {
        std::lock_guard lock(mutex);
        return trailingSilence;
    }
    size_t Count()
    {
        std::lock_guard lock(mutex);
        return frames.size();
    }
    int Deliveries()
    {
        std::lock_guard lock(mutex);
        return deliveries;
    }

    int bits = 16;
    std::mutex mutex;
    std::vector<qint64> frames;
    qint64 trailingSilence = 0;
    int deliveries = 0;
};

// The player's owner: every progress message, and a hook run on the player thread.
class Owner : public TMessageTarget {
public:
    qintptr WndProc(quint32 message, quintptr w, qintptr l) override
    {
        if (message != TPlayerThread::ProgressMessage)
            return 0;
        size_t count;
        {
            std::lock_guard lock(mutex);
            progress.push_back({w, l});
            count = progress.size();
        }
        if (onProgress)
            onProgress(count);
        return 0;
    }
    std::vector<std::pair<quintptr, qintptr>> Progress()
    {
        std::lock_guard lock(mutex);
        return progress;
    }

    std::function<void(size_t count)> onProgress;
    std::mutex mutex;
    std::vector<std::pair<quintptr, qintptr>> progress;
};

std::vector<qint64> Range(qint64 from, qint64 to)
{
    std::vector<qint64> v(size_t(to - from));
    std::iota(v.begin(), v.end(), from);
    return v;
}

class PlayerThreadTest : public LoopbackTest {
protected:
    void SetUp() override
    {
        LoopbackTest::SetUp();
        ASSERT_TRUE(dir.isValid());
    }
    void TearDown() override
    {
        if (capture)
            Stop(*capture);
        LoopbackTest::TearDown();
    }

    // Starts capturing the loopback in the file's rate and sample size, and returns once the
    // capture runs, so that it hears the player from its first frame.
    void Listen(quint32 rate, quint32 bits)
    {
        listener.bits = int(bits);
        listener.deliveries = 0;
        streamdata s = LoopbackStream(qint32(LoopbackInputDeviceId()), qint32(rate), qint32(bits));
        s.lastBuffer = 7;
        s.bufferSize = 4096 * 3;
        capture = std::make_shared<TCaptureThread>(true, 0, s, &listener, &Listener::Callback);
        ASSERT_FALSE(capture->Failed()) << capture->LastError().toStdString();
        ASSERT_TRUE(capture->Start());
        ASSERT_TRUE(WaitUntil([&] { return listener.Deliveries() > 0; }, PlayLimit));
    }

    std::shared_ptr<TPlayerThread> Make(const QString &name, const wavinfo &info, TPlayerLoop loop = {},
                                        qint32 lastBuffer = 15)
    {
        auto t = std::make_shared<TPlayerThread>(true, qint32(LoopbackOutputDeviceId()), lastBuffer, 32,
                                                 name, info, loop, owner.Handle());
        t->OnTerminate = [this](TWorkerThread *) { ++ends; };
        return t;
    }

    // Waits until the player has ended by itself and its end has reached the capture.
    bool PlaysToTheEnd(TPlayerThread &t)
    {
        return EndsByItself(t, PlayLimit) &&
               WaitUntil([&] { return listener.TrailingSilence() > 20000; }, PlayLimit);
    }

    QTemporaryDir dir;
    Listener listener;
    Owner owner;
    std::shared_ptr<TCaptureThread> capture;
    int ends = 0;
};

}  // namespace

TEST(PlayerThreadSizes, TotalSecondsAndBuffersOfWholeFrames)
{
    wavinfo info;
    info.channels = 2;
    info.sampleRate = 44100;
    info.bitsPerSample = 16;
    info.dataBytes = 1764000;
    EXPECT_EQ(TPlayerThread::TotalSeconds(info), 10u);
    info.dataBytes = 1764000 - 4;
    EXPECT_EQ(TPlayerThread::TotalSeconds(info), 9u);
    info.dataBytes = 3 * 44100 * 4;  // 264600 bytes per channel: not a multiple of 16
    EXPECT_EQ(TPlayerThread::TotalSeconds(info), 3u);
    info.channels = 0;
    EXPECT_EQ(TPlayerThread::TotalSeconds(info), 0u);

    struct Case { quint32 rate; quint32 bytes; };
    for (const Case c : {Case{48000, 1500}, Case{44100, 1260}, Case{11025, 315}, Case{8000, 250},
                         Case{44101, 1378}, Case{7, 0}})
        EXPECT_EQ(TPlayerThread::BufferBytesPerChannel(c.rate, 32), c.bytes) << c.rate;
}

TEST_F(PlayerThreadTest, PlaysEveryFrameOfTheFileToTheEnd)
{
    struct Case { quint32 rate, bits, channels; qint64 frames; bool truncated; };
    for (const Case c : {Case{48000, 16, 2, 72000, false}, Case{11025, 16, 2, 20000, false},
                         Case{44100, 24, 2, 30001, false}, Case{48000, 16, 4, 30000, false},
                         Case{48000, 16, 2, 30000, true}}) {
        SCOPED_TRACE(testing::Message() << c.rate << " Hz " << c.bits << " bits " << c.channels
                                        << " channels" << (c.truncated ? " truncated" : ""));
        // Opened by the name given: no ".wav" is added.
        const QString name = dir.filePath(QStringLiteral("take%1.Wav").arg(c.rate + c.channels));
        wavinfo info = WriteNumberedWav(name, c.frames, c.rate, c.bits, c.channels);
        if (c.truncated)
            info.dataBytes *= 2;  // the header claims more than the file holds
        {
            std::lock_guard lock(listener.mutex);
            listener.frames.clear();
            listener.trailingSilence = 0;
        }
        Listen(c.rate, c.bits);
        owner.progress.clear();
        ends = 0;
        auto player = Make(name, info);
        ASSERT_FALSE(player->Failed()) << player->LastError().toStdString();
        ASSERT_TRUE(player->Start());
        ASSERT_TRUE(PlaysToTheEnd(*player));
        EXPECT_FALSE(player->Failed()) << player->LastError().toStdString();
        EXPECT_EQ(ends, 1);
        EXPECT_EQ(listener.Played(), Range(0, c.frames));

        // Progress: total seconds and the position of the last frame read, then 0, 0 once.
        const auto progress = owner.Progress();
        ASSERT_GE(progress.size(), 2u);
        EXPECT_EQ(progress.back(), (std::pair<quintptr, qintptr>{0, 0}));
        const qint64 frameBytes = c.channels * c.bits / 8;
        const qint64 lastFrame = 44 + (c.frames - 1) * frameBytes;
        EXPECT_EQ(progress[progress.size() - 2].second, lastFrame);
        for (size_t i = 0; i + 1 < progress.size(); ++i) {
            EXPECT_EQ(progress[i].first, TPlayerThread::TotalSeconds(info));
            EXPECT_TRUE(progress[i].second >= 44 && progress[i].second <= lastFrame) << i;
            if (i > 0) {
                EXPECT_GE(progress[i].second, progress[i - 1].second) << i;
            }
        }
        PostThreadMessage(capture->ThreadID(), WM_QUIT, 0, 0);
        capture->WaitFor();
        capture.reset();
    }
}

TEST_F(PlayerThreadTest, LoopsRestartAtTheDataStartWithoutAGap)
{
    // 14400 frames: the end falls inside a buffer of 750 frames.
    const QString name = dir.filePath("loop.wav");
    const wavinfo info = WriteNumberedWav(name, 14400, 48000, 16, 2);
    Listen(48000, 16);
    auto player = Make(name, info, {1, 2});
    ASSERT_TRUE(player->Start());
    ASSERT_TRUE(PlaysToTheEnd(*player));
    std::vector<qint64> expected;
    for (int play = 0; play < 3; ++play) {
        const auto once = Range(0, 14400);
        expected.insert(expected.end(), once.begin(), once.end());
    }
    EXPECT_EQ(listener.Played(), expected);
    EXPECT_EQ(ends, 1);
}

TEST_F(PlayerThreadTest, EndlessLoopPlaysUntilQuit)
{
    const QString name = dir.filePath("endless.wav");
    const wavinfo info = WriteNumberedWav(name, 4000, 48000, 16, 2);
    Listen(48000, 16);
    auto player = Make(name, info, {1, 0});
    ASSERT_TRUE(player->Start());
    ASSERT_TRUE(WaitUntil([&] { return listener.Count() > 5 * 4000; }, PlayLimit));
    EXPECT_FALSE(player->Finished());
    PostThreadMessage(player->ThreadID(), WM_QUIT, 0, 0);
    player->WaitFor();
    const auto played = listener.Played();
    for (size_t i = 0; i < played.size(); ++i)
        ASSERT_EQ(played[i], qint64(i % 4000)) << i;
    EXPECT_EQ(owner.Progress().back(), (std::pair<quintptr, qintptr>{0, 0}));
    EXPECT_EQ(ends, 1);
}

TEST_F(PlayerThreadTest, SeekContinuesFromTheGivenSecond)
{
    // 6 s at 48000 Hz, 16-bit stereo: second 5 starts at byte 44 + 5 x 192000 = 960044.
    const QString name = dir.filePath("seek.wav");
    const wavinfo info = WriteNumberedWav(name, 6 * 48000, 48000, 16, 2);
    Listen(48000, 16);
    auto player = Make(name, info);
    owner.onProgress = [&](size_t count) {
        if (count == 3)
            PostThreadMessage(player->ThreadID(), TM_PLAYER_SEEK, 0, 5);
    };
    ASSERT_TRUE(player->Start());
    ASSERT_TRUE(PlaysToTheEnd(*player));
    const auto played = listener.Played();
    size_t jump = 1;
    while (jump < played.size() && played[jump] == played[jump - 1] + 1)
        ++jump;
    ASSERT_LT(jump, played.size());
    EXPECT_EQ(std::vector<qint64>(played.begin(), played.begin() + qint64(jump)), Range(0, qint64(jump)));
    EXPECT_EQ(std::vector<qint64>(played.begin() + qint64(jump), played.end()), Range(5 * 48000, 6 * 48000));
    const auto progress = owner.Progress();
    EXPECT_TRUE(std::any_of(progress.begin(), progress.end(), [](auto p) { return p.second == 960044; }));
}

TEST_F(PlayerThreadTest, StartOffsetBeginsOnAWholeFrame)
{
    const QString name = dir.filePath("offset.wav");
    const wavinfo info = WriteNumberedWav(name, 60000, 48000, 16, 2);
    Listen(48000, 16);
    auto player = Make(name, info);
    player->startOffset = 48000 * 4 + 2;  // one second and half a frame
    ASSERT_TRUE(player->Start());
    ASSERT_TRUE(PlaysToTheEnd(*player));
    EXPECT_EQ(listener.Played(), Range(48000, 60000));
}

TEST_F(PlayerThreadTest, RefusedSetUpEndsAtOnceWithAnError)
{
    const QString name = dir.filePath("short.wav");
    const wavinfo info = WriteNumberedWav(name, 1000, 48000, 16, 2);
    wavinfo noBits = info;
    noBits.bitsPerSample = 0;
    struct Case { const char *what; QString name; wavinfo info; qint32 lastBuffer; qint32 device; };
    for (const Case &c : {Case{"missing file", dir.filePath("none.wav"), info, 15, 0},
                          Case{"18 buffers", name, info, 17, 0}, Case{"no buffer", name, info, -1, 0},
                          Case{"no format", name, noBits, 15, 0}, Case{"no device", name, info, 15, 99}}) {
        SCOPED_TRACE(c.what);
        ends = 0;
        owner.progress.clear();
        auto player = std::make_shared<TPlayerThread>(
            true, c.device ? c.device : qint32(LoopbackOutputDeviceId()), c.lastBuffer, 32, c.name,
            c.info, TPlayerLoop{}, owner.Handle());
        player->OnTerminate = [this](TWorkerThread *) { ++ends; };
        ASSERT_TRUE(player->Start());
        EXPECT_TRUE(WaitUntil([&] { return player->Finished(); }, HangLimit));
        player->WaitFor();
        EXPECT_TRUE(player->Failed());
        EXPECT_FALSE(player->LastError().isEmpty());
        EXPECT_EQ(owner.Progress(), (std::vector<std::pair<quintptr, qintptr>>{{0, 0}}));
        EXPECT_EQ(ends, 1);
    }
}

// A held player makes no progress and is not taken for a dead device however long the hold lasts
// (here longer than a device time-out of two seconds, which a loaded machine still leaves the
// playing device after the hold, where half a second could pass between two of its buffers); a
// seek releases it and playing goes on from the chosen second.
TEST_F(PlayerThreadTest, HoldMakesNoProgressUntilTheSeek)
{
    const QString name = dir.filePath("hold.wav");
    const wavinfo info = WriteNumberedWav(name, 6 * 48000, 48000, 16, 2);
    Listen(48000, 16);
    auto player = Make(name, info);
    player->DeviceTimeoutMs = 2000;
    std::atomic<bool> holding{false};
    owner.onProgress = [&](size_t count) {
        if (count == 3) {
            PostThreadMessage(player->ThreadID(), TM_PLAYER_HOLD, 0, 1);
            holding = true;
        }
    };
    ASSERT_TRUE(player->Start());
    ASSERT_TRUE(WaitUntil([&] { return holding.load(); }, PlayLimit));
    // Held, the device plays nothing more and the capture hears silence. Buffers it finished
    // before the hold report right after it; then nothing moves, for longer than the time-out.
    ASSERT_TRUE(WaitUntil([&] { return listener.TrailingSilence() > 3 * 4096; }, PlayLimit));
    const size_t heard = listener.Played().size();
    // Every buffer the device played whole (1/32 s, 1500 frames, each) is reported once: the
    // count is taken when the thread has caught up with them, however late it runs.
    constexpr size_t FramesPerBuffer = 48000 / 32;
    ASSERT_TRUE(WaitUntil([&] { return owner.Progress().size() >= heard / FramesPerBuffer; }, PlayLimit));
    const size_t before = owner.Progress().size();
    std::this_thread::sleep_for(std::chrono::milliseconds(2500));
    EXPECT_EQ(owner.Progress().size(), before);
    EXPECT_EQ(listener.Played().size(), heard);
    EXPECT_FALSE(player->Finished());
    PostThreadMessage(player->ThreadID(), TM_PLAYER_SEEK, 0, 5);
    ASSERT_TRUE(EndsByItself(*player, PlayLimit));
    EXPECT_FALSE(player->Failed()) << player->LastError().toStdString();
    // Reported after the seek: second 5 (byte 44 + 5 x 192000) onwards, to the end.
    const auto progress = owner.Progress();
    ASSERT_GT(progress.size(), before);
    EXPECT_GE(progress[before].second, 960044);
    EXPECT_LT(progress[before].second, 960044 + 192000 / 4);
    EXPECT_EQ(progress.back(), (std::pair<quintptr, qintptr>{0, 0}));
}
