// What a live capture's blocks heard of the outputs' silence for want of data, on the loopback's
// free-running time line, where a gap begins and ends at a frame the test chooses: a gap counted
// while a block is judged late, or while its report waits, is the block's only where its frames
// heard it.
#include "platform/test_wavesupport.h"

#include "framework/Capturefault.h"
#include "platform/Guirequests.h"

#include <atomic>
#include <mutex>
#include <thread>

namespace {

constexpr int BlockFrames = 4800;
const WAVEFORMATEX AccountFormat = Pcm(48000, 2, 16);

}  // namespace

using OutputAccount = LoopbackTest;

// One tone plays through the first block and runs dry where it ends: the second block hears
// silence alone, and the gap is counted only once a second tone plays, after both blocks came back.
// The first block, looked at only then, heard none of it, nor does its report's account; the
// second heard all of it. A capture started after the gap began and before it was counted heard
// none of it either: its first block began with the second tone.
TEST_F(OutputAccount, ABlockHearsOnlyTheSilenceOfItsOwnFrames)
{
    SetLoopbackClock({true, 1.0, 300});
    const ThreadId self = CurrentThreadId();
    HWAVEOUT out = 0;
    HWAVEIN in = 0;
    ASSERT_EQ(waveOutOpen(&out, LoopbackOutputDeviceId(), &AccountFormat, self, CALLBACK_THREAD), MMSYSERR_NOERROR);
    ASSERT_EQ(waveInOpen(&in, LoopbackInputDeviceId(), &AccountFormat, self, CALLBACK_THREAD), MMSYSERR_NOERROR);
    std::vector<std::vector<char>> data(3, std::vector<char>(size_t(BlockFrames) * AccountFormat.nBlockAlign));
    std::vector<WAVEHDR> blocks(data.size());
    for (size_t i = 0; i < blocks.size(); ++i) {
        blocks[i].lpData = data[i].data();
        blocks[i].dwBufferLength = quint32(data[i].size());
        waveInPrepareHeader(in, &blocks[i]);
    }
    const auto heardBlock = [&]() -> WAVEHDR * {
        Msg m;
        while (NextBufferMessage(m))
            if (m.message == MM_WIM_DATA)
                return HeaderOf(m);
        return nullptr;
    };

    outputaccount first;
    first.Start();
    waveInAddBuffer(in, &blocks[0]);
    waveInAddBuffer(in, &blocks[1]);
    waveInStart(in);
    // Exactly the first block's frames: the time line runs as far as the tone, then waits for the
    // dry output, passes it over and fills the second block with silence.
    std::vector<qint16> tone = Sine(BlockFrames, 2, 0.01, 10000), later = Sine(2 * BlockFrames, 2, 0.01, 10000);
    WAVEHDR toneHeader, laterHeader;
    toneHeader.lpData = reinterpret_cast<char *>(tone.data());
    toneHeader.dwBufferLength = quint32(tone.size() * 2);
    laterHeader.lpData = reinterpret_cast<char *>(later.data());
    laterHeader.dwBufferLength = quint32(later.size() * 2);
    waveOutPrepareHeader(out, &toneHeader);
    waveOutPrepareHeader(out, &laterHeader);
    waveOutWrite(out, &toneHeader);
    WAVEHDR *played = heardBlock();
    WAVEHDR *silent = heardBlock();
    ASSERT_EQ(played, &blocks[0]);
    ASSERT_EQ(silent, &blocks[1]);
    EXPECT_EQ(waveOutGetProcessStarvedFrames(), played->doneStarvedFrames) << "the gap is not counted yet";

    // A capture that starts now: the silence goes on, but it records only once the next tone plays.
    waveInStop(in);
    outputaccount second;
    second.Start();
    const quint64 before = waveOutGetProcessStarvedFrames();
    waveInAddBuffer(in, &blocks[2]);
    waveOutWrite(out, &laterHeader);
    waveInStart(in);
    WAVEHDR *after = heardBlock();
    ASSERT_EQ(after, &blocks[2]);
    const quint64 gap = waveOutGetProcessStarvedFrames() - before;
    EXPECT_EQ(gap, quint64(BlockFrames)) << "the second block's frames were played as silence";

    std::mutex lock;
    const auto held = [&] { return std::unique_lock(lock); };
    // Looked at late: the first block, then its report.
    const outputaccount::heard firstHeard = first.Block(*played);
    EXPECT_EQ(firstHeard.block.starvedFrames, 0u);
    EXPECT_EQ(firstHeard.added.starvedFrames, 0u);
    EXPECT_EQ(SettleOutputAccount(first, held).second.starvedFrames, 0u) << "its report's account";
    const outputaccount::heard silentHeard = first.Block(*silent);
    EXPECT_EQ(silentHeard.block.starvedFrames, gap);
    EXPECT_EQ(silentHeard.added.starvedFrames, gap);
    EXPECT_EQ(SettleOutputAccount(first, held).second.starvedFrames, 0u) << "told once";

    const outputaccount::heard laterHeard = second.Block(*after);
    EXPECT_EQ(laterHeard.block.starvedFrames, 0u) << "the gap ended before the capture's first frame";
    EXPECT_EQ(laterHeard.added.starvedFrames, 0u);

    waveOutReset(out);
    waveInReset(in);
    waveOutClose(out);
    waveInClose(in);
    DrainMessages();
}

