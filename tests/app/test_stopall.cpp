// Start all and Stop all through the main frame with live instruments on the loopback: what the
// instruments ask when they stop comes after every one has stopped, and Esc, the frame's key for
// Stop all, acts only when nothing else takes it.
#include "Livetesthelpers.h"

#include "instruments/generator/Siggen_frm.h"
#include "instruments/multimeter/Multimeter_frm.h"
#include "instruments/playrec/Playrec_frm.h"

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QMdiArea>
#include <QTest>
#include <QWindow>

namespace {

class StopAllFrame : public LiveFrameTest
{
protected:
    void SetUp() override
    {
        LiveFrameTest::SetUp();
        frame->activateWindow();
        QCoreApplication::processEvents();
    }
    void TearDown() override
    {
        rui->onSaveFileName = nullptr;
        frame->CloseMeasurementSet();
        LiveFrameTest::TearDown();
    }
    QString Running() const { return frame->StatusText(); }
};

// A recorder among the instruments: Start all starts it too; Stop all stops every instrument, the
// meters before the generator they listen to, and only then asks where to store the take. The
// meter keeps the reading it had.
TEST_F(StopAllFrame, EveryInstrumentStopsBeforeTheTakeIsStoredAndReadingsStay)
{
    auto *recorder = Make<TPlayRecForm>("actRecorder", QStringLiteral("Take"));
    auto *gen = Make<TSignalGeneratorForm>("actSignalWave", QStringLiteral("Tone"));
    ASSERT_TRUE(recorder && gen);
    Edit(gen, 5, QStringLiteral("1000"));
    Edit(gen, 6, QStringLiteral("1000"));
    Edit(gen, 9, QStringLiteral("-20"));
    auto *meter = Make<TMultiMeterForm>("actMeterVoltage", QStringLiteral("Volts"));
    ASSERT_TRUE(meter);
    Trigger("actStartAll");
    for (TBaseIxoInstrumentForm *f : std::initializer_list<TBaseIxoInstrumentForm *>{recorder, gen, meter})
        EXPECT_TRUE(f->IsRunning()) << f->Name().toStdString();
    ASSERT_TRUE(Until([&] { return meter->Data(), meter->state.blockCount >= 3; }));
    double volts = 0;
    {
        auto d = meter->Data();
        ASSERT_EQ(meter->face.text, meterface::Number) << meter->face.Reading().toStdString();
        volts = meter->face.displayValue;
    }

    int asked = 0;
    QStringList runningWhenAsked;
    rui->onSaveFileName = [&] {
        ++asked;
        for (TBaseIxoInstrumentForm *f : frame->InstrumentWindows())
            if (f->IsRunning())
                runningWhenAsked.append(f->Name());
    };
    Trigger("actStopAll"); // the Save-as dialog is cancelled
    EXPECT_EQ(asked, 1);
    EXPECT_TRUE(runningWhenAsked.isEmpty()) << runningWhenAsked.join(u',').toStdString();
    EXPECT_EQ(Running(), QStringLiteral(" Total : 3  /  Running : 0"));
    auto d = meter->Data();
    EXPECT_EQ(meter->face.text, meterface::Number) << meter->face.Reading().toStdString();
    EXPECT_NEAR(meter->face.displayValue, volts, 0.005 * volts) << "the reading taken before the stop";
}

// Esc is the frame's key for Stop all, but a key that a drop-down of the property window is open
// for, or that drops an edit waiting for Enter, is theirs alone; with nothing else taking it, Esc
// stops every instrument. The keys come to the frame's window as the desktop sends them.
TEST_F(StopAllFrame, EscStopsAllOnlyWhenNothingElseTakesIt)
{
    QList<TSignalGeneratorForm *> generators;
    for (const char *name : {"One", "Two", "Three"})
        generators.append(Make<TSignalGeneratorForm>("actSignalWave", QString::fromLatin1(name)));
    for (TSignalGeneratorForm *g : generators)
        ASSERT_TRUE(g);
    Trigger("actStartAll");
    ASSERT_EQ(Running(), QStringLiteral(" Total : 3  /  Running : 3"));
    QWindow *window = frame->windowHandle();
    ASSERT_NE(window, nullptr);

    // An open drop-down: Esc closes it and nothing else.
    TPropertyRow *waveform = Row(generators.back(), 4);
    ASSERT_TRUE(waveform && waveform->PropCombo);
    waveform->PropCombo->showPopup();
    ASSERT_NE(QApplication::activePopupWidget(), nullptr);
    QTest::keyClick(window, Qt::Key_Escape);
    EXPECT_EQ(QApplication::activePopupWidget(), nullptr) << "the drop-down took the key";
    EXPECT_EQ(Running(), QStringLiteral(" Total : 3  /  Running : 3"));
    // The desktop gives the frame its activation back once the drop-down is gone.
    frame->activateWindow();
    QCoreApplication::processEvents();
    ASSERT_EQ(QApplication::activeWindow(), frame.get());

    // An edit waiting for Enter: Esc drops it, the row shows its value again.
    TPropertyRow *frequency = Row(generators.back(), 5);
    ASSERT_TRUE(frequency && frequency->PropText);
    const QString shown = frequency->PropText->text();
    frequency->PropText->setFocus();
    frequency->PropText->end(false);
    QTest::keyClick(window, Qt::Key_5);
    ASSERT_EQ(frequency->PropText->text(), shown + u'5');
    QTest::keyClick(window, Qt::Key_Escape);
    EXPECT_EQ(frequency->PropText->text(), shown);
    EXPECT_EQ(Running(), QStringLiteral(" Total : 3  /  Running : 3"));
    EXPECT_EQ(generators.back()->settings.ChAFrequency, 1000) << "nothing applied";

    // Nothing takes it any more: Stop all.
    QTest::keyClick(window, Qt::Key_Escape);
    EXPECT_EQ(Running(), QStringLiteral(" Total : 3  /  Running : 0"));
}

} // namespace
