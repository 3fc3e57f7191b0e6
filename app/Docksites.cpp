/*
 * Keeps one property window in one of five places: floating, docked left or right, or tucked
 * behind a left or right tab strip. site_ and visible_ hold the wanted state, and Apply makes the
 * dock, the strips and the pop-out panel match it. User actions come in through the buttons, the
 * dock's signals and the event filter, which update that state and then call Notify. moving_ marks
 * the spans in which this code moves the widgets itself, so that their events are not taken for
 * user actions. Attach has to come before Restore and Save, which do nothing without a window.
 */
#include "app/Docksites.h"

#include "app/Docksitestab.h"
#include "app/Windowplacement.h"
#include "framework/Objectprop_frm.h"
#include "instruments/Instrumentwindow.h"
#include "settings/Config.h"

#include <QApplication>
#include <QDockWidget>
#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMainWindow>
#include <QStyle>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace {

const QString PlacementSection = QStringLiteral("MainWindow\\PropertiesWindow");
// The width a first start docks the window at.
constexpr int FirstStartWidth = 280;

// A caption with the auto-hide (pin) and close buttons; the dock and the pop-out panel each get one.
QWidget *MakeTitleBar(QWidget *parent, QToolButton **pin, QToolButton **close)
{
    // The buttons go back through pin and close unconnected; the constructor wires them. The bar
    // and its children belong to parent.
    auto *bar = new QWidget(parent);
    auto *row = new QHBoxLayout(bar);
    row->setContentsMargins(4, 2, 2, 2);
    row->setSpacing(2);
    auto *caption = new QLabel(QStringLiteral("Properties"), bar);
    row->addWidget(caption, 1);
    *pin = new QToolButton(bar);
    (*pin)->setAutoRaise(true);
    (*pin)->setToolTip(QStringLiteral("Auto Hide"));
    (*pin)->setArrowType(Qt::UpArrow);  // drawn in the theme's text colour, readable in both themes
    row->addWidget(*pin);
    *close = new QToolButton(bar);
    (*close)->setAutoRaise(true);
    (*close)->setToolTip(QStringLiteral("Close"));
    (*close)->setIcon(bar->style()->standardIcon(QStyle::SP_TitleBarCloseButton));
    row->addWidget(*close);
    return bar;
}

}  // namespace

TDockSites::TDockSites(QMainWindow *frame) : QObject(frame), frame_(frame)
{
    center_ = new QWidget(frame);
    center_->setObjectName(QStringLiteral("DockCenter"));
    auto *row = new QHBoxLayout(center_);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    LDockTabSet = new TDockTabSet(Qt::LeftEdge, center_);
    LDockTabSet->setObjectName(QStringLiteral("LDockTabSet"));
    RDockTabSet = new TDockTabSet(Qt::RightEdge, center_);
    RDockTabSet->setObjectName(QStringLiteral("RDockTabSet"));
    row->addWidget(LDockTabSet);
    // takeCentralWidget releases the old central widget, so that setCentralWidget below replaces
    // nothing and does not delete it.
    if (QWidget *central = frame->takeCentralWidget())
        row->addWidget(central, 1);
    else
        row->addStretch(1);
    row->addWidget(RDockTabSet);
    frame->setCentralWidget(center_);
    // The panel is not in a layout, so it has to be placed again whenever the centre is resized.
    center_->installEventFilter(this);

    QToolButton *close = nullptr;
    // A child of center_ but not in its row, so the panel lies over the central widget and takes
    // no room from it.
    AutoHidePanel = new QFrame(center_);
    AutoHidePanel->setObjectName(QStringLiteral("AutoHidePanel"));
    AutoHidePanel->setFrameStyle(QFrame::Panel | QFrame::Raised);
    AutoHidePanel->setAutoFillBackground(true);
    panelLayout_ = new QVBoxLayout(AutoHidePanel);
    panelLayout_->setContentsMargins(1, 1, 1, 1);
    panelLayout_->setSpacing(0);
    panelLayout_->addWidget(MakeTitleBar(AutoHidePanel, &PanelPinButton, &close));
    AutoHidePanel->hide();
    connect(PanelPinButton, &QToolButton::clicked, this, &TDockSites::TogglePin);
    // Closing goes through the window itself, so that eventFilter sees it and brings visible_ up
    // to date. The button must be connected here, because close is overwritten when the dock's
    // title bar is made.
    connect(close, &QToolButton::clicked, this, [this] {
        if (window_)
            window_->close();
    });

    PropertyDock = new QDockWidget(QStringLiteral("Properties"), frame);
    PropertyDock->setObjectName(QStringLiteral("PropertiesDock"));
    PropertyDock->setAllowedAreas(Qt::LeftDockWidgetArea | Qt::RightDockWidgetArea);
    PropertyDock->setFeatures(QDockWidget::DockWidgetClosable | QDockWidget::DockWidgetMovable |
                              QDockWidget::DockWidgetFloatable);
    PropertyDock->setTitleBarWidget(MakeTitleBar(PropertyDock, &DockPinButton, &close));
    frame->addDockWidget(Qt::LeftDockWidgetArea, PropertyDock);
    PropertyDock->hide();
    PropertyDock->installEventFilter(this);
    connect(DockPinButton, &QToolButton::clicked, this, &TDockSites::TogglePin);
    connect(close, &QToolButton::clicked, this, [this] {
        if (window_)
            window_->close();
    });
    // Both signals also fire when Apply moves the dock; DockMoved uses moving_ to tell that from a
    // drag by the user.
    connect(PropertyDock, &QDockWidget::topLevelChanged, this, [this](bool) { DockMoved(); });
    connect(PropertyDock, &QDockWidget::dockLocationChanged, this, [this](Qt::DockWidgetArea) { DockMoved(); });

    // One handler serves both strips and ignores which window was clicked, as there is only one:
    // the first click pops it out, the next tucks it away.
    const auto tabClicked = [this](QWidget *) {
        if (IsPoppedOut())
            HideAutoHidden();
        else
            ShowAutoHidden();
    };
    connect(LDockTabSet, &TDockTabSet::TabClicked, this, tabClicked);
    connect(RDockTabSet, &TDockTabSet::TabClicked, this, tabClicked);
}

