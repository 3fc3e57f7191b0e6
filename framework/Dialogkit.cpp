/*
 * Builds and places the parts of a small modal dialog, then runs it. InstallKeyPreview hooks the
 * dialog's filter into the application, and that filter can pass its events to HandleDialogKeys,
 * which runs the ok or cancel callback. RunModalLoop blocks its caller until something quits the
 * loop it publishes, so a callback meant to end the dialog has to quit that loop.
 */
#include "framework/Dialogkit.h"

#include <QApplication>
#include <QEventLoop>
#include <QFrame>
#include <QKeyEvent>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

QFrame *NewButtonPanel(QWidget *dialog, int height)
{
    auto *panel = new QFrame(dialog);
    panel->setObjectName(QStringLiteral("Panel1"));
    panel->setFixedHeight(height);
    return panel;
}

QPushButton *NewPanelButton(QWidget *panel, const QString &name, const QString &text, const QRect &geometry)
{
    auto *button = new QPushButton(text, panel);
    button->setObjectName(name);
    button->setGeometry(geometry);
    return button;
}

void StackOverPanel(QWidget *dialog, QWidget *body, QWidget *panel)
{
    auto *layout = new QVBoxLayout(dialog);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(body, 1);
    layout->addWidget(panel);
}

void CenterOverWindowOf(QWidget *dialog, QWidget *frame)
{
    // The dialog's rect starts at its own origin, so subtracting its centre gives the top left
    // corner to move to. A 1000x800 window at (100,100) has its centre at (599,499), a 400x200
    // dialog at (199,99), so the dialog goes to (400,400).
    if (frame && frame->window())
        dialog->move(frame->window()->geometry().center() - dialog->rect().center());
}

void InstallKeyPreview(QObject *filter, bool &installed)
{
    if (installed)
        return;
    qApp->installEventFilter(filter);
    installed = true;
}

void RemoveKeyPreview(QObject *filter, bool &installed)
{
    if (!installed)
        return;
    qApp->removeEventFilter(filter);
    installed = false;
}

bool HandleDialogKeys(const QWidget *dialog, QObject *watched, const QEvent *event, const std::function<void()> &ok,
                      const std::function<void()> &cancel)
{
    if (event->type() != QEvent::KeyPress)
        return false;
    // An application-wide filter also sees events of objects that are not widgets, and of other
    // windows; both are passed on.
    auto *widget = qobject_cast<QWidget *>(watched);
    if (!widget || (widget != dialog && !dialog->isAncestorOf(widget)))
        return false;
    const auto *key = static_cast<const QKeyEvent *>(event);
    if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && (key->modifiers() & Qt::ControlModifier)) {
        ok();
        return true;
    }
    if (key->key() == Qt::Key_Escape) {
        cancel();
        return true;
    }
    return false;
}

void RunModalLoop(QWidget *dialog, QEventLoop *&loop)
{
    // Showing the dialog or running the loop can execute code that destroys it; the guard turns
    // null then.
    QPointer<QWidget> guard(dialog);
    QEventLoop running;
    dialog->setWindowModality(Qt::ApplicationModal);
    dialog->show();
    if (!guard || !dialog->isVisible())
        return;
    loop = &running;
    running.exec(QEventLoop::DialogExec);
    // The reference may point at a field of the dialog, so it is not written once the dialog is
    // gone.
    if (guard)
        loop = nullptr;
}
