// The property sheet: its layout and height, Ok / Apply / Close and their keys, the update method
// called by name, and when the measurement set is marked modified.
#include "test_proprowhelpers.h"

#include "framework/Propertyvalueline.h"
#include "framework/Subsetup_frm.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QTest>
#include <QTimer>

namespace {

// Gives each test a fake main frame that records messages and a list instrument whose update
// method the sheet can call by name. Edits go from a row into the sheet's PropertyValues, from
// there to the instrument when Ok or Apply calls the method, and the frame's message count then
// shows whether the set was marked.
class SubSetupTest : public FrameworkTest {
protected:
    void SetUp() override
    {
        FrameworkTest::SetUp();
        // The default locale belongs to the whole process. It is saved here and put back in
        // TearDown so that the C locale does not leak into other tests.
        previousLocale = QLocale();
        QLocale::setDefault(QLocale::c());
        instrument = std::make_unique<TListInstrument>(&frame, nullptr, 3, 0, QStringLiteral("Analyzer1"), &set);
    }
    void TearDown() override
    {
        QLocale::setDefault(previousLocale);
        // The instrument was given the frame and the set, so it goes first, while both still
        // exist.
        instrument.reset();
        FrameworkTest::TearDown();
    }

    // The "Set" half of a Set/Update pair: a sheet of six rows whose Ok and Apply call UpdateAppearance.
    TSubSetupForm *OpenSheet(QWidget *owner, const QString &method = QStringLiteral("UpdateAppearance"))
    {
        // The caller deletes the sheet, through a unique_ptr or an explicit delete. The owner
        // passed here is also the object on which Ok and Apply look for the method.
        auto *sheet = new TSubSetupForm(owner);
        sheet->setWindowTitle(QStringLiteral("Appearance"));
        // Rows and values are parallel lists of six. In a value such as "Red,Blue,0" the last item
        // is the index of the selected name.
        sheet->PropertyRows = {"\"Appearance\",17,0,0", "\"Title\",3,0,0,1", "\"Grid\",6,0,0",
                               "\"Colour\",1,0,0", "\"Width\",0,0,0,1", "\"\",17,0,1"};
        sheet->PropertyValues = {"", "\"Plot\"", "Off,On,1", "Red,Blue,0", "2", ""};
        sheet->UpdateMethodName = method;
        sheet->show();
        return sheet;
    }
    // A running total that no test resets, so later expectations include the earlier marks.
    int Modified() const { return CountMessages(frame, WM_SET_MODIFIED, 1); }

    // The set and the frame are declared before the instrument because members are destroyed in
    // reverse order.
    mset set;
    QLocale previousLocale;
    TFakeMainFrame frame;
    std::unique_ptr<TListInstrument> instrument;
};

}  // namespace

TEST_F(SubSetupTest, LaysOutTheRowsAndSizesItselfToThem)
{
    std::unique_ptr<TSubSetupForm> sheet(OpenSheet(instrument.get()));
    // 22 pixels for each of the six rows plus 90 fixed ones: 222.
    EXPECT_EQ(sheet->height(), 22 * 6 + 90);
    ASSERT_EQ(sheet->ScrollBox1->Rows().size(), 6);
    EXPECT_EQ(sheet->ScrollBox1->Row(1)->OwnerForm, sheet.get());
    EXPECT_EQ(sheet->ScrollBox1->Row(1)->HostForm, sheet.get());
    // The value line holds the text in quotes; the edit shows it without them.
    EXPECT_EQ(sheet->ScrollBox1->Row(1)->PropText->text(), "Plot");
}

TEST_F(SubSetupTest, OkAndApplyCallTheUpdateMethodCloseDoesNot)
{
    instrument->subSetupForm = OpenSheet(instrument.get());
    auto *sheet = static_cast<TSubSetupForm *>(instrument->subSetupForm.data());
    sheet->btn_Apply->click();
    // Both clicks must call the method although nothing was edited: the call does not depend on a
    // pending change.
    sheet->btn_Apply->click();
    EXPECT_EQ(instrument->updateCalls, 2);
    EXPECT_EQ(instrument->updateSender, sheet->btn_Apply);
    EXPECT_TRUE(sheet->isVisible());

    sheet->btn_Close->click();
    EXPECT_EQ(instrument->updateCalls, 2);
    EXPECT_FALSE(sheet->isVisible());

    // Close merely hides the sheet, so the same object can be shown again and still works.
    sheet->show();
    sheet->btn_Ok->click();
    EXPECT_EQ(instrument->updateCalls, 3);
    EXPECT_EQ(instrument->updateSender, sheet->btn_Ok);
    EXPECT_FALSE(sheet->isVisible());
    delete sheet;
    EXPECT_TRUE(instrument->subSetupForm.isNull()) << "the instrument's reference never dangles";
}

