#include "instruments/Magnitudeaxis.h"

#include "dsp/Sweepanalysis.h"
#include "framework/Zoom.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <vector>

bool FitMagnitudeAxis(TBaseIxoInstrumentForm &form, std::span<const float> values, bool onlyWhenOutside)
{
    const levelrange pair = LevelRangeOf(form);
    if (!pair.bottom || !pair.top)
        return false;
    std::vector<float> finite;
    finite.reserve(values.size());
    std::copy_if(values.begin(), values.end(), std::back_inserter(finite),
                 [](float v) { return std::isfinite(v); });
    const auto range = AutoRangeBounds(finite, int(finite.size()) - 1);
    if (!range)
        return false;
    if (onlyWhenOutside) {
        const auto [lo, hi] = std::minmax_element(finite.begin(), finite.end());
        if (*lo >= std::min(*pair.bottom, *pair.top) && *hi <= std::max(*pair.bottom, *pair.top))
            return false;
    }
    if (*pair.bottom == range->first && *pair.top == range->second)
        return false;
    *pair.bottom = range->first;
    *pair.top = range->second;
    return true;
}
