// The capture thread on the sound-card path: a tone from the signal generator thread played on
// the private JACK server's output comes back to the capture thread's owner on its input.
#include "audio/Capturethread.h"
#include "audio/Siggenthread.h"
#include "tests/audio/Audiotesthelpers.h"
#include "tests/platform/Jacktest.h"
#include "Retake.h"

#include <mutex>

namespace {

class Collector : public TMessageTarget {
public:
    qintptr WndProc(quint32, quintptr, qintptr) override { return 0; }

    static void Callback(WAVEHDR *h, TMessageTarget *owner)
    {
        auto *self = static_cast<Collector *>(owner);
        std::lock_guard lock(self->mutex);
        self->bytes.insert(self->bytes.end(), h->lpData, h->lpData + h->dwBytesRecorded);
    }

    std::vector<char> Bytes()
    {
        std::lock_guard lock(mutex);
        return bytes;
    }

private:
    std::mutex mutex;
    std::vector<char> bytes;
};

using JackCapture = JackTest;

// Half a second of the 24-bit stereo recording, and one of the capture's buffers (4 096 frames).
constexpr size_t HalfASecond = size_t(TJackServer::Rate) * 6 / 2;
constexpr size_t CaptureBufferBytes = 6 * 4096;

// The generator's tone played on the server's output and recorded from its input, until half a
// second of it is in.
void RecordTone(int outputId, int inputId, std::vector<char> &bytes)
{
    streamdata out = LoopbackStream(outputId);
    out.lastBuffer = 3;
    out.bufferSize = 1024;
    auto generator = std::make_shared<TSignalGeneratorThread>(true, out, QString());
    ASSERT_FALSE(generator->Failed()) << generator->LastError().toStdString();
    generator->SignalClass = 10;
    generator->SignalType = 0;
    generator->level = -20;
    generator->ChAFrequency = 1000;
    generator->ChBFrequency = 3000;

    streamdata in = LoopbackStream(inputId, TJackServer::Rate, 24);
    // 1.28 s of buffers, so that a capture thread held up on a loaded machine still finds a free
    // one. With 170 ms it lost whole periods of the server's (1 024 frames each), and the phase
    // jump in the 1 kHz tone read as a frequency 0.56 Hz off.
    in.lastBuffer = TCaptureThread::MaxBuffers - 1;
    in.bufferSize = CaptureBufferBytes;
    Collector owner;
    auto capture = std::make_shared<TCaptureThread>(true, 0, in, &owner, &Collector::Callback);
    ASSERT_FALSE(capture->Failed()) << capture->LastError().toStdString();
    JackTest::Connect();
    ASSERT_TRUE(generator->Start());
    ASSERT_TRUE(capture->Start());
    EXPECT_TRUE(WaitUntil([&] { return owner.Bytes().size() >= HalfASecond + CaptureBufferBytes; }));
    Stop(*capture);
    Stop(*generator);
    EXPECT_FALSE(capture->Failed()) << capture->LastError().toStdString();
    bytes = owner.Bytes();
}

TEST_F(JackCapture, ToneFromTheGeneratorReachesTheOwnerAtItsFrequencyAndLevel)
{
    // On a loaded machine the private server misses a cycle now and then and says so (an
    // overrun, counted as lost). A gap shifts the tone's phase; a take the capture was told had
    // one is taken again, so only a whole take is read.
    const std::vector<char> bytes = Retake::Take([&] {
        std::vector<char> heard;
        RecordTone(outputId, inputId, heard);
        return heard;
    });
    if (HasFailure())
        return;

    const auto x = FromSignal(JackSamples(bytes, 24), 2);
    ASSERT_GT(x.size(), HalfASecond / 3);
    // The generator's -20 dBFS: a 16-bit amplitude of 3276.
    const double level = 20 * std::log10(3276 / 32768.0);
    const JackTone a = MeasureTone(x, 2, 0, TJackServer::Rate), b = MeasureTone(x, 2, 1, TJackServer::Rate);
    EXPECT_NEAR(a.frequency, 1000, 0.05);
    EXPECT_NEAR(b.frequency, 3000, 0.1);
    EXPECT_NEAR(a.dbfs, level, 0.01);
    EXPECT_NEAR(b.dbfs, level, 0.01);
}

}  // namespace
