// The trigger wait of an instrument against the loopback device.
#include "Frameworktesthelpers.h"
#include "Guiwait.h"
#include "framework/Triggerwait.h"
#include "platform/Guirequests.h"
#include "platform/Loopback.h"

#include <QCoreApplication>

#include <cmath>
#include <numbers>
#include <thread>

namespace {

// Routes the three trigger messages to the base, as the measuring instruments do, and counts its
// starts: the start clears the armed state, as every instrument's Start does.
class TTriggerInstrument : public TTestInstrument {
public:
    TTriggerInstrument(mset *set, std::shared_ptr<int> starts)
        : TTestInstrument(nullptr, nullptr, 3, 0, QStringLiteral("Analyzer1"), set), starts(std::move(starts))
    {
        RouteMessage(WM_START_TRIGGER_WAIT,
                     [this](quintptr w, qintptr l) { return WMStartTriggerWait(w, l); });
        RouteMessage(WM_STOP_TRIGGER_WAIT, [this](quintptr w, qintptr l) { return WMStopTriggerWait(w, l); });
        RouteMessage(WM_TRIGGER_DATA, [this](quintptr w, qintptr l) { return DetectTrigger(w, l); });
        RouteMessage(WM_INSTRUMENT_START, [this](quintptr, qintptr) {
            ++*this->starts;
            armedAtStart = startedByTrigger.load();
            startOnGuiThread = IsGuiThread();
            startedByTrigger = 0;
            return qintptr(0);
        });
        recordDeviceName = LoopbackDeviceName();
        playbackDeviceName = LoopbackDeviceName();
        sampleRateIndex = 1;  // 48000 Hz
        triggerChannel = 2;
        triggerLevel = 50.0;  // -48 dB
        triggerFrequency = 1000.0;
        waitForTrigger = 1;
    }

    std::shared_ptr<int> starts;
    int armedAtStart = -1;
    bool startOnGuiThread = false;
};

// A 1 kHz tone on the loopback output, half of full scale, for `seconds` of stream time.
class TTone {
public:
    explicit TTone(double seconds)
    {
        const int frames = int(48000 * seconds);
        samples_.resize(std::size_t(frames) * 2);
        for (int k = 0; k < frames; ++k)
            samples_[std::size_t(2 * k)] = samples_[std::size_t(2 * k + 1)] =
                qint16(std::lround(16000 * std::sin(2 * std::numbers::pi * 1000.0 * k / 48000)));
        WAVEFORMATEX f;
        f.wFormatTag = WAVE_FORMAT_PCM;
        f.nChannels = 2;
        f.nSamplesPerSec = 48000;
        f.wBitsPerSample = 16;
        f.nBlockAlign = 4;
        f.nAvgBytesPerSec = 4 * 48000;
        EXPECT_EQ(waveOutOpen(&out_, LoopbackOutputDeviceId(), &f, 0, CALLBACK_NULL), MMSYSERR_NOERROR);
        header_.lpData = reinterpret_cast<char *>(samples_.data());
        header_.dwBufferLength = quint32(samples_.size() * sizeof(qint16));
        waveOutPrepareHeader(out_, &header_);
        waveOutWrite(out_, &header_);
    }
    ~TTone()
    {
        waveOutReset(out_);
        waveOutUnprepareHeader(out_, &header_);
        waveOutClose(out_);
    }

private:
    std::vector<qint16> samples_;
    WAVEHDR header_;
    HWAVEOUT out_ = 0;
};

class TriggerWaitTest : public FrameworkTest {
protected:
    void SetUp() override
    {
        FrameworkTest::SetUp();
        // Free running, and waiting for a listener held up for as long as a test may take: a tone
        // is heard however late a loaded machine runs the trigger's thread.
        SetLoopbackClock({true, 1.0, 600000});
        SetLoopbackDut({});
        sequencer = CurrentThreadId();
        SequencerMessages();  // whatever an earlier test left
        form = std::make_unique<TTriggerInstrument>(&set, starts);
        form->sequencerThreadId = sequencer;
    }
    void TearDown() override
    {
        form.reset();
        SetLoopbackClock({});
        FrameworkTest::TearDown();
    }

    // The messages posted to the sequencer since the last call.
    std::vector<Msg> SequencerMessages()
    {
        std::vector<Msg> got;
        Msg m;
        while (PeekMessage(m))
            got.push_back(m);
        return got;
    }
    // Runs the GUI thread's event loop and requests until done holds; false after the limit.
    template <typename Pred> static bool WaitUntil(Pred done) { return Until(done); }
    static void Run(int ms) { Until([] { return false; }, std::chrono::milliseconds(ms)); }
    void Arm() { Perform(form->Handle(), WM_START_TRIGGER_WAIT, 0, 0); }

    mset set;
    ThreadId sequencer = 0;
    std::shared_ptr<int> starts = std::make_shared<int>(0);
    std::unique_ptr<TTriggerInstrument> form;
};

}  // namespace

