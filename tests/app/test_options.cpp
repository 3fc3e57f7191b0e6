// The options dialog: its rows from a fresh or a stored section, the temperature button and its
// refusals, Ok writing the section and Cancel writing nothing, and the main frame's command.
#include "Apptesthelpers.h"

#include "app/Ixo_frm.h"
#include "app/Options_frm.h"
#include "app/Ribbon.h"
#include "framework/Propertyvalueline.h"
#include "framework/Proprow.h"
#include "framework/Proprowbox.h"
#include "settings/Config.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QTest>
#include <QTimer>

namespace {

const QString Section = QStringLiteral("MainOptions");

// Number texts such as "20.00" depend on the locale, so each test runs under the C locale and
// gives the same result on every machine. The default locale is shared by the whole process, so
// the previous one is kept here and put back before the base class tears down.
class Options : public AppTest
{
protected:
    void SetUp() override
    {
        AppTest::SetUp();
        previousLocale = QLocale();
        QLocale::setDefault(QLocale::c());
    }
    void TearDown() override
    {
        QLocale::setDefault(previousLocale);
        AppTest::TearDown();
    }

    // Reads the row through whichever editor it has: the choice first, then the check box, then
    // the plain panel. A missing row gives "<no row>", so it can't pass for a row with empty text.
    // Being static, it can also be called from a lambda that captures nothing.
    static QString Shown(TOptionsForm &dialog, int row)
    {
        TPropertyRow *r = dialog.ScrollBox1->Row(row);
        if (!r)
            return QStringLiteral("<no row>");
        if (r->PropCombo)
            return r->PropCombo->currentText();
        if (r->PropCheck)
            return r->PropCheck->text();
        return r->PropPanel ? r->PropPanel->text() : QString();
    }
    // The row must exist and hold a choice.
    static void Choose(TOptionsForm &dialog, int row, int item)
    {
        QComboBox *combo = dialog.ScrollBox1->Row(row)->PropCombo;
        combo->setCurrentIndex(item);
        // Qt sends activated only when a user picks an item, not for setCurrentIndex, so the
        // signal is emitted by hand.
        emit combo->activated(item);
    }
    // The temperature row's button, answered with text.
    void SetTemperature(TOptionsForm &dialog, const QString &text)
    {
        // The answer has to be queued before the click, because the question is asked and answered
        // before mouseClick returns.
        ui->inputAnswers.push_back(text);
        QTest::mouseClick(dialog.ScrollBox1->Row(6)->BtnPanel, Qt::LeftButton);
    }

    QLocale previousLocale;
};

}  // namespace

TEST_F(Options, FreshStoreShowsTheDefaults)
{
    TOptionsForm dialog(nullptr);
    dialog.show();
    // An assertion, since the checks below index rows up to 15. Headings count as rows: index 0 is
    // one.
    ASSERT_EQ(dialog.PropertyRows.size(), 17);
    EXPECT_EQ(dialog.height(), 464);
    EXPECT_EQ(dialog.windowTitle(), "Options");
    EXPECT_EQ(dialog.ScrollBox1->Row(0)->HeaderText, " Apparence");
    EXPECT_EQ(dialog.ScrollBox1->Row(7)->caption, QStringLiteral("Environment temperature [C\u00b0]"));
    EXPECT_EQ(Shown(dialog, 1), "Light");
    EXPECT_EQ(Shown(dialog, 2), "English");
    EXPECT_EQ(Shown(dialog, 4), "Enabled");
    EXPECT_EQ(Shown(dialog, 7), "20.00");
    EXPECT_EQ(Shown(dialog, 8), "343.42");
    EXPECT_EQ(Shown(dialog, 12), "Force black and white");
    EXPECT_EQ(Shown(dialog, 15), "128 kbps");
    EXPECT_FALSE(Shown(dialog, 10).isEmpty());
    EXPECT_TRUE(dialog.ScrollBox1->Row(6)->BtnPanel->isEnabled()) << "SetTemp is published";
    EXPECT_TRUE(ui->log.empty());
}

TEST_F(Options, TemperatureButtonUpdatesTheRowsAndOkWritesEverything)
{
    const Config config;
    config.WriteInteger(Section, QStringLiteral("Language"), 1031);
    TOptionsForm dialog(nullptr);
    dialog.show();
    SetTemperature(dialog, QStringLiteral("25"));
    ASSERT_EQ(ui->log.size(), 1u);
    EXPECT_EQ(ui->log[0].text, "OptionsForm") << "the prompt is the dialog's name";
    EXPECT_EQ(Shown(dialog, 7), "25.00");
    // Row 8 follows the temperature: 5 degrees more raise it from 343.42 to 346.45, which is 0.606
    // per degree.
    EXPECT_EQ(Shown(dialog, 8), "346.45");
    // The row shows two decimals, while the property value keeps the plain "25".
    EXPECT_EQ(PropertyValueLine::Value(dialog.PropertyValues[7]), "25");
    Choose(dialog, 1, 0);
    Choose(dialog, 12, 2);
    Choose(dialog, 15, 3);
    dialog.ScrollBox1->Row(4)->PropCheck->click();
    // The section exists before Ok because of the Language entry, so its presence proves nothing
    // about the edits. The fallback -1 on the next line does: the theme key has not been written
    // yet.
    EXPECT_TRUE(config.KeyExists(Section)) << "only the Language written above";
    EXPECT_EQ(config.ReadInteger(Section, QStringLiteral("VisualTheme"), -1), -1);

    dialog.btn_Ok->click();
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(config.ReadFloat(Section, QStringLiteral("EnvironmentTemperature"), 0.0), 25.0);
    EXPECT_EQ(config.ReadInteger(Section, QStringLiteral("VisualTheme"), -1), 0);
    // The test never touches the language row, yet the stored 1031 is replaced: Ok writes the
    // untouched settings too.
    EXPECT_EQ(config.ReadInteger(Section, QStringLiteral("Language"), -1), 1033);
    EXPECT_EQ(config.ReadInteger(Section, QStringLiteral("AudioDeviceCalibrationWarning"), -1), 0);
    EXPECT_EQ(config.ReadInteger(Section, QStringLiteral("ColorPrinting"), -1), 2);
    EXPECT_EQ(config.ReadInteger(Section, QStringLiteral("MPEGbitrate"), -1), 3);
}

