// The impulse-response window's dialogs and files and the polarity and SPL read-outs as a person
// uses them in the main window: the property window's buttons open the sheets, the delay
// calculator and the file dialogs; the read-outs made from the ribbon follow the impulse
// measurement of an inverted loudspeaker, report their verdicts and come back from a saved set.
#include "Instrumenttesthelpers.h"

#include "dsp/Utilities.h"
#include "dsp/Wavfile.h"
#include "framework/Ixomessages.h"
#include "framework/Objectprop_frm.h"
#include "framework/Propertyvalueline.h"
#include "framework/Proprow.h"
#include "framework/Proprowbox.h"
#include "framework/Resultnode.h"
#include "framework/Seqmsgbox_frm.h"
#include "framework/Subsetup_frm.h"
#include "instruments/impulse/Impmeasure_frm.h"
#include "instruments/polarity/Polmeas_frm.h"
#include "instruments/spl/Splmeas_frm.h"
#include "platform/Guirequests.h"
#include "platform/Loopback.h"
#include "settings/Config.h"

#include <QApplication>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QTimer>

#include <chrono>
#include <cmath>

namespace {

class ReadoutFrame : public FrameTest
{
protected:
    void SetUp() override
    {
        FrameTest::SetUp();
        SetAudioBackends(LoopbackOnly);
        SetLoopbackClock({true, 1.0, 2000});
        // The measuring jig: channel A carries the stimulus, channel B the inverted loudspeaker.
        const auto dut = ParseLoopbackDut(QStringLiteral("jig=ab;delay=24;poly=0,-1;lowpass=6000"));
        ASSERT_TRUE(dut.has_value());
        SetLoopbackDut(*dut);
        Config c;
        c.WriteInteger(QStringLiteral("Devices"), QStringLiteral("SamplingFrequency"), 1);
        c.WriteInteger(QStringLiteral("MainOptions"), QStringLiteral("AudioDeviceCalibrationWarning"), 0);
        c.WriteInteger(QStringLiteral("Impulse\\Settings"), QStringLiteral("StartMode"), 0);
        c.WriteInteger(QStringLiteral("Impulse\\Settings"), QStringLiteral("MicrophoneChannel"), 1);
        temp = dir.filePath(QStringLiteral("tmp"));
        ASSERT_TRUE(QDir().mkpath(temp));
        previousTemp = qgetenv("TMPDIR");
        qputenv("TMPDIR", temp.toLocal8Bit());
    }
    void TearDown() override
    {
        frame->CloseMeasurementSet();
        SetLoopbackDut({});
        SetLoopbackClock({});
        FrameTest::TearDown();
        qputenv("TMPDIR", previousTemp);
    }

    template <typename Pred> static bool WaitUntil(Pred done) { return Until(done); }

    template <class Form> Form *Create(const char *action, const QString &name)
    {
        rui->inputAnswers.push_back(name);
        Trigger(action);
        return qobject_cast<Form *>(frame->ActiveInstrument());
    }

    // The property window's row with that caption, the window showing the form's list.
    TPropertyRow *Row(TBaseIxoInstrumentForm *form, const QString &caption)
    {
        auto *window = qobject_cast<TObjectPropForm *>(frame->PropertyWindow());
        if (!window)
            return nullptr;
        Perform(window->Handle(), WM_SHOW_PROPERTIES, 0, qintptr(form->Handle()));
        for (int i = 0; i < 1000 && window->IsLoading(); ++i)
            QCoreApplication::processEvents();
        for (TPropertyRow *row : window->ScrollBox1->Rows())
            if (row->caption == caption)
                return row;
        return nullptr;
    }
    // Chooses the item with that text in a choice row, as a person would.
    static void Choose(TPropertyRow *row, const QString &text)
    {
        ASSERT_NE(row, nullptr);
        ASSERT_NE(row->PropCombo, nullptr);
        const int index = row->PropCombo->findText(text);
        ASSERT_GE(index, 0) << text.toStdString();
        row->PropCombo->setCurrentIndex(index);
        emit row->PropCombo->activated(index);
    }
    // Clicks a button row; it must be enabled.
    static void Click(TPropertyRow *row)
    {
        ASSERT_NE(row, nullptr);
        ASSERT_TRUE(row->isEnabled()) << row->caption.toStdString();
        row->Activate();
    }
    // Runs step on the sheet form opens, once it shows.
    template <class Step> static void OnSheet(TBaseIxoInstrumentForm *form, Step step)
    {
        QTimer::singleShot(0, form, [form, step] {
            auto *sheet = qobject_cast<TSubSetupForm *>(form->subSetupForm.data());
            ASSERT_NE(sheet, nullptr);
            step(sheet);
        });
    }

