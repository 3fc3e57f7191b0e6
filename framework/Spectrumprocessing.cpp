/*
 * Applies an operation to an instrument's measured spectra, with one level of undo.
 * BeginSpectrumProcessing saves the spectra and marks the processing as pending,
 * ApplySpectrumProcessing changes them, and then UndoSpectrumProcessing puts the saved ones back
 * or ConfirmSpectrumProcessing drops them. Apply does not save anything itself, so Begin must come
 * first for a change to be undoable.
 */
#include "framework/Spectrumprocessing.h"

#include "dsp/Spectrumops.h"
#include "framework/Baseixoinstr_frm.h"
#include "framework/Instrumentdata.h"
#include "framework/Memdata.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

// i runs from 0 to 3. The order, real before imaginary and A before B, is also that of
// processingBackup and of the operand's arrays in ApplySpectrumProcessing.
std::vector<float> *Spectra(TInstrumentData &d, int i)
{
    std::vector<float> *all[4] = {&d.spectrumReA, &d.spectrumImA, &d.spectrumReB, &d.spectrumImB};
    return all[i];
}

bool Holds(const std::vector<float> &re, const std::vector<float> &im, int bins)
{
    return re.size() >= std::size_t(bins) && im.size() >= std::size_t(bins);
}

}  // namespace

// A second call before undo or confirm replaces the backup with the spectra as they are then, so
// undo goes back only to that point.
void BeginSpectrumProcessing(TBaseIxoInstrumentForm &form)
{
    auto d = form.Data();
    for (int i = 0; i < 4; ++i)
        d->processingBackup[std::size_t(i)] = *Spectra(*d, i);
    form.processingPending = 1;
}

// Returns whether anything was restored. Without a pending backup the spectra are left alone;
// moving the emptied copies back would erase them.
bool UndoSpectrumProcessing(TBaseIxoInstrumentForm &form)
{
    auto d = form.Data();
    const bool pending = form.processingPending == 1;
    if (pending)
        for (int i = 0; i < 4; ++i)
            *Spectra(*d, i) = std::move(d->processingBackup[std::size_t(i)]);
    // Swapping with a temporary gives the memory back, whereas clear() would keep the capacity.
    for (auto &copy : d->processingBackup)
        std::vector<float>().swap(copy);
    form.processingPending = 0;
    return pending;
}

void ConfirmSpectrumProcessing(TBaseIxoInstrumentForm &form)
{
    auto d = form.Data();
    for (auto &copy : d->processingBackup)
        std::vector<float>().swap(copy);
    form.processingPending = 0;
}

// Returns 0 on success and -1 otherwise, with d unchanged on -1.
int ApplySpectrumProcessing(TInstrumentData &d, TMemoryData *operand, const procparams &params, int bins,
                            double binWidth)
{
    if (bins < 1 || !Holds(d.spectrumReA, d.spectrumImA, bins))
        return -1;
    // The operand's bin count must match exactly, though its arrays may be longer.
    if (operand && (operand->binCount != bins || !Holds(operand->spectrumReA, operand->spectrumImA, bins)))
        return -1;
    // Channel B takes part only if the measurement, and the operand when there is one, hold it;
    // otherwise A alone is processed and B keeps its values.
    const bool withB = Holds(d.spectrumReB, d.spectrumImB, bins) &&
                       (!operand || Holds(operand->spectrumReB, operand->spectrumImB, bins));
    // The operation runs on copies: the overlay is never changed, and the measurement only when
    // every result is a number.
    const std::size_t arrays = withB ? 4 : 2;
    std::vector<std::vector<float>> own(arrays), other(operand ? arrays : 0);
    for (std::size_t i = 0; i < arrays; ++i) {
        own[i].assign(Spectra(d, int(i))->begin(), Spectra(d, int(i))->begin() + bins);
        if (operand) {
            const std::vector<float> *theirs[4] = {&operand->spectrumReA, &operand->spectrumImA,
                                                   &operand->spectrumReB, &operand->spectrumImB};
            other[i].assign(theirs[i]->begin(), theirs[i]->begin() + bins);
        }
    }
    std::vector<SpectrumChannel> ownChannels, otherChannels;
    // Arrays go in pairs: 0 and 1 form channel A, 2 and 3 channel B. Without an operand
    // otherChannels stays empty.
    for (std::size_t i = 0; i < arrays; i += 2) {
        ownChannels.push_back({own[i], own[i + 1]});
        if (operand)
            otherChannels.push_back({other[i], other[i + 1]});
    }
    SpectrumOperation op;
    op.operation = params.operation;
    op.option = params.option;
    op.value1 = params.value1;
    op.value2 = params.value2;
    if (ApplySpectrumOperation(ownChannels, otherChannels, bins, binWidth, op) != 0)
        return -1;
    // One infinite or NaN bin in either channel rejects the whole result.
    for (const std::vector<float> &a : own)
        if (!std::all_of(a.begin(), a.end(), [](float v) { return std::isfinite(v); }))
            return -1;
    // Overwrites the first bins values only; anything an array holds beyond them stays as it was.
    for (std::size_t i = 0; i < arrays; ++i)
        std::copy(own[i].begin(), own[i].end(), Spectra(d, int(i))->begin());
    return 0;
}
