#pragma once
// Fitting the magnitude axis of the frequency-response instruments (swept sine, impulse response) to
// a measured trace: the level pair their unit shows (LevelRangeOf). GUI thread; the callers hold the
// form's data lock while they read the trace.
#include <span>

class TBaseIxoInstrumentForm;

// Sets the shown pair to the multiples of 5 around the finite values of the trace (AutoRangeBounds).
// With onlyWhenOutside, only when some value lies outside the pair as it is. True when the pair
// changed; nothing changes without a pair or without two finite values.
bool FitMagnitudeAxis(TBaseIxoInstrumentForm &form, std::span<const float> values, bool onlyWhenOutside);

// The first result a window measures is fitted into view, unless its axis was set before: the
// magnitude pairs of every unit as the window was made (its stored defaults) are remembered, and a
// pair that differs from them when the result comes was set by the user (the ranges sheet, the
// wheel, a drag, a zoom, or the ranges a measurement set brought back). A window read from a set is
// made as a new one is, so its first result is fitted the same way.
struct firstresultfit {
    bool pending = true;  // no result has been fitted (or kept) yet
    double ohm[2] = {0, 0}, db[2] = {0, 0}, spl[2] = {0, 0};
};
// At the end of the window's construction, once its stored settings are read.
void RememberNewAxis(const TBaseIxoInstrumentForm &form, firstresultfit &fit);
// True while the first result is still to be fitted: pending, and the pair of the unit in force
// is as it was made. A pair the user set ends the pending fit for good.
bool FirstResultFitDue(TBaseIxoInstrumentForm &form, firstresultfit &fit);
