#include "instruments/analyzer/Analyzerinteraction.h"

#include "framework/Cursormenu.h"
#include "framework/Ixomessages.h"
#include "framework/Limits.h"
#include "framework/Plotinteraction.h"
#include "instruments/analyzer/Analyzer_frm.h"

#include <QAction>
#include <QMenu>

#include <algorithm>
#include <cmath>

int NarrowbandCursorBin(double frequency, double sampleRate, int fftSize)
{
    if (fftSize <= 0 || !(sampleRate > 0) || !std::isfinite(frequency))
        return 0;
    const double bin = std::round(frequency / (sampleRate / fftSize));
    return int(std::clamp(bin, 0.0, double(fftSize / 2)));
}

int BandSlotAt(int x, int plotLeft, int plotWidth, int bandCount)
{
    if (bandCount <= 0 || plotWidth <= 0)
        return 0;
    const double slot = std::trunc((x - plotLeft) / (double(plotWidth) / bandCount));
    return int(std::clamp(slot, 0.0, double(bandCount - 1)));
}

std::array<float, 4> BandSlotLimitPoints(int bandCount)
{
    if (bandCount < 5)
        return {0, 1, 2, 3};
    // In from both ends, as a new line over hertz is: the lowest bands may hold no bin at all.
    std::array<float, 4> positions{};
    for (int k = 0; k < 4; ++k)
        positions[std::size_t(k)] = float(std::round((k + 1) * bandCount / 5.0));
    return positions;
}

// --- TAnalyzerForm: cursor, zoom, limit editing and level drag --------------------------------------

void TAnalyzerForm::UpdateCursorIndex(int x)
{
    // The capture thread's paint reads the cursor and writes the band count.
    auto d = Data();
    if (subkind == 1 && settings.fftSize > 0 && plotWidth > 0) {
        const double fraction = double(x - plotLeft) / plotWidth;
        double f;
        if (FrequencyAxisLog != 0) {
            if (!(FrequencyMin > 0) || !(FrequencyMax > 0))
                return;
            const double low = std::log10(FrequencyMin);
            f = std::pow(10.0, low + fraction * (std::log10(FrequencyMax) - low));
        } else {
            f = FrequencyMin + fraction * (FrequencyMax - FrequencyMin);
        }
        cursorIndex = NarrowbandCursorBin(std::min(f, FrequencyMax), MeasuredRate(), settings.fftSize);
    } else if (subkind == 2 && displayBandCount > 0) {
        cursorIndex = BandSlotAt(x, plotLeft, plotWidth, displayBandCount);
    }
}

void TAnalyzerForm::RedrawWhenIdle()
{
    if (!Measuring())
        Redraw();
}

void TAnalyzerForm::WMPlotMouse(quintptr which)
{
    if ((which == PLOT_MOUSE_DOWN || which == PLOT_MOUSE_MOVE) && !Measuring())
        levelAxisDrag = 1;
    else if (which == PLOT_MOUSE_UP)
        levelAxisDrag = 0;
}

void TAnalyzerForm::PaintBox1MouseDown(Qt::MouseButton button, Qt::KeyboardModifiers modifiers, bool doubleClick,
                                       int X, int Y)
{
    const bool left = button == Qt::LeftButton;
    const bool right = button == Qt::RightButton;
    const bool ctrl = modifiers & Qt::ControlModifier;
    const plotgeometry g = PrimaryPlotGeometry(*this);
    limitpick pick = LimitPickAt(*this, X, Y, limitDotRadius);
    const bool rta = subkind == 2;
    if (rta) {
        // A limit point's X value is a band slot here.
        UpdateCursorIndex(X);
        pick.frequency = pick.frequencyLow = pick.frequencyHigh = cursorIndex;
        RedrawWhenIdle();
    }
    if (InPlotArea(g, X, Y)) {
        bool changed = false;
        if (zoomMode && left) {
            StartZoomDrag(*this, X, Y);
        } else if (!zoomMode && HasLimit(0)) {
            // A press that starts a zoom edits no line.
            const double pickX = rta ? std::trunc(double(cursorIndex)) : double(X);
            if (left) {
                if (doubleClick)
                    changed |= InsertLimitPoint(*this, pick.frequency, pick.level);
                switch (limitTool) {
                case 0:
                case 3:
                    PickLimitPoint(pickX, Y, rta);
                    SelectLimitPointIn(*this, pick);
                    changed = true;  // the selection shows
                    break;
                case 1:
                    changed |= InsertLimitPoint(*this, pick.frequency, pick.level);
                    break;
                case 2:
                    PickLimitPoint(pickX, Y, rta);
                    EraseLimitPointIn(*this, pick);
                    changed = true;
                    break;
                default:
                    break;
                }
            } else if (right && ctrl) {
                // Whatever the tool: Ctrl with the right button deletes the point under the mouse.
                changed |= EraseLimitPointIn(*this, pick);
            }
        }
        if (settings.cursorMode && left) {
            UpdateCursorIndex(X);
            changed = true;
        }
        levelAxisDrag = 0;
        PaintBox1->unsetCursor();
        if (changed)
            RedrawWhenIdle();
    } else if (InLeftMargin(g, X, Y) && left) {
        axisDragStart = pick.level;
        if (!Measuring())
            PaintBox1->setCursor(Qt::SizeVerCursor);
        Perform(Handle(), WM_PLOT_MOUSE, PLOT_MOUSE_DOWN, 0);
    }
}

