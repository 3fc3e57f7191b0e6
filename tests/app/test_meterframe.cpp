// The multimeter as a person uses it in the main window on the loopback: made from the ribbon,
// started and stopped with the ribbon's commands while the generator plays, its unit and rows
// edited in the property window; level, frequency, THD, phase and an LCR part read against their
// known values; the sequencer's messages and the verdict report; kept in a measurement set.
#include "Livetesthelpers.h"
#include "app/Filecommands.h"
#include "dsp/Blocklevels.h"
#include "dsp/Common.h"
#include "dsp/Wavfile.h"
#include "framework/Propertyrows.h"
#include "framework/Resultnode.h"
#include "instruments/generator/Siggen_frm.h"
#include "instruments/multimeter/Multimeter_frm.h"
#include "instruments/playrec/Playrec_frm.h"
#include "sequencer/Resultsexport.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMdiArea>
#include <QLabel>
#include <QMdiSubWindow>
#include <QStatusBar>

#include <functional>
#include <numbers>
#include <set>

namespace {

using R = MultimeterReadings;

class MeterFrame : public LiveFrameTest
{
protected:
    void TearDown() override
    {
        frame->CloseMeasurementSet();
        LiveFrameTest::TearDown();
    }

    // Starts the meter from the ribbon (it is the active window) and waits for `blocks` blocks.
    void Measure(TMultiMeterForm *meter, int blocks = 3, int limitMs = 60000)
    {
        Activate(meter);
        Trigger("actStart");
        ASSERT_TRUE(meter->IsRunning());
        ASSERT_TRUE(Until([&] { return meter->Data(), meter->state.blockCount >= blocks; }, std::chrono::milliseconds(limitMs)));
    }

    R Readings(TMultiMeterForm *meter)
    {
        auto d = meter->Data();
        return meter->readings;
    }

    // Starts the meter and waits for `blocks` blocks none of which lost frames; a take that lost
    // some (a loaded machine) is no evidence and is taken again.
    void MeasureWhole(TMultiMeterForm *meter, int blocks)
    {
        for (int take = 0; take < 5; ++take) {
            Activate(meter);
            Trigger("actStart");
            ASSERT_TRUE(meter->IsRunning());
            bool lost = false;
            ASSERT_TRUE(Until([&] {
                auto d = meter->Data();
                lost = lost || meter->CaptureFault().lostFrames > 0;
                return meter->state.blockCount >= blocks;
            }));
            Trigger("actStop");
            if (!lost)
                return;
        }
        FAIL() << "every take lost frames";
    }

    TMultiMeterForm *SaveAndOpen(const QString &name, const QString &meter)
    {
        return FrameTest::SaveAndOpen<TMultiMeterForm>(name, meter);
    }

    // A generator window of its own, started, playing a sine of f Hz at dbfs on both channels:
    // several play at once, summed on the loopback at whatever phases their starts give.
    TSignalGeneratorForm *Play(const QString &name, double f, double dbfs)
    {
        auto *gen = Make<TSignalGeneratorForm>("actSignalWave", name);
        if (gen) {
            Edit(gen, 5, QString::number(f));
            Edit(gen, 6, QString::number(f));
            Edit(gen, 9, QString::number(dbfs));
            Trigger("actStart");
            EXPECT_TRUE(gen->IsRunning());
        }
        return gen;
    }

    // A 16-bit two-channel file at 48 kHz of `seconds` seconds, both channels y(t) (t in seconds,
    // y in fractions of full scale).
    QString WriteWav(const QString &name, int seconds, const std::function<double(double)> &y)
    {
        const QString path = dir.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        wavinfo info;
        info.channels = 2;
        info.sampleRate = 48000;
        info.bitsPerSample = 16;
        info.frameCount = quint32(seconds * 48000);
        WriteWavHeader(file, info);
        std::vector<qint16> samples(2 * std::size_t(info.frameCount));
        for (std::size_t n = 0; n < info.frameCount; ++n)
            samples[2 * n] = samples[2 * n + 1] = qint16(std::lround(32767 * y(double(n) / 48000)));
        file.write(reinterpret_cast<const char *>(samples.data()), qint64(samples.size() * 2));
        return path;
    }

    // A player started on the file at path, played over and over (the file must end its tones on a
    // whole cycle, so the repeats join without a seam) until the test stops it: on the free-running
    // loopback the file lasts only as long as the meter takes for its blocks, and the test sees only
    // the blocks that are the latest when it looks, so a file played once can end before eight of
    // them were seen.
    TPlayRecForm *PlayLooped(const QString &path)
    {
        auto *player = Make<TPlayRecForm>("actPlayer", QStringLiteral("Play"));
        if (!player)
            return nullptr;
        Edit(player, 4, path);
        OnSheet(player, QStringLiteral("Loop"), [](TSubSetupForm *sheet) {
            sheet->ScrollBox1->Row(1)->SetValueText(QStringLiteral("1"));
            sheet->ScrollBox1->Row(2)->SetValueText(QStringLiteral("0"));
            sheet->ScrollBox1->Row(2)->CommitValue();
            sheet->btn_OkClick();
        });
        EXPECT_EQ(player->loopMode, 1);
        EXPECT_EQ(player->loopCount, 0);
        Activate(player);
        Trigger("actStart");
        EXPECT_TRUE(player->IsRunning());
        return player;
    }

    // Judges with check, under the data lock, each block the meter shows from twelve blocks on
    // (past those already queued), until eight were seen.
    void JudgeBlocks(TMultiMeterForm *meter, const std::function<void()> &check)
    {
        const int from = (meter->Data(), meter->state.blockCount + 12);
        std::set<int> seen;
        ASSERT_TRUE(Until([&] {
            auto d = meter->Data();
            if (meter->state.blockCount >= from && seen.insert(meter->state.blockCount).second) {
                SCOPED_TRACE(testing::Message() << "block " << meter->state.blockCount);
                check();
            }
            return seen.size() >= 8;
        }));
    }
};

}  // namespace

