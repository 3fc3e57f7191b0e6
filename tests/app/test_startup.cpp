/*
 * Starts the program's main window and opens its about box inside the test program, and checks
 * what the user would see: splash texts, windows, message boxes and the version line. The start-up
 * tests pass options without pauses to StartUp and read the splash texts, the error and the main
 * form from its result, while message boxes and opened addresses land in the log of the scripted
 * user interface instead of on the screen. Settings go through one registry store shared by the
 * whole process, so tests that move its file or leave notices in it must put it back or drain it,
 * or they would disturb later tests.
 */
#include "Apptesthelpers.h"
#include "Ixoversion.h"
#include "app/About_frm.h"
#include "app/Ixo_frm.h"
#include "app/Startup.h"
#include "Smallfilesystem.h"
#include "settings/Config.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QDockWidget>
#include <QFileInfo>
#include <QLabel>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTest>

namespace {

// Fixture for the tests that run StartUp. Its helpers supply options that cost no waiting time and
// count the windows left on the screen.
class Startup : public AppTest
{
protected:
    // Both pauses are zero, so a test spends no time on the splash, and the program file is a
    // small ELF image written for the test rather than the running test binary. A test that needs
    // something else changes the returned copy, as the one with another library path does.
    StartupOptions Quick()
    {
        StartupOptions options;
        options.resourcePauseMs = 0;
        options.startingPauseMs = 0;
        options.programFile = WriteFile(QStringLiteral("program"), MakeElf().bytes);
        return options;
    }
    // Counts visible top-level widgets over the whole application, so a window left open by
    // anything else in the process would be counted too. A floating QDockWidget is also a
    // top-level widget and has to be left out.
    static int VisibleWindows()
    {
        int visible = 0;
        for (const QWidget *w : QApplication::topLevelWidgets())
            visible += w->isVisible() && !qobject_cast<const QDockWidget *>(w) ? 1 : 0;  // not the floating property window
        return visible;
    }
};

TEST_F(Startup, SplashCountsTheImageListsThenTheMainWindowShows)
{
    // A precondition of the test: Quick() names no library, so the default one has to be found.
    // Stopping here tells a build problem from a fault in the start-up.
    ASSERT_TRUE(QFileInfo::exists(QCoreApplication::applicationDirPath() + QStringLiteral("/glyphlib.so")))
        << "the resource library is built beside the test program";
    const StartupResult started = StartUp(Quick());
    ASSERT_TRUE(started.mainForm) << started.error.toStdString();
    const QStringList expected = {
        "Loading resources         ", "Loading resources .       ", "Loading resources . .     ",
        "Loading resources . . .   ", "Loading resources . . . . ", "S t a r t i n g . . .",
    };
    EXPECT_EQ(started.splashTexts, expected);
    // The five loading texts are padded to one length: 17 characters of words, two for each dot,
    // then spaces. The third, for example, has 17 + 4 + 5 = 26. The starting text is shorter and
    // stays outside the loop.
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(started.splashTexts[i].size(), 26);

    const TIxoForm &form = *started.mainForm;
    // The counts pin the contents of the four lists. The sizes are checked on the first picture
    // alone, small ones in list 1 and large ones in list 2.
    EXPECT_EQ(form.ImageList1.size(), 16);
    EXPECT_EQ(form.ImageList2.size(), 35);
    EXPECT_EQ(form.ImageList3.size(), 35);
    EXPECT_EQ(form.ImageList4.size(), 18);
    EXPECT_EQ(form.ImageList1.first().size(), QSize(16, 16));
    EXPECT_EQ(form.ImageList2.first().size(), QSize(32, 32));
    EXPECT_FALSE(form.Action(QStringLiteral("actStart"))->icon().isNull());
    EXPECT_FALSE(form.Action(QStringLiteral("actNew"))->icon().isNull());
    EXPECT_TRUE(form.isVisible());
    EXPECT_EQ(VisibleWindows(), 1) << "the splash is gone";
    // A start without trouble asks and tells nothing, so the log must hold no call of any kind.
    EXPECT_TRUE(ui->log.empty());
}

TEST_F(Startup, WithoutTheResourceLibraryOnlyTheErrorShows)
{
    StartupOptions options = Quick();
    // Points at a library in the test's own folder, where this test puts none, so loading fails
    // even though the real one lies beside the test program.
    options.libraryFile = dir.filePath(QStringLiteral("glyphlib.so"));
    const StartupResult started = StartUp(options);
    EXPECT_FALSE(started.mainForm);
    EXPECT_EQ(started.error, QStringLiteral("Unable to load: ") + options.libraryFile);
    // The single text shows that the start stops at the first loading step: no dot is added and
    // the starting text is not reached.
    EXPECT_EQ(started.splashTexts, QStringList{QStringLiteral("Loading resources         ")});
    // Fatal, because the lines below index the first entry. It also proves that the error is told
    // once.
    ASSERT_EQ(ui->log.size(), 1u);
    EXPECT_EQ(ui->log[0].title, QStringLiteral("Ixo"));
    EXPECT_EQ(ui->log[0].text, started.error);
    EXPECT_EQ(ui->log[0].icon, IModalUi::Error);
    EXPECT_EQ(VisibleWindows(), 0) << "no main window, no splash";
}

// Adds nothing to AppTest but a suite name of its own. These tests build the form directly,
// without StartUp.
class About : public AppTest
{
};

// Reads the version from three kinds of file: a made ELF image, a text file with no version, which
// gives zeros rather than an error, and the built program, whose line must agree with the version
// macros.
TEST_F(About, ShowsTheVersionOfTheProgramFile)
{
    EXPECT_EQ(TAboutForm(nullptr, WriteFile(QStringLiteral("p"), MakeElf().bytes)).VersionLine(),
              QStringLiteral("Version 2.4.6 build 135"));
    EXPECT_EQ(TAboutForm(nullptr, WriteFile(QStringLiteral("plain"), "no version here")).VersionLine(),
              QStringLiteral("Version 0.0.0 build 0"));

    const QString program = QCoreApplication::applicationDirPath() + QStringLiteral("/Ixo");
    // The skip comes after the checks on made files, so those run even where the program itself
    // has not been built.
    if (!QFileInfo::exists(program))
        GTEST_SKIP() << "the program is not built";
    EXPECT_EQ(TAboutForm(nullptr, program).VersionLine(), QStringLiteral("Version %1.%2.%3 build %4")
                                                               .arg(IXO_VERSION_MAJOR)
                                                               .arg(IXO_VERSION_MINOR)
                                                               .arg(IXO_VERSION_RELEASE)
                                                               .arg(IXO_VERSION_BUILD));
}

TEST_F(About, PictureAndNoStatusStrip)
{
    TAboutForm about(nullptr);
    EXPECT_TRUE(about.HasPicture());
    EXPECT_FALSE(about.StatusVisible());
    EXPECT_EQ(about.size(), QSize(530, 270));
    // Setting a text is what brings up the strip, and the form grows by 25 pixels to hold it, from
    // 270 to 295; the width stays.
    about.SetStatusText(QStringLiteral("S t a r t i n g . . ."));
    EXPECT_TRUE(about.StatusVisible());
    EXPECT_EQ(about.size(), QSize(530, 295));
    // The picture comes from the resource library. With a path where there is none the form can
    // still be built, just without its picture.
    EXPECT_FALSE(TAboutForm(nullptr, QString(), dir.filePath(QStringLiteral("glyphlib.so"))).HasPicture());
}

TEST_F(About, EscapeOrAClickClosesTheWebAddressOpensTheBrowser)
{
    TAboutForm about(nullptr);
    about.show();
    QTest::keyClick(&about, Qt::Key_Escape);
    EXPECT_FALSE(about.isVisible());

    about.show();
    // The address label is the exception among the labels clicked here: the form stays open, and
    // the request to open the browser goes to the scripted log, so no browser starts during the
    // test.
    QTest::mouseClick(about.findChild<QLabel *>(QStringLiteral("Label5")), Qt::LeftButton);
    EXPECT_TRUE(about.isVisible());
    ASSERT_EQ(ui->log.size(), 1u);
    EXPECT_EQ(ui->log[0].kind, TScriptedModalUi::Kind::OpenUrl);
    EXPECT_EQ(ui->log[0].text, QStringLiteral("https://www.example.com"));

    for (const char *name : {"Image1", "Label1", "Label2", "Label3"}) {
        // The click of the previous round closed the form, so it has to be shown again before the
        // next one.
        about.show();
        QTest::mouseClick(about.findChild<QWidget *>(QString::fromLatin1(name)), Qt::LeftButton);
        EXPECT_FALSE(about.isVisible()) << name;
    }
    about.show();
    // The form is 530 pixels wide without its strip, so this point lies in the top right corner, 5
    // pixels from the edge. The event is sent to the form itself, not to a child.
    QTest::mouseClick(&about, Qt::LeftButton, {}, QPoint(525, 3));
    EXPECT_FALSE(about.isVisible()) << "the form itself";
}

// Counts message boxes alone, so other logged calls do not disturb the tests that compare the
// number before and after a step.
int MessageBoxes(const TScriptedModalUi &ui)
{
    return int(std::count_if(ui.log.begin(), ui.log.end(),
                             [](const auto &call) { return call.kind == TScriptedModalUi::Kind::MessageBox; }));
}

TEST_F(Startup, ADamagedSettingsFileIsToldOnceWithItsCopysName)
{
    TRegistryStore::Shared().TakeNotices();  // whatever earlier tests left
    const QString file = TRegistryStore::RegistryFile();
    // The width is hexadecimal, 0x280 = 640, which the window must take over below. The height
    // "zz" is no hexadecimal number and is the damage; a good value follows it, so the bad line
    // stands in the middle of the file.
    WriteFile(QStringLiteral("Ixo.reg"), "[Software\\Fonexa\\Ixo\\MainWindow]\n\"LastWidth\"=dword:00000280\n"
                                         "\"LastHeight\"=dword:zz\n\"ViewStatusBar\"=dword:00000000\n");
    StartupResult started = StartUp(Quick());
    ASSERT_TRUE(started.mainForm) << started.error.toStdString();
    EXPECT_EQ(started.mainForm->width(), 640) << "good values are kept";
    ASSERT_EQ(MessageBoxes(*ui), 1);
    const QString text = ui->log.back().text;
    EXPECT_TRUE(text.contains(file)) << text.toStdString();
    EXPECT_TRUE(text.contains(file + ".bad")) << text.toStdString();
    EXPECT_TRUE(QFileInfo::exists(file + ".bad"));
    // The first window is destroyed before the second start, so the two never exist side by side
    // on the shared store.
    started.mainForm.reset();

    StartupResult again = StartUp(Quick());
    ASSERT_TRUE(again.mainForm);
    // The log runs on over both starts, so a total still at 1 means that the second start told
    // nothing.
    EXPECT_EQ(MessageBoxes(*ui), 1) << "told once";
}

// A set file named on the command line that cannot be opened (moved away since, or a folder) is
// told as the program starts, in its box and with the system's reason, and no set is open, where
// the program opened nothing and said nothing. The test program runs this test again in a process
// of its own, started with the file's name after its own as the program is.
TEST_F(Startup, ASetFileNamedOnTheCommandLineThatCannotBeOpenedIsTold)
{
    // These two variables carry the file and the expected reason from the parent process to the
    // child. The first also selects the branch: without it the child would take the parent's part
    // and start children in turn.
    const char *const named = "IXO_TEST_COMMAND_LINE_SET";
    const char *const reason = "IXO_TEST_COMMAND_LINE_REASON";
    if (qEnvironmentVariableIsSet(named)) {
        // Compares everything after the program name, so it holds only once GoogleTest has taken
        // its filter flag out of the arguments. A leftover flag would otherwise make the start
        // look at the wrong argument.
        ASSERT_EQ(QCoreApplication::arguments().mid(1), QStringList{qEnvironmentVariable(named)});
        const StartupResult started = StartUp(Quick());
        ASSERT_TRUE(started.mainForm) << started.error.toStdString();
        EXPECT_FALSE(started.mainForm->Mset.isOpen);
        ASSERT_EQ(MessageBoxes(*ui), 1);
        EXPECT_EQ(ui->log.back().text, QStringLiteral("Warning!\nUnable to read file!\nThe file cannot be opened: ") +
                                           qEnvironmentVariable(reason) + u'.');
        EXPECT_EQ(ui->log.back().icon, IModalUi::Warning);
        return;
    }
    // A folder with a set file's extension: the path exists, so this case fails for another reason
    // than the file that was moved away.
    const QString folder = dir.filePath(QStringLiteral("folder.ixm"));
    ASSERT_TRUE(QDir().mkpath(folder));
    const struct {
        QString file, reason;
    } cases[] = {
        {dir.filePath(QStringLiteral("moved away.ixm")), SystemReason(ENOENT)},
        {folder, QStringLiteral("Not a regular file")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.file.toStdString());
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QString::fromLatin1(named), c.file);
        env.insert(QString::fromLatin1(reason), c.reason);
        QProcess program;
        program.setProcessEnvironment(env);
        // Output and errors are merged so that the message below can show everything a failed
        // child printed.
        program.setProcessChannelMode(QProcess::MergedChannels);
        // On Linux this path names the running executable, so the child is the same test program
        // wherever it was built. The filter keeps it to this one test.
        program.start(QStringLiteral("/proc/self/exe"),
                      {QStringLiteral("--gtest_filter=Startup.ASetFileNamedOnTheCommandLineThatCannotBeOpenedIsTold"), c.file});
        ASSERT_TRUE(program.waitForFinished(-1)) << program.errorString().toStdString();
        // The exit code means something only after a normal exit, so a crash is tested for as
        // well. GoogleTest returns 0 when no test failed, which carries the child's verdict back
        // here.
        EXPECT_TRUE(program.exitStatus() == QProcess::NormalExit && program.exitCode() == 0)
            << program.readAll().toStdString();
    }
}

