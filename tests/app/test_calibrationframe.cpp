// The calibration dialog through the main frame's "Audio Device Calibration" command, calibrating
// the loopback through simulated devices under test of known gain: what the procedures store, what
// the read-out then shows, and that silence, a cancel or a refusal keeps the values in force.
#include "Livetesthelpers.h"
#include "audio/Siggenthread.h"
#include "dsp/Blocklevels.h"
#include "dsp/Calrules.h"
#include "dsp/Utilities.h"
#include "framework/Calstore.h"
#include "instruments/calibration/Calibrationlevels.h"
#include "instruments/calibration/Calibrationprocedures.h"
#include "instruments/calibration/Devcalibration_frm.h"
#include "instruments/analyzer/Analyzer_frm.h"
#include "instruments/generator/Siggen_frm.h"
#include "instruments/multimeter/Multimeter_frm.h"
#include "instruments/oscilloscope/Oscilloscope_frm.h"
#include "instruments/sine/Sinemeasure_frm.h"

#include <QComboBox>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QTabWidget>
#include <QTimer>

#include <limits>

namespace {

using namespace std::chrono_literals;

// Level of a full-scale sine through a device of gain g dB, in the dialog's block level.
double SineLevel(double gainDb)
{
    return FullScaleSineBlockLevelDb + gainDb;
}

class CalibrationFrame : public LiveFrameTest
{
protected:
    void SetUp() override
    {
        LiveFrameTest::SetUp();
        // A loaded machine must not leave gaps in the measured blocks: a stream is waited for
        // longer before the time line passes it over.
        SetLoopbackClock({true, 1.0, 3000});
        device = LoopbackDeviceName();
    }

    static void Dut(const QString &text)
    {
        const std::optional<LoopbackDut> dut = ParseLoopbackDut(text);
        ASSERT_TRUE(dut) << text.toStdString();
        SetLoopbackDut(*dut);
    }

    // Opens the dialog from the ribbon, runs what inside it and closes it again.
    void WithDialog(const std::function<void(TDevCalibrationForm &)> &what)
    {
        bool ran = false;
        QTimer::singleShot(0, frame.get(), [&] {
            if (auto *dialog = frame->findChild<TDevCalibrationForm *>()) {
                what(*dialog);
                ran = true;
                dialog->close();
            }
        });
        Trigger("actAudioDeviceCalibration");
        EXPECT_TRUE(ran);
    }

    // Presses a procedure's Start and waits for its end.
    static bool Run(TDevCalibrationForm &d, QPushButton *start)
    {
        start->click();
        return Until([&] { return !d.IsCapturing(); }, 60s);
    }

    // The input calibration of a channel against the dialog's own sine (1 kHz), typed as text in
    // unit (0 V, 1 dBV, 2 dBu) and volts (0 Vrms, 1 mVrms, 2 Vpp, 3 mVpp).
    bool CalibrateInput(TDevCalibrationForm &d, int channel, const QString &typed, int unit = 0, int volts = 0)
    {
        d.PageControl1->setCurrentIndex(1);
        d.ComboBox12->setCurrentIndex(channel);
        d.Edit2->setText(typed);
        d.ComboBox2->setCurrentIndex(unit);
        d.ComboBox3->setCurrentIndex(volts);
        d.ComboBox6->setCurrentIndex(1);
        if ((channel == 0 ? d.values.channelA : d.values.channelB).status == 1)
            rui->messageBoxAnswers.push_back(IModalUi::Yes);  // its calibration will be lost
        rui->inputAnswers.push_back(QStringLiteral("1000"));
        return Run(d, d.btn_Start);
    }

    // The dBV both channels read on the Level Meter while the Sine Generator plays.
    std::pair<double, double> ReadWithLevelMeter(TDevCalibrationForm &d)
    {
        rui->inputAnswers.push_back(QStringLiteral("1000"));
        d.Button2->click();
        EXPECT_TRUE(d.IsGenerating());
        EXPECT_EQ(d.Button2->text(), QStringLiteral("Off"));
        d.Button18->click();
        EXPECT_EQ(d.Button18->text(), QStringLiteral("Off"));
        EXPECT_TRUE(Until([&] { return d.BlocksMeasured() >= 3; }, 60s));
        const blocklevels r = d.LastLevels();
        Serve(50ms);  // the read-out follows on the GUI thread
        d.Button18->click();
        d.Button2->click();
        EXPECT_FALSE(d.IsCapturing());
        EXPECT_FALSE(d.IsGenerating());
        return {DbvOfLevel(r.levelA, d.values.channelA.value), DbvOfLevel(r.levelB, d.values.channelB.value)};
    }

    // Runs a meter from the ribbon until it has analysed `blocks` blocks, then stops it.
    void MeterRun(TMultiMeterForm *meter, int blocks = 3)
    {
        Activate(meter);
        Trigger("actStart");
        ASSERT_TRUE(meter->IsRunning());
        EXPECT_TRUE(Until([&] { return meter->Data(), meter->measured && meter->dataReady && meter->state.blockCount >= blocks; }, 60s));
        Trigger("actStop");
    }

    static double Reading(TMultiMeterForm *meter, MultimeterReadings::Index which)
    {
        auto d = meter->Data();
        return meter->readings[which];
    }

    // Starts an oscilloscope from the ribbon and returns the span (volts peak to peak) of its
    // channel A trace once that is within tolerance of `expected`, or after a bound that only
    // catches a hang: a first trace may hold only the start of the tone.
    double ScopeSpan(double expected, double tolerance)
    {
        auto *scope = Make<TOscilloscopeForm>("actOscilloscopeYT", QStringLiteral("Scope"));
        if (!scope)
            return 0;
        Trigger("actStart");
        EXPECT_TRUE(scope->IsRunning());
        const auto span = [&] {
            auto data = scope->Data();
            if (data->traceCount < 100)
                return 0.0;
            const auto [low, high] = std::minmax_element(data->traceA.begin(), data->traceA.begin() + data->traceCount + 1);
            return double(*high - *low);
        };
        EXPECT_TRUE(Until([&] { return std::abs(span() - expected) <= tolerance; }, 30s));
        return span();
    }

    // Runs an analyzer from the ribbon until its traces hold a spectrum, then stops it.
    void AnalyzerRun(TAnalyzerForm *analyzer)
    {
        Activate(analyzer);
        Trigger("actStart");
        ASSERT_TRUE(analyzer->IsRunning());
        // The generator plays on, so every block holds the tone.
        EXPECT_TRUE(Until([&] { auto d = analyzer->Data(); return d->traceCount > 0; }, 30s));
        Trigger("actStop");
    }

