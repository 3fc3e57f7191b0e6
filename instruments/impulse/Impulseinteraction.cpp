/*
 * Turns mouse presses, drags, wheel steps and popup commands over the two plots into changes of
 * the form's settings, axis ranges, zoom state and limit lines, then asks the form to repaint. The
 * constructor builds both menus and hangs the handlers on the paint boxes. On the time plot press,
 * drag and release work on the shared state in time, and a release in time window mode derives the
 * spectrum again. On the frequency plot the press starts a zoom, cursor, limit or axis action that
 * later moves carry on. Handlers that take the data lock themselves release it before asking for a
 * redraw.
 */
#include "instruments/impulse/Impulseinteraction.h"

#include "framework/Limits.h"
#include "framework/Memdata.h"
#include "framework/Plotinteraction.h"
#include "framework/Plotkit.h"
#include "framework/Plotpaintbox.h"
#include "framework/Zoom.h"
#include "instruments/Instrumentwindow.h"
#include "instruments/impulse/Impmeasure_frm.h"

#include <QActionGroup>
#include <QContextMenuEvent>
#include <QLabel>
#include <QMenu>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace {

constexpr int LimitDotRadius = 3;  // pixels: the limit dots and the pick distance
// One value serves both axis drags: it counts in units of the level axis on the left and in
// degrees on the right.
constexpr double MinimumAxisSpan = 5;

// The trace a Cursor submenu entry follows: frequencies, magnitudes and phases with the index of
// the last point; no frequencies when its overlay has gone.
struct cursortrace {
    // Borrowed from the instrument's data or an overlay, so they may be used only while the caller
    // holds the data lock.
    const std::vector<float> *x = nullptr, *magnitude = nullptr, *phase = nullptr;
    // Inclusive: with 100, points 0 to 100 count. Readers therefore reject an index above it, not
    // one equal to it, and check the vector sizes as well.
    int count = 0;
};

// Looks the overlay up at each call, because a menu entry can outlive the overlay it names.
// Callers must test x before using the rest.
cursortrace CursorTrace(const TInstrumentData &d, const cursormenuentry &e)
{
    if (e.overlay == 0)
        return {&d.traceX, &d.traceA, &d.traceB, d.traceCount};
    if (const TMemoryData *m = FindMemory(d, e.overlay))
        return {&m->displayX, &m->displayY1, &m->displayY2, m->pointCount};
    return {};
}

}  // namespace