// A -20 dBFS 8 kHz tone of the generator: the voltage meter reads its closed-form level, the
// frequency meter its frequency within 0.01 %; changing the unit shows dBV and dBu at once.
TEST_F(MeterFrame, LevelAndFrequencyOfTheGenerator)
{
    ASSERT_TRUE(Generate(8000, -20));
    auto *volts = Make<TMultiMeterForm>("actMeterVoltage", QStringLiteral("Volts"));
    ASSERT_TRUE(volts);
    EXPECT_EQ(volts->windowTitle(), QStringLiteral("Volts - Voltage Meter"));
    EXPECT_EQ(Row(volts, 4)->caption, QStringLiteral("Meas.Unit"));
    Measure(volts);
    EXPECT_EQ(volts->StatusText(0), QStringLiteral(" Running..."));
    const double level = FullScaleSineBlockLevelDb - 20;
    EXPECT_NEAR(Readings(volts)[R::LevelDbV], level, 0.01);
    EXPECT_NEAR(volts->face.displayValue, std::pow(10, level / 20), 1e-3);
    EXPECT_EQ(volts->face.unitText, QStringLiteral("Vrms"));
    EXPECT_EQ(volts->face.prefixText, QStringLiteral("m"));

    Edit(volts, 4, QStringLiteral("2"));  // dBu, no restart
    EXPECT_TRUE(volts->IsRunning());
    ASSERT_TRUE(Until([&] { return volts->Data(), volts->face.unitText == QLatin1String("dBu"); }));
    EXPECT_NEAR(volts->face.shownValue, level + 2.218487499, 0.01);
    EXPECT_EQ(volts->face.text, meterface::Number) << "a negative dB value is shown as it is";
    Trigger("actStop");
    EXPECT_FALSE(volts->IsRunning());
    EXPECT_EQ(volts->StatusText(0), QStringLiteral(" Idle"));

    auto *hz = Make<TMultiMeterForm>("actMeterFrequency", QStringLiteral("Hertz"));
    ASSERT_TRUE(hz);
    Measure(hz);
    EXPECT_NEAR(Readings(hz)[R::FrequencyHz], 8000, 8000e-4) << "within 0.01 %";
    EXPECT_EQ(hz->face.Reading().replace(u',', u'.'), QStringLiteral("8.0000 KHz")) << "the five digits it holds";
    Trigger("actStop");
}

// THD of a device under test with y = x + a2 x^2 + a3 x^3 for a tone between bins (997.3 Hz),
// within 1 %.
TEST_F(MeterFrame, DistortionOfAKnownDevice)
{
    const double a2 = 0.05, a3 = 0.1, A = 0.5;
    LoopbackDut dut;
    dut.polynomial = {0, 1, a2, a3};
    SetLoopbackDut(dut);
    ASSERT_TRUE(Generate(997.3, 20 * std::log10(A)));
    auto *thd = Make<TMultiMeterForm>("actMeterDistortion", QStringLiteral("Thd"));
    ASSERT_TRUE(thd);
    Measure(thd);
    const double h2 = a2 * A * A / 2, h3 = a3 * A * A * A / 4, fundamental = A + 3 * a3 * A * A * A / 4;
    const double expected = std::hypot(h2, h3) / fundamental * 100;
    EXPECT_NEAR(Readings(thd)[R::ThdPercent], expected, 0.01 * expected);
    EXPECT_EQ(thd->face.unitText, QStringLiteral("%"));
    // Without a device the same tone is pure: THD+N at the 16-bit floor, not the window's leakage.
    SetLoopbackDut({});
    const int after = thd->state.blockCount + 12;  // past the blocks already queued
    ASSERT_TRUE(Until([&] { return thd->Data(), thd->state.blockCount >= after; }));
    EXPECT_LT(Readings(thd)[R::ThdNDb], -80);
    Trigger("actStop");
}

// At every rate the meter offers, a 19.95 Hz tone (the IEC band at 20 Hz) of the generator through a
// device with 1 % of second harmonic, the meter on from after the tone began: with its default
// integration's block as long as at 48 kHz, it reads the frequency within 0.01 %, THD within 1 %
// of the harmonic's share and THD+N within 0.3 dB of it, the A and C weightings within 0.1 dB of
// the IEC 61672 table (-50.5 and -6.2 dB) and Leq(A) and Leq(C) within 0.2 dB of the same.
TEST_F(MeterFrame, EveryRateReadsALowTone)
{
    const double f = 19.95, A = 0.5, a2 = 0.04;  // THD = a2 A / 2
    // Nothing here is held up on purpose: the loopback waits for the meter as long as a loaded
    // machine may keep it computing a block at the highest rate, where it passed its capture over.
    SetLoopbackClock({true, 1.0, 20000});
    for (int index = 0; index < int(DeviceSampleRates.size()); ++index) {
        const double rate = DeviceSampleRates[std::size_t(index)];
        SCOPED_TRACE(rate);
        Config().WriteInteger(QStringLiteral("Devices"), QStringLiteral("SamplingFrequency"), index);
        LoopbackDut dut;
        dut.polynomial = {0, 1, a2};
        SetLoopbackDut(dut);
        ASSERT_TRUE(Generate(f, 20 * std::log10(A)));
        auto *thd = Make<TMultiMeterForm>("actMeterDistortion", QStringLiteral("Thd"));
        ASSERT_TRUE(thd);
        MeasureWhole(thd, 4);
        EXPECT_EQ(thd->BlockLength(), rate > 48000 ? int(8192 * rate / 48000) : 8192);
        const R r = Readings(thd);
        EXPECT_NEAR(r[R::FrequencyHz], f, 1e-4 * f);
        EXPECT_NEAR(r[R::ThdPercent], a2 * A / 2 * 100, 0.01 * a2 * A / 2 * 100);
        EXPECT_NEAR(r[R::ThdNDb], Db(a2 * A / 2), 0.3);
        EXPECT_EQ(thd->face.Reading().replace(u',', u'.').left(4), QStringLiteral("1.00"));
        EXPECT_NEAR(r[R::LevelDbA] - r[R::LevelDbSpl], -50.5, 0.1);
        EXPECT_NEAR(r[R::LevelDbC] - r[R::LevelDbSpl], -6.2, 0.1);
        EXPECT_NEAR(r[R::LeqA] - r[R::Leq], -50.5, 0.2);
        EXPECT_NEAR(r[R::LeqC] - r[R::Leq], -6.2, 0.2);
        frame->CloseMeasurementSet();
    }
}

