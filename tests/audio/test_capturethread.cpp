// The capture thread against the loopback device running faster than real time.
#include "audio/Capturethread.h"

#include "platform/Modalui.h"
#include "tests/audio/Audiotesthelpers.h"
#include "Retake.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <functional>
#include <limits>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

// The owner the callback delivers to: records every header it is handed, on the capture thread.
class Recorder : public TMessageTarget {
public:
    struct Delivery {
        WAVEHDR *header;
        quint32 length, recorded;
    };
    qintptr WndProc(quint32, quintptr, qintptr) override { return 0; }

    std::function<void(int index)> onDelivery;  // runs on the capture thread

    static void Callback(WAVEHDR *h, TMessageTarget *owner)
    {
        auto *self = static_cast<Recorder *>(owner);
        int index;
        {
            std::lock_guard lock(self->mutex);
            index = int(self->deliveries.size());
            self->deliveries.push_back({h, h->dwBufferLength, h->dwBytesRecorded});
        }
        if (self->onDelivery)
            self->onDelivery(index);
    }

    std::vector<Delivery> Deliveries()
    {
        std::lock_guard lock(mutex);
        return deliveries;
    }
    size_t Count() { return Deliveries().size(); }

private:
    std::mutex mutex;
    std::vector<Delivery> deliveries;
};

// The loopback's time line as far as it has run since an input of the test's own opened: opened
// in a handler that holds the capture thread, it tells when the device has run on far enough to
// have filled the capture's ring, however late a loaded machine runs the loopback. Every stream
// is given the same frames in a step, but one after the other, so a step more is allowed for.
class TimeLine {
public:
    TimeLine()
    {
        WAVEFORMATEX f{};
        f.wFormatTag = WAVE_FORMAT_PCM;
        f.nChannels = 1;
        f.nSamplesPerSec = 48000;
        f.wBitsPerSample = 16;
        f.nBlockAlign = 2;
        f.nAvgBytesPerSec = 2 * 48000;
        samples_.resize(48000 * 60);
        header_.lpData = reinterpret_cast<char *>(samples_.data());
        header_.dwBufferLength = quint32(samples_.size() * 2);
        EXPECT_EQ(waveInOpen(&in_, LoopbackInputDeviceId(), &f, 0, CALLBACK_NULL), MMSYSERR_NOERROR);
        waveInPrepareHeader(in_, &header_);
        waveInAddBuffer(in_, &header_);
        waveInStart(in_);
    }
    ~TimeLine()
    {
        waveInReset(in_);
        waveInUnprepareHeader(in_, &header_);
        waveInClose(in_);
    }
    // Waits (on any thread) until the time line has run more than `frames` frames at 48 kHz and
    // a step; false after a bound that only catches a hang.
    bool RunsPast(quint32 frames)
    {
        const auto end = std::chrono::steady_clock::now() + HangLimit;
        for (;;) {
            MMTIME t{};
            t.wType = TIME_SAMPLES;
            waveInGetPosition(in_, &t);
            if (t.sample > frames + Step)
                return true;
            if (std::chrono::steady_clock::now() > end)
                return false;
            std::this_thread::sleep_for(1ms);
        }
    }

private:
    static constexpr quint32 Step = 4096;  // frames the loopback gives every stream at once, at most
    std::vector<qint16> samples_;
    WAVEHDR header_{};
    HWAVEIN in_ = 0;
};

class CaptureThreadTest : public LoopbackTest {
protected:
    static streamdata Stream(double bufferSize = 4096, qint32 lastBuffer = 7)
    {
        streamdata s = LoopbackStream(qint32(LoopbackInputDeviceId()));
        s.lastBuffer = lastBuffer;
        s.bufferSize = bufferSize;
        return s;
    }

    std::shared_ptr<TCaptureThread> Make(qint32 limit, const streamdata &s)
    {
        auto t = std::make_shared<TCaptureThread>(true, limit, s, &owner, &Recorder::Callback);
        t->OnTerminate = [this](TWorkerThread *) { ++ends; };
        return t;
    }

    Recorder owner;
    int ends = 0;
};

}  // namespace

TEST_F(CaptureThreadTest, WithoutALimitStreamsUntilQuit)
{
    for (const qint32 limit : {0, -1}) {
        Recorder fresh;
        auto t = std::make_shared<TCaptureThread>(true, limit, Stream(), &fresh, &Recorder::Callback);
        ASSERT_FALSE(t->Failed()) << t->LastError().toStdString();
        ASSERT_TRUE(t->Start());
        // More deliveries than buffers: every header went back to the device.
        ASSERT_TRUE(WaitUntil([&] { return fresh.Count() >= 40; })) << limit;
        EXPECT_FALSE(t->Finished());
        PostThreadMessage(t->ThreadID(), WM_QUIT, 0, 0);
        t->WaitFor();
        EXPECT_FALSE(t->Failed()) << limit;
        const size_t after = fresh.Count();
        std::this_thread::sleep_for(20ms);
        EXPECT_EQ(fresh.Count(), after) << "delivered after the end";
    }
}