// site_ and visible_ stay as they are, so the window waits in the hidden dock until Place or
// Restore runs. Its event filter goes on after the reparenting, so a hide caused by that is not
// taken for a close. A null window only detaches.
void TDockSites::Attach(TObjectPropForm *window)
{
    window_ = window;
    if (!window)
        return;
    moving_ = true;
    PropertyDock->setWidget(window);
    moving_ = false;
    window->installEventFilter(this);
}

void TDockSites::Notify()
{
    // Calling an empty std::function throws, so an unset Changed is skipped.
    if (Changed)
        Changed();
}

void TDockSites::Place(Site site, bool visible)
{
    site_ = site;
    visible_ = visible;
    Apply();
    Notify();
}

// Brings the widgets in line with site_ and visible_ and changes neither. It does not call Notify;
// that is left to the callers, once the move is complete.
void TDockSites::Apply()
{
    if (!window_)
        return;
    // The window's width before the move: the dock lays it out at once, which resizes it.
    const int width = window_->RememberedWidth;
    // Reparenting and hiding send Hide events and dock signals. Without the guard, eventFilter
    // would clear visible_ and DockMoved would overwrite site_ in the middle of the move.
    moving_ = true;
    if (IsTabsSite()) {
        PropertyDock->hide();
        if (window_->parentWidget() != AutoHidePanel)
            panelLayout_->addWidget(window_, 1);
        TDockTabSet *strip = site_ == Site::LeftTabs ? LDockTabSet : RDockTabSet;
        TDockTabSet *other = strip == LDockTabSet ? RDockTabSet : LDockTabSet;
        // The other strip lets go first, so the window never has a tab on both sides.
        other->RemoveClient(window_);
        // While the panel is hidden this only sets the window's own hidden flag; the window
        // reaches the screen when ShowAutoHidden shows the panel.
        window_->setVisible(visible_);
        if (visible_)
            strip->AddClient(window_);
        else
            strip->RemoveClient(window_);
        AutoHidePanel->hide();
    } else {
        LDockTabSet->RemoveClient(window_);
        RDockTabSet->RemoveClient(window_);
        AutoHidePanel->hide();
        if (PropertyDock->widget() != window_)
            PropertyDock->setWidget(window_);
        if (site_ == Site::Floating) {
            PropertyDock->setFloating(true);
        } else {
            const Qt::DockWidgetArea area =
                site_ == Site::RightPanel ? Qt::RightDockWidgetArea : Qt::LeftDockWidgetArea;
            // The dock is added again only when it comes from floating or from the other area. A
            // plain show or hide leaves its position within the area alone.
            if (PropertyDock->isFloating() || frame_->dockWidgetArea(PropertyDock) != area) {
                frame_->addDockWidget(area, PropertyDock);
                PropertyDock->setFloating(false);
            }
        }
        // The window was perhaps hidden by its own close, so showing the dock alone would leave it
        // empty.
        window_->setVisible(visible_);
        PropertyDock->setVisible(visible_);
        // A dock area that receives the window takes its last width.
        if (visible_ && site_ != Site::Floating)
            FitDockWidth(width);
    }
    moving_ = false;
}

