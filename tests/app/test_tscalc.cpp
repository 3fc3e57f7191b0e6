// The Thiele/Small calculator in the real main frame: created from the ribbon, linked to swept-sine
// impedance instruments through its property list, computing when they finish (measured on the
// loopback's simulated loudspeaker, or fed model curves for the step logic), and reporting its
// verdict to a test cycle.
#include "Instrumenttesthelpers.h"
#include "app/Visualstyle.h"
#include "dsp/Thielesmall.h"
#include "framework/Ixomessages.h"
#include "framework/Resultnode.h"
#include "instruments/Instrumentwindow.h"
#include "instruments/sine/Sinemeasure_frm.h"
#include "instruments/tscalc/Tscalc_frm.h"
#include "platform/Loopback.h"
#include "platform/Messages.h"
#include "platform/Wavedevice.h"
#include "settings/Config.h"

#include <QApplication>
#include <QCoreApplication>
#include <QTableWidget>

#include <chrono>
#include <cmath>
#include <complex>
#include <numbers>

namespace {


// A woofer of 160 mm with a moving mass of 20 g; its Vas (l) at 20 degrees C follows.
constexpr double Diameter = 160, MovingMass = 20;
const char *const Woofer = "jig=z;rs=680;re=6.0;le=0.3e-3;fs=50;qms=4;qes=0.4";

double WooferVas()
{
    const double c = SpeedOfSound(20), fs = 50;
    const double cms = 1e6 / (4 * std::numbers::pi * std::numbers::pi * fs * fs * MovingMass);  // mm/N
    const double sd = std::numbers::pi * std::pow(Diameter / 2000, 2);
    return c * c * 1.18 * cms * sd * sd;
}

class TSCalcFrameTest : public FrameTest
{
protected:
    void SetUp() override
    {
        FrameTest::SetUp();
        SetAudioBackends(LoopbackOnly);
        SetLoopbackClock({true, 1.0, 2000});
        Config().WriteInteger(QStringLiteral("Devices"), QStringLiteral("SamplingFrequency"), 1);  // 48000 Hz
        Config().WriteInteger(QStringLiteral("MainOptions"), QStringLiteral("AudioDeviceCalibrationWarning"), 0);
        Drain();
    }
    void TearDown() override
    {
        FrameTest::TearDown();
        SetLoopbackDut({});
        SetLoopbackClock({});
    }

    static LoopbackDut Dut(const QString &text)
    {
        const std::optional<LoopbackDut> dut = ParseLoopbackDut(text);
        EXPECT_TRUE(dut) << qPrintable(text);
        return dut.value_or(LoopbackDut{});
    }

    TSineMeasureForm *Impedance(const QString &name)
    {
        rui->inputAnswers.push_back(name);
        Trigger("actSinusoidalImpedance");
        auto *f = qobject_cast<TSineMeasureForm *>(frame->ActiveInstrument());
        if (f)
            f->settings.SweepMeasurementResolution = 2;  // 1/48 octave
        return f;
    }
    TTSCalculatorForm *Calculator(const QString &name)
    {
        rui->inputAnswers.push_back(name);
        Trigger("actThieleSmall");
        return qobject_cast<TTSCalculatorForm *>(frame->ActiveInstrument());
    }

    // What a person does in the property window: edits rows and commits them.
    static void Edit(TTSCalculatorForm *c, std::initializer_list<std::pair<int, QString>> rows)
    {
        c->BuildPropertyList();
        for (const auto &[row, value] : rows)
            c->PropertyValues[row] = value;
        c->ApplyPropertyList(nullptr, 0, 1);
    }
    static void Link(TTSCalculatorForm *c, const QString &base, const QString &full, int method, double parameter,
                     double diameter)
    {
        Edit(c, {{5, u'"' + base + u'"'},
                 {8, u'"' + QString::number(diameter) + u'"'},
                 {10, u'"' + full + u'"'},
                 {11, QStringLiteral("\"Added mass\",\"Known volume\",\"Known Mms\",%1").arg(method)},
                 {12, u'"' + QString::number(parameter) + u'"'}});
    }

    // The Start command on the instrument, made the active one, then the end of its measurement.
    bool Measure(TSineMeasureForm *f, const QString &dut)
    {
        SetLoopbackDut(Dut(dut));
        f->settings.ReferenceResistor = 680;
        ActivateMdiChild(f);
        if (frame->ActiveInstrument() != f)
            return false;
        Trigger("actStart");
        return ServeUntil([f] { return !f->IsRunning(); });
    }

    // A finished measurement of the model without the loopback: its curve as the instrument's traces
    // (1/48 octave from 10 Hz), then the instrument's notice to the calculators.
    static void Feed(TSineMeasureForm *f, const LoopbackDut &dut)
    {
        {
            auto d = f->Data();
            d->traceX.clear(), d->traceA.clear(), d->traceB.clear();
            for (double x = 10; x <= 20000; x *= std::pow(2.0, 1.0 / 48)) {
                const std::complex<double> z = LoudspeakerImpedance(dut, x);
                d->traceX.push_back(float(x));
                d->traceA.push_back(float(std::abs(z)));
                d->traceB.push_back(float(std::arg(z) * 180 / std::numbers::pi));
            }
            d->traceCount = int(d->traceX.size()) - 1;
        }
        f->NotifyLinkedInstruments(f);
    }

    static QString Shown(TTSCalculatorForm *c, int row) { return c->ValueListEditor1->item(row - 1, 1)->text(); }

