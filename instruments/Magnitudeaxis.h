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