// Where no tone can be fitted the distortion meter says so instead of showing the last number:
// after a 1 % THD tone, a 5 Hz tone (the block is too short to tell the tone from its harmonics)
// shows THD and THD+N "NOT MEASURED" for want of a tone, and the report has no value to judge and
// says why in its value's field.
TEST_F(MeterFrame, ThdIsNotMeasuredWhereNoToneFits)
{
    LoopbackDut dut;
    dut.polynomial = {0, 1, 0.04};
    SetLoopbackDut(dut);
    auto *gen = Generate(997.3, 20 * std::log10(0.5));
    ASSERT_TRUE(gen);
    auto *thd = Make<TMultiMeterForm>("actMeterDistortion", QStringLiteral("Thd"));
    ASSERT_TRUE(thd);
    Measure(thd);
    EXPECT_NEAR(Readings(thd)[R::ThdPercent], 1.0, 0.01);
    EXPECT_EQ(thd->face.text, meterface::Number);

    Activate(gen);
    Edit(gen, 5, QStringLiteral("5"));
    Edit(gen, 6, QStringLiteral("5"));
    const int after = (thd->Data(), thd->state.blockCount + 12);  // past the blocks already queued
    ASSERT_TRUE(Until([&] { return thd->Data(), thd->state.blockCount >= after; }));
    {
        auto d = thd->Data();
        EXPECT_EQ(thd->face.Reading(), QStringLiteral("NOT MEASURED"));
        EXPECT_EQ(thd->face.why, QStringLiteral("no tone"));
        EXPECT_TRUE(std::isnan(thd->readings[R::ThdPercent]));
        EXPECT_TRUE(std::isnan(thd->readings[R::ThdNDb]));
    }
    TResultNode root, cycle;
    EXPECT_EQ(thd->ReportResult(&cycle, &root), -1);
    EXPECT_TRUE(thd->resultJson.contains("\"Value\":null")) << thd->resultJson.constData();
    ASSERT_EQ(cycle.children.size(), 1u);
    EXPECT_EQ(cycle.children[0].children.back().text, QStringLiteral("Value: not measured (no tone)"));

    Activate(thd);
    Edit(thd, 4, QStringLiteral("3"));  // THD+N in dB
    ASSERT_TRUE(Until([&] { return thd->Data(), thd->face.unitText == QLatin1String("dB"); }));
    EXPECT_EQ((thd->Data(), thd->face.Reading()), QStringLiteral("NOT MEASURED"));
    EXPECT_EQ((thd->Data(), thd->face.why), QStringLiteral("no tone"));
    Trigger("actStop");
}

// Two tones 9 Hz apart, played from a file, beat within every block of the distortion meter: at
// whatever phases a block catches them, no fitted tone explains it, and THD shows "NOT MEASURED".
TEST_F(MeterFrame, ThdIsNotMeasuredForTwoBeatingTones)
{
    const QString path = WriteWav(QStringLiteral("twotones.wav"), 20, [](double t) {
        return 0.3 * (std::sin(2 * std::numbers::pi * 1000 * t) + std::sin(2 * std::numbers::pi * 1009 * t + 1));
    });
    auto *thd = Make<TMultiMeterForm>("actMeterDistortion", QStringLiteral("Thd"));
    ASSERT_TRUE(thd);
    Measure(thd, 1);
    ASSERT_TRUE(PlayLooped(path));

    // The blocks from the second one that holds the tones on; each one seen is judged.
    int first = -1;
    std::set<int> seen;
    ASSERT_TRUE(Until([&] {
        auto d = thd->Data();
        if (!(thd->readings[R::LevelDbV] > -40) || std::abs(thd->readings[R::FrequencyHz] - 1004) > 10)
            return false;
        if (first < 0)
            first = thd->state.blockCount + 1;
        if (thd->state.blockCount >= first && seen.insert(thd->state.blockCount).second) {
            EXPECT_EQ(thd->face.Reading(), QStringLiteral("NOT MEASURED"))
                << "block " << thd->state.blockCount << " at " << thd->readings[R::FrequencyHz] << " Hz";
        }
        return seen.size() >= 8;
    }));
    Trigger("actStop");
    Activate(thd);
    Trigger("actStop");
}

// Two generator windows playing at once, their tones summed on the loopback at whatever phases
// their starts and the blocks give: 1000 Hz and 1060 Hz at -12 dBFS each, and then the second 4 Hz
// above the first. The THD+N meter reads the closed form of the first pair (one tone against the
// other, 100 %) within 0.3 dB in every block it shows, and the second pair, closer than the window
// tells apart, as "NOT MEASURED" in every block.
TEST_F(MeterFrame, ThdPlusNoiseOfTwoGeneratorsPlayingTogether)
{
    auto *thd = Make<TMultiMeterForm>("actMeterDistortion", QStringLiteral("Thdn"));
    ASSERT_TRUE(thd);
    Edit(thd, 4, QStringLiteral("2"));  // THD+N in %
    Measure(thd, 1);
    ASSERT_TRUE(Play(QStringLiteral("Low"), 1000, -12));
    auto *high = Play(QStringLiteral("High"), 1060, -12);
    ASSERT_TRUE(high);

    JudgeBlocks(thd, [&] {
        EXPECT_NEAR(thd->readings[R::ThdNDb], 0, 0.3) << thd->readings[R::FrequencyHz] << " Hz";
        EXPECT_EQ(thd->face.text, meterface::Number);
        EXPECT_NEAR(thd->face.displayValue, 100, 100 * (std::pow(10, 0.3 / 20) - 1));
    });

    Activate(high);
    Edit(high, 5, QStringLiteral("1004"));
    Edit(high, 6, QStringLiteral("1004"));
    JudgeBlocks(thd, [&] {
        EXPECT_EQ(thd->face.Reading(), QStringLiteral("NOT MEASURED"))
            << thd->readings[R::ThdNPercent] << " % at " << thd->readings[R::FrequencyHz] << " Hz";
    });
    Activate(thd);
    Trigger("actStop");
}