    // The sequencer messages posted to this (the GUI) thread since the last call.
    static std::vector<Msg> Drain()
    {
        std::vector<Msg> got;
        Msg m;
        while (PeekMessage(m))
            if (m.message == TM_NEXT_STEP || m.message == TM_INSTRUMENT_DONE ||
                m.message == TM_INSTRUMENT_PENDING)
                got.push_back(m);
        return got;
    }
};

}  // namespace

TEST_F(TSCalcFrameTest, MeasuredWooferGivesItsParametersThroughTheWholeChain)
{
    TSineMeasureForm *z = Impedance(QStringLiteral("Woofer"));
    ASSERT_NE(z, nullptr);
    TTSCalculatorForm *ts = Calculator(QStringLiteral("TS1"));
    ASSERT_NE(ts, nullptr);
    EXPECT_EQ(ts->windowTitle(), QStringLiteral("TS1 - TS1"));
    Link(ts, QStringLiteral("Woofer"), QStringLiteral("Woofer"), 0, MovingMass, Diameter);
    EXPECT_EQ(ts->settings.baseMeasurementName, QStringLiteral("Woofer"));

    // Free air, then the same driver with its own moving mass added to the cone.
    ASSERT_TRUE(Measure(z, QString::fromLatin1(Woofer)));
    const TSParameters p = ts->parameters;
    EXPECT_NEAR(p.Fs, 50, 0.5);
    EXPECT_NEAR(p.Re, 6.0, 0.06);
    EXPECT_NEAR(p.Qms, 4, 0.12);
    EXPECT_NEAR(p.Qes, 0.4, 0.012);
    EXPECT_NEAR(p.Qts, 4 * 0.4 / 4.4, 0.03 * 4 * 0.4 / 4.4);
    // Le1K: the model's whole reactance at 1 kHz (0.3 mH of the coil and the motional part's).
    const double le1k = LoudspeakerImpedance(Dut(QString::fromLatin1(Woofer)), 1000).imag() / (2 * std::numbers::pi * 1000) * 1000;
    EXPECT_NEAR(p.Le1K, le1k, 0.05 * le1k);
    EXPECT_TRUE(ts->awaitingFullMeasurement);
    EXPECT_EQ(Shown(ts, 10), QStringLiteral("%1 Hz").arg(p.Fs, 0, 'f', 2));
    EXPECT_TRUE(rui->log.empty() || rui->log.back().kind != TScriptedModalUi::Kind::MessageBox);

    ASSERT_TRUE(Measure(z, QString::fromLatin1(Woofer) + QStringLiteral(";mms=20;mass=20")));
    EXPECT_FALSE(ts->awaitingFullMeasurement);
    EXPECT_NEAR(ts->parameters.Mms, MovingMass, 0.05 * MovingMass);
    EXPECT_NEAR(ts->parameters.Vas, WooferVas(), 0.05 * WooferVas());
    EXPECT_EQ(ts->parameters.Fs, p.Fs) << "the free-air values stay";

    TResultNode cycle;
    EXPECT_EQ(ts->ReportResult(&cycle, nullptr), 0);
    EXPECT_EQ(cycle.children.at(0).children.size(), 6u);
}

// The free-air figures of a driver with a sharper resonance (Qms 10) read off impedance curves
// measured at the coarse resolutions, against the jig's own: its impedance peak, narrower than a
// point's band there, read Qms 10 % low at resolution 0 and 2.6 % at 1 (Qes and Qts 2 % low at 0).
// A peak only a bin or two wide (Qms 100 at 192 kHz, resolution 0) is left out of the curve: no
// figures then, but the calculator's warning.
TEST_F(TSCalcFrameTest, FreeAirFiguresOfASharpResonanceAtTheCoarseResolutions)
{
    const char *const sharp = "jig=z;rs=680;re=6.0;le=0.3e-3;fs=30;qms=10;qes=0.5";
    const struct {
        const char *driver;
        int rateIndex;  // 48000, 192000 Hz
        int resolution;
        bool read;
    } cases[] = {{sharp, 1, 0, true},
                 {sharp, 1, 1, true},
                 {"jig=z;rs=680;re=6.0;le=0.3e-3;fs=30;qms=100;qes=1", 3, 0, false}};
    int made = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.driver << " at rate " << c.rateIndex << ", resolution "
                                        << c.resolution);
        Config().WriteInteger(QStringLiteral("Devices"), QStringLiteral("SamplingFrequency"), c.rateIndex);
        const QString name = QStringLiteral("Driver%1").arg(++made);
        TSineMeasureForm *z = Impedance(name);
        TTSCalculatorForm *ts = Calculator(QStringLiteral("TS%1").arg(made));
        ASSERT_TRUE(z && ts);
        z->settings.SweepMeasurementResolution = c.resolution;
        Link(ts, name, name + QStringLiteral("Loaded"), 0, MovingMass, Diameter);
        rui->log.clear();
        ASSERT_TRUE(Measure(z, QString::fromLatin1(c.driver)));
        const TSParameters p = ts->parameters;
        if (c.read) {
            EXPECT_NEAR(p.Fs, 30, 0.005 * 30);
            EXPECT_NEAR(p.Qms, 10, 0.015 * 10);
            EXPECT_NEAR(p.Qes, 0.5, 0.01 * 0.5);
            EXPECT_NEAR(p.Qts, 10 * 0.5 / 10.5, 0.01 * 10 * 0.5 / 10.5);
            EXPECT_TRUE(rui->log.empty());
        } else {
            EXPECT_EQ(p.Qms, 0);
            ASSERT_EQ(rui->log.size(), 1u);
            EXPECT_EQ(rui->log[0].text,
                      QStringLiteral("Warning!\nImpedance measure seems incorrect.\nRetry"));
        }
        z->close();
        ts->close();
    }
}

