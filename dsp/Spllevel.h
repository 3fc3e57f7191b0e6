#pragma once
// One sound pressure level from a measured frequency response: the mean of the response over all
// points, at one frequency, or over a band, converted from the response's voltage unit with the
// microphone calibration. Pure; any thread.
#include <optional>
#include <span>

enum SplMethod { SplNone = 0, SplAverageAll = 1, SplAtFrequency = 2, SplAverageBand = 3 };

// The source's display trace and calibration.
struct splsource {
    std::span<const float> frequencies;  // Hz, ascending
    std::span<const float> levels;       // in the unit below, as many as frequencies
    int magnitudeUnit = 1;               // 0 Ohm, 1 dBV, 2 dBu, 3 dBSpl; Ohm is taken as dBV
    double microphoneSensitivity = 10;   // mV/Pa
    double preamplifierGain = 0;         // dB
};

// The level in dB SPL (re 20 uPa). Method 2 takes the point nearest at or above frequency1 (the
// first of equal distances, none beyond 99999 Hz); method 3 every point with frequency1 <= f <=
// frequency2. Nothing when the method takes no point or the result is no finite level.
std::optional<double> ComputeSpl(const splsource &source, int method, double frequency1, double frequency2);
