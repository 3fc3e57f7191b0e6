// The trigger wait's judgement of one captured block.
#include "dsp/Mset.h"
#include "framework/Triggeranalysis.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <numbers>
#include <vector>

namespace {

// The tones in these tests lie on whole multiples of BinWidth, so a tone completes whole periods
// in N frames and its peak falls on a known bin.
constexpr int N = 4096;
constexpr double Rate = 48000.0;
constexpr double BinWidth = Rate / N;  // 11.71875 Hz
// 6144 frames, so a third of a block lies beyond the N frames used for the spectrum.
constexpr int Frames = N * 3 / 2;      // one trigger buffer

// A 16-bit stereo block: sample(frame) for channel A and channel B.
std::vector<char> Block(const std::function<int(int)> &a, const std::function<int(int)> &b,
                        int frames = Frames)
{
    // Four bytes per frame: two channels of two bytes, interleaved with A first.
    std::vector<char> bytes(std::size_t(frames) * 4);
    for (int k = 0; k < frames; ++k) {
        const int values[2] = {a(k), b(k)};
        for (int c = 0; c < 2; ++c) {
            // The cast to unsigned keeps the two's complement bits and makes the shift well
            // defined. Bytes are written low first: -16383 becomes 0xC001 and is stored as 01, C0.
            const auto v = quint16(qint16(values[c]));
            bytes[std::size_t(k * 4 + c * 2)] = char(v & 0xff);
            bytes[std::size_t(k * 4 + c * 2 + 1)] = char(v >> 8);
        }
    }
    return bytes;
}

std::function<int(int)> Tone(double hz, double amplitude, int offset = 0)
{
    // Captures by value because the returned function outlives the parameters. Offset plus
    // amplitude must stay within 16 bits, or the cast in Block would wrap.
    return [=](int k) {
        return offset + int(std::lround(amplitude * std::sin(2 * std::numbers::pi * hz * k / Rate)));
    };
}

std::function<int(int)> Constant(int value)
{
    return [=](int) { return value; };
}

// Channel 0 judges A, 1 judges B and 2 accepts either. The level is a percentage from 0 for -96 dB
// to 100 for 0 dB, and the frequency is the target in Hz.
triggersettings Settings(int channel, double level, double frequency = 0.0)
{
    triggersettings s;
    s.fftLength = N;
    s.sampleRate = Rate;
    s.channel = channel;
    s.level = level;
    s.frequency = frequency;
    return s;
}

triggerblock Analyze(const std::vector<char> &block, const triggersettings &s)
{
    // A new workspace for each call, so no result can depend on an earlier block.
    triggerworkspace work;
    return AnalyzeTriggerBlock(block.data(), block.size(), s, work);
}

}  // namespace

TEST(TriggerAnalysis, LevelsAgainstThresholds)
{
    struct Case {
        const char *what;
        int sampleA;
        double levelPercent;
        bool fires;
    };
    // A 16-bit sample s decodes to s * 65536 / 32767 rounded: 16383 (32767) is the first that
    // reaches 0 dB.
    const Case cases[] = {
        {"silence never reaches -96 dB", 0, 0.0, false},
        {"one step passes level 0 (-96 dB)", 1, 0.0, true},
        {"just below half scale misses level 100", 16382, 100.0, false},
        {"half scale reaches level 100 (0 dB)", 16383, 100.0, true},
        {"a negative peak counts as much", -16383, 100.0, true},
        {"a negative peak below half scale misses", -16382, 100.0, false},
    };
    for (const Case &c : cases) {
        const triggerblock r = Analyze(Block(Constant(c.sampleA), Constant(0)), Settings(0, c.levelPercent));
        EXPECT_EQ(r.fires, c.fires) << c.what;
    }
    // Silence is reported as -120 dB instead of minus infinity, which is still below the lowest
    // threshold and so cannot fire.
    const triggerblock silent = Analyze(Block(Constant(0), Constant(0)), Settings(2, 0.0));
    EXPECT_DOUBLE_EQ(silent.levelA, -120.0);
    EXPECT_DOUBLE_EQ(silent.levelB, -120.0);
    // The scale is linear in dB, 0.96 dB per percent: -96 + 50 * 0.96 = -48.
    EXPECT_NEAR(TriggerThresholdDb(50.0), -48.0, 1e-12);
}

