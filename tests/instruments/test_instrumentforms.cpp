// The instrument classes on their own: the values a new instrument starts from, which window
// messages reach its operations, and closing. The main frame is a plain MDI window here; the
// factory and the main frame's commands are tested with the application.
#include "framework/Ixomessages.h"
#include "framework/Mainframe.h"
#include "instruments/Instrumentwindow.h"
#include "instruments/analyzer/Analyzer_frm.h"
#include "instruments/calibration/Devcalibration_frm.h"
#include "instruments/generator/Siggen_frm.h"
#include "instruments/impulse/Impmeasure_frm.h"
#include "instruments/multimeter/Multimeter_frm.h"
#include "instruments/oscilloscope/Oscilloscope_frm.h"
#include "instruments/playrec/Playrec_frm.h"
#include "instruments/polarity/Polmeas_frm.h"
#include "instruments/sine/Sinemeasure_frm.h"
#include "instruments/spl/Splmeas_frm.h"
#include "instruments/tscalc/Tscalc_frm.h"
#include "platform/Registrystore.h"
#include "settings/Config.h"
#include "test_instrumentframe.h"

#include <QApplication>
#include <QMainWindow>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPointer>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <memory>

namespace {

// Builds each instrument against a fresh frame and a registry file of its own, then checks its
// starting values, its size, which window messages reach its operations, and how it closes.
// GoogleTest constructs a new fixture for every test, so nothing one test stores or opens is seen
// by the next. Member order matters: the instruments hold the address of set and live in the
// frame, so set is declared before frame and is destroyed after it.
class InstrumentForms : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        // Must come before the first Make, so that an instrument finds no stored settings and
        // shows its defaults unless the test writes some itself.
        TRegistryStore::SetRegistryFile(dir.filePath(QStringLiteral("Ixo.reg")));
    }
    void TearDown() override
    {
        // The frame goes first and takes the MDI children with it; should an instrument store
        // anything while it is destroyed, that still lands in the temporary file.
        frame.reset();
        TRegistryStore::SetRegistryFile(QString());
    }
    // Returns a plain pointer the caller must not delete: the instrument sits in an MDI child of
    // the frame and is destroyed with it or by CloseForm. Tests that make several instruments give
    // each its own name.
    template <class Form> Form *Make(int kind, int subkind, const QString &name = QStringLiteral("Unit1"))
    {
        return new Form(frame.get(), nullptr, kind, subkind, name, &set);
    }

    QTemporaryDir dir;
    mset set;
    std::unique_ptr<TInstrumentTestFrame> frame = std::make_unique<TInstrumentTestFrame>();
};

TEST_F(InstrumentForms, AnalyzerStartsFromItsDefaultsAndAnRtaFromALinearAxis)
{
    TAnalyzerForm *narrow = Make<TAnalyzerForm>(3, 1);
    const AnalyzerSettings &s = narrow->settings;
    EXPECT_EQ(s.fftSize, 4096);
    EXPECT_EQ(s.averageNumber, 1);
    EXPECT_EQ(s.averagingMode, 0);
    EXPECT_EQ(s.timeWindow, 0);
    EXPECT_EQ(s.frequencyWeight, 0);
    EXPECT_EQ(s.octaveResolution, 1);
    EXPECT_EQ(s.backgroundColor, 0x00C8C8C8);
    EXPECT_EQ(s.chAColor, 0x00C08000) << "red 0, green 128, blue 192";
    // Colours are held as 0x00BBGGRR, so this one is red 255, green 128, blue 0.
    EXPECT_EQ(s.chBColor, 0x000080FF);
    EXPECT_EQ(narrow->ChannelsMode, 3);
    EXPECT_EQ(narrow->Scaling, 1);
    EXPECT_EQ(narrow->FrequencyAxisLog, 1);
    EXPECT_EQ(narrow->FrequencyMin, 10);
    EXPECT_EQ(narrow->FrequencyMax, 20000);
    EXPECT_EQ(narrow->dBMin, -100);
    EXPECT_EQ(narrow->dBSplMin, 60);
    EXPECT_EQ(narrow->dBSplMax, 120);
    EXPECT_EQ(narrow->StartMode, 0);
    EXPECT_EQ(narrow->StatusText(0), QStringLiteral(" Idle"));

    // Same class and kind as above; subkind 2 instead of 1 is what turns the logarithmic frequency
    // axis off.
    TAnalyzerForm *rta = Make<TAnalyzerForm>(3, 2, QStringLiteral("Unit2"));
    EXPECT_EQ(rta->FrequencyAxisLog, 0);
}

