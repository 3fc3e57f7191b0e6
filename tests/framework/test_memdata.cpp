// Memory overlays: the overlay record and an instrument's overlays.
#include "Frameworktesthelpers.h"
#include "framework/Memdata.h"

#include <gtest/gtest.h>

// Checks overlay records on their own and then as an instrument keeps them. The first tests call
// SetSizes, BackupArrays and RestoreArrays on a bare TMemoryData. The fixture tests fill an
// instrument with known traces, copy these into overlays with MeasureToMemory, and use the
// returned handles to recall, find or delete them. Modified notices at the fake frame and redraws
// counted in the instrument show what each operation told the rest of the program.
TEST(MemoryOverlay, NewOverlayShowsTraceOneAndHoldsNothing)
{
    TMemoryData overlay(QStringLiteral("Ref"));
    EXPECT_EQ(overlay.name, QStringLiteral("Ref"));
    EXPECT_TRUE(overlay.visible1);
    EXPECT_FALSE(overlay.visible2);
    EXPECT_EQ(overlay.timeCount + overlay.binCount + overlay.pointCount, 0);
    EXPECT_TRUE(overlay.displayX.empty() && overlay.spectrumReA.empty() && overlay.timeValues.empty());
    EXPECT_NE(overlay.Handle(), 0u);
    EXPECT_NE(TMemoryData(QStringLiteral("Other")).Handle(), overlay.Handle());
}

TEST(MemoryOverlay, SetSizesAllocatesKeepsOrReleasesEachGroup)
{
    TMemoryData m(QStringLiteral("m"));
    // The arguments are the time, bin and point counts. A count is the last index, so its arrays
    // hold one element more: 3, 5 and 7 give sizes 4, 6 and 8.
    m.SetSizes(3, 5, 7);
    EXPECT_EQ(m.timeValues.size(), 4u);
    for (const auto *a : {&m.spectrumReA, &m.spectrumReB, &m.spectrumImA, &m.spectrumImB})
        EXPECT_EQ(a->size(), 6u);
    for (const auto *a : {&m.displayX, &m.displayY1, &m.displayY2})
        EXPECT_EQ(*a, std::vector<float>(8, 0.0f));
    m.displayY1[7] = 1;
    // Zero keeps a group with its contents; a negative count releases its arrays and sets the
    // stored count to 0, not to -1. Element 7 was marked just before to show that kept arrays are
    // not cleared either.
    m.SetSizes(0, -1, 0);  // spectra released, the rest left alone
    EXPECT_EQ(m.timeCount, 3);
    EXPECT_TRUE(m.spectrumImB.empty());
    EXPECT_EQ(m.binCount, 0);
    EXPECT_EQ(m.displayY1[7], 1);
    m.SetSizes(-1, 0, -1);
    EXPECT_EQ(m.pointCount, 0);
    EXPECT_TRUE(m.displayX.empty() && m.timeValues.empty());
}

TEST(MemoryOverlay, BackupAndRestoreEveryBin)
{
    TMemoryData m(QStringLiteral("m"));
    m.SetSizes(0, 3, 0);
    m.spectrumReA = {10, 11, 12, 13};
    m.spectrumImB = {20, 21, 22, 23};
    m.BackupArrays();
    EXPECT_EQ(m.backupReA, (std::vector<float>{10, 11, 12, 13}));
    m.spectrumReA = {-1, -1, -1, -1};
    m.spectrumImB = {-2, -2, -2, -2};
    m.RestoreArrays();
    EXPECT_EQ(m.spectrumReA, (std::vector<float>{10, 11, 12, 13})) << "an undo after Merge is exact";
    EXPECT_EQ(m.spectrumImB, (std::vector<float>{20, 21, 22, 23}));
    // A bin count beyond the arrays copies what is there.
    m.binCount = 50;
    m.RestoreArrays();
    EXPECT_EQ(m.spectrumReA.size(), 4u);
}

// --- an instrument's overlays -----------------------------------------------------------------------

namespace {

using TOverlayInstrument = TRedrawCountingInstrument;

// Gives each test an instrument with known traces. The set and the frame are declared before the
// form, which receives pointers to both, so they outlive it.
class InstrumentMemoryTest : public FrameworkTest {
protected:
    void SetUp() override
    {
        FrameworkTest::SetUp();
        form = std::make_unique<TOverlayInstrument>(&frame, nullptr, 3, 0, QStringLiteral("Analyzer1"), &set);
        SetTraces(4, 10.0f);
    }
    void TearDown() override
    {
        form.reset();
        FrameworkTest::TearDown();
    }

