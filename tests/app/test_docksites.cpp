// Dock sites of the property window: every place stored and restored, the width a dock area takes,
// the auto-hide strips and their pop-out panel, and the "Properties" view command on the main frame.
#include "Apptesthelpers.h"

#include "app/Docksites.h"
#include "app/Docksitestab.h"
#include "app/Ixo_frm.h"
#include "framework/Objectprop_frm.h"
#include "settings/Config.h"

#include <QAction>
#include <QDockWidget>
#include <QFrame>
#include <QMainWindow>
#include <QMdiArea>
#include <QScreen>
#include <QTest>
#include <QToolButton>

namespace {

// The tests read and write this section directly through Config, so they check the stored values
// themselves and not only what a second window makes of them.
const QString DockSection = QStringLiteral("MainWindow\\PropertiesWindow");

// A main window with an MDI area, the dock sites and a property window, as the main frame has them.
struct Sites {
    // Changed is set after Attach, so `changes` counts only notifications raised once the window
    // is attached. The callback captures `this`, so a Sites must stay where it was built.
    Sites()
    {
        frame.resize(900, 700);
        frame.setCentralWidget(new QMdiArea);
        sites = new TDockSites(&frame);
        window = new TObjectPropForm(nullptr);
        sites->Attach(window);
        sites->Changed = [this] { ++changes; };
    }
    QMainWindow frame;
    TDockSites *sites = nullptr;
    TObjectPropForm *window = nullptr;
    int changes = 0;
};

class DockSites : public AppTest
{
};

}  // namespace

TEST_F(DockSites, EmptyStoreDocksTheWindowAtTheRightEdge)
{
    Sites s;
    s.frame.show();
    s.sites->Restore();
    // Layout and resize requests travel as posted events, and handling one can post another, so a
    // few rounds run before the width is measured.
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
    EXPECT_EQ(s.sites->CurrentSite(), TDockSites::Site::RightPanel);
    EXPECT_TRUE(s.sites->IsShown());
    EXPECT_FALSE(s.sites->PropertyDock->isFloating());
    EXPECT_EQ(s.frame.dockWidgetArea(s.sites->PropertyDock), Qt::RightDockWidgetArea);
    EXPECT_NEAR(s.sites->PropertyDock->width(), 280, 2);
    // The callback was set before Restore, so restoring must itself report a change.
    EXPECT_GE(s.changes, 1);
}

TEST_F(DockSites, AFloatingWindowStoredOffEveryScreenComesBackOntoOne)
{
    const Config config;
    config.WriteInteger(DockSection, QStringLiteral("Floating"), 1);
    // The stored corner (-5000, 9000) lies far off the screen while the stored size is an ordinary
    // one. Restore must move the corner into the primary screen's available area and still keep
    // 300 x 400.
    config.WriteInteger(DockSection, QStringLiteral("LastLeft"), -5000);
    config.WriteInteger(DockSection, QStringLiteral("LastTop"), 9000);
    config.WriteInteger(DockSection, QStringLiteral("LastWidth"), 300);
    config.WriteInteger(DockSection, QStringLiteral("LastHeight"), 400);
    Sites s;
    s.sites->Restore();
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    EXPECT_TRUE(area.contains(s.sites->PropertyDock->geometry().topLeft()))
        << s.sites->PropertyDock->geometry().x() << "," << s.sites->PropertyDock->geometry().y();
    EXPECT_EQ(s.sites->PropertyDock->size(), QSize(300, 400));
}

