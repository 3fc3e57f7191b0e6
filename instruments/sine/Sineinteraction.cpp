/*
 * Turns mouse, wheel and popup-menu events on the sweep plot into changes of the zoom rectangle,
 * the cursor, the limit lines and the axis ranges, and prints the plot. A scale drag lives in
 * members: the press sets magAxisDrag_ or phaseAxisDrag_ with axisDragStart_, the moves compare
 * the present value with that start, and the release clears the flags. Scopes that hold Data() end
 * before a redraw, because Redraw takes it again itself.
 */
#include "instruments/sine/Sineinteraction.h"

#include "framework/Cursormenu.h"
#include "framework/Limits.h"
#include "framework/Plotinteraction.h"
#include "framework/Plotkit.h"
#include "framework/Plotkitprint.h"
#include "framework/Zoom.h"
#include "instruments/sine/Sinemeasure_frm.h"
#include "instruments/sine/Sineplot.h"

#include <QAction>
#include <QMenu>
#include <QWheelEvent>

#include <cmath>

namespace {

constexpr int LimitDotRadius = 3;         // pixels, as the dots are drawn
const QString OptionsSection = QStringLiteral("MainOptions");

}  // namespace

QString SineLimitPointText(double frequency, double level)
{
    return QStringLiteral("X :") + FormatPicture(frequency, u"#0.00") + QStringLiteral("    Y :") +
           FormatPicture(level, u"#0.00");
}

void TSineMeasureForm::RedrawUnlessMeasuring()
{
    // A change held back here is painted when RecordingEnded calls RefreshPlot.
    if (!run_.Recording())
        Redraw();
}

double TSineMeasureForm::MagnitudeAt(int y)
{
    const plotgeometry g = PrimaryPlotGeometry(*this);
    if (PrimaryPlotAxes(*this).yLog)
        return PixelToY(g, PrimaryPlotAxes(*this), y);
    // The pair as it is now, not as last painted: a drag while measuring is not repainted, and
    // must not move the range again for the same mouse position.
    const levelrange level = LevelRangeOf(*this);
    // Without a level pair there is no value to give; PaintBox1MouseMove tests level.top again
    // before it uses one.
    if (!level.top)
        return std::nan("");
    return PixelToSecondAxis(g, y, *level.bottom, *level.top);
}

// --- mouse -------------------------------------------------------------------------------------------

void TSineMeasureForm::PaintBox1MouseDown(Qt::MouseButton button, Qt::KeyboardModifiers modifiers, bool doubleClick,
                                          int X, int Y)
{
    const bool left = button == Qt::LeftButton;
    const bool right = button == Qt::RightButton;
    const plotgeometry g = PrimaryPlotGeometry(*this);
    // The pick holds the exact frequency and level of the press and a band around them made from
    // the dot radius, so a near miss still hits a point.
    const limitpick pick = LimitPickAt(*this, X, Y, LimitDotRadius);
    if (InPlotArea(g, X, Y)) {
        if (zoomMode && left)
            StartZoomDrag(*this, X, Y);
        bool changed = false;
        if (!zoomMode && cursorOn_ && left) {
            CursorFromX(X);
            changed = true;
        }
        if (!zoomMode && HasLimit(0)) {
            // The tool numbers as the branches here and in PaintBox1MouseMove use them: 0 moves a
            // point, 1 inserts, 2 erases, 3 shifts the whole line.
            if ((limitTool == 0 || limitTool == 3) && left) {
                if (limitMode == 2)
                    PickLimitPoint(X, Y, false);
                // Outside edit mode a press still picks a point of the line already selected.
                auto d = Data();
                if (d->selectedLimit)
                    d->selectedLimit->SelectPointIn(pick.frequencyLow, pick.frequencyHigh, pick.levelLow,
                                                    pick.levelHigh);
                changed = true;
            }
            // A double click inserts under any tool. The new point is selected at once, so that
            // ShowLimitPointStatus below can name it.
            if (Data()->selectedLimit && ((limitTool == 1 && left) || doubleClick)) {
                if (InsertLimitPoint(*this, pick.frequency, pick.level))
                    SelectLimitPointIn(*this, pick);
                changed = true;
            }
            // The right button erases under any tool, but only in limitMode 2; the point is picked
            // first so that the erasing meets the line under the mouse.
            if ((limitTool == 2 && left) || right) {
                if (limitMode == 2) {
                    PickLimitPoint(X, Y, false);
                    EraseLimitPointIn(*this, pick);
                }
                changed = true;
            }
        }
        if (changed)
            RedrawUnlessMeasuring();
    }
    // The margins lie outside the plot area and are tested in zoom mode too. The start is kept as
    // an axis value, not as a pixel.
    if (left && InLeftMargin(g, X, Y)) {
        magAxisDrag_ = true;
        axisDragStart_ = MagnitudeAt(Y);
        PaintBox1->setCursor(Qt::SizeVerCursor);
    } else if (left && InRightMargin(g, X, Y)) {
        phaseAxisDrag_ = true;
        axisDragStart_ = PixelToSecondAxis(g, Y, DegMin, DegMax);
        PaintBox1->setCursor(Qt::SizeVerCursor);
    }
    // Cleared on the press, so that a click without movement leaves the point's text standing
    // after the release.
    limitPointDragged_ = false;
    ShowLimitPointStatus();
    Q_UNUSED(modifiers);
}

