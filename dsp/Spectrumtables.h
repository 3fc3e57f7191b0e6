// Constant tables of the spectrum analyzer: the fractional-octave band centres and the band list
// built from them, the A, B and C frequency weightings, and the window corrections. Plain C++ without
// Qt; every function is pure and reentrant (capture thread and GUI thread alike).
#pragma once

#include <span>
#include <vector>

// The 301 nominal band centres in Hz: a base-ten 1/24-octave series (entry t lies at
// 1000 x 10^((t - 144) / 80) Hz) named by its nominal values, 16 Hz at entry 0, 1000 Hz at 144,
// 97160 Hz at 300. Above 31500 Hz the names run ahead of the series by a step or two; they are kept
// because they are what the analyzer has always shown there.
std::span<const double> BandCentres();

// Table entries per band for octaveResolution 0..4 (1/1, 1/3, 1/6, 1/12, 1/24 octave): 24, 8, 4, 2, 1.
// Out-of-range resolutions are clamped into 0..4.
int BandStep(int octaveResolution);

// One fractional-octave band of an N-point spectrum.
struct RtaBand
{
    double centre = 0; // nominal centre, Hz: the name the plot shows
    double lo = 0;     // edges, Hz, base-ten exact: the band holds lo <= f < hi
    double hi = 0;
    int firstBin = 0; // FFT bins j with lo <= j x df < hi (df = rate / N), never above N / 2;
    int lastBin = -1; // the band has no bin when firstBin > lastBin
    bool hasBins() const { return firstBin <= lastBin; }
};

// The bands an analyzer shows for one (sample rate, N, resolution); band index i is the slot the plot
// draws, the index of the band's level in the traces, of its correction gain, and the band position a
// limit point names. Bands lie edge to edge, so every bin belongs to at most one band.
struct RtaBandList
{
    double sampleRate = 0;
    int fftSize = 0;
    int octaveResolution = -1;
    std::vector<RtaBand> bands;

    bool matches(double rate, int n, int resolution) const
    {
        return sampleRate == rate && fftSize == n && octaveResolution == resolution;
    }
};

// Bands of the table walked in steps of BandStep(octaveResolution) from entry 0, keeping each band
// whose upper edge lies above the bin spacing (lower bands could hold no bin) and at or below the
// Nyquist frequency (a band cut off by Nyquist would read low). A band inside that range may still
// hold no bin when the FFT is coarse. A rate that is not positive or an N that is not a power of two
// of at least 2 gives an empty list (with the arguments recorded).
RtaBandList BuildRtaBands(double sampleRate, int fftSize, int octaveResolution);

// Frequency weighting at f Hz in dB (0 for 1000 Hz): frequencyWeight 1 A, 2 B, 3 C, anything else
// none (0 dB). The IEC 61672 curves with poles at 20.6, 107.7, 158.5, 737.9 and 12194 Hz; f = 0 gives
// -infinity for A, B and C.
double FrequencyWeightDb(int frequencyWeight, double f);

// The same as a factor on power: 10^(FrequencyWeightDb / 10); 0 at f = 0 for A, B and C.
double FrequencyWeightPower(int frequencyWeight, double f);

// Level correction of a single bin (a sine on it) for windowType 0..6 (Rectangular, Hamming, Hann,
// Blackman, Bartlett, Blackman-Harris, Flat-Top), dB: -20 log10 of the mean of the N-point window
// that WindowValue gives (its coherent gain; about 0, 5.35, 6.02, 7.54, 6.02, 8.9 and 13.3 dB).
// Other types count as rectangular. N must be a power of two of at least 2; else 0.
double WindowAmplitudeCorrectionDb(int windowType, int fftSize);

// Level correction of a sum over many bins (noise, bands), dB: -10 log10 of the mean of w^2 over the
// N-point window that WindowValue gives. N must be a power of two of at least 2; else 0.
double WindowPowerCorrectionDb(int windowType, int fftSize);

// The N window weights ComputeSpectrum applies, centred on the block's middle (WindowValue with
// half = N / 2 and n = k - N / 2). Empty when N is not a power of two of at least 2.
std::vector<float> WindowWeights(int windowType, int fftSize);
