// Streams at different sample rates on the loopback, through the real main frame: a file played
// at its own rate reaches an analyzer capturing at the device setting's rate, converted, the
// player's level bars capture at the rate the instrument records, and a measurement held while
// another rate is chosen keeps its own.
#include "Livetesthelpers.h"
#include "dsp/Wavfile.h"
#include "instruments/Meterbars.h"
#include "instruments/analyzer/Analyzer_frm.h"
#include "instruments/oscilloscope/Oscilloscope_frm.h"
#include "instruments/playrec/Playrec_frm.h"

#include <QDir>
#include <QFile>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QTest>

#include <numbers>

namespace {

class LoopbackRatesFrame : public LiveFrameTest
{
protected:
    void SetUp() override
    {
        LiveFrameTest::SetUp();
        SetLoopbackClock({false, 2.0, 250});  // the file plays while the analyzer looks
        Config().WriteInteger(QStringLiteral("Devices"), QStringLiteral("SamplingFrequency"), 0);  // 44100 Hz
    }
    void TearDown() override
    {
        frame->CloseMeasurementSet();
        LiveFrameTest::TearDown();
    }

    void Activate(QWidget *form)
    {
        frame->MdiArea()->setActiveSubWindow(qobject_cast<QMdiSubWindow *>(form->parentWidget()));
    }

    // Ten seconds of a 1 kHz sine at -6 dBFS on both channels, at rate.
    QString ToneFile(int rate)
    {
        const QString path = dir.filePath(QStringLiteral("tone%1.wav").arg(rate));
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        wavinfo info;
        info.channels = 2;
        info.sampleRate = quint32(rate);
        info.bitsPerSample = 16;
        info.frameCount = quint32(10 * rate);
        WriteWavHeader(file, info);
        std::vector<qint16> samples(2 * size_t(info.frameCount));
        for (size_t n = 0; n < info.frameCount; ++n)
            samples[2 * n] = samples[2 * n + 1] =
                qint16(std::lround(16384 * std::sin(2 * std::numbers::pi * 1000.0 * double(n) / rate)));
        file.write(reinterpret_cast<const char *>(samples.data()), qint64(samples.size() * 2));
        return path;
    }

    struct Peak {
        double frequency = 0, level = -1000;
    };
    // The strongest point of channel A's trace (bin 0 left out).
    static Peak StrongestPoint(TBaseIxoInstrumentForm *form)
    {
        auto d = form->Data();
        Peak p;
        for (int i = 1; i <= d->traceCount && std::size_t(i) < d->traceA.size(); ++i)
            if (d->traceA[std::size_t(i)] > p.level)
                p = {d->traceX[std::size_t(i)], d->traceA[std::size_t(i)]};
        return p;
    }
    // The analyzer's strongest bin over six new spectra that show the tone in channel A. The
    // strongest of them, because a loaded machine may stall the loopback's clock, and the frames it
    // then skips leave a gap (and a lower level) in the spectrum they fall into.
    Peak PeakWhilePlaying(TAnalyzerForm *analyzer, TPlayRecForm *player, const QString &file)
    {
        Edit(player, 4, file);
        Activate(player);
        Trigger("actStart");
        EXPECT_TRUE(player->IsRunning());
        Peak peak;
        std::vector<float> last;
        int blocks = 0;
        EXPECT_TRUE(Until([&] {
            auto d = analyzer->Data();
            const std::vector<float> trace(d->traceA.begin(), d->traceA.begin() + std::max(d->traceCount, 0));
            if (trace == last)
                return false;
            last = trace;
            Peak p;
            for (size_t i = 1; i < trace.size(); ++i)
                if (trace[i] > p.level)
                    p = {d->traceX[i], trace[i]};
            if (std::abs(p.frequency - 1000) < 50) {
                if (p.level > peak.level)
                    peak = p;
                ++blocks;
            }
            return blocks >= 6;
        }));
        Activate(player);
        Trigger("actStop");
        return peak;
    }
};

}  // namespace

// The same tone from a 44.1 kHz file (the analyzer's own rate, carried sample for sample) and from
// a 48 kHz file (converted on the way): the analyzer shows it at the same frequency and level.
TEST_F(LoopbackRatesFrame, FileAtAnotherRateReachesTheAnalyzerConverted)
{
    auto *analyzer = Make<TAnalyzerForm>("actAnalyzerNarrowband", QStringLiteral("Fft"));
    ASSERT_TRUE(analyzer);
    Activate(analyzer);
    Trigger("actStart");
    ASSERT_TRUE(analyzer->IsRunning());
    auto *player = Make<TPlayRecForm>("actPlayer", QStringLiteral("Play"));
    ASSERT_TRUE(player);

    const Peak same = PeakWhilePlaying(analyzer, player, ToneFile(44100));
    const Peak converted = PeakWhilePlaying(analyzer, player, ToneFile(48000));
    const double bin = 44100.0 / analyzer->settings.fftSize;
    EXPECT_NEAR(same.frequency, 1000, bin);
    EXPECT_DOUBLE_EQ(converted.frequency, same.frequency);
    EXPECT_NEAR(converted.level, same.level, 0.1);
    Activate(analyzer);
    Trigger("actStop");
}

