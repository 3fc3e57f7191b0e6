/*
 * Builds the main window over a settings store and checks what it takes from there, what it writes
 * back on close, and what its ribbon, status bar and messages show. A typical test writes keys
 * through Config, calls Make, works the window and reads the keys or a second window afterwards;
 * the store is shared within a test, so the order of these steps matters. Other tests change Mset,
 * the open measurement set, directly and then need RefreshCommands before captions and enabled
 * states follow. The last group runs the update check against a local server, with the questions
 * answered by the scripted ui.
 */
#include "Apptesthelpers.h"
#include "app/Ixo_frm.h"
#include "app/Ribbon.h"
#include "dsp/Common.h"
#include "framework/Baseixoinstr_frm.h"
#include "framework/Objectprop_frm.h"
#include "platform/Guirequests.h"
#include "settings/Config.h"

#include <QAction>
#include <QApplication>
#include <QGuiApplication>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPointer>
#include <QScreen>
#include <QStatusBar>
#include <QThread>

#include <atomic>
#include <thread>

namespace {

// Section of the store that holds the placement, the window state and the status bar choice.
// Whether it exists also tells if a window has saved anything yet.
const QString MainWindow = QStringLiteral("MainWindow");

class MainFrame : public AppTest
{
protected:
    // The window reads the store while it is built, so a test has to write its keys before this
    // call. The caller owns the window and may build several in turn over the same store.
    std::unique_ptr<TIxoForm> Make()
    {
        // The running program's version reads 2.4.6.135.
        return std::make_unique<TIxoForm>(nullptr, WriteFile(QStringLiteral("program"), MakeElf().bytes),
                                          QStringLiteral("glyphlib.so"));
    }
    static bool Enabled(const TIxoForm &form, const char *name)
    {
        return form.Action(QString::fromLatin1(name))->isEnabled();
    }
    // Puts any widget into the MDI area, past CreateInstrument, so that a child window which is no
    // instrument can be tested.
    QMdiSubWindow *AddChild(TIxoForm &form, QWidget *widget)
    {
        QMdiSubWindow *sub = form.MdiArea()->addSubWindow(widget);
        sub->show();
        return sub;
    }
};

TEST_F(MainFrame, FirstStartWithAnEmptyStore)
{
    auto form = Make();
    // Compared as a whole: no other state flag may be set along with it.
    EXPECT_EQ(form->windowState(), Qt::WindowMaximized) << "the whole screen for the instruments";
    EXPECT_EQ(form->visualTheme, 1);
    EXPECT_EQ(form->language, 1033);
    EXPECT_TRUE(form->recentFiles.isEmpty());
    EXPECT_TRUE(form->Ribbon()->RecentItems().isEmpty());
    EXPECT_EQ(form->Ribbon()->CurrentLook(), TRibbon::Look::Silver);
    // Lightness runs from 0 to 255, so above 200 is clearly a light window; the dark theme is
    // tested as below 80.
    EXPECT_GT(QApplication::palette().color(QPalette::Window).lightness(), 200);
    // A child counts as visible only once its window is shown, so the status bar cannot be checked
    // before this.
    form->show();
    EXPECT_TRUE(form->statusBar()->isVisible());
    EXPECT_TRUE(form->Action(QStringLiteral("actViewStatusBar"))->isChecked());
    EXPECT_EQ(form->StatusText(), QStringLiteral(" Total : 0  /  Running : 0"));
    EXPECT_EQ(form->Action(QStringLiteral("actMeasurementSetLockUnlock"))->text(), QStringLiteral("Lock"));
    form->showNormal();  // restored, it takes the classic placement
    EXPECT_EQ(form->size(), QSize(900, 700));
    EXPECT_EQ(form->pos(), QPoint(0, 0));
}

// Theme 0 is the dark look and 1 the light one. The palette belongs to the application and
// outlives each window, which is why the order of the three parts matters.
TEST_F(MainFrame, ThemeFollowsTheStoredOption)
{
    Config().WriteInteger(QStringLiteral("MainOptions"), QStringLiteral("VisualTheme"), 0);
    auto dark = Make();
    EXPECT_EQ(dark->Ribbon()->CurrentLook(), TRibbon::Look::Obsidian);
    EXPECT_LT(QApplication::palette().color(QPalette::Window).lightness(), 80);
    dark.reset();

    // 7 is no known theme. The number is kept as it was read, while the palette stays dark from
    // the window before.
    Config().WriteInteger(QStringLiteral("MainOptions"), QStringLiteral("VisualTheme"), 7);
    auto other = Make();
    EXPECT_EQ(other->visualTheme, 7);
    EXPECT_EQ(other->Ribbon()->CurrentLook(), TRibbon::Look::Obsidian) << "an unknown value changes nothing";
    EXPECT_LT(QApplication::palette().color(QPalette::Window).lightness(), 80);
    other.reset();

    Config().WriteInteger(QStringLiteral("MainOptions"), QStringLiteral("VisualTheme"), 1);
    // The window is gone again at the end of this statement; the palette it set remains to be
    // checked.
    Make();
    EXPECT_GT(QApplication::palette().color(QPalette::Window).lightness(), 200);
}

// Goes round twice: stored values into a window, then the changed window into the store and into a
// second window. Width, height, top and left all differ, so a mix-up would show.
TEST_F(MainFrame, PlacementAndStatusBarRoundTripThroughTheStore)
{
    {
        // The block ends the Config before the window is built and reads the same keys.
        Config c;
        c.WriteInteger(MainWindow, QStringLiteral("LastWidth"), 640);
        c.WriteInteger(MainWindow, QStringLiteral("LastHeight"), 480);
        c.WriteInteger(MainWindow, QStringLiteral("LastTop"), 30);
        c.WriteInteger(MainWindow, QStringLiteral("LastLeft"), 40);
        c.WriteInteger(MainWindow, QStringLiteral("ViewStatusBar"), 0);
    }
    auto form = Make();
    EXPECT_EQ(form->size(), QSize(640, 480));
    // Left is x and top is y: top 30 and left 40 give the point (40, 30).
    EXPECT_EQ(form->pos(), QPoint(40, 30));
    form->show();
    EXPECT_FALSE(form->statusBar()->isVisible());
    EXPECT_FALSE(form->Action(QStringLiteral("actViewStatusBar"))->isChecked());

    form->Action(QStringLiteral("actViewStatusBar"))->trigger();
    EXPECT_TRUE(form->statusBar()->isVisible());
    EXPECT_TRUE(form->Action(QStringLiteral("actViewStatusBar"))->isChecked());
    form->resize(700, 500);
    form->move(50, 60);
    // The placement is written on closing, so the keys are read only after this.
    EXPECT_TRUE(form->close());

    Config c;
    EXPECT_EQ(c.ReadInteger(MainWindow, QStringLiteral("LastWidth"), 0), 700);
    EXPECT_EQ(c.ReadInteger(MainWindow, QStringLiteral("LastHeight"), 0), 500);
    EXPECT_EQ(c.ReadInteger(MainWindow, QStringLiteral("LastLeft"), 0), 50);
    EXPECT_EQ(c.ReadInteger(MainWindow, QStringLiteral("LastTop"), 0), 60);
    // The default of -1 tells a missing key from a stored 0, the state of a normal window.
    EXPECT_EQ(c.ReadInteger(MainWindow, QStringLiteral("LastState"), -1), 0);
    EXPECT_EQ(c.ReadInteger(MainWindow, QStringLiteral("ViewStatusBar"), -1), 1);

    auto again = Make();
    EXPECT_EQ(again->size(), QSize(700, 500));
    EXPECT_EQ(again->pos(), QPoint(50, 60));
}

// A window is moved only if its title bar could not be reached. Its stored size is kept either
// way.
TEST_F(MainFrame, AWindowLeftOffScreenComesBack)
{
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    struct Case
    {
        int left, top;
    };
    // Too far right, far off to the upper left, below the screen, and 25 pixels above the top
    // edge, where the title bar would be hidden although most of the window shows.
    for (const Case c : {Case{area.right() + 3000, 20}, Case{-5000, -4000}, Case{20, area.bottom() + 10},
                         Case{10, area.top() - 25}}) {
        {
            Config config;
            config.WriteInteger(MainWindow, QStringLiteral("LastWidth"), 400);
            config.WriteInteger(MainWindow, QStringLiteral("LastHeight"), 300);
            config.WriteInteger(MainWindow, QStringLiteral("LastLeft"), c.left);
            config.WriteInteger(MainWindow, QStringLiteral("LastTop"), c.top);
        }
        auto form = Make();
        // The top 30 pixels across the full width stand for the title bar; the whole strip has to
        // lie on the screen.
        const QRect strip(form->pos(), QSize(form->width(), 30));
        EXPECT_TRUE(area.contains(strip)) << c.left << "," << c.top << " -> " << form->x() << "," << form->y();
        EXPECT_EQ(form->size(), QSize(400, 300));
    }
    {
        // Partly off the edge but with its title bar in reach: left where it was.
        Config config;
        // The width is still 400 from the loop, so about 150 pixels show and some 250 hang over
        // the right edge. That is enough to grab the window, and it stays.
        config.WriteInteger(MainWindow, QStringLiteral("LastLeft"), area.right() - 150);
        config.WriteInteger(MainWindow, QStringLiteral("LastTop"), 10);
    }
    EXPECT_EQ(Make()->pos(), QPoint(area.right() - 150, 10));
}

// State 2 stands for maximized, and closing the maximized window must store the same number again.
TEST_F(MainFrame, StoredWindowStateIsRestored)
{
    Config().WriteInteger(MainWindow, QStringLiteral("LastState"), 2);
    auto form = Make();
    EXPECT_TRUE(form->windowState() & Qt::WindowMaximized);
    form->show();
    EXPECT_TRUE(form->close());
    EXPECT_EQ(Config().ReadInteger(MainWindow, QStringLiteral("LastState"), -1), 2);
}

// Reading skips empty entries without ending the list, and takes paths that differ only in letter
// case as one file, with the first spelling kept.
TEST_F(MainFrame, RecentFilesReadFromTheStore)
{
    {
        Config c;
        const QStringList stored = {"/d/a.ixm", "/d/B.ixm", "/d/b.IXM", "", "/d/c.ixm"};
        // The keys count from 1, so stored[0] becomes File1.
        for (int i = 0; i < stored.size(); ++i)
            c.WriteString(QStringLiteral("Recent File List"), QStringLiteral("File%1").arg(i + 1), stored[i]);
        // The list has ten places; an eleventh key must not be read even though there is room
        // left.
        c.WriteString(QStringLiteral("Recent File List"), QStringLiteral("File11"), QStringLiteral("/d/never.ixm"));
    }
    auto form = Make();
    const QStringList expected = {"/d/a.ixm", "/d/B.ixm", "/d/c.ixm"};
    EXPECT_EQ(form->recentFiles, expected);
    EXPECT_EQ(form->Ribbon()->RecentItems(), expected) << "most recent at the top";
}

TEST_F(MainFrame, RecentFileListKeepsTenAndMovesReopenedFilesToTheFront)
{
    auto form = Make();
    // Each file goes to the front, so after ten rounds the list runs from f10 down to f1.
    for (int i = 1; i <= 10; ++i) {
        form->Mset.fileName = QStringLiteral("/d/f%1.ixm").arg(i);
        form->AddRecentFile();
    }
    ASSERT_EQ(form->recentFiles.size(), 10);
    EXPECT_EQ(form->recentFiles.first(), QStringLiteral("/d/f10.ixm"));

    // The old entry is removed and the new spelling goes to the front: F8, f10, f9, f7 and so on
    // to f1, still ten files.
    form->Mset.fileName = QStringLiteral("/d/F8.IXM"); // the third, in other letter case
    form->AddRecentFile();
    EXPECT_EQ(form->recentFiles.size(), 10);
    EXPECT_EQ(form->recentFiles[0], QStringLiteral("/d/F8.IXM"));
    EXPECT_EQ(form->recentFiles[1], QStringLiteral("/d/f10.ixm"));
    EXPECT_EQ(form->recentFiles.last(), QStringLiteral("/d/f1.ixm"));

    // An eleventh file at the front pushes f1 off the end.
    form->Mset.fileName = QStringLiteral("/d/f11.ixm");
    form->AddRecentFile();
    EXPECT_EQ(form->recentFiles.size(), 10);
    EXPECT_EQ(form->recentFiles[0], QStringLiteral("/d/f11.ixm"));
    EXPECT_FALSE(form->recentFiles.contains(QStringLiteral("/d/f1.ixm"))) << "the oldest is dropped";

    // A set that was never saved has no file name and must not enter the list.
    form->Mset.fileName.clear();
    form->AddRecentFile();
    EXPECT_EQ(form->recentFiles[0], QStringLiteral("/d/f11.ixm"));

    // Ten entries are written first and then only one, so the second save has to deal with nine
    // old keys.
    form->SaveRecentFiles();
    form->recentFiles = {QStringLiteral("/d/only.ixm")};
    form->SaveRecentFiles();
    Config c;
    EXPECT_EQ(c.ReadString(QStringLiteral("Recent File List"), QStringLiteral("File1"), QString()),
              QStringLiteral("/d/only.ixm"));
    // A missing key would give back the default "gone". An empty result shows that the leftover
    // keys are blanked.
    EXPECT_EQ(c.ReadString(QStringLiteral("Recent File List"), QStringLiteral("File2"), QStringLiteral("gone")),
              QString());
    EXPECT_EQ(c.ReadString(QStringLiteral("Recent File List"), QStringLiteral("File10"), QStringLiteral("gone")),
              QString());
}

// The question comes before anything else happens, so Cancel leaves the window, the set, the
// instrument and the store as they were.
TEST_F(MainFrame, CloseAsksAboutAModifiedSet)
{
    auto form = Make();
    form->show();
    form->Mset.isOpen = true;
    form->Mset.modified = true;
    form->Mset.name = QStringLiteral("Sweep");
    // A QPointer turns null when its widget is destroyed, so it can be tested after the close
    // without touching a dead window.
    QPointer<QWidget> watch(form->CreateInstrument(QStringLiteral("Analyzer1"), 3, 1));
    ASSERT_TRUE(watch);

    ui->messageBoxAnswers.push_back(IModalUi::Cancel);
    EXPECT_FALSE(form->close());
    EXPECT_TRUE(form->isVisible());
    EXPECT_TRUE(form->Mset.isOpen);
    EXPECT_EQ(form->Mset.name, QStringLiteral("Sweep"));
    EXPECT_TRUE(watch);
    EXPECT_FALSE(Config().KeyExists(MainWindow)) << "nothing written on Cancel";
    ASSERT_EQ(ui->log.size(), 1u);
    EXPECT_EQ(ui->log[0].title, QStringLiteral("Ixo"));
    EXPECT_EQ(ui->log[0].text, QStringLiteral("Save changes to Sweep before close?"));
    EXPECT_EQ(ui->log[0].buttons, IModalUi::YesNoCancel);
    EXPECT_EQ(ui->log[0].icon, IModalUi::Question);

    ui->messageBoxAnswers.push_back(IModalUi::No);
    EXPECT_TRUE(form->close());
    // No events are processed in between, so the instrument must be deleted within close itself
    // and not left for later.
    EXPECT_FALSE(watch) << "closing ends every instrument window at once";
    EXPECT_FALSE(form->Mset.isOpen);
    EXPECT_TRUE(Config().KeyExists(MainWindow));

    auto clean = Make();
    clean->show();
    // The set is open but not modified, which must be enough to skip the question.
    clean->Mset.isOpen = true;
    const size_t asked = ui->log.size();
    EXPECT_TRUE(clean->close()) << "an unmodified set closes without a question";
    EXPECT_EQ(ui->log.size(), asked);
}

TEST_F(MainFrame, ModifiedMessage)
{
    auto form = Make();
    struct Step
    {
        qintptr lParam;
        bool expected;
    };
    // Only values above 0 mark the set as modified; 0 and negative ones clear the mark. The last
    // step shows that it can be set again after that.
    for (const Step s : {Step{1, true}, Step{2, true}, Step{0, false}, Step{-1, false}, Step{1, true}}) {
        Perform(form->Handle(), TIxoForm::WM_SET_MODIFIED, 0, s.lParam);
        EXPECT_EQ(form->Mset.modified, s.expected) << "LParam " << s.lParam;
    }
}

// Notes the thread on which each message is handled and passes the message on, so the window
// behaves as usual.
class ProbeForm : public TIxoForm
{
public:
    using TIxoForm::TIxoForm;
    qintptr WndProc(quint32 message, quintptr wParam, qintptr lParam) override
    {
        threads.append(QThread::currentThread());
        return TIxoForm::WndProc(message, wParam, lParam);
    }
    QList<QThread *> threads;
};

// A worker thread may send messages to the window, but they must be handled on the GUI thread, in
// the order sent.
TEST_F(MainFrame, MessagesFromAWorkerRunOnTheGuiThread)
{
    ProbeForm form(nullptr, WriteFile(QStringLiteral("program"), MakeElf().bytes));
    form.show();
    form.CreateInstrument(QStringLiteral("Analyzer1"), 3, 1);
    form.CreateInstrument(QStringLiteral("Oscilloscope1"), 4, 1);
    // The property window first finishes showing the active instrument's rows (it tells the frame).
    auto *properties = qobject_cast<TObjectPropForm *>(form.PropertyWindow());
    ASSERT_NE(properties, nullptr);
    // The property window's own messages would otherwise mix with the two counted below. The limit
    // of 1000 rounds keeps a window that never finishes loading from hanging the test.
    for (int i = 0; i < 1000 && properties->IsLoading(); ++i)
        QCoreApplication::processEvents();
    // Forgets the messages from building the window, so that only the worker's are left to count.
    form.threads.clear();
    form.Mset.modified = false;
    form.Mset.name = QStringLiteral("Sweep");
    ASSERT_TRUE(form.Ribbon()->DocumentName().isEmpty()) << "not refreshed yet";

    // Written by the worker while the GUI thread polls it, hence atomic.
    std::atomic<bool> done{false};
    std::thread worker([&] {
        SendMessage(form.Handle(), TIxoForm::WM_SET_MODIFIED, 0, 1);
        SendMessage(form.Handle(), TIxoForm::WM_UPDATE_STATE, 0, 0);
        done = true;
    });
    // The GUI thread has to keep serving requests while the worker sends. Joining first would
    // leave nobody to handle the messages the worker waits for.
    while (!done)
        ServeGuiRequests(50);
    worker.join();
    // The entries are read by index next, so stop here unless there are exactly two.
    ASSERT_EQ(form.threads.size(), 2);
    EXPECT_EQ(form.threads[0], QThread::currentThread());
    EXPECT_EQ(form.threads[1], QThread::currentThread());
    EXPECT_TRUE(form.Mset.modified);
    // The name was set before but not shown; the second message, WM_UPDATE_STATE, is what
    // refreshes the ribbon.
    EXPECT_EQ(form.Ribbon()->DocumentName(), QStringLiteral("Sweep"));
    EXPECT_EQ(form.StatusText(), QStringLiteral(" Total : 2  /  Running : 0"));
}

// Captions are not unique: actStart and actStartOperator both read "Start". The commands are
// therefore looked up by name.
TEST_F(MainFrame, CommandsCarryCaptionsShortcutsAndPictures)
{
    auto form = Make();
    struct Command
    {
        const char *name, *caption, *shortcut;
    };
    // The text is compared with its ampersand, which marks the access key in Qt, as in "&Player".
    for (const Command c : {Command{"actNew", "New", "Ctrl+N"}, Command{"actSaveas", "Save as...", ""},
                            Command{"actPrint", "Print", "Alt+P"}, Command{"actExit", "Exit", "Ctrl+E"},
                            Command{"actStart", "Start", "Shift+Return"}, Command{"actStop", "Stop", "Shift+Esc"},
                            Command{"actStartAll", "Start all measurements", "Ctrl+Return"},
                            Command{"actStopAll", "Stop all measurements", "Esc"},
                            Command{"actStartOperator", "Start", "F9"}, Command{"actRestartOperator", "Restart", "Shift+F9"},
                            Command{"actSequenceOperatorPanel", "Operator Panel", "Ctrl+A"},
                            Command{"actImportData", "Import", "Ctrl+I"}, Command{"actLimitEraser", "Eraser", "Del"},
                            Command{"actOverlayManager", "Memory data Manager", "F8"},
                            Command{"actSetMeasurementasOverlay", "Save Measure to Memory", "Shift+F8"},
                            Command{"actPlayer", "&Player", ""}, Command{"actCheckForUpdates", "Check for updates", ""}}) {
        const QAction *action = form->Action(QString::fromLatin1(c.name));
        ASSERT_NE(action, nullptr) << c.name;
        EXPECT_EQ(action->text(), QString::fromLatin1(c.caption)) << c.name;
        EXPECT_EQ(action->shortcut(), QKeySequence(QString::fromLatin1(c.shortcut))) << c.name;
    }
    EXPECT_EQ(form->Action(QStringLiteral("actStart"))->toolTip(), QStringLiteral("Start Measurement"));
    EXPECT_EQ(form->Action(QStringLiteral("actLimitTools"))->property(TRibbon::ImageIndexProperty).toInt(), 17);

    EXPECT_EQ(form->Ribbon()->TabCaptions(), (QStringList{"Home", "Tools", "Settings"}));
    // The number is the tab's place in the row above: 0 for Home, 1 for Tools, 2 for Settings.
    EXPECT_EQ(form->Ribbon()->GroupCaptions(0), (QStringList{"Control", "Measurements", "Instruments"}));
    EXPECT_EQ(form->Ribbon()->GroupCaptions(1), (QStringList{"Data", "Limits"}));
    EXPECT_EQ(form->Ribbon()->GroupCaptions(2), (QStringList{"General", "View"}));
}

// A command needs both a handler and a rule that allows it. The first lists show the state with no
// set and no instrument open.
TEST_F(MainFrame, OnlyCommandsThatCanRunAreEnabled)
{
    auto form = Make();
    // Working now: the program information, the update check, the status bar, Exit, the sequence
    // editor, the calibration dialog, the operator panel's keys, the options and audio devices
    // dialogs and the property window's view command.
    for (const char *name : {"actInfo", "actAbout", "actCheckForUpdates", "actViewStatusBar", "actExit",
                             "actSequenceEditor", "actDevice", "actAudioDeviceCalibration", "actStartOperator",
                             "actOptions", "actAudioDeviceSetup", "actViewProperties"})
        EXPECT_TRUE(Enabled(*form, name)) << name;
    for (const char *name : {"actNew", "actOpen"})
        EXPECT_TRUE(Enabled(*form, name)) << name;
    // Commands on an instrument wait for one.
    for (const char *name : {"actDataProcess", "actImportData", "actExportData", "actZoomIn", "actStart"})
        EXPECT_FALSE(Enabled(*form, name)) << name;

    // A command whose work arrives follows its rule: Save only while a set is open.
    bool saved = false;
    // The handler alone does not enable Save, as no set is open yet.
    form->SetCommandHandler(QStringLiteral("actSave"), [&] { saved = true; });
    EXPECT_FALSE(Enabled(*form, "actSave"));
    form->Action(QStringLiteral("actSave"))->trigger();
    EXPECT_FALSE(saved) << "a disabled command does not run";
    form->Mset.isOpen = true;
    // Changing the set's field tells the commands nothing; they follow with this refresh.
    form->RefreshCommands();
    EXPECT_TRUE(Enabled(*form, "actSave"));
    form->Action(QStringLiteral("actSave"))->trigger();
    EXPECT_TRUE(saved);

    // A drop-down opens once one of its items works.
    form->SetCommandHandler(QStringLiteral("actAudioDeviceCalibration"), nullptr);
    form->SetCommandHandler(QStringLiteral("actAudioDeviceSetup"), nullptr);
    EXPECT_FALSE(Enabled(*form, "actDevice"));
    form->SetCommandHandler(QStringLiteral("actAudioDeviceSetup"), [] {});
    EXPECT_TRUE(Enabled(*form, "actDevice"));
    EXPECT_FALSE(Enabled(*form, "actAudioDeviceCalibration"));
}

// Locking takes the password at index 1 and its repetition at index 2; unlocking takes the
// password at index 1. Which of the two is meant follows from whether the set is locked.
TEST_F(MainFrame, LockCaptionAndLockMessages)
{
    auto form = Make();
    form->Mset.isOpen = true;
    // Both entries match, so the set is locked. The quotes around them are not part of the
    // password: it is opened below with the bare text.
    form->ApplyLockValues({QString(), QStringLiteral("\"pw\""), QStringLiteral("\"pw\""), QString()});
    EXPECT_EQ(form->Mset.locked, 1);
    EXPECT_EQ(form->Action(QStringLiteral("actMeasurementSetLockUnlock"))->text(), QStringLiteral("Unlock"));
    EXPECT_TRUE(ui->log.empty());

    // A wrong password gives an error and leaves the set locked.
    form->ApplyLockValues({QString(), QStringLiteral("\"nope\""), QString()});
    ASSERT_EQ(ui->log.size(), 1u);
    EXPECT_EQ(ui->log[0].text, QStringLiteral("The password you entered is incorrect.\nTry again"));
    EXPECT_EQ(ui->log[0].icon, IModalUi::Error);
    EXPECT_EQ(form->Mset.locked, 1);

    form->ApplyLockValues({QString(), QStringLiteral("pw"), QString()});
    EXPECT_EQ(form->Mset.locked, 0);
    EXPECT_EQ(form->Action(QStringLiteral("actMeasurementSetLockUnlock"))->text(), QStringLiteral("Lock"));

    // Two different entries: the set is not to be locked, and the user is told why.
    form->ApplyLockValues({QString(), QStringLiteral("a"), QStringLiteral("b"), QString()});
    ASSERT_EQ(ui->log.size(), 2u);
    EXPECT_EQ(ui->log[1].text, QStringLiteral("The passwords you entered doesn't match"));
    EXPECT_EQ(ui->log[1].title, QStringLiteral("Ixo"));
}

TEST_F(MainFrame, PropertiesRenameTheDocument)
{
    auto form = Make();
    form->Mset.isOpen = true;
    form->Mset.fileName = QStringLiteral("/data/a.ixm");
    // The values are found by their place in the list: the name at index 1, the choice about
    // memory data at index 11. The rest stays empty.
    QStringList lines(13);
    lines[1] = QStringLiteral("Sweep");
    // A choice arrives as its options followed by the chosen index, so the final 1 picks Enabled
    // and saveMemoryData becomes 1.
    lines[11] = QStringLiteral("Disabled,Enabled,1");
    form->ApplyPropertyValues(lines);
    EXPECT_EQ(form->Mset.name, QStringLiteral("Sweep"));
    EXPECT_EQ(form->Mset.saveMemoryData, 1);
    // The file is shown without its folder, and applying the values refreshes the title by itself.
    EXPECT_EQ(form->Ribbon()->DocumentName(), QStringLiteral("Sweep [a.ixm]"));
    form->Mset.fileName.clear();
    // Here the field was changed directly, so the title needs a refresh before it drops the
    // brackets.
    form->RefreshCommands();
    EXPECT_EQ(form->Ribbon()->DocumentName(), QStringLiteral("Sweep"));
}

// Kind 0 counts all instruments, another number only those of that kind whatever their subkind.
// The plain widget in the fourth window is not counted.
TEST_F(MainFrame, CountsInstrumentsByClass)
{
    auto form = Make();
    form->CreateInstrument(QStringLiteral("Analyzer1"), 3, 1);
    form->CreateInstrument(QStringLiteral("Analyzer2"), 3, 2);
    form->CreateInstrument(QStringLiteral("Oscilloscope1"), 4, 1);
    AddChild(*form, new QWidget);
    EXPECT_EQ(form->CountInstruments(0), 3);
    EXPECT_EQ(form->CountInstruments(3), 2);
    EXPECT_EQ(form->CountInstruments(4), 1);
    EXPECT_EQ(form->CountInstruments(100), 0);
    EXPECT_TRUE(form->HasInstrumentOfClass(QStringLiteral("TOscilloscopeForm")));
    EXPECT_FALSE(form->HasInstrumentOfClass(QStringLiteral("TOperatorPanelForm")));
    // Class names are compared with their letter case.
    EXPECT_FALSE(form->HasInstrumentOfClass(QStringLiteral("toscilloscopeform")));

    form->Mset.isOpen = true;
    form->SetCommandHandler(QStringLiteral("actSequenceOperatorPanel"), [] {});
    EXPECT_TRUE(Enabled(*form, "actSequenceOperatorPanel"));
    form->CreateInstrument(QStringLiteral("OperatorPanel"), 100, 0);
    form->RefreshCommands();
    EXPECT_FALSE(Enabled(*form, "actSequenceOperatorPanel")) << "at most one operator panel";
    // The panel counts as an instrument too: two analyzers, one oscilloscope and the panel make 4.
    EXPECT_EQ(form->CountInstruments(0), 4);
}

TEST(Versions, CompareFieldByFieldUnsigned)
{
    struct Case
    {
        versiondata server, running;
        int expected;
    };
    // 4294967295 is the largest 32-bit unsigned value. Compared as signed it would be -1 and lose
    // against 2, so this case pins the unsigned comparison.
    for (const Case c : {Case{{2, 4, 7, 0}, {2, 4, 6, 135}, 0}, Case{{2, 4, 6, 135}, {2, 4, 6, 135}, -1},
                         Case{{2, 0, 0, 0}, {1, 9, 99, 999}, 0}, Case{{1, 9, 99, 999}, {2, 0, 0, 0}, -1},
                         Case{{4294967295u, 0, 0, 0}, {2, 4, 6, 135}, 0}, Case{{0, 0, 0, 1}, {}, 0}})
        EXPECT_EQ(TIxoForm::CompareVersions(c.server, c.running), c.expected);
}

// Runs one whole update check per test, so that each test only names the server's reply and looks
// at what the user was shown.
class UpdateCheck : public MainFrame
{
protected:
    void Check(const QByteArray &reply)
    {
        LocalHttpServer server(reply.isNull() ? QByteArray() : LocalHttpServer::Ok(reply));
        // The variable points the check at the local server, so it must be set before the command
        // runs, and it is cleared afterwards to keep later tests unaffected.
        qputenv("IXO_UPDATE_URL", server.Prefix().toUtf8());
        auto form = Make();
        form->Action(QStringLiteral("actCheckForUpdates"))->trigger();
        // The server ends with this function, so its address is kept for tests that compare the
        // page that was opened.
        prefix = server.Prefix();
        qunsetenv("IXO_UPDATE_URL");
    }
    QString prefix;
};

TEST_F(UpdateCheck, NewerVersionOffersTheDownloadPage)
{
    // The question appears inside Check, so its answer must be queued before.
    ui->messageBoxAnswers.push_back(IModalUi::Yes);
    Check(VersionReply("2", "4", "7", "0"));
    ASSERT_EQ(ui->log.size(), 2u);
    EXPECT_EQ(ui->log[0].title, QStringLiteral("Check for updates"));
    EXPECT_EQ(ui->log[0].text,
              QStringLiteral("A new version of Ixo is available (2.4.7.0) is availble.\nDo you want to start download?"));
    EXPECT_EQ(ui->log[0].buttons, IModalUi::YesNo);
    EXPECT_EQ(ui->log[0].icon, IModalUi::Question);
    EXPECT_EQ(ui->log[1].kind, TScriptedModalUi::Kind::OpenUrl);
    EXPECT_EQ(ui->log[1].text, prefix + QString(ProductId) + QStringLiteral("&type=d"));
}

TEST_F(UpdateCheck, NoOpensNothingAndLargestFieldShowsUnsigned)
{
    ui->messageBoxAnswers.push_back(IModalUi::No);
    Check(VersionReply("-1", "0", "0", "0"));
    ASSERT_EQ(ui->log.size(), 1u);
    EXPECT_TRUE(ui->log[0].text.contains(QStringLiteral("(4294967295.0.0.0)")));
}

TEST_F(UpdateCheck, SameVersionIsUpToDate)
{
    // The same version as in the program file from Make. Equal is not newer, so there is a plain
    // message and no offer.
    Check(VersionReply("2", "4", "6", "135"));
    ASSERT_EQ(ui->log.size(), 1u);
    EXPECT_EQ(ui->log[0].text, QStringLiteral("Ixo (2.4.6.135) is already up to date.\n"));
    EXPECT_EQ(ui->log[0].icon, IModalUi::Information);
    EXPECT_EQ(ui->log[0].buttons, IModalUi::OkOnly);
}

TEST_F(UpdateCheck, NoAnswerMeansUnavailable)
{
    // The server does answer, but with nothing that holds a version. That is reported like a
    // service out of reach and not as being up to date.
    Check("<nothing/>");
    ASSERT_EQ(ui->log.size(), 1u);
    EXPECT_EQ(ui->log[0].title, QStringLiteral("Ixo"));
    EXPECT_EQ(ui->log[0].text, QStringLiteral("The Update service is currently unavailable!\nPlase try later."));
    EXPECT_EQ(ui->log[0].icon, IModalUi::Warning);
}

} // namespace