// Settings that cannot be saved (the configuration folder on a full, then a read-only file system)
// are told in the program's window, once for each cause and with the system's reason, while the
// program goes on; what was changed is saved once the file system has room again.
TEST_F(Startup, SettingsThatCannotBeSavedAreToldOnceForEachCause)
{
    TSmallFileSystem fs;
    if (!fs.Mounted())
        GTEST_SKIP() << fs.SkipReason().toStdString();
    const QString file = fs.FilePath(QStringLiteral("Fonexa/Ixo.reg"));
    TRegistryStore::SetRegistryFile(file);
    // Gives the store something to write, so that a file with known contents exists before the
    // file system is filled.
    Config().WriteInteger(QStringLiteral("MainOptions"), QStringLiteral("Kept"), 1);
    ASSERT_TRUE(TRegistryStore::Shared().Flush());
    QFile saved(file);
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    const QByteArray before = saved.readAll();
    saved.close();
    TRegistryStore::Shared().TakeNotices();

    StartupResult started = StartUp(Quick());
    ASSERT_TRUE(started.mainForm) << started.error.toStdString();
    // Writes out whatever the start left pending while there is still room, so the first failure
    // below comes from the change made there. The box count is taken afterwards as the baseline.
    ASSERT_TRUE(TRegistryStore::Shared().Flush());
    const int shownBefore = MessageBoxes(*ui);
    ASSERT_TRUE(fs.Fill());
    // An instrument stores its settings as default: the write fails when the burst is written.
    const auto change = [&](const QString &name, int value) {
        Config().WriteInteger(QStringLiteral("Analyzer\\Settings"), name, value);
        TRegistryStore::Shared().Flush();   // the burst is tried now, as the event loop would
        QCoreApplication::processEvents();  // the notice is shown from the window's queue
    };
    change(QStringLiteral("Averages"), 8);
    ASSERT_EQ(MessageBoxes(*ui), shownBefore + 1);
    EXPECT_EQ(ui->log.back().title, QStringLiteral("Ixo"));
    EXPECT_TRUE(ui->log.back().text.contains(SystemReason(ENOSPC))) << ui->log.back().text.toStdString();
    EXPECT_TRUE(ui->log.back().text.contains(file)) << ui->log.back().text.toStdString();
    // Both writes fail for the same cause as the first, a full file system, so neither may add a
    // box.
    change(QStringLiteral("Averages"), 16);
    change(QStringLiteral("Window"), 2);
    EXPECT_EQ(MessageBoxes(*ui), shownBefore + 1) << "told once";
    EXPECT_TRUE(started.mainForm->isVisible()) << "the program goes on";
    // The new value is read back from the store in memory although it could not reach the disk.
    EXPECT_EQ(Config().ReadInteger(QStringLiteral("Analyzer\\Settings"), QStringLiteral("Averages"), 0), 16);

    ASSERT_TRUE(fs.SetReadOnly(true));
    change(QStringLiteral("Window"), 3);
    ASSERT_EQ(MessageBoxes(*ui), shownBefore + 2) << "a new cause";
    EXPECT_TRUE(ui->log.back().text.contains(SystemReason(EROFS))) << ui->log.back().text.toStdString();
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    // The bytes were read before the start, so this also requires that the start itself changed
    // nothing in the file, besides the failed writes leaving it whole.
    EXPECT_EQ(saved.readAll(), before) << "the old file stays as it was";
    saved.close();

    // Room again: closing the window saves everything that was kept, its own placement too.
    ASSERT_TRUE(fs.SetReadOnly(false));
    fs.Unfill();
    started.mainForm->close();
    EXPECT_EQ(MessageBoxes(*ui), shownBefore + 2);
    started.mainForm.reset();
    // A second store reads the file from disk, so the values found are those saved, not those the
    // shared store holds in memory. Averages 16 and Window 3 are the last values set, both while
    // saving failed.
    TRegistryStore reread(file);
    EXPECT_EQ(reread.ReadValue(QStringLiteral("Software\\Fonexa\\Ixo\\Analyzer\\Settings"), QStringLiteral("Averages"))->dword, 16);
    EXPECT_EQ(reread.ReadValue(QStringLiteral("Software\\Fonexa\\Ixo\\Analyzer\\Settings"), QStringLiteral("Window"))->dword, 3);
    EXPECT_TRUE(reread.ReadValue(QStringLiteral("Software\\Fonexa\\Ixo\\MainWindow"), QStringLiteral("LastWidth")).has_value());
    // The shared store must not keep a path into the small file system, whose object ends with
    // this function.
    TRegistryStore::SetRegistryFile(dir.filePath(QStringLiteral("Ixo.reg")));
}

