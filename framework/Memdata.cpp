/*
 * Copies an instrument's live traces and spectra into frozen overlays and back again.
 * MeasureToMemory sizes a new TMemoryData with SetSizes, fills it and appends it to the
 * instrument's list; RecallMemory copies the other way, and the delete functions take overlays out
 * of the list before destroying them. Operations on an existing overlay name it by its handle and
 * look it up under the lock that form.Data() holds. Redraws and messages to the owner come after
 * that lock is released.
 */
#include "framework/Memdata.h"

#include "framework/Baseixoinstr_frm.h"
#include "framework/Instrumentdata.h"
#include "framework/Ixomessages.h"

#include <algorithm>

namespace {

// A count is the index of the last entry, so a count of 4 gives five entries, 0 to 4. assign also
// zeroes whatever the array held before.
void Allocate(std::vector<float> &array, int count)
{
    array.assign(std::size_t(count) + 1, 0.0f);
}

void Free(std::vector<float> &array)
{
    // Swapping with an empty temporary gives the memory back; clear() would keep the capacity.
    std::vector<float>().swap(array);
}

// Bins 0 .. last of from into to, never past either end.
void CopyBins(const std::vector<float> &from, std::vector<float> &to, int last)
{
    // last is inclusive, hence the + 1. A negative last counts as 0, so bin 0 is still copied when
    // both arrays have one.
    const std::size_t end = std::min({std::size_t(std::max(last, 0)) + 1, from.size(), to.size()});
    std::copy_n(from.begin(), end, to.begin());
}

}  // namespace

TMemoryData::TMemoryData(const QString &name) : name(name)
{
    SetSizes(-1, -1, -1);
}

// Each group is handled on its own, and resizing a group drops its old values. SetSizes(-1, 512,
// 0) empties the time values, gives the four spectra 513 zeroed bins each and leaves the display
// arrays as they are. The parameters hide the fields of the same names, hence this->.
void TMemoryData::SetSizes(int timeCount, int binCount, int pointCount)
{
    if (timeCount > 0) {
        this->timeCount = timeCount;
        Allocate(timeValues, timeCount);
    } else if (timeCount < 0) {
        this->timeCount = 0;
        Free(timeValues);
    }
    if (binCount > 0) {
        this->binCount = binCount;
        for (auto *a : {&spectrumReA, &spectrumReB, &spectrumImA, &spectrumImB})
            Allocate(*a, binCount);
    } else if (binCount < 0) {
        this->binCount = 0;
        for (auto *a : {&spectrumReA, &spectrumReB, &spectrumImA, &spectrumImB})
            Free(*a);
    }
    if (pointCount > 0) {
        this->pointCount = pointCount;
        for (auto *a : {&displayX, &displayY1, &displayY2})
            Allocate(*a, pointCount);
    } else if (pointCount < 0) {
        this->pointCount = 0;
        for (auto *a : {&displayX, &displayY1, &displayY2})
            Free(*a);
    }
}

// There is one level of undo: a second call replaces the copy made by the first.
void TMemoryData::BackupArrays()
{
    const std::vector<float> *from[4] = {&spectrumReA, &spectrumReB, &spectrumImA, &spectrumImB};
    std::vector<float> *to[4] = {&backupReA, &backupReB, &backupImA, &backupImB};
    for (int i = 0; i < 4; ++i) {
        Allocate(*to[i], std::max(binCount, 0));
        CopyBins(*from[i], *to[i], binCount);
    }
}

// If binCount changed since the backup, the shortest length decides. A backup of 1025 bins
// restored into spectra of 513 copies 513; into spectra of 2049 it copies 1025 and leaves the rest
// alone. Without a backup the arrays are empty and nothing changes.
void TMemoryData::RestoreArrays()
{
    const std::vector<float> *from[4] = {&backupReA, &backupReB, &backupImA, &backupImB};
    std::vector<float> *to[4] = {&spectrumReA, &spectrumReB, &spectrumImA, &spectrumImB};
    for (int i = 0; i < 4; ++i)
        CopyBins(*from[i], *to[i], binCount);
}

// --- the instrument's overlays ------------------------------------------------------------------

namespace {

// Entries 0 .. last of from into to, never past either end.
void CopyValues(const std::vector<float> &from, std::vector<float> &to, int last)
{
    // Unlike CopyBins, a negative last copies nothing here.
    if (last < 0)
        return;
    const std::size_t end = std::min({std::size_t(last) + 1, from.size(), to.size()});
    std::copy_n(from.begin(), end, to.begin());
}

void MarkModified(const TBaseIxoInstrumentForm &form)
{
    // SendMessage returns only when the owner has handled the message, so callers let go of the
    // data lock first.
    SendMessage(form.OwnerHandle(), WM_SET_MODIFIED, 0, 1);
}

// Takes the overlay with that handle out of the list (null when there is none).
std::unique_ptr<TMemoryData> TakeMemory(TInstrumentData &d, HWND overlay)
{
    const auto it = std::find_if(d.overlays.begin(), d.overlays.end(),
                                 [overlay](const auto &m) { return m && m->Handle() == overlay; });
    if (it == d.overlays.end())
        return nullptr;
    // The pointer is moved out before its slot is erased, so the caller decides when the overlay
    // dies. The others keep their order.
    std::unique_ptr<TMemoryData> taken = std::move(*it);
    d.overlays.erase(it);
    return taken;
}

}  // namespace