    void Measure(TImpulseMeasureForm *f)
    {
        Perform(f->Handle(), 34 /* WM_CHILDACTIVATE */, 0, 0);
        ASSERT_EQ(frame->ActiveInstrument(), f);
        ASSERT_TRUE(Enabled("actStart"));
        Trigger("actStart");
        ASSERT_TRUE(WaitUntil([&] { return !f->IsRunning() && f->StatusText(0) == QStringLiteral("Idle"); }));
        ASSERT_TRUE(f->MeasurementValid());
    }

    QString temp;
    QByteArray previousTemp;
};

TEST_F(ReadoutFrame, ImpulseButtonsOpenTheSheetsTheCalculatorAndTheFiles)
{
    auto *f = Create<TImpulseMeasureForm>("actImpulseResponse", QStringLiteral("Speaker"));
    ASSERT_NE(f, nullptr);
    Measure(f);

    // Ranges: the frequency axis from 100 Hz.
    {
        TPropertyRow *row = Row(f, QStringLiteral("Ranges"));
        OnSheet(f, [](TSubSetupForm *sheet) {
            sheet->PropertyValues[6] = QStringLiteral("\"100\"");
            sheet->btn_OkClick();
        });
        Click(row);
    }
    EXPECT_EQ(f->FrequencyMin, 100);
    {
        TPropertyRow *row = Row(f, QStringLiteral("Appearance"));
        OnSheet(f, [](TSubSetupForm *sheet) {
            sheet->PropertyValues[2] = QStringLiteral("0");
            sheet->btn_OkClick();
        });
        Click(row);
    }
    EXPECT_EQ(f->settings.BackgroundColor, 0);
    {
        TPropertyRow *row = Row(f, QStringLiteral("Mic-Input Correction"));
        OnSheet(f, [](TSubSetupForm *sheet) {
            sheet->PropertyValues[5] = QStringLiteral("No,Yes,1");
            sheet->btn_OkClick();
        });
        Click(row);
    }
    EXPECT_EQ(f->correctionEnabled, 1);

    // The calculator: 686.84 mm at 20 degrees is 2 ms, and the delay row shows it.
    TPropertyRow *calculate = Row(f, QStringLiteral("Calculate Impulse delay"));
    QTimer::singleShot(0, [] {
        for (QWidget *w : QApplication::topLevelWidgets())
            if (auto *box = qobject_cast<TSequenceMessageBox *>(w); box && box->isVisible()) {
                box->input_edit->setText(QStringLiteral("686") + LocaleDecimalSeparator() + QStringLiteral("84"));
                box->accept();
            }
    });
    Click(calculate);
    EXPECT_NEAR(f->settings.impulseDelay, 0.002, 1e-15);
    TPropertyRow *delay = Row(f, QStringLiteral("Impulse delay [ms]"));
    ASSERT_NE(delay, nullptr);
    ASSERT_NE(delay->PropText, nullptr);
    EXPECT_EQ(TextToFloat(delay->PropText->text()), 2.0);

    // Export, then import the response back; the stimulus saved as WAV.
    const QString ir = dir.filePath(QStringLiteral("speaker.wav"));
    rui->saveFileAnswers = {ir};
    rui->saveFilterAnswers = {1};
    Click(Row(f, QStringLiteral("Export IR")));
    ASSERT_TRUE(QFileInfo::exists(ir));
    std::vector<float> measured;
    {
        auto d = f->Data();
        measured.assign(d->impulseResponse.begin(), d->impulseResponse.begin() + d->impulseLength);
        std::fill(d->impulseResponse.begin(), d->impulseResponse.end(), 0.0f);
    }
    rui->openFileAnswers = {ir};
    Click(Row(f, QStringLiteral("Import IR")));
    EXPECT_EQ(std::vector<float>(f->Data()->impulseResponse), measured);

    const QString stimulus = dir.filePath(QStringLiteral("sweep.wav"));
    rui->saveFileAnswers = {stimulus};
    rui->saveFilterAnswers = {0};
    {
        TPropertyRow *row = Row(f, QStringLiteral("Save stimulus"));
        OnSheet(f, [](TSubSetupForm *sheet) { sheet->btn_OkClick(); });
        Click(row);
    }
    wavinfo info;
    ASSERT_EQ(ReadWavHeader(stimulus, info), 0);
    EXPECT_EQ(info.channels, 1u);
    EXPECT_EQ(info.frameCount, 96000u) << "1 s of sweep and 1 s of silence at 48 kHz";
    EXPECT_TRUE(QDir(temp).entryList(QDir::Files).isEmpty());
}

TEST_F(ReadoutFrame, ReadoutsFollowTheImpulseMeasurementAndComeBackFromTheSet)
{
    auto *f = Create<TImpulseMeasureForm>("actImpulseResponse", QStringLiteral("Speaker"));
    ASSERT_NE(f, nullptr);
    auto *p = Create<TPolarityMeasureForm>("actPolarity", QStringLiteral("Phase"));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->windowTitle(), QStringLiteral("Phase - Phase"));
    Choose(Row(p, QStringLiteral("Source measurement")), QStringLiteral("Speaker"));
    EXPECT_EQ(p->linkedName, QStringLiteral("Speaker"));
    Choose(Row(p, QStringLiteral("Meas. Method")), QStringLiteral("Impulse peack"));
    EXPECT_EQ(p->polarityMethod, 1);
    {
        TPropertyRow *row = Row(p, QStringLiteral("Limits"));
        OnSheet(p, [](TSubSetupForm *sheet) {
            sheet->PropertyValues[1] = PropertyValueLine::WithValue(sheet->PropertyValues[1], QStringLiteral("1"));
            sheet->btn_OkClick();
        });
        Click(row);
    }
    EXPECT_EQ(p->polarityLimit, 1);

