/*
 * Builds one set of controls in the constructor and lets ShowText, InputText and AskChoice show
 * the ones they need, size the window to the text and block in exec(). Each operation settles
 * visibility and font first, because the measuring and LayoutPanels depend on both. The box closes
 * through accept, reject or done, reached from button clicks, the input field's key filter or
 * WndProc, and the operation turns that result code into its return value.
 */
#include "framework/Seqmsgbox_frm.h"

#include "framework/Ixomessages.h"

#include <QEvent>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <algorithm>

namespace {

// All sizes are in pixels. The client size is only the starting size: ShowText and AskChoice
// replace it, while InputText adds to the height it finds.
constexpr int ClientWidth = 334, ClientHeight = 112;
constexpr int SideMargin = 15, TopMargin = 15, BottomHeight = 41, InputHeight = 30;
constexpr int ButtonWidth = 75, ButtonHeight = 25;
constexpr int MinimumWidth = 350;

// The parent owns the panel. Without auto-fill the dialog's own background shows through it.
QWidget *MakePanel(QWidget *parent)
{
    auto *panel = new QWidget(parent);
    panel->setAutoFillBackground(false);
    return panel;
}

}  // namespace

TSequenceMessageBox::TSequenceMessageBox(QWidget *owner)
    : QDialog(owner, Qt::Dialog | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint)
{
    setWindowTitle(QStringLiteral("SequenceMessageBox"));
    QFont tahoma(QStringLiteral("Tahoma"));
    tahoma.setPixelSize(11);
    setFont(tahoma);

    top_panel = MakePanel(this);
    left_panel = MakePanel(this);
    right_panel = MakePanel(this);
    bottom_panel = MakePanel(this);
    input_panel = MakePanel(this);

    msg_label = new QLabel(QStringLiteral("msg"), this);
    msg_label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // Plain text keeps Qt from reading a message that contains tags as rich text, which would also
    // make the line measuring wrong.
    msg_label->setTextFormat(Qt::PlainText);

    ok_button = new QPushButton(QStringLiteral("Ok"), bottom_panel);
    ok_button->setGeometry(15, 6, ButtonWidth, ButtonHeight);
    ok_button->setDefault(true);
    connect(ok_button, &QPushButton::clicked, this, &QDialog::accept);
    cancel_button = new QPushButton(QStringLiteral("Cancel"), bottom_panel);
    cancel_button->setGeometry(95, 6, ButtonWidth, ButtonHeight);
    // An auto-default button becomes the default when it gets the focus; switching that off leaves
    // Ok as the default button.
    cancel_button->setAutoDefault(false);
    connect(cancel_button, &QPushButton::clicked, this, &QDialog::reject);

    input_edit = new QLineEdit(input_panel);
    input_edit->setGeometry(12, 3, 301, 21);
    input_edit->setFrame(false);
    // Keys typed in the field pass through eventFilter before the line edit sees them.
    input_edit->installEventFilter(this);

    resize(ClientWidth, ClientHeight);
    setResult(0);
}

// Changes the label only, so text must be measured after this call. An empty name or a size of 0
// or less keeps the label's present family or size, but the four style bits are always applied: 5
// gives bold and underline and clears the other two. The lowest colour byte is red, so 0x000000FF
// is pure red and 0x00FF0000 pure blue.
void TSequenceMessageBox::ApplyFont(const QString &fontName, int fontStyle, int fontSize, qint32 fontColor)
{
    QFont f = msg_label->font();
    if (!fontName.isEmpty())
        f.setFamily(fontName);
    if (fontSize > 0)
        f.setPointSize(fontSize);
    f.setBold(fontStyle & 1);
    f.setItalic(fontStyle & 2);
    f.setUnderline(fontStyle & 4);
    f.setStrikeOut(fontStyle & 8);
    msg_label->setFont(f);
    // Set explicitly so that the application's style does not replace the caller's colour.
    QPalette p = msg_label->palette();
    if (fontColor >= 0)
        p.setColor(QPalette::WindowText,
                   QColor(fontColor & 0xFF, (fontColor >> 8) & 0xFF, (fontColor >> 16) & 0xFF));
    msg_label->setPalette(p);
}

// Returns 0 for an empty text. For "ab\r\nabcd" it measures "ab" and "abcd" separately and returns
// the wider one.
int TSequenceMessageBox::WidestLine(const QString &text) const
{
    const QFontMetrics metrics(msg_label->font());
    int widest = 0;
    for (QString line : text.split(u'\n')) {
        line.remove(u'\r');
        widest = std::max(widest, metrics.horizontalAdvance(line));
    }
    return widest;
}