// A free-air curve measured through an input that clips: the calculator computes and shows the
// parameters all the same, tells the fault and fails its verdict and its report with the reason.
// The second step, clean itself, carries the fault of the free-air curve it builds on; only a new
// free-air measurement from a faithful capture clears it.
TEST_F(TSCalcFrameTest, ParametersFromAClippedMeasurementCarryItsFault)
{
    TSineMeasureForm *free = Impedance(QStringLiteral("Free"));
    TSineMeasureForm *loaded = Impedance(QStringLiteral("Loaded"));
    TTSCalculatorForm *ts = Calculator(QStringLiteral("TS1"));
    ASSERT_TRUE(free && loaded && ts);
    Link(ts, QStringLiteral("Free"), QStringLiteral("Loaded"), 0, MovingMass, Diameter);
    // A take that lost frames on a loaded machine is no evidence: taken again (each finish is a
    // step of its own instrument's kind).
    const auto measure = [&](TSineMeasureForm *f, const QString &dut) {
        for (int take = 0; take < 5; ++take)
            if (!Measure(f, dut) || f->CaptureFault().lostFrames == 0)
                return f->CaptureFault().lostFrames == 0 && !f->IsRunning();
        return false;
    };
    const auto report = [&] {
        TResultNode cycle;
        return ts->ReportResult(&cycle, nullptr);
    };
    // The voltage across the driver, 22 dB up: beyond full scale around the resonance.
    const QString clipped = QStringLiteral("Input overload: channel B");
    const QByteArray failedCapture = "\"Capture\":0,\"CaptureFault\":\"Input overload: channel B\",";

    ASSERT_TRUE(measure(free, QString::fromLatin1(Woofer) + QStringLiteral(";gain=22")));
    ASSERT_EQ(free->CaptureFaultStatus(), clipped);
    EXPECT_NEAR(ts->parameters.Fs, 50, 2) << "computed and shown all the same";
    EXPECT_EQ(Shown(ts, 10), QStringLiteral("%1 Hz").arg(ts->parameters.Fs, 0, 'f', 2));
    EXPECT_EQ(ts->CaptureFaultStatus(), clipped);
    EXPECT_EQ(ts->StatusText(1), QStringLiteral("FAILED: Capture"));
    EXPECT_EQ(report(), -1);
    EXPECT_TRUE(ts->resultJson.contains(failedCapture)) << ts->resultJson.constData();

    ASSERT_TRUE(measure(loaded, QString::fromLatin1(Woofer) + QStringLiteral(";mms=20;mass=20")));
    EXPECT_EQ(loaded->CaptureFaultStatus(), QString());
    EXPECT_GT(ts->parameters.Mms, 0);
    EXPECT_EQ(ts->CaptureFaultStatus(), clipped);
    EXPECT_EQ(report(), -1);
    EXPECT_TRUE(ts->resultJson.contains(failedCapture));

    ASSERT_TRUE(measure(free, QString::fromLatin1(Woofer)));
    EXPECT_EQ(ts->CaptureFaultStatus(), QString());
    EXPECT_EQ(ts->StatusText(1), QStringLiteral("PASSED"));
    EXPECT_EQ(report(), 0);
    EXPECT_FALSE(ts->resultJson.contains("Capture"));
}

// A set saved while the parameters carry the fault of a free-air curve that clipped brings it back:
// reopened, the calculator still tells it and fails its verdict and report, and a second step made
// then, from a faithful capture, carries the fault of the free-air parameters it builds on.
TEST_F(TSCalcFrameTest, AReopenedSetKeepsTheFaultOfItsParameters)
{
    TSineMeasureForm *free = Impedance(QStringLiteral("Free"));
    TSineMeasureForm *loaded = Impedance(QStringLiteral("Loaded"));
    TTSCalculatorForm *ts = Calculator(QStringLiteral("TS1"));
    ASSERT_TRUE(free && loaded && ts);
    Link(ts, QStringLiteral("Free"), QStringLiteral("Loaded"), 0, MovingMass, Diameter);
    const LoopbackDut woofer = Dut(QString::fromLatin1(Woofer));
    free->SetCaptureFault({0, 2});  // the curve of a capture that clipped on channel B
    Feed(free, woofer);
    const QString clipped = QStringLiteral("Input overload: channel B");
    ASSERT_EQ(ts->CaptureFaultStatus(), clipped);
    const double fs = ts->parameters.Fs;
    ASSERT_GT(fs, 0);

    ts = nullptr, loaded = nullptr;
    for (TBaseIxoInstrumentForm *f : SaveAndReopen(dir.filePath(QStringLiteral("ts.ixm")))) {
        if (f->Name() == QStringLiteral("TS1"))
            ts = qobject_cast<TTSCalculatorForm *>(f);
        else if (f->Name() == QStringLiteral("Loaded"))
            loaded = qobject_cast<TSineMeasureForm *>(f);
    }
    ASSERT_TRUE(ts && loaded);
    const auto report = [&] {
        TResultNode cycle;
        return ts->ReportResult(&cycle, nullptr);
    };
    EXPECT_EQ(ts->parameters.Fs, fs);
    EXPECT_EQ(ts->CaptureFaultStatus(), clipped);
    EXPECT_EQ(ts->StatusText(1), QStringLiteral("FAILED: Capture"));
    EXPECT_EQ(report(), -1);

    LoopbackDut mass = woofer;
    mass.mms = MovingMass, mass.mass = MovingMass;
    Feed(loaded, mass);
    EXPECT_NEAR(ts->parameters.Mms, MovingMass, 0.05 * MovingMass) << "a second step on the reopened set";
    EXPECT_EQ(ts->CaptureFaultStatus(), clipped);
    EXPECT_EQ(report(), -1);
    EXPECT_TRUE(ts->resultJson.contains("\"CaptureFault\":\"Input overload: channel B\""));
}

