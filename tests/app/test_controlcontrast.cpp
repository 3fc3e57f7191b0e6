// Every check box shows its state in both themes: an unchecked box stands out from the row it sits
// on, and a checked box's mark from the box, with a contrast ratio of at least 3:1. The pictures are
// taken as the screen shows them, from the property window's switch rows ("Keep results", "Listen
// on all interfaces" of the operator panel, the generator's "Frequency interlock" and "Save to File").
#include "Themetesthelpers.h"
#include "framework/Proprow.h"
#include "framework/Proprowbox.h"

#include <QCheckBox>
#include <QHash>
#include <QSignalBlocker>
#include <QStyleOptionButton>

namespace {

// The colour that fills most of the pixels `inside` (or outside) the rectangle.
QColor MostCommon(const QImage &image, const QRect &r, bool inside)
{
    QHash<QRgb, int> counts;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (r.contains(x, y) == inside)
                ++counts[image.pixel(x, y) | 0xff000000u];
    QRgb best = 0;
    int most = 0;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        if (it.value() > most) {
            most = it.value();
            best = it.key();
        }
    return QColor::fromRgb(best);
}

// The strongest contrast any pixel of the rectangle makes against the colour.
double StrongestAgainst(const QImage &image, const QRect &r, const QColor &against)
{
    double best = 1;
    for (int y = std::max(0, r.top()); y <= std::min(image.height() - 1, r.bottom()); ++y)
        for (int x = std::max(0, r.left()); x <= std::min(image.width() - 1, r.right()); ++x)
            best = std::max(best, Contrast(QColor::fromRgb(image.pixel(x, y)), against));
    return best;
}

class ControlContrast : public ThemeFrameTest
{
  protected:
    // Both states of every switch row of form's list, as the window shows them.
    void ExpectStatesRead(TBaseIxoInstrumentForm *form, const char *theme)
    {
        ASSERT_TRUE(SpinUntil([&] {
            return Inspector()->ShownForm == form && !Inspector()->IsLoading() && !Inspector()->ScrollBox1->Rows().isEmpty();
        }));
        int boxes = 0;
        for (TPropertyRow *row : Inspector()->ScrollBox1->Rows()) {
            QCheckBox *box = row->PropCheck;
            if (!box || !box->isVisible())
                continue;
            QStyleOptionButton option;
            option.initFrom(box);
            const QRect indicator = box->style()->subElementRect(QStyle::SE_CheckBoxIndicator, &option, box);
            const bool was = box->isChecked();
            for (const bool checked : {false, true}) {
                {
                    const QSignalBlocker quiet(box);  // shown, not committed
                    box->setChecked(checked);
                }
                const QImage image = box->grab().toImage();
                const QColor behind = MostCommon(image, indicator, false);
                if (!checked) {
                    EXPECT_GE(StrongestAgainst(image, indicator, behind), 3.0)
                        << theme << ": the unchecked box of \"" << row->caption.toStdString() << "\" on "
                        << behind.name().toStdString();
                } else {
                    const QColor fill = MostCommon(image, indicator.adjusted(2, 2, -2, -2), true);
                    EXPECT_GE(StrongestAgainst(image, indicator.adjusted(2, 2, -2, -2), fill), 3.0)
                        << theme << ": the mark of the checked box of \"" << row->caption.toStdString() << "\" on "
                        << fill.name().toStdString();
                }
            }
            {
                const QSignalBlocker quiet(box);
                box->setChecked(was);
            }
            ++boxes;
        }
        EXPECT_GE(boxes, 2) << theme << " " << form->Name().toStdString();
    }
};

TEST_F(ControlContrast, CheckBoxesShowTheirStateInBothThemes)
{
    for (const int theme : {0, 1}) {
        SetTheme(theme);
        TBaseIxoInstrumentForm *panel = frame->CreateInstrument(QStringLiteral("OperatorPanel"), 100, 0);
        ASSERT_NE(panel, nullptr);
        ExpectStatesRead(panel, theme == 0 ? "dark" : "light");
        TBaseIxoInstrumentForm *generator = frame->CreateInstrument(QStringLiteral("Generator1"), 6, 10);
        ASSERT_NE(generator, nullptr);
        ExpectStatesRead(generator, theme == 0 ? "dark" : "light");
        frame->CloseMeasurementSet();
        frame->Mset.isOpen = true;
    }
}

}  // namespace