// The result may be used only while the caller still holds the lock; after that another caller may
// delete the overlay.
TMemoryData *FindMemory(const TInstrumentData &data, HWND overlay)
{
    for (const auto &m : data.overlays)
        if (m && m->Handle() == overlay)
            return m.get();
    return nullptr;
}

HWND MeasureToMemory(TBaseIxoInstrumentForm &form, const QString &name)
{
    HWND handle = 0;
    {
        // d holds the lock to the end of this block, so the limit check, the copy and the append
        // all see the same state.
        auto d = form.Data();
        const int n = int(d->overlays.size());
        // n also picks the row of OverlayColors below, so this limit keeps that index at 10 or
        // less.
        if (n >= MaxMemoryOverlays || name.isEmpty() || d->traceCount <= 0)
            return 0;
        auto overlay = std::make_unique<TMemoryData>(name);
        overlay->color1 = OverlayColors[std::size_t(n)][0];
        overlay->color2 = OverlayColors[std::size_t(n)][1];
        // A spectrumCount of 0 leaves the spectra empty, as the constructor made them, and
        // binCount stays 0.
        overlay->SetSizes(-1, d->spectrumCount, d->traceCount);
        CopyValues(d->traceX, overlay->displayX, d->traceCount);
        CopyValues(d->traceA, overlay->displayY1, d->traceCount);
        CopyValues(d->traceB, overlay->displayY2, d->traceCount);
        if (d->spectrumCount > 0) {
            // A channel is copied only when its real and imaginary parts both exist; otherwise the
            // overlay keeps the zeros from SetSizes.
            if (!d->spectrumReA.empty() && !d->spectrumImA.empty()) {
                CopyValues(d->spectrumReA, overlay->spectrumReA, d->spectrumCount);
                CopyValues(d->spectrumImA, overlay->spectrumImA, d->spectrumCount);
            }
            if (!d->spectrumReB.empty() && !d->spectrumImB.empty()) {
                CopyValues(d->spectrumReB, overlay->spectrumReB, d->spectrumCount);
                CopyValues(d->spectrumImB, overlay->spectrumImB, d->spectrumCount);
            }
        }
        // Read the handle before the move, which leaves overlay null.
        handle = overlay->Handle();
        d->overlays.push_back(std::move(overlay));
    }
    MarkModified(form);
    return handle;
}

HWND MeasureToMemory(TBaseIxoInstrumentForm &form, const QString &name, bool showFirst, bool showSecond)
{
    const HWND overlay = MeasureToMemory(form, name);
    if (overlay == 0)
        return 0;
    {
        // The first call has released the lock, so the overlay must be found again and may be gone
        // by now.
        auto d = form.Data();
        if (TMemoryData *m = FindMemory(*d, overlay)) {
            m->visible1 = showFirst;
            m->visible2 = showSecond;
        }
    }
    form.Redraw();
    return overlay;
}

void RecallMemory(TBaseIxoInstrumentForm &form, HWND overlay)
{
    auto d = form.Data();
    const TMemoryData *m = FindMemory(*d, overlay);
    if (!m)
        return;
    // The live counts stay as they are. An overlay of 501 entries recalled into traces of 1001
    // overwrites entries 0 to 500 only.
    CopyValues(m->displayX, d->traceX, d->traceCount);
    CopyValues(m->displayY1, d->traceA, d->traceCount);
    CopyValues(m->displayY2, d->traceB, d->traceCount);
    CopyValues(m->spectrumReA, d->spectrumReA, d->spectrumCount);
    CopyValues(m->spectrumImA, d->spectrumImA, d->spectrumCount);
    CopyValues(m->spectrumReB, d->spectrumReB, d->spectrumCount);
    CopyValues(m->spectrumImB, d->spectrumImB, d->spectrumCount);
}

void DeleteMemory(TBaseIxoInstrumentForm &form, HWND overlay)
{
    // The lock lives in the temporary from Data() and ends with this statement, so the overlay is
    // destroyed and the owner told without it.
    std::unique_ptr<TMemoryData> gone = TakeMemory(*form.Data(), overlay);
    if (!gone)
        return;
    gone.reset();
    form.Redraw();
    MarkModified(form);
}

void DeleteAllMemory(TBaseIxoInstrumentForm &form)
{
    TMemoryList gone;
    // The swap empties the list in one step under the lock; the overlays are destroyed afterwards.
    // An empty list is not reported as a change.
    gone.swap(form.Data()->overlays);
    if (gone.empty())
        return;
    gone.clear();
    MarkModified(form);
}

int MemoryCount(const TBaseIxoInstrumentForm &form)
{
    return int(form.Data()->overlays.size());
}

// The overlay is passed by value, so a refused one is destroyed with the call. Its colours, sizes
// and visibility are kept as the caller set them.
HWND AddMemory(TBaseIxoInstrumentForm &form, std::unique_ptr<TMemoryData> overlay)
{
    if (!overlay)
        return 0;
    auto d = form.Data();
    if (int(d->overlays.size()) >= MaxMemoryOverlays)
        return 0;
    const HWND handle = overlay->Handle();
    d->overlays.push_back(std::move(overlay));
    return handle;
}