// A set saved after a step that failed brings the failure back: reopened, the calculator's verdict
// and report still fail, though the parameters that step wrote before it failed hold a resonance.
// After a free-air step that failed, the second instrument's finish still computes nothing.
TEST_F(TSCalcFrameTest, AReopenedSetKeepsAFailedStepFailed)
{
    const LoopbackDut woofer = Dut(QString::fromLatin1(Woofer));
    LoopbackDut mass = woofer;
    mass.mms = MovingMass, mass.mass = MovingMass;
    // The woofer's impedance peaks at Re (1 + Qms / Qes) = 66 Ohm: a given Re of 100 Ohm leaves no
    // peak above it, so the free-air step fails once it has found the resonance.
    const struct {
        const char *what;
        const char *re;
        bool loadedFails;  // the second curve is the free-air one again: its resonance did not move
    } cases[] = {{"a free-air step that failed", "100", false}, {"a second step that failed", "0", true}};
    int n = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const QString suffix = QString::number(++n);
        TSineMeasureForm *free = Impedance(QStringLiteral("Free") + suffix);
        TSineMeasureForm *loaded = Impedance(QStringLiteral("Loaded") + suffix);
        TTSCalculatorForm *ts = Calculator(QStringLiteral("TS") + suffix);
        ASSERT_TRUE(free && loaded && ts);
        Link(ts, free->Name(), loaded->Name(), 0, MovingMass, Diameter);
        Edit(ts, {{7, u'"' + QLatin1String(c.re) + u'"'}});
        rui->log.clear();
        Feed(free, woofer);
        if (c.loadedFails)
            Feed(loaded, woofer);
        ASSERT_EQ(rui->log.size(), 1u) << "the warning of the step that failed";
        ASSERT_NEAR(ts->parameters.Fs, 50, 1) << "written before the step failed";
        const auto report = [&ts] {
            TResultNode cycle;
            return ts->ReportResult(&cycle, nullptr);
        };
        ASSERT_EQ(report(), -1);
        ASSERT_TRUE(ts->StatusText(1).startsWith(QStringLiteral("FAILED")));

        const QString name = ts->Name(), loadedName = loaded->Name();
        ts = nullptr, loaded = nullptr;
        for (TBaseIxoInstrumentForm *f : SaveAndReopen(dir.filePath(QStringLiteral("failed%1.ixm").arg(n)))) {
            if (f->Name() == name)
                ts = qobject_cast<TTSCalculatorForm *>(f);
            else if (f->Name() == loadedName)
                loaded = qobject_cast<TSineMeasureForm *>(f);
        }
        ASSERT_TRUE(ts && loaded);
        EXPECT_NEAR(ts->parameters.Fs, 50, 1);
        EXPECT_EQ(report(), -1) << ts->resultJson.constData();
        EXPECT_TRUE(ts->StatusText(1).startsWith(QStringLiteral("FAILED"))) << qPrintable(ts->StatusText(1));
        if (!c.loadedFails) {
            Feed(loaded, mass);
            EXPECT_EQ(ts->parameters.Mms, 0) << "no second step on a free-air step that failed";
            EXPECT_EQ(report(), -1);
        }
    }
}

// A second measurement whose resonance moved by less than the curve's resolution (1/48 octave,
// 1.45 %) is no measurement with an added mass or in a box: the warning of its method, no moving
// mass, and a failed report; a mass that lowers the resonance clearly is then taken.
TEST_F(TSCalcFrameTest, ASecondResonanceThatDidNotMoveGetsTheWarning)
{
    TSineMeasureForm *z = Impedance(QStringLiteral("Woofer"));
    TTSCalculatorForm *ts = Calculator(QStringLiteral("TS1"));
    ASSERT_TRUE(z && ts);
    Link(ts, QStringLiteral("Woofer"), QStringLiteral("Woofer"), 0, MovingMass, Diameter);
    const QString woofer = QString::fromLatin1(Woofer) + QStringLiteral(";noise=-90");
    ASSERT_TRUE(Measure(z, woofer));
    ASSERT_NEAR(ts->parameters.Fs, 50, 0.5);
    rui->log.clear();
    // 0.2 g on 20 g lowers the resonance by 0.5 %.
    ASSERT_TRUE(Measure(z, woofer + QStringLiteral(";mms=20;mass=0.2")));
    ASSERT_EQ(rui->log.size(), 1u);
    EXPECT_EQ(rui->log[0].text, QStringLiteral("Warning!\nMeasured resonance frequency with added mass, must be lower "
                                               "than free air resonance frequency.\nTry adding more mass."));
    EXPECT_TRUE(ts->awaitingFullMeasurement);
    EXPECT_EQ(ts->parameters.Mms, 0);
    TResultNode cycle;
    EXPECT_EQ(ts->ReportResult(&cycle, nullptr), -1);

    ASSERT_TRUE(Measure(z, woofer + QStringLiteral(";mms=20;mass=20")));
    EXPECT_FALSE(ts->awaitingFullMeasurement);
    EXPECT_NEAR(ts->parameters.Mms, MovingMass, 0.05 * MovingMass);

    // The same for a box that hardly raises the resonance (sqrt(1 + 0.01)).
    TSineMeasureForm *boxed = Impedance(QStringLiteral("Boxed"));
    ASSERT_NE(boxed, nullptr);
    Link(ts, QStringLiteral("Woofer"), QStringLiteral("Boxed"), 1, 100 * WooferVas(), Diameter);
    ASSERT_TRUE(Measure(z, woofer));
    rui->log.clear();
    LoopbackDut box = Dut(QString::fromLatin1(Woofer));
    box.vas = WooferVas(), box.box = 100 * WooferVas();
    Feed(boxed, box);
    ASSERT_EQ(rui->log.size(), 1u);
    EXPECT_EQ(rui->log[0].text, QStringLiteral("Warning!\nMeasured resonance frequency with added volume must be "
                                               "grater than free air resonance frequency.\nTry adding a smaller volume."));
    EXPECT_EQ(ts->parameters.Vas, 0);
    EXPECT_EQ(ts->ReportResult(&cycle, nullptr), -1);
}