    // traceCount = last, X = i, A = base + i, B = -(base + i); spectra of bins 0..2.
    void SetTraces(int last, float base)
    {
        auto d = form->Data();
        d->traceCount = last;
        // The argument is a last index, hence the extra element: SetTraces(4, 10) gives five
        // points, A running from 10 to 14 and B from -10 to -14.
        d->traceX.resize(std::size_t(last) + 1);
        d->traceA.resize(std::size_t(last) + 1);
        d->traceB.resize(std::size_t(last) + 1);
        for (int i = 0; i <= last; ++i) {
            d->traceX[std::size_t(i)] = float(i);
            d->traceA[std::size_t(i)] = base + float(i);
            d->traceB[std::size_t(i)] = -(base + float(i));
        }
        d->spectrumCount = 2;
        d->spectrumReA = {base, 1, 2};
        d->spectrumImA = {3, 4, 5};
    }

    // The leading :: is needed: inside the class the plain name finds this member, which hides the
    // free function and takes no argument.
    int ModifiedNotices() const { return ::ModifiedNotices(frame); }

    mset set;
    TFakeMainFrame frame;
    std::unique_ptr<TOverlayInstrument> form;
};

}  // namespace

TEST_F(InstrumentMemoryTest, ElevenOverlaysAtMostEachWithItsColoursAndACopyOfTheTraces)
{
    std::vector<HWND> handles;
    for (int n = 0; n < 11; ++n) {
        const HWND h = form->MeasureToMemory(QStringLiteral("M%1").arg(n), 1, 0);
        ASSERT_NE(h, 0u) << n;
        handles.push_back(h);
    }
    // Eleven is the limit. The twelfth request returns 0, and since the notices below also stay at
    // eleven, a refused overlay does not mark the set modified.
    EXPECT_EQ(form->MeasureToMemory(QStringLiteral("M11"), 1, 0), 0u);
    EXPECT_EQ(form->MemoryCount(), 11);
    EXPECT_EQ(ModifiedNotices(), 11);

    auto d = form->Data();
    for (int n = 0; n < 11; ++n) {
        const TMemoryData &m = *d->overlays[std::size_t(n)];
        EXPECT_EQ(m.Handle(), handles[std::size_t(n)]);  // creation order
        EXPECT_EQ(m.color1, OverlayColors[std::size_t(n)][0]);
        EXPECT_EQ(m.color2, OverlayColors[std::size_t(n)][1]);
    }
    const TMemoryData &first = *d->overlays[0];
    EXPECT_EQ(first.name, QStringLiteral("M0"));
    EXPECT_EQ(first.pointCount, 4);
    EXPECT_EQ(first.displayY1, (std::vector<float>{10, 11, 12, 13, 14}));
    EXPECT_EQ(first.displayY2, (std::vector<float>{-10, -11, -12, -13, -14}));
    EXPECT_EQ(first.spectrumReA, (std::vector<float>{10, 1, 2}));
    EXPECT_EQ(first.spectrumReB, (std::vector<float>{0, 0, 0}));  // the instrument has no B spectrum
    EXPECT_TRUE(first.visible1 && !first.visible2);
    // A copy, not a view: changing the traces leaves the overlay alone.
    d->traceA[0] = 99;
    EXPECT_EQ(first.displayY1[0], 10);
}

TEST_F(InstrumentMemoryTest, NoNameOrNoTraceMakesNothing)
{
    EXPECT_EQ(form->MeasureToMemory(QString(), 1, 0), 0u);
    // A last index of 0 still leaves one sample in each trace, yet that counts as no trace. The
    // name is valid this time, so the refusal comes from the count alone.
    SetTraces(0, 1.0f);
    EXPECT_EQ(form->MeasureToMemory(QStringLiteral("M"), 1, 0), 0u);
    EXPECT_EQ(form->MemoryCount(), 0);
    EXPECT_EQ(ModifiedNotices(), 0);
}

