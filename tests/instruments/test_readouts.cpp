// The polarity check and the SPL read-out following a real impulse-response instrument on the
// loopback device: verdicts by both methods for an inverted device under test, reports to a
// sequencer only for their own source, the property lists and sheets, and the result reports.
#include "test_analyzerhelpers.h"

#include "framework/Propertyvalueline.h"
#include "framework/Resultnode.h"
#include "framework/Subsetup_frm.h"
#include "instruments/impulse/Impmeasure_frm.h"
#include "instruments/polarity/Polmeas_frm.h"
#include "instruments/sine/Sinemeasure_frm.h"
#include "instruments/spl/Splmeas_frm.h"

#include <QLabel>
#include <QTimer>

#include <cmath>

namespace {

// Fixture for both read-outs. A read-out does not measure: it is linked by name to an impulse
// instrument and takes its value from that instrument's finished measurement, so each test builds
// a source, links a read-out, sets the simulated device and measures.
class Readouts : public AnalyzerTest
{
protected:
    void SetUp() override
    {
        AnalyzerTest::SetUp();
        // Switches the calibration warning off for all tests of this fixture, since nothing here
        // would answer it.
        Config().WriteInteger(QStringLiteral("MainOptions"), QStringLiteral("AudioDeviceCalibrationWarning"), 0);
    }

    // An impulse instrument whose microphone is channel B: with the measuring jig channel A carries
    // the stimulus, B the device's answer.
    TImpulseMeasureForm *MakeImpulse(const QString &name)
    {
        auto *f = new TImpulseMeasureForm(frame.get(), nullptr, 2, 0, name, &set);
        f->StartMode = 0;
        f->outputLevelDbfs = -6;
        f->MicrophoneChannel = 1;
        return f;
    }
    TPolarityMeasureForm *MakePolarity(const QString &source)
    {
        // The numbers 51 and 0 come back in the report as MeasureClass and MeasureType.
        auto *p = new TPolarityMeasureForm(frame.get(), nullptr, 51, 0, QStringLiteral("Polarity1"), &set);
        // The link is the source's name, so it must match the name given to MakeImpulse; "None"
        // stands for no source.
        p->linkedName = source;
        return p;
    }
    TSplMeasureForm *MakeSpl(const QString &source)
    {
        auto *s = new TSplMeasureForm(frame.get(), nullptr, 52, 0, QStringLiteral("Spl1"), &set);
        s->linkedName = source;
        return s;
    }

    // Replaces the simulated device for the measurements that follow. A failed parse leaves the
    // previous device in place, and the assert ends only this helper, not the calling test.
    static void Dut(const char *text)
    {
        const auto dut = ParseLoopbackDut(QString::fromLatin1(text));
        ASSERT_TRUE(dut.has_value()) << text;
        SetLoopbackDut(*dut);
    }

    // Starts a measurement by message, as the program does, and returns when its results can be
    // read. It waits for the running flag to drop and for the status text to return to Idle. Its
    // asserts leave only this helper, so a caller goes on after a failure and its own checks then
    // fail too.
    void Measure(TImpulseMeasureForm *f)
    {
        Perform(f->Handle(), WM_INSTRUMENT_START, 0, 0);
        ASSERT_TRUE(WaitUntil([&] { return !f->IsRunning() && f->StatusText(0) == QStringLiteral("Idle"); }));
        ASSERT_TRUE(f->MeasurementValid());
    }