// The form owns this object and both menus as their Qt parent. Its two paint boxes must exist by
// now, since their handlers are set without a check.
TImpulseInteraction::TImpulseInteraction(TImpulseMeasureForm *form) : QObject(form), form_(form)
{
    PopupMenu2 = new QMenu(form);
    tdm_ZoomIn = PopupMenu2->addAction(QStringLiteral("Zoom In"));
    tdm_ZoomOut = PopupMenu2->addAction(QStringLiteral("Zoom Out"));
    PopupMenu2->addSeparator();
    // An action group is exclusive by default, so checking one mode unchecks the previous one and
    // no handler has to clear it.
    auto *modes = new QActionGroup(PopupMenu2);
    const auto mode = [&](const QString &text) {
        QAction *item = PopupMenu2->addAction(text);
        item->setCheckable(true);
        modes->addAction(item);
        return item;
    };
    tdm_CursorOff = mode(QStringLiteral("Cursor Off"));
    tdm_CursorOn = mode(QStringLiteral("Cursor On"));
    // The menu lists this item before the delta cursor although their modes are 3 and 2; the item
    // arrays used for the check marks are in mode order instead.
    tdm_Timewindowcursor = mode(QStringLiteral("Time Window cursor"));
    tdm_Deltacursor = mode(QStringLiteral("Delta cursor"));
    tdm_CursorOff->setChecked(true);
    PopupMenu2->addSeparator();
    tdm_Resettimewindow = PopupMenu2->addAction(QStringLiteral("Reset Time Window"));
    connect(tdm_ZoomIn, &QAction::triggered, this, [this] { tdm_ZoomInClick(); });
    connect(tdm_ZoomOut, &QAction::triggered, this, [this] { tdm_ZoomOutClick(); });
    connect(tdm_CursorOff, &QAction::triggered, this, [this] { tdm_CursorOffClick(); });
    connect(tdm_CursorOn, &QAction::triggered, this, [this] { tdm_CursorOnClick(); });
    connect(tdm_Timewindowcursor, &QAction::triggered, this, [this] { tdm_TimewindowcursorClick(); });
    connect(tdm_Deltacursor, &QAction::triggered, this, [this] { tdm_DeltacursorClick(); });
    connect(tdm_Resettimewindow, &QAction::triggered, this, [this] { tdm_ResettimewindowClick(); });

    TPlotPaintBox *timeBox = form->TimeDataPaintBox;
    // The box shows the zoom cross as soon as the mouse is over the plot, before any press.
    timeBox->setMouseTracking(true);
    timeBox->onMouseDown = [this](Qt::MouseButton button, Qt::KeyboardModifiers keys, bool, int x, int y) {
        TimeDataPaintBoxMouseDown(button, keys, x, y);
    };
    timeBox->onMouseMove = [this](Qt::MouseButtons buttons, Qt::KeyboardModifiers keys, int x, int y) {
        TimeDataPaintBoxMouseMove(buttons, keys, x, y);
    };
    timeBox->onMouseUp = [this](Qt::MouseButton button, Qt::KeyboardModifiers keys, int x, int y) {
        TimeDataPaintBoxMouseUp(button, keys, x, y);
    };
    timeBox->onContextMenu = [this](QContextMenuEvent *e) {
        PopupMenu2Popup();
        PopupMenu2->exec(e->globalPos());
    };
    // The wheel is handled at the form, not at the box, so this flag is what tells MouseWheel
    // which plot is meant.
    timeBox->onEnter = [this] {
        form_->HideDockPanels();
        mouseOverTimePlot = true;
    };
    timeBox->onLeave = [this] { mouseOverTimePlot = false; };

    PopupMenu1 = new QMenu(form);
    fdm_Cursor = PopupMenu1->addMenu(QStringLiteral("Cursor"));
    PopupMenu1->addSeparator();
    fdm_Autorange = PopupMenu1->addAction(QStringLiteral("Autorange"));
    fdm_Autorange->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Y));
    // The shortcut works while the window has the focus, as the swept sine's does.
    fdm_Autorange->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    // A shortcut of this context works only through a widget that holds the action; being in the
    // popup menu alone would not give the form the key.
    form->addAction(fdm_Autorange);
    connect(fdm_Autorange, &QAction::triggered, this, [form] { form->AutoRangeY(); });
    // The zoom items are the main frame's zoom commands, which act on the active instrument (the
    // popup makes this one active).
    fdm_ZoomIn = AddFrameCommandItem(*PopupMenu1, *form, QStringLiteral("Zoom In"), QStringLiteral("actZoomIn"),
                                     [form] { form->ToggleZoomMode(form); });
    fdm_ZoomOut = AddFrameCommandItem(*PopupMenu1, *form, QStringLiteral("Zoom Out"), QStringLiteral("actZoomOut"),
                                      [form] { form->ZoomOut(form); });
    // One connection on the submenu serves all its entries, so they can be rebuilt at each popup
    // without being connected one by one.
    connect(fdm_Cursor, &QMenu::triggered, this, [this](QAction *item) { CursorItemClick(item); });

    TPlotPaintBox *frequencyBox = form->FrequencyDataPaintBox;
    frequencyBox->onMouseDown = [this](Qt::MouseButton button, Qt::KeyboardModifiers keys, bool doubleClick, int x,
                                       int y) { FrequencyDataPaintBoxMouseDown(button, keys, doubleClick, x, y); };
    frequencyBox->onMouseMove = [this](Qt::MouseButtons buttons, Qt::KeyboardModifiers keys, int x, int y) {
        FrequencyDataPaintBoxMouseMove(buttons, keys, x, y);
    };
    frequencyBox->onMouseUp = [this](Qt::MouseButton button, Qt::KeyboardModifiers keys, int x, int y) {
        FrequencyDataPaintBoxMouseUp(button, keys, x, y);
    };
    frequencyBox->onContextMenu = [this](QContextMenuEvent *e) {
        PopupMenu1Popup();
        PopupMenu1->exec(e->globalPos());
    };
    frequencyBox->onEnter = [this] {
        form_->HideDockPanels();
        mouseOverFrequencyPlot = true;
    };
    frequencyBox->onLeave = [this] {
        form_->HideDockPanels();
        mouseOverFrequencyPlot = false;
    };
    form->installEventFilter(this);
}