TEST_F(TSCalcFrameTest, KnownVolumeFromASecondInstrument)
{
    TSineMeasureForm *free = Impedance(QStringLiteral("Free"));
    TSineMeasureForm *boxed = Impedance(QStringLiteral("Boxed"));
    ASSERT_TRUE(free && boxed);
    TTSCalculatorForm *ts = Calculator(QStringLiteral("TS1"));
    ASSERT_NE(ts, nullptr);
    const double vas = WooferVas();
    Link(ts, QStringLiteral("Free"), QStringLiteral("Boxed"), 1, vas, Diameter);

    ASSERT_TRUE(Measure(free, QString::fromLatin1(Woofer)));
    ASSERT_NEAR(ts->parameters.Fs, 50, 0.5);
    // The box of the driver's own Vas raises the resonance by a factor of sqrt(2).
    ASSERT_TRUE(Measure(boxed, QString::fromLatin1(Woofer) + QStringLiteral(";vas=%1;box=%1").arg(vas)));
    EXPECT_NEAR(ts->parameters.fsSecond, 50 * std::sqrt(2.0), 0.01 * 50 * std::sqrt(2.0));
    EXPECT_NEAR(ts->parameters.Vas, vas, 0.05 * vas);
    EXPECT_NEAR(ts->parameters.Mms, MovingMass, 0.05 * MovingMass);
}

TEST_F(TSCalcFrameTest, StepsAlternateOnOneInstrumentAndWaitAfterAMissingInput)
{
    TSineMeasureForm *z = Impedance(QStringLiteral("Z1"));
    TTSCalculatorForm *ts = Calculator(QStringLiteral("TS1"));
    ASSERT_TRUE(z && ts);
    LoopbackDut free = Dut(QString::fromLatin1(Woofer));
    LoopbackDut loaded = free;
    loaded.mms = MovingMass, loaded.mass = MovingMass;
    Link(ts, QStringLiteral("Z1"), QStringLiteral("Z1"), 0, MovingMass, 0);

    Feed(z, free);
    EXPECT_TRUE(ts->awaitingFullMeasurement);
    const double fs = ts->parameters.Fs;
    // No cone diameter: one warning, and the calculator keeps waiting for the second curve.
    rui->log.clear();
    Feed(z, loaded);
    ASSERT_EQ(rui->log.size(), 1u);
    EXPECT_EQ(rui->log[0].text, QStringLiteral("Warning!\ncone diameter (D) is a mandatory field"));
    EXPECT_EQ(rui->log[0].icon, IModalUi::Warning);
    EXPECT_TRUE(ts->awaitingFullMeasurement);
    EXPECT_EQ(ts->parameters.Mms, 0);

    Edit(ts, {{8, QStringLiteral("\"160\"")}});
    Feed(z, loaded);
    EXPECT_FALSE(ts->awaitingFullMeasurement);
    EXPECT_NEAR(ts->parameters.Mms, MovingMass, 0.05 * MovingMass);
    // The third finish starts over in free air.
    Feed(z, free);
    EXPECT_TRUE(ts->awaitingFullMeasurement);
    EXPECT_EQ(ts->parameters.Mms, 0);
    EXPECT_EQ(ts->parameters.Fs, fs);

    // A second curve whose resonance did not fall: the added-mass warning, the free-air values stay.
    rui->log.clear();
    Feed(z, free);
    ASSERT_EQ(rui->log.size(), 1u);
    EXPECT_TRUE(rui->log[0].text.startsWith(
        QStringLiteral("Warning!\nMeasured resonance frequency with added mass, must be lower")));
    EXPECT_TRUE(ts->awaitingFullMeasurement);
    EXPECT_EQ(ts->parameters.Fs, fs);

    // A curve without a resonance is refused, never read as a resonance at its first point.
    LoopbackDut resistor = Dut(QStringLiteral("jig=z;rs=680;re=8"));
    Edit(ts, {{10, QStringLiteral("\"None\"")}});
    rui->log.clear();
    Feed(z, resistor);
    ASSERT_EQ(rui->log.size(), 1u);
    EXPECT_EQ(rui->log[0].text, QStringLiteral("Warning!\nImpedance measure seems incorrect.\nRetry"));
    EXPECT_EQ(ts->parameters.Fs, 0);
    TResultNode cycle;
    EXPECT_EQ(ts->ReportResult(&cycle, nullptr), -1);
    EXPECT_EQ(cycle.children.at(0).children.at(0).text, QStringLiteral("Measurement: FAILED"));
}