    // Empties this thread's message queue and counts the done notices in it; other messages are
    // dropped. Calling it also resets the count, so call it once before the measurement to be
    // counted.
    static int DoneNotices()
    {
        int n = 0;
        Msg m;
        while (PeekMessage(m))
            n += m.message == TM_INSTRUMENT_DONE;
        return n;
    }
};

TEST_F(Readouts, InvertedDeviceReadsOutOfPhaseByBothMethods)
{
    TImpulseMeasureForm *f = MakeImpulse(QStringLiteral("Speaker"));
    TPolarityMeasureForm *p = MakePolarity(QStringLiteral("Speaker"));
    EXPECT_EQ(p->Panel1->text(), QStringLiteral("UNDEFINED"));
    // Method 0 judges the captured signal, 1 the impulse peak. Both have to give the same verdict
    // on the same device.
    for (const int method : {0, 1}) {
        SCOPED_TRACE(method);
        p->polarityMethod = method;
        // The polynomial 0,-1 has no constant part and a factor of -1, so the device returns its
        // input inverted. The delay must not disturb the verdict.
        Dut("jig=ab;delay=12;poly=0,-1");
        Measure(f);
        EXPECT_EQ(p->polarityResult, 2);
        EXPECT_EQ(p->Panel1->text(), QStringLiteral("OUT OF PHASE (-)"));
        // A gain of -3 only lowers the level; the sign stays, so the panel must change back to in
        // phase.
        Dut("jig=ab;delay=12;gain=-3");
        Measure(f);
        EXPECT_EQ(p->Panel1->text(), QStringLiteral("IN PHASE (+)"));
    }
}

TEST_F(Readouts, OnlyTheirOwnSourceGivesAResultAndANotice)
{
    TImpulseMeasureForm *mine = MakeImpulse(QStringLiteral("Mine"));
    TImpulseMeasureForm *other = MakeImpulse(QStringLiteral("Other"));
    TPolarityMeasureForm *p = MakePolarity(QStringLiteral("Mine"));
    TSplMeasureForm *s = MakeSpl(QStringLiteral("Mine"));
    s->splMethod = 1;
    Dut("jig=ab;poly=0,-1");
    const ThreadId sequencer = CurrentThreadId();
    // Throws away notices left from the set-up, so that the count after the measurement starts
    // from zero.
    DoneNotices();
    // Only the source is given the thread to notify, yet the notices of both read-outs are
    // expected there too: 1 + 2 = 3.
    mine->sequencerThreadId = sequencer;
    Measure(mine);
    EXPECT_EQ(p->polarityResult, 2);
    EXPECT_TRUE(std::isfinite(s->splValue));
    EXPECT_EQ(DoneNotices(), 3) << "the source and both read-outs";

    // Another unit measured: neither read-out changes nor tells the sequencer.
    Dut("jig=ab");
    // The device no longer inverts, so a read-out that wrongly followed the other instrument would
    // show polarity 1. The old 2 and the exactly equal level show that neither was recomputed.
    const double level = s->splValue;
    other->sequencerThreadId = sequencer;
    Measure(other);
    EXPECT_EQ(p->polarityResult, 2);
    EXPECT_EQ(s->splValue, level);
    EXPECT_EQ(DoneNotices(), 1) << "only the instrument that measured";
}

TEST_F(Readouts, PolarityPropertiesSheetsAndReport)
{
    MakeImpulse(QStringLiteral("Speaker"));
    Make(1, QStringLiteral("Analyzer1"));  // not a source
    new TSineMeasureForm(frame.get(), nullptr, 1, 1, QStringLiteral("Impedance"), &set);  // nor is this
    // Sine instruments qualify by their type: 2 is offered as a source in the list below, 1 is
    // not.
    new TSineMeasureForm(frame.get(), nullptr, 1, 2, QStringLiteral("Response"), &set);
    TPolarityMeasureForm *p = MakePolarity(QStringLiteral("None"));
    p->BuildPropertyList();
    ASSERT_EQ(p->PropertyRows.size(), 10);
    // A value string holds the choices followed by the current one, so "None" stands both first
    // and last.
    EXPECT_EQ(p->PropertyValues[3], QStringLiteral("\"None\",\"Speaker\",\"Response\",\"None\""));
    // Without a source there is no method to choose, only the placeholder at index 0.
    EXPECT_EQ(p->PropertyValues[4], QStringLiteral("None,0"));
    EXPECT_EQ(p->PropertyRows[5], QStringLiteral("\"Level Threshold [%]\",8,0,1,0,0,50,100"));
    EXPECT_EQ(p->PropertyValues[5], QStringLiteral("\"80\""));

    // Choosing the impulse response offers both methods; choosing None again resets the method.
    p->PropertyValues[3] = PropertyValueLine::WithValue(p->PropertyValues[3], QStringLiteral("Speaker"));
    p->PropertyValues[2] = QStringLiteral("\"Polarity of the woofer\"");
    // Applies the source and the title together; the list is rebuilt afterwards because the choice
    // of methods depends on the source.
    p->ApplyPropertyList(nullptr, 0, 1);
    EXPECT_EQ(p->linkedName, QStringLiteral("Speaker"));
    EXPECT_EQ(p->windowTitle(), QStringLiteral("Polarity1 - Polarity of the woofer"));
    p->BuildPropertyList();
    EXPECT_EQ(p->PropertyValues[4], QStringLiteral("\"Captured signal\",\"Impulse peack\",0"));
    p->PropertyValues[4] = PropertyValueLine::WithValue(p->PropertyValues[4], QStringLiteral("1"));
    p->ApplyPropertyList(nullptr, 0, 0);
    EXPECT_EQ(p->polarityMethod, 1);
    p->PropertyValues[3] = PropertyValueLine::WithValue(p->PropertyValues[3], QStringLiteral("None"));
    // The method was 1 and its own entry is not touched here, so the 0 expected next comes from
    // losing the source.
    p->ApplyPropertyList(nullptr, 0, 1);
    EXPECT_EQ(p->polarityMethod, 0);
    // A frequency response has no impulse response: only the captured signal.
    p->linkedName = QStringLiteral("Response");
    p->BuildPropertyList();
    EXPECT_EQ(p->PropertyValues[4], QStringLiteral("\"Captured signal\",0"));
    // Links the speaker again for the sheet and report checks below.
    p->linkedName = QStringLiteral("Speaker");

    // The sheets: the appearance reaches the panel (and Apply closes it), the limit is read.
    QTimer::singleShot(0, p, [p] {
        // Runs while SetAppearance below is still waiting on the open sheet. It has to be queued
        // before that call, which returns only when the sheet has closed.
        auto *sheet = qobject_cast<TSubSetupForm *>(p->subSetupForm.data());
        ASSERT_NE(sheet, nullptr);
        // The font entry is family, bold flag and size: not bold at 22 by default, changed to bold
        // at 30.
        EXPECT_EQ(sheet->PropertyValues[1], QStringLiteral("\"%1\",0,22").arg(p->font().family()));
        sheet->PropertyValues[1] = QStringLiteral("\"Courier\",1,30");
        // Colours keep red in the lowest byte, so 255 is pure red, as the palette check below
        // confirms.
        sheet->PropertyValues[3] = QStringLiteral("255");
        sheet->btn_ApplyClick();
    });
    p->SetAppearance(p);
    EXPECT_TRUE(p->subSetupForm.isNull());
    EXPECT_TRUE(p->Panel1->font().bold());
    EXPECT_EQ(p->Panel1->font().pointSize(), 30);
    EXPECT_EQ(p->Panel1->palette().color(QPalette::Window), QColor(255, 0, 0));

    // The report: undefined without expectation passes without keys; an expectation fails it.
    const auto report = [&](int result, int limit, int expected, const char *json, const char *node) {
        // Results are -1 undefined, 1 in phase and 2 out of phase; limits are 0 for no
        // expectation, otherwise the result wanted. A return of 0 means passed, -1 failed.
        p->polarityResult = result;
        p->polarityLimit = limit;
        TResultNode cycle;
        EXPECT_EQ(p->ReportResult(&cycle, nullptr), expected);
        // The opening of the JSON is the same for every case, so the cases pass only the tail.
        EXPECT_EQ(QString::fromUtf8(p->resultJson),
                  QStringLiteral("{\"MeasureName\":\"Polarity1\",\"MeasureTitle\":\"Polarity of the woofer\","
                                 "\"MeasureClass\":51,\"MeasureType\":0") + QString::fromLatin1(json));
        ASSERT_EQ(cycle.children.size(), 1u);
        // Image 11 marks a passed entry, 10 a failed one.
        EXPECT_EQ(cycle.children[0].imageIndex, expected == 0 ? 11 : 10);
        // A null node text means that the entry must have no child line at all.
        if (node) {
            ASSERT_EQ(cycle.children[0].children.size(), 1u);
            EXPECT_EQ(cycle.children[0].children[0].text, QString::fromLatin1(node));
        } else {
            EXPECT_TRUE(cycle.children[0].children.empty());
        }
    };
    report(-1, 0, 0, ",\"OverallResult\":1}", nullptr);
    // A measured polarity without an expectation is reported with its keys and counts as passed,
    // but its node carries no verdict.
    report(1, 0, 0, ",\"Polarity\":1,\"PolarityLimit\":0,\"PolarityLimitResult\":1,\"OverallResult\":1}", "Polarity [+]");
    report(1, 1, 0, ",\"Polarity\":1,\"PolarityLimit\":1,\"PolarityLimitResult\":1,\"OverallResult\":1}",
           "Polarity [+]: PASSED");
    report(2, 1, -1, ",\"Polarity\":2,\"PolarityLimit\":1,\"PolarityLimitResult\":0,\"OverallResult\":0}",
           "Polarity [-]: FAILED");
    // An undefined result against an expectation fails, and the brackets stay empty because there
    // is no sign to show.
    report(-1, 2, -1, ",\"Polarity\":-1,\"PolarityLimit\":2,\"PolarityLimitResult\":0,\"OverallResult\":0}",
           "Polarity []: FAILED");
}

TEST_F(Readouts, SplLevelOfTheSourceAndItsReport)
{
    TImpulseMeasureForm *f = MakeImpulse(QStringLiteral("Speaker"));
    TSplMeasureForm *s = MakeSpl(QStringLiteral("Speaker"));
    // The decimal separator follows the locale, so the expected text is put together rather than
    // written out.
    EXPECT_EQ(s->Panel1->text(), QStringLiteral("0") + LocaleDecimalSeparator() + QStringLiteral("000 dB Spl"));
    s->BuildPropertyList();
    ASSERT_EQ(s->PropertyRows.size(), 11);
    EXPECT_EQ(s->PropertyValues[3], QStringLiteral("\"None\",\"Speaker\",\"Speaker\""));

    // Method 2 at 1 kHz: the point at or above it, from the source's own trace and calibration.
    s->PropertyValues[4] = PropertyValueLine::WithValue(s->PropertyValues[4], QStringLiteral("2"));
    s->PropertyValues[5] = QStringLiteral("\"1000\"");
    // Takes the method and the frequency in one step, before the measurement that uses them.
    s->ApplyPropertyList(nullptr, 0, 1);
    Dut("jig=ab");
    Measure(f);
    double expected = 0;
    {
        // Recomputes the level from the source's trace independently of the read-out. The braces
        // end d's life before the source measures again.
        auto d = f->Data();
        int i = 0;
        // Stops at the first point not below 1 kHz; it has no upper bound and relies on the trace
        // reaching that far.
        while (d->traceX[std::size_t(i)] < 1000)
            ++i;
        // The trace level becomes volts, then millivolts, and the sensitivity in mV per pascal
        // turns that into pressure. With 10 mV/Pa, -40 dB is 0.01 V or 10 mV, hence 1 Pa, which is
        // 93.98 dB above 20 micropascals.
        const double pascal = std::pow(10.0, d->traceA[std::size_t(i)] / 20) * 1000 /
                              f->calibration.MicrophoneSensitivityValue;
        expected = 20 * std::log10(pascal / 0.00002);
    }
    EXPECT_NEAR(s->splValue, expected, 1e-6);
    EXPECT_EQ(s->Panel1->text(), TSplMeasureForm::LevelText(expected));

    // A frequency above every point: no level, and no NaN on the panel.
    s->frequency1 = 1e6;
    Measure(f);
    EXPECT_EQ(s->Panel1->text(), QStringLiteral("--- dB Spl"));

    // The limits sheet, then the report in the polarity check's pattern.
    QTimer::singleShot(0, s, [s] {
        // Queued ahead of SetLimits for the same reason as the appearance sheet above; this time
        // OK closes it.
        auto *sheet = qobject_cast<TSubSetupForm *>(s->subSetupForm.data());
        ASSERT_NE(sheet, nullptr);
        EXPECT_EQ(sheet->windowTitle(), QStringLiteral("Limits"));
        sheet->PropertyValues[1] = QStringLiteral("Disabled,Enabled,1");
        sheet->PropertyValues[2] = QStringLiteral("\"90\"");
        sheet->PropertyValues[3] = QStringLiteral("\"120\"");
        sheet->btn_OkClick();
    });
    s->SetLimits(s);
    EXPECT_EQ(s->splCheck, 1);
    EXPECT_EQ(s->splMin, 90);
    EXPECT_EQ(s->splMax, 120);
    TResultNode cycle;
    // splValue still has no level from the measurement at 1 MHz. An enabled check has to fail on
    // that, and the JSON writes null because it has no notation for a number that is not finite.
    EXPECT_EQ(s->ReportResult(&cycle, nullptr), -1) << "no level fails a check";
    EXPECT_TRUE(s->resultJson.endsWith(",\"Spl\":null,\"SplLimit\":1,\"SplLimitResult\":0,\"OverallResult\":0}"));
    // Lies between 90 and 120, and is written as 113.979 in the JSON.
    s->splValue = 113.9794;
    EXPECT_EQ(s->ReportResult(&cycle, nullptr), 0);
    EXPECT_TRUE(s->resultJson.endsWith(",\"Spl\":113.979,\"SplLimit\":1,\"SplLimitResult\":1,\"OverallResult\":1}"))
        << s->resultJson.toStdString();
    // Each report adds its own entry to the same cycle, so the latest one is at the back.
    EXPECT_TRUE(cycle.children.back().children[0].text.endsWith(QStringLiteral(" dB Spl]: PASSED")));
    // Below the minimum of 90, so it fails; with the check switched off the same 85 passes.
    s->splValue = 85;
    EXPECT_EQ(s->ReportResult(&cycle, nullptr), -1);
    s->splCheck = 0;
    EXPECT_EQ(s->ReportResult(&cycle, nullptr), 0);
    // Image 12 marks a value that was reported without being checked.
    EXPECT_EQ(cycle.children.back().children[0].imageIndex, 12);
}

}  // namespace