// --- the time plot -----------------------------------------------------------------------------------

impulsetimeview TImpulseInteraction::TimeView() const
{
    impulsetimeview v;
    v.plotLeft = form_->timePlotLeft;
    v.plotWidth = form_->timePlotWidth;
    v.xMin = form_->settings.timeDomainXMin;
    v.xMax = form_->settings.timeDomainXMax;
    v.sampleRate = form_->settings.sampleRate;
    auto d = form_->Data();
    // The stored length may be negative or exceed the samples held: a length of 16384 with 8192
    // samples gives 8192, and -1 gives 0.
    v.impulseLength = std::min<int>(std::max(d->impulseLength, 0), int(d->impulseResponse.size()));
    return v;
}

// A left press may move a cursor or an edge of the time window, and the plot follows at once. The
// spectrum waits for the release.
void TImpulseInteraction::TimeDataPaintBoxMouseDown(Qt::MouseButton button, Qt::KeyboardModifiers keys, int x, int)
{
    // A right press (the popup) or a press while the frequency plot waits for its zoom rectangle
    // cancels both zooms.
    if (button != Qt::LeftButton || form_->zoomMode) {
        // The call toggles, so it is made only while the zoom is on; otherwise it would switch the
        // zoom on.
        if (form_->zoomMode)
            form_->ToggleZoomMode(form_);
        time.timeZoomMode = false;
        form_->TimeDataPaintBox->unsetCursor();
        return;
    }
    impulsewindow w{form_->settings.timeWindowStart, form_->settings.timeWindowEnd};
    TimeCursorPress(time, w, TimeView(), keys, x);
    form_->settings.timeWindowStart = w.start;
    form_->settings.timeWindowEnd = w.end;
    TimeReadouts(time.timeCursorMode > 1);
    form_->RepaintTimePlot();
}

void TImpulseInteraction::TimeDataPaintBoxMouseMove(Qt::MouseButtons buttons, Qt::KeyboardModifiers keys, int x, int y)
{
    const int L = form_->timePlotLeft, T = form_->timePlotTop, W = form_->timePlotWidth, H = form_->timePlotHeight;
    if (L < x && x < L + W && T < y && y < T + H && time.timeZoomMode && !form_->zoomMode)
        form_->TimeDataPaintBox->setCursor(Qt::CrossCursor);
    else
        form_->TimeDataPaintBox->unsetCursor();
    // Only the left margin is refused: a drag that runs past the right edge still reaches
    // TimeCursorDrag.
    if (!(buttons & Qt::LeftButton) || x < L || form_->zoomMode)
        return;
    impulsewindow w{form_->settings.timeWindowStart, form_->settings.timeWindowEnd};
    TimeCursorDrag(time, w, TimeView(), keys, x);
    form_->settings.timeWindowStart = w.start;
    form_->settings.timeWindowEnd = w.end;
    TimeReadouts(true);
    form_->RepaintTimePlot();
}