void TSineMeasureForm::ShowLimitPointStatus()
{
    QString pointText;
    {
        auto d = Data();
        const TLimit *line = d->selectedLimit;
        if (line && line->selectedPoint >= 0 && line->selectedPoint < line->PointCount())
            pointText = SineLimitPointText(line->frequencies[std::size_t(line->selectedPoint)],
                                           line->levels[std::size_t(line->selectedPoint)]);
    }
    if (!pointText.isEmpty()) {
        // Both members take the text: PaintLocked compares the panel with plotStatus_, this method
        // and the release with limitPointStatus_.
        plotStatus_ = limitPointStatus_ = pointText;
        SetStatusText(2, pointText);
    } else if (!limitPointStatus_.isEmpty()) {
        // The panel is given back only while it still shows the point; another message written
        // since then stays.
        if (StatusText(2) == limitPointStatus_)
            ShowCurveStatus();
        limitPointStatus_.clear();
    }
}

void TSineMeasureForm::PaintBox1MouseMove(Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers, int X, int Y)
{
    if (!(buttons & Qt::LeftButton))
        return;
    const bool shift = modifiers & Qt::ShiftModifier;
    const bool ctrl = modifiers & Qt::ControlModifier;
    if (zoomMode && zoomRect.anchored) {
        {
            auto d = Data();
            StretchZoomRect(zoomRect, X, Y);
        }
        RedrawUnlessMeasuring();
    }
    if (!zoomMode && cursorOn_ && !magAxisDrag_ && !phaseAxisDrag_) {
        CursorFromX(X);
        RedrawUnlessMeasuring();
    }
    if (!zoomMode && !magAxisDrag_ && !phaseAxisDrag_ && HasLimit(0) && Data()->selectedLimit) {
        const limitpick at = LimitPickAt(*this, X, Y, 0);
        bool edited = false;
        // Shift turns a drag into a shift of the whole line whatever the tool; tools 1 and 2
        // without Shift move nothing.
        if (limitTool == 0 && !shift)
            edited = MoveLimitPoint(*this, at.frequency, at.level);
        else if (limitTool == 3 || shift)
            edited = ShiftLimitLine(*this, at.level);
        if (edited) {
            limitPointDragged_ = true;
            ShowLimitPointStatus();
            RedrawUnlessMeasuring();
        }
    }
    bool dragged = false;
    if (magAxisDrag_) {
        const double now = MagnitudeAt(Y);
        auto d = Data();
        // top and bottom are pointers to the pair of the present scaling, so DragAxisRange changes
        // the form's own range through them.
        if (const levelrange level = LevelRangeOf(*this); level.top)
            dragged = DragAxisRange(*level.top, *level.bottom, axisDragStart_, now, ctrl, 5);
    } else if (phaseAxisDrag_) {
        const double now = PixelToSecondAxis(PrimaryPlotGeometry(*this), Y, DegMin, DegMax);
        auto d = Data();
        dragged = DragAxisRange(DegMax, DegMin, axisDragStart_, now, ctrl, 5);
    }
    if (dragged)
        RedrawUnlessMeasuring();
}

void TSineMeasureForm::PaintBox1MouseUp(Qt::MouseButton, Qt::KeyboardModifiers, int X, int Y)
{
    if (zoomMode && FinishZoomDrag(*this, PaintBox1->width(), PaintBox1->height(), X, Y, true)) {
        unsetCursor();
        RedrawUnlessMeasuring();
    }
    magAxisDrag_ = phaseAxisDrag_ = false;
    PaintBox1->unsetCursor();
    // A point dragged is named while it moves; once let go, the panel says what the curve holds.
    if (limitPointDragged_) {
        limitPointDragged_ = false;
        if (!limitPointStatus_.isEmpty() && StatusText(2) == limitPointStatus_)
            ShowCurveStatus();
        limitPointStatus_.clear();
    }
}