// A settings file that cannot be saved when the program closes is told before its window goes.
TEST_F(Startup, SettingsThatCannotBeSavedAtCloseAreTold)
{
    TSmallFileSystem fs;
    if (!fs.Mounted())
        GTEST_SKIP() << fs.SkipReason().toStdString();
    TRegistryStore::SetRegistryFile(fs.FilePath(QStringLiteral("Fonexa/Ixo.reg")));
    StartupResult started = StartUp(Quick());
    ASSERT_TRUE(started.mainForm) << started.error.toStdString();
    // Nothing from the start is left pending, so the box counted below belongs to closing.
    ASSERT_TRUE(TRegistryStore::Shared().Flush());
    const int shownBefore = MessageBoxes(*ui);
    ASSERT_TRUE(fs.SetReadOnly(true));
    started.mainForm->close();
    // No events are processed after close(), so the box must have been shown during the call and
    // not from a queue that a closing program might no longer serve.
    ASSERT_EQ(MessageBoxes(*ui), shownBefore + 1);
    EXPECT_TRUE(ui->log.back().text.contains(SystemReason(EROFS))) << ui->log.back().text.toStdString();
    started.mainForm.reset();
    // What could not be saved lands before the file system goes.
    ASSERT_TRUE(fs.SetReadOnly(false));
    TRegistryStore::SetRegistryFile(dir.filePath(QStringLiteral("Ixo.reg")));
}

} // namespace