    auto *s = Create<TSplMeasureForm>("actSpl", QStringLiteral("Level"));
    ASSERT_NE(s, nullptr);
    Choose(Row(s, QStringLiteral("Source measurement")), QStringLiteral("Speaker"));
    Choose(Row(s, QStringLiteral("Spl measurement")), QStringLiteral("Average all"));
    EXPECT_EQ(s->splMethod, 1);

    Measure(f);
    EXPECT_EQ(p->Panel1->text(), QStringLiteral("OUT OF PHASE (-)"));
    EXPECT_TRUE(std::isfinite(s->splValue));
    EXPECT_TRUE(s->Panel1->text().endsWith(QStringLiteral(" dB Spl")));

    // The sequence report: in phase was expected.
    TResultNode cycle;
    EXPECT_EQ(p->ReportResult(&cycle, nullptr), -1);
    EXPECT_EQ(QString::fromUtf8(p->resultJson),
              QStringLiteral("{\"MeasureName\":\"Phase\",\"MeasureTitle\":\"Phase\",\"MeasureClass\":51,"
                             "\"MeasureType\":0,\"Polarity\":2,\"PolarityLimit\":1,\"PolarityLimitResult\":0,"
                             "\"OverallResult\":0}"));
    EXPECT_EQ(s->ReportResult(&cycle, nullptr), 0);
    EXPECT_TRUE(s->resultJson.contains("\"SplLimit\":0,\"SplLimitResult\":1,\"OverallResult\":1}"));

