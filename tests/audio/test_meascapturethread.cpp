// The measurement capture thread against the loopback device running faster than real time.
#include "audio/Meascapturethread.h"

#include "dsp/Wavfile.h"
#include "tests/audio/Audiotesthelpers.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <limits>

namespace {

using namespace std::chrono_literals;

// Fixture for threads that record a planned length into one WAV file. Each test gets its own
// temporary folder, so a file found at the fixture's path was written by that test.
class MeasureCaptureTest : public LoopbackTest {
protected:
    void SetUp() override
    {
        // Checked before the loopback is set up: a fatal failure here makes gtest skip the test
        // body, which would have nowhere to write.
        ASSERT_TRUE(dir.isValid());
        LoopbackTest::SetUp();
    }

    static streamdata Stream(qint32 rate = 48000, qint32 bits = 16, qint32 channels = 2)
    {
        return LoopbackStream(qint32(LoopbackInputDeviceId()), rate, bits, channels);
    }

    // The planned length is seconds plus margin. The end handler counts into the fixture, so the
    // thread has to end before the fixture goes.
    std::shared_ptr<TMeasureCaptureThread> Make(const streamdata &s, double seconds, double margin,
                                                qint32 startImmediately)
    {
        auto t = std::make_shared<TMeasureCaptureThread>(true, s, seconds, margin, startImmediately, file);
        t->OnTerminate = [this](TWorkerThread *) { ++ends; };
        return t;
    }

    QByteArray FileBytes() const
    {
        // A file that cannot be opened reads as empty, so callers check the size before they look
        // at the contents.
        QFile f(file);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    QTemporaryDir dir;
    // Built from dir, so it must stay declared after it: members are initialised in order of
    // declaration.
    QString file = dir.filePath("response.wav");
    int ends = 0;
};

}  // namespace

TEST_F(MeasureCaptureTest, FileHoldsTheWholePlannedLengthInWholeFrames)
{
    // Bytes are whole frames times frame size. In the third case 0.5 s + 0.05 s at 44100 Hz is
    // 24255 frames, and 3 bytes each (24-bit mono) make 72765.
    const struct {
        streamdata stream;
        double seconds, margin;
        quint32 bytes, frames;
    } cases[] = {
        {Stream(48000, 16, 2), 2.0, 1.0, 576000, 144000},
        // 48000.48 frames of 4 bytes: the buffer holds whole frames only.
        {Stream(48000, 16, 2), 1.00001, 0.0, 192000, 48000},
        {Stream(44100, 24, 1), 0.5, 0.05, 72765, 24255},
        {Stream(96000, 32, 2), 0.1, 0.0, 76800, 9600},
    };
    for (const auto &c : cases) {
        // Both are left over from the previous case: an old file could pass for this one's, and
        // the end count would run on.
        QFile::remove(file);
        ends = 0;
        auto t = Make(c.stream, c.seconds, c.margin, 1);
        ASSERT_FALSE(t->Failed()) << t->LastError().toStdString();
        EXPECT_EQ(t->BufferLength(), c.bytes);
        EXPECT_EQ(t->FrameCount(), c.frames);
        ASSERT_TRUE(t->Start());
        ASSERT_TRUE(EndsWithin(*t, HangLimit)) << c.seconds;
        t->WaitFor();
        EXPECT_FALSE(t->Failed()) << t->LastError().toStdString();
        EXPECT_EQ(ends, 1);
        // 44 bytes of header and then the samples; the odd 72765 bytes get no padding byte either.
        EXPECT_EQ(QFileInfo(file).size(), qint64(c.bytes) + 44);
        wavinfo info;
        ASSERT_EQ(ReadWavHeader(file, info), 0);
        EXPECT_EQ(info.frameCount, c.frames);
        EXPECT_EQ(info.channels, quint32(c.stream.channels));
        EXPECT_EQ(info.sampleRate, quint32(c.stream.sampleRate));
        EXPECT_EQ(info.bitsPerSample, quint32(c.stream.bitsPerSample));
    }
}

// Only 1 starts at once; any other value waits for the notice (or for WM_QUIT).
TEST_F(MeasureCaptureTest, RecordsAtOnceOrOnlyAfterTheStartNotice)
{
    auto now = Make(Stream(), 0.2, 0.0, 1);
    ASSERT_TRUE(now->Start());
    EXPECT_TRUE(EndsWithin(*now, HangLimit));
    now->WaitFor();

    for (const qint32 start : {0, 2, -1}) {
        auto later = Make(Stream(), 0.2, 0.0, start);
        ASSERT_TRUE(later->Start());
        // The loopback runs free here, so a thread that had started wrongly would get through its
        // 0.2 s quickly enough to be noticed within 50 ms.
        EXPECT_FALSE(EndsWithin(*later, 50ms)) << start << " recorded without the notice";
        PostThreadMessage(later->ThreadID(), TM_START_CAPTURE, 0, 0);
        EXPECT_TRUE(EndsWithin(*later, HangLimit)) << start;
        // The check above does not leave the test when it fails, so a thread still waiting is made
        // to quit here before the next round.
        Stop(*later);
        EXPECT_FALSE(later->Failed());
    }
}

// Aborted before anything was recorded: the file still has the full length, all silence.
TEST_F(MeasureCaptureTest, QuitBeforeTheBufferIsFullWritesAFullLengthFile)
{
    // Start value 0 and no notice sent: the quit finds the thread still waiting. 0.5 s at 48000 Hz
    // is 24000 frames of 4 bytes, the 96000 zero bytes expected below.
    auto t = Make(Stream(), 0.5, 0.0, 0);
    ASSERT_TRUE(t->Start());
    Stop(*t);
    EXPECT_FALSE(t->Failed());
    EXPECT_EQ(ends, 1);
    const QByteArray bytes = FileBytes();
    ASSERT_EQ(bytes.size(), 44 + 96000);
    EXPECT_EQ(bytes.mid(44), QByteArray(96000, '\0'));
}

TEST_F(MeasureCaptureTest, RefusedSetUpEndsAtOnceWithoutAFile)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const auto withDevice = [](qint32 id) {
        streamdata s = Stream();
        s.deviceId = id;
        return s;
    };
    // Lengths are judged on the sum and in frames: 0.5 - 1 is below zero, 1e-6 s is 0.048 of a
    // frame, and 1e5 s at 192000 bytes a second is 1.92e10 bytes, more than a WAV file's 32-bit
    // size fields can hold.
    const struct {
        const char *what;
        streamdata stream;
        double seconds, margin;
        QString name;
    } cases[] = {
        {"unknown device", withDevice(99), 1, 0, file},
        {"negative device", withDevice(-1), 1, 0, file},
        {"negative length", Stream(), 0.5, -1, file},
        {"no whole frame", Stream(), 1e-6, 0, file},
        {"NaN length", Stream(), nan, 0, file},
        {"longer than a WAV file", Stream(), 1e5, 0, file},
        {"12-bit samples", Stream(48000, 12, 2), 1, 0, file},
        {"no file name", Stream(), 1, 0, QString()},
    };
    for (const auto &c : cases) {
        int endCalls = 0;
        // The refusal shows as soon as the constructor returns. The thread can still be started,
        // and must then end by itself, call its end handler once and return 1.
        auto t = std::make_shared<TMeasureCaptureThread>(true, c.stream, c.seconds, c.margin, 1, c.name);
        EXPECT_TRUE(t->Failed()) << c.what;
        EXPECT_FALSE(t->LastError().isEmpty()) << c.what;
        t->OnTerminate = [&](TWorkerThread *) { ++endCalls; };
        ASSERT_TRUE(t->Start());
        EXPECT_TRUE(EndsWithin(*t, HangLimit)) << c.what << " idles";
        Stop(*t);
        EXPECT_EQ(t->WaitFor(), 1) << c.what;
        EXPECT_EQ(endCalls, 1) << c.what;
        EXPECT_FALSE(QFile::exists(file)) << c.what;
    }
}