TEST_F(SubSetupTest, EditsReachTheInstrumentOnlyThroughItsUpdateMethodAndThenMarkTheSet)
{
    instrument->subSetupForm = OpenSheet(instrument.get());
    auto *sheet = static_cast<TSubSetupForm *>(instrument->subSetupForm.data());
    QComboBox *colour = sheet->ScrollBox1->Row(3)->PropCombo;
    colour->setCurrentIndex(1);
    // Setting the index from code does not emit activated, which Qt sends on a user's choice, so
    // the test emits it itself.
    emit colour->activated(1);
    // The edit is in the sheet's own value line at once, while the instrument has seen nothing
    // yet.
    EXPECT_EQ(sheet->PropertyValues[3], "Red,Blue,1");
    EXPECT_TRUE(instrument->applied.empty());
    EXPECT_EQ(Modified(), 0) << "the instrument ignores the rows' own message";

    sheet->btn_Ok->click();
    EXPECT_EQ(instrument->updateValues.value(3), "Red,Blue,1");
    EXPECT_EQ(Modified(), 1);
    delete sheet;

    // Closed without Ok: nothing reaches the instrument and nothing is marked.
    instrument->subSetupForm = OpenSheet(instrument.get());
    sheet = static_cast<TSubSetupForm *>(instrument->subSetupForm.data());
    // click() toggles the box and emits its signals as a user's click would, so no extra emit is
    // needed.
    sheet->ScrollBox1->Row(2)->PropCheck->click();
    sheet->btn_Close->click();
    EXPECT_EQ(instrument->updateCalls, 1);
    EXPECT_EQ(Modified(), 1);

    // The edit waits in the sheet until an update applies it; an Ok without edits marks nothing.
    sheet->show();
    // The check box edit made before Close is still pending in the hidden sheet. This Ok applies
    // it and raises the count from 1 to 2.
    sheet->btn_Ok->click();
    EXPECT_EQ(instrument->updateCalls, 2);
    EXPECT_EQ(Modified(), 2);
    sheet->show();
    sheet->btn_Ok->click();
    EXPECT_EQ(Modified(), 2);
    delete sheet;
}

TEST_F(SubSetupTest, MainFramesSheetMarksTheSetOnEveryEditAndWithoutAMethodOkOnlyCloses)
{
    std::unique_ptr<TSubSetupForm> sheet(OpenSheet(&frame, QStringLiteral("UpdateProperties")));
    QComboBox *colour = sheet->ScrollBox1->Row(3)->PropCombo;
    colour->setCurrentIndex(1);
    emit colour->activated(1);
    // The frame as owner marks the set as soon as the row reports the edit, without waiting for
    // Ok. Apply and Ok below must not add a second mark.
    EXPECT_EQ(Modified(), 1);
    sheet->btn_Apply->click();
    EXPECT_TRUE(sheet->isVisible());
    sheet->btn_Ok->click();
    EXPECT_FALSE(sheet->isVisible());
    EXPECT_EQ(Modified(), 1);
}

TEST_F(SubSetupTest, CtrlEnterInARowIsOkAndEscIsClose)
{
    instrument->subSetupForm = OpenSheet(instrument.get());
    auto *sheet = static_cast<TSubSetupForm *>(instrument->subSetupForm.data());
    QLineEdit *title = sheet->ScrollBox1->Row(1)->PropText;
    // The key goes to the row's edit field, yet it has to reach the sheet and close it without an
    // update.
    QTest::keyClick(title, Qt::Key_Escape);
    EXPECT_FALSE(sheet->isVisible());
    EXPECT_EQ(instrument->updateCalls, 0);

    sheet->show();
    // Looked up again after show(), so the test does not depend on the row widgets surviving a
    // second show.
    title = sheet->ScrollBox1->Row(1)->PropText;
    // With the old text selected, typing replaces "Plot" instead of adding to it.
    title->selectAll();
    QTest::keyClicks(title, "Trace");
    QTest::keyClick(title, Qt::Key_Return);  // Enter alone goes to the row
    EXPECT_TRUE(sheet->isVisible());
    // Enter alone commits the typed text to the value line but calls no update; the Ctrl+Enter
    // below does that and closes the sheet.
    EXPECT_EQ(PropertyValueLine::Value(sheet->PropertyValues[1]), "Trace");
    QTest::keyClick(title, Qt::Key_Return, Qt::ControlModifier);
    EXPECT_FALSE(sheet->isVisible());
    EXPECT_EQ(instrument->updateCalls, 1);
    delete sheet;
}

TEST_F(SubSetupTest, ShowModalReturnsWhenTheSheetCloses)
{
    std::unique_ptr<TSubSetupForm> sheet(new TSubSetupForm(instrument.get()));
    sheet->PropertyRows = {"\"\",17,0,1"};
    sheet->PropertyValues = {""};
    sheet->UpdateMethodName = QStringLiteral("UpdateAppearance");
    // Queued before ShowModal, which blocks; the click then runs inside its event loop. Without it
    // the test would hang. Passing the sheet as context drops the timer if the sheet is destroyed
    // first.
    QTimer::singleShot(0, sheet.get(), [&sheet] { sheet->btn_Ok->click(); });
    sheet->ShowModal();
    EXPECT_FALSE(sheet->isVisible());
    EXPECT_EQ(instrument->updateCalls, 1);
    // A single row gives 22 + 90 = 112, even though its caption is empty.
    EXPECT_EQ(sheet->height(), 22 + 90);
}
