#include "Apptesthelpers.h"
#include "Ixoversion.h"
#include "app/About_frm.h"
#include "app/Ixo_frm.h"
#include "app/Startup.h"

#include <QAction>
#include <QApplication>
#include <QDockWidget>
#include <QFileInfo>
#include <QLabel>
#include <QTest>

namespace {

class Startup : public AppTest
{
protected:
    StartupOptions Quick()
    {
        StartupOptions options;
        options.resourcePauseMs = 0;
        options.startingPauseMs = 0;
        options.programFile = WriteFile(QStringLiteral("program"), MakeElf().bytes);
        return options;
    }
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
    ASSERT_TRUE(QFileInfo::exists(QCoreApplication::applicationDirPath() + QStringLiteral("/glyphlib.so")))
        << "the resource library is built beside the test program";
    const StartupResult started = StartUp(Quick());
    ASSERT_TRUE(started.mainForm) << started.error.toStdString();
    const QStringList expected = {
        "Loading resources         ", "Loading resources .       ", "Loading resources . .     ",
        "Loading resources . . .   ", "Loading resources . . . . ", "S t a r t i n g . . .",
    };
    EXPECT_EQ(started.splashTexts, expected);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(started.splashTexts[i].size(), 26);

    const TIxoForm &form = *started.mainForm;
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
    EXPECT_TRUE(ui->log.empty());
}

TEST_F(Startup, WithoutTheResourceLibraryOnlyTheErrorShows)
{
    StartupOptions options = Quick();
    options.libraryFile = dir.filePath(QStringLiteral("glyphlib.so"));
    const StartupResult started = StartUp(options);
    EXPECT_FALSE(started.mainForm);
    EXPECT_EQ(started.error, QStringLiteral("Unable to load: ") + options.libraryFile);
    EXPECT_EQ(started.splashTexts, QStringList{QStringLiteral("Loading resources         ")});
    ASSERT_EQ(ui->log.size(), 1u);
    EXPECT_EQ(ui->log[0].title, QStringLiteral("Ixo"));
    EXPECT_EQ(ui->log[0].text, started.error);
    EXPECT_EQ(ui->log[0].icon, IModalUi::Error);
    EXPECT_EQ(VisibleWindows(), 0) << "no main window, no splash";
}

class About : public AppTest
{
};

TEST_F(About, ShowsTheVersionOfTheProgramFile)
{
    EXPECT_EQ(TAboutForm(nullptr, WriteFile(QStringLiteral("p"), MakeElf().bytes)).VersionLine(),
              QStringLiteral("Version 2.4.6 build 135"));
    EXPECT_EQ(TAboutForm(nullptr, WriteFile(QStringLiteral("plain"), "no version here")).VersionLine(),
              QStringLiteral("Version 0.0.0 build 0"));

    const QString program = QCoreApplication::applicationDirPath() + QStringLiteral("/Ixo");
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
    about.SetStatusText(QStringLiteral("S t a r t i n g . . ."));
    EXPECT_TRUE(about.StatusVisible());
    EXPECT_EQ(about.size(), QSize(530, 295));
    EXPECT_FALSE(TAboutForm(nullptr, QString(), dir.filePath(QStringLiteral("glyphlib.so"))).HasPicture());
}

TEST_F(About, EscapeOrAClickClosesTheWebAddressOpensTheBrowser)
{
    TAboutForm about(nullptr);
    about.show();
    QTest::keyClick(&about, Qt::Key_Escape);
    EXPECT_FALSE(about.isVisible());

    about.show();
    QTest::mouseClick(about.findChild<QLabel *>(QStringLiteral("Label5")), Qt::LeftButton);
    EXPECT_TRUE(about.isVisible());
    ASSERT_EQ(ui->log.size(), 1u);
    EXPECT_EQ(ui->log[0].kind, TScriptedModalUi::Kind::OpenUrl);
    EXPECT_EQ(ui->log[0].text, QStringLiteral("https://www.example.com"));

    for (const char *name : {"Image1", "Label1", "Label2", "Label3"}) {
        about.show();
        QTest::mouseClick(about.findChild<QWidget *>(QString::fromLatin1(name)), Qt::LeftButton);
        EXPECT_FALSE(about.isVisible()) << name;
    }
    about.show();
    QTest::mouseClick(&about, Qt::LeftButton, {}, QPoint(525, 3));
    EXPECT_FALSE(about.isVisible()) << "the form itself";
}

int MessageBoxes(const TScriptedModalUi &ui)
{
    return int(std::count_if(ui.log.begin(), ui.log.end(),
                             [](const auto &call) { return call.kind == TScriptedModalUi::Kind::MessageBox; }));
}

TEST_F(Startup, ADamagedSettingsFileIsToldOnceWithItsCopysName)
{
    TRegistryStore::Shared().TakeNotices();  // whatever earlier tests left
    const QString file = TRegistryStore::RegistryFile();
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
    started.mainForm.reset();

    StartupResult again = StartUp(Quick());
    ASSERT_TRUE(again.mainForm);
    EXPECT_EQ(MessageBoxes(*ui), 1) << "told once";
}

} // namespace