// The player's bars record at the instrument's rate, and show the file playing at another.
TEST_F(LoopbackRatesFrame, LevelBarsCaptureAtTheInstrumentsRate)
{
    auto *player = Make<TPlayRecForm>("actPlayer", QStringLiteral("Play"));
    ASSERT_TRUE(player);
    EXPECT_EQ(player->meter->SampleRate, 44100);
    Edit(player, 4, ToneFile(48000));
    Activate(player);
    Trigger("actStart");
    QTest::mouseDClick(player->meter, Qt::LeftButton);
    ASSERT_TRUE(player->meter->IsMeterRunning());
    // A -6 dBFS sine peaks at half of full scale: -6 dB on the bars' scale, as it is played.
    const auto near = [](double level) { return std::abs(level + 6.02) < 0.1; };
    EXPECT_TRUE(Until([&] { return near(player->meter->LevelA()) && near(player->meter->LevelB()); }))
        << player->meter->LevelA() << " dB, " << player->meter->LevelB() << " dB";
    QTest::mouseDClick(player->meter, Qt::LeftButton);
    Trigger("actStop");
}

// A measurement held while the rate of the next one is chosen keeps the rate it was measured at: the
// analyzer's 1 kHz tone taken at 44.1 kHz still reads 1 kHz once the instrument is set to 96 kHz and
// the spectrum is formed again (another weighting), and the oscilloscope's period of that tone
// still spans 1 ms on its time axis; so too in the set saved then, reopened, and once the reopened
// instruments are set to yet another rate.
TEST_F(LoopbackRatesFrame, AHeldMeasurementKeepsTheRateItWasMeasuredAt)
{
    // Nothing here plays a file against a clock: the loopback waits for the captures, so the
    // scope's few short buffers lose nothing on a loaded machine.
    SetLoopbackClock({true, 1.0, 2000});
    ASSERT_TRUE(Generate(1000, -6));
    auto *analyzer = Make<TAnalyzerForm>("actAnalyzerNarrowband", QStringLiteral("Fft"));
    ASSERT_TRUE(analyzer);
    Activate(analyzer);
    Trigger("actStart");
    ASSERT_TRUE(Until([&] { return std::abs(StrongestPoint(analyzer).frequency - 1000) < 50; }));
    Trigger("actStop");
    const double bin = 44100.0 / analyzer->settings.fftSize;
    ChooseDeviceRate(analyzer, 2);
    Edit(analyzer, 11, QStringLiteral("3"));  // C weighting, 0 dB at 1 kHz
    EXPECT_NEAR(StrongestPoint(analyzer).frequency, 1000, bin) << "formed again at 96 kHz";

    auto *scope = Make<TOscilloscopeForm>("actOscilloscopeYT", QStringLiteral("Scope"));
    ASSERT_TRUE(scope);
    Activate(scope);
    Trigger("actStart");
    ASSERT_TRUE(Until([&] { return scope->Data()->traceCount > 100; }));
    Trigger("actStop");
    ChooseDeviceRate(scope, 3);
    // Rising zero crossings of channel A, 1 ms apart at the tone's frequency.
    const auto period = [](TOscilloscopeForm *f) {
        f->Redraw();  // the stored samples on screen again, their times with them
        auto d = f->Data();
        std::vector<double> rising;
        for (int i = 1; i <= d->traceCount; ++i)
            if (d->traceA[std::size_t(i - 1)] < 0 && d->traceA[std::size_t(i)] >= 0)
                rising.push_back(d->traceX[std::size_t(i)]);
        return rising.size() < 3 ? 0.0 : (rising.back() - rising.front()) / double(rising.size() - 1);
    };
    EXPECT_NEAR(period(scope), 1e-3, 2 / 44100.0);

    // Saved so and reopened, both read their data at the rate they were measured at.
    TAnalyzerForm *analyzerBack = nullptr;
    TOscilloscopeForm *scopeBack = nullptr;
    for (TBaseIxoInstrumentForm *form : SaveAndReopen(dir.filePath(QStringLiteral("held.ixm")))) {
        if (auto *a = qobject_cast<TAnalyzerForm *>(form))
            analyzerBack = a;
        if (auto *o = qobject_cast<TOscilloscopeForm *>(form))
            scopeBack = o;
    }
    ASSERT_TRUE(analyzerBack && scopeBack);
    EXPECT_NEAR(StrongestPoint(analyzerBack).frequency, 1000, bin) << "reopened";
    EXPECT_NEAR(period(scopeBack), 1e-3, 2 / 44100.0) << "reopened";
    // Another rate chosen for the reopened instruments' next measurements moves nothing either.
    Activate(analyzerBack);
    ChooseDeviceRate(analyzerBack, 3);
    Edit(analyzerBack, 11, QStringLiteral("0"));
    EXPECT_NEAR(StrongestPoint(analyzerBack).frequency, 1000, bin) << "reopened, then another rate chosen";
    ChooseDeviceRate(scopeBack, 1);
    EXPECT_NEAR(period(scopeBack), 1e-3, 2 / 44100.0) << "reopened, then another rate chosen";
}