    QString device;
};

}  // namespace

// A known analog scale on both channels: after the input calibration with a typed level, the same
// source reads that level again; every unit of the level lists stores its reference and unit.
TEST_F(CalibrationFrame, InputCalibrationReadsTheTypedLevelBack)
{
    const double vppOfVrms = 2 * std::sqrt(2.0);
    struct Case {
        double gain, gainB;  // dB of the device under test, and channel B's own on top
        const char *noise;   // dBFS of added noise, or empty
        int channel;
        const char *typed;
        int unit, volts;
        double dbv;  // of the typed level
        const char *storedUnit;
        double tolerance;
    } cases[] = {
        {-12.5, 0, "", 0, "1", 0, 0, 0.0, "Vrms", 0.01},
        {-3, -20, "", 1, "2.828", 0, 2, 20 * std::log10(2.828 / vppOfVrms), "Vpp", 0.01},
        {-6, 0, "", 0, "250", 0, 1, 20 * std::log10(0.25), "mVrms", 0.01},
        {-6, 0, "", 1, "4", 2, 0, 4 - DbuOffset, "dBu", 0.01},
        {-10, 0, "-60", 0, "-26", 1, 0, -26.0, "dBV", 0.05},
    };
    for (const Case &c : cases) {
        QString dut = QStringLiteral("gain=%1;gainb=%2").arg(c.gain).arg(c.gainB);
        if (*c.noise)
            dut += QStringLiteral(";noise=") + QString::fromLatin1(c.noise);
        SCOPED_TRACE(dut.toStdString());
        Dut(dut);
        const double gain = c.gain + (c.channel == 1 ? c.gainB : 0.0);
        WithDialog([&](TDevCalibrationForm &d) {
            ASSERT_TRUE(CalibrateInput(d, c.channel, QString::fromLatin1(c.typed), c.unit, c.volts));
            const calchannel &ch = c.channel == 0 ? d.values.channelA : d.values.channelB;
            EXPECT_EQ(ch.status, 1);
            EXPECT_EQ(ch.unit, QString::fromLatin1(c.storedUnit));
            EXPECT_DOUBLE_EQ(ch.reference, TextToFloat(QString::fromLatin1(c.typed)).value());
            EXPECT_TRUE((c.channel == 0 ? d.Label1 : d.Label5)->text().startsWith(
                c.channel == 0 ? QStringLiteral("Ch A is calibtrated\n") : QStringLiteral("Ch B is calibtrated\n")));
            const std::pair<double, double> read = ReadWithLevelMeter(d);
            EXPECT_NEAR(c.channel == 0 ? read.first : read.second, c.dbv, c.tolerance);
        });
        // What the procedure stored is what the instruments read.
        const calset stored = ReadCalibrationStore(device, device);
        const calchannel &ch = c.channel == 0 ? stored.channelA : stored.channelB;
        EXPECT_EQ(ch.status, 1);
        EXPECT_EQ(ch.unit, QString::fromLatin1(c.storedUnit));
        EXPECT_NEAR(ch.value, c.dbv - SineLevel(gain), c.tolerance);
        // A full-scale sine spans about 2 x 65536 decoded units; the Vpp factor turns that into volts.
        const double vrms = std::pow(10.0, c.dbv / 20);
        if (!*c.noise) {
            EXPECT_NEAR(VppOfSpan(ch.vpp, 131072 * std::pow(10.0, gain / 20)) / vppOfVrms, vrms, vrms * 0.001);
        }
        EXPECT_EQ(stored.inputLevel, qint32(MixerLevelMax)) << "the input volume in force";
    }
}

// The read-out in every unit of its menu, and "0,000 dBSpl" once the Level Meter stops.
TEST_F(CalibrationFrame, ReadoutUnitsAndTheStoppedMeter)
{
    Dut(QStringLiteral("gain=-20"));
    Config().WriteFloat(MicrophoneSection, QStringLiteral("MicrophoneSensitivityValue"), 10.0);
    WithDialog([&](TDevCalibrationForm &d) {
        ASSERT_TRUE(CalibrateInput(d, 0, QStringLiteral("100"), 0, 1));  // 100 mVrms = -20 dBV
        const auto show = [&](QAction *unit) {
            unit->trigger();
            ReadWithLevelMeter(d);
            return d.Label16->text().replace(LocaleDecimalSeparator(), u'.');
        };
        // Stopped, the read-out says 0 in the unit; while running it followed the blocks.
        EXPECT_EQ(show(d.mnu_dBSpl), QStringLiteral("0.000 dBSpl"));
        EXPECT_TRUE(d.mnu_dBSpl->isChecked());
        EXPECT_FALSE(d.mnu_Vrms->isChecked());
        rui->inputAnswers.push_back(QStringLiteral("1000"));
        d.Button2->click();
        d.Button18->click();
        ASSERT_TRUE(Until([&] { return d.BlocksMeasured() >= 2 && d.Label16->text() != QStringLiteral("0,000 dBSpl") &&
                                       d.Label16->text() != QStringLiteral("0.000 dBSpl"); },
                          60s));
        // 100 mV from a 10 mV/Pa microphone: 10 Pa, 113.979 dBSpl.
        EXPECT_NEAR(d.Label16->text().section(u' ', 0, 0).replace(LocaleDecimalSeparator(), u'.').toDouble(), 113.979,
                    0.02);
        d.mnu_Vrms->trigger();
        EXPECT_TRUE(d.Label16->text().endsWith(QStringLiteral(" mVrms")));
        d.mnu_dBu->trigger();
        EXPECT_TRUE(d.Label16->text().endsWith(QStringLiteral(" dBu")));
        d.Button18->click();
        d.Button2->click();
    });
}