TEST_F(MeasureCaptureTest, FailuresAfterRecordingAreReportedAndWriteNoFile)
{
    // The file cannot be made.
    const QString unwritable = dir.filePath("missing/folder/response.wav");
    // Made without Make(), which always records to the fixture's file; this thread therefore does
    // not count in ends. The bad path only comes to light when the finished recording is written.
    auto t = std::make_shared<TMeasureCaptureThread>(true, Stream(), 0.1, 0.0, 1, unwritable);
    ASSERT_TRUE(t->Start());
    ASSERT_TRUE(EndsWithin(*t, HangLimit));
    EXPECT_TRUE(t->Failed());
    EXPECT_TRUE(t->LastError().contains(unwritable)) << t->LastError().toStdString();
    EXPECT_FALSE(QFile::exists(unwritable));

    // A device that stops delivering (a loopback slowed to a crawl).
    SetLoopbackClock({false, 1e-4, 250});
    // At this speed 0.5 s of sound would take well over an hour, so the 100 ms device timeout has
    // to end the thread. Unlike a quit, which writes the full length padded with silence, this
    // failure leaves no file.
    t = Make(Stream(), 0.5, 0.0, 1);
    t->DeviceTimeoutMs = 100;
    ASSERT_TRUE(t->Start());
    ASSERT_TRUE(EndsWithin(*t, HangLimit));
    EXPECT_TRUE(t->Failed());
    EXPECT_TRUE(t->LastError().contains("stopped delivering")) << t->LastError().toStdString();
    EXPECT_FALSE(QFile::exists(file));
    // Only the second thread has the fixture's end handler.
    EXPECT_EQ(ends, 1);
}
