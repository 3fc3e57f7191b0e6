// The polarity judgement over synthetic two-channel recordings and impulse responses.
#include "dsp/Polarity.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

// cycles of a sine on the microphone channel (mic, gain micGain) and the reference (gain refGain),
// 48 samples per cycle, then silence.
std::vector<qint32> Stereo(int cycles, double micGain, double refGain, int micChannel = 0)
{
    const int n = cycles * 48 + 100;
    std::vector<qint32> s(std::size_t(2 * n), 0);
    for (int i = 0; i < cycles * 48; ++i) {
        const double x = std::sin(2 * M_PI * i / 48.0);
        s[std::size_t(2 * i + micChannel)] = qint32(std::lround(30000 * micGain * x));
        s[std::size_t(2 * i + 1 - micChannel)] = qint32(std::lround(30000 * refGain * x));
    }
    return s;
}

int Capture(const std::vector<qint32> &s, int micChannel = 0, int threshold = 80, int frames = -1)
{
    polaritysource p;
    p.rawSamples = s;
    p.frames = frames < 0 ? int(s.size() / 2) : frames;
    p.microphoneChannel = micChannel;
    return ComputePolarity(p, PolarityCapturedSignal, threshold);
}

TEST(PolarityTest, CapturedSignalJudgesTheSignsAtTheTwentiethSwing)
{
    struct Case { const char *what; int cycles; double mic, ref; int micChannel; int expected; };
    for (const Case c : {
             Case{"in phase", 30, 1, 0.5, 0, PolarityInPhase},
             Case{"microphone inverted", 30, -1, 0.5, 0, PolarityOutOfPhase},
             Case{"microphone on channel B, inverted", 30, -1, 1, 1, PolarityOutOfPhase},
             Case{"microphone on channel B, in phase", 30, 0.7, 1, 1, PolarityInPhase},
             Case{"silence", 30, 0, 0, 0, PolarityUndefined},
             Case{"reference silent: a zero decides nothing", 30, 1, 0, 0, PolarityUndefined},
             Case{"fewer than 20 swings", 9, 1, 1, 0, PolarityUndefined},
             Case{"exactly 10 cycles are 20 swings", 10, 1, 1, 0, PolarityInPhase},
         }) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Capture(Stereo(c.cycles, c.mic, c.ref, c.micChannel), c.micChannel), c.expected);
    }
}

TEST(PolarityTest, SwingsWithinTheThresholdAreNotCounted)
{
    // A large swing once, then 30 cycles below 80 % of that peak: nothing counts.
    std::vector<qint32> s = Stereo(30, 0.5, 1);
    s[0] = 30000;
    EXPECT_EQ(Capture(s), PolarityUndefined);
    EXPECT_EQ(Capture(s, 0, 50), PolarityInPhase) << "at 50 % the smaller swings reach the threshold";
    // At 100 % only values reaching the positive peak (or its negative) count.
    EXPECT_EQ(Capture(Stereo(30, 1, 1), 0, 100), PolarityInPhase);
    // The frame count bounds the examination; a count beyond the data is held to it.
    EXPECT_EQ(Capture(Stereo(30, 1, 1), 0, 80, 48 * 5), PolarityUndefined);
    EXPECT_EQ(Capture(Stereo(30, 1, 1), 0, 80, 1 << 30), PolarityInPhase);
}

TEST(PolarityTest, ImpulsePeakAndUnknownMethods)
{
    struct Case { std::vector<float> response; int expected; };
    for (const Case &c : {Case{{0.f, 3.f, -32767.f, 100.f}, PolarityOutOfPhase},
                          Case{{0.f, 32767.f, -32767.f}, PolarityInPhase},  // the first of equals
                          Case{{0.f, 0.4f, -0.2f}, PolarityInPhase},        // below one unit too
                          Case{{0.f, 0.f}, PolarityUndefined},
                          Case{{}, PolarityUndefined}}) {
        polaritysource p;
        p.impulseResponse = c.response;
        EXPECT_EQ(ComputePolarity(p, PolarityImpulsePeak, 80), c.expected);
    }
    polaritysource p;
    EXPECT_EQ(ComputePolarity(p, 7, 80), 0);
}

}  // namespace