TEST_F(InstrumentMemoryTest, RecallCopiesNoMoreThanBothSidesHold)
{
    SetTraces(2, 100.0f);
    const HWND shortOverlay = form->MeasureToMemory(QStringLiteral("short"), 1, 0);
    SetTraces(6, 0.0f);
    const HWND longOverlay = form->MeasureToMemory(QStringLiteral("long"), 1, 0);

    // The overlay holds three points and the trace seven, so only 100, 101 and 102 are written and
    // 3 to 6 stay. In the opposite case further down, four of the long overlay's seven points are
    // taken and the trace keeps its size.
    form->RecallMemory(shortOverlay);
    {
        auto d = form->Data();
        EXPECT_EQ(d->traceA, (std::vector<float>{100, 101, 102, 3, 4, 5, 6}));
        EXPECT_EQ(d->spectrumReA, (std::vector<float>{100, 1, 2}));
    }
    SetTraces(3, 50.0f);
    form->RecallMemory(longOverlay);
    {
        auto d = form->Data();
        EXPECT_EQ(d->traceA, (std::vector<float>{0, 1, 2, 3}));
        EXPECT_EQ(d->traceB.size(), 4u);
    }
    form->RecallMemory(shortOverlay + 1000);  // no such overlay
    // The 0 comes from the long overlay recalled before. An unknown handle that fell back to the
    // short overlay would have put 100 here.
    EXPECT_EQ(form->Data()->traceA[0], 0);
}

TEST_F(InstrumentMemoryTest, DeletionsKeepTheOthersAndTheirIdentity)
{
    const HWND a = form->MeasureToMemory(QStringLiteral("a"), 1, 0);
    const HWND b = form->MeasureToMemory(QStringLiteral("b"), 1, 0);
    const HWND c = form->MeasureToMemory(QStringLiteral("c"), 1, 0);
    const int before = ModifiedNotices();

    form->DeleteMemory(c + b + a);  // no such overlay
    EXPECT_EQ(form->MemoryCount(), 3);
    EXPECT_EQ(form->redraws, 0);
    EXPECT_EQ(ModifiedNotices(), before);

    form->DeleteMemory(b);
    EXPECT_EQ(form->redraws, 1);
    EXPECT_EQ(ModifiedNotices(), before + 1);
    {
        auto d = form->Data();
        ASSERT_EQ(d->overlays.size(), 2u);
        EXPECT_EQ(d->overlays[0]->Handle(), a);
        EXPECT_EQ(d->overlays[1]->Handle(), c);
        EXPECT_EQ(FindMemory(*d, c)->name, QStringLiteral("c"));
        EXPECT_EQ(FindMemory(*d, b), nullptr);
    }
    // The next overlay takes the first free colour position, not the deleted one's handle.
    const HWND d2 = form->MeasureToMemory(QStringLiteral("d"), 1, 0);
    EXPECT_NE(d2, b);
    // Two overlays are left, so the new one goes to index 2 and takes the colours of that
    // position, not those of position 1 where the deleted one had been.
    EXPECT_EQ(FindMemory(*form->Data(), d2)->color1, OverlayColors[2][0]);

    form->DeleteAllMemory();
    EXPECT_EQ(form->MemoryCount(), 0);
    EXPECT_EQ(form->redraws, 1);  // no redraw
    // The three notices since then are the deletion of b, the creation of d and the clearing.
    // Clearing a list that is already empty adds none.
    EXPECT_EQ(ModifiedNotices(), before + 3);
    form->DeleteAllMemory();
    EXPECT_EQ(ModifiedNotices(), before + 3);
}

TEST_F(InstrumentMemoryTest, AddingAFinishedOverlayRespectsTheLimit)
{
    for (int n = 0; n < 11; ++n)
        EXPECT_NE(AddMemory(*form, std::make_unique<TMemoryData>(QStringLiteral("i%1").arg(n))), 0u);
    EXPECT_EQ(AddMemory(*form, std::make_unique<TMemoryData>(QStringLiteral("one too many"))), 0u);
    EXPECT_EQ(AddMemory(*form, nullptr), 0u);
    EXPECT_EQ(MemoryCount(*form), 11);
    // AddMemory sends no notice even for the eleven overlays it accepts, unlike MeasureToMemory,
    // which sends one for each overlay it makes.
    EXPECT_EQ(ModifiedNotices(), 0);
}
