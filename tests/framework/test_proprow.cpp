// Property rows: the editor each row type gets from its lines, commits (value line, one
// ApplyPropertyList, one WM_SET_MODIFIED), keyboard handling of text and number rows, sliders and
// their typed entry, dialogs, name and component rows, sections, reloads and a rebuild from inside
// a commit.
#include "test_proprowhelpers.h"

#include "framework/Propertydescriptor.h"
#include "framework/Propertyvalueline.h"
#include "framework/Textedit_frm.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSlider>
#include <QTest>
#include <QTimer>

namespace {

// Also keeps what the scripted answers do not show: filters, presets and initial texts.
class TRecordingUi : public TScriptedModalUi {
public:
    // The preset is stored before the scripted answer is fetched, so it is kept for a cancelled
    // box too. The two file dialogs and the colour dialog below work the same way.
    std::optional<QString> InputBox(const QString &title, const QString &prompt, const QString &value) override
    {
        inputValues.push_back(value);
        return TScriptedModalUi::InputBox(title, prompt, value);
    }
    QString OpenFileName(const QString &title, const QString &dir, const QString &filter) override
    {
        filters.push_back(filter);
        return TScriptedModalUi::OpenFileName(title, dir, filter);
    }
    QString SaveFileName(const QString &title, const QString &dir, const QString &filter,
                         int *selectedFilter = nullptr) override
    {
        filters.push_back(filter);
        return TScriptedModalUi::SaveFileName(title, dir, filter, selectedFilter);
    }
    std::optional<QColor> ChooseColor(const QColor &initial) override
    {
        colorPresets.push_back(initial);
        return TScriptedModalUi::ChooseColor(initial);
    }

    std::vector<QString> inputValues;
    std::vector<QString> filters;
    std::vector<QColor> colorPresets;
};

// Members are destroyed in reverse order: the box that shows the form's rows goes first, then the
// form, then the frame that owns it. Keep the declarations in this order when adding members.
class PropRowTest : public FrameworkTest {
protected:
    void SetUp() override
    {
        FrameworkTest::SetUp();
        // A default-constructed QLocale copies the current default, so it has to be taken before
        // setDefault replaces it. TearDown puts it back, also after a test that switches to
        // another locale.
        previousLocale = QLocale();
        QLocale::setDefault(QLocale::c());
        auto recording = std::make_unique<TRecordingUi>();
        // Both raw pointers are taken before the move, which leaves the unique_ptr empty. They
        // reach one object: answers are scripted and the log is read through ui, while presets and
        // filters are read through rui.
        rui = recording.get();
        ui = rui;
        SetModalUi(std::move(recording));
        form = std::make_unique<TRecordingForm>(&frame);
        box.resize(400, 300);
        box.show();
    }
    void TearDown() override
    {
        QLocale::setDefault(previousLocale);
        FrameworkTest::TearDown();
    }

    // Row i is built from pair i. The form's record of applied rows is not emptied here, so a test
    // that lays out several times sees the sum unless it clears the record itself.
    void Lay(const std::vector<std::pair<QString, QString>> &rows)
    {
        form->SetList(rows);
        box.LayOut(form.get(), &frame, true);
    }
    TPropertyRow *Row(int index) { return box.Row(index); }
    // Counts since the start of the test, so expected numbers grow with each commit.
    int Modified() const { return CountMessages(frame, WM_SET_MODIFIED, 1); }
    // Replaces the whole text of a row's edit by typing it.
    static void Type(QLineEdit *edit, const QString &text)
    {
        // With everything selected, the first typed character replaces the old text. Each
        // character is its own press and release, so a row that commits on release can commit
        // several times during one call.
        edit->selectAll();
        QTest::keyClicks(edit, text);
    }

    QLocale previousLocale;
    TFakeMainFrame frame;
    std::unique_ptr<TRecordingForm> form;
    TPropertyRowBox box;
    TRecordingUi *rui = nullptr;
};

struct EditorCase {
    const char *descriptor;
    const char *value;
    std::function<void(TPropertyRow &)> check;
};

}  // namespace

