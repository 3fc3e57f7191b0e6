// The data processing dialog: parameters checked before anything changes, what reaches ProcessData,
// undo and the close question restoring the overlay that was backed up, its keys, the level-scaling
// calculation and overlays loaded from a set file.
#include "Frameworktesthelpers.h"

#include "dsp/Utilities.h"
#include "framework/Memdata.h"
#include "framework/Processing_frm.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// An instrument that processes: it keeps the pending flag and notes every request. An overlay
// operand's spectrum is scaled by ten, as "Apply scaling to: Memory data" would.
class ProcessingInstrument : public TBaseIxoInstrumentForm
{
  public:
    ProcessingInstrument(QWidget *owner, mset *set)
        : TBaseIxoInstrumentForm(owner, nullptr, 2, 0, QStringLiteral("Impulse1"), set)
    {
        canProcess = true;
        Title = QStringLiteral("Impulse Response");
    }
    void BeginProcessing() override
    {
        // Both UndoProcessing and ConfirmProcessing set this back to 0, so the flag alone cannot
        // tell how a processing ended; the tests read the last entry of calls for that.
        processingPending = 1;
        calls << QStringLiteral("Begin");
    }
    // Notes the request first, then multiplies the operand's real part in place: an overlay filled
    // with 1 reads 10 afterwards and one filled with 2 reads 20. The undo and close tests look for
    // exactly that change.
    int ProcessData(TMemoryData *operand, const procparams *p) override
    {
        calls << QStringLiteral("Process");
        // A null operand is noted as handle 0 and null parameters as a default procparams, so
        // operands and requests grow by one entry a call and stay in step.
        operands.push_back(operand ? operand->Handle() : 0);
        requests.push_back(p ? *p : procparams{});
        if (operand)
            for (float &v : operand->spectrumReA)
                v *= 10;
        return result;
    }
    void UndoProcessing() override
    {
        // The overlays are left alone here, so an overlay that reads its old values after an undo
        // did not get them back from this instrument.
        processingPending = 0;
        calls << QStringLiteral("Undo");
    }
    void ConfirmProcessing() override
    {
        processingPending = 0;
        calls << QStringLiteral("Confirm");
    }

    QStringList calls;
    std::vector<HWND> operands;
    std::vector<procparams> requests;
    int result = 0;
};

// Fills the overlay completely before ownership moves to the form; from then on the tests reach it
// through the returned handle only.
HWND AddSpectrumOverlay(TBaseIxoInstrumentForm &form, const QString &name, float value)
{
    auto overlay = std::make_unique<TMemoryData>(name);
    overlay->SetSizes(0, 4, 0);
    std::fill(overlay->spectrumReA.begin(), overlay->spectrumReA.end(), value);
    return AddMemory(form, std::move(overlay));
}

// Returns a copy, so the caller keeps nothing that depends on the data accessor. An unknown handle
// gives an empty vector, which must not be indexed; the tests pass handles of overlays they added
// themselves.
std::vector<float> RealA(TBaseIxoInstrumentForm &form, HWND overlay)
{
    auto d = form.Data();
    const TMemoryData *m = FindMemory(*d, overlay);
    return m ? m->spectrumReA : std::vector<float>();
}

class Processing : public FrameworkTest
{
  protected:
    void SetUp() override
    {
        FrameworkTest::SetUp();
        Reset();
    }
    // A new instrument with three overlays (the middle one without a spectrum) and a new dialog.
    void Reset()
    {
        // The dialog was given a raw pointer to the instrument, so it has to go before the
        // instrument is replaced.
        dialog.reset();
        instrument = std::make_unique<ProcessingInstrument>(&frame, &set);
        first = AddSpectrumOverlay(*instrument, QStringLiteral("First"), 1);
        AddMemory(*instrument, std::make_unique<TMemoryData>(QStringLiteral("No spectrum")));
        // The order of adding fixes the dialog's list: First becomes item 2 and this one item 3,
        // because the overlay between them is not listed. ChooseOverlay and the table of cases
        // rely on these positions.
        second = AddSpectrumOverlay(*instrument, QStringLiteral("Second"), 2);
        dialog = std::make_unique<TProcessingDataForm>(instrument.get());
        // Drops anything logged while the objects were built, so that a test can expect an empty
        // log or count its entries from zero.
        ui->log.clear();
    }
    void TearDown() override
    {
        // Same order as in Reset: the dialog first, then the instrument it points to, and the base
        // fixture last.
        dialog.reset();
        instrument.reset();
        FrameworkTest::TearDown();
    }

