// The graph export dialog: the picture, its destinations and the file it writes.
#include "Frameworktesthelpers.h"
#include "framework/Exportgraph_frm.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QImageReader>
#include <QKeyEvent>
#include <QtEndian>

namespace {

// Paints its plot as a red frame on blue and records how it was asked to.
class TPaintingInstrument : public TTestInstrument {
public:
    using TTestInstrument::TTestInstrument;
    // The arguments are recorded before painting, so tests can check the size and colour mode
    // asked for. The second fill covers just rows 0 to 3 over the full width, which makes a pixel
    // in row 0 red in colour mode and black in black and white, distinct from the background below
    // it.
    void PaintToCanvas(QPainter *canvas, int width, int height, bool blackAndWhite) override
    {
        calls.push_back({width, height, blackAndWhite});
        canvas->fillRect(0, 0, width, height, blackAndWhite ? Qt::white : Qt::blue);
        canvas->fillRect(0, 0, width, 4, blackAndWhite ? Qt::black : Qt::red);
    }
    struct Call {
        int width, height;
        bool blackAndWhite;
    };
    // Holds one entry per paint request, in order. Its size also tells a test whether an export
    // took place at all.
    std::vector<Call> calls;
};

class ExportGraphTest : public FrameworkTest {
protected:
    // The order matters: the instrument is given the address of set, and the dialog is given a raw
    // pointer to the instrument, so each must exist before the next is built.
    void SetUp() override
    {
        FrameworkTest::SetUp();
        form =
            std::make_unique<TPaintingInstrument>(nullptr, nullptr, 3, 0, QStringLiteral("Analyzer1"), &set);
        dialog = std::make_unique<TExportGraphForm>(form.get());
    }
    // Undoes SetUp in reverse. The dialog goes first because it was built on a raw pointer to the
    // instrument, and both go before the base fixture takes down its own state.
    void TearDown() override
    {
        dialog.reset();
        form.reset();
        FrameworkTest::TearDown();
    }
    QString Path(const QString &name) const { return dir.filePath(name); }
    // Counts the save dialogs logged since the log was last cleared. Message boxes land in the
    // same log and are left out here, so tests that expect a question or an error check the log
    // size as well.
    int SaveDialogs() const
    {
        int n = 0;
        for (const auto &call : ui->log)
            n += call.kind == TScriptedModalUi::Kind::SaveFileName;
        return n;
    }

    // Declared before the two pointers so that it is destroyed after them; the instrument was
    // constructed with its address.
    mset set;
    std::unique_ptr<TPaintingInstrument> form;
    std::unique_ptr<TExportGraphForm> dialog;
};

}  // namespace

// Checks the naming rules without a dialog. An extension that names a picture type wins over the
// picked type and the name stays as typed: graph.JPG with Png picked gives Jpeg and keeps .JPG.
// Other endings count as part of the name, so "run 1.5" with Png becomes "run 1.5.png" and
// graph.txt with Bitmap24 becomes graph.txt.bmp.
TEST(ExportGraphNames, TheNameSaysTheTypeElseTheListDoes)
{
    using F = TExportGraphForm;
    struct Case {
        const char *chosen;
        F::FileType picked;
        F::FileType type;
        const char *final;
    };
    const Case cases[] = {
        {"/t/graph", F::Jpeg, F::Jpeg, "/t/graph.jpeg"},
        {"/t/graph.png", F::Jpeg, F::Png, "/t/graph.png"},
        {"/t/graph.PNG", F::Bitmap24, F::Png, "/t/graph.PNG"},
        {"/t/graph", F::Png, F::Png, "/t/graph.png"},
        {"/t/graph.jpeg", F::Png, F::Jpeg, "/t/graph.jpeg"},
        {"/t/graph.JPG", F::Png, F::Jpeg, "/t/graph.JPG"},
        {"/t/graph.bmp", F::Jpeg, F::Bitmap24, "/t/graph.bmp"},
        {"/t/graph", F::Bitmap24, F::Bitmap24, "/t/graph.bmp"},
        {"/t/graph.txt", F::Bitmap24, F::Bitmap24, "/t/graph.txt.bmp"},
        {"/t/run 1.5", F::Png, F::Png, "/t/run 1.5.png"},
        {"/t.d/graph", F::Png, F::Png, "/t.d/graph.png"},
    };
    for (const Case &c : cases) {
        const QString chosen = QString::fromLatin1(c.chosen);
        // The type has to be settled first, because the extension that FinalFileName may append
        // depends on it.
        const F::FileType type = F::ChosenType(chosen, c.picked);
        EXPECT_EQ(type, c.type) << c.chosen;
        EXPECT_EQ(F::FinalFileName(chosen, type), QString::fromLatin1(c.final)) << c.chosen;
    }
}