// The descriptor's second field picks the editor, and the value line is read in the form that
// editor needs. Each case lays out a single row and checks it through its own function.
TEST_F(PropRowTest, EachRowTypeGetsItsEditorFromTheLines)
{
    const std::vector<EditorCase> cases = {
        {"\"Name\"", "3",
         [](TPropertyRow &r) {
             // A descriptor with just a caption gives a number row that is not deferred.
             EXPECT_EQ(r.type, ptNumber);
             EXPECT_EQ(r.PropText->text(), "3");
             EXPECT_EQ(r.deferred, 0);
         }},
        {"\"Gain\",0,0,0,0,2", "1.5", [](TPropertyRow &r) { EXPECT_EQ(r.PropText->text(), "1.50"); }},
        {"\"Meas.Freq Mode\",1,1,0,0,0,0,0,0,1,1,1", "\"Auto\",\"Manual\",\"Off\",2",
         [](TPropertyRow &r) {
             // The last field of the value line is the index of the chosen item, counted from 0: 2
             // picks "Off" out of three. The two rows after this one hold the item's text instead,
             // matched from the front, and a text not in the list selects nothing.
             EXPECT_EQ(r.PropCombo->count(), 3);
             EXPECT_EQ(r.PropCombo->currentText(), "Off");
         }},
        {"\"Mode\",2,0,0", "Auto,Manual,auto",
         [](TPropertyRow &r) { EXPECT_EQ(r.PropCombo->currentIndex(), 0); }},
        {"\"Mode\",2,0,0", "Auto,Manual,Other",
         [](TPropertyRow &r) { EXPECT_EQ(r.PropCombo->currentIndex(), -1); }},
        {"\"Title\",3,0,0", "\"a b\"", [](TPropertyRow &r) { EXPECT_EQ(r.PropText->text(), "a b"); }},
        {"\"Name\",5,0,0", "\"my name\"", [](TPropertyRow &r) { EXPECT_TRUE(r.PropText->text().isEmpty()); }},
        {"\"Ch-A\",6,0,0", "Off,On,1",
         [](TPropertyRow &r) {
             // The state comes after the two captions, and 1 picks the second one.
             EXPECT_TRUE(r.PropCheck->isChecked());
             EXPECT_EQ(r.PropCheck->text(), "On");
         }},
        {"\"Ch-A\",6,0,0", "Off,On,x",
         [](TPropertyRow &r) {
             // A state that is not a number counts as off here, whereas a missing state field
             // makes the layout fail.
             EXPECT_FALSE(r.PropCheck->isChecked());
             EXPECT_EQ(r.PropCheck->text(), "Off");
         }},
        {"\"Environment temperature\",7,0,0,0", "\"Set\",\"SetTemp\"",
         [](TPropertyRow &r) {
             // The second field names a method of the form, looked up at run time. TRecordingForm
             // declares SetTemp as Q_INVOKABLE, so the button is enabled. An unknown or absent
             // name leaves it disabled.
             EXPECT_TRUE(r.BtnPanel->isEnabled());
             EXPECT_EQ(r.BtnPanel->text(), "...");
             EXPECT_EQ(r.BtnPanel->toolTip(), "Set");
         }},
        {"\"X\",7,0,0", "\"Set\",\"NotPublished\"",
         [](TPropertyRow &r) { EXPECT_FALSE(r.BtnPanel->isEnabled()); }},
        {"\"X\",7,0,0", "\"Set\"", [](TPropertyRow &r) { EXPECT_FALSE(r.BtnPanel->isEnabled()); }},
        {"\"Level\",8,0,0,0,1,-100,0", "-2.5",
         [](TPropertyRow &r) {
             // The bar holds whole steps, scaled by the number of decimals. With one decimal, -100
             // to 0 becomes -1000 to 0, and -2.5 stands at -25.
             EXPECT_EQ(r.PropBar->minimum(), -1000);
             EXPECT_EQ(r.PropBar->maximum(), 0);
             EXPECT_EQ(r.PropBar->value(), -25);
             EXPECT_EQ(r.LabelPanel->text(), " Level -2.5");
             QTest::keyClick(r.PropBar, Qt::Key_Right);
             EXPECT_EQ(r.PropBar->value(), -25) << "the track bar takes no keys";
         }},
        {"\"Colour\",9,0,0", "255",
         [](TPropertyRow &r) {
             // The swatch shows the colour (its inside, within the border).
             const QImage shown = r.PropPanel->grab().toImage();
             // The lowest byte of the number is red, so 255 is pure red. The middle pixel is taken
             // to stay clear of the border.
             EXPECT_EQ(shown.pixelColor(shown.width() / 2, shown.height() / 2), QColor(255, 0, 0));
         }},
        {"\"Font\",10,0,0", "Tahoma,3,10",
         [](TPropertyRow &r) {
             // The style number is a sum of bits: 1 for bold and 2 for italic, so 3 sets both.
             EXPECT_EQ(r.PropPanel->text(), "Aa");
             EXPECT_EQ(r.PropPanel->font().family(), "Tahoma");
             EXPECT_TRUE(r.PropPanel->font().bold());
             EXPECT_TRUE(r.PropPanel->font().italic());
             EXPECT_EQ(r.PropPanel->font().pointSize(), 10);
         }},
        {"\"Ch-A Line Style\",11,0,0", "3",
         [](TPropertyRow &r) { EXPECT_EQ(r.PropCombo->currentIndex(), 3); }},
        {"\"Ch-A Line Size\",12,0,1,0,0,1", "2",
         [](TPropertyRow &r) {
             // The stored width counts from 1 and the list index from 0, so width 2 is item 1.
             EXPECT_EQ(r.PropCombo->count(), 3);
             EXPECT_EQ(r.PropCombo->currentIndex(), 1);
         }},
        {"\"File\",13,0,0", "\"All files (*.*)|*.*\",/tmp/a.txt",
         [](TPropertyRow &r) {
             EXPECT_EQ(r.PropText->text(), "/tmp/a.txt");
             ASSERT_NE(r.BtnPanel, nullptr);
         }},
        {"\"Output\",15,0,0,0,2", "32768",
         [](TPropertyRow &r) {
             // The bar runs over the full 16-bit range while the label shows a percentage: 32768 *
             // 100 / 65535 is 50.0008, shown as 50.00.
             EXPECT_EQ(r.PropBar->maximum(), 65535);
             EXPECT_EQ(r.LabelPanel->text(), " Output 50.00");
         }},
        {"\"Printer\",16,0,0", "\"Printer not detected\"",
         [](TPropertyRow &r) { EXPECT_EQ(r.PropPanel->text(), "Printer not detected"); }},
        {"\"Options\",17,0,0,0", "",
         [](TPropertyRow &r) {
             EXPECT_EQ(r.HeaderText, " Options");
             EXPECT_EQ(r.LabelPanel->text(), "   Options");
             EXPECT_EQ(r.height(), 22);
             EXPECT_EQ(r.FocusEditor(), nullptr);
         }},
        {"\"\",17,0,1", "", [](TPropertyRow &r) { EXPECT_EQ(r.height(), 1); }},
        {"\"Notes\",18,0,0", "\"x y\"", [](TPropertyRow &r) { EXPECT_EQ(r.PropText->text(), "x y"); }},
        {"\"Info\",19,0,0", "", [](TPropertyRow &r) { EXPECT_EQ(r.FocusEditor(), nullptr); }},
        {"\"Odd\",25", "",
         [](TPropertyRow &r) {
             // A type number with no editor of its own still gives a row with its label instead of
             // an error.
             EXPECT_EQ(r.FocusEditor(), nullptr);
             EXPECT_EQ(r.LabelPanel->text(), " Odd");
         }},
        {"\"Password\",20,0,0", "\"\"",
         [](TPropertyRow &r) { EXPECT_EQ(r.PropText->echoMode(), QLineEdit::Password); }},
    };
    for (const EditorCase &c : cases) {
        SCOPED_TRACE(c.descriptor);
        Lay({{QString::fromUtf8(c.descriptor), QString::fromUtf8(c.value)}});
        TPropertyRow *row = Row(0);
        ASSERT_NE(row, nullptr);
        c.check(*row);
        // The record is not cleared between cases, so a single apply would fail this case and all
        // later ones.
        EXPECT_TRUE(form->applied.empty()) << "building a row applies nothing";
    }
    EXPECT_EQ(Modified(), 0);
}