void TImpulseInteraction::TimeDataPaintBoxMouseUp(Qt::MouseButton, Qt::KeyboardModifiers, int x, int)
{
    const bool zoom = time.timeZoomMode;
    if (zoom)
        form_->TimeDataPaintBox->unsetCursor();
    if (TimeCursorRelease(time, form_->settings.timeDomainXMin, form_->settings.timeDomainXMax, TimeView(), x))
        form_->RepaintTimePlot();
    // Deriving the spectrum is left to the release instead of being repeated at each move. In mode
    // 3 any button's release does it, even when the window has not changed.
    if (time.timeCursorMode == 3)
        RecomputeWindow();
}

// The first label follows the cursor in each mode but 0; the second needs two cursors, so modes 2
// and 3. Mode 0 leaves both labels with their last text.
void TImpulseInteraction::TimeReadouts(bool twoCursors)
{
    if (time.timeCursorMode <= 0)
        return;
    {
        // TimeView takes the data lock itself, so it is called before this scope takes it. The
        // lock then covers the use of the raw sample pointer.
        const impulsetimeview v = TimeView();
        auto d = form_->Data();
        form_->StatusBar2[0]->setText(TimeValueReadout(time, v, d->impulseResponse.data()));
    }
    if (twoCursors && time.timeCursorMode > 1) {
        const QString text = TwoCursorReadout(time.cursorATime, time.cursorBTime, form_->EnvironmentTemperature);
        if (!text.isEmpty())
            form_->StatusBar2[1]->setText(text);
    }
}

void TImpulseInteraction::PopupMenu2Popup()
{
    ActivateMdiChild(form_);
    QAction *items[] = {tdm_CursorOff, tdm_CursorOn, tdm_Deltacursor, tdm_Timewindowcursor};
    items[std::clamp(time.timeCursorMode, 0, 3)]->setChecked(true);
}

// Checking an action from code does not emit triggered, so this cannot call the click handlers
// again.
void TImpulseInteraction::SetTimeCursorMode(int mode)
{
    time.timeCursorMode = mode;
    QAction *items[] = {tdm_CursorOff, tdm_CursorOn, tdm_Deltacursor, tdm_Timewindowcursor};
    items[std::clamp(mode, 0, 3)]->setChecked(true);
}

// Choosing the item again disarms the zoom. Either way the cursor goes off, so this click never
// leaves both active.
void TImpulseInteraction::tdm_ZoomInClick()
{
    time.timeZoomMode = !time.timeZoomMode;
    SetTimeCursorMode(0);
}

// The whole span is handed over so that zooming out has an outer limit to return to.
void TImpulseInteraction::tdm_ZoomOutClick()
{
    TimeZoomOut(time, form_->settings.timeDomainXMin, form_->settings.timeDomainXMax, WholeTimeSpan());
    SetTimeCursorMode(0);
    form_->RepaintTimePlot();
}

void TImpulseInteraction::tdm_CursorOffClick()
{
    SetTimeCursorMode(0);
    form_->RepaintTimePlot();
}

void TImpulseInteraction::tdm_CursorOnClick()
{
    SetTimeCursorMode(1);
    time.cursorASample = time.cursorBSample = 0;
    form_->RepaintTimePlot();
}

void TImpulseInteraction::tdm_DeltacursorClick()
{
    SetTimeCursorMode(2);
    time.cursorASample = time.cursorBSample = 0;
    const QString text = DeltaItemReadout(time.cursorATime, time.cursorBTime);
    if (!text.isEmpty())
        form_->StatusBar2[1]->setText(text);
    form_->RepaintTimePlot();
}

void TImpulseInteraction::tdm_TimewindowcursorClick()
{
    SetTimeCursorMode(3);
    const QString text = WindowItemReadout(time.cursorATime, time.cursorBTime);
    if (!text.isEmpty())
        form_->StatusBar2[1]->setText(text);
}

// The window becomes the whole response, for example 0 to 16384 with 16384 samples held. It is
// painted before the recomputation, so the new edges show first.
void TImpulseInteraction::tdm_ResettimewindowClick()
{
    form_->settings.timeWindowStart = 0;
    form_->settings.timeWindowEnd = TimeView().impulseLength;
    form_->RepaintTimePlot();
    RecomputeWindow();
}

