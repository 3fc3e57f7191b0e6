// The impulse-response instrument in the real main frame: made by its ribbon command, measured with
// Start through the loopback device, kept as a memory overlay, saved in a measurement set and read
// back with its response and overlay.
#include "Impulseframetest.h"
#include "Loopbackmodel.h"

#include "dsp/Impulseresponse.h"
#include "dsp/Impulsewav.h"
#include "dsp/Utilities.h"
#include "framework/Calstore.h"
#include "framework/Ixomessages.h"
#include "framework/Limits.h"
#include "instruments/impulse/Impulseinteraction.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QStatusBar>
#include <QtEndian>

#include <cmath>
#include <complex>
#include <cstring>
#include <numbers>
#include <string>
#include <tuple>
#include <utility>

#include <sys/resource.h>

namespace {

TEST_F(ImpulseFrame, RibbonMeasuresKeepsAnOverlayAndTheSetBringsItBack)
{
    ui->inputAnswers.push_back(QStringLiteral("Speaker"));
    Trigger("actImpulseResponse");
    TImpulseMeasureForm *f = Only();
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(frame->ActiveInstrument(), f);
    EXPECT_EQ(f->windowTitle(), QStringLiteral("Speaker - Impulse Response"));
    ASSERT_TRUE(Enabled("actStart"));

    Trigger("actStart");
    EXPECT_TRUE(f->IsRunning());
    EXPECT_TRUE(Enabled("actStop"));
    EXPECT_FALSE(Enabled("actDataProcess")) << "not while measuring";
    ASSERT_TRUE(WaitUntil([&] { return !f->IsRunning() && f->StatusText(0) == QStringLiteral("Idle"); }));
    ASSERT_TRUE(f->MeasurementValid());
    std::vector<float> measured;
    {
        auto d = f->Data();
        EXPECT_FLOAT_EQ(std::abs(d->impulseResponse[144]), 32767.0f);
        measured.assign(d->impulseResponse.begin(), d->impulseResponse.begin() + d->impulseLength);
        EXPECT_EQ(d->traceCount, 8191) << "bins 0 and 2 .. N/2: bin 1, at 2.9 Hz, lies below the sweep's start";
    }
    EXPECT_TRUE(frame->Mset.modified);
    EXPECT_TRUE(Enabled("actDataProcess"));

    ui->inputAnswers.push_back(QStringLiteral("First"));
    Trigger("actSetMeasurementasOverlay");
    EXPECT_EQ(f->MemoryCount(), 1);

    frame->Mset.saveMemoryData = 1;
    const QString file = dir.filePath(QStringLiteral("speaker.ixm"));
    ui->saveFileAnswers = {file};
    Trigger("actSaveas");
    ASSERT_TRUE(QFileInfo::exists(file));
    frame->CloseMeasurementSet();
    EXPECT_EQ(Only(), nullptr);

    ui->openFileAnswers = {file};
    Trigger("actOpen");
    TImpulseMeasureForm *g = Only();
    ASSERT_NE(g, nullptr);
    EXPECT_FALSE(g->IsRunning()) << "a read set starts nothing";
    EXPECT_EQ(g->MemoryCount(), 1);
    EXPECT_DOUBLE_EQ(g->settings.sampleRate, 48000);
    auto d = g->Data();
    ASSERT_EQ(d->impulseLength, 16384);
    EXPECT_EQ(std::vector<float>(d->impulseResponse.begin(), d->impulseResponse.begin() + 16384), measured);
    EXPECT_EQ(d->traceCount, 8192) << "the traces are made again from the stored spectrum";
    EXPECT_EQ(g->StepResponse().size(), 16384u);
}

// The ranges sheet refuses a minimum that is not below its maximum, as the analyzer's and the swept
// sine's do: the pair keeps its old values, the warning names it, the rest of the sheet is taken.
TEST_F(ImpulseFrame, RangesRefuseAMinimumAboveItsMaximum)
{
    ui->inputAnswers.push_back(QStringLiteral("Speaker"));
    Trigger("actImpulseResponse");
    TImpulseMeasureForm *f = Only();
    ASSERT_NE(f, nullptr);
    const double fMin = f->FrequencyMin, fMax = f->FrequencyMax, dbMin = f->dBMin, dbMax = f->dBMax;
    ASSERT_NE(f->settings.timeDomainYMin, -0.5);
    OnSheet(f, QStringLiteral("Ranges"), [&](TSubSetupForm *sheet) {
        ASSERT_EQ(sheet->PropertyValues.size(), 25);
        sheet->PropertyValues[6] = QStringLiteral("\"5000\"");  // Frequency Min. above Max.
        sheet->PropertyValues[7] = QStringLiteral("\"100\"");
        sheet->PropertyValues[9] = QStringLiteral("\"-0.5\"");  // Time Y Min.: below its maximum, taken
        sheet->PropertyValues[13] = QStringLiteral("\"-20\"");  // dBv/dBu Min. equal to Max.
        sheet->PropertyValues[14] = QStringLiteral("\"-20\"");
        sheet->btn_OkClick();
    });
    EXPECT_EQ(f->FrequencyMin, fMin);
    EXPECT_EQ(f->FrequencyMax, fMax);
    EXPECT_EQ(f->dBMin, dbMin);
    EXPECT_EQ(f->dBMax, dbMax);
    EXPECT_EQ(f->settings.timeDomainYMin, -0.5);
    EXPECT_EQ(LastCall().icon, IModalUi::Warning);
    EXPECT_EQ(LastCall().text, QStringLiteral("Warning!\n\"Frequency Min. [Hz]\" must be below \"Frequency Max. [Hz]\".\n"
                                              "\"dBv/dBu Min. [dB]\" must be below \"dBv/dBu Max. [dB]\".\n"
                                              "The previous values are kept."));
}

// "Time Max. [ms]" reaches to the end of the response the instrument holds, also when the rate
// chosen since for the next measurement makes that one shorter (16384 samples measured at 48 kHz,
// 341.3 ms, where 192 kHz gives 85.3 ms), and to the next one's end when that is the longer.
TEST_F(ImpulseFrame, TheTimeAxisReachesOverTheHeldResponse)
{
    ui->inputAnswers.push_back(QStringLiteral("Speaker"));
    Trigger("actImpulseResponse");
    TImpulseMeasureForm *f = Only();
    ASSERT_NE(f, nullptr);
    Trigger("actStart");
    ASSERT_TRUE(WaitUntil([&] { return !f->IsRunning() && f->StatusText(0) == QStringLiteral("Idle"); }));
    ASSERT_EQ(f->Data()->impulseLength, 16384);
    ChooseDeviceRate(f, 3);
    // Typed into the sheet's row, which holds a number to its range, then Ok.
    const auto typeTimeMax = [&](const QString &ms) {
        OnSheet(f, QStringLiteral("Ranges"), [&](TSubSetupForm *sheet) {
            TPropertyRow *row = sheet->ScrollBox1->Row(5);
            ASSERT_EQ(row->caption, QStringLiteral("Time Max. [ms]"));
            row->SetValueText(ms);
            row->CommitValue();
            sheet->btn_OkClick();
        });
        return f->settings.timeDomainXMax;
    };
    EXPECT_NEAR(typeTimeMax(QStringLiteral("300")), 0.3, 1e-9);
    EXPECT_NEAR(typeTimeMax(QStringLiteral("1000")), 16384 / 48000.0, 1e-6) << "the held response's end";
    TPropertyRow *fftSize = PropertyRow(QStringLiteral("FFT size"));
    ASSERT_NE(fftSize, nullptr);
    fftSize->SetValueText(QStringLiteral("3"));
    fftSize->CommitValue();
    ASSERT_EQ(f->settings.fftSizeIndex, 3);
    EXPECT_NEAR(typeTimeMax(QStringLiteral("1000")), 131072 / 192000.0, 1e-6) << "the next response's end";
}

// A WAV header of channels 32-bit integer channels at rate with a data chunk of dataBytes.
QByteArray WavHeader(quint32 channels, quint32 rate, quint32 dataBytes)
{
    QByteArray h(44, '\0');
    auto put32 = [&](int at, quint32 v) { qToLittleEndian(v, h.data() + at); };
    auto put16 = [&](int at, quint16 v) { qToLittleEndian(v, h.data() + at); };
    std::memcpy(h.data(), "RIFF", 4);
    put32(4, dataBytes + 36);
    std::memcpy(h.data() + 8, "WAVEfmt ", 8);
    put32(16, 16);
    put16(20, 1);
    put16(22, quint16(channels));
    put32(24, rate);
    put32(28, rate * channels * 4);
    put16(32, quint16(channels * 4));
    put16(34, 32);
    std::memcpy(h.data() + 36, "data", 4);
    put32(40, dataBytes);
    return h;
}

long PeakRssKiB()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// "Import IR" takes only what the instrument can measure with, says in plain words what it refuses
// and keeps the response it had; of a file of many channels it reads the one it keeps.
TEST_F(ImpulseFrame, ImportRefusesForeignRatesAndReadsOneChannelOfMany)
{
    ui->inputAnswers.push_back(QStringLiteral("Speaker"));
    Trigger("actImpulseResponse");
    TImpulseMeasureForm *f = Only();
    ASSERT_NE(f, nullptr);
    const auto import = [&](const QString &file) {
        ui->openFileAnswers = {file};
        TPropertyRow *row = PropertyRow(QStringLiteral("Import IR"));
        ASSERT_NE(row, nullptr);
        row->Activate();
    };
    const double rate = f->settings.sampleRate;
    const int length = f->Data()->impulseLength;
    for (const quint32 foreign : {1u, 22050u, 4294967295u}) {
        const QString name = QStringLiteral("rate%1.wav").arg(foreign);
        const QString file = WriteFile(name, WavHeader(1, foreign, 16) + QByteArray(16, '\1'));
        const size_t calls = ui->log.size();
        import(file);
        ASSERT_EQ(ui->log.size(), calls + 2) << "the open dialog and the message";
        const QString text = ui->log.back().text;
        EXPECT_TRUE(text.contains(QStringLiteral("%1 Hz").arg(foreign))) << text.toStdString();
        EXPECT_TRUE(text.contains(QStringLiteral("44100, 48000, 96000 or 192000 Hz"))) << text.toStdString();
        EXPECT_FALSE(text.contains(QStringLiteral("std::"))) << text.toStdString();
        EXPECT_EQ(f->Data()->impulseLength, length) << foreign;
        EXPECT_EQ(f->settings.sampleRate, rate);
    }

    // 32767 channels of 32768 frames: a 4 GiB file, sparse, of which the first channel is read.
    constexpr quint32 channels = 32767, frames = 32768, stride = channels * 4;
    const QString many = WriteFile(QStringLiteral("many.wav"), WavHeader(channels, 96000, frames * stride));
    {
        QFile file(many);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_TRUE(file.resize(44 + qint64(frames) * stride));
        for (const auto &[frameIndex, value] : {std::pair{0u, 100}, std::pair{1u, 101}, std::pair{frames - 1, -7}}) {
            char word[4];
            qToLittleEndian(qint32(value * 65536), word);
            ASSERT_TRUE(file.seek(44 + qint64(frameIndex) * stride));
            file.write(word, 4);
            ASSERT_TRUE(file.seek(44 + qint64(frameIndex) * stride + 4));
            file.write("\x7f\x7f\x7f\x7f", 4); // the second channel, never read into the response
        }
    }
    const long before = PeakRssKiB();
    import(many);
    EXPECT_LT(PeakRssKiB() - before, 256 * 1024) << "the kept channel is read, not the file";
    auto d = f->Data();
    ASSERT_EQ(d->impulseLength, int(frames));
    EXPECT_EQ(d->impulseResponse[0], 100.0f);
    EXPECT_EQ(d->impulseResponse[1], 101.0f);
    EXPECT_EQ(d->impulseResponse[2], 0.0f);
    EXPECT_EQ(d->impulseResponse[frames - 1], -7.0f);
    EXPECT_EQ(f->settings.sampleRate, 96000);
}

// "Export IR" to a name typed without ".wav" asks before it replaces the file that name grows to:
// No keeps the file and asks for another name, Yes replaces it with the response held.
TEST_F(ImpulseFrame, ExportAsksBeforeReplacingTheFileItsNameGrewTo)
{
    ui->inputAnswers.push_back(QStringLiteral("Speaker"));
    Trigger("actImpulseResponse");
    ASSERT_NE(Only(), nullptr);
    std::vector<float> response(1024, 0.0f);
    response[3] = 0.5f;
    response[4] = -0.25f;
    const QString source = dir.filePath(QStringLiteral("source.wav"));
    QString why;
    ASSERT_TRUE(WriteImpulseWav(source, response, 48000, 32, why)) << why.toStdString();
    ui->openFileAnswers = {source};
    TPropertyRow *import = PropertyRow(QStringLiteral("Import IR"));
    ASSERT_NE(import, nullptr);
    import->Activate();

    const QByteArray earlier("an earlier response");
    const QString target = WriteFile(QStringLiteral("speaker.wav"), earlier);
    const auto exportAs = [&](const QStringList &names, IModalUi::Button answer) {
        ui->log.clear();
        ui->saveFileAnswers.assign(names.begin(), names.end());
        ui->saveFilterAnswers = {1, 1};
        ui->messageBoxAnswers = {answer};
        TPropertyRow *row = PropertyRow(QStringLiteral("Export IR"));
        ASSERT_NE(row, nullptr);
        row->Activate();
    };
    const auto kinds = [&] {
        QStringList kinds;
        for (const TScriptedModalUi::Call &c : ui->log)
            kinds << (c.kind == TScriptedModalUi::Kind::MessageBox ? c.text : QStringLiteral("save dialog"));
        return kinds.join(QStringLiteral(" | ")).toStdString();
    };
    const std::string question = "speaker.wav already exists.\nDo you want to replace it?";

    exportAs({dir.filePath(QStringLiteral("speaker")), QString()}, IModalUi::No);
    EXPECT_EQ(kinds(), "save dialog | " + question + " | save dialog")
        << "No asks for another name; Cancel there ends the export";
    QFile file(target);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), earlier);
    file.close();

    exportAs({dir.filePath(QStringLiteral("speaker"))}, IModalUi::Yes);
    EXPECT_EQ(kinds(), "save dialog | " + question);
    impulsewav imported, exported;
    ASSERT_TRUE(ReadImpulseWav(source, imported, why)) << why.toStdString();
    ASSERT_TRUE(ReadImpulseWav(target, exported, why)) << why.toStdString();
    EXPECT_EQ(exported.response, imported.response) << "the response held replaced the file";
}