// Reading errors come out of LayOut as std::runtime_error, with a text naming the bad field or the
// missing index. In the first case the unquoted space splits the caption, so "Freq" lands where
// the type number is expected.
TEST_F(PropRowTest, LinesOfTheWrongFormFailTheRowWithTheirError)
{
    const struct {
        const char *descriptor;
        const char *value;
        const char *error;
    } cases[] = {
        {"Meas Freq,1,0,0", "1", "'Freq' is not a valid integer value"},  // unquoted caption with a space
        {"\"T\",1.5", "1", "'1.5' is not a valid integer value"},
        {"\"Mode\",1,0,0", "Auto,Off,x", "'x' is not a valid floating point value"},
        {"\"Ch\",6,0,0", "Off,On", "List index out of bounds (2)"},
        {"\"N\"", "", "List index out of bounds (0)"},
        {"\"Colour\",9,0,0", "red", "'red' is not a valid floating point value"},
        {"\"Font\",10,0,0", "Tahoma,0", "List index out of bounds (2)"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.descriptor);
        form->SetList({{QString::fromUtf8(c.descriptor), QString::fromUtf8(c.value)}});
        try {
            box.LayOut(form.get(), &frame, true);
            ADD_FAILURE() << "no error";
        } catch (const std::runtime_error &e) {
            EXPECT_EQ(QString::fromUtf8(e.what()), QString::fromUtf8(c.error));
        }
        // A failed layout must not leave a half-built row behind, nor rows from an earlier one.
        EXPECT_TRUE(box.Rows().isEmpty());
    }
}

TEST_F(PropRowTest, ChoiceCommitRewritesTheLineAppliesOnceAndSwitchesItsDependent)
{
    Lay({{"\"Meas.Freq Mode\",1,1,0,0,0,0,0,0,1,1,1", "\"Auto\",\"Manual\",\"Off\",2"},
         {"\"Frequency\",0,0,0", "1000"}});
    EXPECT_FALSE(Row(1)->isEnabled()) << "item 2 is not the enabling item 1";
    EXPECT_TRUE(form->applied.empty());

    QComboBox *combo = Row(0)->PropCombo;
    // Setting the index from code does not emit activated, which Qt reserves for a choice by the
    // user. The test therefore sets the item first and then emits the signal by hand, giving the
    // row the state a real choice would.
    combo->setCurrentIndex(1);
    emit combo->activated(1);
    // The line is rebuilt from its fields, with the last one changed from 2 to 1. The quotes are
    // gone because none of these items needs them.
    EXPECT_EQ(form->PropertyValues[0], "Auto,Manual,Off,1");
    ASSERT_EQ(form->applied.size(), 1u);
    EXPECT_EQ(form->applied[0].row, 0);
    EXPECT_EQ(form->applied[0].apply1, 1);
    EXPECT_EQ(Modified(), 1);
    EXPECT_TRUE(Row(1)->isEnabled());

    emit combo->activated(1);  // the same item again changes nothing
    EXPECT_EQ(form->applied.size(), 1u);
    combo->setCurrentIndex(0);
    emit combo->activated(0);
    // Item 0 is not the enabling item either, so the dependent row is switched off again by the
    // commit itself, without a new layout.
    EXPECT_FALSE(Row(1)->isEnabled());
    EXPECT_EQ(form->applied.size(), 2u);
    EXPECT_EQ(Modified(), 2);
}