    void Choose(int operation)
    {
        dialog->ComboBox1->setCurrentIndex(operation);
        // Calling the handler directly makes it run even when the index was already the requested
        // one, a case in which setCurrentIndex emits no change signal.
        dialog->ComboBox1Change();
    }
    // Overlay list item: 0 None, 1 Load from file..., 2 First, 3 Second.
    void ChooseOverlay(int item) { dialog->ComboBox2->setCurrentIndex(item); }

    // The set and the frame are declared before the instrument, which receives their addresses,
    // and so are destroyed after it.
    mset set;
    TFakeMainFrame frame;
    std::unique_ptr<ProcessingInstrument> instrument;
    std::unique_ptr<TProcessingDataForm> dialog;
    HWND first = 0, second = 0;
};

TEST_F(Processing, ParametersAreCheckedBeforeAnythingChanges)
{
    const QString sep = LocaleDecimalSeparator();
    // One row of the table: what the user enters and what must come of it. A negative result means
    // refused, -1 for an entry that is not a usable number and -2 for a missing overlay or
    // diameters in the wrong order; 0 means the request went through.
    struct Case
    {
        const char *what;
        int operation;
        std::function<void(TProcessingDataForm &)> fill;
        int overlayItem;
        int result;
        procparams request; // when processed
        // Tells whether the chosen overlay must reach ProcessData. It can be false although an
        // overlay is selected, as in the dB row, where item 2 is chosen and the operand must still
        // be null.
        bool withOverlay;
    };
    const Case cases[] = {
        {"dB letters", 1, [](auto &d) { d.EditLevel->setText(QStringLiteral("abc")); }, 0, -1, {}, false},
        {"dB", 1, [](auto &d) { d.EditLevel->setText(QStringLiteral("-6")); }, 2, 0, {1, 0, -6, 0}, false},
        {"sum, no overlay", 2, [](auto &) {}, 0, -2, {}, false},
        {"sum, overlay", 2, [](auto &) {}, 3, 0, {2, 0, 0, 0}, true},
        {"divide by a value that is no number",
         5,
         [](auto &d) {
             // Index 1 takes the operand from the two edit fields instead of an overlay, so the
             // overlay selected in this row plays no part. The real part is valid here and the
             // imaginary one alone causes the -1.
             d.ComboBox3->setCurrentIndex(1);
             d.EditReal->setText(QStringLiteral("1"));
             d.EditImaginary->setText(QStringLiteral("x"));
         },
         2,
         -1,
         {},
         false},
        {"multiply by a value",
         4,
         [sep](auto &d) {
             d.ComboBox3->setCurrentIndex(1);
             // The number is put together with the locale's own separator, so it reads as 1.5
             // wherever the test runs.
             d.EditReal->setText(QStringLiteral("1") + sep + QStringLiteral("5"));
             d.EditImaginary->setText(QStringLiteral("-2"));
         },
         2,
         0,
         {4, 0, 1.5, -2},
         false},
        {"combine, smaller not below larger",
         6,
         [](auto &d) {
             // Both entries are valid positive numbers; only their order is wrong, which gives -2
             // rather than -1.
             d.EditSmaller->setText(QStringLiteral("20"));
             d.EditLarger->setText(QStringLiteral("10"));
         },
         2,
         -2,
         {},
         false},
        {"combine, a diameter of 0",
         6,
         [](auto &d) {
             // Zero is below 10, so the order would pass; the -1 shows that a diameter must be
             // above zero as well.
             d.EditSmaller->setText(QStringLiteral("0"));
             d.EditLarger->setText(QStringLiteral("10"));
         },
         2,
         -1,
         {},
         false},
        {"combine, a negative diameter",
         6,
         [](auto &d) {
             d.EditSmaller->setText(QStringLiteral("-5"));
             d.EditLarger->setText(QStringLiteral("10"));
         },
         2,
         -1,
         {},
         false},
        {"combine, no overlay",
         6,
         [](auto &d) {
             // These diameters are acceptable, which leaves the missing overlay as the only reason
             // for the -2.
             d.EditSmaller->setText(QStringLiteral("10"));
             d.EditLarger->setText(QStringLiteral("20"));
         },
         0,
         -2,
         {},
         false},
        {"combine onto the overlay",
         6,
         [](auto &d) {
             d.EditSmaller->setText(QStringLiteral("10"));
             d.EditLarger->setText(QStringLiteral("20"));
             // The scaling choice travels as the option field, and the diameters as value1 and
             // value2, giving {6, 1, 10, 20}.
             d.ComboBoxScaling->setCurrentIndex(1);
         },
         2,
         0,
         {6, 1, 10, 20},
         true},
        {"merge, no number",
         7,
         [](auto &d) { d.EditMergeFrequency->setText(QStringLiteral("1k")); },
         2,
         -1,
         {},
         false},
        {"merge, no overlay",
         7,
         [](auto &d) { d.EditMergeFrequency->setText(QStringLiteral("500")); },
         0,
         -2,
         {},
         false},
        {"merge",
         7,
         [](auto &d) {
             d.EditMergeFrequency->setText(QStringLiteral("500"));
             // The merge choice also travels as the option field. The frequency goes into value1
             // and value2 stays 0.
             d.ComboBoxMerge->setCurrentIndex(1);
         },
         3,
         0,
         {7, 1, 500, 0},
         true},
        {"microphone in the box, empty", 8, [](auto &) {}, 0, -1, {}, false},
        {"microphone in the box",
         8,
         [](auto &d) { d.EditReference->setText(QStringLiteral("1000")); },
         0,
         0,
         {8, 0, 1000, 0},
         false},
    };
    for (const Case &c : cases) {
        // Each row needs a new instrument: its calls and requests must start empty, and the
        // scaling done by an earlier row must not remain in the overlays.
        Reset();
        Choose(c.operation);
        c.fill(*dialog);
        ChooseOverlay(c.overlayItem);
        // Worked out inside the loop because Reset gives first and second new handles for every
        // row.
        const HWND chosen = c.overlayItem == 2 ? first : c.overlayItem == 3 ? second : 0;
        EXPECT_EQ(dialog->ApplyProcessing(), c.result) << c.what;
        if (c.result < 0) {
            EXPECT_TRUE(instrument->calls.isEmpty()) << c.what;
            EXPECT_EQ(instrument->processingPending, 0) << c.what;
            EXPECT_EQ(dialog->BackedUpOverlay(), 0u) << c.what << ": nothing backed up";
        } else {
            // The whole list is compared, so Begin has to come before Process and neither may
            // happen twice.
            EXPECT_EQ(instrument->calls, (QStringList{QStringLiteral("Begin"), QStringLiteral("Process")}))
                << c.what;
            ASSERT_EQ(instrument->requests.size(), 1u) << c.what;
            const procparams &p = instrument->requests[0];
            EXPECT_EQ(p.operation, c.request.operation) << c.what;
            EXPECT_EQ(p.option, c.request.option) << c.what;
            EXPECT_EQ(p.value1, c.request.value1) << c.what;
            EXPECT_EQ(p.value2, c.request.value2) << c.what;
            EXPECT_EQ(instrument->operands[0], c.withOverlay ? chosen : 0) << c.what;
            // A backup is expected exactly when the overlay is handed to ProcessData, since only
            // then can its values change.
            EXPECT_EQ(dialog->BackedUpOverlay(), c.withOverlay ? chosen : 0) << c.what;
        }
    }
}