// The first response a new window measures is fitted into view when it does not lie within the level
// axis (the part the frequency axis shows, to multiples of 5); later ones keep the axis as it is set.
// The frequency plot's popup offers the same fit as "Autorange" (Ctrl+Y).
TEST_F(ImpulseFrame, TheFirstResultIsFittedIntoViewAndAutorangeFitsAgain)
{
    // New windows start from an axis the response cannot lie within.
    Config().WriteFloat(QStringLiteral("Impulse\\Ranges"), QStringLiteral("dBMin"), 200);
    Config().WriteFloat(QStringLiteral("Impulse\\Ranges"), QStringLiteral("dBMax"), 250);
    ui->inputAnswers.push_back(QStringLiteral("Fit"));
    Trigger("actImpulseResponse");
    TImpulseMeasureForm *f = Only();
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(f->Scaling, 1);
    ASSERT_EQ(f->dBMin, 200);
    const auto measure = [&] {
        Trigger("actStart");
        return WaitUntil([&] { return !f->IsRunning() && f->StatusText(0) == QStringLiteral("Idle"); });
    };
    const auto shown = [&] {
        std::pair<double, double> range{1e9, -1e9};
        auto d = f->Data();
        for (int i = 0; i <= d->traceCount; ++i) {
            const double x = d->traceX[std::size_t(i)], y = d->traceA[std::size_t(i)];
            if (x >= f->FrequencyMin && x <= f->FrequencyMax && std::isfinite(y))
                range = {std::min(range.first, y), std::max(range.second, y)};
        }
        return range;
    };
    ASSERT_TRUE(measure());
    auto [lo, hi] = shown();
    EXPECT_EQ(f->dBMin, std::floor(lo / 5) * 5);
    EXPECT_EQ(f->dBMax, std::ceil(hi / 5) * 5);

    f->dBMin = 200;
    f->dBMax = 250;
    ASSERT_TRUE(measure());
    EXPECT_EQ(f->dBMin, 200) << "only the first result is fitted";

    QAction *autorange = nullptr;
    for (QAction *a : f->actions())
        if (a->text() == QStringLiteral("Autorange"))
            autorange = a;
    ASSERT_NE(autorange, nullptr);
    EXPECT_EQ(autorange->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Y));
    autorange->trigger();
    std::tie(lo, hi) = shown();
    EXPECT_EQ(f->dBMin, std::floor(lo / 5) * 5);
    EXPECT_EQ(f->dBMax, std::ceil(hi / 5) * 5);
}