TEST_F(PropRowTest, SwitchCaptionAndDependentsFollowTheCheckBox)
{
    Lay({{"\"Save memory data\",6,1,0,0,0,0,0,0,1", "Disabled,Enabled,0"}, {"\"Count\",0,0,0", "1"}});
    EXPECT_FALSE(Row(1)->isEnabled());
    // click() toggles the box and emits its signals as a user's click would, so caption, dependent
    // row, value line and apply all follow from this one call.
    Row(0)->PropCheck->click();
    EXPECT_EQ(Row(0)->PropCheck->text(), "Enabled");
    EXPECT_TRUE(Row(1)->isEnabled());
    EXPECT_EQ(form->PropertyValues[0], "Disabled,Enabled,1");
    EXPECT_EQ(form->applied.size(), 1u);
}

// The fifth descriptor field makes the row deferred: typing only tints the edit, and Enter
// commits. The sixth field is the number of decimals, and the next two are the range.
TEST_F(PropRowTest, DeferredNumberRowAppliesOnEnterClampedWithPrefixesExpanded)
{
    Lay({{"\"TCP/IP Server port\",0,0,0,1,0,1,65535", "8080"}, {"\"Offset\",0,0,0,1,2", "0"}});
    QLineEdit *port = Row(0)->PropText;

    Type(port, "70000");
    EXPECT_EQ(port->palette().color(QPalette::Base), TPropertyRow::TintColor());
    EXPECT_TRUE(form->applied.empty());
    QTest::keyClick(port, Qt::Key_Return);
    // 70000 lies above the maximum of 65535. The clamped number goes back into the edit as well as
    // into the value line, so the two agree.
    EXPECT_EQ(port->text(), "65535");
    EXPECT_EQ(port->palette().color(QPalette::Base), TPropertyRow::WindowColor());
    ASSERT_EQ(form->applied.size(), 1u);
    EXPECT_EQ(form->applied[0].line, "65535");

    Type(port, "2k");
    QTest::keyClick(port, Qt::Key_Return);
    EXPECT_EQ(port->text(), "2000");
    EXPECT_EQ(form->PropertyValues[0], "2000");

    // Not a number: nothing is applied and the edit shows the value it had.
    Type(port, "-");
    QTest::keyClick(port, Qt::Key_Return);
    EXPECT_EQ(port->text(), "2000");
    // Still the two commits of 65535 and 2000.
    EXPECT_EQ(form->applied.size(), 2u);

    // min = max = 0: no clamping.
    QLineEdit *offset = Row(1)->PropText;
    Type(offset, "-5000");
    QTest::keyClick(offset, Qt::Key_Enter);
    EXPECT_EQ(offset->text(), "-5000.00");
    EXPECT_EQ(form->PropertyValues[1], "\"-5000.00\"") << "a number with a separator is quoted";
    // One message for each real commit: 65535, 2000 and -5000.00. The refused "-" sent none.
    EXPECT_EQ(Modified(), 3);
}

TEST_F(PropRowTest, ImmediateNumberRowCommitsOnlyTextThatReadsAsANumber)
{
    Lay({{"\"Count\",0,0,0", "3"}, {"\"Gain\",0,0,0,0,2", "1.5"}});
    QLineEdit *count = Row(0)->PropText;
    Type(count, "-");
    EXPECT_TRUE(form->applied.empty()) << "a lone sign is not committed";
    // The edit now reads "-5", the first text here that is a number, so this key release makes the
    // first commit.
    QTest::keyClicks(count, "5");
    ASSERT_EQ(form->applied.size(), 1u);
    EXPECT_EQ(form->applied[0].line, "-5");

    // The "2" is committed as soon as its key is released, and "2k" then replaces it with 2000.
    // Just the final line is checked.
    Type(count, "2k");
    EXPECT_EQ(form->PropertyValues[0], "2000");

    // Letters the number filter refuses never reach the edit.
    Type(count, "7x");
    EXPECT_EQ(count->text(), "7");

    // 1.50 differs from the applied text 1.5, so the first release commits although the number is the same.
    const size_t before = form->applied.size();
    // Shift adds no text, so this tests the release alone: the row compares the text in the edit
    // with the applied text, not the two numbers.
    QTest::keyClick(Row(1)->PropText, Qt::Key_Shift);
    ASSERT_EQ(form->applied.size(), before + 1);
    EXPECT_EQ(PropertyValueLine::Value(form->applied.back().line), "1.50");
}

TEST_F(PropRowTest, AutoRepeatedKeyReleasesCommitNothing)
{
    Lay({{"\"Title\",3,0,0", "a"}});
    QLineEdit *edit = Row(0)->PropText;
    // setText produces no key event, so the changed text stays uncommitted until a release
    // arrives.
    edit->setText("ab");
    // The last argument marks the event as auto-repeat, as sent while a key is held down.
    // Committing on these would apply the row many times for one key press.
    QKeyEvent repeat(QEvent::KeyRelease, Qt::Key_B, Qt::NoModifier, QStringLiteral("b"), true);
    QApplication::sendEvent(edit, &repeat);
    EXPECT_TRUE(form->applied.empty());
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_B, Qt::NoModifier, QStringLiteral("b"), false);
    QApplication::sendEvent(edit, &release);
    ASSERT_EQ(form->applied.size(), 1u);
    EXPECT_EQ(form->applied[0].line, "ab");
}

