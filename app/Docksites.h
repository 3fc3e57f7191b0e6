#pragma once
// TDockSites: the places the property window can live in the main frame: floating, docked in the
// left or right dock area (a QDockWidget, moved and floated by the user with Qt's own docking), or
// hidden to the auto-hide tab strip at the left or right edge, from which it pops out over the MDI
// area when its tab is clicked. The window's title bar carries an auto-hide (pin) button that moves
// it between a dock area and the strip of the same side. The placement is stored in the settings
// section "MainWindow\PropertiesWindow" and restored from it.
//
// GUI thread only. The main frame owns this object and the widgets it makes; the property window is
// reparented into them and dies with the frame.
#include "framework/Objectprop_frm.h"

#include <QObject>
#include <QPointer>

#include <functional>

class QDockWidget;
class QFrame;
class QMainWindow;
class QToolButton;
class QVBoxLayout;
class QWidget;
class TDockTabSet;

class TDockSites : public QObject {
    Q_OBJECT

public:
    enum class Site { Floating, LeftPanel, RightPanel, LeftTabs, RightTabs };

    // Puts the frame's central widget between the two tab strips; the dock and the pop-out panel
    // are made empty and hidden.
    explicit TDockSites(QMainWindow *frame);

    QDockWidget *PropertyDock = nullptr;
    TDockTabSet *LDockTabSet = nullptr;
    TDockTabSet *RDockTabSet = nullptr;
    QFrame *AutoHidePanel = nullptr;     // holds the window while it is hidden to a strip
    QToolButton *DockPinButton = nullptr;
    QToolButton *PanelPinButton = nullptr;

    // Takes the property window into the sites (floating and visible until placed).
    void Attach(TObjectPropForm *window);
    TObjectPropForm *Window() const { return window_; }

    // Moves the window to site, shown or hidden. A dock area takes the window's remembered width.
    void Place(Site site, bool visible);
    Site CurrentSite() const { return site_; }
    // The "Properties" check mark: the window is shown where it lives (for a strip: its tab is there).
    bool IsShown() const { return visible_; }

    // Reads "MainWindow\PropertiesWindow" (size and place, Floating, DockingSite, AutoHide, Visible)
    // and places the window; an empty store (a first start) docks it visible at the right edge. A
    // floating window keeps its stored place when a screen shows it, else moves onto one.
    void Restore();
    // Writes Visible and Floating, and the site (DockingSite 1 left, 2 right; AutoHide) with the
    // window's bounds while docked, or the floating bounds.
    void Save() const;

    // The "Properties" view command: shows the window where it lives, or hides it.
    void ToggleProperties();
    // The pop-out panel of a strip: shown over the MDI area next to the strip, or hidden again.
    void ShowAutoHidden();
    void HideAutoHidden();
    bool IsPoppedOut() const;

    // Called after every change of place or visibility (the main frame refreshes its commands).
    std::function<void()> Changed;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void Apply();
    void Notify();
    void PlacePopOut();
    void DockMoved();
    void FitDockWidth(int width);
    void TogglePin();
    bool IsTabsSite() const { return site_ == Site::LeftTabs || site_ == Site::RightTabs; }

    QMainWindow *frame_;
    QWidget *center_ = nullptr;
    QVBoxLayout *panelLayout_ = nullptr;
    QPointer<TObjectPropForm> window_;
    Site site_ = Site::Floating;
    bool visible_ = true;
    bool moving_ = false;  // the sites themselves move or show the window
    int floatingWidth_ = 0;  // the window's last width while it floated
};
