// Closing an instrument: synchronous, leaves no window, no thread and no handle.
#include "Frameworktesthelpers.h"

#include <QMdiSubWindow>

namespace {

// Members are destroyed in reverse order, so the shared trigger, the window pointer and the
// property window go before the frame they refer to. sub is a QPointer and turns null when its
// window is destroyed, which is how the tests see that happen.
class InstrumentCloseTest : public FrameworkTest {
protected:
    // An instrument shown as an MDI child, with a worker of its own and a trigger thread running.
    TTestInstrument *OpenInstrument(const QString &name)
    {
        // The MDI area takes over the form through its sub window, so no test deletes the form
        // itself.
        auto *form = new TTestInstrument(&frame, &properties, 3, 0, name, &set);
        sub = frame.mdiArea->addSubWindow(form);
        form->show();
        form->worker = std::make_shared<TQuitWaiter>();
        form->worker->Start();
        // The waiter is shared with the fixture, so Finished() can still be asked once the form is
        // gone.
        form->triggerThread = trigger = std::make_shared<TQuitWaiter>();
        trigger->Start();
        // Gives the close something to release: one test expects this trace to be empty
        // afterwards.
        form->Data()->traceA.assign(100, 1.0f);
        return form;
    }

    mset set;
    TFakeMainFrame frame;
    TFakePropertyWindow properties{&frame};
    QPointer<QMdiSubWindow> sub;
    std::shared_ptr<TQuitWaiter> trigger;
};

}  // namespace

TEST_F(InstrumentCloseTest, CloseFormStopsEverythingAndDestroysTheWindowBeforeReturning)
{
    QPointer<TTestInstrument> form = OpenInstrument(QStringLiteral("Analyzer1"));
    const HWND handle = form->Handle();
    // This copy keeps the worker object alive past the form's destruction.
    const auto worker = form->worker;
    // Drops whatever arrived during opening, so the count of one below covers the close alone.
    frame.received.clear();

    ASSERT_TRUE(form->CloseForm());

    EXPECT_TRUE(form.isNull());
    EXPECT_TRUE(sub.isNull());
    EXPECT_TRUE(frame.mdiArea->subWindowList().isEmpty());
    EXPECT_FALSE(IsWindowHandle(handle));
    EXPECT_TRUE(worker->Finished());
    EXPECT_TRUE(trigger->Finished());
    EXPECT_EQ(properties.shown, std::vector<qintptr>{0});
    EXPECT_EQ(frame.Components(), QList<QObject *>{&properties});
    // The main frame hears of it once the window is gone.
    ASSERT_EQ(frame.received.size(), 1u);
    EXPECT_EQ(frame.received[0].message, WM_UPDATE_STATE);
    // Zero sub windows at the moment of receipt proves the order: destroy first, notify second.
    EXPECT_EQ(frame.received[0].subWindowsAtTheTime, 0);
}

TEST_F(InstrumentCloseTest, ClosingTheSubWindowStopsThreadsAtOnceAndOnlyOnce)
{
    QPointer<TTestInstrument> form = OpenInstrument(QStringLiteral("Analyzer1"));
    const auto worker = form->worker;
    // Closing the sub window leaves the form object alive, so its data and its call counter can
    // still be read below.
    ASSERT_TRUE(sub->close());
    EXPECT_TRUE(worker->Finished());
    EXPECT_TRUE(trigger->Finished());
    EXPECT_TRUE(form->Data()->traceA.empty());
    EXPECT_EQ(form->stopThreadsCalls, 1);
    delete sub.data();  // as the main frame's Close All does
    EXPECT_TRUE(form.isNull());
    // Still one entry after close and delete together: the destruction does not repeat what the
    // close already did.
    EXPECT_EQ(properties.shown.size(), 1u);
}

TEST_F(InstrumentCloseTest, DestroyingWithoutCloseStillStopsThreadsFirst)
{
    QPointer<TTestInstrument> form = OpenInstrument(QStringLiteral("Analyzer1"));
    const auto worker = form->worker;
    // No close comes first here, so the destruction alone has to end both threads.
    delete sub.data();
    EXPECT_TRUE(form.isNull());
    EXPECT_TRUE(worker->Finished());
    EXPECT_TRUE(trigger->Finished());
    EXPECT_TRUE(frame.Components() == QList<QObject *>{&properties});
}

TEST_F(InstrumentCloseTest, AnInstrumentWindowMayBeHiddenAsAnMdiChild)
{
    QPointer<TTestInstrument> form = OpenInstrument(QStringLiteral("Analyzer1"));
    // Hiding must keep the native handle valid, and CloseForm must then work on the hidden window
    // as it does on a visible one.
    sub->hide();
    EXPECT_TRUE(sub->isHidden());
    EXPECT_TRUE(IsWindowHandle(form->Handle()));
    EXPECT_TRUE(form->CloseForm());
    EXPECT_TRUE(form.isNull());
}