// The frequency plot's dBV is the level of the sine the microphone channel held when the sweep
// passed each frequency, as the meters read a sine: for the stimulus's amplitude A (its peak sample
// at 16 bits, floor(32767 x 10^(dBFS / 20)), as a sample word) through a device of response H,
// 20 log10(A |H(f)| sqrt(3/16)) - 85 dB plus the microphone channel's calibration, within 0.1 dB from
// 20 Hz to 20 kHz: at every rate the instrument offers, at each FFT size (sweep length), smoothed or
// not, with and without the input's calibration.
TEST_F(ImpulseFrame, TheFrequencyResponseReadsTheLevelTheMetersRead)
{
    const struct {
        int rateIndex;  // 44100, 48000, 96000, 192000
        int fftSize, smoothing;
        double dbfs;
        bool calibrated;
        double calibration;  // dB, channel A's level value
        const char *dut;
    } cases[] = {
        {1, 0, 0, 0, false, 0, "delay=24"},
        {1, 1, 0, -6, true, 2, "delay=24;lowpass=4000"},
        {0, 2, 5, -20, false, 0, "delay=100"},
        {2, 3, 0, 0, true, -4.5, "gain=-10"},
        {3, 0, 3, -6, false, 0, "delay=24"},
    };
    const double rates[] = {44100, 48000, 96000, 192000};
    int made = 0;
    for (const auto &c : cases) {
        const double rate = rates[c.rateIndex];
        SCOPED_TRACE(testing::Message() << rate << " Hz, FFT size " << c.fftSize << ", " << c.dut);
        const auto dut = ParseLoopbackDut(QString::fromLatin1(c.dut));
        ASSERT_TRUE(dut.has_value());
        SetLoopbackDut(*dut);
        Config config;
        config.WriteInteger(QStringLiteral("Devices"), QStringLiteral("SamplingFrequency"), c.rateIndex);
        const QString input = InputCalibrationSection(LoopbackDeviceName());
        config.WriteInteger(input, QStringLiteral("ChannelALevelCalibrationStatus"), c.calibrated ? 1 : 0);
        config.WriteFloat(input, QStringLiteral("ChannelALevelCalibrationValue"), c.calibrated ? c.calibration : 0.0);
        // Calibrated at the full record volume, which a calibrated input is then set to.
        config.WriteInteger(input, QStringLiteral("InputLevelCalibrationValue"), 65535);
        ui->inputAnswers.push_back(QStringLiteral("Level%1").arg(++made));
        Trigger("actImpulseResponse");
        auto *f = qobject_cast<TImpulseMeasureForm *>(frame->ActiveInstrument());
        ASSERT_NE(f, nullptr);
        f->settings.fftSizeIndex = c.fftSize;
        f->settings.smoothing = c.smoothing;
        f->outputLevelDbfs = c.dbfs;
        Trigger("actStart");
        ASSERT_TRUE(ServeUntil([&] { return !f->IsRunning() && f->StatusText(0) == QStringLiteral("Idle"); }));
        ASSERT_TRUE(f->MeasurementValid());
        const double amplitude = std::floor(32767 * std::pow(10.0, c.dbfs / 20)) * 65536 / 32767;
        const double level = 20 * std::log10(amplitude * std::sqrt(3.0 / 16)) - 85 + (c.calibrated ? c.calibration : 0.0);
        double worst = 0;
        int checked = 0;
        {
            auto d = f->Data();
            for (int i = 0; i <= d->traceCount; ++i) {
                const double x = d->traceX[std::size_t(i)];
                if (x < 20 || x > 20000)
                    continue;
                const std::complex<double> h = LoopbackDutResponse(x, *dut, rate);
                if (20 * std::log10(std::abs(h)) < -20)
                    continue;
                worst = std::max(worst, std::abs(d->traceA[std::size_t(i)] - (level + 20 * std::log10(std::abs(h)))));
                ++checked;
            }
        }
        EXPECT_GT(checked, 20);
        EXPECT_LT(worst, 0.1);
        f->close();
    }
}