// Inputs compensation: a channel B d dB below A gives a difference of d; 2.0 dB is taken, 2.01
// either way is refused with the warning and leaves the compensation in force.
TEST_F(CalibrationFrame, LevelDifferenceUpToTwoDecibels)
{
    WithDialog([&](TDevCalibrationForm &d) {
        d.PageControl1->setCurrentIndex(3);
        d.ComboBox1->setCurrentIndex(2);  // pink noise
        Dut(QStringLiteral("gain=-6;gainb=-2"));
        ASSERT_TRUE(Run(d, d.btn_Start2));
        EXPECT_EQ(d.values.differenceStatus, 1);
        EXPECT_NEAR(d.values.differenceValue, 2.0, 0.01);
        EXPECT_TRUE(d.Label4->text().startsWith(QStringLiteral("Inputs level compensated\n")));
        const QString date = d.values.differenceDate;
        EXPECT_FALSE(date.isEmpty());

        for (const char *dut : {"gain=-6;gainb=-2.01", "gain=-6;gainb=2.01"}) {
            SCOPED_TRACE(dut);
            Dut(QString::fromLatin1(dut));
            rui->messageBoxAnswers.push_back(IModalUi::Yes);  // the current compensation will be lost
            const size_t calls = rui->log.size();
            ASSERT_TRUE(Run(d, d.btn_Start2));
            EXPECT_EQ(rui->log.size(), calls + 2);
            EXPECT_TRUE(LastCall().text.contains(QStringLiteral("is higher than 2.0 dB")));
            EXPECT_EQ(LastCall().icon, IModalUi::Warning);
            EXPECT_EQ(d.values.differenceStatus, 1);
            EXPECT_NEAR(d.values.differenceValue, 2.0, 0.01);
        }
        EXPECT_TRUE(d.btn_Start2->isEnabled());
        EXPECT_TRUE(d.Button2->isEnabled());
    });
    const calset stored = ReadCalibrationStore(device, device);
    EXPECT_EQ(stored.differenceStatus, 1);
    EXPECT_NEAR(stored.differenceValue, 2.0, 0.01);

    // Reset after the question.
    WithDialog([&](TDevCalibrationForm &d) {
        EXPECT_EQ(d.values.differenceStatus, 1) << "read back for the device";
        rui->messageBoxAnswers.push_back(IModalUi::Yes);
        d.btn_Reset2->click();
        EXPECT_EQ(d.Label4->text(), QStringLiteral("Inputs level not compensated"));
    });
    EXPECT_EQ(ReadCalibrationStore(device, device).differenceStatus, 0);
}

// Microphone: a calibrator of 94 dBSpl reading -40 dBV gives 9.976 mV/Pa; behind 20 dB of gain
// 0.998 mV/Pa. An uncalibrated channel is refused first.
TEST_F(CalibrationFrame, MicrophoneSensitivityFromAKnownSoundLevel)
{
    EXPECT_NEAR(MicrophoneSensitivityOf(94, 0, -40), 9.9763, 1e-4);
    EXPECT_NEAR(MicrophoneSensitivityOf(94, 20, -40), 0.99763, 1e-5);
    Dut(QStringLiteral("gain=0"));
    WithDialog([&](TDevCalibrationForm &d) {
        d.PageControl1->setCurrentIndex(4);
        d.ComboBox9->setCurrentIndex(1);
        d.Edit4->setText(QStringLiteral("94"));
        d.btn_Start3->click();
        EXPECT_FALSE(d.IsCapturing());
        EXPECT_TRUE(LastCall().text.contains(QStringLiteral("estimation on Channel B\n")));

        ASSERT_TRUE(CalibrateInput(d, 0, QStringLiteral("1")));  // full scale = 1 Vrms
        // The "calibrator": the dialog's sine 40 dB down.
        Dut(QStringLiteral("gain=-40"));
        rui->inputAnswers.push_back(QStringLiteral("1000"));
        d.Button2->click();
        d.ComboBox9->setCurrentIndex(0);
        for (const double gain : {0.0, 20.0}) {
            rui->inputAnswers.push_back(QString::number(gain));
            d.Button16->click();
            EXPECT_EQ(d.values.microphoneGain, gain);
            ASSERT_TRUE(Run(d, d.btn_Start3));
            EXPECT_NEAR(d.values.microphoneSensitivity, MicrophoneSensitivityOf(94, gain, -40),
                        MicrophoneSensitivityOf(94, gain, -40) * 0.0012);
            EXPECT_TRUE(d.Button2->isEnabled());
            EXPECT_TRUE(d.Edit4->isEnabled());
            // The end stops the generator; the next round starts it again.
            EXPECT_FALSE(d.IsGenerating());
            rui->inputAnswers.push_back(QStringLiteral("1000"));
            d.Button2->click();
        }
        d.Button2->click();
        // Typing 0 as the sensitivity keeps it (and writes it).
        const double kept = d.values.microphoneSensitivity;
        rui->inputAnswers.push_back(QStringLiteral("0"));
        d.Button15->click();
        EXPECT_EQ(d.values.microphoneSensitivity, kept);
    });
    const calset stored = ReadCalibrationStore(device, device);
    EXPECT_NEAR(stored.microphoneSensitivity, 0.99763, 0.0012);
    EXPECT_EQ(stored.microphoneGain, 20.0);
}