TEST_F(Options, TemperaturesOutsideTheRangeOrNotNumbersAreRefused)
{
    TOptionsForm dialog(nullptr);
    dialog.show();
    // Three kinds of refusal: text that is no number, even with a leading digit as in "2k";
    // numbers out of range, -60 and 100.5; and 1e999, too large for a double.
    for (const char *answer : {"abc", "2k", "-60", "100.5", "1e999", "--5"}) {
        SCOPED_TRACE(answer);
        ui->log.clear();
        SetTemperature(dialog, QString::fromLatin1(answer));
        ASSERT_EQ(ui->log.size(), 2u) << "the question and one warning";
        EXPECT_EQ(ui->log[1].icon, IModalUi::Warning);
        EXPECT_EQ(ui->log[1].title, "Ixo");
        EXPECT_EQ(dialog.environmentTemperature, 20.0);
        EXPECT_EQ(Shown(dialog, 7), "20.00");
    }
    ui->log.clear();
    SetTemperature(dialog, QString());
    ui->inputAnswers.push_back(std::nullopt);
    QTest::mouseClick(dialog.ScrollBox1->Row(6)->BtnPanel, Qt::LeftButton);
    // Two clicks leave two entries, which are the two questions alone.
    EXPECT_EQ(ui->log.size(), 2u) << "emptied or cancelled: no warning";
    // -50 is still accepted, so Cancel below has a real change to discard.
    SetTemperature(dialog, QStringLiteral("-50"));
    EXPECT_EQ(dialog.environmentTemperature, -50.0);
    dialog.btn_Cancel->click();
    EXPECT_FALSE(Config().KeyExists(Section)) << "Cancel writes nothing";
}

TEST_F(Options, CancelWritesNothingButTheEditMarksTheSetAndTheStoredThemeIsApplied)
{
    const Config config;
    config.WriteInteger(Section, QStringLiteral("VisualTheme"), 0);
    auto form = std::make_unique<TIxoForm>(nullptr, WriteFile(QStringLiteral("program"), MakeElf().bytes));
    form->Mset.isOpen = true;
    // Cleared so that the flag checked at the end can only come from the edit in the dialog.
    form->Mset.modified = false;
    form->RefreshCommands();
    // Queued before the command is triggered, because trigger() returns only after the modal
    // dialog closes; the dialog's own event loop runs this.
    QTimer::singleShot(0, [] {
        QWidget *modal = QApplication::activeModalWidget();
        auto *dialog = qobject_cast<TOptionsForm *>(modal);
        if (!dialog) {
            ADD_FAILURE() << "no options dialog";
            // Any other modal window is closed, or trigger() would never return.
            if (modal)
                modal->close();
            return;
        }
        EXPECT_EQ(Shown(*dialog, 1), "Dark");
        Choose(*dialog, 1, 1);
        dialog->btn_Cancel->click();
    });
    form->Action(QStringLiteral("actOptions"))->trigger();
    EXPECT_TRUE(form->Mset.modified);
    EXPECT_EQ(config.ReadInteger(Section, QStringLiteral("VisualTheme"), -1), 0);
    EXPECT_EQ(form->visualTheme, 0);
    EXPECT_EQ(form->Ribbon()->CurrentLook(), TRibbon::Look::Obsidian);
    EXPECT_FALSE(form->IsComponentNameUsed(QStringLiteral("OptionsForm"))) << "the dialog is gone";
}

TEST_F(Options, AStoredThemeOutsideTheChoicesShowsNoChoiceAndIsKept)
{
    Config().WriteInteger(Section, QStringLiteral("VisualTheme"), 5);
    TOptionsForm dialog(nullptr);
    dialog.show();
    EXPECT_EQ(dialog.ScrollBox1->Row(1)->PropCombo->currentIndex(), -1);
    dialog.btn_Ok->click();
    // The combo index is -1 here, so the 5 must survive apart from it; writing the index would
    // store -1.
    EXPECT_EQ(Config().ReadInteger(Section, QStringLiteral("VisualTheme"), -1), 5);
}