// A device with a steep low end (a high pass) reads its own response from 15 Hz up, within
// 0.05 dB: the 3 ms kept before the main peak hold what the device made of the sweep's low band
// edge, and that is not read as part of the device's response.
TEST_F(ImpulseFrame, AHighPassDeviceReadsItsOwnResponseDownTo15Hz)
{
    const char *duts[] = {"delay=24;highpass=100", "delay=100;highpass=40"};
    int made = 0;
    for (const char *text : duts) {
        SCOPED_TRACE(text);
        const auto dut = ParseLoopbackDut(QString::fromLatin1(text));
        ASSERT_TRUE(dut.has_value());
        SetLoopbackDut(*dut);
        ui->inputAnswers.push_back(QStringLiteral("HighPass%1").arg(++made));
        Trigger("actImpulseResponse");
        auto *f = qobject_cast<TImpulseMeasureForm *>(frame->ActiveInstrument());
        ASSERT_NE(f, nullptr);
        f->settings.smoothing = 0;
        f->outputLevelDbfs = 0;
        Trigger("actStart");
        ASSERT_TRUE(ServeUntil([&] { return !f->IsRunning() && f->StatusText(0) == QStringLiteral("Idle"); }));
        ASSERT_TRUE(f->MeasurementValid());
        const double amplitude = 32767.0 * 65536 / 32767;
        const double level = 20 * std::log10(amplitude * std::sqrt(3.0 / 16)) - 85;
        double worst = 0, worstAt = 0;
        int checked = 0;
        {
            auto d = f->Data();
            for (int i = 0; i <= d->traceCount; ++i) {
                const double x = d->traceX[std::size_t(i)];
                if (x < 15 || x > 20000)
                    continue;
                const std::complex<double> h = LoopbackDutResponse(x, *dut, 48000);
                if (20 * std::log10(std::abs(h)) < -40)
                    continue;
                const double error = std::abs(d->traceA[std::size_t(i)] - (level + 20 * std::log10(std::abs(h))));
                if (error > worst)
                    worst = error, worstAt = x;
                ++checked;
            }
        }
        EXPECT_GT(checked, 1000);
        EXPECT_LT(worst, 0.05) << "at " << worstAt << " Hz";
        f->close();
    }
}

// Every point the frequency plot draws is the device's own response, within 0.2 dB where the device
// lies within 30 dB of its peak and within 1 dB down to 50 dB below it, at 44.1 kHz (where band
// passes read up to 2.6 dB off 47 dB down at their low end and 1 dB at their top end) as at 48 and
// 96 kHz. The whole frequency axis is drawn; where the recording's noise keeps an edge from being
// read that well, that edge is not drawn and the status bar says what is.
TEST_F(ImpulseFrame, EveryDrawnPointReadsTheDevicesResponse)
{
    const struct {
        int rateIndex;  // 44100, 48000, 96000
        const char *dut;
        bool edgesCut;
    } cases[] = {
        {0, "delay=24;highpass=250;lowpass=5000", false},
        {0, "delay=24;lowpass=4500", false},
        {1, "delay=24;highpass=150;lowpass=4000", false},
        {2, "delay=24;highpass=250;lowpass=5000", false},
        {0, "delay=24;highpass=250;lowpass=5000;noise=-70", true},
    };
    const double rates[] = {44100, 48000, 96000};
    int made = 0;
    for (const auto &c : cases) {
        const double rate = rates[c.rateIndex];
        SCOPED_TRACE(testing::Message() << c.dut << " at " << rate << " Hz");
        const auto dut = ParseLoopbackDut(QString::fromLatin1(c.dut));
        ASSERT_TRUE(dut.has_value());
        SetLoopbackDut(*dut);
        Config().WriteInteger(QStringLiteral("Devices"), QStringLiteral("SamplingFrequency"), c.rateIndex);
        ui->inputAnswers.push_back(QStringLiteral("Edges%1").arg(++made));
        Trigger("actImpulseResponse");
        auto *f = qobject_cast<TImpulseMeasureForm *>(frame->ActiveInstrument());
        ASSERT_NE(f, nullptr);
        f->outputLevelDbfs = 0;
        Trigger("actStart");
        ASSERT_TRUE(ServeUntil([&] { return !f->IsRunning() && f->StatusText(0) == QStringLiteral("Idle"); }));
        ASSERT_TRUE(f->MeasurementValid());
        const double level = 20 * std::log10(32767.0 * 65536 / 32767 * std::sqrt(3.0 / 16)) - 85;
        const auto deviceDb = [&](double x) { return 20 * std::log10(std::abs(LoopbackDutResponse(x, *dut, rate))); };
        double peak = -1e9;
        for (double x = 5; x < rate / 2; x *= 1.001)
            peak = std::max(peak, deviceDb(x));
        double worstNear = 0, worstFar = 0, lowest = 1e9, highest = 0;
        {
            auto d = f->Data();
            for (int i = 0; i <= d->traceCount; ++i) {
                const double x = d->traceX[std::size_t(i)];
                if (x < f->FrequencyMin || x > f->FrequencyMax)
                    continue;
                lowest = std::min(lowest, x);
                highest = std::max(highest, x);
                const double device = deviceDb(x), error = std::abs(d->traceA[std::size_t(i)] - (level + device));
                if (device >= peak - 30)
                    worstNear = std::max(worstNear, error);
                else if (device >= peak - 50)
                    worstFar = std::max(worstFar, error);
            }
        }
        EXPECT_LT(worstNear, 0.2);
        EXPECT_LT(worstFar, 1.0);
        const double bin = rate / 16384;
        if (c.edgesCut) {
            EXPECT_TRUE(lowest > f->FrequencyMin + bin || highest < f->FrequencyMax - bin) << lowest << " - " << highest;
            const auto [low, high] = f->ReadBand();
            EXPECT_TRUE(f->StatusText(2).startsWith(QStringLiteral(" Read %1 only").arg(FrequencySpanText(low, high))))
                << f->StatusText(2).toStdString();
        } else {
            EXPECT_LE(lowest, f->FrequencyMin + bin);
            EXPECT_GE(highest, f->FrequencyMax - bin);
            EXPECT_EQ(f->StatusText(2), QString());
        }
        f->close();
    }
}