    // Saved and opened again: the settings are back, the results wait for the source.
    p->look.fontSize = 30;
    const QString file = dir.filePath(QStringLiteral("readouts.ixm"));
    rui->saveFileAnswers = {file};
    Trigger("actSaveas");
    ASSERT_TRUE(QFileInfo::exists(file));
    frame->CloseMeasurementSet();
    rui->openFileAnswers = {file};
    Trigger("actOpen");
    TPolarityMeasureForm *p2 = nullptr;
    TSplMeasureForm *s2 = nullptr;
    for (TBaseIxoInstrumentForm *w : frame->InstrumentWindows()) {
        if (auto *x = qobject_cast<TPolarityMeasureForm *>(w))
            p2 = x;
        if (auto *x = qobject_cast<TSplMeasureForm *>(w))
            s2 = x;
    }
    ASSERT_NE(p2, nullptr);
    ASSERT_NE(s2, nullptr);
    EXPECT_EQ(p2->linkedName, QStringLiteral("Speaker"));
    EXPECT_EQ(p2->polarityMethod, 1);
    EXPECT_EQ(p2->polarityLimit, 1);
    EXPECT_EQ(p2->Panel1->text(), QStringLiteral("UNDEFINED"));
    EXPECT_EQ(p2->Panel1->font().pointSize(), 30) << "the stored look is shown";
    EXPECT_EQ(s2->splMethod, 1);
    EXPECT_EQ(s2->Panel1->text(), QStringLiteral("0") + LocaleDecimalSeparator() + QStringLiteral("000 dB Spl"));
}

// The polarity is judged on the recording with the channel it was measured with: a Mic-Input
// channel chosen while the impulse measurement runs is for the next one, and the read-out does not
// take the stimulus for the microphone.
TEST_F(ReadoutFrame, PolarityJudgesARecordingWithTheChannelItWasMeasuredWith)
{
    // A loudspeaker in phase that plays above 1 kHz (a second-order high-pass): where it plays it
    // follows the stimulus; far below, where the stimulus channel alone swings, it is turned round.
    const auto dut = ParseLoopbackDut(QStringLiteral("jig=ab;highpass=1000"));
    ASSERT_TRUE(dut.has_value());
    SetLoopbackDut(*dut);
    auto *f = Create<TImpulseMeasureForm>("actImpulseResponse", QStringLiteral("Speaker"));
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(f->MicrophoneChannel, 1);
    auto *p = Create<TPolarityMeasureForm>("actPolarity", QStringLiteral("Phase"));
    ASSERT_NE(p, nullptr);
    Choose(Row(p, QStringLiteral("Source measurement")), QStringLiteral("Speaker"));
    ASSERT_EQ(p->polarityMethod, 0) << "the captured signal";

    Measure(f);
    ASSERT_EQ(p->Panel1->text(), QStringLiteral("IN PHASE (+)"));

    // The microphone moved to channel A for the next measurement while this one runs.
    Perform(f->Handle(), 34 /* WM_CHILDACTIVATE */, 0, 0);
    Trigger("actStart");
    ASSERT_TRUE(f->IsRunning());
    Choose(Row(f, QStringLiteral("Mic-Input Ch")), QStringLiteral("ChA"));
    ASSERT_EQ(f->MicrophoneChannel, 0);
    ASSERT_TRUE(WaitUntil([&] { return !f->IsRunning() && f->StatusText(0) == QStringLiteral("Idle"); }));
    ASSERT_TRUE(f->MeasurementValid());
    EXPECT_EQ(p->Panel1->text(), QStringLiteral("IN PHASE (+)"));
    TResultNode cycle;
    p->ReportResult(&cycle, nullptr);
    EXPECT_TRUE(p->resultJson.contains("\"Polarity\":1,")) << p->resultJson.constData();
}

}  // namespace
