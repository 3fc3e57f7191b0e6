#pragma once
// TSequenceMessageBox: the program's own modal message box (ShowText), one-line input box
// (InputText) and question with buttons of the caller's choice (AskChoice), sized to its text and
// drawn in the caller's font and colour. Each caller creates one, calls one of the operations
// once, and frees it. GUI thread.
//
// It can be answered from another thread while it is open: SendMessage to Handle() with
// WM_MSGBOX_ACCEPT (lParam = const char16_t *, a NUL-terminated UTF-16 text that only has to live
// until the send returns) fills the input field with the text and closes as with Ok;
// WM_MSGBOX_CANCEL closes as with Cancel. The sender waits until the box has handled it.
#include "platform/Handles.h"

#include <QDialog>
#include <QString>
#include <QStringList>

class QLabel;
class QLineEdit;
class QPushButton;

class TSequenceMessageBox : public QDialog, public TMessageTarget {
    Q_OBJECT

public:
    // owner: the window the box is centred on (the main frame); may be null.
    explicit TSequenceMessageBox(QWidget *owner = nullptr);

    // Shows text with an Ok button and returns when the box is closed. fontStyle: bits 1 bold,
    // 2 italic, 4 underline, 8 strike-out; fontSize in points; fontColor 0x00BBGGRR (a negative
    // system colour keeps the default text colour).
    void ShowText(const QString &caption, const QString &text, const QString &fontName,
                  int fontStyle, int fontSize, qint32 fontColor);
    // The input field's text when the box was closed with Ok (or WM_MSGBOX_ACCEPT), otherwise
    // the empty text.
    QString InputText(const QString &caption, const QString &prompt, const QString &initialText,
                      const QString &fontName, int fontStyle, int fontSize, qint32 fontColor);
    // Shows a question with one button per caption (at least one) in the box's own font and returns
    // the index of the button chosen: 0 for WM_MSGBOX_ACCEPT, the last one for WM_MSGBOX_CANCEL,
    // Esc or the close button.
    int AskChoice(const QString &caption, const QString &text, const QStringList &buttons);

    qintptr WndProc(quint32 message, quintptr wParam, qintptr lParam) override;

    // The box's controls, reachable for tests.
    QLabel *msg_label = nullptr;
    QWidget *left_panel = nullptr;
    QWidget *right_panel = nullptr;
    QWidget *top_panel = nullptr;
    QWidget *bottom_panel = nullptr;
    QWidget *input_panel = nullptr;
    QPushButton *ok_button = nullptr;
    QPushButton *cancel_button = nullptr;
    QLineEdit *input_edit = nullptr;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void ApplyFont(const QString &fontName, int fontStyle, int fontSize, qint32 fontColor);
    // Widest line of text in the label's font; lines end at LF, a CR before it is dropped.
    int WidestLine(const QString &text) const;
    void LayoutPanels();
    // Moves the digit after the caret one step up (9 -> 0) or down (0 -> 9); nothing else changes.
    void SpinDigit(bool up);
};
