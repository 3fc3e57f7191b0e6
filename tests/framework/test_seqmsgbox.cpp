// The program's message and input box: sizing, closing, answers from another thread, digit spinning.
#include "framework/Ixomessages.h"
#include "framework/Seqmsgbox_frm.h"

#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <thread>

namespace {

const QString Font = QStringLiteral("Tahoma");

// Runs check once the box's modal loop is running.
void WhenShown(std::function<void()> check)
{
    // The zero timer is queued before the blocking call, so check runs from the event loop that
    // ShowText, InputText or AskChoice starts. Queue it first, and let check close the box:
    // otherwise the blocking call does not return. Locals captured by reference stay valid because
    // the same test function is waiting in that call.
    QTimer::singleShot(0, std::move(check));
}

}  // namespace

TEST(SequenceMessageBoxTest, ShortTextGivesTheMinimumWidthWithOkCentred)
{
    TSequenceMessageBox box;
    int width = 0, okLeft = 0;
    bool inputShown = true, cancelShown = true;
    WhenShown([&] {
        // Geometry and visibility are sampled while the box is open. Read after ShowText returns,
        // isVisible() would be false for the children of a closed box whatever they looked like,
        // and the two EXPECT_FALSE lines would prove nothing.
        width = box.width();
        okLeft = box.ok_button->x();
        inputShown = box.input_panel->isVisible();
        cancelShown = box.cancel_button->isVisible();
        box.ok_button->click();
    });
    // Blocks until the queued check has clicked OK, so the sampled values are set by the time the
    // expectations run.
    box.ShowText(QStringLiteral("Step"), QStringLiteral("Done"), Font, 0, 9, 0);
    EXPECT_EQ(width, 350);
    // Integer arithmetic with a 75 pixel button: 175 - 37 = 138.
    EXPECT_EQ(okLeft, 350 / 2 - 75 / 2);
    EXPECT_FALSE(inputShown);
    EXPECT_FALSE(cancelShown);
    EXPECT_EQ(box.windowTitle(), QStringLiteral("Step"));
}

TEST(SequenceMessageBoxTest, WidthFollowsTheLongestLineAndHeightTheLineCount)
{
    TSequenceMessageBox box;
    const QString longLine = QStringLiteral("Connect the microphone to input A and the amplifier to output B now");
    // Three lines separated by CR LF, with the longest in the middle, so neither the first nor the
    // last line can supply the width by accident.
    const QString text = QStringLiteral("Short\r\n") + longLine + QStringLiteral("\r\nEnd");
    int width = 0, height = 0;
    QFont labelFont;
    WhenShown([&] {
        width = box.width();
        height = box.height();
        labelFont = box.msg_label->font();
        box.accept();
    });
    // The checks below show what the last three arguments do: style 1 gives bold, 12 is the point
    // size, and the colour keeps red in its lowest byte, so 0x0000FF is QColor(255, 0, 0).
    box.ShowText(QStringLiteral("Step"), text, Font, 1, 12, 0x0000FF);
    // Measuring with the label's own font keeps the expected sizes right even where the platform
    // substitutes another font for the requested one.
    const QFontMetrics metrics(labelFont);
    EXPECT_TRUE(labelFont.bold());
    EXPECT_EQ(labelFont.pointSize(), 12);
    EXPECT_EQ(width, std::max(350, metrics.horizontalAdvance(longLine) + 90));
    // Guards the line above: if the long line fitted into the minimum, std::max would yield 350
    // and a box of fixed width would pass.
    EXPECT_GT(width, 350);
    // One font height per text line plus 146 fixed pixels. The CR characters must not count as
    // lines of their own.
    EXPECT_EQ(height, 3 * metrics.height() + 15 + 41 + 90);
    EXPECT_EQ(box.msg_label->palette().color(QPalette::WindowText), QColor(255, 0, 0));
}