TEST_F(TSCalcFrameTest, KnownMmsGivesEverythingFromOneFinishAndTwoInstrumentsStayApart)
{
    TSineMeasureForm *a = Impedance(QStringLiteral("A"));
    TSineMeasureForm *b = Impedance(QStringLiteral("B"));
    TTSCalculatorForm *ts = Calculator(QStringLiteral("TS1"));
    ASSERT_TRUE(a && b && ts);
    const LoopbackDut free = Dut(QString::fromLatin1(Woofer));
    // The air load of a 160 mm cone: 0.394 x 0.16^3 x 1000 g.
    const double air = 0.394 * 0.16 * 0.16 * 0.16 * 1000;
    Link(ts, QStringLiteral("A"), QStringLiteral("None"), 2, MovingMass - air, Diameter);
    Feed(a, free);
    EXPECT_FALSE(ts->awaitingFullMeasurement);
    EXPECT_NEAR(ts->parameters.Mms, MovingMass, 1e-4);
    EXPECT_NEAR(ts->parameters.Vas, WooferVas(), 0.03 * WooferVas());
    EXPECT_GT(ts->parameters.SPL, 80);
    EXPECT_EQ(Shown(ts, 17), QStringLiteral("20.000 g"));

    // The full measurement on another instrument before any usable free-air step computes nothing.
    Link(ts, QStringLiteral("A"), QStringLiteral("B"), 0, MovingMass, Diameter);
    Edit(ts, {{5, QStringLiteral("\"None\"")}});
    ts->parameters = {};
    ts->parameters.D = Diameter;
    LoopbackDut loaded = free;
    loaded.mms = MovingMass, loaded.mass = MovingMass;
    Feed(b, loaded);
    EXPECT_EQ(ts->parameters.Mms, 0);
    // With a good free-air step every finish of B is a second step.
    Edit(ts, {{5, QStringLiteral("\"A\"")}});
    Feed(a, free);
    Feed(b, loaded);
    EXPECT_NEAR(ts->parameters.Mms, MovingMass, 0.05 * MovingMass);
    ts->parameters.Mms = 0;
    Feed(b, loaded);
    EXPECT_NEAR(ts->parameters.Mms, MovingMass, 0.05 * MovingMass);
}

// A driving sequence hears from the calculator after every finished measurement, its own or not:
// first that a report is due, then the report; a measurement no sequence drove tells nothing.
TEST_F(TSCalcFrameTest, EveryFinishIsToldToTheSequencer)
{
    TSineMeasureForm *z = Impedance(QStringLiteral("Z1"));
    TSineMeasureForm *other = Impedance(QStringLiteral("Z2"));
    TTSCalculatorForm *ts = Calculator(QStringLiteral("TS1"));
    ASSERT_TRUE(z && other && ts);
    const LoopbackDut free = Dut(QString::fromLatin1(Woofer));
    Link(ts, QStringLiteral("Z1"), QStringLiteral("None"), 0, MovingMass, Diameter);
    Drain();
    Feed(other, free);
    EXPECT_TRUE(Drain().empty()) << "no sequence drove it";

    for (TSineMeasureForm *f : {z, other})
        f->sequencerThreadId = CurrentThreadId();
    const auto told = [] {
        std::vector<std::pair<quint32, qintptr>> got;
        for (const Msg &m : Drain())
            if (m.message != TM_NEXT_STEP)
                got.emplace_back(m.message, m.lParam);
        return got;
    };
    const std::vector<std::pair<quint32, qintptr>> calculatorReport{
        {TM_INSTRUMENT_PENDING, qintptr(ts->Handle())}, {TM_INSTRUMENT_DONE, qintptr(ts->Handle())}};
    Feed(other, free);
    EXPECT_EQ(told(), calculatorReport) << "not its own measurement, reported all the same";
    EXPECT_EQ(ts->parameters.Fs, 0) << "and nothing computed from it";
    Feed(z, free);
    EXPECT_EQ(told(), calculatorReport);
    EXPECT_GT(ts->parameters.Fs, 0);

    // A real measurement: the instrument's own notice, then the calculator's.
    z->StartMode = 0;
    ASSERT_TRUE(Measure(z, QString::fromLatin1(Woofer)));
    std::vector<std::pair<quint32, qintptr>> expected{{TM_INSTRUMENT_DONE, qintptr(z->Handle())}};
    expected.insert(expected.end(), calculatorReport.begin(), calculatorReport.end());
    EXPECT_EQ(told(), expected);
    for (TSineMeasureForm *f : {z, other})
        f->sequencerThreadId = 0;
}