// Beside a second tone the distortion meter shows no THD, as it shows no THD+N, and says why: a
// device with 1 % of second harmonic (y = x + 0.04 x^2 at 0.5 of full scale) fed a 20 Hz tone at
// -6 dBFS and a 27 Hz tone at -12 dBFS by two generators shows THD "NOT MEASURED", for a second tone
// or a tone not steady, in every block (where it showed 0.9 %), and its report fails saying so in
// its value's field. Once the 27 Hz generator stops the tone reads its 1 % within 1 % again, and
// the results line of either report has the same fields.
TEST_F(MeterFrame, ThdIsNotMeasuredBesideASecondTone)
{
    LoopbackDut dut;
    dut.polynomial = {0, 1, 0.04};
    SetLoopbackDut(dut);
    auto *thd = Make<TMultiMeterForm>("actMeterDistortion", QStringLiteral("Thd"));
    ASSERT_TRUE(thd);
    Measure(thd, 1);
    auto *low = Play(QStringLiteral("Low"), 20, -6);
    auto *high = Play(QStringLiteral("High"), 27, -12);
    ASSERT_TRUE(low && high);

    const QStringList reasons = {QStringLiteral("second tone"), QStringLiteral("tone not steady")};
    JudgeBlocks(thd, [&] {
        EXPECT_EQ(thd->face.Reading(), QStringLiteral("NOT MEASURED")) << thd->readings[R::ThdPercent] << " %";
        EXPECT_TRUE(reasons.contains(thd->face.why)) << thd->face.why.toStdString();
    });
    // The field of a results line is what follows the row's label (Resultsexport.h).
    const auto line = [](const TResultNode &cycle) { return ResultFields(cycle.children.at(0), false, 0, 0); };
    TResultNode root, besides;
    EXPECT_EQ(thd->ReportResult(&besides, &root), -1);
    ASSERT_EQ(besides.children.size(), 1u);
    const QString row = besides.children[0].children.back().text;
    EXPECT_TRUE(row == QStringLiteral("Value: not measured (second tone)") ||
                row == QStringLiteral("Value: not measured (tone not steady)"))
        << row.toStdString();
    EXPECT_TRUE(line(besides).startsWith("FAILED (not measured (")) << line(besides).constData();

    Activate(high);
    Trigger("actStop");
    JudgeBlocks(thd, [&] {
        EXPECT_NEAR(thd->readings[R::ThdPercent], 1.0, 0.01);
        EXPECT_EQ(thd->face.text, meterface::Number);
    });
    TResultNode alone;
    thd->ReportResult(&alone, &root);
    EXPECT_FALSE(thd->resultJson.contains("\"Value\":null")) << thd->resultJson.constData();
    EXPECT_EQ(line(alone).count(';'), line(besides).count(';')) << line(alone).constData();
    Activate(thd);
    Trigger("actStop");
}

// A tone that swells and ebbs slowly is one tone: played from a file, 997.3 Hz at half of full
// scale with 1 % of second harmonic, the whole swelling and ebbing by 5 % twice a second, reads
// its THD within 5 % on the distortion meter's face in every block it shows, where blocks said
// "NOT MEASURED" for a second tone.
TEST_F(MeterFrame, ASwellingToneReadsItsThd)
{
    const QString path = WriteWav(QStringLiteral("swelling.wav"), 10, [](double t) {
        const double p = 2 * std::numbers::pi * 997.3 * t;
        return 0.5 * (1 + 0.05 * std::sin(2 * std::numbers::pi * 2 * t)) * (std::sin(p) + 0.01 * std::sin(2 * p + 1));
    });
    auto *thd = Make<TMultiMeterForm>("actMeterDistortion", QStringLiteral("Thd"));
    ASSERT_TRUE(thd);
    Measure(thd, 1);
    ASSERT_TRUE(PlayLooped(path));
    // The blocks from the second one that holds the tone on.
    ASSERT_TRUE(Until([&] { return thd->Data(), thd->readings[R::LevelDbV] > -20; }));
    JudgeBlocks(thd, [&] {
        EXPECT_EQ(thd->face.text, meterface::Number) << thd->face.why.toStdString();
        EXPECT_NEAR(thd->face.displayValue, 1.0, 0.05);
        EXPECT_NEAR(thd->readings[R::FrequencyHz], 997.3, 997.3e-4);
    });
    Trigger("actStop");
    Activate(thd);
    Trigger("actStop");
}

// A tone on an offset, the meter's filters off (its default): a device adding 0.4 of full scale
// and 1 % of second harmonic (y = 0.4 + x + a2 x^2) to a 1 kHz tone of the generator at 0.354 of
// full scale. The frequency meter reads 1 kHz to five digits on its face, the distortion meter THD within
// 1 % of the harmonic's share on its face in every block it shows and in its report, where the
// offset above 0.71 of the tone's peak read 0.000 Hz and THD "NOT MEASURED" for want of a tone.
TEST_F(MeterFrame, AToneOnAnOffsetReadsItsFrequencyAndThd)
{
    const double A = 0.354, a2 = 2 * 0.01 / A;  // THD = a2 A / 2
    LoopbackDut dut;
    dut.polynomial = {0.4, 1, a2};
    SetLoopbackDut(dut);
    ASSERT_TRUE(Generate(1000, 20 * std::log10(A)));

    auto *hz = Make<TMultiMeterForm>("actMeterFrequency", QStringLiteral("Hertz"));
    ASSERT_TRUE(hz);
    Measure(hz, 1);
    JudgeBlocks(hz, [&] {
        EXPECT_NEAR(hz->readings[R::FrequencyHz], 1000, 1000e-4);
        // A reading a hair under 1 kHz shows in hertz with the same digits.
        const QString face = hz->face.Reading().replace(u',', u'.');
        EXPECT_TRUE(face == QStringLiteral("1.0000 KHz") || face == QStringLiteral("1000.00 Hz")) << face.toStdString();
    });
    Trigger("actStop");

    auto *thd = Make<TMultiMeterForm>("actMeterDistortion", QStringLiteral("Thd"));
    ASSERT_TRUE(thd);
    Measure(thd, 1);
    JudgeBlocks(thd, [&] {
        EXPECT_NEAR(thd->readings[R::ThdPercent], 1.0, 0.01);
        EXPECT_EQ(thd->face.text, meterface::Number) << thd->face.why.toStdString();
        EXPECT_EQ(thd->face.Reading().replace(u',', u'.').left(4), QStringLiteral("1.00"));
    });
    Trigger("actStop");
    TResultNode root, cycle;
    thd->ReportResult(&cycle, &root);
    const QJsonObject report = QJsonDocument::fromJson(thd->resultJson).object();
    EXPECT_NEAR(report.value(QStringLiteral("Value")).toDouble(-1), 1.0, 0.01) << thd->resultJson.constData();
}

