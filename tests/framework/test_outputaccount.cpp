// What a live capture's blocks heard of the outputs' silence for want of data, on the loopback's
// free-running time line, where a gap begins and ends at a frame the test chooses: a gap counted
// while a block is judged late, or while its report waits, is the block's only where its frames
// heard it.
#include "platform/test_wavesupport.h"

#include "framework/Capturefault.h"

#include <mutex>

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
