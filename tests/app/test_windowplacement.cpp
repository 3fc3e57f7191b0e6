// Where windows open: a new instrument window wholly inside the workspace at its own size, clear of
// the windows already open where there is room and cascaded where there is none; the windows of a
// set cut to the workspace they reopen in; the main window maximised on the first start.
#include "Instrumenttesthelpers.h"
#include "app/Setfile.h"
#include "app/Windowplacement.h"

#include <QMdiArea>
#include <QMdiSubWindow>
#include <QScreen>

namespace {

TEST(NewWindowPosition, BesideTheOpenWindowsWhereThereIsRoomElseCascaded)
{
    const QRect area(0, 0, 1000, 600);
    struct Case {
        const char *what;
        QSize size;
        QList<QRect> open;
        QPoint expected;
    };
    const Case cases[] = {
        {"an empty workspace", {600, 450}, {}, {0, 0}},
        {"right of the first", {300, 200}, {{0, 0, 600, 450}}, {600, 0}},
        {"below, where the right is full", {300, 200}, {{0, 0, 600, 450}, {600, 0, 400, 400}}, {600, 400}},
        {"below the first", {500, 150}, {{0, 0, 600, 450}, {600, 0, 400, 600}}, {0, 450}},
        {"no room: one step down the cascade", {900, 500}, {{0, 0, 600, 450}}, {24, 24}},
        {"no room: past the steps taken", {900, 500}, {{0, 0, 900, 500}, {24, 24, 900, 500}}, {48, 48}},
        {"the cascade at the bottom: the next one, a step right", {900, 560},
         {{0, 0, 900, 560}, {24, 24, 900, 560}}, {24, 0}},
        {"no corner left inside: the top left", {990, 590}, {{0, 0, 990, 590}}, {0, 0}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(NewWindowPosition(c.size, area, c.open, 24), c.expected) << c.what;
    EXPECT_EQ(NewWindowPosition({100, 100}, QRect(50, 20, 400, 300), {}, 24), QPoint(50, 20));
}

// A set opened at start-up is placed before the window system has given the maximised main window
// the screen: its workspace counts at the size it is about to have, not at the size it still has.
TEST(WorkspaceArea, AMaximisedWindowCountsAtTheSizeItIsAboutToHave)
{
    QWidget top;
    auto *viewport = new QWidget(&top);
    top.resize(400, 300);
    viewport->setGeometry(0, 0, 200, 100);
    EXPECT_EQ(WorkspaceArea(viewport), QRect(0, 0, 200, 100));
    top.setWindowState(Qt::WindowMaximized);  // not shown yet: still 400 x 300
    ASSERT_EQ(top.size(), QSize(400, 300));
    const QSize screen = top.screen()->availableGeometry().size();
    const QSize frame = top.frameGeometry().size() - top.size();  // as far as it is known
    EXPECT_EQ(WorkspaceArea(viewport), QRect(QPoint(0, 0), QSize(200, 100) + (screen - frame - QSize(400, 300))));
}

class WindowPlacement : public FrameTest
{
  protected:
    QRect Workspace() const { return frame->MdiArea()->viewport()->rect(); }
    static QRect WindowOf(const TBaseIxoInstrumentForm *form) { return form->parentWidget()->geometry(); }
    // The frame as a person has it on a screen of that size, not maximised.
    void ScreenOf(int width, int height)
    {
        frame->showNormal();
        frame->setGeometry(0, 0, width, height);
        ASSERT_TRUE(SpinUntil([&] { return frame->width() == width && Workspace().width() > 0; }));
        QCoreApplication::processEvents();
    }
};

TEST_F(WindowPlacement, TheMainWindowOpensMaximisedOnTheFirstStart)
{
    EXPECT_TRUE(frame->windowState() & Qt::WindowMaximized);
}

TEST_F(WindowPlacement, NewWindowsOpenWhollyInsideTheWorkspaceClearOfEachOther)
{
    ScreenOf(1280, 800);
    struct Make {
        const char *name;
        int kind, subkind;
        QSize own;   // its default size
        bool clear;  // there is room for it beside the windows before it
    };
    const Make makes[] = {{"Analyzer1", 3, 1, {600, 450}, true},     {"Recorder1", 10, 2, {390, 235}, true},
                          {"Generator1", 6, 10, {350, 170}, true},   {"ThieleSmall1", 50, 0, {400, 570}, false},
                          {"Sine1", 1, 1, {900, 570}, false},        {"Sine2", 1, 2, {900, 570}, false},
                          {"Sine3", 1, 2, {900, 570}, false},        {"Impulse1", 2, 0, {900, 570}, false}};
    QList<QRect> open;
    for (const Make &m : makes) {
        TBaseIxoInstrumentForm *form = frame->CreateInstrument(QString::fromLatin1(m.name), m.kind, m.subkind);
        ASSERT_NE(form, nullptr) << m.name;
        QCoreApplication::processEvents();
        const QRect placed = WindowOf(form);
        EXPECT_TRUE(Workspace().contains(placed)) << m.name << " at " << placed.x() << "," << placed.y() << " "
                                                 << placed.width() << "x" << placed.height();
        EXPECT_EQ(placed.size(), m.own) << m.name << " at its own size";
        if (m.clear) {
            for (const QRect &r : open)
                EXPECT_FALSE(r.intersects(placed)) << m.name << " beside the windows open";
        }
        // Cascaded or not, its title strip is never under another window's.
        for (const QRect &r : open)
            EXPECT_NE(r.topLeft(), placed.topLeft()) << m.name;
        open.append(placed);
    }
}

TEST_F(WindowPlacement, AReopenedSetIsCutToTheWorkspace)
{
    ScreenOf(1280, 800);
    const QRect area = Workspace();
    SetFile set;
    set.header.name = QStringLiteral("Placed");
    struct Stored {
        const char *name;
        QRect geometry;
    };
    const Stored stored[] = {
        {"Wide", QRect(0, 0, 2400, 1500)},    // saved on a larger screen
        {"Beyond", QRect(1500, 900, 400, 200)},  // right of and below this workspace
        {"Inside", QRect(40, 30, 300, 150)},   // fits: comes back as it was
    };
    for (const Stored &s : stored) {
        SetInstrument r;
        r.Name = QString::fromLatin1(s.name);
        r.Left = s.geometry.x();
        r.Top = s.geometry.y();
        r.Width = s.geometry.width();
        r.Height = s.geometry.height();
        r.block = SetPolarityBlock{};
        set.instruments.push_back(r);
    }
    rui->openFileAnswers = {WriteFile(QStringLiteral("placed.ixm"), Encode(set))};
    Trigger("actOpen");
    ASSERT_EQ(frame->InstrumentWindows().size(), 3);
    for (const TBaseIxoInstrumentForm *form : frame->InstrumentWindows()) {
        const QRect placed = WindowOf(form);
        EXPECT_TRUE(area.contains(placed)) << form->Name().toStdString();
    }
    const QList<TBaseIxoInstrumentForm *> windows = frame->InstrumentWindows();
    EXPECT_EQ(WindowOf(windows[0]).size(), area.size()) << "the larger window takes the whole workspace";
    EXPECT_EQ(WindowOf(windows[1]).size(), QSize(400, 200)) << "moved in at its own size";
    EXPECT_EQ(WindowOf(windows[2]), QRect(40, 30, 300, 150));
    frame->CloseMeasurementSet();
}

// "Save settings as default" keeps a window's own size and its state: a new window of the class opens
// as that one stood, and a maximised one is restored to the size it had, not to the workspace's.
TEST_F(WindowPlacement, DefaultSettingsKeepTheWindowsOwnSizeAndState)
{
    ScreenOf(1280, 800);
    struct Kind {
        const char *name, *next;
        int kind, subkind;
    };
    const Kind kinds[] = {{"Analyzer1", "Analyzer2", 3, 1}, {"Meter1", "Meter2", 5, 20}};
    const QSize own(420, 260);
    auto *properties = qobject_cast<TObjectPropForm *>(frame->PropertyWindow());
    ASSERT_NE(properties, nullptr);
    for (const Kind &k : kinds) {
        SCOPED_TRACE(k.name);
        for (const bool maximised : {false, true}) {
            TBaseIxoInstrumentForm *form = frame->CreateInstrument(QString::fromLatin1(k.name), k.kind, k.subkind);
            ASSERT_NE(form, nullptr);
            form->parentWidget()->resize(own);
            if (maximised)
                form->parentWidget()->showMaximized();
            QCoreApplication::processEvents();
            properties->mnu_SaveasDefault->trigger();
            form->CloseForm();
            QCoreApplication::processEvents();
            TBaseIxoInstrumentForm *next = frame->CreateInstrument(QString::fromLatin1(k.next), k.kind, k.subkind);
            ASSERT_NE(next, nullptr);
            QWidget *window = next->parentWidget();
            EXPECT_EQ(window->isMaximized(), maximised);
            window->showNormal();
            EXPECT_EQ(window->size(), own) << (maximised ? "maximised" : "normal");
            next->CloseForm();
            QCoreApplication::processEvents();
        }
    }
}

}  // namespace
