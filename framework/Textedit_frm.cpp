/*
 * Edits the text of another widget in a monospace editor. showEvent loads it through OwnerText and
 * Ok writes it back through SetOwnerText; both pick their access by KindOf, so reading and writing
 * cover the same widget classes. The owner is held by a guarded pointer, and once it is gone
 * nothing is loaded or written.
 */
#include "framework/Textedit_frm.h"

#include "framework/Dialogkit.h"

#include <QFontDatabase>
#include <QFrame>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTextEdit>

namespace {

enum class OwnerKind { None, Line, Plain, Rich, List };

// A subclass with its own Q_OBJECT reports its own name and so gives None. The static_casts in
// OwnerText and SetOwnerText rely on this answer, so a new kind needs a case in both.
OwnerKind KindOf(const QWidget *owner)
{
    if (!owner)
        return OwnerKind::None;
    const QByteArray name = owner->metaObject()->className();
    if (name == "QLineEdit")
        return OwnerKind::Line;
    if (name == "QPlainTextEdit")
        return OwnerKind::Plain;
    if (name == "QTextEdit")
        return OwnerKind::Rich;
    if (name == "QListWidget")
        return OwnerKind::List;
    return OwnerKind::None;
}

}  // namespace

TTextEditForm::TTextEditForm(QWidget *owner, const QString &caption) : QDialog(owner), owner_(owner)
{
    setWindowTitle(caption);
    resize(520, 457);
    QFont font(QStringLiteral("Tahoma"));
    font.setPixelSize(11);
    setFont(font);

    RichEdit1 = new QPlainTextEdit(this);
    RichEdit1->setObjectName(QStringLiteral("RichEdit1"));
    RichEdit1->setLineWrapMode(QPlainTextEdit::NoWrap);
    // Tab types a tab character into the text instead of moving on to the buttons.
    RichEdit1->setTabChangesFocus(false);
    RichEdit1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    RichEdit1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    QFont mono(QStringLiteral("Consolas"));
    mono.setStyleHint(QFont::Monospace);
    mono.setPixelSize(12);
    RichEdit1->setFont(mono);

    Panel1 = NewButtonPanel(this, 42);
    btn_Ok = NewPanelButton(Panel1, QStringLiteral("btn_Ok"), QStringLiteral("Ok"), QRect(8, 6, 75, 25));
    // Push buttons in a QDialog are auto-default unless told otherwise, and a plain Enter could
    // then press one.
    btn_Ok->setAutoDefault(false);
    btn_Cancel = NewPanelButton(Panel1, QStringLiteral("btn_Cancel"), QStringLiteral("Cancel"), QRect(89, 6, 75, 25));
    btn_Cancel->setAutoDefault(false);
    StackOverPanel(this, RichEdit1, Panel1);

    connect(btn_Ok, &QPushButton::clicked, this, &TTextEditForm::btn_OkClick);
    connect(btn_Cancel, &QPushButton::clicked, this, &TTextEditForm::btn_CancelClick);
}

QString TTextEditForm::OwnerText(const QWidget *owner)
{
    switch (KindOf(owner)) {
    case OwnerKind::Line:
        return static_cast<const QLineEdit *>(owner)->text();
    case OwnerKind::Plain:
        return static_cast<const QPlainTextEdit *>(owner)->toPlainText();
    case OwnerKind::Rich:
        return static_cast<const QTextEdit *>(owner)->toPlainText();
    case OwnerKind::List: {
        const auto *list = static_cast<const QListWidget *>(owner);
        QStringList lines;
        for (int i = 0; i < list->count(); ++i)
            lines.append(list->item(i)->text());
        return lines.join(u'\n');
    }
    case OwnerKind::None:
        break;
    }
    return QString();
}

void TTextEditForm::SetOwnerText(QWidget *owner, const QString &text)
{
    switch (KindOf(owner)) {
    case OwnerKind::Line:
        static_cast<QLineEdit *>(owner)->setText(text);
        break;
    case OwnerKind::Plain:
        static_cast<QPlainTextEdit *>(owner)->setPlainText(text);
        break;
    case OwnerKind::Rich:
        static_cast<QTextEdit *>(owner)->setPlainText(text);
        break;
    case OwnerKind::List: {
        auto *list = static_cast<QListWidget *>(owner);
        // "a", "b" and a final line break split into "a", "b" and an empty piece, which gives two
        // items. An empty text splits into one empty piece, so the list ends up empty. Only one
        // empty piece is dropped: a second line break at the end leaves an empty item.
        QStringList lines = text.split(QRegularExpression(QStringLiteral("\r?\n")));
        // A text that ends with a line break has no empty item after it.
        if (!lines.isEmpty() && lines.back().isEmpty())
            lines.removeLast();
        // addItems appends, so the old items have to go first. The new ones are made from the text
        // alone.
        list->clear();
        list->addItems(lines);
        break;
    }
    case OwnerKind::None:
        break;
    }
}

void TTextEditForm::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    InstallKeyPreview(this, filtering_);  // the dialog sees Ctrl+Enter and Esc before the editor does
    // Read when shown, not in the constructor, so the editor starts from what the owner holds by
    // then.
    if (owner_)
        RichEdit1->setPlainText(OwnerText(owner_));
    RichEdit1->setFocus();
}

void TTextEditForm::hideEvent(QHideEvent *event)
{
    // Accepting and rejecting both hide the dialog, so the preview is taken off on either way out.
    RemoveKeyPreview(this, filtering_);
    QDialog::hideEvent(event);
}

bool TTextEditForm::eventFilter(QObject *watched, QEvent *event)
{
    return HandleDialogKeys(this, watched, event, [this] { btn_OkClick(); }, [this] { btn_CancelClick(); });
}

void TTextEditForm::btn_OkClick()
{
    // Written before accept, so a caller coming back from exec() finds the owner already changed.
    // With the owner gone the dialog is still accepted.
    if (owner_)
        SetOwnerText(owner_, RichEdit1->toPlainText());
    accept();
}

void TTextEditForm::btn_CancelClick()
{
    reject();
}