// The remaining tests build on this starting state: one that leaves the boxes alone exports to a
// file, at 640x480 and in colour.
TEST_F(ExportGraphTest, DialogOffersTheSizesAndDestinations)
{
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Export graph"));
    ASSERT_EQ(dialog->ComboBox4->count(), 4);
    EXPECT_EQ(dialog->ComboBox4->itemText(0), QStringLiteral("640x480"));
    EXPECT_EQ(dialog->ComboBox4->itemText(3), QStringLiteral("2048x1536"));
    EXPECT_EQ(dialog->ComboBox4->currentIndex(), 0);
    EXPECT_EQ(dialog->ComboBox1->currentText(), QStringLiteral("File"));
    EXPECT_FALSE(dialog->CheckBox1->isChecked());
}

TEST_F(ExportGraphTest, EachFormatIsWrittenDecodableAtTheChosenSize)
{
    form->Title = QStringLiteral("Tests/Run 1");
    struct Case {
        int size;
        TExportGraphForm::FileType type;
        QString answer, written;
        QByteArray format;
    };
    const Case cases[] = {
        {0, TExportGraphForm::Jpeg, Path("graph"), Path("graph.jpeg"), "jpeg"},
        {1, TExportGraphForm::Png, Path("graph.png"), Path("graph.png"), "png"},
        {3, TExportGraphForm::Bitmap24, Path("graph.bmp"), Path("graph.bmp"), "bmp"},
    };
    for (const Case &c : cases) {
        dialog->ComboBox4->setCurrentIndex(c.size);
        // The answers are scripted before the click because btn_OkClick asks for the file name
        // while it runs. The same dialog is confirmed once per case, so it has to stay usable
        // after being accepted.
        ui->saveFileAnswers = {c.answer};
        ui->saveFilterAnswers = {c.type};
        dialog->btn_OkClick();
        EXPECT_EQ(dialog->result(), QDialog::Accepted);
        QImageReader reader(c.written);
        EXPECT_EQ(reader.format(), c.format) << c.written.toStdString();
        const QImage image = reader.read();
        EXPECT_EQ(image.size(), TExportGraphForm::Sizes[std::size_t(c.size)]);
        // Row 0 lies in the red strip the instrument paints. JPEG is lossy, so red is tested
        // against a threshold and not for exactly 255.
        EXPECT_EQ(QColor(image.pixel(image.width() / 2, 0)).red() > 200, true);  // the instrument painted it
    }
    EXPECT_EQ(ui->log.front().text, QStringLiteral("Run 1"));  // the title, without its folder
    // One paint per confirmed export. Index 2 is the bitmap case, which picked size entry 3, hence
    // the width of 2048.
    ASSERT_EQ(form->calls.size(), 3u);
    EXPECT_EQ(form->calls[2].width, 2048);
    EXPECT_FALSE(form->calls[2].blackAndWhite);

    QFile bmp(Path("graph.bmp"));
    ASSERT_TRUE(bmp.open(QIODevice::ReadOnly));
    // A bitmap starts with a 14-byte file header, and the colour depth sits 14 bytes into the info
    // header after it. That puts the two-byte little-endian value at offset 28, so 30 bytes are
    // just enough.
    const QByteArray header = bmp.read(30);
    EXPECT_EQ(header.left(2), QByteArray("BM"));
    EXPECT_EQ(qFromLittleEndian<quint16>(header.constData() + 28), 24);  // bits per pixel
}

