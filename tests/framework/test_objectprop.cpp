// The property window: loading and showing an instrument's rows, cancelling a build, row reloads,
// its menu, closing, and never keeping the rows of a form that is gone.
#include "test_proprowhelpers.h"

#include "framework/Objectprop_frm.h"
#include "framework/Propertyvalueline.h"

#include <QAction>
#include <QComboBox>
#include <QLineEdit>
#include <QCoreApplication>
#include <QLabel>
#include <QLocale>
#include <QSlider>
#include <QToolButton>

namespace {

// Checks how the property window turns a form's list of rows into widgets over several turns of
// the event loop. Show sends WM_SHOW_PROPERTIES with a form's handle, which only starts the
// loading; WaitForRows then runs events until the window reports the end, and the test looks at
// the rows, the panel text and the button. Several tests break into that sequence with another
// request, a close or the destruction of the form, and check that no rows of the abandoned build
// appear.
const std::vector<std::pair<QString, QString>> SixRows = {
    {"\"Options\",17,0,0", ""},
    {"\"Mode\",1,1,0", "A,B,C,0"},
    {"\"Count\",0,2,0", "5"},
    {"\"Output Level\",15,3,0,0,2", "0"},
    {"\"Title\",3,4,0", "x"},
    {"\"\",17,0,1", ""},
};

class ObjectPropTest : public FrameworkTest {
protected:
    void SetUp() override
    {
        FrameworkTest::SetUp();
        // The default locale belongs to the whole process, so it is saved here and put back in
        // TearDown. The C locale keeps number texts such as \"5\" independent of the machine's
        // settings.
        previousLocale = QLocale();
        QLocale::setDefault(QLocale::c());
        window = std::make_unique<TObjectPropForm>(&frame);
        window->resize(300, 500);
        window->show();
    }
    void TearDown() override
    {
        QLocale::setDefault(previousLocale);
        window.reset();
        FrameworkTest::TearDown();
    }

    std::unique_ptr<TListInstrument> MakeInstrument(const QString &name, TBaseIxoForm *propertyWindow = nullptr)
    {
        auto form = std::make_unique<TListInstrument>(&frame, propertyWindow, 3, 0, name, &set);
        // Each form gets its own copy, so a test may shorten or alter the list without touching
        // SixRows. Tests address rows by index: 1 is a combo box, 2 a number in a text field, 3 a
        // slider.
        form->list = SixRows;
        return form;
    }
    void Show(const TBaseIxoForm *form) { Perform(window->Handle(), WM_SHOW_PROPERTIES, 0, form ? qintptr(form->Handle()) : 0); }
    // The limit of 1000 rounds makes a build that does not finish fail the test instead of hanging
    // it.
    void WaitForRows()
    {
        for (int i = 0; i < 1000 && window->IsLoading(); ++i)
            QCoreApplication::processEvents();
        ASSERT_FALSE(window->IsLoading());
    }
    int VisibleRows() const
    {
        int count = 0;
        // isHidden tells whether the row itself is hidden. isVisible would also be false for a
        // shown row inside a hidden scroll box, and the two cases could not be told apart.
        for (TPropertyRow *row : window->ScrollBox1->Rows())
            count += row->isHidden() ? 0 : 1;
        return count;
    }
    int UpdateStates() const { return CountMessages(frame, WM_UPDATE_STATE, 0); }

    mset set;
    QLocale previousLocale;
    TFakeMainFrame frame;
    std::unique_ptr<TObjectPropForm> window;
};

}  // namespace

TEST_F(ObjectPropTest, StartsEmptyAndAnEmptyRequestKeepsItEmpty)
{
    EXPECT_EQ(window->Panel1->text(), "No informations available");
    EXPECT_FALSE(window->ToolButton1->isEnabled());
    Show(nullptr);
    EXPECT_EQ(window->Panel1->text(), "No informations available");
    EXPECT_FALSE(window->ToolButton1->isEnabled());
    EXPECT_TRUE(window->ScrollBox1->isHidden());
    EXPECT_EQ(window->ShownForm, nullptr);
}

TEST_F(ObjectPropTest, LoadsTheRowsHiddenAndShowsThemTogether)
{
    auto analyzer = MakeInstrument(QStringLiteral("Analyzer1"));
    Show(analyzer.get());
    EXPECT_TRUE(window->IsLoading());
    EXPECT_EQ(window->Panel1->text(), "Loading data...");
    EXPECT_FALSE(window->ToolButton1->isEnabled());
    EXPECT_TRUE(window->ScrollBox1->isHidden());
    EXPECT_EQ(analyzer->buildCalls, 0) << "the list is built by the first step, not inside the message";

    WaitForRows();
    EXPECT_EQ(analyzer->buildCalls, 1);
    EXPECT_EQ(window->ScrollBox1->Rows().size(), 6);
    EXPECT_EQ(VisibleRows(), 6);
    EXPECT_FALSE(window->ScrollBox1->isHidden());
    EXPECT_TRUE(window->ToolButton1->isEnabled());
    EXPECT_EQ(UpdateStates(), 1);
    // Putting the initial values into the widgets must not pass for editing, or loading a form
    // would apply its own values back to it.
    EXPECT_TRUE(analyzer->applied.empty());
    for (TPropertyRow *row : window->ScrollBox1->Rows()) {
        EXPECT_EQ(row->OwnerForm, analyzer.get());
        EXPECT_EQ(row->HostForm, &frame);
    }
}