TEST_F(PropRowTest, DeferredTextRowIsTintedUntilEnter)
{
    Lay({{"\"Title\",3,0,0,1", "\"a b\""}});
    QLineEdit *edit = Row(0)->PropText;
    QTest::keyClicks(edit, "c");
    EXPECT_EQ(edit->palette().color(QPalette::Base), TPropertyRow::TintColor());
    EXPECT_TRUE(form->applied.empty());
    QTest::keyClick(edit, Qt::Key_Return);
    EXPECT_EQ(edit->palette().color(QPalette::Base), TPropertyRow::WindowColor());
    ASSERT_EQ(form->applied.size(), 1u);
    // The typed "c" lands at the end, where the cursor stands after the layout. The line is read
    // through Value, so the check does not depend on whether the text was quoted.
    EXPECT_EQ(PropertyValueLine::Value(form->PropertyValues[0]), "a bc");
}

TEST_F(PropRowTest, ShiftArrowsStepOneDigitWithoutCarryAndWithinTheRange)
{
    Lay({{"\"Gain\",0,0,0,1,2", "12.34"}, {"\"X\",0,0,0,1", "19"}, {"\"Port\",0,0,0,1,0,1000,5000", "1000"},
         {"\"Port\",0,0,0,1,0,1000,5000", "4999"}});
    QLineEdit *gain = Row(0)->PropText;
    gain->setCursorPosition(0);
    // Shift with Right moves the selection from the digit at the cursor to the next one, here from
    // "1" to "2". Shift with Up or Down then changes the selected digit and keeps it selected for
    // the next step.
    QTest::keyClick(gain, Qt::Key_Right, Qt::ShiftModifier);
    EXPECT_EQ(gain->selectedText(), "2");
    QTest::keyClick(gain, Qt::Key_Up, Qt::ShiftModifier);
    EXPECT_EQ(gain->text(), "13.34");
    EXPECT_EQ(gain->selectedText(), "3");
    ASSERT_EQ(form->applied.size(), 1u) << "applied at once in a deferred row";
    EXPECT_EQ(PropertyValueLine::Value(form->applied[0].line), "13.34");
    QTest::keyClick(gain, Qt::Key_Down, Qt::ShiftModifier);
    EXPECT_EQ(gain->text(), "12.34");

    QLineEdit *x = Row(1)->PropText;
    x->setCursorPosition(0);
    QTest::keyClick(x, Qt::Key_Right, Qt::ShiftModifier);
    QTest::keyClick(x, Qt::Key_Up, Qt::ShiftModifier);
    // 9 steps up to 0 and the digit before it stays, so 19 becomes 10 and not 20.
    EXPECT_EQ(x->text(), "10");

    QLineEdit *low = Row(2)->PropText;
    low->setCursorPosition(0);
    QTest::keyClick(low, Qt::Key_Left, Qt::ShiftModifier);
    EXPECT_EQ(low->selectedText(), "1");
    QTest::keyClick(low, Qt::Key_Down, Qt::ShiftModifier);
    EXPECT_EQ(low->text(), "1000") << "0000 lies below the minimum";

    QLineEdit *high = Row(3)->PropText;
    high->setCursorPosition(0);
    QTest::keyClick(high, Qt::Key_Left, Qt::ShiftModifier);
    QTest::keyClick(high, Qt::Key_Up, Qt::ShiftModifier);
    // Stepping the first digit of 4999 would give 5999, so the result is held at the maximum of
    // 5000.
    EXPECT_EQ(high->text(), "5000");
    EXPECT_EQ(form->PropertyValues[3], "5000");
}

