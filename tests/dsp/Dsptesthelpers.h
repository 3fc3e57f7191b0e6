#pragma once

// What several signal-processing tests share: the rate they run at, and a 16-bit device's sample
// words as the capture delivers them.
#include "dsp/Wavfile.h"

#include <QtGlobal>

#include <algorithm>
#include <cmath>
#include <numbers>

inline constexpr double Pi = std::numbers::pi;
inline constexpr double Rate = 48000;

// A fraction of full scale as a 16-bit device delivers it, in the capture's sample word.
inline qint32 Word16(double fraction)
{
    const qint32 s = qint32(std::lround(std::clamp(fraction, -1.0, 1.0) * 32767));
    return NormalisedSampleWord(qint64(s) * 65536);
}

inline double Db(double ratio)
{
    return 20 * std::log10(ratio);
}