TEST_F(InstrumentForms, MeasuringFormsStartFromTheirDefaults)
{
    TImpulseMeasureForm *impulse = Make<TImpulseMeasureForm>(2, 0);
    EXPECT_EQ(impulse->StartMode, 1) << "Detached until the settings say otherwise";
    EXPECT_EQ(impulse->settings.outputLevel, 1024);
    // An exact comparison, which holds only while the default is kept as a double: 0.3 held as a
    // float would not compare equal.
    EXPECT_EQ(impulse->settings.timeDomainXMax, 0.3);
    EXPECT_EQ(impulse->settings.timeDomainDataHeight, 300);
    EXPECT_EQ(impulse->OhmMax, 50);
    EXPECT_EQ(impulse->OhmLogMin, 2);
    EXPECT_EQ(impulse->dBSplMin, 40);
    EXPECT_EQ(impulse->TimeDomainYdBMin, -100);
    EXPECT_EQ(impulse->ChannelsMode, 1);

    // One class serves both measurements, and the subkind picks the scaling: 1 gives Ohm, 2 gives
    // dBV. The two output levels are separate settings with different defaults, 4096 and 1024.
    TSineMeasureForm *impedance = Make<TSineMeasureForm>(1, 1, QStringLiteral("Unit2"));
    TSineMeasureForm *response = Make<TSineMeasureForm>(1, 2, QStringLiteral("Unit3"));
    EXPECT_EQ(impedance->Scaling, 0) << "Ohm";
    EXPECT_EQ(response->Scaling, 1) << "dBV";
    EXPECT_EQ(impedance->StartMode, 1);
    EXPECT_EQ(impedance->settings.ReferenceResistor, 680);
    EXPECT_EQ(impedance->settings.ImpedanceOutputLevel, 4096);
    EXPECT_EQ(response->settings.FrequencyResponseOutputLevel, 1024);
    EXPECT_EQ(impedance->settings.UpperLimitLineColor, 0x00808080);

    TOscilloscopeForm *scope = Make<TOscilloscopeForm>(4, 1, QStringLiteral("Unit4"));
    EXPECT_EQ(scope->settings.timeBase, 7);
    EXPECT_EQ(scope->settings.chALevel, 10);
    EXPECT_EQ(scope->settings.triggerThreshold, 1);
    EXPECT_EQ(scope->settings.gridLineStyle, 2);
    EXPECT_EQ(scope->settings.mathColor, 0x00FF00FF);

    TMultiMeterForm *meter = Make<TMultiMeterForm>(5, 50, QStringLiteral("Unit5"));
    EXPECT_EQ(meter->settings.phaseScale, 180);
    EXPECT_EQ(meter->settings.lcrOutputLevel, 4096);
    EXPECT_EQ(meter->settings.referenceResistor, 680);
    // The bar colours are written in decimal: 12615680 is 0x00C08000, the same blue as the
    // analyzer's channel A, and 8421631 is 0x008080FF, a light red.
    EXPECT_EQ(meter->settings.MainBarColor, 12615680);
    EXPECT_EQ(meter->settings.StatisticBarColor, 8421631);
    EXPECT_EQ(meter->readings.values.size(), 20u);

    TSignalGeneratorForm *sweep = Make<TSignalGeneratorForm>(6, 30, QStringLiteral("Unit6"));
    EXPECT_EQ(sweep->settings.ChAFrequency, 1000);
    EXPECT_EQ(sweep->settings.sweep.startFrequency, 10);
    EXPECT_EQ(sweep->settings.sweep.stopFrequency, 20000);
    EXPECT_EQ(sweep->settings.sweep.interpolation, 1);
    EXPECT_EQ(sweep->settings.sweep.triggerToneFrequency, 0) << "not stored: starts at 0";

    TTSCalculatorForm *ts = Make<TTSCalculatorForm>(50, 0, QStringLiteral("Unit7"));
    EXPECT_EQ(ts->settings.baseMeasurementName, QStringLiteral("None"));
    EXPECT_EQ(ts->settings.fullMeasurementName, QStringLiteral("None"));
    EXPECT_EQ(ts->settings.airTemperature, 20);
    EXPECT_EQ(ts->settings.limits[TSCalculatorSettings::LimitLe1K].enabled, 0);

    TPolarityMeasureForm *polarity = Make<TPolarityMeasureForm>(51, 0, QStringLiteral("Unit8"));
    EXPECT_EQ(polarity->polarityResult, -1);
    EXPECT_EQ(polarity->levelThreshold, 80);
    EXPECT_EQ(polarity->look.fontSize, 22);
}

