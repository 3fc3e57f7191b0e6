// The import/export dialog: format commands, the type rule, checks before a run, and export and
// import through the scripted modal UI.
#include "Frameworktesthelpers.h"

#include "framework/Formats.h"
#include "framework/Impexp_frm.h"
#include "framework/Memdata.h"
#include "framework/Textedit_frm.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

namespace {

// Stands in for a real instrument window and counts Redraw calls instead of drawing. Other code
// sees an ordinary TBaseIxoInstrumentForm, so the import test can check that one import leads to
// exactly one redraw.
class TRedrawnInstrument : public TBaseIxoInstrumentForm {
public:
    using TBaseIxoInstrumentForm::TBaseIxoInstrumentForm;
    void Redraw() override { ++redraws; }
    int redraws = 0;
};

// Gives a test an empty formats file, a fake main frame and an instrument with a short known
// trace. A test queues its answers in ui, calls the dialog's handlers directly and then reads
// ui->log, ui->clipboardText or the files in dir. Answers are taken in the order they were queued,
// so a test must queue them in the order the dialog will ask.
class ImportExportDialog : public FrameworkTest {
protected:
    void SetUp() override
    {
        FrameworkTest::SetUp();
        // A user who has no format of his own: the dialog opens with nothing chosen.
        QString error;
        // Any earlier file has to go before PrepareFormatsFile runs, because the tests that follow
        // count formats and expect to start from none. The ASSERT makes a failure here stop the
        // test before its body runs.
        QFile::remove(FormatsFilePath());
        ASSERT_TRUE(PrepareFormatsFile(FormatsFilePath(), QString(), error)) << error.toStdString();
        frame = std::make_unique<TFakeMainFrame>();
        instrument = new TRedrawnInstrument(frame.get(), nullptr, 3, 0, QStringLiteral("Analyzer1"), &set);
        instrument->canMemory = true;
        auto data = instrument->Data();
        data->traceX = {100.0f, 200.0f, 300.0f};
        // The third value is there for rounding: -0.0001 to three decimals must be written as
        // "0.000", without a minus sign.
        data->traceA = {-1.0f, -2.5f, -0.0001f};
        data->traceB = {45.0f, 90.0f, 180.0f};
        // This is the index of the last point, not the number of points: 2 goes with the three
        // values above, and the exports below write three lines.
        data->traceCount = 2;
    }
    // The instrument was built with a pointer to the frame, so it is deleted while the frame still
    // exists. If SetUp stopped early the pointer is still null, and deleting null does nothing.
    void TearDown() override
    {
        delete instrument;
        frame.reset();
        FrameworkTest::TearDown();
    }

    // Shows the dialog without running a modal loop, so the test keeps control and can call
    // handlers in between. Visibility then tells the outcome: a run that finishes hides the form,
    // a refused one may leave it open. With overlay left at 0, an export takes the instrument's
    // traces.
    std::unique_ptr<TImportExportForm> Dialog(int mode, HWND overlay = 0)
    {
        auto form = std::make_unique<TImportExportForm>(instrument, instrument, overlay, mode);
        form->show();
        return form;
    }

    // Sets all three boxes every time, unticked ones included, so nothing a loaded format ticked
    // is left over. The order is X, Ya, Yb, the order of the columns in the exported line.
    static void Columns(TImportExportForm &form, bool x, bool ya, bool yb)
    {
        form.CheckBox2->setChecked(x);
        form.CheckBox3->setChecked(ya);
        form.CheckBox4->setChecked(yb);
    }

    // Counts the WM_SET_MODIFIED messages with lParam 1 that reached the fake frame. The whole &&
    // expression is added as 0 or 1, since += binds more loosely than &&.
    int Modified() const
    {
        int n = 0;
        for (const TReceived &r : frame->received)
            n += r.message == WM_SET_MODIFIED && r.lParam == 1;
        return n;
    }

