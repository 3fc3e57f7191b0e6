/*
 * Fits the level pair in force to a measured trace and decides whether a window's first result may
 * do so. LevelRangeOf gives pointers to the form's own range fields, so writing through them
 * changes the form. RememberNewAxis has to run before FirstResultFitDue, which compares against
 * the values it stored.
 */
#include "instruments/Magnitudeaxis.h"

#include "dsp/Sweepanalysis.h"
#include "framework/Baseixoinstr_frm.h"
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
    // Non-finite values are dropped first, since a NaN has no order and would spoil the minimum
    // and maximum below.
    std::vector<float> finite;
    finite.reserve(values.size());
    std::copy_if(values.begin(), values.end(), std::back_inserter(finite),
                 [](float v) { return std::isfinite(v); });
    const auto range = AutoRangeBounds(finite, int(finite.size()) - 1);
    if (!range)
        return false;
    if (onlyWhenOutside) {
        const auto [lo, hi] = std::minmax_element(finite.begin(), finite.end());
        // The pair may stand inverted, bottom above top, so its limits are sorted before the
        // comparison.
        if (*lo >= std::min(*pair.bottom, *pair.top) && *hi <= std::max(*pair.bottom, *pair.top))
            return false;
    }
    if (*pair.bottom == range->first && *pair.top == range->second)
        return false;
    *pair.bottom = range->first;
    *pair.top = range->second;
    return true;
}

void RememberNewAxis(const TBaseIxoInstrumentForm &form, firstresultfit &fit)
{
    fit.pending = true;
    fit.ohm[0] = form.OhmMin, fit.ohm[1] = form.OhmMax;
    fit.db[0] = form.dBMin, fit.db[1] = form.dBMax;
    fit.spl[0] = form.dBSplMin, fit.spl[1] = form.dBSplMax;
}

bool FirstResultFitDue(TBaseIxoInstrumentForm &form, firstresultfit &fit)
{
    if (!fit.pending)
        return false;
    const levelrange pair = LevelRangeOf(form);
    if (!pair.bottom)
        return false;
    // The pointer's address tells which unit is in force; the values could not, as two units may
    // hold equal ranges.
    const double *made = pair.bottom == &form.OhmMin ? fit.ohm : pair.bottom == &form.dBMin ? fit.db : fit.spl;
    if (*pair.bottom != made[0] || *pair.top != made[1])
        fit.pending = false;
    return fit.pending;
}
