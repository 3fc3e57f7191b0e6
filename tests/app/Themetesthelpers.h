// Shared pieces of the tests that look at the program in its two themes: the contrast ratio of two
// colours (relative luminance of sRGB, as the accessibility guidelines define it) and the main frame
// with the theme switched as the options dialog switches it.
#pragma once

#include "Instrumenttesthelpers.h"
#include "framework/Objectprop_frm.h"
#include "settings/Config.h"

#include <QColor>

#include <algorithm>
#include <cmath>

inline double Luminance(const QColor &c)
{
    const auto channel = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
    return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
}

inline double Contrast(const QColor &a, const QColor &b)
{
    const double la = Luminance(a), lb = Luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

class ThemeFrameTest : public FrameTest
{
protected:
    // 0 dark, 1 light.
    void SetTheme(int theme)
    {
        Config().WriteInteger(QStringLiteral("MainOptions"), QStringLiteral("VisualTheme"), theme);
        frame->LoadMainOptions();
        frame->ApplyTheme();
        QCoreApplication::processEvents();
    }
    TObjectPropForm *Inspector() const { return qobject_cast<TObjectPropForm *>(frame->PropertyWindow()); }
};