// The phase meter follows the generator's phase difference around the circle.
TEST_F(MeterFrame, PhaseOfTheGenerator)
{
    auto *gen = Generate(1000, -6, 120);
    ASSERT_TRUE(gen);
    auto *phase = Make<TMultiMeterForm>("actMeterPhase", QStringLiteral("Phase"));
    ASSERT_TRUE(phase);
    EXPECT_EQ(Row(phase, 5)->caption, QStringLiteral("Phase Scale"));
    Measure(phase);
    EXPECT_NEAR(Readings(phase)[R::PhaseDegrees], 120, 0.5);
    for (const double shift : {-150.0, 0.0, 179.0}) {
        Activate(gen);
        Edit(gen, 8, QString::number(shift));
        const int after = phase->state.blockCount + 12;
        ASSERT_TRUE(Until([&] { return phase->Data(), phase->state.blockCount >= after; }));
        EXPECT_NEAR(std::remainder(Readings(phase)[R::PhaseDegrees] - shift, 360.0), 0, 0.5) << shift;
        EXPECT_EQ(phase->face.text, meterface::Number) << shift;
    }
    Activate(phase);
    Trigger("actStop");
}

// The LCR meter in Auto frequency mode searches, then measures a 10 mH inductor in the loopback's
// jig within 0.5 %; the found unit and frequency show in the property window.
TEST_F(MeterFrame, LcrFindsAndMeasuresAnInductor)
{
    LoopbackDut dut;
    dut.jig = LoopbackDut::ImpedanceJig;
    dut.rs = 680;
    dut.le = 0.01;
    SetLoopbackDut(dut);
    auto *lcr = Make<TMultiMeterForm>("actMeterLCR", QStringLiteral("Lcr"));
    ASSERT_TRUE(lcr);
    EXPECT_EQ(Row(lcr, 6)->caption, QStringLiteral("Meas.Freq Mode"));
    Activate(lcr);
    Trigger("actStart");
    EXPECT_TRUE(lcr->Searching());
    EXPECT_EQ(lcr->StatusText(0), QStringLiteral(" Analyzing..."));
    ASSERT_TRUE(Until([&] { return lcr->Data(), lcr->measured && lcr->dataReady && lcr->state.blockCount >= 3; }, std::chrono::seconds(40)));
    EXPECT_FALSE(lcr->Searching());
    EXPECT_TRUE(lcr->GeneratorThread());
    EXPECT_EQ(lcr->settings.unitIndex, 2);
    EXPECT_EQ(lcr->detectedType, 2);
    EXPECT_NEAR(Readings(lcr)[R::InductanceH], 0.01, 0.005 * 0.01) << lcr->settings.lcrFrequency;
    EXPECT_EQ(lcr->face.unitText, QStringLiteral("H"));
    EXPECT_EQ(lcr->PropertyValues[4].right(2), QStringLiteral(",2"));
    EXPECT_EQ(lcr->PropertyValues[7], QuotedNumber(lcr->settings.lcrFrequency));
    EXPECT_EQ(lcr->settings.lcrFrequencyMode, 0) << "Auto stays";
    Trigger("actStop");
    EXPECT_FALSE(lcr->GeneratorThread());
}

// The LCR meter with its frequency mode Off measures a part that another instrument drives: a
// 4.7 uF capacitor in the jig, the generator at 51.1 Hz (half-way between two bins of the meter's
// block at 44.1 kHz), reads within 0.5 %, at the frequency the meter reads rather than its bin's.
TEST_F(MeterFrame, LcrOffMeasuresAtTheExternalStimulusFrequency)
{
    LoopbackDut dut;
    dut.jig = LoopbackDut::ImpedanceJig;
    dut.rs = 680;
    dut.c = 4.7e-6;
    SetLoopbackDut(dut);
    ASSERT_TRUE(Generate(51.1, -6));
    auto *lcr = Make<TMultiMeterForm>("actMeterLCR", QStringLiteral("Lcr"));
    ASSERT_TRUE(lcr);
    Edit(lcr, 4, QStringLiteral("3"));  // F
    Edit(lcr, 6, QStringLiteral("2"));  // Off
    Measure(lcr);
    ASSERT_TRUE(Until([&] { return lcr->Data(), lcr->dataReady && lcr->state.blockCount >= 3; }));
    EXPECT_FALSE(lcr->GeneratorThread()) << "no stimulus of its own";
    EXPECT_NEAR(Readings(lcr)[R::CapacitanceF], 4.7e-6, 0.005 * 4.7e-6);
    Trigger("actStop");
}

// A failed search (nothing comes back) warns and returns to idle.
TEST_F(MeterFrame, LcrSearchWithoutResponseReturnsToIdle)
{
    LoopbackDut dut;
    dut.gainDb = -200;
    SetLoopbackDut(dut);
    auto *lcr = Make<TMultiMeterForm>("actMeterLCR", QStringLiteral("Open"));
    ASSERT_TRUE(lcr);
    Activate(lcr);
    Trigger("actStart");
    ASSERT_TRUE(Until([&] { return !lcr->IsRunning(); }, std::chrono::seconds(40)));
    EXPECT_EQ(lcr->StatusText(0), QStringLiteral(" Idle"));
    EXPECT_TRUE(LastCall().text.contains(QStringLiteral("search failed")));
    EXPECT_FALSE(Enabled("actStop"));
}