TEST_F(ObjectPropTest, ANewRequestCancelsTheBuildAndOnlyTheLastFormsRowsRemain)
{
    auto first = MakeInstrument(QStringLiteral("Analyzer1"));
    auto second = MakeInstrument(QStringLiteral("Analyzer2"));
    // The second list is made shorter than the first, so a row left over from the cancelled build
    // would show in the count.
    second->list.resize(3);
    Show(first.get());
    QCoreApplication::processEvents();  // one step of the first build
    Show(second.get());
    WaitForRows();
    ASSERT_EQ(window->ScrollBox1->Rows().size(), 3);
    for (TPropertyRow *row : window->ScrollBox1->Rows())
        EXPECT_EQ(row->OwnerForm, second.get());
    EXPECT_EQ(window->ShownForm, second.get());
}

TEST_F(ObjectPropTest, AnEmptyListEndsLoadingAtOnce)
{
    auto form = MakeInstrument(QStringLiteral("Meter1"));
    form->list.clear();
    Show(form.get());
    WaitForRows();
    EXPECT_TRUE(window->ScrollBox1->Rows().isEmpty());
    // A form without rows still counts as shown: the box appears and the button works. A request
    // for no form at all leaves the box hidden and the button disabled.
    EXPECT_FALSE(window->ScrollBox1->isHidden());
    EXPECT_TRUE(window->ToolButton1->isEnabled());
}

TEST_F(ObjectPropTest, RowUpdateReloadsOnlyTheShownFormsExistingRow)
{
    auto shown = MakeInstrument(QStringLiteral("Gen1"));
    auto other = MakeInstrument(QStringLiteral("Gen2"));
    Show(shown.get());
    WaitForRows();
    shown->PropertyValues[3] = QStringLiteral("40000");
    // The other form holds the same 40000, so if its message were wrongly accepted the slider
    // would move from 0 and the next check would catch it.
    other->PropertyValues = shown->PropertyValues;
    Perform(window->Handle(), WM_UPDATE_PROPERTY_ROW, 3, qintptr(other->Handle()));
    QSlider *level = window->ScrollBox1->Row(3)->PropBar;
    EXPECT_EQ(level->value(), 0);
    Perform(window->Handle(), WM_UPDATE_PROPERTY_ROW, 99, qintptr(shown->Handle()));
    // As an unsigned parameter -1 becomes a huge number. Like 99, it names no row of the six and
    // must be ignored.
    Perform(window->Handle(), WM_UPDATE_PROPERTY_ROW, quintptr(-1), qintptr(shown->Handle()));
    Perform(window->Handle(), WM_UPDATE_PROPERTY_ROW, 3, qintptr(shown->Handle()));
    // The slider pointer was taken before the update, so this also shows that the row is refilled
    // in place and not replaced by a new one.
    EXPECT_EQ(level->value(), 40000);
    EXPECT_TRUE(shown->applied.empty());
}

TEST_F(ObjectPropTest, MenuActsOnTheShownFormAndHidesDeviceSetupWithoutDevices)
{
    auto form = MakeInstrument(QStringLiteral("Analyzer1"));
    TBaseIxoForm *asked = nullptr;
    window->AudioDeviceSetup = [&asked](TBaseIxoForm *f) { asked = f; };
    Show(form.get());
    WaitForRows();
    EXPECT_TRUE(window->mnu_Audiodevice->isVisible());
    window->mnu_Audiodevice->trigger();
    EXPECT_EQ(asked, form.get());
    window->mnu_SaveasDefault->trigger();
    EXPECT_EQ(form->saveSettingsCalls, 1);

    auto silent = MakeInstrument(QStringLiteral("Tsc1"));
    silent->useRecordDevice = false;
    silent->usePlaybackDevice = false;
    Show(silent.get());
    WaitForRows();
    EXPECT_FALSE(window->mnu_Audiodevice->isVisible());
    EXPECT_FALSE(window->mnu_Audiodevice->isEnabled());
}

