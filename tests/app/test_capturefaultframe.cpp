// A measurement made from a capture that was not faithful, through the real main frame on the
// loopback: a device under test with gain drives the input to full scale, or the capture is kept
// from running until its ring overflows. The instrument's status says so and names the channel or
// the frames lost, its report to a test cycle fails with that reason, and its plot still shows
// what was measured; the same measurement at a level with room to spare reports nothing of it.
#include "Livetesthelpers.h"
#include "framework/Resultnode.h"
#include "instruments/analyzer/Analyzer_frm.h"
#include "instruments/generator/Siggen_frm.h"
#include "instruments/impulse/Impmeasure_frm.h"
#include "instruments/multimeter/Multimeter_frm.h"
#include "instruments/sine/Sinemeasure_frm.h"

#include <QMdiArea>
#include <QMdiSubWindow>

#include <thread>

namespace {

const QString BothOverloaded = QStringLiteral("Input overload: channels A and B");

class CaptureFaultFrame : public LiveFrameTest
{
protected:
    void SetUp() override
    {
        LiveFrameTest::SetUp();
        Config().WriteInteger(QStringLiteral("MainOptions"), QStringLiteral("AudioDeviceCalibrationWarning"), 0);
    }
    void TearDown() override
    {
        frame->CloseMeasurementSet();
        SetLoopbackDut({});
        LiveFrameTest::TearDown();
    }

    static void Gain(double db)
    {
        LoopbackDut dut;
        dut.gainDb = db;
        SetLoopbackDut(dut);
    }

    void Activate(QWidget *form)
    {
        frame->MdiArea()->setActiveSubWindow(qobject_cast<QMdiSubWindow *>(form->parentWidget()));
    }

    // The report a test cycle gets: its return value, rows and JSON.
    struct Report {
        int result = 0;
        QStringList rows;
        QByteArray json;
    };
    static Report Reported(TBaseIxoInstrumentForm *form)
    {
        TResultNode cycle;
        Report r;
        r.result = form->ReportResult(&cycle, nullptr);
        for (const TResultNode &row : cycle.children.at(0).children)
            r.rows << row.text;
        r.json = form->resultJson;
        return r;
    }

    // A report that fails for the capture's fault `why` and for nothing else.
    static void ExpectFailedFor(TBaseIxoInstrumentForm *form, const QString &why)
    {
        const Report r = Reported(form);
        EXPECT_EQ(r.result, -1);
        EXPECT_TRUE(r.rows.contains(QStringLiteral("Capture: FAILED (") + why + u')')) << r.rows.join(u'|').toStdString();
        EXPECT_TRUE(r.json.contains("\"Capture\":0,\"CaptureFault\":\"" + why.toUtf8() + "\",")) << r.json.constData();
        EXPECT_TRUE(r.json.endsWith(",\"OverallResult\":0}")) << r.json.constData();
    }
    static void ExpectNoCaptureFault(TBaseIxoInstrumentForm *form)
    {
        EXPECT_EQ(form->CaptureFaultStatus(), QString());
        const Report r = Reported(form);
        EXPECT_FALSE(r.json.contains("Capture")) << r.json.constData();
        EXPECT_EQ(r.result, 0) << r.rows.join(u'|').toStdString();
    }
};

}  // namespace

