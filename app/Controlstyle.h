// TControlStyle: the program's widget style, Fusion with the edges of check boxes and radio buttons
// drawn in a colour that stands out from the window in both visual styles (Fusion derives them from
// the window colour, which leaves an unchecked box dark on a dark row). GUI thread only.
#pragma once

#include <QColor>
#include <QProxyStyle>

class QPalette;

class TControlStyle : public QProxyStyle
{
    Q_OBJECT

public:
    TControlStyle();

    // The edge of an indicator: the window text blended into the window, far enough to keep a
    // contrast of at least 3:1 against the window and the base colour of either style.
    static QColor EdgeColor(const QPalette &palette);

    void drawPrimitive(PrimitiveElement element, const QStyleOption *option, QPainter *painter,
                       const QWidget *widget = nullptr) const override;
};