// A double click on the label opens the entry box. Type 8 takes the number times its decimal
// scale: -2.55 with one decimal is -25.5 and is cut toward zero to -25. Type 15 takes a percentage
// of 65535: 50 gives 32767.5, cut to 32767. With the factor 0.5 a position of 100 shows as 50, and
// an entered 1k becomes 1000 / 0.5 = 2000.
TEST_F(PropRowTest, TypedSliderEntryClampsOnlyWithARangeAndMovesThePosition)
{
    const struct {
        const char *descriptor;
        const char *value;
        std::optional<QString> answer;
        int position;
        const char *applied;  // null: nothing applied
        const char *initial;
    } cases[] = {
        {"\"Level\",8,0,0,0,1,-100,0", "-50", QStringLiteral("-2.5"), -25, "-2.5", "-50.0"},
        {"\"Level\",8,0,0,0,1,-100,0", "-50", QStringLiteral("20"), 0, "0", "-50.0"},
        {"\"Level\",8,0,0,0,1,-100,0", "-50", QStringLiteral("-2.55"), -25, "-2.5", "-50.0"},
        {"\"Level\",8,0,0,0,2,-100,0", "-50", QStringLiteral("-81.85"), -8185, "-81.85", "-50.00"},
        {"\"Level\",8,0,0,0,1,-100,0", "-50", QStringLiteral("abc"), -500, nullptr, "-50.0"},
        {"\"Level\",8,0,0,0,1,-100,0", "-50", std::nullopt, -500, nullptr, "-50.0"},
        {"\"Out\",15,0,0,0,2,0,100", "0", QStringLiteral("150"), 65535, "65535", "0.00"},
        {"\"Out\",15,0,0,0,0", "0", QStringLiteral("50"), 32767, "32767", "0"},
        {"\"Out\",15,0,0,0,0,0,0,0.5", "100", QStringLiteral("1k"), 2000, "2000", "50"},
        {"\"Out\",15,0,0,0,0", "0", QStringLiteral("-5"), 0, nullptr, "0"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE((QString::fromUtf8(c.descriptor) + u' ' + c.answer.value_or(QStringLiteral("<cancel>"))).toStdString());
        Lay({{QString::fromUtf8(c.descriptor), QString::fromUtf8(c.value)}});
        // Cleared after the layout, because laying out a slider can itself apply a value. What
        // remains comes from the typed entry.
        form->applied.clear();
        rui->inputValues.clear();
        ui->inputAnswers = {c.answer};
        QTest::mouseDClick(Row(0)->LabelPanel, Qt::LeftButton);
        ASSERT_EQ(rui->inputValues.size(), 1u);
        // The box opens with the present value written with the row's decimals, so -50 is offered
        // as "-50.0" or "-50.00".
        EXPECT_EQ(rui->inputValues[0], QString::fromUtf8(c.initial));
        EXPECT_EQ(ui->log.back().text, Row(0)->caption);
        EXPECT_EQ(Row(0)->PropBar->value(), c.position);
        // The last applied line is checked and not the number of applies. Without a range -5 is
        // not clamped, but the bar already stands at its lowest position, so nothing is applied.
        // Text that is no number and a cancelled box also leave the bar alone.
        if (c.applied) {
            ASSERT_FALSE(form->applied.empty());
            EXPECT_EQ(PropertyValueLine::Value(form->applied.back().line), QString::fromUtf8(c.applied));
        } else {
            EXPECT_TRUE(form->applied.empty());
        }
    }
    // Laid out again to check the label: 150 is held at 100, and the label shows the percentage
    // while the form is given 65535.
    Lay({{"\"Out\",15,0,0,0,2,0,100", "0"}});
    ui->inputAnswers = {QStringLiteral("150")};
    QTest::mouseDClick(Row(0)->LabelPanel, Qt::LeftButton);
    EXPECT_EQ(Row(0)->LabelPanel->text(), " Out 100.00");
}

// A slider made with the value of a single-precision field (-11.2 held as -11.1999998) stands at
// the step the value was set to and applies that step, not the one below; a value between two
// steps still stands at the step toward zero.
TEST_F(PropRowTest, ASliderMadeFromASinglePrecisionValueKeepsItsStep)
{
    // -11.2f widened to double is about -11.1999998, which times 10 is -111.999998. Plain cutting
    // would give -111, one step off. -11.25 gives -112.5, truly between two steps, and is cut to
    // -112.
    const struct {
        QString value;
        int position;
        const char *applied;
    } cases[] = {
        {FloatToText(double(-11.2f)), -112, "-11.2"},
        {FloatToText(double(-0.3f)), -3, "-0.3"},
        {FloatToText(double(-99.9f)), -999, "-99.9"},
        {QStringLiteral("-11.25"), -112, "-11.2"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.value.toStdString());
        // Cleared before the layout, unlike in the typed-entry test, because here the apply made
        // by the layout itself is what gets checked.
        form->applied.clear();
        Lay({{QStringLiteral("\"Level\",8,0,0,0,1,-100,0"), c.value}});
        EXPECT_EQ(Row(0)->PropBar->value(), c.position);
        ASSERT_FALSE(form->applied.empty());
        EXPECT_EQ(PropertyValueLine::Value(form->applied.back().line), QString::fromUtf8(c.applied));
    }
}

TEST_F(PropRowTest, NameRowRefusesInvalidAndTakenNamesAndKeepsTheOld)
{
    // Exists just to hold a name in the frame, so that the second rename meets a taken one.
    TTestInstrument other(&frame, nullptr, 3, 0, QStringLiteral("Analyzer2"), nullptr);
    Lay({{"\"Name\",5,0,0,1", "RecordingForm"}});
    QLineEdit *edit = Row(0)->PropText;

    Type(edit, "my name");
    QTest::keyClick(edit, Qt::Key_Return);
    ASSERT_FALSE(ui->log.empty());
    EXPECT_EQ(ui->log.back().title, "Ixo");
    EXPECT_EQ(ui->log.back().icon, IModalUi::Error);
    EXPECT_EQ(ui->log.back().text, "Cannot rename!\n\"my name\" is not a valid instrument name");
    EXPECT_EQ(edit->text(), "RecordingForm");

    // Differs from "Analyzer2" in case alone and is still refused, so names are compared without
    // regard to case.
    Type(edit, "analyzer2");
    QTest::keyClick(edit, Qt::Key_Return);
    EXPECT_EQ(ui->log.back().text, "Cannot rename!\nAn instrument named \"analyzer2\" already exits");
    EXPECT_EQ(edit->text(), "RecordingForm");
    EXPECT_TRUE(form->applied.empty());

    const size_t messages = ui->log.size();
    Type(edit, "recordingform");  // its own name, in other letters
    QTest::keyClick(edit, Qt::Key_Return);
    Type(edit, "Analyzer3");
    QTest::keyClick(edit, Qt::Key_Return);
    EXPECT_EQ(ui->log.size(), messages);
    // Both accepted renames were applied, the change of letter case included. The refused ones
    // left no record.
    ASSERT_EQ(form->applied.size(), 2u);
    EXPECT_EQ(form->applied[1].line, "Analyzer3");
}

TEST_F(PropRowTest, ComponentChoiceOffersTheClassButNeverTheFormItself)
{
    TTestInstrument imp1(&frame, nullptr, 2, 0, QStringLiteral("Imp1"), nullptr);
    TTestInstrument imp2(&frame, nullptr, 2, 0, QStringLiteral("Imp2"), nullptr);
    // The last descriptor field is the class whose instruments are offered. Both instruments are
    // of that class, so imp1 is missing from the list because it owns the row.
    imp1.PropertyRows = {QStringLiteral("\"Linked Intrument\",4,0,0,0,0,0,0,0,0,0,0,TTestInstrument")};
    imp1.PropertyValues = {QStringLiteral("Imp2")};
    box.LayOut(&imp1, &frame, true);
    QComboBox *combo = Row(0)->PropCombo;
    ASSERT_EQ(combo->count(), 2);
    EXPECT_EQ(combo->itemText(0), "None");
    EXPECT_EQ(combo->itemText(1), "Imp2");
    EXPECT_EQ(combo->currentText(), "Imp2");

    // An empty quoted value means no link and selects the first item.
    imp1.PropertyValues = {QStringLiteral("\"\"")};
    box.LayOut(&imp1, &frame, true);
    EXPECT_EQ(Row(0)->PropCombo->currentText(), "None");
    // The box belongs to the fixture and outlives the local instruments, so its rows are dropped
    // while imp1 still exists.
    box.Clear();
}

TEST_F(PropRowTest, DialogsAndButtonsCommitWhatTheyReturn)
{
    Lay({{"\"Colour\",9,0,0", "255"},
         {"\"Font\",10,0,0", "Tahoma,0,8"},
         {"\"Open\",13,0,0", "\"Text files (*.txt)|*.txt;*.csv|All files (*.*)|*.*\",/tmp/a.txt"},
         {"\"Save\",14,0,0", "\"All files (*.*)|*.*\",\"\""},
         {"\"Set\",7,0,0", "\"Set\",\"SetTemp\""}});

    ui->colorAnswers = {QColor(1, 2, 3)};
    QTest::mouseClick(Row(0)->PropPanel, Qt::LeftButton);
    ASSERT_EQ(rui->colorPresets.size(), 1u);
    EXPECT_EQ(rui->colorPresets[0], QColor(255, 0, 0));
    // The number has blue in the high byte and red in the low one: 3 * 65536 + 2 * 256 + 1 =
    // 197121.
    EXPECT_EQ(form->PropertyValues[0], QString::number(0x030201));

    QFont arial(QStringLiteral("Arial"), 12);
    arial.setBold(true);
    ui->fontAnswers = {arial};
    QTest::mouseClick(Row(1)->PropPanel, Qt::LeftButton);
    EXPECT_EQ(form->PropertyValues[1], "\"Arial\",1,12");
    EXPECT_TRUE(Row(1)->PropPanel->font().bold());

    ui->openFileAnswers = {QStringLiteral("/tmp/b.txt")};
    QTest::mouseClick(Row(2)->BtnPanel, Qt::LeftButton);
    // The value line keeps filters as caption|patterns pairs with ";" between patterns. The Qt
    // dialog needs spaces between patterns and ";;" between filters, so the text is converted for
    // the call, and the stored line keeps its own form.
    EXPECT_EQ(rui->filters.back(), "Text files (*.txt *.csv);;All files (*.*)");
    EXPECT_EQ(ui->log.back().text, "/tmp/a.txt");
    EXPECT_EQ(Row(2)->PropText->text(), "/tmp/b.txt");
    EXPECT_EQ(PropertyValueLine::Fields(form->PropertyValues[2]),
              QStringList({"Text files (*.txt)|*.txt;*.csv|All files (*.*)|*.*", "/tmp/b.txt"}));

    // The button uses the first answer. The empty second one stands for a cancelled dialog, opened
    // by a double click on the edit, and must leave /tmp/c.txt in place.
    ui->saveFileAnswers = {QStringLiteral("/tmp/c.txt"), QString()};
    QTest::mouseClick(Row(3)->BtnPanel, Qt::LeftButton);
    QTest::mouseDClick(Row(3)->PropText, Qt::LeftButton);  // cancelled
    EXPECT_EQ(ui->log.back().kind, TScriptedModalUi::Kind::SaveFileName);
    EXPECT_EQ(PropertyValueLine::Value(form->PropertyValues[3]), "/tmp/c.txt");

    QTest::mouseClick(Row(4)->BtnPanel, Qt::LeftButton);
    EXPECT_EQ(form->setTempCalls, 1);
    EXPECT_EQ(form->setTempSender, Row(4)->BtnPanel);

    // Colour, font, open and save applied once each. The cancelled dialog changed nothing, and the
    // method button calls its method without applying the row.
    EXPECT_EQ(form->applied.size(), 4u);
    EXPECT_EQ(Modified(), 4);
}

TEST_F(PropRowTest, MultiLineRowTakesTheTextEditorsLines)
{
    Lay({{"\"Measure Notes\",18,0,0", "\"first\""}});
    // The double click below blocks in the editor's modal loop, so the code that fills in and
    // closes the editor has to be queued first. It runs inside that loop.
    QTimer::singleShot(0, [] {
        auto *editor = qobject_cast<TTextEditForm *>(QApplication::activeModalWidget());
        ASSERT_NE(editor, nullptr);
        EXPECT_EQ(editor->windowTitle(), "Measure Notes");
        EXPECT_EQ(editor->RichEdit1->toPlainText(), "first");
        editor->RichEdit1->setPlainText(QStringLiteral("first\nsecond"));
        editor->btn_Ok->click();
    });
    QTest::mouseDClick(Row(0)->PropText, Qt::LeftButton);
    EXPECT_EQ(Row(0)->PropText->text(), "first\nsecond");
    ASSERT_EQ(form->applied.size(), 1u);
    EXPECT_EQ(PropertyValueLine::Value(form->PropertyValues[0]), "first\nsecond");
}

TEST_F(PropRowTest, HeaderFoldsOnlyItsOwnSection)
{
    Lay({{"\"A\",17,0,0", ""},
         {"\"One\",0,0,0", "1"},
         {"\"Two\",0,0,0", "2"},
         {"\"B\",17,0,0", ""},
         {"\"Three\",0,0,0", "3"},
         {"\"\",17,0,1", ""}});
    // A section runs from its header to the next header, so A holds rows 1 and 2 and B holds row
    // 4. The image folds on a single click, the label on a double click.
    QTest::mouseClick(Row(0)->PropImage, Qt::LeftButton);
    EXPECT_TRUE(Row(0)->Collapsed);
    // isHidden tells whether the row itself was hidden, whatever the state of its parents.
    EXPECT_TRUE(Row(1)->isHidden());
    EXPECT_TRUE(Row(2)->isHidden());
    EXPECT_FALSE(Row(3)->isHidden());
    EXPECT_FALSE(Row(4)->isHidden());

    QTest::mouseDClick(Row(3)->LabelPanel, Qt::LeftButton);
    EXPECT_TRUE(Row(4)->isHidden());
    EXPECT_FALSE(Row(5)->isHidden()) << "the terminating row is not part of a section";

    QTest::mouseClick(Row(0)->PropImage, Qt::LeftButton);
    EXPECT_FALSE(Row(1)->isHidden());
    const QList<TPropertyRow *> rows = box.Rows();
    for (int i = 0; i < rows.size(); ++i)
        EXPECT_EQ(rows[i]->RowIndex, i) << "unfolded rows keep their places";
}

TEST_F(PropRowTest, ReloadMovesALevelWithoutApplyingButAppliesASwitch)
{
    Lay({{"\"Level\",15,0,0", "0"}, {"\"On\",6,0,0", "Off,On,0"}});
    // The form's list is changed first and the row is then given the same text, as an owner does
    // when it reloads values.
    form->PropertyValues[0] = QStringLiteral("1000");
    Row(0)->SetValueText(QStringLiteral("1000"));
    EXPECT_EQ(Row(0)->PropBar->value(), 1000);
    EXPECT_TRUE(form->applied.empty());
    // Unlike the level, the check box commits when its state changes, even when a reload caused
    // the change.
    Row(1)->SetValueText(QStringLiteral("1"));
    EXPECT_TRUE(Row(1)->PropCheck->isChecked());
    ASSERT_EQ(form->applied.size(), 1u);
    EXPECT_EQ(form->applied[0].row, 1);
}

TEST_F(PropRowTest, RowsFreedFromInsideTheirOwnCommitGoAfterItReturns)
{
    Lay({{"\"Mode\",1,0,0", "A,B,0"}, {"\"X\",3,0,0", "x"}});
    // A QPointer turns null when its object is deleted, which shows the moment each row goes.
    QPointer<TPropertyRow> committing = Row(0);
    QPointer<TPropertyRow> other = Row(1);
    // Clears the box while the first row is still running its commit. Deleting that row at once
    // would leave its handler working on a freed object.
    form->onApply = [this](TPropertyRow *) { box.Clear(); };
    committing->PropCombo->setCurrentIndex(1);
    emit committing->PropCombo->activated(1);
    EXPECT_EQ(form->applied.size(), 1u);
    EXPECT_EQ(Modified(), 1);
    EXPECT_TRUE(box.Rows().isEmpty());
    EXPECT_TRUE(other.isNull());
    ASSERT_FALSE(committing.isNull()) << "still inside its own handler";
    // No event loop runs here, so the deferred deletion has to be delivered by hand.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(committing.isNull());
}

TEST_F(PropRowTest, NumbersUseTheLocalesDecimalSeparator)
{
    QLocale::setDefault(QLocale(QLocale::German));
    // German uses a comma as decimal separator, and the comma also separates fields, so these
    // values have to be quoted to stay in one field.
    Lay({{"\"Gain\",0,0,0,1,2", "\"1,5\""}, {"\"Level\",8,0,0,0,1,-100,0", "\"-2,5\""}});
    QLineEdit *gain = Row(0)->PropText;
    EXPECT_EQ(gain->text(), "1,50");
    Type(gain, "2,25");
    QTest::keyClick(gain, Qt::Key_Return);
    EXPECT_EQ(form->PropertyValues[0], "\"2,25\"");
    // "-2,5" with one decimal gives -25, the same position as with a point.
    EXPECT_EQ(Row(1)->PropBar->value(), -25);
    EXPECT_EQ(Row(1)->LabelPanel->text(), " Level -2,5");
}