// A report's account of its last block waits while an output has not accounted for that block's
// time: here a second output whose short tone ran dry inside the block. A capture still running
// judges a later block meanwhile (a request served in the wait), heard while the first output ran
// dry, and the second output then plays again. The report is of the later block, and so is its
// account: it is awaited in turn, and the first output, silent ever since, is told as missing for
// it, where the first block's account alone would have told nothing of that silence.
TEST_F(OutputAccount, AReportAwaitsTheAccountOfABlockJudgedWhileItWaited)
{
    SetLoopbackClock({true, 1.0, 300});
    const ThreadId self = CurrentThreadId();
    HWAVEOUT first = 0, second = 0;
    HWAVEIN in = 0;
    ASSERT_EQ(waveOutOpen(&first, LoopbackOutputDeviceId(), &AccountFormat, self, CALLBACK_THREAD), MMSYSERR_NOERROR);
    ASSERT_EQ(waveOutOpen(&second, LoopbackOutputDeviceId(), &AccountFormat, self, CALLBACK_THREAD), MMSYSERR_NOERROR);
    ASSERT_EQ(waveInOpen(&in, LoopbackInputDeviceId(), &AccountFormat, self, CALLBACK_THREAD), MMSYSERR_NOERROR);
    std::vector<std::vector<char>> data(2, std::vector<char>(size_t(BlockFrames) * AccountFormat.nBlockAlign));
    std::vector<WAVEHDR> blocks(data.size());
    for (size_t i = 0; i < blocks.size(); ++i) {
        blocks[i].lpData = data[i].data();
        blocks[i].dwBufferLength = quint32(data[i].size());
        waveInPrepareHeader(in, &blocks[i]);
        waveInAddBuffer(in, &blocks[i]);
    }
    std::vector<qint16> tone = Sine(BlockFrames, 2, 0.01, 5000), shortTone = Sine(BlockFrames / 2, 2, 0.013, 5000),
                        again = Sine(BlockFrames, 2, 0.013, 5000);
    WAVEHDR toneHeader, shortHeader, againHeader;
    const auto prepare = [](HWAVEOUT out, WAVEHDR &h, std::vector<qint16> &samples) {
        h.lpData = reinterpret_cast<char *>(samples.data());
        h.dwBufferLength = quint32(samples.size() * 2);
        waveOutPrepareHeader(out, &h);
    };
    prepare(first, toneHeader, tone);
    prepare(second, shortHeader, shortTone);
    prepare(second, againHeader, again);
    outputaccount account;
    account.Start();
    waveInStart(in);
    waveOutWrite(first, &toneHeader);
    waveOutWrite(second, &shortHeader);
    WAVEHDR *heard[2] = {};
    for (WAVEHDR *&h : heard) {
        Msg m;
        while (!h && NextBufferMessage(m))
            if (m.message == MM_WIM_DATA)
                h = HeaderOf(m);
        ASSERT_NE(h, nullptr);
    }
    ASSERT_EQ(heard[0], &blocks[0]);
    ASSERT_EQ(heard[1], &blocks[1]);

    std::mutex lock;
    EXPECT_EQ(account.Block(*heard[0]).block.starvedFrames, 0u) << "the second output's gap is not counted yet";
    // The capture that runs on, and the second output's next play, come in the report's wait.
    std::atomic<bool> served{false};
    std::thread capture([&] {
        RunOnGuiThread([&] {
            {
                std::lock_guard held(lock);
                account.Block(*heard[1]);
            }
            waveInStop(in);
            waveOutWrite(second, &againHeader);
            served = true;
        });
    });
    const auto [held, counted] = SettleOutputAccount(account, [&] { return std::unique_lock(lock); });
    EXPECT_TRUE(served.load()) << "served in the wait";
    EXPECT_EQ(account.blockTime, heard[1]->doneTime) << "the later block is judged";
    EXPECT_GE(account.late.starvedFrames, quint64(BlockFrames)) << "the first output, silent since the first block ended";
    EXPECT_EQ(account.late.outputStops, 0u);
    EXPECT_GT(counted.starvedFrames, 0u) << "the second output's gap, counted meanwhile, heard by both blocks";
    ServeGuiRequestsUntil([&] { return served.load(); }, std::chrono::steady_clock::now() + std::chrono::seconds(20));
    capture.join();

    for (HWAVEOUT out : {first, second}) {
        waveOutReset(out);
        waveOutClose(out);
    }
    waveInReset(in);
    waveInClose(in);
    DrainMessages();
}