TEST_F(ExportGraphTest, TheNameDecidesTheDataWhenItSaysATypeAndTheListOtherwise)
{
    struct Case {
        int type;  // -1: left as the dialog offers it
        QString answer, written;
        QByteArray format;
    };
    const Case cases[] = {
        {-1, Path("default"), Path("default.jpeg"), "jpeg"},
        {-1, Path("graph1.png"), Path("graph1.png"), "png"},
        {TExportGraphForm::Jpeg, Path("a.png"), Path("a.png"), "png"},
        {TExportGraphForm::Png, Path("b.jpeg"), Path("b.jpeg"), "jpeg"},
        {TExportGraphForm::Png, Path("c"), Path("c.png"), "png"},
        {TExportGraphForm::Bitmap24, Path("d.txt"), Path("d.txt.bmp"), "bmp"},
        {TExportGraphForm::Png, Path("e.BMP"), Path("e.BMP"), "bmp"},
    };
    for (const Case &c : cases) {
        // Without this, entries of earlier rounds would remain, and both the count of save dialogs
        // and log[0] would refer to the wrong round.
        ui->log.clear();
        ui->saveFileAnswers = {c.answer};
        if (c.type >= 0)
            ui->saveFilterAnswers = {c.type};
        dialog->btn_OkClick();
        EXPECT_EQ(dialog->result(), QDialog::Accepted) << c.answer.toStdString();
        ASSERT_EQ(SaveDialogs(), 1);
        // With no filter scripted, the logged one is what the dialog offered, Jpeg. The rows with
        // -1 come first, before a round has picked another type.
        EXPECT_EQ(ui->log[0].filter, c.type >= 0 ? c.type : int(TExportGraphForm::Jpeg));
        EXPECT_EQ(QImageReader(c.written).format(), c.format) << c.written.toStdString();
    }
    // Only the names above were written.
    QStringList written = QDir(dir.path()).entryList(QDir::Files, QDir::Name);
    // The complete listing also catches stray files, such as d.txt beside d.txt.bmp, or a second
    // extension added to graph1.png.
    EXPECT_EQ(written, QStringList({"a.png", "b.jpeg", "c.png", "d.txt.bmp", "default.jpeg", "e.BMP",
                                    "graph1.png"}));
}

TEST_F(ExportGraphTest, ClipboardAndBlackAndWhite)
{
    // Entry 1 is the clipboard, so no file name is asked for and no answer needs scripting. Size
    // entry 1 is 800x600.
    dialog->ComboBox1->setCurrentIndex(1);
    dialog->ComboBox4->setCurrentIndex(1);
    dialog->CheckBox1->setChecked(true);
    dialog->btn_OkClick();
    EXPECT_EQ(SaveDialogs(), 0);
    EXPECT_EQ(ui->clipboardImage.size(), QSize(800, 600));
    EXPECT_EQ(ui->clipboardImage.depth(), 24);
    ASSERT_EQ(form->calls.size(), 1u);
    EXPECT_TRUE(form->calls[0].blackAndWhite);
    EXPECT_EQ(dialog->result(), QDialog::Accepted);
}

TEST_F(ExportGraphTest, NoTitleNoSuggestionAndCancelWritesNothing)
{
    form->Title.clear();
    // A null name stands for a save dialog that was cancelled.
    ui->saveFileAnswers = {QString()};
    dialog->btn_OkClick();
    ASSERT_EQ(SaveDialogs(), 1);
    EXPECT_TRUE(ui->log.front().text.isEmpty());
    EXPECT_EQ(dialog->result(), QDialog::Rejected);
    EXPECT_TRUE(QDir(dir.path()).entryList(QDir::Files).filter(QStringLiteral("graph")).isEmpty());
}

