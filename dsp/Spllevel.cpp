/*
 * One pass over the trace gathers a sum and a count of the points the method takes; their mean
 * then becomes pascals and dB SPL, unless the trace already is in dB SPL.
 */
#include "dsp/Spllevel.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr double DbuToDbv = 2.218487499;  // 0 dBu = 0.775 V = -2.218 dBV
constexpr double ReferencePressure = 0.00002;  // Pa
constexpr double NoPointYet = 99999;           // Hz

}  // namespace

std::optional<double> ComputeSpl(const splsource &s, int method, double f1, double f2)
{
    const double offset = s.magnitudeUnit == 2 ? DbuToDbv : 0.0;
    const std::size_t n = std::min(s.frequencies.size(), s.levels.size());
    double sum = 0;
    int count = 0;
    double distance = NoPointYet;
    for (std::size_t i = 0; i < n; ++i) {
        const double x = s.frequencies[i];
        const double a = double(s.levels[i]) - offset;
        switch (method) {
        case SplAverageAll:
            sum += a;
            ++count;
            break;
        case SplAtFrequency:
            if (x >= f1 && x - f1 < distance) {
                // Replaces the sum instead of adding to it, so the mean below is this one point's
                // level: with f1 = 1000, points at 990 and 1010 give 1010's.
                distance = x - f1;
                sum = a;
                count = 1;
            }
            break;
        case SplAverageBand:
            if (x >= f1 && x <= f2) {
                sum += a;
                ++count;
            }
            break;
        default:
            break;
        }
    }
    if (count == 0)
        return std::nullopt;
    // A mean of decibels, not of powers: 80 and 90 give 85.
    const double level = sum / count;
    if (s.magnitudeUnit == 3)
        return std::isfinite(level) ? std::optional<double>(level) : std::nullopt;
    // Volts (as millivolts) less the preamplifier's gain, over the sensitivity in mV/Pa: pascals.
    const double pressure =
        std::pow(10.0, level / 20) * 1000 / std::pow(10.0, s.preamplifierGain / 20) / s.microphoneSensitivity;
    // Written negated so that NaN fails too; a sensitivity of 0 or below also ends here, before
    // the logarithm.
    if (!(pressure > 0) || !std::isfinite(pressure))
        return std::nullopt;
    // -40 dBV at 10 mV/Pa without gain is 10 mV, 1 Pa, about 94 dB.
    return 20 * std::log10(pressure / ReferencePressure);
}