TEST(SequenceMessageBoxTest, InputTextReturnsTheFieldOnlyWhenConfirmed)
{
    // One way of closing the box, with the string InputText has to return for it.
    struct Case {
        const char *how;
        std::function<void(TSequenceMessageBox &)> close;
        QString expected;
    };
    // The confirming rows return the initial text 1.25 unchanged, the cancelling ones an empty
    // string. QString() compares equal to an empty string, so the last row, OK on a cleared field,
    // gives the same result as a cancel: the return value alone does not tell the two apart.
    const Case cases[] = {
        {"ok", [](TSequenceMessageBox &b) { b.ok_button->click(); }, QStringLiteral("1.25")},
        {"enter", [](TSequenceMessageBox &b) { QTest::keyClick(b.input_edit, Qt::Key_Return); }, QStringLiteral("1.25")},
        {"cancel", [](TSequenceMessageBox &b) { b.cancel_button->click(); }, QString()},
        {"escape", [](TSequenceMessageBox &b) { QTest::keyClick(b.input_edit, Qt::Key_Escape); }, QString()},
        {"cancel message", [](TSequenceMessageBox &b) { SendMessage(b.Handle(), WM_MSGBOX_CANCEL, 0, 0); }, QString()},
        {"ok on empty field", [](TSequenceMessageBox &b) { b.input_edit->clear(); b.ok_button->click(); }, QString()},
    };
    for (const Case &c : cases) {
        // A new box for each row keeps the field text and dialog result of one way of closing from
        // reaching the next.
        TSequenceMessageBox box;
        WhenShown([&] { c.close(box); });
        EXPECT_EQ(box.InputText(QStringLiteral("Value"), QStringLiteral("Gain?"), QStringLiteral("1.25"),
                                Font, 0, 9, 0),
                  c.expected)
            << c.how;
    }
}

TEST(SequenceMessageBoxTest, InputBoxGrowsWithThePrompt)
{
    TSequenceMessageBox box;
    // Height of the box before any prompt is set, the base for the growth expected below.
    const int before = box.height();
    int width = 0, height = 0;
    QFont labelFont;
    WhenShown([&] {
        width = box.width();
        height = box.height();
        labelFont = box.msg_label->font();
        box.reject();
    });
    box.InputText(QStringLiteral("Name"), QStringLiteral("Line one\nLine two"), QString(), Font, 0, 9, 0);
    const QFontMetrics metrics(labelFont);
    EXPECT_EQ(width, 350);
    // The prompt has two lines but the expected growth is one font height plus 2 pixels, so the
    // untouched height already accounts for the first line. Here the line break is a bare LF, not
    // CR LF.
    EXPECT_EQ(height, before + metrics.height() + 2);
}

TEST(SequenceMessageBoxTest, AnotherThreadAnswersOrCancelsTheOpenBox)
{
    {
        TSequenceMessageBox box;
        // The handle is fetched on the thread that owns the box, so the server thread works with
        // the handle and does not touch the widget.
        const HWND h = box.Handle();
        // The message carries just a pointer to these characters, so the string is declared before
        // the thread and outlives the join.
        const std::u16string reply = u"42";
        // Nothing orders this send against the opening of the box: the message may arrive before
        // or during the modal wait, and the answer must be 42 either way. The initial 7 would show
        // that the sent text had not replaced the field.
        std::thread server([&] { SendMessage(h, WM_MSGBOX_ACCEPT, 0, qintptr(reply.c_str())); });
        EXPECT_EQ(box.InputText(QStringLiteral("Value"), QStringLiteral("Count?"), QStringLiteral("7"), Font, 0,
                                9, 0),
                  QStringLiteral("42"));
        // Joined after the box has answered, because this thread has to be free to handle the
        // message. Destroying a joinable std::thread would end the process.
        server.join();
    }
    {
        TSequenceMessageBox box;
        const HWND h = box.Handle();
        std::thread server([&] { SendMessage(h, WM_MSGBOX_CANCEL, 0, 0); });
        box.ShowText(QStringLiteral("Info"), QStringLiteral("Waiting for the operator"), Font, 0, 9, 0);
        server.join();
        // ShowText gives no answer to compare, so the dialog result shows that the message
        // cancelled the box.
        EXPECT_EQ(box.result(), QDialog::Rejected);
    }
}