// Eight buffers of 4096 bytes, all queued in index order before recording starts: the first
// eight deliveries are eight distinct headers, the ninth is the first one again.
TEST_F(CaptureThreadTest, RingOfBuffersIsQueuedInOrderWithWholeBufferSizes)
{
    auto t = Make(9, Stream(4096.7, 7));
    EXPECT_EQ(t->BufferLength(), 4096u);
    EXPECT_EQ(t->BufferCount(), 8);
    ASSERT_TRUE(t->Start());
    ASSERT_TRUE(EndsByItself(*t));
    const auto d = owner.Deliveries();
    ASSERT_GE(d.size(), 9u);
    for (size_t i = 0; i < 8; ++i)
        for (size_t j = i + 1; j < 8; ++j)
            EXPECT_NE(d[i].header, d[j].header) << i << ", " << j;
    EXPECT_EQ(d[8].header, d[0].header);
    for (const auto &x : d) {
        EXPECT_EQ(x.length, 4096u);
        EXPECT_EQ(x.recorded, 4096u);
    }
    EXPECT_EQ(ends, 1);
    EXPECT_FALSE(t->Failed());
}

// Limit 3: the thread ends after the third delivery; buffers already filled by then are still
// delivered but none of them, nor the third, goes back to the device.
TEST_F(CaptureThreadTest, LimitEndsTheThreadAndDeliversWhatIsAlreadyQueued)
{
    // While the first delivery is held, the device fills the rest of the ring at real time (and
    // then loses what it cannot hold, which counts for nothing here); the later ones give it time
    // to refill any header that went back.
    const Retake::LossAllowed losing;
    SetLoopbackClock({false, 1.0, 250});
    owner.onDelivery = [](int index) {
        if (index == 0) {
            EXPECT_TRUE(TimeLine().RunsPast(8 * 1024));
        } else if (index >= 2) {
            std::this_thread::sleep_for(5ms);
        }
    };
    auto t = Make(3, Stream(4096, 7));
    ASSERT_TRUE(t->Start());
    ASSERT_TRUE(EndsByItself(*t)) << "did not stop at its limit";
    const auto d = owner.Deliveries();
    ASSERT_GE(d.size(), 4u);
    for (size_t i = 2; i < d.size(); ++i)
        for (size_t j = i + 1; j < d.size(); ++j)
            EXPECT_NE(d[i].header, d[j].header) << "delivery " << i << " was added back";
    EXPECT_EQ(ends, 1);
    EXPECT_FALSE(t->Failed());
}

// WM_QUIT ahead of buffers reported after it: those are still delivered. Real-time clock and
// 1 ms buffers, so that the ring fills while the first delivery is held.
TEST_F(CaptureThreadTest, QuitStillDeliversBuffersAlreadyReported)
{
    // A ring of 8 ms loses frames on a loaded machine before the quit too; what is counted here,
    // the buffers delivered, a loss does not change.
    const Retake::LossAllowed losing;
    SetLoopbackClock({false, 1.0, 250});
    owner.onDelivery = [](int index) {
        if (index == 0) {
            PostThreadMessage(CurrentThreadId(), WM_QUIT, 0, 0);
            EXPECT_TRUE(TimeLine().RunsPast(8 * 48));
        }
    };
    auto t = Make(0, Stream(192, 7));
    ASSERT_TRUE(t->Start());
    ASSERT_TRUE(EndsByItself(*t));
    EXPECT_GE(owner.Count(), 8u);
    EXPECT_EQ(ends, 1);
}

// A device faster than the handler: once WM_QUIT is taken, only buffers already filled come back and
// none is queued again. Ahead of the quit at most a ring's worth of reports can wait (and be queued
// again), so the whole stop is bounded by the first delivery plus two rings.
TEST_F(CaptureThreadTest, QuitQueuesNoBufferAgain)
{
    SetLoopbackClock({true, 1.0, 2000});
    owner.onDelivery = [](int index) {
        if (index == 0)
            PostThreadMessage(CurrentThreadId(), WM_QUIT, 0, 0);
        std::this_thread::sleep_for(2ms);
    };
    auto t = Make(0, Stream(192, 7));
    ASSERT_TRUE(t->Start());
    ASSERT_TRUE(EndsByItself(*t));
    EXPECT_LE(owner.Count(), 17u);
    EXPECT_EQ(ends, 1);
}

