#pragma once
// The generator's pink-noise filter: white noise in, noise whose power falls 3 dB per octave out,
// with the same level in a band of given relative width at every sample rate.
//
// Up to 48 kHz the six one-pole sections the generator has always used, with their single-precision
// states; they were laid out for 44.1 kHz and hold the slope within a few tenths of a dB from
// 20 Hz to 16 kHz there and at 48 kHz. At a higher rate those poles move up with the rate (at
// 192 kHz the noise would lie 4.5 dB low at 20 Hz), so from there on the slope comes from pairs of
// a pole and a zero placed by frequency, two pairs a decade from 3 Hz up to 0.45 of the rate, which
// hold it within 0.35 dB from 20 Hz to 20 kHz at 88.2 kHz and above; their gain is set so that a
// band at 1 kHz holds as much noise as at 44.1 kHz. Pure; any thread (the generator thread owns one
// per channel).
#include <vector>

class TPinkNoiseFilter
{
public:
    // rate in Hz; a rate below 1 is taken as 1.
    explicit TPinkNoiseFilter(double sampleRate);

    // The next output for the next white input (a draw in -1 .. 1): about -1 .. 1 as well.
    double Next(double u);

private:
    struct section {
        double a = 0, b = 0, gain = 1;  // y = a y' + gain (x - b x')
        double x = 0, y = 0;
    };
    bool sixSections_ = true;
    float states_[6] = {};
    std::vector<section> pairs_;
    double gain_ = 1;
};