// On a plain loopback both channels carry the same stimulus: there is nothing to measure across, and
// instead of waiting without a word the meter says that a measuring jig on two channels is needed,
// measuring at a set frequency as after a search; the search itself fails saying so too. A frequency
// it cannot measure at (Manual's 0 Hz of a new meter, or half the sample rate) is refused at Start;
// after Stop the face no longer waits.
TEST_F(MeterFrame, LcrWithoutAJigSaysAJigIsNeeded)
{
    auto *lcr = Make<TMultiMeterForm>("actMeterLCR", QStringLiteral("Plain"));
    ASSERT_TRUE(lcr);
    const QString fresh = (lcr->Data(), lcr->face.Reading());
    Edit(lcr, 6, QStringLiteral("1"));  // Manual: at the set frequency at once
    Activate(lcr);
    for (const char *frequency : {"0", "24000"}) {
        Edit(lcr, 7, QString::fromLatin1(frequency));
        Trigger("actStart");
        EXPECT_FALSE(lcr->IsRunning()) << frequency;
        EXPECT_EQ(lcr->StatusText(0), QStringLiteral(" Idle"));
        EXPECT_EQ(LastCall().icon, IModalUi::Warning);
        EXPECT_TRUE(LastCall().text.startsWith(QStringLiteral("The LCR meter cannot measure at %1 Hz.\n")
                                                   .arg(QString::fromLatin1(frequency))))
            << LastCall().text.toStdString();
        EXPECT_TRUE(LastCall().text.contains(QStringLiteral("from 10 Hz up to below 24000 Hz")))
            << LastCall().text.toStdString();
    }
    Edit(lcr, 7, QStringLiteral("1000"));
    Trigger("actStart");
    ASSERT_TRUE(Until([&] { return lcr->StatusText(0) == QStringLiteral(" Needs a measuring jig on two channels"); },
                      std::chrono::seconds(30)))
        << lcr->StatusText(0).toStdString();
    {
        auto d = lcr->Data();
        EXPECT_EQ(lcr->face.Reading(), QStringLiteral("WAITING..."));
        EXPECT_FALSE(lcr->dataReady);
    }
    bool explained = false;
    for (const QLabel *label : lcr->StatusBar1->findChildren<QLabel *>())
        explained = explained || label->toolTip().contains(QStringLiteral("Ch A across both and Ch B across the part"));
    EXPECT_TRUE(explained) << "the status's tooltip tells how the part is connected";
    Trigger("actStop");
    Serve(std::chrono::milliseconds(200));  // a notice still on its way leaves the stopped meter idle
    EXPECT_EQ(lcr->StatusText(0), QStringLiteral(" Idle"));
    EXPECT_EQ((lcr->Data(), lcr->face.Reading()), fresh) << "no reading, and no waiting any more";
    {
        TResultNode root, cycle;
        EXPECT_EQ(lcr->ReportResult(&cycle, &root), -1);
        EXPECT_TRUE(lcr->resultJson.contains("\"Value\":null"));
    }

    Edit(lcr, 6, QStringLiteral("0"));  // Auto: the search finds both channels equal
    Trigger("actStart");
    ASSERT_TRUE(Until([&] { return !lcr->IsRunning(); }, std::chrono::seconds(40)));
    EXPECT_TRUE(LastCall().text.contains(QStringLiteral("measuring jig on two channels"))) << LastCall().text.toStdString();
}

// The LCR stimulus plays at the level row: the dBFS typed there (also when changed while it plays),
// or, with the output calibrated, full scale at the volume the Vrms row sets, whatever dBFS level
// the meter had before.
TEST_F(MeterFrame, LcrToneIsAtItsLevelRow)
{
    auto *lcr = Make<TMultiMeterForm>("actMeterLCR", QStringLiteral("Tone"));
    ASSERT_TRUE(lcr);
    Edit(lcr, 6, QStringLiteral("1"));  // Manual
    Edit(lcr, 7, QStringLiteral("1000"));
    EXPECT_EQ(Row(lcr, 11)->caption, QStringLiteral("Output Level [dBFS]"));
    Edit(lcr, 11, QStringLiteral("-20"));
    Activate(lcr);
    const auto heard = [] {
        LoopbackListener listener;
        return Db(Amplitude(listener.Record(0, 4800, 9600), 1000));
    };
    Trigger("actStart");
    ASSERT_TRUE(lcr->GeneratorThread());
    EXPECT_NEAR(heard(), -20, 0.1);
    Edit(lcr, 11, QStringLiteral("-6"));
    EXPECT_NEAR(heard(), -6, 0.1);
    Trigger("actStop");
    lcr->CloseForm();

    Config().WriteInteger(QStringLiteral("Calibrations\\Output\\") + LoopbackDeviceName(),
                          QStringLiteral("OutputLevelCalibrationStatus"), 1);
    auto *calibrated = Make<TMultiMeterForm>("actMeterLCR", QStringLiteral("Calibrated"));
    ASSERT_TRUE(calibrated);
    Edit(calibrated, 6, QStringLiteral("1"));
    Edit(calibrated, 7, QStringLiteral("1000"));
    EXPECT_EQ(Row(calibrated, 11)->caption, QStringLiteral("Output Level [Vrms]"));
    Edit(calibrated, 11, QStringLiteral("32768"));  // the volume at half
    calibrated->outputLevelDbfs = -20;              // as a set made before the calibration holds it
    Activate(calibrated);
    Trigger("actStart");
    EXPECT_NEAR(heard(), Db(32768.0 / 65535), 0.1);
    Trigger("actStop");
}

// Every status text of the LCR meter shows whole, at its default size and in a narrower window:
// inputs both driven beyond full scale with no jig give the jig notice beside the overload, and
// where one line cannot hold both they wrap onto a second line rather than being cut.
TEST_F(MeterFrame, TheLcrStatusLineShowsItsWholeTexts)
{
    LoopbackDut loud;
    loud.gainDb = 6;
    SetLoopbackDut(loud);
    auto *lcr = Make<TMultiMeterForm>("actMeterLCR", QStringLiteral("Loud"));
    ASSERT_TRUE(lcr);
    Edit(lcr, 6, QStringLiteral("1"));
    Edit(lcr, 7, QStringLiteral("1000"));
    Activate(lcr);
    Trigger("actStart");
    ASSERT_TRUE(Until(
        [&] {
            return lcr->StatusText(0) == QStringLiteral(" Needs a measuring jig on two channels") &&
                   lcr->CaptureFaultStatus().startsWith(QStringLiteral("Input overload"));
        },
        std::chrono::seconds(30)))
        << lcr->StatusText(0).toStdString() << " / " << lcr->CaptureFaultStatus().toStdString();
    const auto whole = [&](const char *size) {
        QCoreApplication::processEvents();
        int texts = 0;
        for (QLabel *label : lcr->StatusBar1->findChildren<QLabel *>()) {
            if (!label->isVisible() || label->text().isEmpty())
                continue;
            ++texts;
            const std::string text = label->text().toStdString();
            EXPECT_LE(label->mapTo(lcr->StatusBar1, QPoint(label->width(), 0)).x(), lcr->StatusBar1->width())
                << size << ": " << text;
            EXPECT_GE(label->height(), label->heightForWidth(label->width())) << size << ": " << text;
            for (const QString &word : label->text().split(u' ', Qt::SkipEmptyParts))
                EXPECT_LE(label->fontMetrics().horizontalAdvance(word), label->width()) << size << ": " << text;
        }
        EXPECT_EQ(texts, 2) << size;
    };
    whole("default");
    lcr->parentWidget()->resize(300, lcr->parentWidget()->height());
    whole("narrow");
    Trigger("actStop");
}