void TAnalyzerForm::PaintBox1MouseMove(Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers, int X, int Y)
{
    if (!(buttons & Qt::LeftButton))
        return;
    const bool ctrl = modifiers & Qt::ControlModifier;
    const plotgeometry g = PrimaryPlotGeometry(*this);
    if (zoomMode && subkind == 1 && zoomRect.anchored) {
        {
            auto d = Data();
            StretchZoomRect(zoomRect, X, Y);
        }
        RedrawWhenIdle();
    }
    if (settings.cursorMode && levelAxisDrag == 0 && InPlotArea(g, X, Y)) {
        UpdateCursorIndex(X);
        RedrawWhenIdle();
    }
    if (levelAxisDrag == 1) {
        Perform(Handle(), WM_PLOT_MOUSE, PLOT_MOUSE_MOVE, 0);
        const double now = LimitPickAt(*this, X, Y, 0).level;
        bool dragged = false;
        {
            auto d = Data();
            if (subkind == 1 && settings.plotMode == 1) {
                dragged = DragAxisRange(DegMax, DegMin, axisDragStart, now, ctrl, 15);
            } else if (Scaling >= 1 && Scaling <= 3) {
                const levelrange level = LevelRangeOf(*this);
                dragged = DragAxisRange(*level.top, *level.bottom, axisDragStart, now, ctrl, 5);
            }
        }
        if (dragged)
            RedrawWhenIdle();
        return;
    }
    if (zoomMode || !(limitTool == 0 || limitTool == 3) || !Data()->selectedLimit)
        return;  // a zoom drag edits no line
    const limitpick at = LimitPickAt(*this, X, Y, 0);
    bool edited;
    if (limitTool == 0 && !ctrl) {
        double frequency = at.frequency;
        if (subkind == 2) {
            UpdateCursorIndex(X);
            frequency = cursorIndex;
        }
        edited = MoveLimitPoint(*this, frequency, at.level);
    } else {
        // Ctrl with the select tool, or the move tool: the whole line follows the mouse.
        edited = ShiftLimitLine(*this, at.level);
    }
    if (edited)
        RedrawWhenIdle();
}

void TAnalyzerForm::PaintBox1MouseUp(Qt::MouseButton, Qt::KeyboardModifiers, int X, int Y)
{
    // The fractional-octave plot tracks no zoom rectangle.
    if (zoomMode && subkind == 1 &&
        FinishZoomDrag(*this, PaintBox1->width(), PaintBox1->height(), X, Y, settings.plotMode == 0)) {
        unsetCursor();
        Redraw();
    }
    PaintBox1->unsetCursor();
    Perform(Handle(), WM_PLOT_MOUSE, PLOT_MOUSE_UP, 0);
}

void TAnalyzerForm::NewDefaultLimit(int id)
{
    TBaseIxoInstrumentForm::NewDefaultLimit(id);
    if (subkind != 2)
        return;
    {
        // A new line has its points at hertz over the frequency range; on the fractional-octave
        // plot, whose X values are band slots, they go on slots instead.
        auto d = Data();
        TLimit *line = nullptr;
        for (const auto &l : d->limits)
            if (l && l->limitId == id)
                line = l.get();
        const std::array<float, 4> hertz = DefaultLimitFrequencies(FrequencyMin, FrequencyMax);
        if (!line || line->PointCount() != 4 || !std::equal(hertz.begin(), hertz.end(), line->frequencies.begin()))
            return;  // the user kept the line there was
        const std::array<float, 4> positions = BandSlotLimitPoints(displayBandCount);
        line->frequencies.assign(positions.begin(), positions.end());
    }
    Redraw();
}

// --- the popup menu --------------------------------------------------------------------------------

void TAnalyzerForm::BuildCursorMenu()
{
    BuildCursorSubmenu(*mnu_Cursor, *this);
}

void TAnalyzerForm::CursorItemClick(QAction *item)
{
    const int position = CheckCursorItem(*mnu_Cursor, item);
    if (position < 0)
        return;
    {
        auto d = Data();
        // The read-out always follows the live traces: any entry but "Cursor OFF" turns it on.
        settings.cursorMode = position != 0;
    }
    Redraw();
}

void TAnalyzerForm::PopupMenu1Popup()
{
    Perform(Handle(), WM_CHILDACTIVATE, 0, 0);
    // The narrowband plot zooms; the fractional-octave plot does not. The frame's own rules (not
    // while measuring) hold for both items too.
    EnableFrameCommandItem(*mnu_ZoomIn, *this, QStringLiteral("actZoomIn"), subkind == 1);
    EnableFrameCommandItem(*mnu_ZoomOut, *this, QStringLiteral("actZoomOut"), subkind == 1);
    BuildCursorMenu();
    setFocus();
}

void TAnalyzerForm::mnu_RefreshClick()
{
    Redraw();
}
