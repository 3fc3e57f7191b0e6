// The text edit dialog: which owners it reads and writes, and Ok against Cancel and Esc.
#include "framework/Textedit_frm.h"

#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// Q_OBJECT gives this class a meta-object and class name of its own, so it can be told from a
// plain QLineEdit although it behaves like one. Being declared in a source file, it needs the moc
// include at the end.
class TDerivedEdit : public QLineEdit {
    Q_OBJECT

public:
    using QLineEdit::QLineEdit;
};

}  // namespace

TEST(TextEditTest, MemoComesBackEditedOnOkAndUnchangedOnCancelOrEsc)
{
    QPlainTextEdit memo;
    memo.setPlainText(QStringLiteral("one\ntwo\nthree"));
    // 0 is Cancel, 1 is Esc and 2 is Ok. Ok comes last because it changes the memo, while each
    // pass expects to find the original text.
    for (int way = 0; way < 3; ++way) {
        TTextEditForm dialog(&memo, QStringLiteral("Notes"));
        dialog.show();
        EXPECT_EQ(dialog.windowTitle(), "Notes");
        EXPECT_EQ(dialog.RichEdit1->toPlainText(), "one\ntwo\nthree");
        dialog.RichEdit1->setPlainText(QStringLiteral("one\n2\nthree"));
        if (way == 0)
            dialog.btn_Cancel->click();
        else if (way == 1)
            QTest::keyClick(dialog.RichEdit1, Qt::Key_Escape);
        else
            dialog.btn_Ok->click();
        EXPECT_FALSE(dialog.isVisible());
        EXPECT_EQ(memo.toPlainText(), way == 2 ? "one\n2\nthree" : "one\ntwo\nthree");
    }
}

TEST(TextEditTest, CtrlEnterIsOkAndTypesNoLineBreak)
{
    QLineEdit edit(QStringLiteral("abc"));
    TTextEditForm dialog(&edit, QStringLiteral("Title"));
    dialog.show();
    // The caret is moved to the end first so that the typed letter is appended to "abc".
    dialog.RichEdit1->moveCursor(QTextCursor::End);
    QTest::keyClicks(dialog.RichEdit1, "d");
    // Return normally inserts a line break in a plain text edit, so the dialog must take the key
    // before the editor does. A break would show up in the text compared below.
    QTest::keyClick(dialog.RichEdit1, Qt::Key_Return, Qt::ControlModifier);
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(edit.text(), "abcd");
}

TEST(TextEditTest, ListBoxGetsOneItemPerLine)
{
    QListWidget list;
    list.addItems({QStringLiteral("a"), QStringLiteral("b")});
    TTextEditForm dialog(&list, QStringLiteral("Header"));
    dialog.show();
    EXPECT_EQ(dialog.RichEdit1->toPlainText(), "a\nb");
    // The final line break ends the third line and must not add an empty fourth item. The two old
    // items are replaced, not extended.
    dialog.RichEdit1->setPlainText(QStringLiteral("x\ny\nz\n"));
    dialog.btn_Ok->click();
    ASSERT_EQ(list.count(), 3);
    EXPECT_EQ(list.item(2)->text(), "z");
}

TEST(TextEditTest, DerivedOwnerIsNeitherReadNorWritten)
{
    TDerivedEdit edit(QStringLiteral("keep"));
    TTextEditForm dialog(&edit, QStringLiteral("Title"));
    dialog.show();
    EXPECT_TRUE(dialog.RichEdit1->toPlainText().isEmpty());
    // A widget has focus only in an active window, and some platforms do not activate test
    // windows, so an inactive dialog is accepted.
    EXPECT_TRUE(dialog.RichEdit1->hasFocus() || !dialog.isActiveWindow());
    // Changing the text before Ok makes the last check meaningful: an untouched dialog would leave
    // "keep" in place even if it did write back.
    dialog.RichEdit1->setPlainText(QStringLiteral("new"));
    dialog.btn_Ok->click();
    EXPECT_EQ(edit.text(), "keep");
}

#include "test_textedit.moc"