// The order matters: the spectrum comes from the window, and ProcessData builds the display traces
// from that spectrum. Without a usable response it ends at once and the plots stay as they are.
void TImpulseInteraction::RecomputeWindow()
{
    if (form_->ComputeFrequencyResponse() != 0)
        return;
    // A refusal leaves the traces unchanged, so the frequency plot needs no repaint; the step
    // response is still renewed.
    if (form_->ProcessData(nullptr, nullptr) == 0)
        form_->RepaintFrequencyPlot();
    form_->ComputeStepResponse();
    if (form_->settings.timeDomainData == 1)
        form_->RepaintTimePlot();
}

// In seconds: 65536 samples at 48000 Hz give about 1.37.
double TImpulseInteraction::WholeTimeSpan() const
{
    const impulsetimeview v = TimeView();
    if (v.impulseLength > 0 && v.sampleRate > 0)
        return v.impulseLength / v.sampleRate;
    // Without a response the configured FFT size stands in: index 0 is 16384 samples, index 3 is
    // 131072, so 0.34 s and 2.73 s at a device rate of 48000 Hz.
    return double(1 << (14 + std::clamp(form_->settings.fftSizeIndex, 0, 3))) / form_->DeviceSampleRate();
}

// --- the frequency plot ------------------------------------------------------------------------------

void TImpulseInteraction::RedrawWhenIdle()
{
    if (!form_->Measuring())
        form_->Redraw();
}

// The tests below are mostly independent, so one press can do several things: with the cursor on
// and limit tool 0, a left press moves the cursor and also selects a limit point.
void TImpulseInteraction::FrequencyDataPaintBoxMouseDown(Qt::MouseButton button, Qt::KeyboardModifiers,
                                                         bool doubleClick, int x, int y)
{
    TImpulseMeasureForm &f = *form_;
    const bool left = button == Qt::LeftButton, right = button == Qt::RightButton;
    const plotgeometry g = PrimaryPlotGeometry(f);
    const limitpick pick = LimitPickAt(f, x, y, LimitDotRadius);
    // Asked afresh at each use, because PickLimitPoint may change the selection in between. The
    // lock lasts only for the test.
    const auto selected = [&f] { return f.Data()->selectedLimit != nullptr; };
    if (InPlotArea(g, x, y)) {
        if (f.zoomMode && left)
            StartZoomDrag(f, x, y);
        if (!f.zoomMode && cursorEnabled && left) {
            UpdateCursorIndex(x);
            RedrawWhenIdle();
        }
        const bool lines = !f.zoomMode && f.HasLimit(0);
        // Tools 0 and 3 prepare a drag, of one point or of the whole line; tool 1 inserts a point
        // and tool 2 erases one.
        if (lines && left && (f.limitTool == 0 || f.limitTool == 3)) {
            if (f.limitMode == 2)
                f.PickLimitPoint(x, y, false);
            // Outside edit mode a press still selects a point of the line already selected.
            if (auto d = f.Data(); d->selectedLimit)
                d->selectedLimit->SelectPointIn(pick.frequencyLow, pick.frequencyHigh, pick.levelLow, pick.levelHigh);
            RedrawWhenIdle();
        }
        // A double click inserts with any tool. The new point is selected only if the insertion
        // succeeded.
        if (lines && selected() && ((f.limitTool == 1 && left) || doubleClick)) {
            if (InsertLimitPoint(f, pick.frequency, pick.level))
                SelectLimitPointIn(f, pick);
            RedrawWhenIdle();
        }
        // A right press erases whatever the tool, but only in limit mode 2. Picking first lets the
        // erasure act on the selection this press makes.
        if (lines && ((f.limitTool == 2 && left) || right)) {
            if (f.limitMode == 2) {
                f.PickLimitPoint(x, y, false);
                EraseLimitPointIn(f, pick);
            }
            RedrawWhenIdle();
        }
    }
    // The level axis is grabbed by the left margin, the phase axis by the right one.
    if (left && InLeftMargin(g, x, y)) {
        levelAxisDrag = 1;
        // The value under the mouse at the press, not its pixel: DragAxisRange later compares it
        // with the value under the moved mouse.
        axisDragStart = pick.level;
        f.FrequencyDataPaintBox->setCursor(Qt::SizeVerCursor);
    } else if (left && InRightMargin(g, x, y)) {
        phaseAxisDrag = 1;
        axisDragStart = PixelToSecondAxis(g, y, f.DegMin, f.DegMax);
        f.FrequencyDataPaintBox->setCursor(Qt::SizeVerCursor);
    }
    double frequency = 0, level = 0;
    int point = -1;
    {
        auto d = f.Data();
        // The selected point is checked against the line's present size before it is read. Its
        // values are copied so that the text is made after the lock is released; this runs for
        // presses outside the plot too.
        if (const TLimit *line = d->selectedLimit; line && line->selectedPoint >= 0 &&
                                                    line->selectedPoint < line->PointCount()) {
            point = line->selectedPoint;
            frequency = line->frequencies[std::size_t(point)];
            level = line->levels[std::size_t(point)];
        }
    }
    if (point >= 0)
        f.SetStatusText(2, QStringLiteral("X :") + FormatPicture(frequency, u"#0.00") + QStringLiteral("    Y :") +
                               FormatPicture(level, u"#0.00"));
}

