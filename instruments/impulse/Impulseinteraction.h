#pragma once
// The impulse-response instrument's plots under the mouse. The time plot: its popup menu (time
// zoom, the cursor modes, "Reset Time Window"), the cursors and the analysis-window edges dragged
// with the mouse (Impulsetimecursor), the time zoom, the read-outs below the plot, and the
// recompute of the frequency and step responses from a new window. The frequency plot: the zoom
// rectangle, the limit-line edits of the main frame's limit tools, the level and phase axes dragged
// by their margins, and the cursor on the trace chosen in the popup's "Cursor" submenu (a line on
// the plot and its read-out in the status bar's middle panel), built from the shared pieces of
// framework/Zoom, Plotinteraction and Cursormenu. Both: the mouse wheel (the time plot's y range,
// the frequency plot's level range), and entering a plot hides the main frame's side panels.
//
// One per form, made by the form's constructor after its paint boxes and owned by the form (a
// child QObject). GUI thread only.
#include "framework/Cursormenu.h"
#include "instruments/impulse/Impulsetimecursor.h"

#include <QObject>

#include <vector>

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
    // The frequency plot's popup menu (PopupMenu1): the "Cursor" submenu, "Autorange" and the zoom
    // items.
    QMenu *PopupMenu1 = nullptr;
    QMenu *fdm_Cursor = nullptr;
    QAction *fdm_ZoomIn = nullptr, *fdm_ZoomOut = nullptr;
    QAction *fdm_Autorange = nullptr;  // fits the level range to the response (Ctrl+Y)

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
    bool cursorEnabled = false;  // a trace is chosen in the Cursor submenu
    int cursorPointIndex = 0;    // its point under the cursor; -1 when its overlay has gone
    std::vector<cursormenuentry> cursorItems;  // what each Cursor submenu position follows
    int levelAxisDrag = 0, phaseAxisDrag = 0;  // 1 while that axis is dragged by its margin
    double axisDragStart = 0;                  // level or phase grabbed at the press

    // "Redraw" in the handlers: nothing while a measurement runs (the state still changes).
    void RedrawWhenIdle();
    void FrequencyDataPaintBoxMouseDown(Qt::MouseButton button, Qt::KeyboardModifiers keys, bool doubleClick, int x,
                                        int y);
    void FrequencyDataPaintBoxMouseMove(Qt::MouseButtons buttons, Qt::KeyboardModifiers keys, int x, int y);
    void FrequencyDataPaintBoxMouseUp(Qt::MouseButton button, Qt::KeyboardModifiers keys, int x, int y);
    // The point of the chosen trace at or right of the frequency under x (the trace's count when
    // none reaches it).
    void UpdateCursorIndex(int x);
    void BuildCursorMenu();
    void CursorItemClick(QAction *item);
    void PopupMenu1Popup();
    // The frequency of the cursor's point, 0 when there is no cursor to draw. Data lock held or not.
    double CursorFrequency() const;

    // --- both --------------------------------------------------------------------------------------
    // One notch of the wheel over the form (up: towards the user's top), shift as held.
    void MouseWheel(bool up, bool shift);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void TimeReadouts(bool twoCursors);
    void CursorReadout();
    void SetTimeCursorMode(int mode);

    TImpulseMeasureForm *form_;
};