TEST_F(InstrumentForms, StoredPlacementSizesTheMdiChild)
{
    // Written before the form is made, because the size is checked straight after construction.
    // Only the "Analyzer" section gets values, so the oscilloscope made next must still come up at
    // 600 x 450.
    Config().WriteInteger(QStringLiteral("Analyzer"), QStringLiteral("LastWidth"), 640);
    Config().WriteInteger(QStringLiteral("Analyzer"), QStringLiteral("LastHeight"), 480);
    TAnalyzerForm *stored = Make<TAnalyzerForm>(3, 1);
    TOscilloscopeForm *fresh = Make<TOscilloscopeForm>(4, 1, QStringLiteral("Unit2"));
    // The stored size applies to the MDI child around the form, hence parentWidget() and not the
    // form itself.
    EXPECT_EQ(stored->parentWidget()->size(), QSize(640, 480));
    EXPECT_EQ(fresh->parentWidget()->size(), QSize(600, 450));
    EXPECT_EQ(frame->area->subWindowList().size(), 2);
    EXPECT_EQ(frame->Components().size(), 2);
}

// Counts the operations the messages reach.
template <class Form> class Counting : public Form
{
public:
    using Form::Form;
    // The overrides count and do not call the base class, so no measurement starts and no audio
    // device is needed. They are reached only if the message handlers call these operations
    // virtually.
    void Start(QObject *) override { ++starts; }
    void Stop(QObject *) override { ++stops; }
    void StartTriggerWait(QObject *) override { ++triggerStarts; }
    int starts = 0, stops = 0, triggerStarts = 0;
};

TEST_F(InstrumentForms, StartAndStopMessagesReachTheFormsThatMeasure)
{
    struct Case
    {
        const char *what;
        TBaseIxoInstrumentForm *form;
        // Pointers to the counters, since each Counting<Form> is a different type and the common
        // base class has no counters. The bools below hold what is expected of them.
        int *starts, *stops, *triggerStarts;
        int startMode;
        bool starts_, stops_, triggers;
    };
    auto *analyzer = Make<Counting<TAnalyzerForm>>(3, 1, QStringLiteral("A"));
    auto *impulse = Make<Counting<TImpulseMeasureForm>>(2, 0, QStringLiteral("I"));
    // Same class as the impulse case; only StartMode 2, set in the loop, makes it ignore the start
    // message. It must still obey stop and trigger wait, so its counts end at 0, 1 and 1.
    auto *linked = Make<Counting<TImpulseMeasureForm>>(2, 0, QStringLiteral("L"));
    auto *generator = Make<Counting<TSignalGeneratorForm>>(6, 10, QStringLiteral("G"));
    auto *polarity = Make<Counting<TPolarityMeasureForm>>(51, 0, QStringLiteral("P"));
    auto *spl = Make<Counting<TSplMeasureForm>>(52, 0, QStringLiteral("S"));
    auto *ts = Make<Counting<TTSCalculatorForm>>(50, 0, QStringLiteral("T"));
    auto *meter = Make<Counting<TMultiMeterForm>>(5, 20, QStringLiteral("M"));
    auto *sine = Make<Counting<TSineMeasureForm>>(1, 2, QStringLiteral("F"));
    const Case cases[] = {
        {"analyzer", analyzer, &analyzer->starts, &analyzer->stops, &analyzer->triggerStarts, 0, true, true,
         true},
        {"impulse", impulse, &impulse->starts, &impulse->stops, &impulse->triggerStarts, 0, true, true, true},
        {"linked impulse", linked, &linked->starts, &linked->stops, &linked->triggerStarts, 2, false, true,
         true},
        {"generator", generator, &generator->starts, &generator->stops, &generator->triggerStarts, 0, true,
         true, false},
        {"polarity", polarity, &polarity->starts, &polarity->stops, &polarity->triggerStarts, 0, false, false,
         false},
        {"spl", spl, &spl->starts, &spl->stops, &spl->triggerStarts, 0, false, false, false},
        {"thiele/small", ts, &ts->starts, &ts->stops, &ts->triggerStarts, 0, false, false, false},
        {"meter", meter, &meter->starts, &meter->stops, &meter->triggerStarts, 0, true, true, true},
        // Only the impulse response leaves its start to the source it is linked to.
        {"sine in mode 2", sine, &sine->starts, &sine->stops, &sine->triggerStarts, 2, true, true, true},
    };
    for (const Case &c : cases) {
        // Set before the messages are sent, as the start message is judged by the mode in force
        // when it arrives.
        c.form->StartMode = c.startMode;
        Perform(c.form->Handle(), WM_INSTRUMENT_START, 0, 0);
        Perform(c.form->Handle(), WM_INSTRUMENT_STOP, 0, 0);
        Perform(c.form->Handle(), WM_START_TRIGGER_WAIT, 0, 0);
        // The counts must match exactly: a message that reached its operation twice would fail as
        // surely as one that got lost. For the generator they are 1 start, 1 stop and 0 trigger
        // waits.
        EXPECT_EQ(*c.starts, c.starts_ ? 1 : 0) << c.what;
        EXPECT_EQ(*c.stops, c.stops_ ? 1 : 0) << c.what;
        EXPECT_EQ(*c.triggerStarts, c.triggers ? 1 : 0) << c.what;
        // Even after the start message there is no capture, because the overridden Start only
        // counted. Every form, measuring or not, must answer 0 here.
        EXPECT_EQ(Perform(c.form->Handle(), WM_AUDIO_DATA, 0, 0), 0) << "no capture yet: " << c.what;
    }
}