void TImpulseInteraction::FrequencyDataPaintBoxMouseMove(Qt::MouseButtons buttons, Qt::KeyboardModifiers keys, int x,
                                                         int y)
{
    TImpulseMeasureForm &f = *form_;
    if (!(buttons & Qt::LeftButton))
        return;
    const bool shift = keys & Qt::ShiftModifier, ctrl = keys & Qt::ControlModifier;
    const limitpick at = LimitPickAt(f, x, y, 0);
    // Only a rectangle that a press has anchored is stretched; zoom mode alone is not enough.
    if (f.zoomMode && f.zoomRect.anchored) {
        {
            auto d = f.Data();
            StretchZoomRect(f.zoomRect, x, y);
        }
        RedrawWhenIdle();
    }
    // A drag of an axis moves neither the cursor nor a limit line.
    const bool axis = levelAxisDrag == 1 || phaseAxisDrag == 1;
    if (!f.zoomMode && cursorEnabled && !axis) {
        UpdateCursorIndex(x);
        RedrawWhenIdle();
    }
    const bool lines = !f.zoomMode && !axis && f.HasLimit(0) && f.Data()->selectedLimit != nullptr;
    // Without Shift, tool 0 moves the selected point in frequency and level. With Shift, whatever
    // the tool, the whole line moves, and in level only.
    if (lines && f.limitTool == 0 && !shift) {
        MoveLimitPoint(f, at.frequency, at.level);
        RedrawWhenIdle();
    }
    if (lines && (f.limitTool == 3 || shift)) {
        ShiftLimitLine(f, at.level);
        RedrawWhenIdle();
    }
    // Ctrl stretches the range from its bottom instead of scrolling it.
    if (levelAxisDrag == 1) {
        bool dragged = false;
        // The range is reached through pointers, so the drag changes it in place. A null top means
        // the present unit offers no range to drag.
        if (const levelrange level = LevelRangeOf(f); level.top) {
            auto d = f.Data();
            dragged = DragAxisRange(*level.top, *level.bottom, axisDragStart, at.level, ctrl, MinimumAxisSpan);
        }
        if (dragged)
            RedrawWhenIdle();
    } else if (phaseAxisDrag == 1) {
        const double phase = PixelToSecondAxis(PrimaryPlotGeometry(f), y, f.DegMin, f.DegMax);
        bool dragged;
        {
            auto d = f.Data();
            dragged = DragAxisRange(f.DegMax, f.DegMin, axisDragStart, phase, ctrl, MinimumAxisSpan);
        }
        if (dragged)
            RedrawWhenIdle();
    }
}