TEST_F(Processing, TheOverlayListHoldsOverlaysWithSpectra)
{
    // Four items are the two fixed ones plus the two overlays that have a spectrum; the overlay
    // named "No spectrum" must not appear.
    Choose(2);
    ASSERT_EQ(dialog->ComboBox2->count(), 4);
    EXPECT_EQ(dialog->ComboBox2->itemText(1), QStringLiteral("Load from file..."));
    EXPECT_EQ(dialog->ComboBox2->itemText(2), QStringLiteral("First"));
    EXPECT_EQ(dialog->ComboBox2->itemText(3), QStringLiteral("Second"));
}

TEST_F(Processing, UndoRestoresTheOverlayThatWasBackedUp)
{
    Choose(6);
    dialog->EditSmaller->setText(QStringLiteral("10"));
    dialog->EditLarger->setText(QStringLiteral("20"));
    ChooseOverlay(2);
    dialog->Button3Click();
    EXPECT_EQ(RealA(*instrument, first)[1], 10);
    EXPECT_FALSE(dialog->Button3->isEnabled()) << "no second application while one is pending";
    EXPECT_TRUE(dialog->Button4->isEnabled());

    // If undo went by the current selection, the backup of First would land in Second. Instead
    // First must go from 10 back to 1 while Second keeps its 2.
    ChooseOverlay(3); // the user looks at another overlay before undoing
    dialog->Button4Click();
    EXPECT_EQ(RealA(*instrument, first)[1], 1);
    EXPECT_EQ(RealA(*instrument, second)[1], 2);
    EXPECT_EQ(instrument->calls.last(), QStringLiteral("Undo"));
    EXPECT_TRUE(dialog->Button3->isEnabled());
}

