// What the program restores from files it did not write in this run: a pipe named as a set is refused
// at once, and stored window sizes beyond any screen are cut to the workspace.
#include "Apptesthelpers.h"
#include "Instrumenttesthelpers.h"
#include "app/Ixo_frm.h"
#include "app/Setfile.h"
#include "framework/Baseixoinstr_frm.h"
#include "instruments/Instrumentwindow.h"
#include "platform/Fifotesthelpers.h"
#include "settings/Config.h"

#include <QAction>
#include <QMdiSubWindow>

namespace {

class UntrustedFiles : public FrameTest
{
};

TEST_F(UntrustedFiles, APipeNamedAsASetIsRefusedAtOnce)
{
    const QString fifo = dir.filePath(QStringLiteral("pipe.ixm"));
    ASSERT_TRUE(MakeFifo(fifo));
    ui->openFileAnswers = {fifo};
    // Opening a FIFO for reading normally blocks until something opens it for writing, and nothing
    // here does. A plain blocking open would hang inside this call and never reach the message
    // checked below.
    ExpectReturnsWithoutWriter(fifo, [&] { Trigger("actOpen"); });
    EXPECT_EQ(LastCall().text,
              QStringLiteral("Warning!\nUnable to read file!\nThe file cannot be opened: Not a regular file."));
    EXPECT_TRUE(frame->InstrumentWindows().isEmpty());
}

TEST_F(UntrustedFiles, WindowSizesOfASetAreCutToTheWorkspace)
{
    // A set that decodes well serves as the template, so that the placement changed below is what
    // the test is about.
    QFile seed(QStringLiteral(IXO_TEST_DATA_DIR "/golden.ixm"));
    ASSERT_TRUE(seed.open(QIODevice::ReadOnly));
    auto decoded = Decode(seed.readAll());
    ASSERT_TRUE(std::holds_alternative<SetFile>(decoded));
    SetFile set = std::get<SetFile>(decoded);
    ASSERT_EQ(set.instruments.front().Kind(), 3);  // an analyzer, whose plot follows its size
    set.instruments.resize(1);
    SetInstrument &record = set.instruments.front();
    record.WindowState = 0;
    // The width fits and must come back as 800, while the height must be cut: each side is limited
    // on its own.
    record.Width = 800;
    record.Height = 200000;
    // This is the largest 32-bit int, so adding any positive width to it overflows.
    record.Left = 2147483647;
    record.Top = -2147483647;
    const QString file = dir.filePath(QStringLiteral("tall.ixm"));
    ASSERT_TRUE(WriteSetFile(file, set));

    ui->openFileAnswers = {file};
    Trigger("actOpen");
    const QList<TBaseIxoInstrumentForm *> windows = frame->InstrumentWindows();
    ASSERT_EQ(windows.size(), 1);
    // The form sits inside an MDI subwindow, which holds the position and outer size, so the
    // parent is measured.
    const QWidget *window = windows.front()->parentWidget();
    ASSERT_TRUE(qobject_cast<const QMdiSubWindow *>(window));
    const QSize workspace = WorkspaceSize();
    EXPECT_LE(window->height(), workspace.height());
    EXPECT_EQ(window->width(), 800);
    EXPECT_LE(window->x(), 32767);
    // The plot image is allocated apart from the window, so a cut window alone does not prove it
    // small: 800 by 200000 pixels would be 160 million.
    const QImage &plot = windows.front()->plotBuffers.displayBitmap;
    EXPECT_LE(plot.height(), workspace.height());
}

TEST_F(UntrustedFiles, StoredPlacementsAreCutToTheWorkspace)
{
    const Config config;
    // 16777215 is the largest widget size Qt accepts, so Qt itself would not reduce this width.
    config.WriteInteger(QStringLiteral("MainWindow"), QStringLiteral("LastWidth"), 16777215);
    config.WriteInteger(QStringLiteral("MainWindow"), QStringLiteral("LastHeight"), 200000);
    config.WriteInteger(QStringLiteral("MainWindow"), QStringLiteral("LastLeft"), 2147483647);
    config.WriteInteger(QStringLiteral("Analyzer"), QStringLiteral("LastWidth"), 16777215);
    config.WriteInteger(QStringLiteral("Analyzer"), QStringLiteral("LastHeight"), 200000);
    // A second main window is needed, because the fixture's frame was made before these values
    // were stored.
    TIxoForm restored(nullptr, WriteFile(QStringLiteral("program2"), MakeElf().bytes));
    EXPECT_EQ(restored.size(), WorkspaceSize());

    rui->inputAnswers.push_back(QStringLiteral("Tall"));
    Trigger("actAnalyzerNarrowband");
    const QList<TBaseIxoInstrumentForm *> windows = frame->InstrumentWindows();
    ASSERT_EQ(windows.size(), 1);
    const QSize size = windows.front()->parentWidget()->size();
    EXPECT_LE(size.width(), WorkspaceSize().width());
    EXPECT_LE(size.height(), WorkspaceSize().height());
}

} // namespace
