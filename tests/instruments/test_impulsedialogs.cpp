// The impulse-response window's sheets, delay calculator and files: appearance, ranges and
// correction sheets, the distance of the microphone, the stimulus saved as WAV and MP3, and the
// impulse response exported and imported.
#include "test_analyzerhelpers.h"

#include "dsp/Impulsewav.h"
#include "dsp/Wavfile.h"
#include "framework/Propertyvalueline.h"
#include "framework/Seqmsgbox_frm.h"
#include "framework/Subsetup_frm.h"
#include "instruments/impulse/Impmeasure_frm.h"
#include "instruments/impulse/Impulsesheets.h"
#include "platform/Lamelibrary.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QTimer>

#include <cmath>
#include <optional>

namespace {

// Fixture for the window's modal sheets and boxes. A call such as SetRanges returns only when its
// sheet is closed, so a test first queues what to do with OnSheet or AnswerInput, then makes the
// call, then checks the results. Temporary files go to a folder of the test's own, so that
// leftovers can be counted.
class ImpulseDialogs : public AnalyzerTest
{
protected:
    void SetUp() override
    {
        AnalyzerTest::SetUp();
        temp = dir.filePath(QStringLiteral("tmp"));
        // The folder must exist before TMPDIR names it, or a temporary file could not be created
        // there.
        ASSERT_TRUE(QDir().mkpath(temp));
        // The old value is kept because the environment belongs to the whole process; TearDown
        // puts it back for the tests that follow.
        previousTemp = qgetenv("TMPDIR");
        qputenv("TMPDIR", temp.toLocal8Bit());
        Config().WriteInteger(QStringLiteral("MainOptions"), QStringLiteral("AudioDeviceCalibrationWarning"), 0);
    }
    void TearDown() override
    {
        // The base class is torn down while TMPDIR still names the test's folder, so files it may
        // touch on the way out stay there too.
        AnalyzerTest::TearDown();
        qputenv("TMPDIR", previousTemp);
    }

    TImpulseMeasureForm *MakeImpulse()
    {
        auto *f = new TImpulseMeasureForm(frame.get(), nullptr, 2, 0, QStringLiteral("Impulse1"), &set);
        f->StartMode = 0;
        // This level is the reference for the level test at the end: -6 dBFS is a peak of about
        // 16422 out of 32767.
        f->outputLevelDbfs = -6;
        return f;
    }

    // Runs one measurement to its end. A failed ASSERT in here leaves only this helper; the
    // calling test goes on.
    void Measure(TImpulseMeasureForm *f)
    {
        Perform(f->Handle(), WM_INSTRUMENT_START, 0, 0);
        ASSERT_TRUE(WaitUntil([&] { return !f->IsRunning() && f->StatusText(0) == QStringLiteral("Idle"); }));
        ASSERT_TRUE(f->MeasurementValid());
    }

    // Runs step on the sheet the form opens, once it shows.
    template <class Step> static void OnSheet(TImpulseMeasureForm *f, Step step)
    {
        // The zero timer fires once an event loop runs, which is the loop of the sheet opened by
        // the caller's next call; hence OnSheet has to come first. The step is copied, but what it
        // captures by reference must live until that call returns. With the form as context, the
        // timer is dropped if the form goes away.
        QTimer::singleShot(0, f, [f, step] {
            auto *sheet = qobject_cast<TSubSetupForm *>(f->subSetupForm.data());
            ASSERT_NE(sheet, nullptr);
            step(sheet);
        });
    }

    // Answers the next input box: keeps the text it proposed, then types answer and confirms
    // (nullopt: cancels).
    static void AnswerInput(std::optional<QString> answer, QString *proposed)
    {
        // Queue this before the call that opens the box; proposed is written from the timer and
        // must still exist then. The box is searched among the top-level widgets, and hidden ones
        // are passed over.
        QTimer::singleShot(0, [answer, proposed] {
            for (QWidget *w : QApplication::topLevelWidgets())
                if (auto *box = qobject_cast<TSequenceMessageBox *>(w); box && box->isVisible()) {
                    *proposed = box->input_edit->text();
                    // An empty string and nullopt differ: the first clears the field and confirms,
                    // the second cancels.
                    if (answer) {
                        box->input_edit->setText(*answer);
                        box->accept();
                    } else {
                        box->reject();
                    }
                    return;
                }
        });
    }

    // Counts plain files directly in the folder; subfolders and hidden files are not included.
    int Leftovers() const { return int(QDir(temp).entryList(QDir::Files).size()); }