void TImpulseInteraction::FrequencyDataPaintBoxMouseUp(Qt::MouseButton, Qt::KeyboardModifiers, int x, int y)
{
    TImpulseMeasureForm &f = *form_;
    if (f.zoomMode &&
        FinishZoomDrag(f, f.FrequencyDataPaintBox->width(), f.FrequencyDataPaintBox->height(), x, y, true)) {
        f.unsetCursor();
        RedrawWhenIdle();
    }
    // Any button's release ends both axis drags, so none can go on after the mouse is let go.
    levelAxisDrag = phaseAxisDrag = 0;
    f.FrequencyDataPaintBox->unsetCursor();
}

// Finds the trace point for a mouse position and stores its index, which CursorReadout and
// CursorFrequency then use.
void TImpulseInteraction::UpdateCursorIndex(int x)
{
    TImpulseMeasureForm &f = *form_;
    // A logarithm needs positive limits and the division a positive width; without them the old
    // index stays.
    if (!(f.frequencyAxisMin > 0) || !(f.frequencyAxisMax > 0) || f.plotWidth <= 0)
        return;
    // Pixels are linear in log frequency. With an axis from 20 to 20000 Hz, spanning 3 decades,
    // the middle of the plot is 10^(1.301 + 1.5), about 632 Hz.
    const double frequency = std::pow(10.0, std::log10(f.frequencyAxisMin) +
                                                double(x - f.plotLeft) / f.plotWidth * f.frequencyAxisSpan);
    const int position = CheckedCursorPosition(*fdm_Cursor);
    {
        auto d = f.Data();
        const cursormenuentry entry =
            std::size_t(position) < cursorItems.size() ? cursorItems[std::size_t(position)] : cursormenuentry{};
        const cursortrace t = CursorTrace(*d, entry);
        if (!t.x) {
            cursorPointIndex = -1;
        } else {
            // The last index that is both counted and stored; an empty trace gives -1 and the
            // search does not run. The search takes the first point at or above the frequency:
            // with 100, 200 and 400 Hz, 250 finds index 2, while 500 runs on to 3 and is brought
            // back to 2 below.
            const int count = std::min<int>(std::max(t.count, 0), int(t.x->size()) - 1);
            int p = 0;
            while (p <= count && (*t.x)[std::size_t(p)] < frequency)
                ++p;
            // An overlay's point count as the menu was built bounds its index.
            cursorPointIndex = entry.overlay == 0 ? std::min(p, std::max(t.count, 0))
                                                  : std::min(entry.pointCount, p);
        }
    }
    CursorReadout();
}

// Returns 0 when there is nothing to show: cursor off, overlay gone, or an index the trace no
// longer reaches.
double TImpulseInteraction::CursorFrequency() const
{
    if (!cursorEnabled || cursorPointIndex < 0)
        return 0;
    const int position = CheckedCursorPosition(*fdm_Cursor);
    if (std::size_t(position) >= cursorItems.size())
        return 0;
    auto d = form_->Data();
    const cursortrace t = CursorTrace(*d, cursorItems[std::size_t(position)]);
    if (!t.x || std::size_t(cursorPointIndex) >= t.x->size() || cursorPointIndex > t.count)
        return 0;
    return (*t.x)[std::size_t(cursorPointIndex)];
}

void TImpulseInteraction::CursorReadout()
{
    QString text;
    const int position = CheckedCursorPosition(*fdm_Cursor);
    if (cursorEnabled && cursorPointIndex >= 0 && std::size_t(position) < cursorItems.size()) {
        auto d = form_->Data();
        const cursortrace t = CursorTrace(*d, cursorItems[std::size_t(position)]);
        const std::size_t i = std::size_t(cursorPointIndex);
        static const QString units[] = {QStringLiteral(" Ohm"), QStringLiteral(" dBV"), QStringLiteral(" dBu"),
                                        QStringLiteral(" dBSpl")};
        // Indexes units; a value outside 0 to 3 prints the magnitude without a unit.
        const int unit = form_->Scaling;
        if (t.x && cursorPointIndex <= t.count && i < t.x->size() && i < t.magnitude->size() && i < t.phase->size())
            text = FormatPicture((*t.x)[i], u"#0.0# Hz") + QStringLiteral(" | ") +
                   FormatPicture((*t.magnitude)[i], u"#0.0#") + (unit >= 0 && unit <= 3 ? units[unit] : QString()) +
                   QStringLiteral(" | ") + FormatPicture((*t.phase)[i], u"#0.0 Deg");
    }
    // Written in every case, so an empty text clears a readout that no longer applies.
    form_->SetStatusText(1, text);
}