TEST_F(TSCalcFrameTest, ReportJudgesEachParameterAgainstItsLimit)
{
    TTSCalculatorForm *ts = Calculator(QStringLiteral("TS1"));
    ASSERT_NE(ts, nullptr);
    ts->Title = QStringLiteral("Woofer \"A\"");
    TSParameters &p = ts->parameters;
    p.Re = 8.0, p.Fs = 52.25, p.Qms = 4.125, p.Qes = 0.375, p.Qts = 0.34375, p.Le1K = 0.5;
    auto &limits = ts->settings.limits;

    // Nothing enabled: every check passes with the plain-value image.
    TResultNode cycle;
    EXPECT_EQ(ts->ReportResult(&cycle, nullptr), 0);
    EXPECT_EQ(ts->resultJson,
              QByteArray("{\"MeasureName\":\"TS1\",\"MeasureTitle\":\"Woofer \\\"A\\\"\",\"MeasureClass\":50,"
                         "\"MeasureType\":0,\"Re\":8,\"ReLimit\":0,\"ReLimitResult\":1,\"Fs\":52.25,\"FsLimit\":0,"
                         "\"FsLimitResult\":1,\"Qms\":4.125,\"QmsLimit\":0,\"QmsLimitResult\":1,\"Qes\":0.375,"
                         "\"QesLimit\":0,\"QesLimitResult\":1,\"Qts\":0.34375,\"QtsLimit\":0,\"QtsLimitResult\":1,"
                         "\"Le1K\":0.5,\"Le1KLimit\":0,\"Le1KLimitResult\":1,\"OverallResult\":1}"));
    const TResultNode &node = cycle.children.at(0);
    EXPECT_EQ(node.text, ts->Title);
    EXPECT_EQ(node.imageIndex, TResultNode::Passed);
    QStringList rows;
    for (const TResultNode &row : node.children) {
        rows.append(row.text);
        EXPECT_EQ(row.imageIndex, TResultNode::Information);
    }
    EXPECT_EQ(rows, (QStringList{"Re: 8.000 Ohm", "Fs: 52.2500 Hz", "Qms: 4.1250 ", "Qes: 0.3750 ",
                                 "Qts: 0.3438 ", "Le1K: 0.500 mH"}));

    // Re on its upper bound passes; Qes above its range fails; a disabled limit that the value would
    // fail still passes.
    limits[TSCalculatorSettings::LimitRe] = {1, 6.0, 8.0};
    limits[TSCalculatorSettings::LimitQes] = {1, 0.2, 0.3};
    limits[TSCalculatorSettings::LimitQms] = {0, 5, 6};
    cycle = {};
    cycle.passText = QStringLiteral("OK");  // a tree whose root is not the panel's carries no words
    TResultNode root;
    root.passText = QStringLiteral("GOOD"), root.failText = QStringLiteral("BAD");
    EXPECT_EQ(ts->ReportResult(&cycle, &root), -1);
    EXPECT_EQ(ts->resultJson,
              QByteArray("{\"MeasureName\":\"TS1\",\"MeasureTitle\":\"Woofer \\\"A\\\"\",\"MeasureClass\":50,"
                         "\"MeasureType\":0,\"Re\":8,\"ReLimit\":1,\"ReLimitResult\":1,\"Fs\":52.25,\"FsLimit\":0,"
                         "\"FsLimitResult\":1,\"Qms\":4.125,\"QmsLimit\":0,\"QmsLimitResult\":1,\"Qes\":0.375,"
                         "\"QesLimit\":1,\"QesLimitResult\":0,\"Qts\":0.34375,\"QtsLimit\":0,\"QtsLimitResult\":1,"
                         "\"Le1K\":0.5,\"Le1KLimit\":0,\"Le1KLimitResult\":1,\"OverallResult\":0}"));
    const TResultNode &failed = cycle.children.at(0);
    EXPECT_EQ(failed.imageIndex, TResultNode::Failed);
    EXPECT_EQ(failed.children.at(0).imageIndex, TResultNode::Passed);
    EXPECT_EQ(failed.children.at(2).imageIndex, TResultNode::Information);
    EXPECT_EQ(failed.children.at(3).imageIndex, TResultNode::Failed);

    // A value that is not a number never passes and never reaches the JSON as one.
    limits = {};
    p.Qts = std::numeric_limits<double>::quiet_NaN();
    cycle = {};
    EXPECT_EQ(ts->ReportResult(&cycle, nullptr), -1);
    EXPECT_TRUE(ts->resultJson.contains("\"Qts\":null,\"QtsLimit\":0,\"QtsLimitResult\":0,"));
    EXPECT_TRUE(ts->resultJson.endsWith("\"OverallResult\":0}"));
    EXPECT_EQ(cycle.children.at(0).children.at(4).text, QStringLiteral("Qts: NAN"));

    // Nothing computed yet (Fs 0): a failed measurement, whatever the limits say.
    p = {};
    cycle = {};
    EXPECT_EQ(ts->ReportResult(&cycle, &root), -1);
    EXPECT_TRUE(ts->resultJson.startsWith("{\"MeasureName\":\"TS1\",\"MeasureTitle\":\"Woofer \\\"A\\\"\","
                                          "\"MeasureClass\":50,\"MeasureType\":0,\"Measurement\":0,\"Re\":0,"));
    EXPECT_EQ(cycle.children.at(0).children.at(0).text, QStringLiteral("Measurement: BAD"));
    EXPECT_EQ(cycle.children.at(0).children.at(0).imageIndex, TResultNode::Failed);
}