TEST_F(ExportGraphTest, TheReplaceQuestionCoversTheNameWithItsExtension)
{
    QFile old(Path("graph.jpeg"));
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("old");
    old.close();

    ui->saveFileAnswers = {Path("graph")};
    ui->messageBoxAnswers = {IModalUi::No};
    dialog->btn_OkClick();
    ASSERT_EQ(ui->log.size(), 2u);
    EXPECT_EQ(ui->log[1].kind, TScriptedModalUi::Kind::MessageBox);
    // The answer was plain "graph". The question naming graph.jpeg shows that the extension is
    // added before the check for an existing file.
    EXPECT_TRUE(ui->log[1].text.startsWith(QStringLiteral("graph.jpeg already exists.")));
    EXPECT_EQ(dialog->result(), 0);  // still open
    QFile kept(Path("graph.jpeg"));
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), QByteArray("old"));
    kept.close();

    ui->saveFileAnswers = {Path("graph")};
    ui->messageBoxAnswers = {IModalUi::Yes};
    dialog->btn_OkClick();
    EXPECT_EQ(dialog->result(), QDialog::Accepted);
    // The file held the text "old" until now, so finding a JPEG in it proves that Yes replaced the
    // content.
    EXPECT_EQ(QImageReader(Path("graph.jpeg")).format(), QByteArray("jpeg"));

    // The extension the chosen type adds is part of the name asked about.
    ui->log.clear();
    ui->saveFileAnswers = {Path("graph.txt")};
    ui->saveFilterAnswers = {TExportGraphForm::Png};
    dialog->btn_OkClick();
    EXPECT_EQ(ui->log.size(), 1u);  // graph.txt.png does not exist yet: nothing to ask
    EXPECT_EQ(QImageReader(Path("graph.txt.png")).format(), QByteArray("png"));

    // The previous click wrote graph.txt.png, so the same answers now lead to a replace question.
    // The log therefore holds two entries, the save dialog and the message box.
    ui->log.clear();
    ui->saveFileAnswers = {Path("graph.txt")};
    ui->saveFilterAnswers = {TExportGraphForm::Png};
    ui->messageBoxAnswers = {IModalUi::No};
    dialog->btn_OkClick();
    ASSERT_EQ(ui->log.size(), 2u);
    EXPECT_TRUE(ui->log[1].text.startsWith(QStringLiteral("graph.txt.png already exists.")));
}

TEST_F(ExportGraphTest, AFailedSaveSaysWhyAndKeepsTheDialogOpen)
{
    ui->saveFileAnswers = {Path("no/such/folder/graph.png")};
    dialog->btn_OkClick();
    // The save dialog comes first, then the error box. No replace question comes between them,
    // since a file in a missing folder cannot exist.
    ASSERT_EQ(ui->log.size(), 2u);
    EXPECT_EQ(ui->log[1].kind, TScriptedModalUi::Kind::MessageBox);
    EXPECT_EQ(ui->log[1].icon, IModalUi::Error);
    EXPECT_EQ(dialog->result(), 0);
}

TEST_F(ExportGraphTest, CtrlEnterConfirmsEscapeCancels)
{
    // With the clipboard as destination, confirming needs no scripted file name, and the number of
    // paints shows which key triggered the export.
    dialog->ComboBox1->setCurrentIndex(1);
    QKeyEvent plainEnter(QEvent::KeyRelease, Qt::Key_Return, Qt::NoModifier);
    QApplication::sendEvent(dialog.get(), &plainEnter);
    EXPECT_TRUE(form->calls.empty());
    QKeyEvent ctrlEnter(QEvent::KeyRelease, Qt::Key_Return, Qt::ControlModifier);
    QApplication::sendEvent(dialog->ComboBox4, &ctrlEnter);  // the dialog sees its controls' keys first
    EXPECT_EQ(form->calls.size(), 1u);
    EXPECT_EQ(dialog->result(), QDialog::Accepted);

    // The first dialog has already been accepted, so Escape is tried on a fresh one over the same
    // instrument.
    TExportGraphForm other(form.get());
    QKeyEvent escape(QEvent::KeyRelease, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(&other, &escape);
    EXPECT_EQ(other.result(), QDialog::Rejected);
}