TEST_F(ObjectPropTest, ClosingDuringABuildStopsItAndShowsNoRows)
{
    auto form = MakeInstrument(QStringLiteral("Analyzer1"));
    Show(form.get());
    QCoreApplication::processEvents();
    const int before = UpdateStates();
    window->close();
    EXPECT_FALSE(window->IsLoading());
    EXPECT_TRUE(window->isHidden());
    EXPECT_GT(UpdateStates(), before);
    // These rounds give a build step still queued at the time of closing the chance to run, so
    // that rows appearing late would be noticed.
    for (int i = 0; i < 20; ++i)
        QCoreApplication::processEvents();
    EXPECT_EQ(VisibleRows(), 0);
}

TEST_F(ObjectPropTest, EmptiesItselfWhenTheShownFormIsDestroyedWithoutWord)
{
    auto form = MakeInstrument(QStringLiteral("Analyzer1"));  // no property window: it never says goodbye
    Show(form.get());
    WaitForRows();
    // A QPointer turns null when its object is destroyed. No events run between the form's end and
    // the check, so the row has to be deleted at once and not by a deferred delete.
    QPointer<TPropertyRow> row = window->ScrollBox1->Row(1);
    form.reset();
    EXPECT_EQ(window->ShownForm, nullptr);
    EXPECT_TRUE(row.isNull());
    EXPECT_TRUE(window->ScrollBox1->Rows().isEmpty());
    EXPECT_EQ(window->Panel1->text(), "No informations available");
    EXPECT_FALSE(window->ToolButton1->isEnabled());

    // And while its rows are still being made.
    auto building = MakeInstrument(QStringLiteral("Analyzer2"));
    Show(building.get());
    QCoreApplication::processEvents();
    building.reset();
    EXPECT_FALSE(window->IsLoading());
    for (int i = 0; i < 20; ++i)
        QCoreApplication::processEvents();
    EXPECT_TRUE(window->ScrollBox1->Rows().isEmpty());
}

TEST_F(ObjectPropTest, ARebuildAskedForFromARowsCommitIsSafe)
{
    auto form = MakeInstrument(QStringLiteral("Imp1"), window.get());
    // Acts as a form whose setting changes its own row list. SendMessage returns only after the
    // window has handled the request, so the rebuild is asked for while the committing row is
    // still in its signal handler and cannot be deleted on the spot.
    form->onApply = [&form](TPropertyRow *) {
        form->list[2].second = QStringLiteral("7");
        SendMessage(form->PropertyWindow->Handle(), WM_SHOW_PROPERTIES, 0, qintptr(form->Handle()));
    };
    Show(form.get());
    WaitForRows();
    QPointer<TPropertyRow> committing = window->ScrollBox1->Row(1);
    committing->PropCombo->setCurrentIndex(2);
    // Changing the index from code does not emit activated, which Qt keeps for a choice by the
    // user, so the test emits it itself.
    emit committing->PropCombo->activated(2);
    EXPECT_EQ(form->applied.size(), 1u);
    EXPECT_EQ(CountMessages(frame, WM_SET_MODIFIED, 1), 1);
    WaitForRows();
    // Calling processEvents in a plain loop does not carry out deferred deletes, so they are sent
    // explicitly before the old row is expected to be gone.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(committing.isNull());
    EXPECT_EQ(form->buildCalls, 2);
    ASSERT_NE(window->ScrollBox1->Row(2), nullptr);
    EXPECT_EQ(window->ScrollBox1->Row(2)->PropText->text(), "7");
}

TEST_F(ObjectPropTest, ARowThatCannotBeMadeIsReportedAndNothingIsShown)
{
    auto form = MakeInstrument(QStringLiteral("Analyzer1"));
    form->list[2].second = QStringLiteral("five");
    Show(form.get());
    WaitForRows();
    ASSERT_EQ(ui->log.size(), 1u);
    EXPECT_EQ(ui->log[0].title, "Ixo");
    EXPECT_EQ(ui->log[0].text, "'five' is not a valid floating point value");
    // Row 2 fails after its two predecessors had their turn, and those are not shown either.
    // Loading still ends normally, with the box visible and the button enabled.
    EXPECT_EQ(VisibleRows(), 0);
    EXPECT_FALSE(window->ScrollBox1->isHidden());
    EXPECT_TRUE(window->ToolButton1->isEnabled());
}

TEST_F(ObjectPropTest, FormsThatAreNotTheMainFramesAreNotShown)
{
    TFakeMainFrame otherFrame;
    TListInstrument stranger(&otherFrame, nullptr, 3, 0, QStringLiteral("Stranger"), &set);
    stranger.list = SixRows;
    Show(&stranger);
    EXPECT_FALSE(window->IsLoading());
    EXPECT_EQ(window->ShownForm, nullptr);
    // The number stands for a handle that no form has. It is refused in the same way as the handle
    // of a real form that belongs to another frame.
    Perform(window->Handle(), WM_SHOW_PROPERTIES, 0, 987654321);
    EXPECT_EQ(window->ShownForm, nullptr);
}