void TImpulseInteraction::BuildCursorMenu()
{
    // The list runs parallel to the submenu: a checked position is used as an index into it, so
    // the two must be rebuilt together.
    cursorItems = BuildCursorSubmenu(*fdm_Cursor, *form_);
}

void TImpulseInteraction::CursorItemClick(QAction *item)
{
    const int position = CheckCursorItem(*fdm_Cursor, item);
    if (position < 0)
        return;
    // Position 0 is the entry that turns the cursor off. For another trace the point index is
    // kept, so the readout shows that trace at the old index until the mouse moves the cursor.
    cursorEnabled = position != 0;
    CursorReadout();
    form_->Redraw();
}

void TImpulseInteraction::PopupMenu1Popup()
{
    ActivateMdiChild(form_);
    EnableFrameCommandItem(*fdm_ZoomIn, *form_, QStringLiteral("actZoomIn"), true);
    EnableFrameCommandItem(*fdm_ZoomOut, *form_, QStringLiteral("actZoomOut"), true);
    // Rebuilt at each popup so that the entries match the overlays present now.
    BuildCursorMenu();
    form_->setFocus();
}

// --- both --------------------------------------------------------------------------------------------

void TImpulseInteraction::MouseWheel(bool up, bool shift)
{
    ImpulseSettings &s = form_->settings;
    if (mouseOverTimePlot) {
        // The linear range, also while the plot shows the ETC in dB.
        if (!shift) {
            // Without Shift the range scrolls: -1 to 1 becomes -0.99 to 1.01. With Shift it is
            // scaled about zero, so 1 becomes 0.99 with -0.99 below; this drops any offset, and
            // the floor of 0.01 keeps the range from collapsing.
            const double step = up ? 0.01 : -0.01;
            s.timeDomainYMin += step;
            s.timeDomainYMax += step;
        } else {
            s.timeDomainYMax = up ? std::max(s.timeDomainYMax - 0.01, 0.01) : s.timeDomainYMax + 0.01;
            s.timeDomainYMin = -s.timeDomainYMax;
        }
        form_->RepaintTimePlot();
        return;
    }
    if (!mouseOverFrequencyPlot)
        return;
    const double step = up ? 1 : -1;
    // Units 1 and 2 share one range and unit 3 has its own. Both limits move together, so the span
    // stays; in any other unit the wheel shifts nothing.
    if (form_->Scaling == 1 || form_->Scaling == 2) {
        form_->dBMax += step;
        form_->dBMin += step;
    } else if (form_->Scaling == 3) {
        form_->dBSplMax += step;
        form_->dBSplMin += step;
    }
    form_->RepaintFrequencyPlot();
}

bool TImpulseInteraction::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == form_ && event->type() == QEvent::Wheel) {
        auto *wheel = static_cast<QWheelEvent *>(event);
        const QPoint delta = wheel->angleDelta();
        // Some wheels and modifier keys deliver the movement horizontally. Only the sign is used,
        // so each event counts as one step however large its delta.
        const int steps = delta.y() != 0 ? delta.y() : delta.x();
        if (steps != 0)
            MouseWheel(steps > 0, (wheel->modifiers() & Qt::ShiftModifier) != 0);
        wheel->accept();
        // Ends the event here, even with a zero delta, so that it does not also scroll something
        // around the form.
        return true;
    }
    return QObject::eventFilter(watched, event);
}
