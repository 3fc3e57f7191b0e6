// A sound card that hangs as it closes, stood for by the loopback's close held: the main frame
// stays responsive, says what it left behind, and everything ends once the device closes.
#include "Livetesthelpers.h"

#include "instruments/analyzer/Analyzer_frm.h"
#include "instruments/multimeter/Multimeter_frm.h"
#include "instruments/oscilloscope/Oscilloscope_frm.h"
#include "platform/Workerthread.h"

#include <QMessageBox>
#include <QScreen>

#include <atomic>
#include <thread>

namespace {

class HungDeviceFrame : public LiveFrameTest
{
protected:
    void TearDown() override
    {
        HoldLoopbackClose(false);
        giveUp = true;
        if (asker.joinable()) {
            Until([&] { return served.load(); });  // its request is served before it can end
            asker.join();
        }
        frame->CloseMeasurementSet();
        LiveFrameTest::TearDown();
    }

    // The notices told since the log was last cleared, whose text holds `part`.
    QStringList Notices(const QString &part) const { return Logged(TScriptedModalUi::Kind::Notice).filter(part); }

    // A worker that, once a close hangs, asks the GUI thread for something and waits for it. Should
    // the stop or close that hangs not have returned twice the bound of its wait after the last
    // close that hung (a stop waits for each of its threads in turn), the device is let close: a
    // wait without a bound then ends too, and Returned() says so at once, where the test would
    // hang until the run's time-out.
    void AskOnceTheCloseHangs()
    {
        served = false;
        stop = std::make_shared<StopState>();
        asker = std::thread([this, stop = stop] {
            while (HeldLoopbackCloses() == 0 && !giveUp)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            RunOnGuiThread([this] { served = true; });
            int hung = HeldLoopbackCloses();
            auto limit = std::chrono::steady_clock::now() + 2 * TWorkerThread::EndWait;
            while (!stop->returned && !giveUp && std::chrono::steady_clock::now() < limit) {
                if (const int held = HeldLoopbackCloses(); held > hung) {
                    hung = held;
                    limit = std::chrono::steady_clock::now() + 2 * TWorkerThread::EndWait;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            // Looked at again on the GUI thread, which the stop holds until it returns.
            if (!stop->returned && !giveUp)
                PostToGuiThread([stop] {
                    if (!stop->returned) {
                        stop->letClose = true;
                        HoldLoopbackClose(false);
                    }
                });
        });
    }
    // The stop or close that hung has returned: true when it did by its own bound, false when
    // only once the device was let close.
    bool Returned()
    {
        stop->returned = true;
        return !stop->letClose;
    }

    // The notice of the thread left behind and the one of the refused start, each in a window of
    // its own: the later opens beside the earlier, not over it, both on the screen, and each
    // stays when the other is closed. Closes them.
    void ExpectBothNoticesInSight()
    {
        const auto shown = [](const char *part) {
            for (QWidget *w : QApplication::topLevelWidgets())
                if (auto *box = qobject_cast<QMessageBox *>(w);
                    box && box->isVisible() && box->text().contains(QLatin1String(part)))
                    return QPointer<QMessageBox>(box);
            return QPointer<QMessageBox>();
        };
        const QPointer<QMessageBox> left = shown("did not end"), refused = shown("cannot start");
        ASSERT_TRUE(left && refused);
        const QRect earlier = left->frameGeometry(), later = refused->frameGeometry();
        EXPECT_FALSE(later.contains(earlier.topLeft())) << "the earlier notice's title is in sight";
        EXPECT_FALSE(later.contains(earlier) || earlier.contains(later));
        const QRect screen = frame->screen()->availableGeometry();
        EXPECT_TRUE(screen.contains(earlier) && screen.contains(later));
        left->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_TRUE(refused && refused->isVisible()) << "closing one notice leaves the other";
        if (refused)
            refused->close();
        rui->realNotices = false;
    }

    struct StopState
    {
        std::atomic<bool> returned{false}, letClose{false};
    };
    std::thread asker;
    std::atomic<bool> served{false}, giveUp{false};
    std::shared_ptr<StopState> stop = std::make_shared<StopState>();
};

// The meter listens for its trigger when its device stops closing; the listening ends as the user
// stops the meter, or closes its window. Either returns once the wait has had its bound, leaving
// the thread behind with a notice that names it, its device and the instrument; the frame serves
// its requests meanwhile. The meter refuses to start, and to listen again, while that thread
// holds its device, and starts as usual once the device has closed.
TEST_F(HungDeviceFrame, AStopOrACloseLeavesAHungTriggerWaitBehindAndSaysSo)
{
    for (const bool close : {false, true}) {
        SCOPED_TRACE(close ? "window closed" : "stopped");
        auto *meter = Make<TMultiMeterForm>("actMeterVoltage", QStringLiteral("Volts"));
        ASSERT_TRUE(meter);
        meter->triggerChannel = 2;
        meter->triggerLevel = 100.0;  // full scale: the loopback's silence never reaches it
        meter->triggerFrequency = 0;
        meter->waitForTrigger = 1;
        Perform(meter->Handle(), WM_START_TRIGGER_WAIT, 0, 0);
        ASSERT_TRUE(meter->triggerThread);
        ASSERT_TRUE(Enabled("actStop")) << "listening counts as running";
        const std::weak_ptr<TWorkerThread> listening = meter->triggerThread;
        const QPointer<TMultiMeterForm> guard(meter);
        rui->log.clear();
        rui->realNotices = !close;

        HoldLoopbackClose(true);
        AskOnceTheCloseHangs();
        if (close)
            meter->CloseForm();
        else
            Trigger("actStop");
        ASSERT_TRUE(Returned()) << "the wait for a thread on a device that hangs has a bound";
        ASSERT_TRUE(Until([&] { return served.load(); })) << "the frame serves while the device hangs";
        asker.join();
        EXPECT_EQ(HeldLoopbackCloses(), 1);
        ASSERT_FALSE(listening.expired());
        const QStringList told = Notices(QStringLiteral("did not end"));
        ASSERT_EQ(told.size(), 1) << told.join(u'\n').toStdString();
        EXPECT_TRUE(told[0].contains(QStringLiteral("the trigger wait of Volts on \"%1\"").arg(LoopbackDeviceName()),
                                     Qt::CaseInsensitive))
            << told[0].toStdString();

        if (close) {
            EXPECT_TRUE(guard.isNull()) << "the window is gone while its device hangs";
        } else {
            EXPECT_FALSE(meter->IsRunning());
            EXPECT_FALSE(meter->triggerThread);
            Trigger("actStart");
            EXPECT_FALSE(meter->IsRunning()) << "no second stream of the meter on a device that hangs";
            Perform(meter->Handle(), WM_START_TRIGGER_WAIT, 0, 0);
            EXPECT_FALSE(meter->triggerThread);
            EXPECT_EQ(meter->startedByTrigger.load(), 0);
            const QStringList refused = Notices(QStringLiteral("Volts cannot start"));
            EXPECT_EQ(refused.size(), 2) << refused.join(u'\n').toStdString();
            ExpectBothNoticesInSight();
        }

        HoldLoopbackClose(false);
        ASSERT_TRUE(Until([&] { return listening.expired(); })) << "the thread ends once its device has closed";
        EXPECT_FALSE(TWorkerThread::WaitForClosingThreads().join(u',').contains(QStringLiteral("Volts")));
        if (!close) {
            Trigger("actStart");
            EXPECT_TRUE(meter->Measuring());
            ASSERT_TRUE(Until([&] { return meter->Data(), meter->state.blockCount >= 1; }));
            Trigger("actStop");
            EXPECT_FALSE(meter->IsRunning());
            meter->CloseForm();
        }
        EXPECT_EQ(HeldLoopbackCloses(), 0);
    }
}

// A live instrument whose sound card stops closing while it runs: its Stop, or the close of its
// window, returns once the wait has had its bound, the frame serving its requests meanwhile, and
// leaves the capture (and the LCR meter's stimulus, on the other device) behind with a notice that
// names each, its device and the instrument. The instrument refuses to start again while they hold
// its devices, and starts and measures as usual once they have closed.
TEST_F(HungDeviceFrame, ALiveInstrumentStoppedOnAHungDeviceLeavesItBehindAndStartsOnceItCloses)
{
    struct Case {
        const char *label;
        const char *action;
        QString name;
        bool lcr = false;    // the stimulus plays on the output as well
        bool close = false;  // the window closed rather than the instrument stopped
    };
    const Case cases[] = {
        {"analyzer", "actAnalyzerNarrowband", QStringLiteral("Fft")},
        {"oscilloscope", "actOscilloscopeYT", QStringLiteral("Scope")},
        {"meter", "actMeterVoltage", QStringLiteral("Volts")},
        {"LCR meter with its stimulus", "actMeterLCR", QStringLiteral("Lcr"), true},
        {"analyzer window closed", "actAnalyzerNarrowband", QStringLiteral("Closed"), false, true},
    };
    // Whether the instrument has taken a block since its counts were cleared.
    const auto measured = [](TBaseIxoInstrumentForm *form) {
        if (auto *meter = qobject_cast<TMultiMeterForm *>(form))
            return meter->Data(), meter->state.blockCount >= 1;
        return form->Data()->rawSampleCount > 0;
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        LoopbackDut dut;
        if (c.lcr) {
            dut.jig = LoopbackDut::ImpedanceJig;  // a resistor for the stimulus to measure
            dut.rs = 680;
            dut.re = 100;
        }
        SetLoopbackDut(dut);
        auto *form = Make<TBaseIxoInstrumentForm>(c.action, c.name);
        ASSERT_TRUE(form);
        if (c.lcr) {
            Edit(form, 6, QStringLiteral("1"));  // Manual: the stimulus at once, no search
            Edit(form, 7, QStringLiteral("1000"));
        }
        Activate(form);
        Trigger("actStart");
        ASSERT_TRUE(form->IsRunning());
        ASSERT_TRUE(Until([&] { return measured(form); }));
        if (c.lcr) {
            ASSERT_TRUE(static_cast<TMultiMeterForm *>(form)->GeneratorThread());
        }
        const QPointer<TBaseIxoInstrumentForm> guard(form);
        rui->log.clear();

        HoldLoopbackClose(true);
        AskOnceTheCloseHangs();
        if (c.close)
            form->CloseForm();
        else
            Trigger("actStop");
        ASSERT_TRUE(Returned()) << "the wait for a thread on a device that hangs has a bound";
        ASSERT_TRUE(Until([&] { return served.load(); })) << "the frame serves while the device hangs";
        asker.join();
        const int held = c.lcr ? 2 : 1;
        ASSERT_TRUE(Until([&] { return HeldLoopbackCloses() == held; }));
        const QStringList told = Notices(QStringLiteral("did not end"));
        ASSERT_EQ(told.size(), held) << told.join(u'\n').toStdString();
        const QString device = LoopbackDeviceName();
        EXPECT_TRUE(told[0].contains(QStringLiteral("the capture of %1 on \"%2\"").arg(c.name, device),
                                     Qt::CaseInsensitive))
            << told[0].toStdString();
        if (c.lcr) {
            EXPECT_TRUE(told[1].contains(QStringLiteral("the stimulus of %1 on \"%2\"").arg(c.name, device),
                                         Qt::CaseInsensitive))
                << told[1].toStdString();
        }

        std::vector<std::weak_ptr<TWorkerThread>> left;
        if (c.close) {
            EXPECT_TRUE(guard.isNull()) << "the window is gone while its device hangs";
        } else {
            left = form->leftBehind;
            EXPECT_EQ(left.size(), std::size_t(held));
            EXPECT_FALSE(form->IsRunning());
            EXPECT_EQ(form->StatusText(0), QStringLiteral(" Idle"));
            form->Data()->rawSampleCount = 0;
            Trigger("actStart");
            EXPECT_FALSE(form->IsRunning()) << "no second stream of the instrument on a device that hangs";
            const QStringList refused = Notices(c.name + QStringLiteral(" cannot start"));
            EXPECT_EQ(refused.size(), 1) << refused.join(u'\n').toStdString();
        }

        HoldLoopbackClose(false);
        ASSERT_TRUE(Until([&] { return HeldLoopbackCloses() == 0; }));
        for (const std::weak_ptr<TWorkerThread> &thread : left) {
            ASSERT_TRUE(Until([&] { return thread.expired(); })) << "each ends once its device has closed";
        }
        // A closed window's threads are held by nobody here: each ends on its own once its
        // device has closed.
        EXPECT_TRUE(Until([&] { return !TWorkerThread::Alive().join(u',').contains(c.name); }))
            << TWorkerThread::Alive().join(u',').toStdString();
        if (!c.close) {
            Trigger("actStart");
            EXPECT_TRUE(form->IsRunning());
            ASSERT_TRUE(Until([&] { return measured(form); })) << "it measures as usual";
            Trigger("actStop");
            EXPECT_FALSE(form->IsRunning());
            form->CloseForm();
        }
    }
}

}  // namespace