TEST_F(TSCalcFrameTest, SheetsAndPropertyRowsEditTheCalculator)
{
    TTSCalculatorForm *ts = Calculator(QStringLiteral("TS1"));
    ASSERT_NE(ts, nullptr);
    ActivateMdiChild(ts);
    EXPECT_EQ(ts->StatusText(1), QString()) << "no verdict before anything was computed";
    ts->parameters.Fs = 50, ts->parameters.Re = 6, ts->parameters.Qts = 0.6, ts->parameters.Le1K = 0.25;

    OnPropertySheet(*frame, ts, QStringLiteral("Limits"), [](TSubSetupForm *sheet) {
        EXPECT_EQ(sheet->windowTitle(), QStringLiteral("Limits"));
        ASSERT_EQ(sheet->PropertyValues.size(), 20);
        sheet->PropertyValues[13] = QStringLiteral("Disabled,Enabled,1");  // Qts
        sheet->PropertyValues[14] = QStringLiteral("\"0.3\"");
        sheet->PropertyValues[15] = QStringLiteral("\"0.5\"");
        sheet->PropertyValues[16] = QStringLiteral("Disabled,Enabled,1");  // Le
        sheet->PropertyValues[18] = QStringLiteral("\"1.25\"");
        sheet->btn_OkClick();
    });
    const auto &limits = ts->settings.limits;
    EXPECT_EQ(limits[TSCalculatorSettings::LimitQts].enabled, 1);
    EXPECT_EQ(limits[TSCalculatorSettings::LimitQts].min, 0.3);
    EXPECT_EQ(limits[TSCalculatorSettings::LimitQts].max, 0.5);
    EXPECT_EQ(limits[TSCalculatorSettings::LimitLe1K].enabled, 1);
    EXPECT_EQ(limits[TSCalculatorSettings::LimitLe1K].max, 1.25);
    EXPECT_EQ(limits[TSCalculatorSettings::LimitQes].enabled, 0);
    EXPECT_EQ(ts->StatusText(1), QStringLiteral("FAILED: Qts")) << "the verdict a test cycle would get";
    OnPropertySheet(*frame, ts, QStringLiteral("Limits"), [](TSubSetupForm *sheet) {
        EXPECT_EQ(sheet->PropertyValues[13], QStringLiteral("Disabled,Enabled,1"));
        EXPECT_EQ(sheet->PropertyValues[18], QStringLiteral("\"1.25\""));
    });

    // Apply in the appearance sheet applies and closes it.
    OnPropertySheet(*frame, ts, QStringLiteral("Appearance"), [](TSubSetupForm *sheet) {
        sheet->PropertyValues[1] = QStringLiteral("\"Courier\",1,12");
        sheet->PropertyValues[3] = QString::number(0x00FFFF);  // yellow
        sheet->btn_ApplyClick();
    });
    EXPECT_EQ(ts->settings.fontSize, 12);
    EXPECT_EQ(ts->settings.fontStyle, 1);
    EXPECT_TRUE(ts->ValueListEditor1->font().bold());
    EXPECT_EQ(ts->ValueListEditor1->rowHeight(0), 2 * 16 + 1);
    EXPECT_EQ(ts->ValueListEditor1->palette().color(QPalette::Base), QColor(255, 255, 0));

    // The list's system colours follow the theme (the running program tells every widget).
    ts->settings.backgroundColor = TColor(0xFF00000Fu);  // the button face
    ts->RefreshValueList();
    QEvent themed(QEvent::ApplicationPaletteChange);
    SelectVisualStyle(VisualStyle::Black);
    QCoreApplication::sendEvent(ts, &themed);
    QCoreApplication::processEvents();
    EXPECT_EQ(ts->ValueListEditor1->palette().color(QPalette::Base), QApplication::palette().color(QPalette::Window));
    EXPECT_LT(ts->ValueListEditor1->palette().color(QPalette::Base).lightness(), 100);
    SelectVisualStyle(VisualStyle::LightGray);
    QCoreApplication::sendEvent(ts, &themed);
    QCoreApplication::processEvents();
    EXPECT_GT(ts->ValueListEditor1->palette().color(QPalette::Base).lightness(), 150);

    // Changing the method gives row 12 the method's caption.
    Edit(ts, {{11, QStringLiteral("\"Added mass\",\"Known volume\",\"Known Mms\",1")}});
    EXPECT_EQ(ts->settings.measurementMethod, 1);
    EXPECT_NE(ShownPropertyRow(*frame, QStringLiteral("Known volume [l]")), nullptr);

    // The value list shows the measurement set's identity once the frame says it changed.
    frame->Mset.manufacturer = QStringLiteral("Fonexa");
    Perform(ts->Handle(), WM_UPDATE_STATE, 0, 0);
    EXPECT_EQ(Shown(ts, 1), QStringLiteral("Fonexa"));
    EXPECT_EQ(ts->ValueListEditor1->item(0, 0)->text(), QStringLiteral("Manufacturer"));
}

TEST_F(TSCalcFrameTest, ReIsMeasuredForEachDriverUnlessTyped)
{
    TSineMeasureForm *z = Impedance(QStringLiteral("Z1"));
    TTSCalculatorForm *ts = Calculator(QStringLiteral("TS1"));
    ASSERT_TRUE(z && ts);
    Link(ts, QStringLiteral("Z1"), QStringLiteral("None"), 0, MovingMass, Diameter);
    Feed(z, Dut(QString::fromLatin1(Woofer)));
    EXPECT_NEAR(ts->parameters.Re, 6.0, 0.06);
    // Another row edited: every row is read back, the computed Re among them.
    Edit(ts, {{3, QStringLiteral("\"22\"")}});
    EXPECT_EQ(ts->settings.airTemperature, 22);
    // "If don't provided": the next driver's Re is its own, not the last one's.
    Feed(z, Dut(QStringLiteral("jig=z;rs=680;re=4.0;le=0.3e-3;fs=50;qms=4;qes=0.4")));
    EXPECT_NEAR(ts->parameters.Re, 4.0, 0.04);
    // A typed Re is kept ...
    Edit(ts, {{7, QStringLiteral("\"3.5\"")}});
    Feed(z, Dut(QString::fromLatin1(Woofer)));
    EXPECT_EQ(ts->parameters.Re, 3.5);
    // ... unless Re is always measured.
    Edit(ts, {{6, QStringLiteral("\"If don't provided\",\"Always\",1")}});
    Feed(z, Dut(QString::fromLatin1(Woofer)));
    EXPECT_NEAR(ts->parameters.Re, 6.0, 0.06);
}