TEST_F(Processing, ClosingWithAPendingProcessingAsks)
{
    for (const IModalUi::Button answer : {IModalUi::No, IModalUi::Yes}) {
        Reset();
        Choose(7);
        dialog->EditMergeFrequency->setText(QStringLiteral("200"));
        ChooseOverlay(3);
        dialog->Button3Click();
        // The answer has to be queued before the click, because the question is asked from within
        // Button2Click.
        ui->messageBoxAnswers = {answer};
        dialog->show();
        dialog->Button2Click();
        EXPECT_EQ(ui->log.back().text, QStringLiteral("Warning!\nThere are pending data processing\nDo you "
                                                      "want confirm them and make it permanent?"));
        EXPECT_EQ(instrument->calls.last(),
                  answer == IModalUi::Yes ? QStringLiteral("Confirm") : QStringLiteral("Undo"));
        // Second starts at 2 and processing makes it 20. Yes keeps the 20, while No has to bring
        // back the 2 as the undo button would.
        EXPECT_EQ(RealA(*instrument, second)[1], answer == IModalUi::Yes ? 20 : 2);
    }
}

TEST_F(Processing, KeysApplyConfirmUndoAndClose)
{
    dialog->show();
    Choose(1);
    dialog->EditLevel->setText(QStringLiteral("3"));
    // The key goes to the edit field, where the user would be typing, and must still act on the
    // dialog. The same key applies or confirms depending on whether a processing is pending.
    QTest::keyClick(dialog->EditLevel, Qt::Key_Return, Qt::ControlModifier);
    EXPECT_EQ(instrument->processingPending, 1) << "Ctrl+Enter applies";
    QTest::keyClick(dialog->EditLevel, Qt::Key_Return, Qt::ControlModifier);
    EXPECT_EQ(instrument->calls.last(), QStringLiteral("Confirm")) << "and confirms what is pending";
    EXPECT_EQ(dialog->ComboBox1->currentIndex(), 0);

    // Confirming set the operation back to item 0, so it has to be chosen again before the next
    // request.
    Choose(1);
    dialog->EditLevel->setText(QStringLiteral("3"));
    dialog->Button3Click();
    QTest::keyClick(dialog->EditLevel, Qt::Key_Escape);
    EXPECT_EQ(instrument->calls.last(), QStringLiteral("Undo")) << "Esc undoes what is pending";
    EXPECT_TRUE(dialog->isVisible());
    QTest::keyClick(dialog->EditLevel, Qt::Key_Escape);
    EXPECT_FALSE(dialog->isVisible()) << "and then closes";
}

