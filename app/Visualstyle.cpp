/*
 * Computes the palettes of the two looks and applies one to the whole application. StylePalette
 * builds a palette and hands it back without applying it; SelectVisualStyle makes sure the widget
 * style is in place and then installs that palette, so switching looks later changes colours and
 * keeps the style object.
 */
#include "app/Visualstyle.h"

#include "app/Controlstyle.h"

#include <QApplication>
#include <QStyle>

// Any value other than Black takes the light branch.
QPalette StylePalette(VisualStyle style)
{
    QPalette p;
    if (style == VisualStyle::Black) {
        // The dark look sets text fields darker than the window (base 1f2124 against window
        // 2d2f33) and buttons lighter (3a3d42); a changed window colour has to stay between the
        // two to keep that depth.
        const QColor window(0x2d, 0x2f, 0x33), base(0x1f, 0x21, 0x24), text(0xe4, 0xe6, 0xe9);
        const QColor muted(0x7c, 0x81, 0x88), accent(0x2f, 0x7d, 0xd1);
        p.setColor(QPalette::Window, window);
        p.setColor(QPalette::WindowText, text);
        p.setColor(QPalette::Base, base);
        p.setColor(QPalette::AlternateBase, QColor(0x27, 0x29, 0x2d));
        p.setColor(QPalette::ToolTipBase, QColor(0x3a, 0x3d, 0x42));
        p.setColor(QPalette::ToolTipText, text);
        p.setColor(QPalette::PlaceholderText, muted);
        p.setColor(QPalette::Text, text);
        p.setColor(QPalette::Button, QColor(0x3a, 0x3d, 0x42));
        p.setColor(QPalette::ButtonText, text);
        p.setColor(QPalette::BrightText, Qt::white);
        p.setColor(QPalette::Light, QColor(0x4a, 0x4e, 0x55));
        p.setColor(QPalette::Midlight, QColor(0x40, 0x43, 0x49));
        p.setColor(QPalette::Mid, QColor(0x33, 0x36, 0x3a));
        p.setColor(QPalette::Dark, QColor(0x1b, 0x1c, 0x1f));
        p.setColor(QPalette::Shadow, Qt::black);
        p.setColor(QPalette::Highlight, accent);
        p.setColor(QPalette::HighlightedText, Qt::white);
        p.setColor(QPalette::Link, QColor(0x5a, 0xa5, 0xf0));
        // setColor without a group writes the role for the active, inactive and disabled groups
        // together, so the disabled colours must come after the general ones or they would be
        // overwritten.
        for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
            p.setColor(QPalette::Disabled, role, muted);
        // A selection in a disabled widget turns grey instead of keeping the accent colour.
        p.setColor(QPalette::Disabled, QPalette::Highlight, QColor(0x4a, 0x4e, 0x55));
    } else {
        const QColor window(0xe9, 0xec, 0xef), text(0x1d, 0x20, 0x24), muted(0x8e, 0x95, 0x9d);
        p.setColor(QPalette::Window, window);
        p.setColor(QPalette::WindowText, text);
        p.setColor(QPalette::Base, Qt::white);
        p.setColor(QPalette::AlternateBase, QColor(0xf3, 0xf5, 0xf7));
        p.setColor(QPalette::ToolTipBase, QColor(0xff, 0xff, 0xf0));
        p.setColor(QPalette::ToolTipText, text);
        p.setColor(QPalette::PlaceholderText, muted);
        p.setColor(QPalette::Text, text);
        p.setColor(QPalette::Button, QColor(0xf1, 0xf3, 0xf5));
        p.setColor(QPalette::ButtonText, text);
        p.setColor(QPalette::BrightText, Qt::red);
        p.setColor(QPalette::Light, Qt::white);
        p.setColor(QPalette::Midlight, QColor(0xf4, 0xf6, 0xf8));
        p.setColor(QPalette::Mid, QColor(0xb4, 0xbc, 0xc6));
        p.setColor(QPalette::Dark, QColor(0x8d, 0x96, 0xa1));
        p.setColor(QPalette::Shadow, QColor(0x4a, 0x50, 0x58));
        p.setColor(QPalette::Highlight, QColor(0x2b, 0x6c, 0xb0));
        p.setColor(QPalette::HighlightedText, Qt::white);
        p.setColor(QPalette::Link, QColor(0x1f, 0x5f, 0xa8));
        // Disabled text is muted as in the dark look, but the disabled highlight keeps the general
        // selection colour here.
        for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
            p.setColor(QPalette::Disabled, role, muted);
    }
    return p;
}

void SelectVisualStyle(VisualStyle style)
{
    // The cast gives null for any other style, so a second call does not build the style again.
    // QApplication takes ownership of the new object.
    if (!qobject_cast<TControlStyle *>(QApplication::style()))
        QApplication::setStyle(new TControlStyle);
    // Set after the style, so that this palette has the last word whatever installing a style does
    // to the colours.
    QApplication::setPalette(StylePalette(style));
}