TEST(TriggerAnalysis, DominantFrequencyWithinOneBinOfTheTarget)
{
    // Bin 84 is 984.38 Hz, 15.6 Hz off the target, and bin 87 is 1019.53 Hz, 19.5 Hz off. Both
    // miss by more than the bin width of 11.72 Hz, while 85 and 86 are 3.9 and 7.8 Hz away.
    struct Case {
        int bin;
        bool fires;
    };
    // 1000 Hz +- one bin: bins 85 (996.09 Hz) and 86 (1007.81 Hz) fire, 84 and 87 do not.
    for (const Case c : {Case{84, false}, Case{85, true}, Case{86, true}, Case{87, false}}) {
        const triggerblock r =
            Analyze(Block(Tone(c.bin * BinWidth, 12000), Constant(0)), Settings(0, 50.0, 1000.0));
        EXPECT_EQ(r.binA, c.bin);
        EXPECT_DOUBLE_EQ(r.frequencyA, c.bin * BinWidth);
        EXPECT_EQ(r.fires, c.fires) << "bin " << c.bin;
    }
}

TEST(TriggerAnalysis, DcIsNotTheDominantFrequency)
{
    // A large offset with a small tone: bin 0 would win if it were searched.
    const triggerblock r = Analyze(Block(Tone(20 * BinWidth, 500, 12000), Constant(0)), Settings(0, 0.0));
    EXPECT_EQ(r.binA, 20);
    // With an offset and no tone the search finds no peak above bin 0, and the result stays 0.
    const triggerblock dcOnly = Analyze(Block(Constant(12000), Constant(0)), Settings(0, 0.0));
    EXPECT_EQ(dcOnly.binA, 0);
}

TEST(TriggerAnalysis, ChannelChoice)
{
    // Bin 86 is 1007.81 Hz, within one bin of the 1000 Hz target; bin 171 is about 2004 Hz and far
    // outside.
    const auto loud1k = Tone(86 * BinWidth, 20000);
    const auto loud2k = Tone(171 * BinWidth, 20000);
    struct Case {
        const char *what;
        std::function<int(int)> a, b;
        int channel;
        bool fires;
    };
    // With channel 2 the level of A selects the channel to judge. Once A passes the level, its
    // frequency alone decides, even if B would match; B gets its turn when A is too quiet.
    const Case cases[] = {
        {"A only: B is not listened to", Constant(0), loud1k, 0, false},
        {"B only", Constant(0), loud1k, 1, true},
        {"either: B when A is quiet", Constant(0), loud1k, 2, true},
        {"either: A loud at the wrong frequency decides, B is not tried", loud2k, loud1k, 2, false},
        {"either: A loud at the right frequency", loud1k, loud2k, 2, true},
    };
    for (const Case &c : cases)
        EXPECT_EQ(Analyze(Block(c.a, c.b), Settings(c.channel, 50.0, 1000.0)).fires, c.fires) << c.what;
}

TEST(TriggerAnalysis, PeakSpansTheWholeBlockFrequencyOnlyTheFirstNFrames)
{
    // Silent for the first N frames, a spike after them: the level sees it, the spectrum does not.
    const auto lateSpike = [](int k) { return k == N + 10 ? 20000 : 0; };
    // The spike sits at frame 4106, inside the 6144 frames of the block but after the 4096 that
    // are transformed.
    const triggerblock r = Analyze(Block(lateSpike, Constant(0)), Settings(0, 50.0));
    EXPECT_TRUE(r.fires);
    EXPECT_EQ(r.binA, 0);
    // A short block is padded: fewer frames than N still give a spectrum.
    const triggerblock shortBlock =
        Analyze(Block(Tone(64 * BinWidth, 8000), Constant(0), N / 2), Settings(0, 0.0));
    // The bins keep the width given by N although only 2048 frames are supplied. The tone has a
    // period of 64 frames and fits 32 times into them, so its peak stays at bin 64.
    EXPECT_EQ(shortBlock.binA, 64);
    // A partial last frame is not read.
    std::vector<char> odd = Block(Constant(0), Constant(0), 10);
    // Makes 41 bytes, ten whole frames and one stray byte. Level 0 fires on a single step, so
    // reading the extra byte as a sample would show.
    odd.push_back(char(0x7f));
    EXPECT_FALSE(Analyze(odd, Settings(0, 0.0)).fires);
}

TEST(TriggerAnalysis, FftLengthAndRates)
{
    mset set;
    EXPECT_EQ(TriggerFftLength(nullptr), 4096);
    // 3000 is not a power of two, while 512 and 262144 are but lie outside the accepted range. All
    // three fall back to 4096, as does 0.
    for (const auto &[stored, used] :
         {std::pair{0, 4096}, std::pair{1024, 1024}, std::pair{131072, 131072}, std::pair{3000, 4096},
          std::pair{512, 4096}, std::pair{262144, 4096}}) {
        set.triggerFftLength = stored;
        EXPECT_EQ(TriggerFftLength(&set), used) << stored;
    }
    EXPECT_EQ(TriggerSampleRate(0), 44100);
    EXPECT_EQ(TriggerSampleRate(3), 192000);
    // An index without a rate of its own gives 48000, not the first entry's 44100.
    EXPECT_EQ(TriggerSampleRate(7), 48000);
}
