#include "instruments/impulse/Impulseinteraction.h"

#include "framework/Plotpaintbox.h"
#include "instruments/Instrumentwindow.h"
#include "instruments/impulse/Impmeasure_frm.h"

#include <QActionGroup>
#include <QContextMenuEvent>
#include <QLabel>
#include <QMenu>
#include <QWheelEvent>

#include <algorithm>

TImpulseInteraction::TImpulseInteraction(TImpulseMeasureForm *form) : QObject(form), form_(form)
{
    PopupMenu2 = new QMenu(form);
    tdm_ZoomIn = PopupMenu2->addAction(QStringLiteral("Zoom In"));
    tdm_ZoomOut = PopupMenu2->addAction(QStringLiteral("Zoom Out"));
    PopupMenu2->addSeparator();
    auto *modes = new QActionGroup(PopupMenu2);
    const auto mode = [&](const QString &text) {
        QAction *item = PopupMenu2->addAction(text);
        item->setCheckable(true);
        modes->addAction(item);
        return item;
    };
    tdm_CursorOff = mode(QStringLiteral("Cursor Off"));
    tdm_CursorOn = mode(QStringLiteral("Cursor On"));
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
    timeBox->onEnter = [this] {
        form_->HideDockPanels();
        mouseOverTimePlot = true;
    };
    timeBox->onLeave = [this] { mouseOverTimePlot = false; };

    TPlotPaintBox *frequencyBox = form->FrequencyDataPaintBox;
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
    v.impulseLength = std::min<int>(std::max(d->impulseLength, 0), int(d->impulseResponse.size()));
    return v;
}

void TImpulseInteraction::TimeDataPaintBoxMouseDown(Qt::MouseButton button, Qt::KeyboardModifiers keys, int x, int)
{
    // A right press (the popup) or a press while the frequency plot waits for its zoom rectangle
    // cancels both zooms.
    if (button != Qt::LeftButton || form_->zoomMode) {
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
    if (time.timeCursorMode == 3)
        RecomputeWindow();
}

void TImpulseInteraction::TimeReadouts(bool twoCursors)
{
    if (time.timeCursorMode <= 0)
        return;
    {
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

void TImpulseInteraction::SetTimeCursorMode(int mode)
{
    time.timeCursorMode = mode;
    QAction *items[] = {tdm_CursorOff, tdm_CursorOn, tdm_Deltacursor, tdm_Timewindowcursor};
    items[std::clamp(mode, 0, 3)]->setChecked(true);
}

void TImpulseInteraction::tdm_ZoomInClick()
{
    time.timeZoomMode = !time.timeZoomMode;
    SetTimeCursorMode(0);
}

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

void TImpulseInteraction::tdm_ResettimewindowClick()
{
    form_->settings.timeWindowStart = 0;
    form_->settings.timeWindowEnd = TimeView().impulseLength;
    form_->RepaintTimePlot();
    RecomputeWindow();
}

void TImpulseInteraction::RecomputeWindow()
{
    if (form_->ComputeFrequencyResponse() != 0)
        return;
    if (form_->ProcessData(nullptr, nullptr) == 0)
        form_->RepaintFrequencyPlot();
    form_->ComputeStepResponse();
    if (form_->settings.timeDomainData == 1)
        form_->RepaintTimePlot();
}

double TImpulseInteraction::WholeTimeSpan() const
{
    const impulsetimeview v = TimeView();
    if (v.impulseLength > 0 && v.sampleRate > 0)
        return v.impulseLength / v.sampleRate;
    return double(1 << (14 + std::clamp(form_->settings.fftSizeIndex, 0, 3))) / form_->DeviceSampleRate();
}

// --- the frequency plot ------------------------------------------------------------------------------

void TImpulseInteraction::PopupMenu1Popup()
{
    ActivateMdiChild(form_);
}

// --- both --------------------------------------------------------------------------------------------

void TImpulseInteraction::MouseWheel(bool up, bool shift)
{
    ImpulseSettings &s = form_->settings;
    if (mouseOverTimePlot) {
        // The linear range, also while the plot shows the ETC in dB.
        if (!shift) {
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
        const int steps = delta.y() != 0 ? delta.y() : delta.x();
        if (steps != 0)
            MouseWheel(steps > 0, (wheel->modifiers() & Qt::ShiftModifier) != 0);
        wheel->accept();
        return true;
    }
    return QObject::eventFilter(watched, event);
}
