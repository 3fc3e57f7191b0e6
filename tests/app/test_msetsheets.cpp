// The measurement set's properties and lock sheets, run by the main frame's commands: their rows,
// Ok through the frame's published update methods, and the set marked modified by any edit.
#include "Apptesthelpers.h"

#include "app/Ixo_frm.h"
#include "app/Msetproperties.h"
#include "app/Msetsheets.h"
#include "framework/Propertyvalueline.h"
#include "framework/Proprow.h"
#include "framework/Proprowbox.h"
#include "framework/Subsetup_frm.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <functional>

namespace {

// Gives each test a main frame whose set is open and named Set1, and drives the sheets as a user
// would. WithSheet triggers a command and hands the modal sheet to a callback, Type enters text
// into one of its rows, and the tests then read form->Mset to see what was stored.
class MsetSheets : public AppTest
{
protected:
    void SetUp() override
    {
        AppTest::SetUp();
        form = std::make_unique<TIxoForm>(nullptr, WriteFile(QStringLiteral("program"), MakeElf().bytes));
        // The set's fields are filled first, so RefreshCommands works from a set that is already
        // open.
        form->Mset.isOpen = true;
        form->Mset.name = QStringLiteral("Set1");
        form->RefreshCommands();
    }
    void TearDown() override
    {
        form.reset();
        AppTest::TearDown();
    }

    // Runs the command; body gets the sheet it opens (and must close it).
    void WithSheet(const char *action, std::function<void(TSubSetupForm &)> body)
    {
        bool opened = false;
        // trigger() returns only after the modal sheet has closed, so the callback is queued
        // beforehand and runs inside the sheet's event loop, while the locals it captures by
        // reference still exist.
        QTimer::singleShot(0, [&] {
            QWidget *modal = QApplication::activeModalWidget();
            auto *sheet = qobject_cast<TSubSetupForm *>(modal);
            if (!sheet) {
                // Closing an unexpected dialog lets trigger() return, so the test fails on opened
                // instead of hanging.
                if (modal)
                    modal->close();
                return;
            }
            opened = true;
            EXPECT_EQ(form->propertySheet, sheet);
            body(*sheet);
            // A failed ASSERT in body returns only from body, so a sheet left open is closed here
            // to end the modal loop.
            if (sheet->isVisible())
                sheet->btn_Close->click();
        });
        form->Action(QString::fromLatin1(action))->trigger();
        EXPECT_TRUE(opened);
        EXPECT_TRUE(form->propertySheet.isNull()) << "the sheet is freed and the reference cleared";
    }
    static void Type(TSubSetupForm &sheet, int row, const QString &text)
    {
        QLineEdit *edit = sheet.ScrollBox1->Row(row)->PropText;
        // With the old text selected, the first key replaces it: typing Sweep over Set1 leaves
        // just Sweep.
        edit->selectAll();
        QTest::keyClicks(edit, text);
    }

    std::unique_ptr<TIxoForm> form;
};

}  // namespace

TEST_F(MsetSheets, PropertiesOkStoresTheEditedTexts)
{
    WithSheet("actMeasurementSetProperties", [](TSubSetupForm &sheet) {
        EXPECT_EQ(sheet.windowTitle(), "Measurement Set properties");
        ASSERT_EQ(sheet.PropertyRows.size(), 13);
        EXPECT_EQ(sheet.PropertyValues[11], "Disabled,Enabled,0");
        EXPECT_EQ(sheet.ScrollBox1->Row(1)->PropText->text(), "Set1");
        Type(sheet, 1, QStringLiteral("Sweep"));
        Type(sheet, 2, QStringLiteral("Fonexa Labs"));
        // The switch starts at index 0, so one click makes it 1.
        sheet.ScrollBox1->Row(11)->PropCheck->click();
        sheet.btn_Ok->click();
    });
    EXPECT_EQ(form->Mset.name, "Sweep");
    EXPECT_EQ(form->Mset.manufacturer, "Fonexa Labs");
    EXPECT_EQ(form->Mset.saveMemoryData, 1);
    EXPECT_TRUE(form->Mset.modified);
}

TEST_F(MsetSheets, ClosingWithoutOkKeepsTheTextsButTheSetIsModified)
{
    // Cleared first, so a true flag at the end comes from this sheet.
    form->Mset.modified = false;
    WithSheet("actMeasurementSetProperties", [](TSubSetupForm &sheet) {
        Type(sheet, 1, QStringLiteral("Other"));
        sheet.btn_Close->click();
    });
    EXPECT_EQ(form->Mset.name, "Set1");
    EXPECT_TRUE(form->Mset.modified);
}

TEST_F(MsetSheets, LockAndUnlockThroughTheSheet)
{
    WithSheet("actMeasurementSetLockUnlock", [](TSubSetupForm &sheet) {
        EXPECT_EQ(sheet.windowTitle(), "Measurement Set Locking");
        EXPECT_EQ(sheet.ScrollBox1->Row(0)->HeaderText, " Lock Status: UNLOCKED");
        Type(sheet, 1, QStringLiteral("secret"));
        Type(sheet, 2, QStringLiteral("secret"));
        sheet.btn_Ok->click();
    });
    EXPECT_EQ(form->Mset.locked, 1);
    EXPECT_EQ(form->Mset.lockHash, LockPasswordHash(QStringLiteral("secret")));
    EXPECT_EQ(form->Action(QStringLiteral("actMeasurementSetLockUnlock"))->text(), "Unlock");

    WithSheet("actMeasurementSetLockUnlock", [](TSubSetupForm &sheet) {
        EXPECT_EQ(sheet.ScrollBox1->Row(0)->HeaderText, " Lock Status: LOCKED");
        // A locked set offers a single password row, so row 1 is now the unlock password.
        Type(sheet, 1, QStringLiteral("wrong"));
        sheet.btn_Ok->click();
    });
    EXPECT_EQ(form->Mset.locked, 1);
    // Calling back() on an empty log is undefined, so the test stops here if no message was shown.
    ASSERT_FALSE(ui->log.empty());
    EXPECT_EQ(ui->log.back().text, "The password you entered is incorrect.\nTry again");

    WithSheet("actMeasurementSetLockUnlock", [](TSubSetupForm &sheet) {
        Type(sheet, 1, QStringLiteral("secret"));
        sheet.btn_Ok->click();
    });
    EXPECT_EQ(form->Mset.locked, 0);
    EXPECT_TRUE(form->Mset.lockHash.isEmpty());
    EXPECT_EQ(form->Action(QStringLiteral("actMeasurementSetLockUnlock"))->text(), "Lock");
}

TEST_F(MsetSheets, NoPropertiesSheetForASetThatIsNotOpen)
{
    mset closed;
    QPointer<TSubSetupForm> sheet;
    // Called directly, because the frame's command works on the set the fixture opened. No timer
    // stands by to close a sheet, so a modal one opened here would block the call.
    RunMsetPropertiesSheet(form.get(), closed, sheet);
    EXPECT_TRUE(sheet.isNull());
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}