// A handler that keeps the capture thread longer than the ring lasts is told, from the next
// buffers on, how many frames the device lost meanwhile; one with a ring to spare loses nothing.
TEST_F(CaptureThreadTest, LostFramesAreToldToTheHandler)
{
    SetLoopbackClock({false, 4.0, 250});
    std::mutex mutex;
    std::vector<quint64> told;  // LostFrames as each delivery's handler saw it
    owner.onDelivery = [&](int index) {
        const TCaptureThread *self = TCaptureThread::Current();
        ASSERT_TRUE(self);
        {
            std::lock_guard lock(mutex);
            told.push_back(self->LostFrames());
        }
        if (index == 1) {
            EXPECT_TRUE(TimeLine().RunsPast(2 * 4 * 48));  // past the four buffers of the ring
        }
    };
    {
        const Retake::LossAllowed losing;
        auto stalled = Make(16, Stream(192, 3));
        ASSERT_TRUE(stalled->Start());
        ASSERT_TRUE(EndsByItself(*stalled));
        EXPECT_GT(stalled->LostFrames(), 0u);
        std::lock_guard lock(mutex);
        ASSERT_FALSE(told.empty());
        EXPECT_EQ(told.back(), stalled->LostFrames());
    }
    EXPECT_EQ(TCaptureThread::Current(), nullptr);

    SetLoopbackClock({false, 1.0, 250});
    Recorder prompt;
    auto healthy = std::make_shared<TCaptureThread>(true, 6, Stream(4 * 4096, 14), &prompt, &Recorder::Callback);
    ASSERT_TRUE(healthy->Start());
    ASSERT_TRUE(EndsByItself(*healthy));
    EXPECT_EQ(prompt.Count(), 6u);
    EXPECT_EQ(healthy->LostFrames(), 0u);
}

TEST_F(CaptureThreadTest, RefusedSetUpEndsAtOnceWithAnError)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const auto withDevice = [](qint32 id) {
        streamdata s = Stream();
        s.deviceId = id;
        return s;
    };
    const auto withBits = [](qint32 bits) {
        streamdata s = Stream();
        s.bitsPerSample = bits;
        return s;
    };
    const struct {
        const char *what;
        streamdata stream;
        CaptureCallback callback;
    } cases[] = {
        {"lastBuffer -1", Stream(4096, -1), &Recorder::Callback},
        {"lastBuffer 15", Stream(4096, 15), &Recorder::Callback},
        {"bufferSize 0.5", Stream(0.5, 7), &Recorder::Callback},
        {"bufferSize NaN", Stream(nan, 7), &Recorder::Callback},
        {"bufferSize 2^40", Stream(std::ldexp(1.0, 40), 7), &Recorder::Callback},
        {"12-bit samples", withBits(12), &Recorder::Callback},
        {"unknown device", withDevice(99), &Recorder::Callback},
        {"negative device", withDevice(-1), &Recorder::Callback},
        {"no callback", Stream(), nullptr},
    };
    for (const auto &c : cases) {
        Recorder fresh;
        int endCalls = 0;
        auto t = std::make_shared<TCaptureThread>(true, 0, c.stream, &fresh, c.callback);
        EXPECT_TRUE(t->Failed()) << c.what;
        EXPECT_FALSE(t->LastError().isEmpty()) << c.what;
        t->OnTerminate = [&](TWorkerThread *) { ++endCalls; };
        ASSERT_TRUE(t->Start());
        EXPECT_TRUE(WaitUntil([&] { return t->Finished(); }, HangLimit)) << c.what << " idles";
        PostThreadMessage(t->ThreadID(), WM_QUIT, 0, 0);
        EXPECT_EQ(t->WaitFor(), 1) << c.what;
        EXPECT_EQ(endCalls, 1) << c.what;
        EXPECT_EQ(fresh.Count(), 0u) << c.what;
    }
}

// A device that stops delivering (here: a loopback slowed to a crawl) ends the thread.
TEST_F(CaptureThreadTest, DeviceThatDeliversNothingEndsTheThread)
{
    SetLoopbackClock({false, 1e-4, 250});
    auto t = Make(0, Stream(4096, 1));
    t->DeviceTimeoutMs = 100;
    ASSERT_TRUE(t->Start());
    ASSERT_TRUE(EndsByItself(*t));
    EXPECT_TRUE(t->Failed());
    EXPECT_TRUE(t->LastError().contains("stopped delivering")) << t->LastError().toStdString();
    EXPECT_EQ(ends, 1);
}

TEST_F(CaptureThreadTest, ExceptionInTheOwnersHandlerEndsTheThreadAndIsShown)
{
    auto *ui = new TScriptedModalUi;
    std::unique_ptr<IModalUi> previous = SetModalUi(std::unique_ptr<IModalUi>(ui));
    owner.onDelivery = [](int) { throw std::runtime_error("handler failed"); };
    auto t = Make(0, Stream());
    ASSERT_TRUE(t->Start());
    ASSERT_TRUE(EndsByItself(*t));
    EXPECT_EQ(owner.Count(), 1u);
    EXPECT_TRUE(t->Failed());
    EXPECT_EQ(t->LastError(), "handler failed");
    ASSERT_EQ(ui->log.size(), 1u);
    EXPECT_EQ(ui->log[0].text, "handler failed");
    EXPECT_EQ(ends, 1);
    SetModalUi(std::move(previous));
}
