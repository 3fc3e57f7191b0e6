// Captured PCM frames into the normalised words the live instruments compute with.
#include "framework/Captureblock.h"

#include "dsp/Wavfile.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

TEST(CaptureBlock, SamplesOfEveryDepthReachAboutFullScale65536)
{
    struct Case {
        std::vector<uchar> bytes;
        qint32 expected;
    };
    const Case cases[] = {
        {{0xFF, 0x7F}, 65536},                 // +32767 at 16 bits
        {{0x00, 0x80}, -65538},                // -32768: 2^31 / 32767, rounded
        {{0x01, 0x00}, 2},                     // 65536 / 32767 rounded
        {{0xFF, 0xFF}, -2},                    // rounded alike on both sides of zero
        {{0xFF, 0x3F}, 32767},                 // 16383: 32766.99997, rounded up
        {{0xFF, 0xFF, 0x7F}, 65538},           // 24 bits: 65537.99, rounded up
        {{0x00, 0x00, 0x80}, -65538},
        {{0xFF, 0xFF, 0xFF, 0x7F}, 65538},     // 32 bits: 2^31 - 1 over 32767
        {{0x00, 0x00, 0x00, 0x80}, -65538},
        {{0xFF}, 65026},                       // 8 bits are unsigned around 128
        {{0x00}, -65538},
    };
    for (const Case &c : cases)
        EXPECT_EQ(NormalisedSample(c.bytes.data(), int(c.bytes.size())), c.expected) << c.bytes.size() << " bytes";
    const uchar none[1] = {0};
    EXPECT_EQ(NormalisedSample(none, 5), 0);
    // Every 16-bit value as the general rounding gives it.
    int wrong = 0;
    for (int s = -32768; s <= 32767; ++s) {
        const uchar bytes[2] = {uchar(s & 0xFF), uchar((s >> 8) & 0xFF)};
        wrong += NormalisedSample(bytes, 2) != NormalisedSampleWord(qint64(s) * 65536) ? 1 : 0;
    }
    EXPECT_EQ(wrong, 0);
}

TEST(CaptureBlock, UnpacksOnlyTheFramesTheDeviceRecorded)
{
    // Three stereo 24-bit frames: A = +full scale, B = -full scale, then silence.
    std::vector<char> data(3 * 6, 0);
    const uchar frame[6] = {0xFF, 0xFF, 0x7F, 0x00, 0x00, 0x80};
    std::memcpy(data.data(), frame, 6);
    WAVEHDR h;
    h.lpData = data.data();
    h.dwBufferLength = quint32(data.size());
    h.dwBytesRecorded = 12;  // two frames came back

    std::vector<qint32> out(8, 7);
    EXPECT_EQ(UnpackCaptureFrames(h, 24, 2, 2, out), 2);
    EXPECT_EQ(out, (std::vector<qint32>{65538, -65538, 0, 0, 7, 7, 7, 7}));

    EXPECT_EQ(UnpackCaptureFrames(h, 24, 2, 3, out), 0) << "the third frame was not recorded";
    EXPECT_EQ(UnpackCaptureFrames(h, 24, 2, 2, std::span<qint32>(out.data(), 3)), 0) << "no room";
    EXPECT_EQ(UnpackCaptureFrames(h, 12, 2, 1, out), 0) << "no such depth";
    h.dwBytesRecorded = 1000;
    EXPECT_EQ(UnpackCaptureFrames(h, 24, 2, 4, out), 0) << "never past the buffer";

    // A mono buffer gives channel B the same value.
    h.dwBytesRecorded = 6;
    EXPECT_EQ(UnpackCaptureFrames(h, 24, 1, 2, out), 2);
    EXPECT_EQ(out[0], 65538);
    EXPECT_EQ(out[1], 65538);
    EXPECT_EQ(out[2], -65538);
    EXPECT_EQ(out[3], -65538);
}

}  // namespace
