#pragma once
// The impulse-response instrument's plots under the mouse. The time plot: its popup menu (time
// zoom, the cursor modes, "Reset Time Window"), the cursors and the analysis-window edges dragged
// with the mouse (Impulsetimecursor), the time zoom, the read-outs below the plot, and the
// recompute of the frequency and step responses from a new window. The frequency plot: its popup
// menu with the "Cursor" submenu and the main frame's zoom commands. Both: the mouse wheel (the
// time plot's y range, the frequency plot's level range), and entering a plot hides the main
// frame's side panels.
//
// One per form, made by the form's constructor after its paint boxes and owned by the form (a
// child QObject). GUI thread only.
#include "instruments/impulse/Impulsetimecursor.h"

#include <QObject>

class QAction;
class QMenu;
class TImpulseMeasureForm;

class TImpulseInteraction : public QObject
{
public:
    explicit TImpulseInteraction(TImpulseMeasureForm *form);

    impulsetimecursor time;  // the time plot's cursor, zoom and drag state
    bool mouseOverTimePlot = false;
    bool mouseOverFrequencyPlot = false;

    // The time plot's popup menu (PopupMenu2) and its items.
    QMenu *PopupMenu2 = nullptr;
    QAction *tdm_ZoomIn = nullptr, *tdm_ZoomOut = nullptr;
    QAction *tdm_CursorOff = nullptr, *tdm_CursorOn = nullptr, *tdm_Timewindowcursor = nullptr,
            *tdm_Deltacursor = nullptr, *tdm_Resettimewindow = nullptr;
    // The frequency plot's popup menu (PopupMenu1): the "Cursor" submenu and the zoom items.
    QMenu *PopupMenu1 = nullptr;
    QMenu *fdm_Cursor = nullptr;
    QAction *fdm_ZoomIn = nullptr, *fdm_ZoomOut = nullptr;

    // --- the time plot -----------------------------------------------------------------------------
    // What the handlers read of the form now.
    impulsetimeview TimeView() const;
    void TimeDataPaintBoxMouseDown(Qt::MouseButton button, Qt::KeyboardModifiers keys, int x, int y);
    void TimeDataPaintBoxMouseMove(Qt::MouseButtons buttons, Qt::KeyboardModifiers keys, int x, int y);
    void TimeDataPaintBoxMouseUp(Qt::MouseButton button, Qt::KeyboardModifiers keys, int x, int y);
    void PopupMenu2Popup();
    void tdm_ZoomInClick();
    void tdm_ZoomOutClick();
    void tdm_CursorOffClick();
    void tdm_CursorOnClick();
    void tdm_DeltacursorClick();
    void tdm_TimewindowcursorClick();
    void tdm_ResettimewindowClick();
    // The frequency and step responses from the current window: the frequency response (a failure
    // stops here, both responses stay as they were), the traces and the frequency plot (when the
    // traces were made), the step response, and the time plot when it shows the step response.
    void RecomputeWindow();
    // The range Zoom Out shows at depth 0: the whole impulse response (before there is one, the
    // length the FFT size gives at the device's rate).
    double WholeTimeSpan() const;

    // --- the frequency plot ------------------------------------------------------------------------
    void PopupMenu1Popup();

    // --- both --------------------------------------------------------------------------------------
    // One notch of the wheel over the form (up: towards the user's top), shift as held.
    void MouseWheel(bool up, bool shift);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void TimeReadouts(bool twoCursors);
    void SetTimeCursorMode(int mode);

    TImpulseMeasureForm *form_;
};
