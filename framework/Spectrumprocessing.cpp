#include "framework/Spectrumprocessing.h"

#include "dsp/Spectrumops.h"
#include "framework/Baseixoinstr_frm.h"
#include "framework/Instrumentdata.h"
#include "framework/Memdata.h"

#include <vector>

namespace {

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

void BeginSpectrumProcessing(TBaseIxoInstrumentForm &form)
{
    auto d = form.Data();
    for (int i = 0; i < 4; ++i)
        d->processingBackup[std::size_t(i)] = *Spectra(*d, i);
    form.processingPending = 1;
}

bool UndoSpectrumProcessing(TBaseIxoInstrumentForm &form)
{
    auto d = form.Data();
    const bool pending = form.processingPending == 1;
    if (pending)
        for (int i = 0; i < 4; ++i)
            *Spectra(*d, i) = std::move(d->processingBackup[std::size_t(i)]);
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

int ApplySpectrumProcessing(TInstrumentData &d, TMemoryData *operand, const procparams &params, int bins,
                            double binWidth)
{
    if (bins < 1 || !Holds(d.spectrumReA, d.spectrumImA, bins))
        return -1;
    if (operand && operand->binCount != bins)
        return -1;
    const bool withB = Holds(d.spectrumReB, d.spectrumImB, bins) &&
                       (!operand || Holds(operand->spectrumReB, operand->spectrumImB, bins));
    std::vector<SpectrumChannel> own = {{d.spectrumReA, d.spectrumImA}};
    if (withB)
        own.push_back({d.spectrumReB, d.spectrumImB});
    std::vector<SpectrumChannel> other;
    if (operand) {
        other.push_back({operand->spectrumReA, operand->spectrumImA});
        if (withB)
            other.push_back({operand->spectrumReB, operand->spectrumImB});
    }
    SpectrumOperation op;
    op.operation = params.operation;
    op.option = params.option;
    op.value1 = params.value1;
    op.value2 = params.value2;
    return ApplySpectrumOperation(own, other, bins, binWidth, op);
}