void TSequenceMessageBox::LayoutPanels()
{
    const int w = width(), h = height();
    // The layout also runs before the dialog is on screen, when isVisible() would be false for
    // every child; isVisibleTo asks whether the panel will show together with the dialog.
    const int inputHeight = input_panel->isVisibleTo(this) ? InputHeight : 0;
    top_panel->setGeometry(0, 0, w, TopMargin);
    bottom_panel->setGeometry(0, h - BottomHeight, w, BottomHeight);
    input_panel->setGeometry(0, h - BottomHeight - InputHeight, w, InputHeight);
    // The label gets what the other strips leave. At a height of 112 with the input row that is
    // 112 - 15 - 41 - 30 = 26 pixels; the lower bound of 0 keeps a very low window from giving a
    // negative height.
    const int middle = std::max(0, h - TopMargin - BottomHeight - inputHeight);
    left_panel->setGeometry(0, TopMargin, SideMargin, middle);
    right_panel->setGeometry(w - SideMargin, TopMargin, SideMargin, middle);
    msg_label->setGeometry(SideMargin, TopMargin, std::max(0, w - 2 * SideMargin), middle);
}

void TSequenceMessageBox::resizeEvent(QResizeEvent *event)
{
    QDialog::resizeEvent(event);
    LayoutPanels();
}

void TSequenceMessageBox::ShowText(const QString &caption, const QString &text, const QString &fontName,
                                   int fontStyle, int fontSize, qint32 fontColor)
{
    input_panel->hide();
    cancel_button->hide();
    ok_button->show();
    ApplyFont(fontName, fontStyle, fontSize, fontColor);

    const QFontMetrics metrics(msg_label->font());
    const int lines = int(text.count(u'\n')) + 1;
    // Leaves 90 pixels beside the widest line: a line of 300 gives a width of 390, one of 200
    // stays at the minimum of 350.
    const int w = std::max(MinimumWidth, WidestLine(text) + 6 * SideMargin);
    const int h = lines * metrics.height() + TopMargin + BottomHeight + 90;
    resize(w, h);
    // Centres the single button: at a width of 350 its left edge is 175 - 37 = 138.
    ok_button->move(w / 2 - ButtonWidth / 2, ok_button->y());

    setWindowTitle(caption);
    msg_label->setText(text);
    // Resizing to the size the box already has sends no resize event, so the layout is also done
    // explicitly, now that the input panel's visibility is settled.
    LayoutPanels();
    exec();
}

QString TSequenceMessageBox::InputText(const QString &caption, const QString &prompt,
                                       const QString &initialText, const QString &fontName,
                                       int fontStyle, int fontSize, qint32 fontColor)
{
    input_panel->show();
    ok_button->show();
    cancel_button->show();
    msg_label->show();
    ApplyFont(fontName, fontStyle, fontSize, fontColor);

    const QFontMetrics metrics(msg_label->font());
    const int w = std::max(MinimumWidth, WidestLine(prompt) + 4 * SideMargin);
    // The starting height already has room for a one-line prompt, so only further lines add to it.
    // With a line height of 13, two line feeds add 2 * 15 = 30 pixels.
    const int h = height() + int(prompt.count(u'\n')) * (metrics.height() + 2);
    resize(w, h);

    setWindowTitle(caption);
    msg_label->setText(prompt);
    input_edit->setText(initialText);
    LayoutPanels();
    input_edit->setFocus();
    // An empty field closed with Ok and a cancelled box both give an empty text, so the caller
    // cannot tell them apart by isEmpty().
    return exec() == QDialog::Accepted ? input_edit->text() : QString();
}