void TSineMeasureForm::wheelEvent(QWheelEvent *event)
{
    event->accept();
    // Whole notches of 120; a fine-grained wheel or touchpad adds up to them.
    wheelRemainder_ += event->angleDelta().y();
    // Three events of 50 add up to 150: one step is taken and 30 stay for the next event. Negative
    // sums work alike downwards.
    while (std::abs(wheelRemainder_) >= 120) {
        const bool up = wheelRemainder_ > 0;
        wheelRemainder_ += up ? -120 : 120;
        FormMouseWheel(up, event->modifiers());
    }
}

void TSineMeasureForm::FormMouseWheel(bool up, Qt::KeyboardModifiers modifiers)
{
    // The logarithmic impedance axis has fixed decades to choose from in the ranges sheet.
    if (PlotMagnitudeLog == 1 && Scaling == 0)
        return;
    {
        auto d = Data();
        const levelrange level = LevelRangeOf(*this);
        if (!level.top)
            return;
        WheelAxisRanges(*level.top, *level.bottom, DegMax, DegMin, up, modifiers & Qt::ShiftModifier,
                        modifiers & Qt::ControlModifier, MagnitudeWheelStep, PhaseWheelStep);
    }
    Redraw();
}

// --- cursor and popup menu ---------------------------------------------------------------------------

void TSineMeasureForm::BuildCursorMenu()
{
    cursorEntries_ = BuildCursorSubmenu(*mnu_Cursor, *this);
    // A rebuild that had to fall back to "Cursor OFF" turns the cursor off.
    if (CheckedCursorPosition(*mnu_Cursor) == 0)
        cursorOn_ = false;
}

void TSineMeasureForm::CursorItemClick(QAction *item)
{
    const int position = CheckCursorItem(*mnu_Cursor, item);
    // An item that is not an entry of the cursor menu changes nothing; position 0 is "Cursor OFF".
    if (position < 0)
        return;
    cursorOn_ = position != 0;
    Redraw();
}

void TSineMeasureForm::CursorFromX(int x)
{
    if (!(frequencyAxisMin > 0) || !(frequencyAxisMax > 0))
        return;
    // Only the frequency of the pick is used, so plotTop merely fills the place of y.
    const double f = LimitPickAt(*this, x, plotTop, 0).frequency;
    const int k = CheckedCursorPosition(*mnu_Cursor);
    // Entries and menu positions run in parallel. Overlay 0 means the measured trace, another
    // value the handle of a memory; if that memory is gone, the index stays as it was.
    const HWND target = k < int(cursorEntries_.size()) ? cursorEntries_[std::size_t(k)].overlay : 0;
    auto d = Data();
    if (target == 0) {
        cursorIndex_ = CursorPointAt(d->traceX, d->traceCount, f);
    } else if (const TMemoryData *m = FindMemory(*d, target)) {
        cursorIndex_ = CursorPointAt(m->displayX, m->pointCount, f);
    }
}

void TSineMeasureForm::PopupMenu1Popup()
{
    Perform(Handle(), WM_CHILDACTIVATE, 0, 0);
    EnableFrameCommandItem(*mnu_ZoomIn, *this, QStringLiteral("actZoomIn"), !IsRunning());
    EnableFrameCommandItem(*mnu_ZoomOut, *this, QStringLiteral("actZoomOut"), !IsRunning());
    // Rebuilt for each popup, so that the submenu offers the traces present now.
    BuildCursorMenu();
    setFocus();
}

// --- printing ----------------------------------------------------------------------------------------

void TSineMeasureForm::Print(int direct)
{
    LoadSettings(OptionsSection);
    PrintPlotPage(direct, ColorPrinting, [this](QPainter &page, const QRectF &target, QSize size, bool monochrome) {
        // Painted straight onto the page, laid out at 600 dpi: the resolution the print font scale
        // (height / 600) was made for.
        const int width = size.width() * 3, height = size.height() * 3;
        // A size of zero would divide by zero in the scale below.
        if (width <= 0 || height <= 0)
            return;
        auto d = Data();
        page.save();
        page.translate(target.topLeft());
        page.scale(target.width() / width, target.height() / height);
        // The page serves as both the frame and the plot painter, so no buffers are involved.
        PaintSinePlot(page, page, width, height, PlotInput(*d, 1, monochrome));
        page.restore();
    });
    RefreshPlot();
}
