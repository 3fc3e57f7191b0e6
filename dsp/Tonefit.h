#pragma once
// A periodic tone measured precisely in one block: its fundamental's frequency and the amplitude
// and phase of the fundamental and its harmonics, by a least-squares fit that does not depend on
// where the tone falls between the bins of a transform. The distortion meter reads THD from the
// fitted harmonics, THD+N from what the fitted fundamental leaves over, and the frequency from the
// fitted fundamental; the weighted levels weight each fitted component at its own frequency.
//
// Pure; any thread.
#include <complex>
#include <span>
#include <vector>

// The fitted tone. Component h (1 .. harmonics()) is Re(amplitude[h] e^(i h omega t)) for the
// sample index t = 0 .. N - 1 of the block (so |amplitude[h]| is its peak amplitude); entry 0 is
// unused. The block is dc + the components + what the fit leaves over.
struct tonefit {
    bool ok = false;
    double omega = 0;  // fundamental, radians per sample (0 .. pi)
    double dc = 0;
    std::vector<std::complex<double>> amplitude;
    int harmonics() const { return amplitude.empty() ? 0 : int(amplitude.size()) - 1; }
};

// Fits dc plus the fundamental and its harmonics up to maxHarmonic (those that stay two bins below
// half the rate) to the N samples of x, N at least 16. The samples are weighted with a Hann taper,
// so that what the model leaves out (hum below the tone, noise) leaks little into it; the fitted
// frequency starts at startOmega (radians per sample, within about half a bin of the tone) and is
// refined by Gauss-Newton steps until it no longer moves. Not ok, with the start frequency and no
// components, when the start lies within a bin of 0 or of half the rate, when the fit cannot be
// solved, or when the frequency would leave the bin of its start.
tonefit FitTone(std::span<const double> x, double startOmega, int maxHarmonic);

// The offset (-0.5 .. 0.5 bin) of a tone from the peak bin of a Hann-windowed transform, from the
// magnitudes of the peak bin and its two neighbours: exact for one tone under the periodic Hann
// window, the meter's. 0 when the peak has no larger neighbour.
double HannPeakOffset(double below, double at, double above);

// Bin k of the N-point transform, divided by N, of e^(i theta t) (t = 0 .. N - 1) weighted with the
// periodic Hann window 0.5 - 0.5 cos(2 pi t / N), the meter's: the leakage of one complex tone
// into that bin, in closed form.
std::complex<double> HannToneBin(double theta, int k, int n);
