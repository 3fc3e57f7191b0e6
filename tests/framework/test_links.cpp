// Linked instruments and the sequencer's done notice.
#include "Frameworktesthelpers.h"

namespace {

// owned is declared last and so destroyed first: the instruments go while the frame and the
// settings they point to still exist.
class LinkTest : public FrameworkTest {
protected:
    // The fixture owns the instrument and the caller gets a plain pointer, valid until the test
    // ends. The order of these calls is the order in which the instruments are told.
    TTestInstrument *Make(const QString &name, int kind, int subkind, int startMode, const QString &linked)
    {
        auto *form = new TTestInstrument(&frame, nullptr, kind, subkind, name, &set);
        form->StartMode = startMode;
        form->linkedName = linked;
        owned.emplace_back(form);
        return form;
    }

    mset set;
    TFakeMainFrame frame;
    std::vector<std::unique_ptr<TTestInstrument>> owned;
};

}  // namespace

TEST_F(LinkTest, FinishedMeasurementReachesLinkedAndDerivedInstrumentsInComponentOrder)
{
    TTestInstrument *source = Make("Impulse1", 2, 0, 2, "Impulse1");  // linked to itself
    source->sequencerThreadId = 77;
    // The name it is linked to is not the source's, yet it is told: kinds 51, 50 and 52 are
    // reached here without a matching link.
    TTestInstrument *polarity = Make("Polarity1", 51, 0, 0, "Sine9");
    // The one link by name that counts. The four after it each differ in a single point, namely
    // the linked name, its case, the subkind or the start mode, and must stay silent.
    TTestInstrument *linked = Make("Impulse2", 2, 0, 2, "Impulse1");
    TTestInstrument *otherSource = Make("Impulse3", 2, 0, 2, "Impulse9");
    TTestInstrument *caseDiffers = Make("Impulse4", 2, 0, 2, "impulse1");
    TTestInstrument *otherSubkind = Make("Impulse5", 2, 1, 2, "Impulse1");
    TTestInstrument *normalMode = Make("Impulse6", 2, 0, 0, "Impulse1");
    TTestInstrument *thieleSmall = Make("TSCalc1", 50, 0, 0, "None");
    TTestInstrument *spl = Make("Spl1", 52, 0, 1, "None");
    QObject notAnInstrument;
    // The walk over the frame's components must skip an object that is no instrument.
    frame.InsertComponent(&notAnInstrument);
    // The same kind as Polarity1 but an instance of a derived C++ class, which must not be told.
    auto *derived = new TDerivedTestInstrument(&frame, nullptr, 51, 0, QStringLiteral("Polarity2"), &set);
    owned.emplace_back(derived);

    source->NotifyLinkedInstruments(source);

    EXPECT_EQ(TTestInstrument::finishedLog,
              (std::vector<QString>{"Polarity1", "Impulse2", "TSCalc1", "Spl1"}));
    const qintptr sender = qintptr(source->Handle());
    for (TTestInstrument *told : {polarity, linked, thieleSmall, spl})
        EXPECT_EQ(told->sourceFinished, std::vector<qintptr>{sender}) << told->Name().toStdString();
    for (TTestInstrument *silent : {source, otherSource, caseDiffers, otherSubkind, normalMode,
                                    static_cast<TTestInstrument *>(derived)})
        EXPECT_TRUE(silent->sourceFinished.empty()) << silent->Name().toStdString();
    // Only the derived instruments (kinds 50..59) take over the sequencer.
    EXPECT_EQ(polarity->sequencerThreadId, 77u);
    EXPECT_EQ(thieleSmall->sequencerThreadId, 77u);
    // Being told is not enough: this one is linked by name and keeps its own 0.
    EXPECT_EQ(linked->sequencerThreadId, 0u);
    EXPECT_EQ(derived->sequencerThreadId, 0u);
}

TEST_F(LinkTest, ClosedInstrumentsAreNotTold)
{
    TTestInstrument *source = Make("Impulse1", 2, 0, 0, "None");
    TTestInstrument *linked = Make("Impulse2", 2, 0, 2, "Impulse1");
    // The object still exists and its link matches, so only the shutdown can keep it silent.
    linked->Shutdown();
    source->NotifyLinkedInstruments(nullptr);
    EXPECT_TRUE(linked->sourceFinished.empty());
}

TEST_F(LinkTest, DoneNoticeGoesToTheSequencerOnlyWhenOneDrivesTheInstrument)
{
    TTestInstrument *form = Make("Sine1", 1, 0, 0, "None");
    const ThreadId mine = CurrentThreadId();
    Msg m;
    // Empties this thread's queue, so a leftover message cannot pass for the notice.
    while (PeekMessage(m)) {
    }
    form->NotifyLinkThread();
    EXPECT_FALSE(PeekMessage(m));
    // With the test's own thread as the sequencer, the notice arrives in the queue read here.
    form->sequencerThreadId = mine;
    form->NotifyLinkThread();
    ASSERT_TRUE(PeekMessage(m));
    EXPECT_EQ(m.message, TM_INSTRUMENT_DONE);
    EXPECT_EQ(m.wParam, 0u);
    // lParam carries the window handle, which tells the sequencer which instrument is done.
    EXPECT_EQ(HWND(m.lParam), form->Handle());
}