TEST_F(Processing, LevelScalingOfTwoDiameters)
{
    const QString sep = LocaleDecimalSeparator();
    dialog->EditSmaller->setText(QStringLiteral("20"));
    // A smaller diameter of 20 against a larger one of 10 is refused without any message, hence
    // the empty log.
    dialog->EditLarger->setText(QStringLiteral("10"));
    dialog->Button7Click();
    EXPECT_TRUE(ui->log.empty());
    dialog->EditSmaller->setText(QStringLiteral("10"));
    dialog->EditLarger->setText(QStringLiteral("20"));
    dialog->Button7Click();
    ASSERT_EQ(ui->log.size(), 1u);
    // 20 * log10(10 / 20) is -6.0206, shown with three decimals as -6.021; the diameters are shown
    // with two.
    EXPECT_EQ(ui->log[0].text, QStringLiteral("Level Scaling:\n\nSmaller diameter :10") + sep +
                                   QStringLiteral("00 [mm]\nLarger diameter :20") + sep +
                                   QStringLiteral("00 [mm]\n\nLevel scaling :-6") + sep +
                                   QStringLiteral("021 [dB]"));
}

TEST_F(Processing, OverlaysFromASetFileStayOnlyWhenAllFit)
{
    std::vector<TFileSpectrum> offered(2);
    offered[0] = {QStringLiteral("Ref"), QStringLiteral("ImpA"), 2, {1, 2, 3}, {4, 5, 6}};
    // An entry without bins still becomes an overlay: the three from Reset plus these two make the
    // count of 5 below.
    offered[1] = {QStringLiteral("Ref"), QStringLiteral("ImpB"), 0, {}, {}};
    std::vector<std::pair<int, int>> asked;
    // Hands out a copy of the offered spectra at every call, so the second load further down meets
    // the same two entries.
    const TSpectrumFileReader reader = [&](const QString &, int kind, int subkind) {
        asked.emplace_back(kind, subkind);
        return std::optional(offered);
    };
    TProcessingDataForm withReader(instrument.get(), reader);
    EXPECT_EQ(withReader.LoadMemoryFromFile(QStringLiteral("ref.ixm")), 0);
    EXPECT_EQ(asked, (std::vector<std::pair<int, int>>{{2, 0}}));
    ASSERT_EQ(instrument->MemoryCount(), 5);
    {
        auto d = instrument->Data();
        // Index 3 is the first place after the three overlays from Reset. The file's first array
        // must arrive as the imaginary part and its second as the real part, and no time points
        // come with them.
        const TMemoryData &a = *d->overlays[3];
        EXPECT_EQ(a.name, QStringLiteral("Ref - ImpA"));
        EXPECT_EQ(a.binCount, 2);
        EXPECT_EQ(a.spectrumImA, (std::vector<float>{1, 2, 3}));
        EXPECT_EQ(a.spectrumReA, (std::vector<float>{4, 5, 6}));
        EXPECT_EQ(a.pointCount, 0);
    }
    EXPECT_EQ(frame.received.back().message, WM_SET_MODIFIED);

    // Ten overlays now; a file with two more fits only half: neither stays.
    AddMemory(*instrument, std::make_unique<TMemoryData>(QStringLiteral("6")));
    AddMemory(*instrument, std::make_unique<TMemoryData>(QStringLiteral("7")));
    AddMemory(*instrument, std::make_unique<TMemoryData>(QStringLiteral("8")));
    AddMemory(*instrument, std::make_unique<TMemoryData>(QStringLiteral("9")));
    AddMemory(*instrument, std::make_unique<TMemoryData>(QStringLiteral("10")));
    EXPECT_EQ(withReader.LoadMemoryFromFile(QStringLiteral("ref.ixm")), 1);
    // The count is still the 10 from before the load, so a refused file leaves none of its entries
    // behind.
    EXPECT_EQ(instrument->MemoryCount(), 10);

    // An empty optional means that the file could not be read, which is different from a file that
    // holds no spectra.
    const TSpectrumFileReader unreadable = [](const QString &, int, int) {
        return std::optional<std::vector<TFileSpectrum>>();
    };
    EXPECT_EQ(TProcessingDataForm(instrument.get(), unreadable).LoadMemoryFromFile(QStringLiteral("x")), 1);
    EXPECT_EQ(dialog->LoadMemoryFromFile(QStringLiteral("x")), 1) << "without a reader";
}

} // namespace