TEST_F(InstrumentForms, ClosingLeavesNoWindowAndNoComponent)
{
    // A QPointer turns null when its object is destroyed, so the checks below can ask about the
    // form and its MDI child without touching freed memory.
    QPointer<TBaseIxoInstrumentForm> form = Make<TSineMeasureForm>(1, 2);
    QPointer<QMdiSubWindow> sub = qobject_cast<QMdiSubWindow *>(form->parentWidget());
    // Without this check a failed cast would leave sub null from the beginning, and the later test
    // that it is gone would pass without proving anything.
    ASSERT_TRUE(sub);
    EXPECT_TRUE(form->CloseForm());
    // Checked with no event loop run in between, so both objects must already be destroyed when
    // CloseForm returns; a deletion merely queued would fail here.
    EXPECT_FALSE(form);
    EXPECT_FALSE(sub);
    EXPECT_TRUE(frame->Components().isEmpty());
    EXPECT_TRUE(frame->area->subWindowList().isEmpty());
}

TEST_F(InstrumentForms, WithoutAFrameAnInstrumentIsAWindowOfItsOwn)
{
    // With no frame there is no MDI child to own the form, so it lives on the stack and ends with
    // the test, while set still exists.
    TPlayRecForm recorder(nullptr, nullptr, 10, 2, QStringLiteral("Rec1"), &set);
    EXPECT_TRUE(recorder.isWindow());
    EXPECT_TRUE(recorder.isVisible());
    EXPECT_EQ(recorder.windowTitle(), QStringLiteral("Rec1 - Recorder"));
    EXPECT_TRUE(recorder.audioFileName.isEmpty());
}

TEST_F(InstrumentForms, CalibrationDialogRunsModallyUntilClosed)
{
    // On the stack as well, so it is gone before TearDown destroys the frame it was given. Unlike
    // the other instruments given a frame, it adds no MDI child and stays hidden until ShowModal.
    TDevCalibrationForm dialog(frame.get(), nullptr, 0, 0, QStringLiteral("DevCalibrationForm"), &set);
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_TRUE(frame->area->subWindowList().isEmpty());
    bool wasModal = false;
    // Queued before ShowModal, which blocks until the dialog closes: the timer fires inside the
    // modal loop, the only time the dialog can be seen as the active modal widget. Without the
    // close() there the test would never return.
    QTimer::singleShot(0, [&] {
        wasModal = QApplication::activeModalWidget() == &dialog;
        dialog.close();
    });
    dialog.ShowModal();
    EXPECT_TRUE(wasModal);
    // Closing only hides the dialog; the object stays alive, so its state can still be read after
    // ShowModal returns.
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_TRUE(dialog.IsShutDown()) << "closing stopped what it runs";
}

} // namespace
