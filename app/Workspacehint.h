#pragma once
// TWorkspaceHint: the words an empty workspace shows in its middle, so that a first start says how
// to begin: with no measurement set open, File > New or a set from File > Open or the recent
// measurements; with a set open and no window, an instrument from the Home tab. Hidden while any
// window is open; it takes no mouse input (files still drop on the workspace). GUI thread; a child
// of the MDI area's viewport, which it follows in size.
#include <QLabel>

class QMdiArea;

class TWorkspaceHint : public QLabel
{
    Q_OBJECT

public:
    explicit TWorkspaceHint(QMdiArea *area);

    // Shows the words that fit the state, or nothing while windows are open.
    void Update(bool setOpen, bool hasWindows);

    static QString NoSetText();
    static QString NoWindowText();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void Centre();
};