    QString temp;
    QByteArray previousTemp;
};

TEST_F(ImpulseDialogs, AppearanceAndRangesSheetsApplyWhatIsConfirmed)
{
    TImpulseMeasureForm *f = MakeImpulse();
    OnSheet(f, [](TSubSetupForm *sheet) {
        // The size is asserted first because the lines below address rows by fixed number.
        ASSERT_EQ(sheet->PropertyRows.size(), 33);
        EXPECT_EQ(sheet->windowTitle(), QStringLiteral("Appearance"));
        EXPECT_EQ(sheet->PropertyRows[13], QStringLiteral("\"Title Font\",10,0,1,0"));
        EXPECT_EQ(sheet->PropertyValues[13], QStringLiteral("\"Arial\",0,12"));
        EXPECT_EQ(sheet->PropertyRows[22], QStringLiteral("\"Magnitude Line Size\",12,0,1,0,0,1"));
        EXPECT_EQ(sheet->PropertyRows[32], QStringLiteral("\"\",17,0,1"));
        // An edit that Close must drop: were it applied, the frame colour would no longer be the
        // grey checked after the call.
        sheet->PropertyValues[1] = QStringLiteral("255");
        sheet->btn_CloseClick();
    });
    f->SetAppearance(f);
    EXPECT_EQ(f->settings.FrameColor, RgbColor(200, 200, 200)) << "Close applies nothing";
    EXPECT_TRUE(f->subSetupForm.isNull());

    // Has to be noted inside the step, since the sheet is gone by the time SetAppearance returns.
    bool openAfterApply = false;
    OnSheet(f, [&](TSubSetupForm *sheet) {
        // One row carries three settings: the font's name, its style and its size, checked
        // separately below.
        sheet->PropertyValues[13] = QStringLiteral("\"Courier\",3,14");
        sheet->PropertyValues[21] = QStringLiteral("255");
        sheet->PropertyValues[23] = QStringLiteral("2");
        sheet->btn_ApplyClick();
        openAfterApply = sheet->isVisible();
        sheet->btn_CloseClick();
    });
    f->SetAppearance(f);
    EXPECT_TRUE(openAfterApply) << "Apply leaves the sheet open";
    EXPECT_EQ(f->settings.TitleFontName, QStringLiteral("Courier"));
    EXPECT_EQ(f->settings.TitleFontStyle, 3) << "bold and italic";
    EXPECT_EQ(f->settings.TitleFontSize, 14);
    EXPECT_EQ(f->settings.MagnitudeLineColor, 255);
    EXPECT_EQ(f->settings.MagnitudeLineStyle, 2);

    // 64K at 44100 Hz: the time axis may reach 65536 / 44100 s.
    f->sampleRateIndex = 0;
    // With these two indices the largest time is 65536 / 44100 = 1.486 s, which the row gives in
    // milliseconds as 1486.08.
    f->settings.fftSizeIndex = 2;
    // Taken before the sheet opens, to show that the refused entry in row 13 changed nothing.
    const double dbMin = f->dBMin;
    OnSheet(f, [](TSubSetupForm *sheet) {
        ASSERT_EQ(sheet->PropertyRows.size(), 25);
        const QStringList fields = SplitCommaText(sheet->PropertyRows[5]);
        ASSERT_EQ(fields.size(), 8);
        // The eighth field of the row is the upper limit. A text that is no number becomes 0 and
        // fails the comparison.
        EXPECT_NEAR(TextToFloat(fields[7]).value_or(0), 65536 / 44100.0 * 1000, 1e-9);
        EXPECT_EQ(sheet->PropertyValues[5], QStringLiteral("\"300\""));
        // The rows are in milliseconds and the settings in seconds: 150 is stored as 0.15, and the
        // untouched 300 stays 0.3.
        sheet->PropertyValues[4] = QStringLiteral("\"150\"");
        sheet->PropertyValues[13] = QStringLiteral("\"10\"");  // above its maximum: refused
        // The last field is the chosen position counted from 0, so 3 picks 0.01 and arrives as
        // OhmLogMin 3.
        sheet->PropertyValues[20] = QStringLiteral("10,1,0.1,0.01,3");
        sheet->btn_OkClick();
        EXPECT_TRUE(sheet->isVisible()) << "a refused entry keeps the sheet open";
        // Needed after the refused OK: the sheet is still open, and SetRanges would not return.
        // The valid entries have been taken all the same, as the checks below show.
        sheet->btn_CloseClick();
    });
    f->SetRanges(f);
    EXPECT_DOUBLE_EQ(f->settings.timeDomainXMin, 0.15);
    EXPECT_DOUBLE_EQ(f->settings.timeDomainXMax, 0.3);
    EXPECT_EQ(f->dBMin, dbMin) << "the pair keeps its values";
    EXPECT_EQ(f->dBMax, 0);
    EXPECT_EQ(f->OhmLogMin, 3);
}

TEST_F(ImpulseDialogs, CorrectionSheetClosesOnApplyAndChecksTheFile)
{
    TImpulseMeasureForm *f = MakeImpulse();
    const QString bad = dir.filePath(QStringLiteral("mic.txt"));
    {
        QFile file(bad);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // The file can be opened and read, so the error expected below comes from its content:
        // words stand where numbers belong.
        file.write("frequency;level\nnot;numbers\n");
    }
    bool closed = false;
    OnSheet(f, [&](TSubSetupForm *sheet) {
        EXPECT_EQ(sheet->windowTitle(), QStringLiteral("Frequency response correction"));
        EXPECT_EQ(sheet->PropertyRows[0], QStringLiteral("\"Mic-Input correction\",17,0,0"));
        sheet->PropertyValues[1] = PropertyValueLine::WithValue(sheet->PropertyValues[1], bad);
        sheet->PropertyValues[2] = QStringLiteral("\"1\"");
        sheet->PropertyValues[5] = QStringLiteral("No,Yes,1");
        sheet->btn_ApplyClick();
        // No Close follows here, unlike on the other sheets, because Apply itself has to end the
        // sheet and let SetCompensation return.
        closed = !sheet->isVisible();
    });
    f->SetCompensation(f);
    EXPECT_TRUE(closed) << "Apply closes the correction sheet";
    // The file name, the first row and the switch are kept even though the file could not be read;
    // the failure shows only as a message.
    EXPECT_EQ(f->correctionFileName, bad);
    EXPECT_EQ(f->correctionFirstRow, 1);
    EXPECT_EQ(f->correctionEnabled, 1);
    ASSERT_FALSE(ui->log.empty());
    EXPECT_TRUE(ui->log.back().text.startsWith(QStringLiteral("An error has occurred while reading correction file.")));
}

TEST_F(ImpulseDialogs, DelayCalculatorTakesTheDistanceAtTheSpeedOfSound)
{
    TImpulseMeasureForm *f = MakeImpulse();
    // Fills the property rows first, so that row 9 can be read after each entry.
    f->BuildPropertyList();
    // Typed and proposed numbers use the locale's decimal sign, so the test builds its texts with
    // it.
    const QChar point = LocaleDecimalSeparator();
    struct Case { const char *what; std::optional<QString> typed; double delay; const char *proposed; };
    // 20 degrees: 343.42 m/s.
    for (const Case &c : {Case{"343.42 mm is 1 ms", QStringLiteral("343") + point + QStringLiteral("42"), 0.001, "0.00"},
                          Case{"cancel keeps the value", std::nullopt, 0.001, "343.42"},
                          Case{"no number keeps it", QStringLiteral("far"), 0.001, "343.42"},
                          Case{"empty keeps it", QString(), 0.001, "343.42"},
                          Case{"1k is 1000 mm", QStringLiteral("1k"), 1000 / 343.42 / 1000, "343.42"}}) {
        SCOPED_TRACE(c.what);
        QString proposed;
        AnswerInput(c.typed, &proposed);
        f->SetDelay(f);
        EXPECT_EQ(proposed, QString::fromLatin1(c.proposed).replace(u'.', point));
        EXPECT_NEAR(f->settings.impulseDelay, c.delay, 1e-15);
        // The exact comparison only selects the cases that expect 1 ms; the row of the last case
        // is checked with a tolerance after the loop.
        if (c.delay == 0.001) {
            EXPECT_EQ(f->PropertyValues[9], QStringLiteral("\"1\"")) << "the delay row shows the new value";
        }
    }
    EXPECT_NEAR(f->settings.impulseDelay * 1000, 2.912, 0.0005);
    EXPECT_NEAR(PropertyValueLine::NumberValue(f->PropertyValues[9]).value_or(0), 2.912, 0.0005);
    // The two conversions undo each other at 20 degrees, millimetres to seconds and back, without
    // a rounding difference.
    EXPECT_EQ(DistanceOfImpulseDelay(0.001, 20), 343.42);
    EXPECT_EQ(ImpulseDelayOfDistance(343.42, 20), 0.001);
}

TEST_F(ImpulseDialogs, ExportedResponsesComeBackAndAnImportReplacesTheMeasurement)
{
    TImpulseMeasureForm *f = MakeImpulse();
    Measure(f);
    std::vector<float> measured;
    {
        // The block ends the hold on the form's data before the form is asked to export.
        auto d = f->Data();
        measured.assign(d->impulseResponse.begin(), d->impulseResponse.begin() + d->impulseLength);
    }
    // 16 bits under a name ending in .txt, 32 bits under one ending in .WAV.
    ui->saveFileAnswers = {dir.filePath(QStringLiteral("ir.txt")), dir.filePath(QStringLiteral("ir32.WAV"))};
    // Each export takes the next answer from both lists: filter 0 with the first name, filter 1
    // with the second.
    ui->saveFilterAnswers = {0, 1};
    f->SetExportImpulse(f);
    f->SetExportImpulse(f);
    // A foreign ending is kept and .wav added after it, while .WAV counts as the right ending
    // despite its capitals.
    const QString i16 = dir.filePath(QStringLiteral("ir.txt.wav"));
    const QString f32 = dir.filePath(QStringLiteral("ir32.WAV"));
    wavinfo info;
    ASSERT_EQ(ReadWavHeader(i16, info), 0);
    EXPECT_EQ(info.bitsPerSample, 16u);
    EXPECT_EQ(info.frameCount, 16384u);
    // The float file is read with a flag that admits it; format tag 3 is IEEE float in a WAV
    // header.
    ASSERT_EQ(ReadWavHeader(f32, info, WavFloatAccepted), 0);
    EXPECT_EQ(info.formatTag, 3);

    // A file that is no response leaves the measurement as it was and says why.
    const QString junk = dir.filePath(QStringLiteral("junk.wav"));
    {
        QFile file(junk);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // The RIFF and WAVE marks are in their places, but the 16 bytes end before any complete
        // chunk.
        file.write("RIFF....WAVEjunk");
    }
    // One name is used up by each of the three imports below, in this order.
    ui->openFileAnswers = {junk, f32, i16};
    f->SetImportImpulse(f);
    EXPECT_EQ(ui->log.back().kind, TScriptedModalUi::Kind::MessageBox);
    EXPECT_TRUE(ui->log.back().text.contains(QStringLiteral("junk.wav")));
    EXPECT_TRUE(f->MeasurementValid());

    f->SetImportImpulse(f);
    {
        auto d = f->Data();
        ASSERT_EQ(d->impulseLength, 16384);
        EXPECT_EQ(std::vector<float>(d->impulseResponse.begin(), d->impulseResponse.end()), measured) << "bit-exact";
        // The expected count is one less than the number of bins: bin 0 and bins 2 to 8192 make
        // 8192.
        EXPECT_EQ(d->traceCount, 8191) << "bins 0 and 2 .. N/2: bin 1, at 2.9 Hz, lies below the sweep's start";
    }
    f->SetImportImpulse(f);
    {
        auto d = f->Data();
        ASSERT_EQ(d->impulseLength, 16384);
        // Samples are on a scale of 32767, so 16 bits may cost each of them less than one step.
        for (int i = 0; i < 16384; ++i)
            ASSERT_LT(std::fabs(d->impulseResponse[std::size_t(i)] - measured[std::size_t(i)]), 1.0f) << i;
    }

    // 1000 samples at 44100 Hz: padded to 1024, the whole of it the time window and axis.
    std::vector<float> shortOne(1000, 0.0f);
    shortOne[10] = 20000;
    QString why;
    const QString thousand = dir.filePath(QStringLiteral("thousand.wav"));
    // Written directly because an export of this form's measurement would have 16384 samples, and
    // a length that is no power of two is needed.
    ASSERT_TRUE(WriteImpulseWav(thousand, shortOne, 44100, 16, why));
    ui->openFileAnswers = {thousand};
    f->SetImportImpulse(f);
    EXPECT_EQ(f->Data()->impulseLength, 1024);
    EXPECT_EQ(f->settings.sampleRate, 44100);
    EXPECT_EQ(f->settings.timeWindowStart, 0);
    EXPECT_EQ(f->settings.timeWindowEnd, 1024);
    EXPECT_DOUBLE_EQ(f->settings.timeDomainXMax, 1024 / 44100.0);
    // Bins are 44100 / 1024 = 43 Hz apart here, so bin 1 is no longer dropped: bins 0 to 512,
    // again counted one less.
    EXPECT_EQ(f->Data()->traceCount, 512);
    EXPECT_GE(frame->modified, 2) << "an import changes the set";
}

TEST_F(ImpulseDialogs, StimulusIsSavedAsWavOrMp3AndNoTemporaryFileStays)
{
    TImpulseMeasureForm *f = MakeImpulse();
    // Row i of the list goes to row i of the sheet, and an empty entry leaves that row alone. The
    // list is copied into the step, so a temporary can be passed.
    const auto saveStimulus = [&](const QStringList &rows) {
        OnSheet(f, [rows](TSubSetupForm *sheet) {
            EXPECT_EQ(sheet->windowTitle(), QStringLiteral("Stimulus properties"));
            EXPECT_EQ(sheet->PropertyValues[3], QStringLiteral("\"1000\"")) << "a default the sheet reads back";
            for (int i = 0; i < rows.size(); ++i)
                if (!rows[i].isEmpty())
                    sheet->PropertyValues[i] = rows[i];
            sheet->btn_OkClick();
        });
        f->SetSaveStimulus(f);
    };

    // Two channels with a 1000 Hz trigger tone of 100 ms and 50 ms before the sweep: tone, delay,
    // 1 s of sweep and 1 s of silence.
    const QString wav = dir.filePath(QStringLiteral("stimulus"));
    ui->saveFileAnswers = {wav};
    ui->saveFilterAnswers = {0};
    saveStimulus({QString(), QStringLiteral("\"1-Channel\",\"2-Channels\",1"), QStringLiteral("Disabled,Enabled,1"),
                  QStringLiteral("\"1000\""), QStringLiteral("\"100\""), QStringLiteral("\"50\"")});
    wavinfo info;
    ASSERT_EQ(ReadWavHeader(wav + QStringLiteral(".wav"), info), 0);
    EXPECT_EQ(info.channels, 2u);
    EXPECT_EQ(info.sampleRate, 48000u);
    // 0.1 + 0.05 + 1 + 1 = 2.15 s, which is 103200 frames at 48000 Hz. Frames count once, whatever
    // the number of channels.
    EXPECT_EQ(info.frameCount, quint32(48000 * 2.15));
    EXPECT_EQ(Leftovers(), 0);
    EXPECT_EQ(f->StatusText(2), QString());
    EXPECT_FALSE(f->SavingStimulus());

    // Cancelled: nothing anywhere. Into a folder that does not exist: said, with nothing left.
    ui->saveFileAnswers = {QString(), dir.filePath(QStringLiteral("no/such/folder/s.wav"))};
    ui->saveFilterAnswers = {0, 0};
    saveStimulus({});
    saveStimulus({});
    EXPECT_EQ(Leftovers(), 0);
    EXPECT_TRUE(ui->log.back().text.startsWith(QStringLiteral("Unable to save the stimulus as")));
    EXPECT_FALSE(QFileInfo::exists(dir.filePath(QStringLiteral("no"))));

    // MP3: encoded in the background; a second MP3 meanwhile waits its turn. Without the encoder
    // library (a build of the tests alone) the save says so and leaves nothing.
    const QString mp3 = dir.filePath(QStringLiteral("stimulus.mp3"));
    ui->saveFileAnswers = {mp3, dir.filePath(QStringLiteral("second"))};
    ui->saveFilterAnswers = {1, 1};
    saveStimulus({});
    // The test tries to load the library itself to know which outcome to expect; without it the
    // rest of the test is skipped.
    if (!TLameLibrary().isLoaded()) {
        EXPECT_EQ(ui->log.back().text, QStringLiteral("Waring!\nUnable to load lame_enc.dll"));
        EXPECT_EQ(Leftovers(), 0);
        EXPECT_FALSE(QFileInfo::exists(mp3));
        GTEST_SKIP() << "no encoder library beside the test program";
    }
    EXPECT_TRUE(f->EncodingStimulus());
    EXPECT_EQ(f->StatusText(2), QStringLiteral("Encoding..."));
    // Marks the end of the log, so that the loop below looks only at what the second save and the
    // background work add.
    const std::size_t calls = ui->log.size();
    saveStimulus({});
    // The form has to count as encoding until the waiting file is done as well, since both files
    // are measured right after this.
    ASSERT_TRUE(WaitUntil([&] { return !f->EncodingStimulus(); }));
    EXPECT_EQ(f->StatusText(2), QStringLiteral("Idle"));
    // A lower bound only, as the exact size is up to the encoder.
    EXPECT_GT(QFileInfo(mp3).size(), 10000);
    EXPECT_GT(QFileInfo(dir.filePath(QStringLiteral("second.mp3"))).size(), 10000);
    for (std::size_t i = calls; i < ui->log.size(); ++i)
        EXPECT_NE(ui->log[i].kind, TScriptedModalUi::Kind::MessageBox) << ui->log[i].text.toStdString();
    EXPECT_EQ(Leftovers(), 0);
}

// The stimulus plays at the dBFS level row; with the output calibrated the row is in volts and sets
// the device's volume for a full-scale sweep, so a dBFS level typed before no longer lowers it.
TEST_F(ImpulseDialogs, StimulusIsAtTheLevelRowOrFullScaleWhenTheOutputIsCalibrated)
{
    TImpulseMeasureForm *f = MakeImpulse();
    ASSERT_FLOAT_EQ(f->outputLevelDbfs, -6);
    // Saves the stimulus with the given calibration status and returns the peak of the written
    // file in dB below full scale. The status is part of the file name, so the second save does
    // not overwrite the first.
    const auto peakDb = [&](int calibrated) {
        f->calibration.OutputLevelCalibrationStatus = calibrated;
        const QString name = dir.filePath(QStringLiteral("level%1").arg(calibrated));
        ui->saveFileAnswers = {name};
        ui->saveFilterAnswers = {0};
        OnSheet(f, [](TSubSetupForm *sheet) { sheet->btn_OkClick(); });
        f->SetSaveStimulus(f);
        wavinfo info;
        EXPECT_EQ(ReadWavHeader(name + QStringLiteral(".wav"), info), 0);
        EXPECT_EQ(info.bitsPerSample, 16u);
        QFile file(name + QStringLiteral(".wav"));
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        file.seek(info.dataOffset);
        const QByteArray bytes = file.read(info.dataBytes);
        int peak = 0;
        // Samples are two bytes, low byte first. Going through quint8 keeps a low byte above 127
        // from spreading its sign, and a lone last byte is left out.
        for (qsizetype i = 0; i + 1 < bytes.size(); i += 2)
            peak = std::max(peak, std::abs(int(qint16(quint8(bytes[i]) | (quint8(bytes[i + 1]) << 8)))));
        return 20 * std::log10(peak / 32767.0);
    };
    EXPECT_NEAR(peakDb(0), -6, 0.05);
    EXPECT_NEAR(peakDb(1), 0, 0.05);
    EXPECT_FLOAT_EQ(f->outputLevelDbfs, -6) << "the typed level is kept for an uncalibrated output";
}

// A measurement asked for while the stimulus is being saved does not start.
class StartingUi : public TScriptedModalUi
{
public:
    // The save asks for its file name while it is under way, so a start message sent from here
    // arrives in the middle of it.
    QString SaveFileName(const QString &title, const QString &dir, const QString &filter, int *selected) override
    {
        if (form) {
            Perform(form->Handle(), WM_INSTRUMENT_START, 0, 0);
            startedMeanwhile = form->IsRunning();
        }
        return TScriptedModalUi::SaveFileName(title, dir, filter, selected);
    }
    TImpulseMeasureForm *form = nullptr;
    // Starts as true so that the test also fails if the file name was never asked for.
    bool startedMeanwhile = true;
};

TEST_F(ImpulseDialogs, NoMeasurementStartsWhileTheStimulusIsSaved)
{
    auto starting = std::make_unique<StartingUi>();
    // Ownership goes to SetModalUi on the next line; this pointer is good until the previous one
    // is put back at the end of the test.
    StartingUi *s = starting.get();
    auto previous = SetModalUi(std::move(starting));
    TImpulseMeasureForm *f = MakeImpulse();
    s->form = f;
    OnSheet(f, [](TSubSetupForm *sheet) { sheet->btn_OkClick(); });
    f->SetSaveStimulus(f);
    EXPECT_FALSE(s->startedMeanwhile);
    EXPECT_EQ(Leftovers(), 0);
    Perform(f->Handle(), WM_INSTRUMENT_START, 0, 0);
    EXPECT_TRUE(f->IsRunning()) << "afterwards it starts";
    // Stops the measurement just started, so that it is not still running when the test ends.
    Perform(f->Handle(), WM_INSTRUMENT_STOP, 0, 0);
    SetModalUi(std::move(previous));
}

}  // namespace