// Output: through calibrated channel A (full scale = 1 Vrms) at any volume 1 / 65535 Vrms per step;
// with an external meter the typed volts per step; nothing plays or a cancel keeps the values.
TEST_F(CalibrationFrame, OutputLevelInternalAndExternal)
{
    Dut(QStringLiteral("gain=-2"));
    WithDialog([&](TDevCalibrationForm &d) {
        d.PageControl1->setCurrentIndex(2);
        d.ComboBox7->setCurrentIndex(1);
        d.btn_Start1->click();
        EXPECT_TRUE(LastCall().text.contains(QStringLiteral("is still not calibrated")));
        ASSERT_TRUE(CalibrateInput(d, 0, QStringLiteral("-2"), 1));  // 0 dBFS through -2 dB reads -2 dBV
        EXPECT_EQ(d.values.outputStatus, 0) << "no answer to the question about the output";

        d.TrackBar1->setValue(32768);
        EXPECT_EQ(d.Label7->text(), QStringLiteral("50 %"));
        d.btn_Start1->click();  // nothing plays
        EXPECT_FALSE(d.IsCapturing());
        EXPECT_TRUE(LastCall().text.contains(QStringLiteral("Nothing plays on the output")));
        EXPECT_EQ(d.values.outputStatus, 0);

        rui->inputAnswers.push_back(QStringLiteral("1000"));
        d.Button2->click();
        ASSERT_TRUE(Run(d, d.btn_Start1));
        EXPECT_FALSE(d.IsGenerating());
        EXPECT_EQ(d.values.outputStatus, 1);
        EXPECT_NEAR(Db(d.values.outputValue * 65535), -2.0, 0.01);
        EXPECT_EQ(d.values.outputReference, 32768);

        // External: the typed volts at volume 10000, with or without a prefix.
        d.TrackBar1->setValue(10000);
        d.ComboBox7->setCurrentIndex(0);
        for (const auto &[typed, perStep] : {std::pair{"2", 0.0002}, std::pair{"500m", 0.00005}}) {
            rui->messageBoxAnswers.push_back(IModalUi::Yes);
            rui->inputAnswers.push_back(QString::fromLatin1(typed));
            d.btn_Start1->click();
            EXPECT_DOUBLE_EQ(d.values.outputValue, perStep);
            EXPECT_EQ(d.values.outputReference, 10000);
            EXPECT_FALSE(d.IsGenerating());
        }
        EXPECT_EQ(d.Label7->text().replace(LocaleDecimalSeparator(), u'.'), QStringLiteral("0.500 Vrms"));
        // A cancelled or unreadable answer keeps the calibration in force.
        for (const std::optional<QString> &answer : {std::optional<QString>(), std::optional<QString>(QStringLiteral("x"))}) {
            rui->messageBoxAnswers.push_back(IModalUi::Yes);
            rui->inputAnswers.push_back(answer);
            d.btn_Start1->click();
            EXPECT_EQ(d.values.outputStatus, 1);
            EXPECT_DOUBLE_EQ(d.values.outputValue, 0.00005);
        }
        // Double-clicking the level: 1 Vrms moves the volume to 20000.
        rui->inputAnswers.push_back(QStringLiteral("1"));
        d.Label7DblClick();
        EXPECT_EQ(d.TrackBar1->value(), 20000);
    });
    calset stored = ReadCalibrationStore(device, device);
    EXPECT_EQ(stored.outputStatus, 1);
    EXPECT_DOUBLE_EQ(stored.outputValue, 0.00005);
    EXPECT_EQ(stored.outputReference, 10000);

    WithDialog([&](TDevCalibrationForm &d) {
        rui->messageBoxAnswers.push_back(IModalUi::Yes);
        d.btn_Reset1->click();
        EXPECT_EQ(d.Label18->text(), QStringLiteral("Output is not calibtrated"));
        // Uncalibrated, the level is typed in percent.
        rui->inputAnswers.push_back(QStringLiteral("50"));
        d.Label7DblClick();
        EXPECT_EQ(d.TrackBar1->value(), 32767);
    });
    stored = ReadCalibrationStore(device, device);
    EXPECT_EQ(stored.outputStatus, 0);
    EXPECT_EQ(stored.outputValue, 0);
}

// The sine of the input calibration also calibrates the output when asked; noise never offers it.
TEST_F(CalibrationFrame, TheInputSineCanCalibrateTheOutput)
{
    Dut(QStringLiteral("gain=0"));
    WithDialog([&](TDevCalibrationForm &d) {
        d.TrackBar1->setValue(40000);
        rui->messageBoxAnswers.push_back(IModalUi::Yes);
        ASSERT_TRUE(CalibrateInput(d, 0, QStringLiteral("0.5")));
        EXPECT_EQ(LastCall().text, QStringLiteral("Do you want use the calibration eaven for the output?\n"));
        EXPECT_EQ(d.values.outputStatus, 1);
        EXPECT_DOUBLE_EQ(d.values.outputValue, 0.5 / 40000);
        EXPECT_EQ(d.values.outputReference, 40000);

        rui->messageBoxAnswers.push_back(IModalUi::Yes);  // channel A's calibration will be lost
        d.ComboBox6->setCurrentIndex(3);
        d.Edit2->setText(QStringLiteral("1"));
        const size_t calls = rui->log.size();
        ASSERT_TRUE(Run(d, d.btn_Start));
        EXPECT_EQ(rui->log.size(), calls + 1) << "no question about the output";
    });
}

// Resetting channel B forgets its calibration alone, after the question naming it.
TEST_F(CalibrationFrame, ResettingOneChannelKeepsTheOther)
{
    Dut(QStringLiteral("gain=-6"));
    WithDialog([&](TDevCalibrationForm &d) {
        ASSERT_TRUE(CalibrateInput(d, 0, QStringLiteral("1")));
        ASSERT_TRUE(CalibrateInput(d, 1, QStringLiteral("2")));
    });
    const calset before = ReadCalibrationStore(device, device);
    WithDialog([&](TDevCalibrationForm &d) {
        d.ComboBox12->setCurrentIndex(1);
        d.btn_Reset->click();  // No
        EXPECT_EQ(d.values.channelB.status, 1);
        rui->messageBoxAnswers.push_back(IModalUi::Yes);
        d.btn_Reset->click();
        EXPECT_EQ(LastCall().text,
                  QStringLiteral("Warning!\nInput Level calibration data on Channel B will be lost\nDo you want to proceed?"));
        EXPECT_EQ(d.Label5->text(), QStringLiteral("Ch B is not calibtrated"));
        EXPECT_TRUE(d.Label1->text().startsWith(QStringLiteral("Ch A is calibtrated")));
    });
    const calset after = ReadCalibrationStore(device, device);
    EXPECT_EQ(after.channelA, before.channelA);
    EXPECT_EQ(after.channelB.status, 0);
    EXPECT_EQ(after.channelB.value, 0);
    EXPECT_EQ(after.channelB.vpp, 1);
}

