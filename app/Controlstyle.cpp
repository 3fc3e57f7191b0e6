/*
 * Lets Fusion paint every primitive first, then strokes a new edge over check box and radio
 * indicators in the colour from EdgeColor. Disabled indicators take the palette's disabled text
 * colour instead.
 */
#include "app/Controlstyle.h"

#include <QPainter>
#include <QPainterPath>
#include <QStyleFactory>
#include <QStyleOption>

// QProxyStyle takes ownership of the Fusion style created here.
TControlStyle::TControlStyle() : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion")))
{
}

QColor TControlStyle::EdgeColor(const QPalette &palette)
{
    const QColor window = palette.color(QPalette::Window);
    const QColor text = palette.color(QPalette::WindowText);
    constexpr double Toward = 0.6;  // of the way from the window colour to its text
    // Blends each channel separately: a white window with black text gives 1 + (0 - 1) * 0.6 =
    // 0.4, a dark grey.
    return QColor::fromRgbF(float(window.redF() + (text.redF() - window.redF()) * Toward),
                            float(window.greenF() + (text.greenF() - window.greenF()) * Toward),
                            float(window.blueF() + (text.blueF() - window.blueF()) * Toward));
}

void TControlStyle::drawPrimitive(PrimitiveElement element, const QStyleOption *option, QPainter *painter,
                                  const QWidget *widget) const
{
    QProxyStyle::drawPrimitive(element, option, painter, widget);
    const bool box = element == PE_IndicatorCheckBox || element == PE_IndicatorItemViewItemCheck;
    if (!box && element != PE_IndicatorRadioButton)
        return;
    // The focus outline Fusion draws for keyboard focus stays.
    if ((option->state & State_HasFocus) && (option->state & State_KeyboardFocusChange))
        return;
    QColor edge = EdgeColor(option->palette);
    if (!(option->state & State_Enabled))
        edge = option->palette.color(QPalette::Disabled, QPalette::WindowText);
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing, true);
    painter->setBrush(Qt::NoBrush);
    painter->setPen(QPen(edge, 1));
    if (box) {
        // Over Fusion's own edge, on the same half-pixel grid.
        painter->translate(0.5, 0.5);
        // A one-pixel pen reaches half a pixel beyond the outline, so the rectangle is one smaller
        // to stay inside the indicator.
        painter->drawRect(option->rect.adjusted(0, 0, -1, -1));
    } else {
        const QPointF centre = QRectF(option->rect).center() + QPointF(0.5, 0.5);
        // Even widths are rounded up to odd before halving: 13 gives a radius of 5.5, and 14 gives
        // 6.5.
        const qreal radius = (option->rect.width() + (option->rect.width() + 1) % 2) / 2.0 - 1;
        painter->drawEllipse(centre, radius, radius);
    }
    painter->restore();
}
