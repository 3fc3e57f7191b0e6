#pragma once
// TStatusPanel: a panel of an instrument's status bar that always shows its whole text: on one line
// while the bar has room for it, wrapped onto more lines (the bar growing taller) when the window
// is too narrow for all its panels. Beside other panels its share of the room follows the length of
// its text. GUI thread.
#include <QLabel>

class TStatusPanel : public QLabel
{
    Q_OBJECT

public:
    explicit TStatusPanel(QWidget *parent);

    // The whole text on one line (at least the minimum width set).
    QSize sizeHint() const override;
    // As narrow as its longest word, or the minimum width set; at a width the height follows it
    // (heightForWidth).
    QSize minimumSizeHint() const override;
};
