// The analyzer on the sound-card path: its record device is the private JACK server, where the
// signal generator thread plays on the server's output.
#include "test_analyzerhelpers.h"

#include "audio/Siggenthread.h"
#include "platform/Mixer.h"
#include "tests/platform/Jacktest.h"
#include "Retake.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace {

class JackAnalyzer : public AnalyzerTest {
protected:
    void SetUp() override
    {
        AnalyzerTest::SetUp();
        if (!JackTest::StartJack())
            return;
        SetAudioBackends(AllBackends);
        inputId = JackTest::JackDeviceId(true);
        outputId = JackTest::JackDeviceId(false);
        ASSERT_GE(inputId, 0);
        ASSERT_GE(outputId, 0);
        Config().WriteString(QStringLiteral("Devices"), QStringLiteral("RecordDeviceName"),
                             QString::fromLatin1(TJackServer::DeviceName));
    }
    void TearDown() override
    {
        if (generator) {
            PostThreadMessage(generator->ThreadID(), WM_QUIT, 0, 0);
            generator->WaitFor();
        }
        AnalyzerTest::TearDown();
        SetAudioBackends(LoopbackOnly);
        MixerResetLevels();
    }

    // Plays 1 kHz on channel A and 3 kHz on channel B at -20 dBFS on the server's output (or
    // the waveform and level given).
    void Play(qint32 signalType = 0, double level = -20)
    {
        streamdata out;
        out.deviceId = outputId;
        out.sampleRate = TJackServer::Rate;
        out.bitsPerSample = 16;
        out.channels = 2;
        out.lastBuffer = 3;
        out.bufferSize = 1024;
        generator = std::make_shared<TSignalGeneratorThread>(true, out, QString());
        ASSERT_FALSE(generator->Failed()) << generator->LastError().toStdString();
        generator->SignalClass = 10;
        generator->SignalType = signalType;
        generator->level = level;
        generator->ChAFrequency = 1000;
        generator->ChBFrequency = 3000;
        ASSERT_TRUE(generator->Start());
    }

    // Starts the analyzer, connects the server's output to its input and waits for a first
    // spectrum.
    void Start(TAnalyzerForm *a)
    {
        Perform(a->Handle(), WM_INSTRUMENT_START, 0, 0);
        ASSERT_TRUE(a->IsRunning());
        JackTest::Connect();
        ASSERT_TRUE(WaitUntil([&] { return a->Data()->traceCount > 0; }));
    }

    int inputId = -1;
    int outputId = -1;
    std::shared_ptr<TSignalGeneratorThread> generator;
};

std::size_t Loudest(const std::vector<float> &trace, int last)
{
    std::size_t best = 0;
    for (int i = 1; i <= last; ++i)
        if (std::isfinite(trace[std::size_t(i)]) && !(trace[std::size_t(i)] <= trace[best]))
            best = std::size_t(i);
    return best;
}