int TSequenceMessageBox::AskChoice(const QString &caption, const QString &text, const QStringList &buttons)
{
    input_panel->hide();
    ok_button->hide();
    cancel_button->hide();
    // An empty list falls back to the Ok button's caption, so count is at least 1 and the index
    // returned below is never negative.
    const QStringList captions = buttons.isEmpty() ? QStringList{ok_button->text()} : buttons;
    const int count = int(captions.size());
    const QFontMetrics metrics(msg_label->font());
    const int lines = int(text.count(u'\n')) + 1;
    // Buttons stand 5 pixels apart: three take 3 * 75 + 2 * 5 = 235. The width below also covers
    // this row, so many buttons widen the box even when the text is short.
    const int row = count * ButtonWidth + (count - 1) * 5;
    const int w = std::max({MinimumWidth, WidestLine(text) + 6 * SideMargin, row + 2 * SideMargin});
    const int h = lines * metrics.height() + TopMargin + BottomHeight + 90;
    resize(w, h);
    // Past Accepted: the index of the button chosen.
    constexpr int FirstChoice = QDialog::Accepted + 1;
    QList<QPushButton *> made;
    for (int i = 0; i < count; ++i) {
        auto *b = new QPushButton(captions[i], bottom_panel);
        // With three buttons in a width of 350 the left edges are 58, 138 and 218.
        b->setGeometry(w / 2 - row / 2 + i * (ButtonWidth + 5), ok_button->y(), ButtonWidth, ButtonHeight);
        // Only the first button is default and auto-default, so moving the focus to another one
        // does not make that one the default.
        b->setDefault(i == 0);
        b->setAutoDefault(i == 0);
        // The codes start at 2, past Rejected (0) and Accepted (1), so a click on the first button
        // cannot be mistaken for a cancelled box.
        connect(b, &QPushButton::clicked, this, [this, i] { done(FirstChoice + i); });
        b->show();
        made.append(b);
    }
    setWindowTitle(caption);
    msg_label->setText(text);
    LayoutPanels();
    if (!made.isEmpty())
        made.first()->setFocus();
    const int result = exec();
    // These buttons belong to this one question; bottom_panel would otherwise keep them until the
    // dialog is destroyed.
    qDeleteAll(made);
    if (result >= FirstChoice && result < FirstChoice + count)
        return result - FirstChoice;
    // No button was clicked: accept() gives the first choice, and reject() the last, which is
    // index 2 of three.
    return result == QDialog::Accepted ? 0 : count - 1;
}

qintptr TSequenceMessageBox::WndProc(quint32 message, quintptr, qintptr lParam)
{
    switch (message) {
    case WM_MSGBOX_ACCEPT: {
        const auto *text = reinterpret_cast<const char16_t *>(lParam);
        // The text goes in before accept(), because InputText reads the field once exec() returns.
        // A null pointer empties the field.
        input_edit->setText(text ? QString::fromUtf16(text) : QString());
        accept();
        return 0;
    }
    case WM_MSGBOX_CANCEL:
        reject();
        return 0;
    default:
        return 0;
    }
}

// Returning true keeps the event from the line edit and from the dialog's own key handling. Both
// press and release are taken for the keys handled here; other keys go on as usual.
bool TSequenceMessageBox::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == input_edit && (event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease)) {
        const auto *key = static_cast<QKeyEvent *>(event);
        const bool press = event->type() == QEvent::KeyPress;
        switch (key->key()) {
        // Releases that come from auto-repeat are skipped, so holding the key down turns the digit
        // once.
        case Qt::Key_Up:
        case Qt::Key_Down:
            // The caret stays put; the digit after it turns on release.
            if (!press && !key->isAutoRepeat())
                SpinDigit(key->key() == Qt::Key_Up);
            return true;
        case Qt::Key_Return:
        case Qt::Key_Enter:
            if (press)
                accept();
            return true;
        case Qt::Key_Escape:
            if (press)
                reject();
            return true;
        default:
            break;
        }
    }
    return QDialog::eventFilter(watched, event);
}

// With the caret after the "1" of "12.5", up gives "13.5" and down "11.5". There is no carry: 9
// turns to 0 and the digit to its left stays.
void TSequenceMessageBox::SpinDigit(bool up)
{
    const int caret = input_edit->cursorPosition();
    QString text = input_edit->text();
    // A caret at the end of the text has no character after it.
    if (caret < 0 || caret >= text.size())
        return;
    const QChar c = text[caret];
    if (c < u'0' || c > u'9')
        return;
    const int digit = c.unicode() - u'0';
    // Adding 9 modulo 10 steps down without going negative: 0 becomes 9, and 5 becomes 14 % 10 =
    // 4.
    text[caret] = QChar(u'0' + (up ? (digit + 1) % 10 : (digit + 9) % 10));
    input_edit->setText(text);
    // setText moves the caret to the end; putting it back lets the next key press turn the same
    // digit.
    input_edit->setCursorPosition(caret);
}