// Silence refuses every procedure with a warning and stores nothing; so does a cancelled stimulus.
TEST_F(CalibrationFrame, SilenceAndCancelKeepTheValuesInForce)
{
    Dut(QStringLiteral("gain=-6"));
    WithDialog([&](TDevCalibrationForm &d) {
        ASSERT_TRUE(CalibrateInput(d, 0, QStringLiteral("1")));
        ASSERT_TRUE(CalibrateInput(d, 1, QStringLiteral("1")));
        rui->inputAnswers.push_back(QStringLiteral("1000"));
        d.Button2->click();
        d.ComboBox7->setCurrentIndex(1);
        ASSERT_TRUE(Run(d, d.btn_Start1));
    });
    const calset before = ReadCalibrationStore(device, device);
    ASSERT_EQ(before.channelA.status, 1);
    ASSERT_EQ(before.outputStatus, 1);

    Dut(QStringLiteral("gain=-200"));
    WithDialog([&](TDevCalibrationForm &d) {
        const auto refused = [&](QPushButton *start) {
            const size_t calls = rui->log.size();
            EXPECT_TRUE(Run(d, start));
            ASSERT_GT(rui->log.size(), calls);
            EXPECT_TRUE(LastCall().text.startsWith(QStringLiteral("Warning!\nNo signal on ")));
            EXPECT_TRUE(start->isEnabled());
        };
        rui->messageBoxAnswers.push_back(IModalUi::Yes);
        d.ComboBox6->setCurrentIndex(1);
        d.Edit2->setText(QStringLiteral("1"));
        rui->inputAnswers.push_back(QStringLiteral("1000"));
        refused(d.btn_Start);
        d.ComboBox1->setCurrentIndex(3);
        refused(d.btn_Start2);
        d.Edit4->setText(QStringLiteral("94"));
        refused(d.btn_Start3);
        rui->inputAnswers.push_back(QStringLiteral("1000"));
        d.Button2->click();
        d.ComboBox7->setCurrentIndex(2);
        rui->messageBoxAnswers.push_back(IModalUi::Yes);
        refused(d.btn_Start1);
        EXPECT_FALSE(d.IsGenerating());

        // A cancelled frequency starts nothing.
        rui->messageBoxAnswers.push_back(IModalUi::Yes);
        rui->inputAnswers.push_back(std::nullopt);
        d.btn_Start->click();
        EXPECT_FALSE(d.IsCapturing());
        EXPECT_FALSE(d.IsGenerating());
        // A level in volts not above 0 is refused; dBV takes any number.
        d.Edit2->setText(QStringLiteral("0"));
        d.btn_Start->click();
        EXPECT_FALSE(d.IsCapturing());
        EXPECT_TRUE(LastCall().text.contains(QStringLiteral("above 0")));
        EXPECT_EQ(d.values.channelA, before.channelA);
        EXPECT_EQ(d.values.outputValue, before.outputValue);
    });
    const calset after = ReadCalibrationStore(device, device);
    EXPECT_EQ(after, before);
}

// A procedure whose capture clipped on a channel it measures stores nothing: it says what happened
// and what to do, the values in force stay (through 3 dB of gain the dialog's full-scale sine
// would store channel A 1.65 dB off), and the read-out still shows what was measured. A channel
// that did not clip is calibrated as ever.
TEST_F(CalibrationFrame, AClippedCaptureStoresNothing)
{
    const auto overload = [](const char *channels) {
        return QStringLiteral("Warning!\nInput overload: %1.\nThe input was driven beyond full scale.\n"
                              "Lower the output level or the input level and repeat.\n"
                              "The calibration has not been changed.")
            .arg(QString::fromLatin1(channels));
    };
    Dut(QStringLiteral("gain=-6"));
    WithDialog([&](TDevCalibrationForm &d) {
        ASSERT_TRUE(CalibrateInput(d, 0, QStringLiteral("1")));
        ASSERT_TRUE(CalibrateInput(d, 1, QStringLiteral("1")));
    });
    const calset before = ReadCalibrationStore(device, device);
    ASSERT_EQ(before.channelA.status, 1);

    Dut(QStringLiteral("gain=3"));
    WithDialog([&](TDevCalibrationForm &d) {
        ASSERT_TRUE(CalibrateInput(d, 0, QStringLiteral("1")));
        EXPECT_EQ(LastCall().text, overload("channel A"));
        EXPECT_EQ(LastCall().icon, IModalUi::Warning);
        EXPECT_EQ(d.values.channelA, before.channelA);
        EXPECT_TRUE(d.btn_Start->isEnabled());
        const QString shown = d.Label16->text();
        EXPECT_TRUE(shown.endsWith(QStringLiteral("Vrms")) && !shown.startsWith(FixedText(0, 3))) << shown.toStdString();

        d.PageControl1->setCurrentIndex(3);
        d.ComboBox1->setCurrentIndex(2);  // pink noise
        ASSERT_TRUE(Run(d, d.btn_Start2));
        EXPECT_EQ(LastCall().text, overload("channels A and B"));
        EXPECT_EQ(d.values.differenceStatus, 0);
    });
    EXPECT_EQ(ReadCalibrationStore(device, device), before);

    // Channel B 9 dB above A: B clips, A does not.
    Dut(QStringLiteral("gain=-6;gainb=9"));
    WithDialog([&](TDevCalibrationForm &d) {
        ASSERT_TRUE(CalibrateInput(d, 1, QStringLiteral("2")));
        EXPECT_EQ(LastCall().text, overload("channel B"));
        ASSERT_TRUE(CalibrateInput(d, 0, QStringLiteral("2")));
        EXPECT_EQ(d.values.channelA.reference, 2.0);
    });
    const calset after = ReadCalibrationStore(device, device);
    EXPECT_EQ(after.channelB, before.channelB);
    EXPECT_NEAR(after.channelA.value, 20 * std::log10(2.0) - SineLevel(-6), 0.01);
}

