// The property window shows the rows of the active instrument whichever way it became active: made,
// read from a set (also the set named on the command line), clicked, chosen from the keyboard, or
// left active by another's close; closing the last one empties it. Instruments of several kinds.
#include "Instrumenttesthelpers.h"
#include "app/Filecommands.h"
#include "framework/Objectprop_frm.h"
#include "framework/Proprowbox.h"
#include "instruments/analyzer/Analyzer_frm.h"

#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QTest>

namespace {

// Each test changes which instrument the frame holds active, then asks Follows whether the
// inspector has caught up. The check polls, so rows that arrive some time after the activation
// still count.
class InspectorFollow : public FrameTest
{
  protected:
    // Looked up on every call, so it stays right after a test replaces the frame.
    TObjectPropForm *Inspector() const { return qobject_cast<TObjectPropForm *>(frame->PropertyWindow()); }
    // The inspector settles on the active instrument's rows (or on none).
    ::testing::AssertionResult Follows(const QObject *form)
    {
        const bool settled = SpinUntil(
            [&] {
                TObjectPropForm *w = Inspector();
                // All three must hold at once: loading is over, the form matches, and the row box
                // is shown exactly when there is a form. With a null form the box has to be
                // hidden.
                return !w->IsLoading() && w->ShownForm == form &&
                       (form != nullptr) == !w->ScrollBox1->isHidden();
            });
        if (!settled)
            return ::testing::AssertionFailure()
                   << "shows "
                   << (Inspector()->ShownForm ? Inspector()->ShownForm->Name().toStdString() : "nothing");
        // Compares the number of rows, not their contents, and only when a form is expected.
        if (form && Inspector()->ScrollBox1->Rows().size() !=
                        qobject_cast<const TBaseIxoForm *>(form)->PropertyRows.size())
            return ::testing::AssertionFailure() << "not every row is shown";
        return ::testing::AssertionSuccess();
    }
    TBaseIxoInstrumentForm *Make(const QString &name, int kind, int subkind)
    {
        // An ASSERT cannot be used in a function that returns a value, so a failure is recorded
        // and the null pointer still goes back to the test.
        TBaseIxoInstrumentForm *form = frame->CreateInstrument(name, kind, subkind);
        EXPECT_NE(form, nullptr) << name.toStdString();
        return form;
    }
};

TEST_F(InspectorFollow, EveryWayOfBecomingActiveShowsTheRows)
{
    TBaseIxoInstrumentForm *a = Make(QStringLiteral("Analyzer1"), 3, 1);
    EXPECT_TRUE(Follows(a)) << "made";
    TBaseIxoInstrumentForm *scope = Make(QStringLiteral("Scope1"), 4, 1);
    EXPECT_TRUE(Follows(scope)) << "another kind made";
    TBaseIxoInstrumentForm *rta = Make(QStringLiteral("Rta1"), 3, 2);
    EXPECT_TRUE(Follows(rta)) << "made";

    QTest::mouseClick(qobject_cast<TAnalyzerForm *>(a)->PaintBox1, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_EQ(frame->ActiveInstrument(), a);
    EXPECT_TRUE(Follows(a)) << "clicked in its plot";

    // Any instrument other than the analyzer will do here; the check below only rules out that the
    // activation stayed put.
    frame->MdiArea()->activateNextSubWindow(); // Ctrl+Tab
    EXPECT_TRUE(Follows(frame->ActiveInstrument())) << "from the keyboard";
    EXPECT_NE(frame->ActiveInstrument(), a);

    frame->MdiArea()->setActiveSubWindow(qobject_cast<QMdiSubWindow *>(scope->parentWidget()));
    EXPECT_TRUE(Follows(scope)) << "its frame clicked";
    ASSERT_TRUE(scope->CloseForm());
    EXPECT_TRUE(Follows(frame->ActiveInstrument())) << "another closed";
    // Follows also accepts a null form, so this makes sure that one of the two remaining
    // instruments really took over.
    ASSERT_NE(frame->ActiveInstrument(), nullptr);

    // The active instrument is read again on each pass. The ASSERT leaves the test if a close is
    // refused, where the loop would otherwise never end.
    while (TBaseIxoInstrumentForm *active = frame->ActiveInstrument())
        ASSERT_TRUE(active->CloseForm());
    EXPECT_TRUE(Follows(nullptr)) << "the last closed";
    EXPECT_EQ(Inspector()->Panel1->text(), QStringLiteral("No informations available"));
}

TEST_F(InspectorFollow, ASetReadAtStartShowsItsActiveInstrument)
{
    Make(QStringLiteral("Left"), 3, 1);
    Make(QStringLiteral("Right"), 3, 2);
    rui->saveFileAnswers = {dir.filePath(QStringLiteral("pair.ixm"))};
    Trigger("actSaveas");
    ASSERT_TRUE(QFileInfo::exists(dir.filePath(QStringLiteral("pair.ixm"))));
    // Destroyed first, because the assignment below would otherwise build the second frame while
    // the first still exists.
    frame.reset();

    // A new start with the set named on its command line.
    frame = std::make_unique<TIxoForm>(nullptr, WriteFile(QStringLiteral("program"), MakeElf().bytes));
    auto *commands = frame->findChild<TFileCommands *>();
    // Set before show(), since the instruments are expected as soon as show() returns.
    frame->OpenCommandLineSet = [&] {
        commands->OpenCommandLineFile({dir.filePath(QStringLiteral("pair.ixm"))});
    };
    frame->show();
    ASSERT_EQ(frame->InstrumentWindows().size(), 2);
    for (TBaseIxoInstrumentForm *form : frame->InstrumentWindows())
        EXPECT_EQ(form->PropertyWindow, frame->PropertyWindow()) << "made after the property window";
    ASSERT_NE(frame->ActiveInstrument(), nullptr);
    EXPECT_TRUE(Follows(frame->ActiveInstrument()));
}

} // namespace
