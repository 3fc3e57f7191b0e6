// The overlay manager: its rows follow the instrument's overlays, and every edit changes the
// overlay, marks the measurement set modified and redraws the instrument.
#include "Frameworktesthelpers.h"

#include "framework/Formats.h"
#include "framework/Impexp_frm.h"
#include "framework/Memdata.h"
#include "framework/Memdatamgr_frm.h"
#include "framework/Memdatamgr_row.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QTimer>

namespace {

// Opens the overlay manager on an instrument with hand-made overlays and plays the user. A test
// sets a row's widget, calls the matching handler itself, and reads the overlay back by its
// handle. Dialogs opened on the way take their answers from queues filled beforehand on the ui
// object, which also logs titles and texts. Redraws are counted in the instrument and modified
// messages in the fake frame, so a refused edit can be told from one that was carried out.
class TCountingInstrument : public TBaseIxoInstrumentForm {
public:
    using TBaseIxoInstrumentForm::TBaseIxoInstrumentForm;
    void Redraw() override { ++redraws; }
    int redraws = 0;
};

// Owns the instrument through a plain pointer, which TearDown deletes before the frame it was
// built with. The manager windows are locals of the tests, so they are gone before either.
class OverlayManager : public FrameworkTest {
protected:
    void SetUp() override
    {
        FrameworkTest::SetUp();
        frame = std::make_unique<TFakeMainFrame>();
        instrument = new TCountingInstrument(frame.get(), nullptr, 3, 0, QStringLiteral("Analyzer1"), &set);
        instrument->canMemory = true;
    }
    void TearDown() override
    {
        delete instrument;
        frame.reset();
        FrameworkTest::TearDown();
    }

    // Takes points before bins, the reverse of SetSizes. Width 2 and style 1 are left unset for
    // the row test, and since AddMemory sends no modified message, the counts start at 0.
    HWND Add(const QString &name, int points, int bins = 0)
    {
        auto overlay = std::make_unique<TMemoryData>(name);
        overlay->SetSizes(0, bins, points);
        overlay->color1 = 0x000000FF;  // red
        overlay->color2 = 0x00FF0000;  // blue
        overlay->lineWidth1 = 2;
        overlay->lineStyle2 = 3;
        return AddMemory(*instrument, std::move(overlay));
    }

    // Looks the overlay up anew and passes it to the check. The ASSERT leaves only this helper, so
    // after a missing overlay the calling test carries on, marked as failed.
    template <class Check>
    void Inspect(HWND handle, Check check)
    {
        const auto data = instrument->Data();
        const TMemoryData *overlay = FindMemory(*data, handle);
        ASSERT_NE(overlay, nullptr);
        check(*overlay);
    }

    int Modified() const
    {
        int n = 0;
        for (const TReceived &r : frame->received)
            n += r.message == WM_SET_MODIFIED && r.lParam == 1;
        return n;
    }