// A procedure heard while its tone starved or stopped stores nothing, says why and what to do, and
// the values in force stay. The Sine Generator window's tone, taken as the stimulus ("Off
// (External)"), held until the Level Meter hears silence: its output, dry, was passed over and
// plays silence for want of data to the procedure's end, the generator still held, so that silence
// is known only once the output's account of the procedure's last block is awaited. Or the
// dialog's own sine with the loopback's clock held until the generator gives its output up as
// stopped: every block heard after that lacks the tone.
TEST_F(CalibrationFrame, AProcedureHeardWhileItsToneStarvedOrStoppedStoresNothing)
{
    const auto refusal = [](const QString &told) {
        return QStringLiteral("Warning!\n") + told +
               QStringLiteral(".\nThe signal played was interrupted.\nRepeat the calibration.\n"
                              "The calibration has not been changed.");
    };
    Dut(QStringLiteral("gain=-6"));
    WithDialog([&](TDevCalibrationForm &d) { ASSERT_TRUE(CalibrateInput(d, 0, QStringLiteral("1"))); });
    const calset before = ReadCalibrationStore(device, device);
    ASSERT_EQ(before.channelA.status, 1);
    TSignalGeneratorForm *external = Generate(1000, 0);
    ASSERT_TRUE(external);
    const std::shared_ptr<TSignalGeneratorThread> externalTone = external->GeneratorThread();
    ASSERT_TRUE(externalTone);

    enum class Fault { Starved, Stopped };
    for (const Fault fault : {Fault::Starved, Fault::Stopped}) {
        SCOPED_TRACE(fault == Fault::Starved ? "starved" : "stopped");
        WithDialog([&](TDevCalibrationForm &d) {
            d.PageControl1->setCurrentIndex(1);
            d.ComboBox12->setCurrentIndex(0);
            d.Edit2->setText(QStringLiteral("2"));
            rui->messageBoxAnswers.push_back(IModalUi::Yes);  // its calibration will be lost
            if (fault == Fault::Starved) {
                d.ComboBox6->setCurrentIndex(0);  // Off (External)
                // The Level Meter hears the tone, then the silence of the held generator's output.
                d.Button18->click();
                ASSERT_TRUE(Until([&] { return d.BlocksMeasured() >= 1 && !d.LastLevels().silentA; }, 60s));
                externalTone->Suspend();
                const int heard = d.BlocksMeasured();
                const bool held = Until([&] { return d.BlocksMeasured() > heard && d.LastLevels().silentA; }, 60s);
                const bool ended = held && Run(d, d.btn_Start);
                externalTone->Resume();
                ASSERT_TRUE(held);
                ASSERT_TRUE(ended);
            } else {
                d.ComboBox6->setCurrentIndex(1);  // the dialog's sine
                rui->inputAnswers.push_back(QStringLiteral("1000"));
                SetLoopbackClock({false, 1e-6, 3000});
                d.btn_Start->click();
                const std::shared_ptr<TSignalGeneratorThread> tone = d.GeneratorThread();
                const bool gaveUp = tone && Until([&] { return tone->Finished(); }, 60s);
                SetLoopbackClock({true, 1.0, 3000});
                ASSERT_TRUE(gaveUp);
                ASSERT_TRUE(tone->LastError().contains(QStringLiteral("stopped playing")))
                    << tone->LastError().toStdString();
                ASSERT_TRUE(Until([&] { return !d.IsCapturing(); }, 60s));
            }
            const QString told = CaptureFaultText(d.CaptureBlocksFault());
            EXPECT_TRUE(told.startsWith(fault == Fault::Starved ? QStringLiteral("Output starved of ")
                                                                 : QStringLiteral("Output stopped playing")))
                << told.toStdString();
            EXPECT_EQ(LastCall().text, refusal(told));
            EXPECT_EQ(LastCall().icon, IModalUi::Warning);
            EXPECT_EQ(d.values.channelA, before.channelA);
            EXPECT_TRUE(d.btn_Start->isEnabled());
        });
        EXPECT_EQ(ReadCalibrationStore(device, device), before);
    }
    Trigger("actStopAll");
}

// Closing the dialog while a procedure measures stores nothing and leaves no thread behind.
TEST_F(CalibrationFrame, ClosingDuringAProcedureStoresNothing)
{
    SetLoopbackClock({false, 1.0, 250});  // real time: the close comes before the third block
    Dut(QStringLiteral("gain=-6"));
    WithDialog([&](TDevCalibrationForm &d) {
        d.ComboBox6->setCurrentIndex(1);
        d.Edit2->setText(QStringLiteral("1"));
        rui->inputAnswers.push_back(QStringLiteral("1000"));
        d.btn_Start->click();
        EXPECT_TRUE(d.IsCapturing());
        EXPECT_TRUE(d.IsGenerating());
        EXPECT_FALSE(d.btn_Start->isEnabled());
        EXPECT_EQ(d.Label1->text(), QStringLiteral("Calibration in progress..."));
    });
    EXPECT_FALSE(Config().KeyExists(InputCalibrationSection(device)));
}

// The whole loop: what the dialog stores is what an instrument measures with. After the input
// calibration with a typed rms level, the oscilloscope shows the same sine at its peak-to-peak volts.
TEST_F(CalibrationFrame, TheOscilloscopeShowsTheCalibratedVolts)
{
    Config().WriteInteger(QStringLiteral("MainOptions"), QStringLiteral("AudioDeviceCalibrationWarning"), 0);
    Dut(QStringLiteral("gain=-12.5"));
    WithDialog([&](TDevCalibrationForm &d) { ASSERT_TRUE(CalibrateInput(d, 0, QStringLiteral("300"), 0, 1)); });
    auto *tone = Make<TSignalGeneratorForm>("actSignalWave", QStringLiteral("Tone"));
    ASSERT_TRUE(tone);
    Trigger("actStart");
    ASSERT_TRUE(tone->IsRunning());
    const double expected = 0.3 * 2 * std::sqrt(2.0);  // peak-to-peak volts of 0.3 Vrms
    EXPECT_NEAR(ScopeSpan(expected, expected * 0.005), expected, expected * 0.005);
    Trigger("actStopAll");
}

// One calibrated sine, one reading everywhere. Channel A is calibrated with the dialog's sine typed
// as 1 Vrms; the generator's full-scale sine through the same device then reads 0.00 dBV within
// 0.02 dB on the dialog's read-out, the multimeter, the narrowband analyzer under every window (the
// tone on a bin, 996.09 Hz) and its 1/3-octave band, and 2.83 Vpp on the oscilloscope at 1 kHz.
TEST_F(CalibrationFrame, ACalibratedSineReadsItsLevelOnEveryInstrument)
{
    Config().WriteInteger(QStringLiteral("MainOptions"), QStringLiteral("AudioDeviceCalibrationWarning"), 0);
    Dut(QStringLiteral("gain=-6"));
    WithDialog([&](TDevCalibrationForm &d) {
        ASSERT_TRUE(CalibrateInput(d, 0, QStringLiteral("1")));
        EXPECT_NEAR(ReadWithLevelMeter(d).first, 0.0, 0.02) << "the dialog's read-out";
    });
    const double onBin = 48000.0 / 4096 * 85;  // bin 85 of 4096, 170 of 8192
    TSignalGeneratorForm *gen = Generate(onBin, 0);
    ASSERT_TRUE(gen);

    auto *volts = Make<TMultiMeterForm>("actMeterVoltage", QStringLiteral("Volts"));
    ASSERT_TRUE(volts);
    Edit(volts, 4, QStringLiteral("1"));  // dBV
    MeterRun(volts);
    EXPECT_NEAR(Reading(volts, MultimeterReadings::LevelDbV), 0.0, 0.02) << "the multimeter";

    auto *narrow = Make<TAnalyzerForm>("actAnalyzerNarrowband", QStringLiteral("Narrow"));
    ASSERT_TRUE(narrow);
    EXPECT_EQ(narrow->settings.fftSize, 4096);
    AnalyzerRun(narrow);
    const char *const windows[] = {"Rectangular", "Hamming", "Hann", "Blackman", "Bartlett", "Blackman-Harris", "Flat-Top"};
    for (int window = 0; window <= 6; ++window) {
        Edit(narrow, 10, QString::number(window));  // idle: the stored block again under this window
        auto d = narrow->Data();
        ASSERT_EQ(narrow->settings.timeWindow, window);
        ASSERT_GT(d->traceCount, 85);
        EXPECT_NEAR(d->traceA[85], 0.0, 0.02) << windows[window] << " at " << d->traceX[85] << " Hz";
    }

    auto *rta = Make<TAnalyzerForm>("actAnalyzerRTA", QStringLiteral("Bands"));
    ASSERT_TRUE(rta);
    AnalyzerRun(rta);
    {
        auto d = rta->Data();
        int band = -1;
        for (int i = 0; i <= d->traceCount; ++i)
            if (d->traceX[std::size_t(i)] == 1000.0f)
                band = i;
        ASSERT_GE(band, 0);
        EXPECT_NEAR(d->traceA[std::size_t(band)], 0.0, 0.02) << "the 1 kHz third-octave band";
    }

    Activate(gen);
    Edit(gen, 5, QStringLiteral("1000"));
    Edit(gen, 6, QStringLiteral("1000"));
    const double vpp = 2 * std::sqrt(2.0);  // 1 Vrms
    EXPECT_NEAR(ScopeSpan(vpp, vpp * 0.003), vpp, vpp * 0.003) << "the oscilloscope's peak-to-peak volts";
    Trigger("actStopAll");
}