TEST_F(TriggerWaitTest, ALoopbackToneStartsTheMeasurementExactlyOnce)
{
    Arm();
    ASSERT_TRUE(form->triggerThread);
    EXPECT_EQ(form->startedByTrigger.load(), 1);
    EXPECT_EQ(form->StatusText(0), QStringLiteral("Waiting..."));
    EXPECT_EQ(form->captureStream.bufferSize, 24576.0);  // N = 4096: one and a half blocks of stereo frames
    EXPECT_EQ(form->captureStream.sampleRate, 48000);
    std::vector<Msg> told = SequencerMessages();
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0].message, TM_INSTRUMENT_PENDING);
    EXPECT_EQ(HWND(told[0].lParam), form->Handle());

    Run(150);  // silence does not fire
    EXPECT_EQ(*starts, 0);
    const std::weak_ptr<TWorkerThread> listening = form->triggerThread;
    {
        TTone tone(3.0);
        ASSERT_TRUE(WaitUntil([&] { return *starts > 0; }));
        Run(300);
    }
    EXPECT_EQ(*starts, 1);
    EXPECT_EQ(form->armedAtStart, 1);  // the start knows it came from the trigger
    EXPECT_TRUE(form->startOnGuiThread);
    EXPECT_FALSE(form->triggerThread);
    EXPECT_TRUE(listening.expired() || listening.lock()->Finished());
    told = SequencerMessages();
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0].message, TM_NEXT_STEP);
}

TEST_F(TriggerWaitTest, ClosingDuringTheStartUpDelayStartsNothingAndLeavesNoThread)
{
    form->triggerDelayMs = 200;
    Arm();
    const std::weak_ptr<TWorkerThread> listening = form->triggerThread;
    {
        TTone tone(3.0);
        ASSERT_TRUE(WaitUntil([&] { return !form->triggerThread; }));  // fired: the thread has ended
    }
    EXPECT_TRUE(listening.expired() || listening.lock()->Finished());
    form->close();
    Run(400);
    EXPECT_EQ(*starts, 0);
    Arm();  // a closed window does not listen again
    EXPECT_FALSE(form->triggerThread);

    // Destroyed during the delay: the pending start goes with the window.
    auto second = std::make_unique<TTriggerInstrument>(&set, starts);
    second->triggerDelayMs = 200;
    Perform(second->Handle(), WM_START_TRIGGER_WAIT, 0, 0);
    {
        TTone tone(3.0);
        ASSERT_TRUE(WaitUntil([&] { return !second->triggerThread; }));
    }
    second.reset();
    Run(400);
    EXPECT_EQ(*starts, 0);
}

TEST_F(TriggerWaitTest, ArmingAgainWaitsForTheOldThreadAndStopEndsTheWait)
{
    form->waitForTrigger = 0;
    Arm();
    const std::weak_ptr<TWorkerThread> first = form->triggerThread;
    std::vector<Msg> told = SequencerMessages();
    ASSERT_EQ(told.size(), 2u);  // pending, and go on at once
    EXPECT_EQ(told[0].message, TM_INSTRUMENT_PENDING);
    EXPECT_EQ(told[1].message, TM_NEXT_STEP);

    Arm();
    EXPECT_TRUE(first.expired() || first.lock()->Finished());
    ASSERT_TRUE(form->triggerThread);
    EXPECT_NE(form->triggerThread, first.lock());
    EXPECT_EQ(SequencerMessages().size(), 2u);

    const std::weak_ptr<TWorkerThread> second = form->triggerThread;
    Perform(form->Handle(), WM_STOP_TRIGGER_WAIT, 0, 0);
    EXPECT_EQ(form->StatusText(0), QStringLiteral("Idle"));
    EXPECT_FALSE(form->triggerThread) << "the stop lets go of the thread";
    EXPECT_TRUE(second.expired() || second.lock()->Finished()) << "and returns once it has ended";
    EXPECT_EQ(*starts, 0);
}

TEST_F(TriggerWaitTest, NoDeviceToListenOnTellsTheSequencerToGoOn)
{
    form->useRecordDevice = false;  // no record device is looked up: nothing can listen
    Arm();
    EXPECT_FALSE(form->triggerThread);
    EXPECT_EQ(form->startedByTrigger.load(), 0);
    EXPECT_EQ(form->StatusText(0), QStringLiteral("Idle"));
    ASSERT_EQ(ui->log.size(), 1u);
    EXPECT_EQ(ui->log[0].icon, IModalUi::Error);
    const std::vector<Msg> told = SequencerMessages();
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0].message, TM_NEXT_STEP);
}

TEST_F(TriggerWaitTest, BlocksOutsideATriggerThreadAreNotJudged)
{
    std::vector<qint16> loud(4096 * 3, 30000);
    WAVEHDR header;
    header.lpData = reinterpret_cast<char *>(loud.data());
    header.dwBufferLength = header.dwBytesRecorded = quint32(loud.size() * 2);
    form->startedByTrigger = 1;
    std::thread([&] { Perform(form->Handle(), WM_TRIGGER_DATA, 0, qintptr(quintptr(&header))); }).join();
    Run(50);
    EXPECT_EQ(*starts, 0);
}
