#include "app/Popupkeys.h"

#include <QApplication>
#include <QEvent>

TPopupKeys::TPopupKeys(QObject *parent) : QObject(parent)
{
    qApp->installEventFilter(this);
}

TPopupKeys::~TPopupKeys()
{
    qApp->removeEventFilter(this);
}

bool TPopupKeys::eventFilter(QObject *, QEvent *event)
{
    // An accepted override keeps every shortcut off the key; the key press goes to the popup.
    if (event->type() == QEvent::ShortcutOverride && QApplication::activePopupWidget()) {
        event->accept();
        return true;
    }
    return false;
}