TEST_F(JackAnalyzer, ToneOnTheServerShowsAtItsFrequencyAndLevel)
{
    TAnalyzerForm *a = Make(1);
    a->settings.timeWindow = 6;  // flat-top: the level of a tone between bins reads true
    Play();
    // The private server may overrun as the ports are connected, and now and then on a loaded
    // machine. A spectrum whose block came after a loss says so (its capture fault), so the
    // analyzer's own judgement picks the evidence here.
    const Retake::LossAllowed judgedBySpectrum;
    Start(a);
    // As on the loopback: a sine reads its Hann-windowed RMS less 85 dB, full scale about 65536.
    const double level = 20 * std::log10(3276 * 65536.0 / 32767.0 * std::sqrt(3.0 / 16)) - 85;
    // The first blocks may hold silence from before the connection; a later one the whole tone.
    // What a block without a loss shows is kept: a block after it may have come after an overrun.
    struct Shown {
        int count = 0;
        std::vector<float> x, a, b;
    } shown;
    EXPECT_TRUE(WaitUntil([&] {
        auto d = a->Data();
        if (d->traceCount <= 0 || !(a->CaptureFault() == capturefault{}))
            return false;
        shown = {d->traceCount, d->traceX, d->traceA, d->traceB};
        return std::abs(shown.a[Loudest(shown.a, shown.count)] - level) <= 0.1
               && std::abs(shown.b[Loudest(shown.b, shown.count)] - level) <= 0.1;
    }, std::chrono::seconds(30)));
    Perform(a->Handle(), WM_INSTRUMENT_STOP, 0, 0);
    ASSERT_FALSE(a->IsRunning());
    EXPECT_TRUE(ui->log.empty()) << ui->log.front().text.toStdString();

    ASSERT_EQ(shown.count, 2048);
    const double df = double(TJackServer::Rate) / 4096;
    const std::size_t peakA = Loudest(shown.a, shown.count);
    const std::size_t peakB = Loudest(shown.b, shown.count);
    EXPECT_NEAR(shown.x[peakA], 1000, df / 2);
    EXPECT_NEAR(shown.x[peakB], 3000, df / 2);
    EXPECT_NEAR(shown.a[peakA], level, 0.1);
    EXPECT_NEAR(shown.b[peakB], level, 0.1);
}

// A card's input level below full scale is a gain after its converter: an input the converter
// clipped still reads as overloaded, on the channel that clipped alone.
TEST_F(JackAnalyzer, ClipAtTheConverterIsToldAtAnInputLevelBelowFullScale)
{
    TAnalyzerForm *a = Make(1);
    HMIXER mixer = 0;
    ASSERT_EQ(mixerOpen(&mixer, UINT(inputId), 0, 0, MIXER_OBJECTF_WAVEIN), MMSYSERR_NOERROR);
    ASSERT_EQ(MixerSetLevel(mixer, 0x8000), MMSYSERR_NOERROR);
    mixerClose(mixer);
    // A full-scale square, held at the largest sample value on channel A; channel B at half the
    // volume stays inside the range.
    MixerSetOutputVolume(UINT(outputId), 0x8000u << 16 | 0xFFFFu);
    Play(1, 0);
    const Retake::LossAllowed judgedByOverload;
    Start(a);
    EXPECT_TRUE(WaitUntil([&] { return a->CaptureFault().overload != 0 && !a->CaptureFaultStatus().isEmpty(); },
                          std::chrono::seconds(30)));
    EXPECT_EQ(a->CaptureFault().overload, 1u);
    EXPECT_TRUE(a->CaptureFaultStatus().startsWith(QStringLiteral("Input overload: channel A")))
        << a->CaptureFaultStatus().toStdString();
    Perform(a->Handle(), WM_INSTRUMENT_STOP, 0, 0);
}

TEST_F(JackAnalyzer, ServerStoppedMidRunEndsTheMeasurementAndSaysWhy)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            int failures = 0;
            auto check = [&](bool ok, const char *what) {
                if (!ok) {
                    std::fprintf(stderr, "FAILED: %s\n", what);
                    ++failures;
                }
            };
            TAnalyzerForm *a = Make(1);
            Play();
            Start(a);
            check(!HasFailure(), "the analyzer measures");
            JackServer().Stop();
            check(WaitUntil([&] { return !a->IsRunning(); }), "the analyzer stops");
            check(a->StatusText(0) == QStringLiteral(" Idle"), "idle");
            // Told by the device, not found out by the capture's time-out ("stopped delivering").
            check(ui->log.size() == 1 && ui->log[0].icon == IModalUi::Error
                      && ui->log[0].text == QStringLiteral("The input device is no longer there"),
                  "the reason is shown");
            check(WaitUntil([&] { return generator->Finished(); }) && generator->Failed(),
                  "the generator ends with an error");
            std::fflush(stderr);
            std::_Exit(failures ? 1 : 0);
        },
        testing::ExitedWithCode(0), "");
}

}  // namespace