// Resonances and notches read as the device's closed form at every point the frequency plot draws,
// within 0.2 dB where the device lies within 30 dB of its peak and within 1 dB down to 50 dB below
// it: a 30 Hz high pass of Q 3, whose ringing outlasts the shorter responses at the higher rates, a
// 1 kHz peak (Q 10, +9 dB), a 3 kHz notch (Q 8, -20 dB) and a 15 kHz low pass of Q 3 at 44.1 kHz, at
// every rate and FFT size. A smoothed point reads the mean of the device's power over its band.
// Where the response's length keeps the low end from being read that well it is not drawn, and the
// status bar says what is.
// One test a device, so that each stays well inside its time-out on a loaded machine.
class ImpulseResonanceFrame : public ImpulseFrame, public testing::WithParamInterface<const char *>
{
};

TEST_P(ImpulseResonanceFrame, ReadsAsTheDeviceAtEveryRateAndLength)
{
    const struct {
        const char *dut;
        int rateIndex;  // 44100, 48000, 96000, 192000
        int fftSize, smoothing;
    } cases[] = {
        {"delay=24;highpass=30,3", 3, 0, 0}, {"delay=24;highpass=30,3", 3, 1, 0}, {"delay=24;highpass=30,3", 2, 0, 0},
        {"delay=24;highpass=30,3", 2, 2, 0}, {"delay=24;highpass=30,3", 1, 1, 0}, {"delay=24;highpass=30,3", 0, 3, 0},
        {"delay=24;highpass=30,3", 1, 0, 5}, {"delay=24;highpass=30,3", 3, 2, 2}, {"delay=24;peak=1000,10,9", 0, 0, 0},
        {"delay=24;peak=1000,10,9", 1, 1, 0}, {"delay=24;peak=1000,10,9", 2, 2, 0}, {"delay=24;peak=1000,10,9", 3, 3, 0},
        {"delay=24;peak=1000,10,9", 3, 0, 1}, {"delay=24;peak=3000,8,-20", 0, 1, 0}, {"delay=24;peak=3000,8,-20", 1, 0, 0},
        {"delay=24;peak=3000,8,-20", 2, 3, 0}, {"delay=24;peak=3000,8,-20", 3, 2, 0}, {"delay=24;peak=3000,8,-20", 1, 2, 5},
        {"delay=24;lowpass=15000,3", 0, 0, 0}, {"delay=24;lowpass=15000,3", 0, 1, 0}, {"delay=24;lowpass=15000,3", 0, 2, 0},
        {"delay=24;lowpass=15000,3", 0, 3, 0}, {"delay=24;lowpass=15000,3", 0, 0, 5},
    };
    const double rates[] = {44100, 48000, 96000, 192000};
    const int bands[] = {0, 48, 24, 12, 6, 3};
    // -12 dBFS: the resonances rise 9.5 dB above the pass band.
    const double dbfs = -12, level = 20 * std::log10(std::floor(32767 * std::pow(10.0, dbfs / 20)) * 65536 / 32767 *
                                                      std::sqrt(3.0 / 16)) - 85;
    int made = 0;
    for (const auto &c : cases) {
        if (std::strcmp(c.dut, GetParam()) != 0)
            continue;
        const double rate = rates[c.rateIndex];
        SCOPED_TRACE(testing::Message() << c.dut << " at " << rate << " Hz, FFT size " << c.fftSize << ", smoothing "
                                        << c.smoothing);
        const auto dut = ParseLoopbackDut(QString::fromLatin1(c.dut));
        ASSERT_TRUE(dut.has_value());
        SetLoopbackDut(*dut);
        Config().WriteInteger(QStringLiteral("Devices"), QStringLiteral("SamplingFrequency"), c.rateIndex);
        ui->inputAnswers.push_back(QStringLiteral("Resonance%1").arg(++made));
        Trigger("actImpulseResponse");
        auto *f = qobject_cast<TImpulseMeasureForm *>(frame->ActiveInstrument());
        ASSERT_NE(f, nullptr);
        f->settings.fftSizeIndex = c.fftSize;
        f->settings.smoothing = c.smoothing;
        f->outputLevelDbfs = float(dbfs);
        Trigger("actStart");
        ASSERT_TRUE(ServeUntil([&] { return !f->IsRunning() && f->StatusText(0) == QStringLiteral("Idle"); }));
        ASSERT_TRUE(f->MeasurementValid());
        // The device's power in dB at x, or its mean over the band of a smoothed point there.
        const double r = c.smoothing > 0 ? std::pow(2.0, 1.0 / (2 * bands[c.smoothing])) : 1;
        const auto deviceDb = [&](double x) {
            if (c.smoothing == 0)
                return 20 * std::log10(std::abs(LoopbackDutResponse(x, *dut, rate)));
            const double lo = x / r, hi = std::min(x * r, rate / 2);
            double sum = 0;
            for (int j = 0; j < 200; ++j)
                sum += std::norm(LoopbackDutResponse(lo + (hi - lo) * (j + 0.5) / 200, *dut, rate));
            return 10 * std::log10(sum / 200);
        };
        double peak = -1e9;
        for (double x = 1; x < rate / 2; x *= 1.0005)
            peak = std::max(peak, 20 * std::log10(std::abs(LoopbackDutResponse(x, *dut, rate))));
        double worstNear = 0, worstFar = 0, atNear = 0, atFar = 0, lowest = 1e9;
        int shown = 0;
        {
            auto d = f->Data();
            for (int i = 0; i <= d->traceCount; ++i) {
                const double x = d->traceX[std::size_t(i)];
                if (!(x > 0))
                    continue;
                lowest = std::min(lowest, x);
                shown += x >= f->FrequencyMin && x <= f->FrequencyMax;
                const double device = deviceDb(x), error = std::abs(d->traceA[std::size_t(i)] - (level + device));
                if (device >= peak - 30 && error > worstNear)
                    worstNear = error, atNear = x;
                else if (device < peak - 30 && device >= peak - 50 && error > worstFar)
                    worstFar = error, atFar = x;
            }
        }
        EXPECT_GT(shown, 20);
        EXPECT_LT(worstNear, 0.2) << "at " << atNear << " Hz";
        EXPECT_LT(worstFar, 1.0) << "at " << atFar << " Hz";
        // The note names the band read where the plot's axis reaches below it.
        const auto [low, high] = f->ReadBand();
        if (low - rate / ImpulseLength(c.fftSize) >= f->FrequencyMin) {
            EXPECT_GT(lowest, f->FrequencyMin);
            EXPECT_TRUE(f->StatusText(2).startsWith(QStringLiteral(" Read %1 only").arg(FrequencySpanText(low, high))))
                << f->StatusText(2).toStdString();
        }
        f->close();
    }
    EXPECT_GT(made, 0) << "no case for " << GetParam();
}