// Driven by a sequence: TM_NEXT_STEP once it runs, TM_INSTRUMENT_DONE when stopped, and a verdict
// on the reading; a meter never started reports "no data" and fails.
TEST_F(MeterFrame, SequencerMessagesAndReport)
{
    ASSERT_TRUE(Generate(1000, -20));
    auto *volts = Make<TMultiMeterForm>("actMeterVoltage", QStringLiteral("Volts"));
    ASSERT_TRUE(volts);
    {
        TResultNode root, cycle;
        EXPECT_EQ(volts->ReportResult(&cycle, &root), -1);
        EXPECT_TRUE(volts->resultJson.contains("\"Value\":null"));
        ASSERT_EQ(cycle.children.size(), 1u);
        EXPECT_EQ(cycle.children[0].children.back().text, QStringLiteral("Value: no data"));
    }
    volts->settings.unitIndex = 1;  // dBV
    volts->settings.valueCheck = 1;
    volts->settings.lowLimit = -40;
    volts->settings.highLimit = -10;
    Posted();
    volts->sequencerThreadId = SequencerQueue();
    SendMessage(volts->Handle(), WM_INSTRUMENT_START, 0, 0);
    EXPECT_EQ(Count(Posted(), TM_NEXT_STEP), 1);
    ASSERT_TRUE(Until([&] { return volts->Data(), volts->state.blockCount >= 3; }));
    SendMessage(volts->Handle(), WM_INSTRUMENT_STOP, 0, 0);
    const auto done = Posted();
    EXPECT_EQ(Count(done, TM_INSTRUMENT_DONE), 1);
    TResultNode root, cycle;
    EXPECT_EQ(volts->ReportResult(&cycle, &root), 0);
    const QByteArray json = volts->resultJson;
    EXPECT_TRUE(json.startsWith("{\"MeasureName\":\"Volts\",\"MeasureTitle\":\"Voltage Meter\",\"MeasureClass\":5,"
                                "\"MeasureType\":21,\"Limits\":1,\"UnitMeasurement\":1,\"Value\":-15.9"))
        << json.constData();
    EXPECT_TRUE(json.endsWith(",\"OverallResult\":1}"));
    ASSERT_EQ(cycle.children.size(), 1u);
    EXPECT_EQ(cycle.children[0].children[0].text, QStringLiteral("Limits: PASSED"));
    EXPECT_TRUE(cycle.children[0].children[1].text.endsWith(QStringLiteral(" dBV")));

    volts->settings.highLimit = -17;
    EXPECT_EQ(volts->ReportResult(&cycle, &root), -1);
    EXPECT_TRUE(volts->resultJson.contains("\"Limits\":0"));
    volts->sequencerThreadId = 0;
}

// Kept in a measurement set: the settings and the last reading come back; Immediate starts it.
TEST_F(MeterFrame, ComesBackFromASetAndStartsImmediately)
{
    ASSERT_TRUE(Generate(1000, -20));
    auto *volts = Make<TMultiMeterForm>("actMeterVoltage", QStringLiteral("Volts"));
    ASSERT_TRUE(volts);
    Edit(volts, 4, QStringLiteral("1"));  // dBV
    Measure(volts);
    Trigger("actStop");
    const double level = Readings(volts)[R::LevelDbV];
    auto *back = SaveAndOpen(QStringLiteral("meter.ixm"), QStringLiteral("Volts"));
    ASSERT_TRUE(back);
    EXPECT_FALSE(back->IsRunning());
    EXPECT_EQ(back->settings.unitIndex, 1);
    EXPECT_EQ(Readings(back)[R::LevelDbV], level);
    EXPECT_NEAR(back->face.displayValue, level, 1e-9) << "the stored reading is shown";

    Activate(back);
    Edit(back, 3, QStringLiteral("2"));  // Immediate
    back = SaveAndOpen(QStringLiteral("immediate.ixm"), QStringLiteral("Volts"));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->StartMode, 2);
    EXPECT_TRUE(back->IsRunning());
    back->Stop(nullptr);
}

// The limit check comes back with a set: a reading above the high limit fails after saving,
// closing and opening the set as it failed before, the limits as they were typed.
TEST_F(MeterFrame, TheLimitCheckComesBackFromASet)
{
    ASSERT_TRUE(Generate(1000, -20));
    auto *volts = Make<TMultiMeterForm>("actMeterVoltage", QStringLiteral("Volts"));
    ASSERT_TRUE(volts);
    const double reading = std::pow(10, (FullScaleSineBlockLevelDb - 20) / 20);  // Vrms
    const double low = 0.9 * reading, high = 0.995 * reading;
    // The limits typed in full into the sheet's rows, as a user types them.
    OnSheet(volts, QStringLiteral("Limits"), [&](TSubSetupForm *sheet) {
        EXPECT_EQ(sheet->ScrollBox1->Row(1)->caption, QStringLiteral("Value Check"));
        sheet->ScrollBox1->Row(1)->SetValueText(QStringLiteral("1"));
        for (const auto &[row, limit] : {std::pair{2, low}, std::pair{3, high}}) {
            sheet->ScrollBox1->Row(row)->PropText->setText(QString::number(limit, 'f', 9));
            sheet->ScrollBox1->Row(row)->CommitValue();
        }
        sheet->btn_OkClick();
    });
    ASSERT_EQ(volts->settings.valueCheck, 1);
    const double typedLow = volts->settings.lowLimit, typedHigh = volts->settings.highLimit;
    EXPECT_NEAR(typedLow, low, 1e-9);
    EXPECT_NEAR(typedHigh, high, 1e-9);
    Measure(volts);
    Trigger("actStop");
    TResultNode root, cycle;
    EXPECT_EQ(volts->ReportResult(&cycle, &root), -1);

    auto *back = SaveAndOpen(QStringLiteral("limits.ixm"), QStringLiteral("Volts"));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->settings.valueCheck, 1);
    EXPECT_EQ(back->settings.lowLimit, typedLow);
    EXPECT_EQ(back->settings.highLimit, typedHigh);
    // Measured anew from the generator that came back with the set.
    auto *gen = frame->findChild<TSignalGeneratorForm *>(QStringLiteral("Gen"));
    ASSERT_TRUE(gen);
    Activate(gen);
    Trigger("actStart");
    ASSERT_TRUE(gen->IsRunning());
    Measure(back);
    Trigger("actStop");
    EXPECT_NEAR(back->face.displayValue, reading, 2e-3 * reading);
    TResultNode again;
    EXPECT_EQ(back->ReportResult(&again, &root), -1);
    ASSERT_EQ(again.children.size(), 1u);
    EXPECT_EQ(again.children[0].children[0].text, QStringLiteral("Limits: FAILED")) << "the verdict's row is there";
    EXPECT_TRUE(back->resultJson.contains("\"Limits\":0"));
}