// One meaning of the inputs' level-difference compensation (level A minus level B): after the
// compensation of inputs whose channel B reads 1.5 dB low, a 220 Ohm resistor in the loopback's jig
// reads 220 Ohm within 0.1 % on the swept-sine impedance and on the LCR meter alike, with the
// reference on channel A and, through a jig wired the other way round, on channel B.
TEST_F(CalibrationFrame, CompensatedInputsMeasureAResistorAlikeOnBothImpedanceInstruments)
{
    Config().WriteInteger(QStringLiteral("MainOptions"), QStringLiteral("AudioDeviceCalibrationWarning"), 0);
    struct Case {
        int reference;      // channel of the generator's voltage
        const char *wiring; // the loopback's inputs as the case has them
        double difference;  // level A minus level B the compensation finds
    };
    for (const Case &c : {Case{0, "gainb=-1.5", 1.5}, Case{1, "gainb=-1.5;swap=1", -1.5}}) {
        SCOPED_TRACE(c.reference);
        // The dialog's pink noise at full scale has peaks the generator holds at the ends of the
        // sample range: 1 dB of room keeps the capture from clipping.
        Dut(QStringLiteral("gain=-1;") + QString::fromLatin1(c.wiring));
        WithDialog([&](TDevCalibrationForm &d) {
            d.PageControl1->setCurrentIndex(3);
            d.ComboBox1->setCurrentIndex(2);  // pink noise on both inputs
            if (d.values.differenceStatus != 0)
                rui->messageBoxAnswers.push_back(IModalUi::Yes);
            ASSERT_TRUE(Run(d, d.btn_Start2));
            EXPECT_EQ(d.values.differenceStatus, 1);
            EXPECT_NEAR(d.values.differenceValue, c.difference, 0.01);
        });
        Dut(QStringLiteral("jig=z;rs=680;re=220;") + QString::fromLatin1(c.wiring));

        rui->inputAnswers.push_back(QStringLiteral("Z%1").arg(c.reference));
        Trigger("actSinusoidalImpedance");
        auto *sweep = qobject_cast<TSineMeasureForm *>(frame->ActiveInstrument());
        ASSERT_TRUE(sweep);
        Edit(sweep, 11, QString::number(c.reference));
        Edit(sweep, 12, QStringLiteral("680"));
        Trigger("actStart");
        ASSERT_TRUE(Until([&] { return !sweep->IsRunning(); }, 120s));
        {
            auto d = sweep->Data();
            ASSERT_GT(d->traceCount, 10);
            int checked = 0;
            for (int i = 0; i <= d->traceCount; ++i) {
                const double f = d->traceX[std::size_t(i)];
                if (f < 100 || f > 10000)
                    continue;
                EXPECT_NEAR(d->traceA[std::size_t(i)], 220, 0.22) << "swept sine at " << f << " Hz";
                ++checked;
            }
            EXPECT_GT(checked, 10);
        }

        auto *lcr = Make<TMultiMeterForm>("actMeterLCR", QStringLiteral("Lcr%1").arg(c.reference));
        ASSERT_TRUE(lcr);
        Edit(lcr, 6, QStringLiteral("1"));  // Manual
        Edit(lcr, 7, QStringLiteral("1000"));
        Edit(lcr, 8, QString::number(c.reference));
        Edit(lcr, 9, QStringLiteral("680"));
        MeterRun(lcr);
        EXPECT_NEAR(Reading(lcr, MultimeterReadings::ResistanceOhm), 220, 0.22) << "the LCR meter";
    }
}