// The two sweep instruments at 0 dBFS through a device with 6 dB of gain: the recording clips on
// both channels. The response is still computed and drawn; 12 dB lower the same device is fine.
TEST_F(CaptureFaultFrame, ClippedSweepRecordingIsToldAndFailsTheReport)
{
    const struct {
        const char *action;
        const char *name;
    } instruments[] = {{"actImpulseResponse", "Impulse"}, {"actSinusoidalFrequencyResponse", "Response"}};
    for (const auto &i : instruments) {
        SCOPED_TRACE(i.name);
        auto *form = Make<TBaseIxoInstrumentForm>(i.action, QString::fromLatin1(i.name));
        ASSERT_TRUE(form);
        form->StartMode = 0;
        form->outputLevelDbfs = 0;
        Gain(6);
        Activate(form);
        Trigger("actStart");
        ASSERT_TRUE(Until([&] { return !form->IsRunning() && form->StatusText(0) == QStringLiteral("Idle"); },
                          std::chrono::seconds(120)));
        EXPECT_EQ(form->CaptureFaultStatus(), BothOverloaded);
        EXPECT_GT(form->Data()->traceCount, 0) << "the plot shows what was measured";
        ExpectFailedFor(form, BothOverloaded);

        form->outputLevelDbfs = -6;
        Gain(-6);
        Trigger("actStart");
        ASSERT_TRUE(Until([&] { return !form->IsRunning() && form->StatusText(0) == QStringLiteral("Idle"); },
                          std::chrono::seconds(120)));
        EXPECT_GT(form->Data()->traceCount, 0);
        ExpectNoCaptureFault(form);
        form->CloseForm();
    }
}

// The voltage meter reads the generator's 0 dBFS tone through 6 dB of gain: every block clips,
// and the report fails; once the tone is 20 dB lower the next blocks are clean again.
TEST_F(CaptureFaultFrame, MeterBlocksThatClipAreTold)
{
    Gain(6);
    auto *gen = Make<TSignalGeneratorForm>("actSignalWave", QStringLiteral("Gen"));
    ASSERT_TRUE(gen);
    Edit(gen, 9, QStringLiteral("0"));
    Trigger("actStart");
    auto *meter = Make<TMultiMeterForm>("actMeterVoltage", QStringLiteral("Volts"));
    ASSERT_TRUE(meter);
    Activate(meter);
    Trigger("actStart");
    ASSERT_TRUE(Until([&] { return meter->CaptureFaultStatus() == BothOverloaded; }));
    ExpectFailedFor(meter, BothOverloaded);

    Gain(-20);
    ASSERT_TRUE(Until([&] { return meter->CaptureFaultStatus().isEmpty(); }));
    const Report clean = Reported(meter);
    EXPECT_EQ(clean.result, 0) << clean.rows.join(u'|').toStdString();
    EXPECT_FALSE(clean.json.contains("Capture"));
    Trigger("actStop");
}

// An analyzer averaging its blocks whose capture thread is held up (here by its data lock) far
// longer than its ring of buffers lasts: the spectrum shown holds blocks from both sides of the
// gap, so it tells the frames lost until its average starts again.
TEST_F(CaptureFaultFrame, AnalyzerToldOfFramesLostWhileItWasHeldUp)
{
    SetLoopbackClock({false, 4.0, 250});  // eight buffers of 16384 frames last 0.68 s
    auto *analyzer = Make<TAnalyzerForm>("actAnalyzerNarrowband", QStringLiteral("Fft"));
    ASSERT_TRUE(analyzer);
    analyzer->settings.fftSize = 16384;
    analyzer->settings.averageNumber = 1000;
    Activate(analyzer);
    Trigger("actStart");
    ASSERT_TRUE(Until([&] { return analyzer->Data()->traceCount > 0; }));
    EXPECT_EQ(analyzer->CaptureFaultStatus(), QString());
    {
        auto held = analyzer->Data();
        std::this_thread::sleep_for(std::chrono::seconds(2));
    }
    ASSERT_TRUE(Until([&] { return analyzer->CaptureFaultStatus().startsWith(QStringLiteral("Capture lost ")); }));
    const capturefault fault = analyzer->CaptureFault();
    EXPECT_GT(fault.lostFrames, 0u);
    ExpectFailedFor(analyzer, CaptureFaultText(fault));

    Trigger("actStop");
    SetLoopbackClock({true, 1.0, 2000});
    Trigger("actStart");
    EXPECT_EQ(analyzer->CaptureFault(), capturefault{}) << "a new measurement";
    Trigger("actStop");
}