TEST_F(DockSites, EveryPlaceRoundTripsThroughTheStore)
{
    using Site = TDockSites::Site;
    const struct {
        Site site;
        bool visible;
        int dockingSite;  // as stored, 0 when not written
        // 1 for a strip, 0 for a panel. Together with dockingSite it tells the four docked places
        // apart: 1 and 0 is the left panel, 2 and 1 the right strip. The floating case expects 0
        // for both, which is also the default passed when they are read back.
        int autoHide;
    } cases[] = {
        {Site::LeftPanel, true, 1, 0},  {Site::RightPanel, true, 2, 0}, {Site::LeftTabs, true, 1, 1},
        {Site::RightTabs, true, 2, 1},  {Site::LeftPanel, false, 1, 0}, {Site::RightTabs, false, 2, 1},
        {Site::Floating, false, 0, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(int(c.site) * 10 + int(c.visible));
        // Each case gets its own store file, named by site and visibility, so values left by an
        // earlier case cannot make a later one pass. It is selected before the first Sites is
        // built.
        TRegistryStore::SetRegistryFile(dir.filePath(QStringLiteral("sites%1%2.reg").arg(int(c.site)).arg(c.visible)));
        {
            Sites s;
            // The frame is never shown in this test, so the width is set by hand instead of coming
            // from a layout.
            s.window->RememberedWidth = 280;  // the width it had when last shown
            s.sites->Place(c.site, c.visible);
            s.sites->Save();
        }
        const Config config;
        EXPECT_EQ(config.ReadInteger(DockSection, QStringLiteral("Visible"), -1), c.visible ? 1 : 0);
        EXPECT_EQ(config.ReadInteger(DockSection, QStringLiteral("Floating"), -1), c.site == Site::Floating ? 1 : 0);
        EXPECT_EQ(config.ReadInteger(DockSection, QStringLiteral("DockingSite"), 0), c.dockingSite);
        EXPECT_EQ(config.ReadInteger(DockSection, QStringLiteral("AutoHide"), 0), c.autoHide);

        Sites again;
        again.sites->Restore();
        EXPECT_EQ(again.sites->CurrentSite(), c.site);
        // IsShown follows the stored visibility even for a strip, where the dock widget itself
        // stays hidden and only a tab stands for the window.
        EXPECT_EQ(again.sites->IsShown(), c.visible);
        if (c.site != Site::Floating) {
            EXPECT_EQ(Config().ReadInteger(DockSection, QStringLiteral("LastWidth"), 0), 280);
            EXPECT_EQ(again.window->RememberedWidth, 280);
        }
        const bool tabs = c.site == Site::LeftTabs || c.site == Site::RightTabs;
        // isHidden is used because isVisible would be false for every child of a frame that was
        // never shown.
        EXPECT_EQ(!again.sites->PropertyDock->isHidden(), c.visible && !tabs);
        // For any site but the left strip this picks the right one, which must hold no tab unless
        // the window is shown in it.
        TDockTabSet *strip = c.site == Site::LeftTabs ? again.sites->LDockTabSet : again.sites->RDockTabSet;
        EXPECT_EQ(strip->DockClientCount(), tabs && c.visible ? 1 : 0);
    }
}

TEST_F(DockSites, FloatingBoundsRoundTrip)
{
    {
        Sites s;
        s.sites->Place(TDockSites::Site::Floating, true);
        // The bounds are set after Place, so Save has to take them from the dock as it stands.
        s.sites->PropertyDock->setGeometry(100, 120, 300, 420);
        s.sites->Save();
    }
    Sites again;
    again.sites->Restore();
    EXPECT_EQ(again.sites->PropertyDock->geometry(), QRect(100, 120, 300, 420));
}

TEST_F(DockSites, OldStoredSitesMapAsTheyAlwaysDid)
{
    const Config config;
    config.WriteInteger(DockSection, QStringLiteral("DockingSite"), 7);  // any other site: the left panel
    Sites s;
    s.sites->Restore();
    EXPECT_EQ(s.sites->CurrentSite(), TDockSites::Site::LeftPanel);

    config.WriteInteger(DockSection, QStringLiteral("DockingSite"), 2);
    config.WriteInteger(DockSection, QStringLiteral("Floating"), 1);  // floating wins over the site
    // A second set of dock sites reads the changed store, in which DockingSite is still 2, so the
    // result shows which value takes precedence.
    Sites floating;
    floating.sites->Restore();
    EXPECT_EQ(floating.sites->CurrentSite(), TDockSites::Site::Floating);
}

TEST_F(DockSites, ADockAreaTakesTheWindowsLastWidth)
{
    Sites s;
    s.frame.show();
    // This differs from the 280 an empty store gives, so a dock that ignored the remembered width
    // would fail the check below.
    s.window->RememberedWidth = 260;
    s.sites->Place(TDockSites::Site::RightPanel, true);
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
    EXPECT_EQ(s.frame.dockWidgetArea(s.sites->PropertyDock), Qt::RightDockWidgetArea);
    EXPECT_NEAR(s.sites->PropertyDock->width(), 260, 2);
}

TEST_F(DockSites, StripTabPopsTheWindowOutAndThePinsMoveIt)
{
    Sites s;
    s.frame.show();
    s.sites->Place(TDockSites::Site::RightTabs, true);
    TDockTabSet *strip = s.sites->RDockTabSet;
    EXPECT_FALSE(strip->isHidden());
    EXPECT_TRUE(s.sites->LDockTabSet->isHidden());
    EXPECT_TRUE(s.sites->PropertyDock->isHidden());
    EXPECT_FALSE(s.sites->IsPoppedOut());

    // TabRect is in the strip's own coordinates, which is what mouseClick expects.
    QTest::mouseClick(strip, Qt::LeftButton, {}, strip->TabRect(s.window).center());
    EXPECT_TRUE(s.sites->IsPoppedOut());
    EXPECT_TRUE(s.window->isVisible());
    // Popping out moves the window itself into the panel, so its parent changes; pinning must
    // later hand it back to the dock.
    EXPECT_EQ(s.window->parentWidget(), s.sites->AutoHidePanel);
    s.sites->HideAutoHidden();
    EXPECT_FALSE(s.sites->IsPoppedOut());

    // click() needs an enabled button, not a visible one, so the pin can be pressed although the
    // pop-out has just been closed.
    s.sites->PanelPinButton->click();
    EXPECT_EQ(s.sites->CurrentSite(), TDockSites::Site::RightPanel);
    EXPECT_TRUE(strip->isHidden()) << "the last tab left the strip";
    EXPECT_EQ(s.sites->PropertyDock->widget(), s.window);
    EXPECT_TRUE(s.window->isVisible());
    s.sites->DockPinButton->click();
    EXPECT_EQ(s.sites->CurrentSite(), TDockSites::Site::RightTabs);
    EXPECT_EQ(strip->DockClientCount(), 1);
}

TEST_F(DockSites, ClosingTheWindowHidesItWhereItLives)
{
    Sites s;
    s.sites->Place(TDockSites::Site::LeftPanel, true);
    // Place may already have raised notifications, so closing is measured against a snapshot.
    const int before = s.changes;
    s.window->close();
    EXPECT_FALSE(s.sites->IsShown());
    EXPECT_TRUE(s.sites->PropertyDock->isHidden());
    EXPECT_GT(s.changes, before);
    s.sites->ToggleProperties();
    EXPECT_TRUE(s.sites->IsShown());
    EXPECT_FALSE(s.sites->PropertyDock->isHidden());
    // close() hides the window as well as its dock, so toggling has to bring back both.
    EXPECT_FALSE(s.window->isHidden());
}

TEST_F(DockSites, MainFrameCreatesThePropertyWindowAndTogglesIt)
{
    auto form = std::make_unique<TIxoForm>(nullptr, WriteFile(QStringLiteral("program"), MakeElf().bytes));
    // The constructor leaves the property window uncreated; showing the form makes it.
    EXPECT_EQ(form->PropertyWindow(), nullptr);
    form->show();
    ASSERT_NE(form->PropertyWindow(), nullptr);
    EXPECT_TRUE(form->HasInstrumentOfClass(QStringLiteral("TObjectPropForm")));
    QAction *view = form->Action(QStringLiteral("actViewProperties"));
    EXPECT_TRUE(view->isChecked());
    view->trigger();
    EXPECT_FALSE(view->isChecked());
    EXPECT_FALSE(form->DockSites()->IsShown());
    view->trigger();
    EXPECT_TRUE(view->isChecked());

    form->DockSites()->Place(TDockSites::Site::LeftTabs, true);
    form->DockSites()->ShowAutoHidden();
    EXPECT_TRUE(form->DockSites()->IsPoppedOut());
    static_cast<IMainFrame *>(form.get())->HideDockPanels();
    EXPECT_FALSE(form->DockSites()->IsPoppedOut());

    form->PropertyWindow()->close();
    EXPECT_FALSE(view->isChecked());
    form->close();
    // The window was closed while it lived in the left strip, so closing the form stores Visible 0
    // but keeps the place: AutoHide 1 and DockingSite 1.
    EXPECT_EQ(Config().ReadInteger(DockSection, QStringLiteral("Visible"), -1), 0);
    EXPECT_EQ(Config().ReadInteger(DockSection, QStringLiteral("AutoHide"), -1), 1);
    EXPECT_EQ(Config().ReadInteger(DockSection, QStringLiteral("DockingSite"), -1), 1);
}