    // Picks the message box texts out of the log in the order they were shown, leaving out file
    // dialogs and input prompts. Callers use back() on the result, which needs at least one
    // message to have been shown.
    std::vector<QString> Messages() const
    {
        std::vector<QString> texts;
        for (const auto &call : ui->log)
            if (call.kind == TScriptedModalUi::Kind::MessageBox)
                texts.push_back(call.text);
        return texts;
    }

    // The instrument holds the address of this member, so it must outlive the instrument. It does,
    // because TearDown deletes the instrument before the fixture itself is destroyed.
    mset set;
    std::unique_ptr<TFakeMainFrame> frame;
    // Owned by the fixture through a raw pointer and deleted in TearDown. The dialogs in the tests
    // are local variables, so they are gone before that happens.
    TRedrawnInstrument *instrument = nullptr;
};

TEST_F(ImportExportDialog, FreshInstallationAndTheTypeRule)
{
    // Takes away the empty file that SetUp prepared, so that opening the dialog has to create it.
    // The three formats expected below show that it was filled this time.
    QFile::remove(FormatsFilePath());
    auto form = Dialog(TImportExportForm::ModeExport);
    ASSERT_TRUE(form->IsUsable());
    EXPECT_TRUE(QFile::exists(FormatsFilePath()));
    // The formats shipped beside the program, the first shown: every column ticked, ready for Ok.
    ASSERT_EQ(form->ComboBox3->count(), 3);
    EXPECT_EQ(form->ComboBox3->currentText(), QStringLiteral("CSV (comma-separated)"));
    EXPECT_TRUE(form->CheckBox2->isChecked() && form->CheckBox3->isChecked() && form->CheckBox4->isChecked());
    EXPECT_EQ(form->ComboBox2->currentText(), QStringLiteral("Comma ( , )"));
    EXPECT_EQ(form->ComboBox1->currentText(), QStringLiteral("Full stop (.)"));
    EXPECT_EQ(form->Edit6->text(), QStringLiteral("csv"));
    EXPECT_TRUE(form->ComboBox5->isEnabled());
    EXPECT_FALSE(form->Panel3->isVisible());
    EXPECT_TRUE(form->Button7->isEnabled());

    // Index 0 of ComboBox4 means separated fields and index 1 fixed widths. Changing the type
    // clears and disables the edits of the type being left: the "2" in Edit4 goes on the way to
    // fixed widths, and the "10" in Edit1 goes on the way back.
    form->Edit4->setText(QStringLiteral("2"));
    form->ComboBox4->setCurrentIndex(1);
    EXPECT_EQ(form->Edit4->text(), QString());
    EXPECT_FALSE(form->Edit4->isEnabled());
    EXPECT_FALSE(form->ComboBox2->isEnabled());
    EXPECT_TRUE(form->Edit1->isEnabled());
    form->Edit1->setText(QStringLiteral("10"));
    form->ComboBox4->setCurrentIndex(0);
    EXPECT_EQ(form->Edit1->text(), QString());
    EXPECT_FALSE(form->Edit1->isEnabled());
    EXPECT_TRUE(form->Edit4->isEnabled());

    // The button toggles the details panel. The panel starts hidden here, so two clicks bring it
    // back to where it was.
    form->Button8Click();
    EXPECT_TRUE(form->Panel3->isVisible());
    form->Button8Click();
    EXPECT_FALSE(form->Panel3->isVisible());

    // ComboBox5 chooses between file and clipboard for an export, and it is disabled for an
    // import. The temporary dialog lives until the end of this statement, long enough for the
    // check.
    EXPECT_FALSE(Dialog(TImportExportForm::ModeImport)->ComboBox5->isEnabled());
}

TEST_F(ImportExportDialog, FormatCommands)
{
    auto form = Dialog(TImportExportForm::ModeExport);
    // Save refuses an empty name.
    form->Button3Click();
    EXPECT_EQ(Messages().back(), QStringLiteral("Warning!\nchoose a format, or create one with New"));
    QStringList names;
    QString error;
    // Looks at the file rather than the combo box, because a refused Save must not leave a
    // nameless format on disk.
    ASSERT_TRUE(LoadFormatNames(FormatsFilePath(), names, error));
    EXPECT_TRUE(names.isEmpty());

    // New saves at once, selects the format and shows the details.
    form->Edit6->setText(QStringLiteral("csv"));
    // One answer is used up per click: a name, then std::nullopt for a cancelled prompt, then an
    // empty string for a prompt confirmed with nothing typed. The last two must add nothing, so
    // the count stays at 1.
    ui->inputAnswers = {QStringLiteral("Csv"), std::nullopt, QString()};
    form->Button5Click();
    EXPECT_EQ(form->ComboBox3->currentText(), QStringLiteral("Csv"));
    EXPECT_TRUE(form->Panel3->isVisible());
    form->Button5Click();  // cancelled
    form->Button5Click();  // empty answer
    EXPECT_EQ(form->ComboBox3->count(), 1);

    // New with an existing name asks; Cancel keeps the stored format, Ok replaces it.
    form->Edit6->setText(QStringLiteral("txt"));
    // Both clicks on New give the name that is already taken, and each then uses one message box
    // answer. The extension shows which version is on disk: still "csv" after Cancel, "txt" after
    // Ok. The count of 1 shows that the format was replaced and not added a second time.
    ui->inputAnswers = {QStringLiteral("Csv"), QStringLiteral("Csv")};
    ui->messageBoxAnswers = {IModalUi::Cancel, IModalUi::Ok};
    form->Button5Click();
    TFormatSettings stored;
    ASSERT_TRUE(LoadFormat(FormatsFilePath(), QStringLiteral("Csv"), stored, error));
    EXPECT_EQ(stored.extension, QStringLiteral("csv"));
    form->Button5Click();
    ASSERT_TRUE(LoadFormat(FormatsFilePath(), QStringLiteral("Csv"), stored, error));
    EXPECT_EQ(stored.extension, QStringLiteral("txt"));
    EXPECT_EQ(form->ComboBox3->count(), 1);

    // Rename, then load another format by choosing it.
    ui->inputAnswers = {QStringLiteral("Text")};
    form->Button6Click();
    EXPECT_EQ(form->ComboBox3->currentText(), QStringLiteral("Text"));
    form->Edit6->setText(QStringLiteral("dat"));
    ui->inputAnswers = {QStringLiteral("Dat")};
    form->Button5Click();
    form->ComboBox3->setCurrentIndex(0);
    // The index was set from code and not picked by a user, so the handler is called directly.
    // Edit6 held "dat" from the format just saved, and its change to "txt" proves that Text was
    // loaded.
    form->ComboBox3Change();
    EXPECT_EQ(form->Edit6->text(), QStringLiteral("txt"));

    // Delete asks; afterwards nothing is selected and the controls keep their settings.
    ui->messageBoxAnswers = {IModalUi::Cancel, IModalUi::Ok};
    // The first click uses Cancel and both formats stay; the second uses Ok and removes Text.
    form->Button4Click();
    EXPECT_EQ(form->ComboBox3->count(), 2);
    form->Button4Click();
    EXPECT_EQ(ui->log.back().text, QStringLiteral("Are you sure you want to delete Text format?"));
    ASSERT_EQ(form->ComboBox3->count(), 1);
    EXPECT_EQ(form->ComboBox3->itemText(0), QStringLiteral("Dat"));
    // Dat is still in the list but must not become the selected format by itself: the controls
    // keep the deleted format's "txt", which is not what Dat has stored.
    EXPECT_EQ(form->ComboBox3->currentIndex(), -1);
    EXPECT_EQ(form->Edit6->text(), QStringLiteral("txt"));

    // A new dialog opens on the first format.
    auto second = Dialog(TImportExportForm::ModeExport);
    EXPECT_EQ(second->ComboBox3->currentText(), QStringLiteral("Dat"));
    EXPECT_EQ(second->Edit6->text(), QStringLiteral("dat"));
}

TEST_F(ImportExportDialog, HeaderButtonEditsTheHeaderTextOfTheFormat)
{
    auto form = Dialog(TImportExportForm::ModeExport);
    ui->inputAnswers = {QStringLiteral("Csv")};
    form->Button5Click();
    ASSERT_EQ(form->ComboBox3->currentText(), QStringLiteral("Csv"));
    form->RichEdit1->setPlainText(QStringLiteral("old header"));

    // Edits the text in the editor once it is up and closes it with Ok or Cancel.
    struct Seen {
        QString caption, text;
        bool modal = false;
    };
    // Button7->click() does not return until the modal editor closes, so the edit has to be queued
    // beforehand. The zero timer fires inside the editor's own event loop, records what the editor
    // shows, types the new text and presses a button. The text is read before it is replaced, so
    // seen.text is what the dialog handed over.
    auto editHeader = [&](const QString &typed, bool ok) {
        Seen seen;
        QTimer::singleShot(0, [&] {
            auto *editor = qobject_cast<TTextEditForm *>(QApplication::activeModalWidget());
            // ASSERT macros return from the function they stand in and need it to return void.
            // That holds for this inner lambda, but not for the outer one, which returns a Seen.
            ASSERT_NE(editor, nullptr);
            seen = {editor->windowTitle(), editor->RichEdit1->toPlainText(), editor->isModal()};
            editor->RichEdit1->setPlainText(typed);
            (ok ? editor->btn_Ok : editor->btn_Cancel)->click();
        });
        form->Button7->click();
        return seen;
    };

    Seen seen = editHeader(QStringLiteral("never kept"), false);
    EXPECT_EQ(seen.caption, QStringLiteral("Csv Header"));
    EXPECT_EQ(seen.text, QStringLiteral("old header"));
    EXPECT_TRUE(seen.modal);
    EXPECT_EQ(form->RichEdit1->toPlainText(), QStringLiteral("old header"));

    seen = editHeader(QStringLiteral("Hz;dB\nline 2;"), true);
    EXPECT_EQ(seen.text, QStringLiteral("old header"));
    EXPECT_EQ(form->RichEdit1->toPlainText(), QStringLiteral("Hz;dB\nline 2;"));
    EXPECT_TRUE(form->isVisible());

    // The edited header is what Save stores and what the export writes.
    form->Button3Click();
    TFormatSettings stored;
    QString error;
    ASSERT_TRUE(LoadFormat(FormatsFilePath(), QStringLiteral("Csv"), stored, error));
    EXPECT_EQ(stored.headerText, QStringLiteral("Hz;dB\nline 2;"));
    // Index 1 sends the export to the clipboard. Index 2 of ComboBox1 fixes the decimal mark as a
    // full stop, so the expected text does not depend on the locale, and CheckBox1 turns the
    // header on.
    form->ComboBox5->setCurrentIndex(1);
    form->ComboBox1->setCurrentIndex(2);
    form->CheckBox1->setChecked(true);
    Columns(*form, true, false, false);
    form->Button1Click();
    EXPECT_TRUE(ui->clipboardText.startsWith(QStringLiteral("Hz;dB\nline 2\n100.000\n")))
        << ui->clipboardText.toStdString();
}

TEST_F(ImportExportDialog, BrokenFormatsFileKeepsTheDialogClosed)
{
    QDir().mkpath(QFileInfo(FormatsFilePath()).absolutePath());
    QFile file(FormatsFilePath());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // The XML breaks off inside a tag, so no parser can accept it.
    file.write("<ImportExportFormats><Format");
    file.close();
    // Built directly instead of through Dialog(), which would show it. exec() has to return
    // Rejected at once; if it entered its loop, nothing here would close the dialog and the test
    // would hang.
    TImportExportForm form(instrument, instrument, 0, TImportExportForm::ModeExport);
    EXPECT_FALSE(form.IsUsable());
    EXPECT_EQ(form.exec(), QDialog::Rejected);
    ASSERT_EQ(ui->log.size(), 1u);
    EXPECT_EQ(ui->log[0].icon, IModalUi::Error);
}

TEST_F(ImportExportDialog, NumericFieldsMustBeWholeNumbersWithinBounds)
{
    // Each row puts one text in one edit and runs an export. The limits are tried on both sides:
    // 64 passes and 65 fails in Edit4, 10000 and 10001 in Edit5, 256 and 257 in Edit1. An empty
    // Edit4 passes, while a fraction, a minus sign or trailing letters are refused. The strings in
    // the second column must match the widgets' object names, because the edit is looked up by
    // name.
    const struct {
        int fieldType;
        const char *edit;
        const char *text;
        bool refused;
    } cases[] = {
        {0, "Edit4", "64", false}, {0, "Edit4", "65", true},  {0, "Edit4", "", false},
        {0, "Edit4", "1.5", true}, {0, "Edit4", "-1", true},  {0, "Edit5", "10001", true},
        {0, "Edit5", "10000", false}, {1, "Edit1", "257", true}, {1, "Edit1", "256", false},
        {1, "Edit3", "12a", true}, {0, "Edit1", "999", false},  // not used: separated fields
    };
    for (const auto &c : cases) {
        auto form = Dialog(TImportExportForm::ModeExport);
        form->ComboBox5->setCurrentIndex(1);
        form->ComboBox4->setCurrentIndex(c.fieldType);
        form->CheckBox1->setChecked(true);
        Columns(*form, true, true, true);
        // Set past the typing filter, as a stored format can.
        form->findChild<QLineEdit *>(QString::fromLatin1(c.edit))->setText(QString::fromLatin1(c.text));
        // Log and clipboard are shared by all rows. Without clearing them, a message or text from
        // an earlier row would count for this one.
        ui->log.clear();
        ui->clipboardText.clear();
        form->Button1Click();
        EXPECT_EQ(form->isVisible(), c.refused) << c.edit << " " << c.text;
        EXPECT_EQ(ui->clipboardText.isEmpty(), c.refused) << c.edit << " " << c.text;
        if (c.refused) {
            ASSERT_EQ(ui->log.size(), 1u);
            EXPECT_TRUE(ui->log[0].text.startsWith(QStringLiteral("Warning!\n\"")));
        }
    }
}

TEST_F(ImportExportDialog, ExportToTheClipboard)
{
    auto form = Dialog(TImportExportForm::ModeExport);
    form->ComboBox5->setCurrentIndex(1);
    form->ComboBox1->setCurrentIndex(2);
    Columns(*form, true, true, false);
    form->CheckBox1->setChecked(true);
    form->RichEdit1->setPlainText(QStringLiteral("Hz;dB;"));
    form->Button1Click();
    EXPECT_FALSE(form->isVisible());
    // Three rules show in this text: the header loses its final semicolon, -0.0001 becomes
    // "0.000", and clipboard lines end in a bare LF. ComboBox2 was left alone, which gives the
    // semicolon between fields.
    EXPECT_EQ(ui->clipboardText, QStringLiteral("Hz;dB\n100.000;-1.000\n200.000;-2.500\n300.000;0.000\n"));

    // An overlay handed over is exported instead of the traces.
    auto overlay = std::make_unique<TMemoryData>(QStringLiteral("M1"));
    // The last argument matches traceCount in meaning: 1 is the index of the last of the two
    // points.
    overlay->SetSizes(0, 0, 1);
    overlay->displayX = {1.0f, 2.0f};
    overlay->displayY2 = {3.0f, 4.0f};
    const HWND handle = AddMemory(*instrument, std::move(overlay));
    // Zero is also Dialog's default for "no overlay". A failed AddMemory would therefore export
    // the traces, so it is ruled out here.
    ASSERT_NE(handle, 0u);
    auto fromOverlay = Dialog(TImportExportForm::ModeExport, handle);
    fromOverlay->ComboBox5->setCurrentIndex(1);
    fromOverlay->ComboBox1->setCurrentIndex(1);
    fromOverlay->ComboBox2->setCurrentIndex(2);
    Columns(*fromOverlay, true, false, true);
    fromOverlay->Button1Click();
    // Index 2 of ComboBox2 is the tab and index 1 of ComboBox1 the decimal comma. The Yb box takes
    // displayY2, so the first line pairs 1 with 3.
    EXPECT_EQ(ui->clipboardText, QStringLiteral("1,000\t3,000\n2,000\t4,000\n"));

    // No column ticked: the warning, nothing delivered, the dialog closes.
    ui->clipboardText.clear();
    auto none = Dialog(TImportExportForm::ModeExport);
    none->ComboBox5->setCurrentIndex(1);
    none->Button1Click();
    EXPECT_EQ(Messages().back(), QStringLiteral("Warning!\nat least one field must be selected"));
    EXPECT_TRUE(ui->clipboardText.isEmpty());
    // An export with no column closes the dialog, whereas an import with the same warning keeps it
    // open, as RefusedImports checks.
    EXPECT_FALSE(none->isVisible());
}

TEST_F(ImportExportDialog, CommaAsBothSeparatorsAsksFirst)
{
    auto form = Dialog(TImportExportForm::ModeExport);
    form->ComboBox5->setCurrentIndex(1);
    form->ComboBox1->setCurrentIndex(1);
    form->ComboBox2->setCurrentIndex(1);
    Columns(*form, true, true, false);
    // Cancel must leave the dialog open with nothing exported, which is why the same form can be
    // clicked again. Ok then exports the settings as they are, giving "100,000,-1,000" for the
    // point 100 and -1.
    ui->messageBoxAnswers = {IModalUi::Cancel, IModalUi::Ok};
    form->Button1Click();
    EXPECT_TRUE(form->isVisible());
    EXPECT_TRUE(ui->clipboardText.isEmpty());
    form->Button1Click();
    EXPECT_FALSE(form->isVisible());
    EXPECT_EQ(ui->clipboardText, QStringLiteral("100,000,-1,000\n200,000,-2,500\n300,000,0,000\n"));
}

TEST_F(ImportExportDialog, ExportToAFile)
{
    // The suggested file name comes from the window title without folder and extension, so this
    // path becomes "speaker".
    instrument->setWindowTitle(QStringLiteral("/sets/speaker.mset"));
    const QString chosen = dir.filePath(QStringLiteral("trace"));
    const QString written = chosen + QStringLiteral(".csv");
    // A successful export closes its dialog, so each run gets a fresh one. ComboBox5 is left
    // alone, which means the export goes to a file.
    auto prepare = [&] {
        auto form = Dialog(TImportExportForm::ModeExport);
        form->Edit6->setText(QStringLiteral("csv"));
        form->ComboBox1->setCurrentIndex(2);
        Columns(*form, true, false, false);
        return form;
    };

    ui->saveFileAnswers = {chosen};
    auto form = prepare();
    form->Button1Click();
    ASSERT_FALSE(ui->log.empty());
    // A reference into the log, valid until the log is cleared for the next part.
    const auto &save = ui->log.front();
    EXPECT_EQ(save.kind, TScriptedModalUi::Kind::SaveFileName);
    EXPECT_EQ(save.title, QStringLiteral("Export data"));
    EXPECT_EQ(save.text, QStringLiteral("speaker"));
    EXPECT_FALSE(form->isVisible());
    QFile file(written);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // The file was opened without the Text flag, so the bytes are compared as they are on disk.
    // Files get CR LF line ends, unlike the clipboard.
    EXPECT_EQ(file.readAll(), QByteArray("100.000\r\n200.000\r\n300.000\r\n"));
    file.close();

    // The name with its extension exists: asked; No brings the save dialog back (cancelled here).
    ui->log.clear();
    // New values make an unwanted overwrite visible: the file would then begin with 7.000 instead
    // of 100.000.
    instrument->Data()->traceX = {7.0f, 8.0f, 9.0f};
    ui->saveFileAnswers = {chosen};
    ui->messageBoxAnswers = {IModalUi::No};
    form = prepare();
    form->Button1Click();
    // The three entries are the save dialog, the question and the second save dialog. No answer is
    // left for the last one, so it counts as cancelled and the old file stays.
    EXPECT_EQ(ui->log.size(), 3u);
    EXPECT_EQ(ui->log[1].text, written + QStringLiteral(" already exists.\nDo you want to replace it?"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), QByteArray("100.000\r\n200.000\r\n300.000\r\n"));
    file.close();

    // A file that cannot be written: the message, and the dialog stays open.
    ui->log.clear();
    // The folder "missing" does not exist, so the file cannot be created. Nothing can be replaced
    // there either, hence a single message and no question before it.
    ui->saveFileAnswers = {dir.filePath(QStringLiteral("missing/trace"))};
    form = prepare();
    form->Button1Click();
    ASSERT_EQ(Messages().size(), 1u);
    EXPECT_TRUE(Messages()[0].startsWith(QStringLiteral("Unable to write ")));
    EXPECT_TRUE(form->isVisible());
}

TEST_F(ImportExportDialog, ImportAddsAnOverlay)
{
    const QString path = dir.filePath(QStringLiteral("curve.txt"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("Hz;dB\r\n10.5;-3\r\n\r\n20;-6\r\n40;-12\r\n");
    file.close();
    // With one overlay already present, the imported one is the second, and it should get the
    // colours at index 1 of OverlayColors.
    AddMemory(*instrument, std::make_unique<TMemoryData>(QStringLiteral("first")));

    auto form = Dialog(TImportExportForm::ModeImport);
    Columns(*form, true, true, false);
    form->ComboBox1->setCurrentIndex(2);
    form->CheckBox1->setChecked(true);
    // One header line is skipped. Without this, "Hz;dB" would be read as data and the import
    // refused.
    form->Edit5->setText(QStringLiteral("1"));
    form->Edit6->setText(QStringLiteral("txt"));
    ui->openFileAnswers = {path};
    form->Button1Click();
    EXPECT_FALSE(form->isVisible());
    ASSERT_EQ(ui->log.size(), 1u);
    EXPECT_EQ(ui->log[0].title, QStringLiteral("Import data"));
    EXPECT_EQ(ui->log[0].text, QString());
    EXPECT_EQ(instrument->MemoryCount(), 2);
    {
        const auto data = instrument->Data();
        const TMemoryData &m = *data->overlays.back();
        EXPECT_EQ(m.name, QStringLiteral("curve.txt"));
        // Again the index of the last point: 2 for three points. The blank line in the file adds
        // none.
        EXPECT_EQ(m.pointCount, 2);
        EXPECT_EQ(m.displayX, (std::vector<float>{10.5f, 20.0f, 40.0f}));
        EXPECT_EQ(m.displayY1, (std::vector<float>{-3.0f, -6.0f, -12.0f}));
        // The Yb column was not ticked, so its curve is filled with zeros to the same length and
        // hidden.
        EXPECT_EQ(m.displayY2, (std::vector<float>{0.0f, 0.0f, 0.0f}));
        EXPECT_EQ(m.color1, OverlayColors[1][0]);
        EXPECT_EQ(m.color2, OverlayColors[1][1]);
        EXPECT_TRUE(m.visible1);
        EXPECT_FALSE(m.visible2);
    }
    EXPECT_EQ(Modified(), 1);
    EXPECT_EQ(instrument->redraws, 1);
}

TEST_F(ImportExportDialog, RefusedImports)
{
    const QString path = dir.filePath(QStringLiteral("one.txt"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("1;2\r\n");
    file.close();

    // Checks before the file is chosen keep the dialog open.
    auto form = Dialog(TImportExportForm::ModeImport);
    form->Button1Click();
    EXPECT_EQ(Messages().back(), QStringLiteral("Warning!\nat least one field must be selected"));
    Columns(*form, true, true, false);
    // Zero is a whole number within bounds, but it leaves no separator to split a line by, so it
    // gets a message of its own.
    form->Edit4->setText(QStringLiteral("0"));
    form->Button1Click();
    EXPECT_EQ(Messages().back(), QStringLiteral("Warning!\nthe fields separator needs at least one character"));
    form->Edit4->setText(QStringLiteral("1"));
    form->Button1Click();  // the open dialog is cancelled
    // A log that ends with the open dialog shows that the earlier checks passed this time.
    // Cancelling it keeps the dialog open, whereas a file that fails to import closes it.
    EXPECT_EQ(ui->log.back().kind, TScriptedModalUi::Kind::OpenFileName);
    EXPECT_TRUE(form->isVisible());

    // A file that cannot be imported: the message, nothing added, the dialog closes.
    ui->openFileAnswers = {path};
    form->Button1Click();
    EXPECT_EQ(Messages().back(),
              QStringLiteral("The specified file cannot be imported!\nit holds fewer than two data lines"));
    EXPECT_EQ(ui->log.back().icon, IModalUi::Error);
    EXPECT_FALSE(form->isVisible());
    EXPECT_EQ(instrument->MemoryCount(), 0);
    EXPECT_EQ(Modified(), 0);

    // Eleven overlays: said before any file is asked for.
    for (int i = 0; i < MaxMemoryOverlays; ++i)
        AddMemory(*instrument, std::make_unique<TMemoryData>(QString::number(i)));
    ui->log.clear();
    form = Dialog(TImportExportForm::ModeImport);
    Columns(*form, true, false, false);
    form->Button1Click();
    // A single entry proves that no open dialog was shown. The expected text spells out 11, so it
    // must change together with MaxMemoryOverlays.
    ASSERT_EQ(ui->log.size(), 1u);
    EXPECT_EQ(ui->log[0].text, QStringLiteral("The overlay cannot be added!\nThe instrument already holds 11 overlays"));
    EXPECT_EQ(instrument->MemoryCount(), MaxMemoryOverlays);
}

TEST_F(ImportExportDialog, KeysAndModeNone)
{
    auto form = Dialog(TImportExportForm::ModeExport);
    form->ComboBox5->setCurrentIndex(1);
    Columns(*form, true, false, false);
    // Return alone must not start a run; Ctrl+Return does the same as Button1.
    QTest::keyClick(form.get(), Qt::Key_Return);
    EXPECT_TRUE(form->isVisible());
    QTest::keyClick(form.get(), Qt::Key_Return, Qt::ControlModifier);
    EXPECT_FALSE(form->isVisible());
    // ComboBox1 was not touched, and the decimal mark then follows the locale. The expected text
    // is adapted in the same way so that the test passes under a locale with a decimal comma.
    EXPECT_EQ(ui->clipboardText, QStringLiteral("100.000\n200.000\n300.000\n").replace(u'.', QLocale().decimalPoint()));

    form = Dialog(TImportExportForm::ModeExport);
    QTest::keyClick(form.get(), Qt::Key_Escape);
    EXPECT_FALSE(form->isVisible());
    EXPECT_EQ(form->result(), QDialog::Rejected);

    form = Dialog(TImportExportForm::ModeNone);
    form->Button1Click();
    EXPECT_FALSE(form->isVisible());
    EXPECT_EQ(form->result(), QDialog::Accepted);
}

} // namespace