// The "Calibration" menu: a save writes the store's values of the chosen devices, a load stores a
// file's values again, and a file that is none is refused.
TEST_F(CalibrationFrame, FileSaveWritesTheStoreAndLoadStoresItAgain)
{
    const Config c;
    const QString input = InputCalibrationSection(device);
    c.WriteInteger(input, QStringLiteral("ChannelALevelCalibrationStatus"), 1);
    c.WriteFloat(input, QStringLiteral("ChannelALevelCalibrationValue"), -4.25);
    c.WriteString(input, QStringLiteral("ChannelALevelCalibrationMeasUnit"), QStringLiteral("mVrms"));
    c.WriteFloat(MicrophoneSection, QStringLiteral("MicrophoneSensitivityValue"), 12.5);

    const QString chosen = dir.filePath(QStringLiteral("bench"));
    rui->saveFileAnswers.push_back(chosen);
    WithDialog([](TDevCalibrationForm &d) { d.mnu_Save->trigger(); });
    QFile file(chosen + QStringLiteral(".cal"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    ASSERT_EQ(bytes.size(), CalFileSize);
    const std::optional<calset> saved = DecodeCalFile(bytes);
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->recordDeviceName, device);
    EXPECT_EQ(saved->channelA.value, -4.25);
    EXPECT_EQ(saved->channelA.unit, QStringLiteral("mVrms"));
    EXPECT_EQ(saved->microphoneSensitivity, 12.5);

    // Changed meanwhile; the file puts the saved values back, the microphone's included.
    c.WriteFloat(input, QStringLiteral("ChannelALevelCalibrationValue"), 3.0);
    c.WriteFloat(MicrophoneSection, QStringLiteral("MicrophoneSensitivityValue"), 50.0);
    rui->openFileAnswers.push_back(file.fileName());
    WithDialog([](TDevCalibrationForm &d) { d.mnu_Load->trigger(); });
    const calset stored = ReadCalibrationStore(device, device);
    EXPECT_EQ(stored.channelA.value, -4.25);
    EXPECT_EQ(stored.microphoneSensitivity, 12.5);

    // A file that is not one is refused with the warning.
    const QString foreign = dir.filePath(QStringLiteral("foreign.cal"));
    QFile bad(foreign);
    ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
    bad.write(QByteArray(238, 'x'));
    bad.close();
    rui->openFileAnswers.push_back(foreign);
    WithDialog([](TDevCalibrationForm &d) { d.mnu_Load->trigger(); });
    EXPECT_EQ(LastCall().text, QStringLiteral("Warning!\nUnable to read file!\nThe file is no device calibration file"));
    EXPECT_EQ(ReadCalibrationStore(device, device).channelA.value, -4.25);
}

// A save whose name grows ".cal" onto the name of an existing file asks before it replaces that
// file: No keeps the earlier calibration, Yes replaces it.
TEST_F(CalibrationFrame, ASaveAsksBeforeReplacingTheFileItsNameGrewTo)
{
    const QString earlier = dir.filePath(QStringLiteral("bench.cal"));
    {
        QFile file(earlier);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("an earlier calibration");
    }
    const auto save = [&](IModalUi::Button answer) {
        rui->saveFileAnswers = {dir.filePath(QStringLiteral("bench"))};
        rui->messageBoxAnswers = {answer};
        WithDialog([](TDevCalibrationForm &d) { d.mnu_Save->trigger(); });
        EXPECT_EQ(LastCall().text, QStringLiteral("bench.cal already exists.\nDo you want to replace it?"));
        EXPECT_EQ(LastCall().buttons, IModalUi::YesNo);
    };
    save(IModalUi::No);
    QFile file(earlier);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), QByteArray("an earlier calibration"));
    file.close();
    save(IModalUi::Yes);
    EXPECT_EQ(QFileInfo(earlier).size(), CalFileSize);
}

// A file whose header is right but whose values no device or microphone can have is refused with
// the field named, before a question is asked, and the stored calibration stays.
TEST_F(CalibrationFrame, ALoadRefusesValuesNoDeviceCanHave)
{
    const Config c;
    const QString input = InputCalibrationSection(device);
    c.WriteInteger(input, QStringLiteral("ChannelALevelCalibrationStatus"), 1);
    c.WriteFloat(input, QStringLiteral("ChannelALevelCalibrationValue"), -4.25);
    c.WriteFloat(MicrophoneSection, QStringLiteral("MicrophoneSensitivityValue"), 12.5);
    const calset before = ReadCalibrationStore(device, device);

    calset good = before;
    good.playbackDeviceName = good.recordDeviceName = QStringLiteral("Another card");
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        const char *name;
        std::function<void(calset &)> spoil;
        const char *field;
    };
    const Case cases[] = {
        {"nan", [&](calset &v) { v.microphoneSensitivity = nan; }, "microphone sensitivity"},
        {"zero", [](calset &v) { v.microphoneSensitivity = 0; }, "microphone sensitivity"},
        {"infinite", [&](calset &v) { v.outputValue = inf; }, "output value"},
        {"huge", [](calset &v) { v.channelB.value = 1e308; }, "channel B value"},
        {"gain", [](calset &v) { v.microphoneGain = -1e9; }, "microphone preamplifier gain"},
        {"status", [](calset &v) { v.differenceStatus = 7; }, "level difference status"},
        {"unit", [](calset &v) { v.channelA.unit = QStringLiteral("kV"); }, "channel A unit"},
        {"volume", [](calset &v) { v.inputLevel = 70000; }, "input level"},
    };
    for (const Case &k : cases) {
        calset spoilt = good;
        k.spoil(spoilt);
        const QString name = dir.filePath(QString::fromLatin1(k.name) + QStringLiteral(".cal"));
        ASSERT_TRUE(SaveCalibrationFile(name, spoilt));
        rui->openFileAnswers.push_back(name);
        const size_t calls = rui->log.size();
        WithDialog([](TDevCalibrationForm &d) { d.mnu_Load->trigger(); });
        for (size_t i = calls; i < rui->log.size(); ++i)
            EXPECT_NE(rui->log[i].icon, IModalUi::Question) << k.name << ": no question for a refused file";
        EXPECT_TRUE(LastCall().text.startsWith(QStringLiteral("Warning!\nUnable to read file!\nThe ") + k.field))
            << k.name << ": " << LastCall().text.toStdString();
        EXPECT_EQ(ReadCalibrationStore(device, device), before) << k.name;
    }

    // Random bytes after a valid header: refused the same way.
    QByteArray bytes = EncodeCalFile(good);
    quint32 x = 12345;
    for (qsizetype i = 84; i < bytes.size(); ++i)
        bytes[i] = char((x = x * 1103515245u + 12345u) >> 24);
    const QString noise = dir.filePath(QStringLiteral("noise.cal"));
    QFile file(noise);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    file.close();
    rui->openFileAnswers.push_back(noise);
    WithDialog([](TDevCalibrationForm &d) { d.mnu_Load->trigger(); });
    EXPECT_TRUE(LastCall().text.startsWith(QStringLiteral("Warning!\nUnable to read file!\nThe "))) << LastCall().text.toStdString();
    EXPECT_EQ(ReadCalibrationStore(device, device), before);

    // The same values in range load (after the two device questions).
    const QString fine = dir.filePath(QStringLiteral("fine.cal"));
    ASSERT_TRUE(SaveCalibrationFile(fine, good));
    rui->openFileAnswers.push_back(fine);
    rui->messageBoxAnswers = {IModalUi::Yes, IModalUi::Yes};
    WithDialog([](TDevCalibrationForm &d) { d.mnu_Load->trigger(); });
    EXPECT_EQ(ReadCalibrationStore(device, device).channelA.value, -4.25);
    EXPECT_EQ(ReadCalibrationStore(device, device).microphoneSensitivity, 12.5);
}
