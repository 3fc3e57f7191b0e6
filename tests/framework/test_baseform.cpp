// Message routing, the thread policy of delivery, published methods and the owner's registry.
#include "Frameworktesthelpers.h"

#include "platform/Guirequests.h"

#include <functional>

namespace {

// Runs a given function as the thread's body. Whatever the function captures by reference has to
// stay alive until WaitFor has returned.
class TBodyThread : public TWorkerThread {
public:
    explicit TBodyThread(std::function<void()> body) : TWorkerThread(true), body_(std::move(body)) {}

protected:
    void Execute() override { body_(); }

private:
    std::function<void()> body_;
};

// The fixture's members exist before SetUp and outlive the locals of a test body, so forms created
// on the stack are destroyed before the frame that owns them and the set they point to.
class BaseFormTest : public FrameworkTest {
protected:
    mset set;
    TFakeMainFrame frame;
};

}  // namespace

TEST_F(BaseFormTest, RoutesListedMessagesAndGivesOthersTheDefault)
{
    TTestInstrument form(&frame, nullptr, 3, 1, QStringLiteral("Analyzer1"), &set);
    // The 1 comes from the form's own start handler, which tells a routed message from the default
    // result of 0.
    EXPECT_EQ(Perform(form.Handle(), WM_INSTRUMENT_START, 0, 0), 1);
    EXPECT_EQ(form.startThread, std::this_thread::get_id());
    // Not in this form's table: no effect, result 0.
    EXPECT_EQ(Perform(form.Handle(), WM_TRIGGER_DATA, 0, 1234), 0);
    EXPECT_EQ(Perform(form.Handle(), WM_INSTRUMENT_STOP, 0, 0), 0);
    EXPECT_EQ(form.audioBlocks, 0);
}

TEST_F(BaseFormTest, DataMessagesRunOnTheSenderOthersOnTheGuiThread)
{
    TTestInstrument form(&frame, nullptr, 4, 0, QStringLiteral("Scope1"), &set);
    const HWND h = form.Handle();
    std::thread::id workerId;
    qintptr audioResult = 0, startResult = 0;
    // Both sends come from the worker. The audio message is handled right there, while the start
    // message is carried to the GUI thread and blocks the worker until it is answered. A plain
    // join on the GUI thread would therefore deadlock.
    auto worker = std::make_shared<TBodyThread>([&] {
        workerId = std::this_thread::get_id();
        audioResult = SendMessage(h, WM_AUDIO_DATA, 0, 5);
        startResult = SendMessage(h, WM_INSTRUMENT_START, 0, 0);
    });
    ASSERT_TRUE(worker->Start());
    worker->WaitFor();  // serves the carried message meanwhile
    EXPECT_EQ(audioResult, 2);
    EXPECT_EQ(startResult, 1);
    EXPECT_EQ(form.audioThread, workerId);
    EXPECT_NE(form.audioThread, std::this_thread::get_id());
    EXPECT_EQ(form.startThread, std::this_thread::get_id());
    auto d = form.Data();
    EXPECT_EQ(d->traceCount, 3);
    EXPECT_EQ(d->traceA.at(0), 5.0f);
}

TEST_F(BaseFormTest, DataLockKeepsReadersFromSeeingTornArrays)
{
    TTestInstrument form(&frame, nullptr, 3, 0, QStringLiteral("Analyzer1"), &set);
    std::atomic<bool> stop{false};
    std::thread writer([&] {
        // Each round writes a new length between 64 and 127, one value throughout, and a count one
        // below the length: round 70 gives 70 entries of 70.0 and a count of 69. A reader that got
        // in halfway would find the size and count, or the first and last entry, in disagreement.
        for (int i = 0; !stop; ++i) {
            auto d = form.Data();
            d->traceX.assign(size_t(64 + i % 64), float(i));
            d->traceCount = int(d->traceX.size()) - 1;
        }
    });
    for (int n = 0; n < 2000; ++n) {
        // The object returned by Data holds the lock until the end of the round, so the checks see
        // one state. The continue releases it too, for rounds that come before the writer's first.
        auto d = form.Data();
        if (d->traceX.empty())
            continue;
        ASSERT_EQ(int(d->traceX.size()), d->traceCount + 1);
        ASSERT_EQ(d->traceX.front(), d->traceX.back());
    }
    stop = true;
    writer.join();
}