INSTANTIATE_TEST_SUITE_P(Devices, ImpulseResonanceFrame,
                         testing::Values("delay=24;highpass=30,3", "delay=24;peak=1000,10,9",
                                         "delay=24;peak=3000,8,-20", "delay=24;lowpass=15000,3"));

// The lead-in correction is worked out once with the measurement; every later window reads the
// device with it. A window dragged to start 60 samples in (the main peak lies at 144), whose start
// loses more of the lead-in, reads a high pass within 0.05 dB from 15 Hz up as the whole response
// does. An instrument that held an imported response whose lead-in was still being worked out takes
// its Linked source's response and lead-in, and what was worked out for the imported one never
// lands on it: its own window reset still reads the high pass.
TEST_F(ImpulseFrame, TheLeadInOfTheMeasurementServesEveryLaterWindow)
{
    const auto dut = ParseLoopbackDut(QStringLiteral("delay=24;highpass=100"));
    ASSERT_TRUE(dut.has_value());
    SetLoopbackDut(*dut);
    const double level = 20 * std::log10(32767.0 * 65536 / 32767 * std::sqrt(3.0 / 16)) - 85;
    const auto worstFrom15Hz = [&](TImpulseMeasureForm *f) {
        double worst = 0;
        auto d = f->Data();
        for (int i = 0; i <= d->traceCount; ++i) {
            const double x = d->traceX[std::size_t(i)], device = 20 * std::log10(std::abs(LoopbackDutResponse(x, *dut, 48000)));
            if (x >= 15 && x <= 20000 && device >= -40)
                worst = std::max(worst, std::abs(d->traceA[std::size_t(i)] - (level + device)));
        }
        return worst;
    };
    ui->inputAnswers.push_back(QStringLiteral("Source"));
    Trigger("actImpulseResponse");
    auto *source = qobject_cast<TImpulseMeasureForm *>(frame->ActiveInstrument());
    ASSERT_NE(source, nullptr);
    source->outputLevelDbfs = 0;
    source->settings.showTimeDomain = 1;
    source->UpdateSettings(0, 1);
    Trigger("actStart");
    ASSERT_TRUE(ServeUntil([&] { return !source->IsRunning() && source->StatusText(0) == QStringLiteral("Idle"); }));
    ASSERT_TRUE(source->LeadInWorkedOut());

    // The first 10 ms shown; the window's start taken to the mouse with Ctrl, its end kept.
    source->settings.timeDomainXMax = 0.01;
    source->RepaintTimePlot();
    TImpulseInteraction *in = source->interaction;
    in->tdm_TimewindowcursorClick();
    in->tdm_ResettimewindowClick();
    const int x = source->timePlotLeft + source->timePlotWidth / 8, y = source->timePlotTop + 10;
    in->TimeDataPaintBoxMouseDown(Qt::LeftButton, Qt::ControlModifier, x, y);
    in->TimeDataPaintBoxMouseUp(Qt::LeftButton, {}, x, y);
    EXPECT_GT(source->settings.timeWindowStart, 40);
    EXPECT_LT(source->settings.timeWindowStart, 144);
    EXPECT_EQ(source->settings.timeWindowEnd, 16384);
    EXPECT_LT(worstFrom15Hz(source), 0.05);

    // A unit impulse imported into the Linked one: the lead-in of that is being worked out when the
    // source's response replaces it.
    const QString impulse = dir.filePath(QStringLiteral("impulse.wav"));
    std::vector<float> unit(16384, 0.0f);
    unit[144] = 32767;
    QString why;
    ASSERT_TRUE(WriteImpulseWav(impulse, unit, 48000, 32, why)) << why.toStdString();
    ui->inputAnswers.push_back(QStringLiteral("Linked"));
    Trigger("actImpulseResponse");
    auto *linked = qobject_cast<TImpulseMeasureForm *>(frame->ActiveInstrument());
    ASSERT_NE(linked, nullptr);
    linked->StartMode = 2;
    linked->linkedName = QStringLiteral("Source");
    ui->openFileAnswers = {impulse};
    linked->SetImportImpulse(linked);
    ASSERT_TRUE(linked->WorkingOutLeadIn());
    linked->HandleSourceFinished(qintptr(source->Handle()));
    ASSERT_TRUE(ServeUntil([&] { return !linked->WorkingOutLeadIn(); }));
    ASSERT_TRUE(linked->LeadInWorkedOut());
    linked->settings.timeWindowStart = 60;
    linked->settings.timeWindowEnd = 16384;
    linked->interaction->RecomputeWindow();
    EXPECT_LT(worstFrom15Hz(linked), 0.05);
}

