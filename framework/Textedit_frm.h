#pragma once
// TTextEditForm: a small modal editor for a longer plain text that lives in another control (its
// owner). It copies the owner's text in when shown and back on Ok; Cancel, Esc and the close box
// leave the owner as it was. The owner's kind is told by its exact class name, so a derived class
// is neither read nor written: QLineEdit, QPlainTextEdit and QTextEdit give their text, QListWidget
// its items one per line. GUI thread only; the caller runs it with exec() and frees it.
#include <QDialog>
#include <QPointer>
#include <QString>

class QFrame;
class QPlainTextEdit;
class QPushButton;

class TTextEditForm : public QDialog {
    Q_OBJECT

public:
    // owner: the control whose text is edited (may be null: the dialog opens empty and gives back
    // nothing); caption: the window title.
    TTextEditForm(QWidget *owner, const QString &caption);

    QPlainTextEdit *RichEdit1 = nullptr;
    QFrame *Panel1 = nullptr;
    QPushButton *btn_Ok = nullptr;
    QPushButton *btn_Cancel = nullptr;

    void btn_OkClick();
    void btn_CancelClick();

    // The text of a control as this dialog reads it, and writing it back; nothing for a control of
    // any other class.
    static QString OwnerText(const QWidget *owner);
    static void SetOwnerText(QWidget *owner, const QString &text);

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QPointer<QWidget> owner_;
    bool filtering_ = false;
};