void TDockSites::FitDockWidth(int width)
{
    // The dock area lays the new dock out first; the width is set once that is done.
    if (width <= 0)
        return;
    // The state is tested again when the timer fires, since the dock may have been hidden or
    // floated in the meantime. With this as context, the call is dropped if the object is gone.
    QTimer::singleShot(0, this, [this, width] {
        if (!PropertyDock->isHidden() && !PropertyDock->isFloating())
            frame_->resizeDocks({PropertyDock}, {width}, Qt::Horizontal);
    });
}

// Reads the site back from the dock after the user has dragged it. Apply is not needed, because
// the widgets are already where they belong.
void TDockSites::DockMoved()
{
    if (moving_ || !window_ || IsTabsSite())
        return;
    if (PropertyDock->isFloating()) {
        site_ = Site::Floating;
    } else {
        site_ = frame_->dockWidgetArea(PropertyDock) == Qt::RightDockWidgetArea ? Site::RightPanel : Site::LeftPanel;
        // A window that was 320 wide while floating docks at 320; one with no recorded floating
        // width takes its remembered width.
        FitDockWidth(floatingWidth_ > 0 ? floatingWidth_ : window_->RememberedWidth);
    }
    Notify();
}

// Switches between a dock area and the strip on the same side. The default case covers LeftPanel
// and also Floating, so a floating window goes to the left strip, and the next pin docks it left
// instead of floating it again.
void TDockSites::TogglePin()
{
    switch (site_) {
    case Site::LeftTabs:
        site_ = Site::LeftPanel;
        break;
    case Site::RightTabs:
        site_ = Site::RightPanel;
        break;
    case Site::RightPanel:
        site_ = Site::RightTabs;
        break;
    default:
        site_ = Site::LeftTabs;
        break;
    }
    Apply();
    Notify();
}

void TDockSites::ToggleProperties()
{
    if (!window_)
        return;
    visible_ = !visible_;
    Apply();
    Notify();
}

bool TDockSites::IsPoppedOut() const
{
    // isHidden reads the panel's own flag, so the answer stays the same while the main frame is
    // minimised or not yet shown.
    return !AutoHidePanel->isHidden();
}

void TDockSites::PlacePopOut()
{
    if (!window_)
        return;
    // The width is the remembered one, cut to the centre less 20 but never below 100. In a centre
    // 1000 wide, a remembered 280 stays 280, and with a visible right strip of 20 the panel starts
    // at x = 1000 - 280 - 20 = 700. In a centre 200 wide it shrinks to 180.
    const int width = std::min(std::max(window_->RememberedWidth, 100), std::max(center_->width() - 20, 100));
    const bool left = site_ == Site::LeftTabs;
    const int x = left ? (LDockTabSet->isHidden() ? 0 : LDockTabSet->width())
                       : center_->width() - width - (RDockTabSet->isHidden() ? 0 : RDockTabSet->width());
    AutoHidePanel->setGeometry(x, 0, width, center_->height());
}

void TDockSites::ShowAutoHidden()
{
    if (!window_ || !IsTabsSite() || !visible_)
        return;
    // Placed before it is shown, so it does not appear at its old position first; raise then puts
    // it above the central widget, its sibling.
    PlacePopOut();
    AutoHidePanel->show();
    AutoHidePanel->raise();
}

void TDockSites::HideAutoHidden()
{
    AutoHidePanel->hide();
}

// Only observes: it returns false throughout, so the watched objects still handle their events.
bool TDockSites::eventFilter(QObject *watched, QEvent *event)
{
    const bool closing = watched == window_ && event->type() == QEvent::Close;
    // A Hide event also arrives when just a parent is hidden, for instance the pop-out panel.
    // isHidden is true only if the window itself was hidden, so tucking the panel away does not
    // count as closing.
    const bool hidden = watched == window_ && event->type() == QEvent::Hide && window_->isHidden();
    // A close is usually followed by a hide; by then visible_ is false, so the change is applied
    // and notified once.
    if ((closing || hidden) && !moving_ && visible_) {
        // The window closes (its close button, or its own close): it is hidden where it lives.
        visible_ = false;
        Apply();
        Notify();
    } else if (watched == window_ && event->type() == QEvent::Resize && PropertyDock->isFloating() &&
               window_->parentWidget() == PropertyDock && window_->width() > 0) {
        floatingWidth_ = window_->width();  // what a dock area takes when the window is dropped on it
    } else if (watched == PropertyDock && event->type() == QEvent::Close && !moving_) {
        // Closing the dock is passed on to the window, whose own Close event comes back through
        // the first branch and updates the state there.
        if (window_ && !window_->isHidden())
            window_->close();
    } else if (watched == center_ && event->type() == QEvent::Resize && IsPoppedOut()) {
        PlacePopOut();
    }
    return false;
}