TEST_F(BaseFormTest, PublishedMethodsAreFoundAndCalledByName)
{
    TTestInstrument form(&frame, nullptr, 1, 0, QStringLiteral("Sine1"), &set);
    QObject button;
    EXPECT_TRUE(TBaseIxoForm::HasPublishedMethod(&form, QStringLiteral("SetAppearance")));
    EXPECT_TRUE(TBaseIxoForm::InvokePublishedMethod(&form, QStringLiteral("SetAppearance"), &button));
    EXPECT_EQ(form.appearanceSender, &button);  // the override runs
    // This method is inherited from the base; its effect shows in the main frame, whose
    // HideDockPanels counts the call.
    EXPECT_TRUE(TBaseIxoForm::InvokePublishedMethod(&form, QStringLiteral("FormMouseEnter"), &button));
    EXPECT_EQ(frame.hideDockPanelsCalls, 1);
    // Not published, unknown, or empty.
    EXPECT_FALSE(TBaseIxoForm::HasPublishedMethod(&form, QStringLiteral("Redraw")));
    EXPECT_FALSE(TBaseIxoForm::InvokePublishedMethod(&form, QStringLiteral("SetTemp"), &button));
    EXPECT_FALSE(TBaseIxoForm::InvokePublishedMethod(&form, QString(), &button));
    // A null target is answered with false, like an unknown name.
    EXPECT_FALSE(TBaseIxoForm::InvokePublishedMethod(nullptr, QStringLiteral("SetAppearance"), &button));
}

TEST_F(BaseFormTest, FormsOwnedByTheMainFrameJoinAndLeaveItsRegistryInOrder)
{
    // The forms are on the heap so that the test can choose the order of deletion. The dialog goes
    // before its owner, since deleting first would delete its child as well and leave the dialog
    // pointer dangling.
    auto *first = new TTestInstrument(&frame, nullptr, 3, 0, QStringLiteral("Analyzer1"), &set);
    auto *second = new TTestInstrument(&frame, nullptr, 4, 0, QStringLiteral("Scope1"), &set);
    // A dialog owned by an instrument belongs to the instrument, not to the main frame.
    auto *dialog = new TBaseIxoForm(first);
    EXPECT_EQ(frame.Components(), (QList<QObject *>{first, second}));
    EXPECT_EQ(dialog->OwnerHandle(), first->Handle());
    EXPECT_EQ(first->OwnerHandle(), frame.Handle());
    delete dialog;
    delete first;
    EXPECT_EQ(frame.Components(), (QList<QObject *>{second}));
    delete second;
    EXPECT_TRUE(frame.Components().isEmpty());
}

TEST_F(BaseFormTest, NewInstrumentStartsIdleUnlinkedAndWithoutDevices)
{
    TTestInstrument form(&frame, nullptr, 2, 0, QStringLiteral("Impulse1"), &set);
    EXPECT_EQ(form.Name(), QStringLiteral("Impulse1"));
    EXPECT_EQ(form.Title, QStringLiteral("Impulse1"));
    EXPECT_EQ(form.Mset, &set);
    // An unlinked instrument carries the word None, not an empty string, so code that tests for a
    // link has to compare with that.
    EXPECT_EQ(form.linkedName, QStringLiteral("None"));
    EXPECT_EQ(form.recordDeviceId, -1);
    EXPECT_EQ(form.playbackDeviceId, -1);
    EXPECT_FALSE(form.IsRunning());
    EXPECT_EQ(form.ReportResult(nullptr, nullptr), 0);
    EXPECT_EQ(form.StatusText(0), QStringLiteral("Idle"));
    EXPECT_EQ(form.sequencerThreadId, 0u);
}

TEST_F(BaseFormTest, TwoInstrumentsOfOneKindKeepSeparateArrays)
{
    TTestInstrument a(&frame, nullptr, 3, 1, QStringLiteral("Analyzer1"), &set);
    TTestInstrument b(&frame, nullptr, 3, 1, QStringLiteral("Analyzer2"), &set);
    // Both forms share the kind, the subkind and the measurement set, so only storage per instance
    // keeps the second one's trace empty.
    Perform(a.Handle(), WM_AUDIO_DATA, 0, 7);
    EXPECT_EQ(a.Data()->traceA.size(), 4u);
    EXPECT_TRUE(b.Data()->traceA.empty());
}

TEST_F(BaseFormTest, PlotBufferGeometryLeavesATenthOnEachSide)
{
    TTestInstrument form(&frame, nullptr, 3, 0, QStringLiteral("Analyzer1"), &set);
    // The margins are whole-number tenths, 619 / 10 = 61 and 461 / 10 = 46, and the plot takes
    // what remains: 619 - 2 * 61 = 497 and 461 - 2 * 46 = 369. Taking eight tenths of the width
    // directly would give 495, so the sizes here tell the two calculations apart.
    form.CreatePlotBuffers(619, 461);
    EXPECT_EQ(form.plotLeft, 61);
    EXPECT_EQ(form.plotTop, 46);
    EXPECT_EQ(form.plotWidth, 497);
    EXPECT_EQ(form.plotHeight, 369);
}
