#pragma once
// TPopupKeys: while a popup is open (an open drop-down of the property window, a menu) every key
// belongs to it. Qt asks the focus widget of the window a key came to whether it wants the key
// before the frame's shortcuts may take it, not the popup that then receives the key press; so
// Esc closing a drop-down of the docked property window would also run Stop all. The frame makes
// one, which watches the whole application for as long as it lives.
//
// GUI thread only.
#include <QObject>

class TPopupKeys : public QObject
{
public:
    explicit TPopupKeys(QObject *parent);
    ~TPopupKeys() override;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
};