void TDockSites::Restore()
{
    if (!window_)
        return;
    const Config config;
    // A first start docks the window at the right edge, narrow enough to leave the workspace room for
    // an instrument window of its default size and wide enough to show captions and values whole.
    const bool firstStart = !config.KeyExists(PlacementSection);
    // With no stored section the defaults are width 280 and site 2, which docks the window at the
    // right. A section that lacks these keys gives 350 and site 0, which floats it.
    const int width =
        config.ReadInteger(PlacementSection, QStringLiteral("LastWidth"), firstStart ? FirstStartWidth : 350);
    const int height = config.ReadInteger(PlacementSection, QStringLiteral("LastHeight"), 500);
    const int top = config.ReadInteger(PlacementSection, QStringLiteral("LastTop"), 0);
    const int left = config.ReadInteger(PlacementSection, QStringLiteral("LastLeft"), 0);
    const bool floating = config.ReadInteger(PlacementSection, QStringLiteral("Floating"), 0) != 0;
    const int site = config.ReadInteger(PlacementSection, QStringLiteral("DockingSite"), firstStart ? 2 : 0);
    const bool autoHide = config.ReadInteger(PlacementSection, QStringLiteral("AutoHide"), 0) == 1;
    visible_ = config.ReadInteger(PlacementSection, QStringLiteral("Visible"), 1) != 0;

    // A stored size too small to use is taken as none.
    const QSize size = RestoredSize(QSize(width >= 50 ? width : 350, height >= 50 ? height : 500));
    const int w = size.width();
    const int h = size.height();
    window_->resize(w, h);
    // Set before Apply, which reads it as the width for the dock area.
    window_->RememberedWidth = w;
    // Floating is tested first because Save writes no DockingSite for a floating window, so a
    // number from an earlier docked save may still be stored.
    if (floating || site == 0) {
        site_ = Site::Floating;
        moving_ = true;
        PropertyDock->setFloating(true);
        const QRect stored = RestoredGeometry(left, top, w, h);
        PropertyDock->setGeometry(QRect(ReachablePosition(stored), stored.size()));
        moving_ = false;
    } else if (site == 2) {
        site_ = autoHide ? Site::RightTabs : Site::RightPanel;
    } else {
        // AutoHide counts on the left only for site 1; any other number that gets here docks left.
        site_ = site == 1 && autoHide ? Site::LeftTabs : Site::LeftPanel;
    }
    Apply();
    if (site_ == Site::Floating && visible_) {
        // The main window is being shown: a floating window shown before it is mapped would end up
        // beneath it and not belong to it. It appears once the main window is there.
        moving_ = true;
        // visible_ stays true through this hide, so IsShown is already right and the timer below
        // still knows to show the dock.
        PropertyDock->hide();
        moving_ = false;
        QTimer::singleShot(0, this, [this] {
            if (site_ == Site::Floating && visible_ && window_) {
                PropertyDock->show();
                PropertyDock->raise();
            }
        });
    }
    Notify();
}

void TDockSites::Save() const
{
    if (!window_)
        return;
    const Config config;
    config.WriteBool(PlacementSection, QStringLiteral("Visible"), visible_);
    config.WriteBool(PlacementSection, QStringLiteral("Floating"), site_ == Site::Floating);
    // The dock's bounds are stored here, since Restore gives them back to the dock. DockingSite
    // and AutoHide are left untouched.
    if (site_ == Site::Floating) {
        const QRect bounds = PropertyDock->geometry();
        config.WriteInteger(PlacementSection, QStringLiteral("LastWidth"), bounds.width());
        config.WriteInteger(PlacementSection, QStringLiteral("LastHeight"), bounds.height());
        config.WriteInteger(PlacementSection, QStringLiteral("LastTop"), bounds.y());
        config.WriteInteger(PlacementSection, QStringLiteral("LastLeft"), bounds.x());
        return;
    }
    const bool left = site_ == Site::LeftPanel || site_ == Site::LeftTabs;
    config.WriteInteger(PlacementSection, QStringLiteral("DockingSite"), left ? 1 : 2);
    config.WriteBool(PlacementSection, QStringLiteral("AutoHide"), IsTabsSite());
    // A window that is not on screen may not have its real width, so the remembered one is stored,
    // unless it is zero or less.
    config.WriteInteger(PlacementSection, QStringLiteral("LastWidth"),
                        window_->isVisible() || window_->RememberedWidth <= 0 ? window_->width() : window_->RememberedWidth);
    config.WriteInteger(PlacementSection, QStringLiteral("LastHeight"), window_->height());
    config.WriteInteger(PlacementSection, QStringLiteral("LastTop"), window_->y());
    config.WriteInteger(PlacementSection, QStringLiteral("LastLeft"), window_->x());
}
