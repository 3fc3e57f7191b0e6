// One stimulus-and-recording run through the loopback device: the recording holds one whole
// period of the replayed stimulus, Stop leaves no thread and no file, failures leave nothing behind.
#include "framework/Sweeprun.h"

#include "dsp/Wavfile.h"
#include "platform/Guirequests.h"
#include "platform/Loopback.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <optional>

namespace {

// Points the temporary directory at a private folder, so the files a run creates can be counted,
// and replaces the audio devices with the loopback, so played samples come back as recorded ones
// without sound hardware. A run reports through a callback, for which the test has to keep serving
// requests while it waits.
class SweepRunTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(temp.isValid());
        // The environment is shared by the whole process, so the old value is kept for TearDown.
        previousTemp = qgetenv("TMPDIR");
        qputenv("TMPDIR", temp.path().toLocal8Bit());
        SetAudioBackends(LoopbackOnly);
        SetLoopbackClock({true, 1.0, 2000});
        SetLoopbackDut({});
    }
    void TearDown() override
    {
        SetLoopbackClock({});
        qputenv("TMPDIR", previousTemp);
    }

    // 0.5 s of sweep and 0.25 s of silence at 48 kHz, recorded for the same length.
    static sweeprunparams Params(bool external = false)
    {
        sweeprunparams p;
        p.capture.deviceId = qint32(LoopbackInputDeviceId());
        p.capture.sampleRate = 48000;
        p.capture.bitsPerSample = 16;
        p.capture.channels = 2;
        // The generator starts as a copy of the capture format; device and channel count are
        // changed afterwards, which leaves a mono stimulus and a stereo recording at the same rate
        // and sample size.
        p.generator = p.capture;
        // -1 means that the run plays nothing itself and the stimulus is expected from outside.
        p.generator.deviceId = external ? -1 : qint32(LoopbackOutputDeviceId());
        p.generator.channels = 1;
        p.sweep.startFrequency = 5;
        p.sweep.stopFrequency = 24000;
        // The duration is in seconds but postSilence in milliseconds: 0.5 s + 250 ms = 0.75 s, or
        // 36000 frames at 48 kHz.
        p.sweep.duration = 0.5;
        p.sweep.postSilence = 250;
        p.sweep.replayWithNotice = 1;
        p.sweep.interpolation = 1;
        p.sweep.level = -6;
        p.recordSeconds = 0.25;
        p.marginSeconds = 0.5;
        p.startImmediately = false;
        return p;
    }

    template <typename Pred> static bool WaitUntil(Pred done)
    {
        // The limit turns a run that hangs into a failed expectation. The steady clock is not
        // affected by changes of the system time.
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!done()) {
            if (std::chrono::steady_clock::now() > end)
                return false;
            // Requests meant for this thread are served while it waits; a plain sleep would leave
            // them pending.
            ServeGuiRequests(1);
        }
        return true;
    }

    // Returns the raw sample bytes without the header, or an empty array on failure. Two empty
    // arrays would compare as equal, so callers should check the frame counts in info as well.
    static QByteArray Samples(const QString &name, wavinfo &info)
    {
        if (ReadWavHeader(name, info) != 0)
            return {};
        QFile f(name);
        if (!f.open(QIODevice::ReadOnly) || !f.seek(info.dataOffset))
            return {};
        return f.read(info.dataBytes);
    }

    int Leftovers() const { return int(QDir(temp.path()).entryList(QDir::Files).size()); }

    QTemporaryDir temp;
    QByteArray previousTemp;
};

TEST_F(SweepRunTest, RecordingHoldsOneWholePeriodOfTheReplayedStimulus)
{
    TSweepRun run;
    std::optional<TSweepRun::Result> finished;
    int calls = 0;
    ASSERT_TRUE(run.Start(Params(), [&](const TSweepRun::Result &r) {
        finished = r;
        ++calls;
    })) << run.Error().toStdString();
    EXPECT_TRUE(run.Recording());
    // The refused second start must not disturb the first run, which has to finish normally below.
    EXPECT_FALSE(run.Start(Params(), {})) << "one run at a time";
    // Waits for both conditions, since the callback having been called does not by itself say that
    // the run is no longer busy.
    ASSERT_TRUE(WaitUntil([&] { return finished && !run.Busy(); }));
    EXPECT_EQ(calls, 1);
    ASSERT_TRUE(finished->ok) << finished->error.toStdString();

    wavinfo stimulus, recording;
    const QByteArray played = Samples(finished->stimulusFileName, stimulus);
    const QByteArray recorded = Samples(finished->recordingFileName, recording);
    EXPECT_EQ(stimulus.frameCount, 36000u);
    EXPECT_EQ(stimulus.channels, 1u);
    ASSERT_EQ(recording.frameCount, 36000u);
    ASSERT_EQ(recording.channels, 2u);
    // Channel A of the recording is the stimulus, sample for sample: it started with the second play.
    int differing = 0;
    // A 16-bit mono frame takes 2 bytes and a stereo frame 4, with channel A first: frame 100 is
    // bytes 200 and 201 of the stimulus and 400 and 401 of the recording. Comparing bytes needs no
    // decoding.
    for (int i = 0; i < 36000; ++i)
        differing += played.mid(2 * i, 2) != recorded.mid(4 * i, 2);
    EXPECT_EQ(differing, 0);

    EXPECT_EQ(Leftovers(), 2);
    // A finished run keeps its stimulus and recording for the caller until they are deleted here,
    // unlike Stop, which removes them itself.
    EXPECT_TRUE(run.DeleteFiles());
    EXPECT_EQ(Leftovers(), 0);
}

TEST_F(SweepRunTest, StopEndsBothThreadsWithoutFinishingAndRemovesTheFiles)
{
    TSweepRun run;
    int calls = 0;
    // An external stimulus that never plays: the recording waits for its notice forever.
    ASSERT_TRUE(run.Start(Params(true), [&](const TSweepRun::Result &) { ++calls; }));
    // Makes sure that Stop meets a recording in progress and not a run still starting up.
    EXPECT_TRUE(WaitUntil([&] { return run.Recording(); }));
    EXPECT_EQ(Leftovers(), 2);
    run.Stop();
    // Checked without waiting: when Stop returns, the run is already idle, its files are gone and
    // the callback has not been called.
    EXPECT_FALSE(run.Busy());
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(Leftovers(), 0);
    run.Stop();  // idle: nothing
}

TEST_F(SweepRunTest, AStartThatFailsLeavesNoThreadAndNoFile)
{
    TSweepRun run;
    sweeprunparams p = Params();
    p.capture.deviceId = 999;
    EXPECT_FALSE(run.Start(p, {}));
    EXPECT_FALSE(run.Error().isEmpty());
    EXPECT_FALSE(run.Busy());
    EXPECT_EQ(Leftovers(), 0);

    p = Params();
    // The devices are valid this time, so the start fails over the stimulus and not over opening
    // the input.
    p.sweep.duration = -1;  // cannot be rendered
    EXPECT_FALSE(run.Start(p, {}));
    EXPECT_EQ(Leftovers(), 0);
}

TEST_F(SweepRunTest, ADestroyedRunTakesItsThreadsAndFilesWithIt)
{
    {
        // The inner scope destroys the run while it is still waiting for its stimulus, so the
        // destructor has to do the work of Stop.
        TSweepRun run;
        ASSERT_TRUE(run.Start(Params(true), {}));
    }
    EXPECT_EQ(Leftovers(), 0);
}

}  // namespace