    mset set;
    std::unique_ptr<TFakeMainFrame> frame;
    TCountingInstrument *instrument = nullptr;
};

TEST_F(OverlayManager, RowsShowTheOverlaysWithPoints)
{
    const HWND first = Add(QStringLiteral("First"), 10);
    // An overlay without points gets no row but stays in the instrument. Row 1 is therefore the
    // third overlay, which is why rows are matched by handle and not by position.
    Add(QStringLiteral("Empty"), 0);
    const HWND third = Add(QStringLiteral("Third"), 3);
    TMemoryDataMgrForm form(instrument);
    EXPECT_EQ(form.windowTitle(), QStringLiteral("Memory data Manager"));
    ASSERT_EQ(form.Rows().size(), 2);
    EXPECT_EQ(form.Rows()[0]->Overlay(), first);
    EXPECT_EQ(form.Rows()[1]->Overlay(), third);

    const TMemoryDataRow &row = *form.Rows()[0];
    EXPECT_EQ(row.nameLabel->text(), QStringLiteral("First"));
    EXPECT_EQ(row.widthList[0]->currentIndex(), 1);  // width 2
    EXPECT_EQ(row.widthList[1]->currentIndex(), 0);  // never set: shown as 1
    EXPECT_EQ(row.styleList[0]->currentIndex(), 0);
    // A style is its own list index, 3 for 3, whereas a width is one more than its index, so width
    // 2 stands at index 1.
    EXPECT_EQ(row.styleList[1]->currentIndex(), 3);
    EXPECT_TRUE(row.visibleBox[0]->isChecked());
    EXPECT_FALSE(row.visibleBox[1]->isChecked());
    EXPECT_EQ(row.SwatchColor(1), QColor(Qt::red));
    EXPECT_EQ(row.SwatchColor(2), QColor(Qt::blue));

    TCountingInstrument bare(frame.get(), nullptr, 3, 0, QStringLiteral("Analyzer2"), &set);
    TMemoryDataMgrForm empty(&bare);
    EXPECT_TRUE(empty.Rows().isEmpty());
}

TEST_F(OverlayManager, EveryEditChangesTheOverlayMarksTheSetAndRedraws)
{
    const HWND handle = Add(QStringLiteral("M"), 5);
    TMemoryDataMgrForm form(instrument);
    TMemoryDataRow &row = *form.Rows()[0];

    // Widget arrays count from 0, handler arguments from 1. Changing the index from code is not an
    // edit by itself: four handler calls give exactly four redraws and four modified messages
    // below, and there would be more if the widgets' own signals counted too.
    row.widthList[0]->setCurrentIndex(2);
    row.WidthChange(1);
    row.styleList[1]->setCurrentIndex(4);
    row.StyleChange(2);
    row.visibleBox[1]->setChecked(true);
    row.VisibleClick(2);
    // One answer is queued for two swatch clicks. The first click uses it up, and the later one
    // finds none, which acts as a cancelled dialog.
    ui->colorAnswers = {QColor(0x12, 0x34, 0x56)};
    row.SwatchClick(2);
    Inspect(handle, [](const TMemoryData &m) {
        EXPECT_EQ(m.lineWidth1, 3);
        EXPECT_EQ(m.lineStyle2, 4);
        EXPECT_TRUE(m.visible2);
        // The stored colour has red in the low byte and blue in the third, so red 0x12, green 0x34
        // and blue 0x56 become 0x00563412.
        EXPECT_EQ(m.color2, 0x00563412);
    });
    EXPECT_EQ(row.SwatchColor(2), QColor(0x12, 0x34, 0x56));
    EXPECT_EQ(instrument->redraws, 4);
    EXPECT_EQ(Modified(), 4);

    // A cancelled colour dialog changes nothing but still redraws.
    row.SwatchClick(1);
    Inspect(handle, [](const TMemoryData &m) { EXPECT_EQ(m.color1, 0x000000FF); });
    EXPECT_EQ(instrument->redraws, 5);
    EXPECT_EQ(Modified(), 4);
}

TEST_F(OverlayManager, RenameInfoAndDelete)
{
    const HWND handle = Add(QStringLiteral("M"), 5, 8);
    TMemoryDataMgrForm form(instrument);
    TMemoryDataRow *row = form.Rows()[0];

    // An empty name, the unchanged name and a cancelled dialog all leave the overlay as it was.
    // Only the fourth answer renames it, hence a single modified message, and a rename does not
    // redraw.
    ui->inputAnswers = {QString(), QStringLiteral("M"), std::nullopt, QStringLiteral("Speaker A")};
    for (int i = 0; i < 4; ++i)
        row->RenameClick();
    EXPECT_EQ(ui->log[0].title, QStringLiteral("Measure"));
    EXPECT_EQ(ui->log[0].text, QStringLiteral("Insert the overlay name"));
    Inspect(handle, [](const TMemoryData &m) { EXPECT_EQ(m.name, QStringLiteral("Speaker A")); });
    EXPECT_EQ(row->nameLabel->text(), QStringLiteral("Speaker A"));
    EXPECT_EQ(Modified(), 1);
    EXPECT_EQ(instrument->redraws, 0);

    ui->log.clear();
    row->InfoClick();
    ASSERT_EQ(ui->log.size(), 1u);
    EXPECT_EQ(ui->log[0].title, QStringLiteral("Ixo"));
    EXPECT_EQ(ui->log[0].text,
              QStringLiteral("Name : Speaker A\nNumber of data points : 5\nComplex data : Yes"));

    ui->messageBoxAnswers = {IModalUi::Cancel, IModalUi::Ok};
    row->DeleteClick();
    EXPECT_EQ(ui->log.back().text, QStringLiteral("Are you sure you want to delete Speaker A overlay?"));
    EXPECT_EQ(instrument->MemoryCount(), 1);
    EXPECT_EQ(form.Rows().size(), 1);
    EXPECT_EQ(instrument->redraws, 1);
    // The row pointer is not used after this call, because an accepted deletion also empties the
    // manager's rows. The cancelled try above kept the row but did redraw once.
    row->DeleteClick();
    EXPECT_EQ(instrument->MemoryCount(), 0);
    EXPECT_TRUE(form.Rows().isEmpty());
    EXPECT_GE(instrument->redraws, 2);
    EXPECT_GE(Modified(), 2);
}

TEST_F(OverlayManager, RowsLookTheirOverlayUpAtUse)
{
    const HWND handle = Add(QStringLiteral("M"), 5);
    TMemoryDataMgrForm form(instrument);
    TMemoryDataRow &row = *form.Rows()[0];
    instrument->DeleteMemory(handle);
    // Both counters are read after the deletion, since DeleteMemory itself redraws and sends a
    // modified message. What follows must add nothing to either.
    const int redraws = instrument->redraws;
    const int modified = Modified();
    ui->log.clear();
    row.widthList[0]->setCurrentIndex(2);
    row.WidthChange(1);
    row.InfoClick();
    row.RenameClick();
    row.DeleteClick();
    EXPECT_TRUE(ui->log.empty());
    EXPECT_EQ(instrument->redraws, redraws);
    EXPECT_EQ(Modified(), modified);
}

TEST_F(OverlayManager, DeleteAllFollowsTheMemoryFlag)
{
    Add(QStringLiteral("A"), 5);
    Add(QStringLiteral("B"), 5);
    TMemoryDataMgrForm form(instrument);

    ui->messageBoxAnswers = {IModalUi::Cancel, IModalUi::Ok, IModalUi::Ok};
    form.DeleteAllClick();
    EXPECT_EQ(ui->log.back().text, QStringLiteral("Are you sure you want to delete all the overlays?"));
    EXPECT_EQ(instrument->MemoryCount(), 2);
    EXPECT_EQ(instrument->redraws, 0);

    // With the flag off the click deletes nothing and keeps both rows, but still redraws once.
    // That differs from the cancelled question before it, which caused no redraw.
    instrument->canMemory = false;
    form.DeleteAllClick();
    EXPECT_EQ(instrument->MemoryCount(), 2);
    EXPECT_EQ(form.Rows().size(), 2);
    EXPECT_EQ(instrument->redraws, 1);

    instrument->canMemory = true;
    form.DeleteAllClick();
    EXPECT_EQ(instrument->MemoryCount(), 0);
    EXPECT_TRUE(form.Rows().isEmpty());
    EXPECT_EQ(instrument->redraws, 2);
}

TEST_F(OverlayManager, ImportedOverlayIsListedAtOnce)
{
    QFile::remove(FormatsFilePath());
    const QString path = dir.filePath(QStringLiteral("import.txt"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("1;2\n3;4\n");
    file.close();

    TMemoryDataMgrForm form(instrument);
    EXPECT_TRUE(form.Rows().isEmpty());
    ui->openFileAnswers = {path};
    bool ran = false;
    // ImportClick does not return while its modal dialog is open, so the dialog is operated from a
    // timer queued beforehand, which fires in the dialog's own event loop. The ASSERT leaves only
    // the lambda; the ran flag shows that it got to its end.
    QTimer::singleShot(0, &form, [&] {
        auto *dialog = qobject_cast<TImportExportForm *>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        dialog->ComboBox2->setCurrentIndex(0);  // semicolons, whatever format the dialog opened with
        dialog->CheckBox2->setChecked(true);
        dialog->CheckBox3->setChecked(true);
        dialog->CheckBox4->setChecked(false);
        dialog->ComboBox1->setCurrentIndex(2);
        dialog->Button1Click();
        ran = true;
    });
    form.ImportClick();
    EXPECT_TRUE(ran);
    ASSERT_EQ(form.Rows().size(), 1);
    EXPECT_EQ(form.Rows()[0]->nameLabel->text(), QStringLiteral("import.txt"));
    EXPECT_GE(instrument->redraws, 2);  // the import's and the manager's
}

TEST_F(OverlayManager, NameHighlightReturnsToTheThemeColour)
{
    Add(QStringLiteral("M"), 5);
    TMemoryDataMgrForm form(instrument);
    QLabel *name = form.Rows()[0]->nameLabel;
    const QColor normal = name->palette().color(QPalette::WindowText);
    // sendEvent delivers at once, so the palette can be read on the next line without a real
    // mouse. The normal colour was read from the label because it depends on the theme.
    QEvent enter(QEvent::Enter);
    QApplication::sendEvent(name, &enter);
    EXPECT_EQ(name->palette().color(QPalette::WindowText), QColor(Qt::red));
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(name, &leave);
    EXPECT_EQ(name->palette().color(QPalette::WindowText), normal);
}

} // namespace