// The delay row shows the delay in use as soon as a measurement has found it: a new window has none
// set (0) and its first deconvolution keeps 3 ms before the main peak.
TEST_F(ImpulseFrame, TheDelayRowShowsTheDelayInUse)
{
    ui->inputAnswers.push_back(QStringLiteral("Speaker"));
    Trigger("actImpulseResponse");
    TImpulseMeasureForm *f = Only();
    ASSERT_NE(f, nullptr);
    TPropertyRow *row = PropertyRow(QStringLiteral("Impulse delay [ms]"));
    ASSERT_NE(row, nullptr);
    ASSERT_NE(row->PropText, nullptr);
    EXPECT_EQ(TextToFloat(row->PropText->text()), 0.0);
    Trigger("actStart");
    ASSERT_TRUE(WaitUntil([&] { return !f->IsRunning() && f->StatusText(0) == QStringLiteral("Idle"); }));
    ASSERT_GT(f->settings.impulseDelay, 0);
    row = PropertyRow(QStringLiteral("Impulse delay [ms]"));
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(TextToFloat(row->PropText->text()), f->settings.impulseDelay * 1000);
    EXPECT_EQ(TextToFloat(row->PropText->text()), 3.0);
}

// A window saved in a set before it measured comes back as a new one and fits its first response;
// an axis the user set in the ranges sheet before the first response stays.
TEST_F(ImpulseFrame, AReopenedWindowFitsItsFirstResultAndTheUsersAxisStays)
{
    // Close All, the changes given up.
    const auto CloseAll = [&] {
        if (frame->Mset.modified)
            ui->messageBoxAnswers.push_back(IModalUi::No);
        Trigger("actCloseAll");
    };
    Config().WriteFloat(QStringLiteral("Impulse\\Ranges"), QStringLiteral("dBMin"), 200);
    Config().WriteFloat(QStringLiteral("Impulse\\Ranges"), QStringLiteral("dBMax"), 250);
    const auto measure = [&](TImpulseMeasureForm *f) {
        Trigger("actStart");
        return WaitUntil([&] { return !f->IsRunning() && f->StatusText(0) == QStringLiteral("Idle"); });
    };
    ui->inputAnswers.push_back(QStringLiteral("Untitled"));
    Trigger("actNew");
    ui->inputAnswers.push_back(QStringLiteral("Speaker"));
    Trigger("actImpulseResponse");
    ASSERT_NE(Only(), nullptr);
    const QString file = dir.filePath(QStringLiteral("impulse.ixm"));
    ui->saveFileAnswers.push_back(file);
    Trigger("actSaveas");
    CloseAll();
    ui->openFileAnswers.push_back(file);
    Trigger("actOpen");
    TImpulseMeasureForm *f = Only();
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->dBMin, 200);
    ASSERT_TRUE(measure(f));
    EXPECT_LT(f->dBMax, 200) << "the reopened window's first response is fitted into view";

    CloseAll();
    ui->inputAnswers.push_back(QStringLiteral("Untitled"));
    Trigger("actNew");
    ui->inputAnswers.push_back(QStringLiteral("Mine"));
    Trigger("actImpulseResponse");
    f = Only();
    ASSERT_NE(f, nullptr);
    OnSheet(f, QStringLiteral("Ranges"), [&](TSubSetupForm *sheet) {
        sheet->PropertyValues[13] = QStringLiteral("\"210\"");
        sheet->PropertyValues[14] = QStringLiteral("\"260\"");
        sheet->btn_OkClick();
    });
    ASSERT_EQ(f->dBMin, 210);
    ASSERT_TRUE(measure(f));
    EXPECT_EQ(f->dBMin, 210) << "the user's axis";
    EXPECT_EQ(f->dBMax, 260);
}

// The largest distances (dB) of the points the frequency plot draws from the device's closed form
// at the level a device of 0 dB reads (a smoothed point: the device's mean power over the point's
// band), where the device lies within 30 dB of its peak (near) and down to 50 dB below it (far).
struct drawnerror {
    double near = 0, far = 0, atNear = 0, atFar = 0;
    int drawn = 0;
    double lowest = 1e9;
};
drawnerror DrawnError(TImpulseMeasureForm &f, const LoopbackDut &dut, double rate, double level)
{
    const int bands[] = {0, 48, 24, 12, 6, 3};
    const int smoothing = std::clamp(f.settings.smoothing, 0, 5);
    const double r = smoothing > 0 ? std::pow(2.0, 1.0 / (2 * bands[smoothing])) : 1;
    const auto deviceDb = [&](double x) {
        if (smoothing == 0)
            return 20 * std::log10(std::abs(LoopbackDutResponse(x, dut, rate)));
        const double lo = x / r, hi = std::min(x * r, rate / 2);
        double sum = 0;
        for (int j = 0; j < 200; ++j)
            sum += std::norm(LoopbackDutResponse(lo + (hi - lo) * (j + 0.5) / 200, dut, rate));
        return 10 * std::log10(sum / 200);
    };
    double peak = -1e9;
    for (double x = 1; x < rate / 2; x *= 1.0005)
        peak = std::max(peak, 20 * std::log10(std::abs(LoopbackDutResponse(x, dut, rate))));
    drawnerror e;
    auto d = f.Data();
    for (int i = 0; i <= d->traceCount; ++i) {
        const double x = d->traceX[std::size_t(i)];
        if (!(x > 0))
            continue;
        e.lowest = std::min(e.lowest, x);
        const double device = deviceDb(x), error = std::abs(d->traceA[std::size_t(i)] - (level + device));
        if (device >= peak - 30 && error > e.near)
            e.near = error, e.atNear = x;
        else if (device < peak - 30 && device >= peak - 50 && error > e.far)
            e.far = error, e.atFar = x;
        ++e.drawn;
    }
    return e;
}

// The tooltip of the status bar's note.
QString NoteTip(TImpulseMeasureForm &f)
{
    const QString note = f.StatusText(2);
    for (const QLabel *panel : f.StatusBar1->findChildren<QLabel *>())
        if (!note.isEmpty() && panel->text() == note)
            return panel->toolTip();
    return {};
}