// A second start leaves the running capture alone and still tells the sequencer; the LCR meter
// with its frequency mode Off captures without a stimulus; a Detached meter tells nothing.
TEST_F(MeterFrame, RestartOffModeAndDetached)
{
    auto *lcr = Make<TMultiMeterForm>("actMeterLCR", QStringLiteral("Lcr"));
    ASSERT_TRUE(lcr);
    Edit(lcr, 6, QStringLiteral("2"));  // Off
    EXPECT_EQ(lcr->settings.lcrFrequencyMode, 2);
    Posted();
    lcr->sequencerThreadId = SequencerQueue();
    SendMessage(lcr->Handle(), WM_INSTRUMENT_START, 0, 0);
    ASSERT_TRUE(lcr->IsRunning());
    EXPECT_FALSE(lcr->Searching());
    EXPECT_FALSE(lcr->GeneratorThread()) << "no stimulus";
    SendMessage(lcr->Handle(), WM_INSTRUMENT_START, 0, 0);
    EXPECT_EQ(Count(Posted(), TM_NEXT_STEP), 2);
    SendMessage(lcr->Handle(), WM_INSTRUMENT_STOP, 0, 0);
    EXPECT_EQ(Count(Posted(), TM_INSTRUMENT_DONE), 1);

    lcr->StartMode = 1;  // Detached
    SendMessage(lcr->Handle(), WM_INSTRUMENT_START, 0, 0);
    SendMessage(lcr->Handle(), WM_INSTRUMENT_STOP, 0, 0);
    EXPECT_TRUE(Posted().empty());
    lcr->sequencerThreadId = 0;
}

// A set keeps what a meter showed: an LCR meter that went back to "WAITING..." (the jig unplugged)
// before it stopped shows no reading once stopped, comes back so, without the capacitance it no
// longer showed, and its report has no value; the reading it showed before comes back with a set
// saved then.
TEST_F(MeterFrame, AWaitingLcrMeterComesBackWithoutAReading)
{
    LoopbackDut part;
    part.jig = LoopbackDut::ImpedanceJig;
    part.rs = 680;
    part.c = 100e-9;
    SetLoopbackDut(part);
    auto *lcr = Make<TMultiMeterForm>("actMeterLCR", QStringLiteral("Lcr"));
    ASSERT_TRUE(lcr);
    Edit(lcr, 4, QStringLiteral("3"));     // F
    Edit(lcr, 6, QStringLiteral("1"));     // Manual
    Edit(lcr, 7, QStringLiteral("1000"));  // Hz
    Activate(lcr);
    Trigger("actStart");
    ASSERT_TRUE(Until([&] { return lcr->Data(), lcr->dataReady && lcr->state.blockCount >= 3; }));
    EXPECT_NEAR(Readings(lcr)[R::CapacitanceF], 100e-9, 2e-9);
    Trigger("actStop");

    const auto shown = [&](TMultiMeterForm *meter) {
        auto d = meter->Data();
        return meter->face.Reading();
    };
    const QString reading = shown(lcr);
    ASSERT_TRUE(reading.endsWith(QStringLiteral("nF"))) << reading.toStdString();
    auto *back = SaveAndOpen(QStringLiteral("measuring.ixm"), QStringLiteral("Lcr"));
    ASSERT_TRUE(back);
    EXPECT_EQ(shown(back), reading) << "the reading shown comes back";
    EXPECT_NEAR(Readings(back)[R::CapacitanceF], 100e-9, 2e-9);

    Activate(back);
    Trigger("actStart");
    ASSERT_TRUE(Until([&] { return back->Data(), back->dataReady && back->state.blockCount >= 3; }));
    LoopbackDut unplugged; // the jig unplugged: nothing comes back on either channel
    unplugged.gainDb = -200;
    SetLoopbackDut(unplugged);
    const int blocks = (back->Data(), back->state.blockCount);
    ASSERT_TRUE(Until([&] { return back->Data(), !back->dataReady && back->state.blockCount > blocks + 1; }));
    EXPECT_EQ(shown(back), QStringLiteral("WAITING..."));
    Trigger("actStop");
    const QString none = shown(back);
    EXPECT_NE(none, QStringLiteral("WAITING...")) << "a stopped meter waits for nothing";
    EXPECT_FALSE(none.endsWith(QStringLiteral("nF"))) << "the capacitance it no longer showed stays gone";
    EXPECT_TRUE(std::isnan(Readings(back)[R::CapacitanceF]));

    TMultiMeterForm *again = SaveAndOpen(QStringLiteral("waiting.ixm"), QStringLiteral("Lcr"));
    ASSERT_TRUE(again);
    EXPECT_EQ(shown(again), none);
    TResultNode root, cycle;
    EXPECT_EQ(again->ReportResult(&cycle, &root), -1);
    EXPECT_TRUE(again->resultJson.contains("\"Value\":null"));
}
