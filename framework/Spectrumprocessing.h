#pragma once
// The instrument side of the data-processing dialog for instruments that keep a complex spectrum
// (impulse response, swept sine): the undo copy of the spectra that BeginProcessing takes and
// UndoProcessing / ConfirmProcessing give back or drop, and one operation applied to the spectra
// with an overlay or a constant as the operand (dsp/Spectrumops.h does the arithmetic).
//
// GUI thread. The functions take the instrument's data lock themselves except where they are given
// the data; callers then hold it.
#include "framework/Procparams.h"

class TBaseIxoInstrumentForm;
class TMemoryData;
struct TInstrumentData;

// Copies spectrumReA, spectrumImA, spectrumReB and spectrumImB whole into the processing backup and
// marks a processing pending. A second call replaces the copy.
void BeginSpectrumProcessing(TBaseIxoInstrumentForm &form);
// When a processing is pending, puts the copy back exactly (every bin) and drops it; no longer
// pending either way. True when something was put back.
bool UndoSpectrumProcessing(TBaseIxoInstrumentForm &form);
// Drops the copy; no longer pending.
void ConfirmSpectrumProcessing(TBaseIxoInstrumentForm &form);

// Applies params to bins 0 .. bins - 1 of channel A (and of channel B when the instrument and,
// with an operand, the overlay both hold one). With an operand the overlay must hold exactly `bins`
// as its binCount. 0 done, -1 refused with nothing changed (see ApplySpectrumOperation; also refused
// when a result is not a finite number). The overlay is never changed: Combine and Merge scale a copy.
int ApplySpectrumProcessing(TInstrumentData &data, TMemoryData *operand, const procparams &params, int bins,
                            double binWidth);
