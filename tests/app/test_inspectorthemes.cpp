// The property inspector reads in both themes: every caption, value and header of an instrument's rows
// stands out from its background (contrast ratio of at least 4.5), and no part glares against the
// window (a white field in the dark theme). The pictures are taken as the screen shows them, for rows
// made in a theme and for rows that were there when the theme changed.
#include "Themetesthelpers.h"
#include "framework/Objectprop_frm.h"
#include "framework/Propertydescriptor.h"
#include "framework/Proprow.h"
#include "framework/Proprowbox.h"
#include "settings/Config.h"

#include <QComboBox>
#include <QHash>
#include <QLabel>
#include <QLineEdit>

#include <cmath>

namespace {

// What a reader sees in a widget's picture (its border left out): the colour that fills most of it,
// and the one that stands out most from that.
struct Seen
{
    QColor background, text;
};

Seen Look(QWidget *widget)
{
    const QImage image = widget->grab().toImage();
    QHash<QRgb, int> counts;
    for (int y = 3; y < image.height() - 3; ++y)
        for (int x = 3; x < image.width() - 3; ++x)
            ++counts[image.pixel(x, y) | 0xff000000u];
    Seen seen;
    int most = 0;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        if (it.value() > most) {
            most = it.value();
            seen.background = QColor::fromRgb(it.key());
        }
    double best = 0;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        if (const double c = Contrast(QColor::fromRgb(it.key()), seen.background); c > best) {
            best = c;
            seen.text = QColor::fromRgb(it.key());
        }
    return seen;
}

class InspectorThemes : public ThemeFrameTest
{
  protected:    bool ShowsRowsOf(const QObject *form) const
    {
        TObjectPropForm *w = Inspector();
        return w->ShownForm == form && !w->IsLoading() && !w->ScrollBox1->Rows().isEmpty();
    }

    // Every caption, text, choice and header of the shown rows.
    void ExpectReadable(const char *what)
    {
        const QColor window = Inspector()->ScrollBox1->widget()->palette().color(QPalette::Base);
        int parts = 0;
        for (TPropertyRow *row : Inspector()->ScrollBox1->Rows()) {
            if (row->height() < 10)
                continue; // a section's end line
            QList<QWidget *> shown = {row->LabelPanel};
            if (row->PropText)
                shown.append(row->PropText);
            if (row->PropCombo && row->type != ptLineStyle && row->type != ptLineSize)
                shown.append(row->PropCombo);
            for (QWidget *part : shown) {
                const Seen seen = Look(part);
                EXPECT_GE(Contrast(seen.text, seen.background), 4.5)
                    << what << ": " << row->caption.toStdString() << " " << part->objectName().toStdString()
                    << " text " << seen.text.name().toStdString() << " on "
                    << seen.background.name().toStdString();
                EXPECT_LT(Contrast(seen.background, window), 3.0)
                    << what << ": " << row->caption.toStdString() << " " << part->objectName().toStdString()
                    << " background " << seen.background.name().toStdString() << " in a window of "
                    << window.name().toStdString();
                ++parts;
            }
        }
        EXPECT_GT(parts, 20) << what;
    }
};

TEST_F(InspectorThemes, RowsReadInBothThemesAlsoAfterTheThemeChanged)
{
    SetTheme(1);
    TBaseIxoInstrumentForm *first = frame->CreateInstrument(QStringLiteral("Analyzer1"), 3, 1);
    ASSERT_TRUE(SpinUntil([&] { return ShowsRowsOf(first); }));
    ExpectReadable("made light");
    SetTheme(0);
    ExpectReadable("light, then dark");

    TBaseIxoInstrumentForm *second = frame->CreateInstrument(QStringLiteral("Analyzer2"), 3, 2);
    ASSERT_TRUE(SpinUntil([&] { return ShowsRowsOf(second); }));
    ExpectReadable("made dark");
    SetTheme(1);
    ExpectReadable("dark, then light");
}

} // namespace