// One window measures the 30 Hz high pass of Q 3 at 16K and again at 32K, 64K and 128K, as a user
// who read the note of the 16K response does: each longer response is read whole (the window of
// the 16K response, its whole length, grows with it), and every point the plot draws reads the
// device within 0.2 dB where it lies within 30 dB of its peak and within 1 dB down to 50 dB below,
// unsmoothed and smoothed to 1/12 and 1/3 octave. Where the response's length keeps the low end
// from being read so, the status bar says from where it reads and why, and its tooltip promises a
// longer FFT size only where there is one, and the next size then reads further down.
class ImpulseFrameAtEveryRate : public ImpulseFrame, public testing::WithParamInterface<int>
{
};

TEST_P(ImpulseFrameAtEveryRate, ALongerFftSizeReadsItsWholeResponse)
{
    const double rates[] = {44100, 48000, 96000, 192000};
    const int rateIndex = GetParam();
    const double rate = rates[rateIndex];
    const auto dut = ParseLoopbackDut(QStringLiteral("gain=-14;highpass=30,3"));
    ASSERT_TRUE(dut.has_value());
    SetLoopbackDut(*dut);
    Config().WriteInteger(QStringLiteral("Devices"), QStringLiteral("SamplingFrequency"), rateIndex);
    ui->inputAnswers.push_back(QStringLiteral("Sizes"));
    Trigger("actImpulseResponse");
    auto *f = qobject_cast<TImpulseMeasureForm *>(frame->ActiveInstrument());
    ASSERT_NE(f, nullptr);
    f->outputLevelDbfs = 0;
    const double level = 20 * std::log10(32767.0 * 65536 / 32767 * std::sqrt(3.0 / 16)) - 85;
    double lastLow = 0;
    bool promised = false;
    for (int index = 0; index < 4; ++index) {
        const int n = ImpulseLength(index);
        SCOPED_TRACE(testing::Message() << rate << " Hz, FFT size " << n);
        f->settings.fftSizeIndex = index;
        f->settings.smoothing = 0;
        Trigger("actStart");
        ASSERT_TRUE(ServeUntil([&] { return !f->IsRunning() && f->StatusText(0) == QStringLiteral("Idle"); }));
        ASSERT_TRUE(f->MeasurementValid());
        EXPECT_EQ(f->settings.timeWindowStart, 0);
        EXPECT_EQ(f->settings.timeWindowEnd, n);
        const auto [low, high] = f->ReadBand();
        ASSERT_LT(low, high);
        if (promised) {
            EXPECT_LT(low, lastLow) << "the tooltip said a longer FFT size reads further";
        }
        const QString note = f->StatusText(2), tip = NoteTip(*f);
        if (low - rate / n >= f->FrequencyMin) {
            EXPECT_EQ(note.toStdString(),
                      QStringLiteral(" Read %1 only: beyond it the response's length would put the curve off")
                          .arg(FrequencySpanText(low, high))
                          .toStdString());
            EXPECT_EQ(tip.contains(QStringLiteral("longer FFT size")), index < 3) << tip.toStdString();
        } else {
            EXPECT_EQ(note.toStdString(), "");
        }
        promised = tip.contains(QStringLiteral("longer FFT size"));
        lastLow = low;
        for (const int smoothing : {0, 3, 5}) {
            SCOPED_TRACE(testing::Message() << "smoothing " << smoothing);
            f->settings.smoothing = smoothing;
            f->UpdateSettings(1, 0);
            const drawnerror e = DrawnError(*f, *dut, rate, level);
            EXPECT_GT(e.drawn, 20);
            EXPECT_GE(e.lowest, low * (1 - 1e-6));
            EXPECT_LT(e.near, 0.2) << "at " << e.atNear << " Hz";
            EXPECT_LT(e.far, 1.0) << "at " << e.atFar << " Hz";
        }
    }
    f->close();
}

std::string RateName(const testing::TestParamInfo<int> &info)
{
    const char *const names[] = {"44100Hz", "48000Hz", "96000Hz", "192000Hz"};
    return names[info.param];
}
INSTANTIATE_TEST_SUITE_P(, ImpulseFrameAtEveryRate, testing::Values(0, 1, 2, 3), RateName);

// The note names what kept the plot from reading further, and its tooltip says only what would
// read further: a band pass in noise at 48 kHz (the noise; a louder stimulus or a longer FFT size
// at 16K, no longer FFT size at 128K, the longest), and a low pass at 32K on an axis up to half the
// rate, whose top bins the sweep's edge leaves unread at every size.
TEST_F(ImpulseFrame, TheNoteOnlyPromisesWhatReadsFurther)
{
    const struct {
        const char *dut;
        int fftSize;
        double frequencyMax;
        const char *cause;
        bool longer;  // the tooltip names a longer FFT size
    } cases[] = {
        {"delay=24;highpass=250;lowpass=5000;noise=-70", 0, 20000, "the noise", true},
        {"delay=24;highpass=250;lowpass=5000;noise=-70", 3, 20000, "the noise", false},
        {"delay=24;lowpass=4000", 1, 24000, "the sweep's edge", false},
    };
    int made = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.dut << ", FFT size " << c.fftSize);
        const auto dut = ParseLoopbackDut(QString::fromLatin1(c.dut));
        ASSERT_TRUE(dut.has_value());
        SetLoopbackDut(*dut);
        ui->inputAnswers.push_back(QStringLiteral("Note%1").arg(++made));
        Trigger("actImpulseResponse");
        auto *f = qobject_cast<TImpulseMeasureForm *>(frame->ActiveInstrument());
        ASSERT_NE(f, nullptr);
        f->settings.fftSizeIndex = c.fftSize;
        f->FrequencyMax = c.frequencyMax;
        f->outputLevelDbfs = 0;
        Trigger("actStart");
        ASSERT_TRUE(ServeUntil([&] { return !f->IsRunning() && f->StatusText(0) == QStringLiteral("Idle"); }));
        ASSERT_TRUE(f->MeasurementValid());
        const auto [low, high] = f->ReadBand();
        const QString note = f->StatusText(2), tip = NoteTip(*f);
        EXPECT_TRUE(note.startsWith(QStringLiteral(" Read %1 only: beyond it ").arg(FrequencySpanText(low, high))))
            << note.toStdString();
        EXPECT_TRUE(note.contains(QString::fromUtf8(c.cause))) << note.toStdString();
        EXPECT_EQ(tip.contains(QStringLiteral("longer FFT size")), c.longer) << tip.toStdString();
        f->close();
    }
}

}  // namespace