// A question shows one button per answer, side by side within the box; each answers its own index,
// and a box closed any other way (Esc, the cancel message) with the last.
TEST(SequenceMessageBoxTest, AChoiceAnswersWithTheButtonPressed)
{
    const QString question =
        QStringLiteral("Warning!\nYour measurement device hasn't been yet calibrated.\nDo you want start measuring anyway?");
    const QStringList captions{QStringLiteral("Yes"), QStringLiteral("No"), QStringLiteral("Cancel")};
    // -1 stands for closing with Esc. It expects 2, the index of the last caption, the same answer
    // as pressing the third button.
    for (int pressed : {0, 1, 2, -1}) {
        TSequenceMessageBox box;
        QStringList shown;
        bool inside = true;
        WhenShown([&] {
            QList<QPushButton *> buttons;
            // The search covers the whole widget tree, so the visibility test is what limits the
            // list to the answers on show.
            for (QPushButton *b : box.findChildren<QPushButton *>())
                if (b->isVisible())
                    buttons.append(b);
            // Child order need not be screen order. Sorting by x makes the list index the position
            // from the left, which the click below and the comparison with captions rely on.
            std::sort(buttons.begin(), buttons.end(), [](auto *a, auto *b) { return a->x() < b->x(); });
            int right = 0;
            for (QPushButton *b : buttons) {
                shown.append(b->text());
                // Button positions are relative to their parent widget, so they are mapped into
                // the box before being compared with its rectangle.
                const QRect r(b->mapTo(&box, QPoint(0, 0)), b->size());
                inside = inside && r.left() >= right && box.rect().contains(r);
                right = r.right();
            }
            if (pressed >= 0)
                buttons.value(pressed)->click();
            else
                QTest::keyClick(&box, Qt::Key_Escape);
        });
        EXPECT_EQ(box.AskChoice(QStringLiteral("Ixo"), question, captions), pressed >= 0 ? pressed : 2);
        EXPECT_EQ(shown, captions);
        EXPECT_TRUE(inside) << "side by side, within the box";
        EXPECT_EQ(box.msg_label->text(), question);
    }
    TSequenceMessageBox box;
    const HWND h = box.Handle();
    std::thread server([&] { SendMessage(h, WM_MSGBOX_ACCEPT, 0, 0); });
    // An accept message without text answers a question with 0, the first button, whereas the
    // cancel message stands for the last one.
    EXPECT_EQ(box.AskChoice(QStringLiteral("Ixo"), question, captions), 0);
    server.join();
}

TEST(SequenceMessageBoxTest, UpAndDownTurnOnlyTheDigitAfterTheCaret)
{
    struct Case {
        const char *text;
        int caret;
        Qt::Key key;
        const char *expected;
    };
    // With the caret at 1 in "19.5" the digit after it is 9: Up gives 0 and leaves the 1 alone, so
    // the result is 10.5, not 20.5. Down on 0 wraps to 9 in the same way. A caret in front of
    // anything but a digit, or at the end, changes nothing.
    const Case cases[] = {
        {"19.5", 1, Qt::Key_Up, "10.5"},   // 9 becomes 0 without carry
        {"19.5", 1, Qt::Key_Down, "18.5"},
        {"19.5", 0, Qt::Key_Up, "29.5"},
        {"0", 0, Qt::Key_Down, "9"},
        {"19.5", 2, Qt::Key_Up, "19.5"},   // before the separator
        {"-5", 0, Qt::Key_Up, "-5"},       // before the sign
        {"5k", 1, Qt::Key_Up, "5k"},       // before a letter
        {"19.5", 4, Qt::Key_Up, "19.5"},   // at the end
    };
    // The box is not shown here: the keys go straight to the field, and one box serves every row
    // because text and caret are set anew each time.
    TSequenceMessageBox box;
    for (const Case &c : cases) {
        box.input_edit->setText(QString::fromLatin1(c.text));
        // Must follow setText, which moves the caret to the end.
        box.input_edit->setCursorPosition(c.caret);
        QTest::keyClick(box.input_edit, c.key);
        EXPECT_EQ(box.input_edit->text(), QString::fromLatin1(c.expected)) << c.text << " " << c.caret;
        // The caret has to stay put so that repeated presses keep turning the same digit, although
        // replacing the text of a line edit moves it.
        EXPECT_EQ(box.input_edit->cursorPosition(), c.caret);
    }
}
