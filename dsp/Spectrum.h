// The spectrum analyzer's computation: one captured block of two channels in, the traces the plots
// show out, as a narrowband FFT spectrum or fractional-octave (RTA) bands, with averaging over blocks,
// channel combination, A/B/C weighting, window, calibration and microphone correction.
//
// Plain C++ without Qt. Every function is reentrant; the analyzer calls them on its capture thread for
// each block and on the GUI thread when it recomputes while idle. A SpectrumState belongs to its
// caller, who guards it with the instrument's data lock: no thread may read it while a call writes it.
//
// Units: raw samples are the analyzer's normalised words (full scale about +-65536 at every bit
// depth); levels are on the scale of the block level the calibration values refer to
// (dsp/Blocklevels: a sine's Hann-windowed RMS less 85 dB), so a full-scale sine reads about
// +4.06 dB under every window, and a channel's level plus its calibration value is dBV, as in every
// other instrument. Frequencies are Hz. A trace value that is NaN has no level
// (no power, a band without bins, a ratio over a zero denominator): plots skip it and limit checks do
// not judge it.
#pragma once

#include "dsp/Spectrumtables.h"

#include <cstdint>
#include <span>
#include <vector>

// What one computation needs of the analyzer's settings; the analyzer fills it from its fields.
struct SpectrumSettings
{
    int subkind = 1;    // 1 narrowband FFT, 2 fractional-octave bands
    int fftSize = 4096; // N, a power of two from 2 to 4194304 (the analyzer offers 1024 .. 131072)
    double sampleRate = 48000;
    int timeWindow = 0;       // 0 Rectangular, 1 Hamming, 2 Hann, 3 Blackman, 4 Bartlett,
                              // 5 Blackman-Harris, 6 Flat-Top
    int averagingMode = 0;    // 0 exponential, 1 linear
    int averageNumber = 1;    // K, blocks averaged; 1 or less: none
    int channelsMode = 3;     // 0 None, 1 ChA, 2 ChB, 3 ChA ChB, 4 ChA+ChB, 5 ChA-ChB, 6 ChB-ChA,
                              // 7 ChA/ChB, 8 ChB/ChA
    int plotMode = 0;         // narrowband only: 0 magnitude, 1 phase (degrees)
    int frequencyWeight = 0;  // 0 none, 1 A, 2 B, 3 C
    int octaveResolution = 1; // bands: 0 1/1, 1 1/3, 2 1/6, 3 1/12, 4 1/24 octave
    double ChannelALevelCalibrationValue = 0; // dB added to channel A's levels (0 when uncalibrated)
    double ChannelBLevelCalibrationValue = 0;
};

// Microphone correction as amplitude gains that divide the measured amplitude: per bin m at m x df
// (narrowband, N / 2 + 1 gains) or per band of the band list (RTA). Made for one layout; a curve
// that does not fit the settings it is used with is not applied.
struct CorrectionCurve
{
    int subkind = 0;
    int fftSize = 0;
    double sampleRate = 0;
    int octaveResolution = -1; // RTA only
    std::vector<float> gain;

    bool fits(const SpectrumSettings &s) const;
};

// Builds the correction for the layout of `s` from a correction table (Hz, dB; the rows as read from
// the file). Rows with a non-finite value, or whose frequency is not above the previous kept row's,
// are dropped. With fewer than 4 rows left, or when not enabled, every gain is 1. Otherwise the level
// is interpolated linearly between neighbouring rows, and frequencies below the first row or above
// the last take 0 dB. Narrowband gains are evaluated at m x df, band gains at the band's nominal centre.
CorrectionCurve BuildCorrectionCurve(const SpectrumSettings &s, std::span<const float> frequencies,
                                     std::span<const float> levels, bool enabled);

// The analyzer's spectrum buffers and averaging state, sized for one N. The caller owns it; the
// functions below reallocate it when they meet another N, so buffers of one length are never used
// for another.
struct SpectrumState
{
    int fftSize = 0; // N the buffers are sized for; 0 before the first reset

    // FFT of the current block, N + 1 entries: bins 0 .. N / 2 (the bins above are their mirror
    // images and stay 0). In ratio modes the A arrays hold the ratio, the B arrays channel B.
    std::vector<float> spectrumReA, spectrumImA, spectrumReB, spectrumImB;

    // Averaged power per bin (phase in radians in narrowband phase mode), N + 1 entries: the mean of
    // the blocks since the last reset, up to K of them (linear: held once K blocks are in; exponential:
    // weight 1 / K from the K-th block on). Never a sum and never NaN. Without averaging, the power
    // of the last block. Bins above N / 2 stay 0.
    std::vector<float> averageA, averageB;
    int averagedBlocks = 0; // blocks in the average, at most max(K, 1); 0 means no power stored
    // In the ratio modes a block whose denominator is zero at a bin has no value there and does not
    // count for that bin's average A: the blocks each bin of averageA holds, N + 1 entries.
    std::vector<int> ratioBlocks;

    // Display traces, at least N + 1 entries. Narrowband: traceX[m] = m x df for bins 0 .. N / 2, and
    // traceCount = N / 2 (bin 0 is at 0 Hz, which a logarithmic axis leaves out). Bands: entry i is
    // band i of `bands` with traceX[i] its nominal centre, traceCount the number of bands, and entry
    // traceCount NaN. Never negative.
    std::vector<float> traceX, traceA, traceB;
    int traceCount = 0;

    // The band list the RTA traces are indexed by (kept for the plot, the correction and the limit
    // check); rebuilt when the rate, N or resolution changes.
    RtaBandList bands;

    // What the stored power was formed with; a change of any of these restarts the average.
    int formedWindow = -1;
    int formedCombination = -1; // channelsMode when it combines channels (4 .. 8), else 0
    int formedPhase = -1;       // 1 when the average holds phase

    // Caches for the current N.
    int windowType = -1;
    std::vector<float> window;
    double windowAmplitudeCorrectionDb = 0; // a tone on one bin: -20 log10 of the window's mean
    double windowPowerCorrectionDb = 0;     // a sum over bins: -10 log10 of the mean of its square
    int weightType = -1;
    double weightRate = 0;
    std::vector<double> weightPower; // FrequencyWeightPower at m x df, m = 0 .. N / 2
    std::vector<float> scratchA, scratchB;
    std::vector<char> ratioMissing; // the current block's bins (0 .. N / 2) whose denominator is zero
};

// Sizes the state for s.fftSize and clears it: spectra, averages and traces zero, traceCount 0, no
// block averaged. What the analyzer does at Start. An N that is not a power of two of at least 2
// leaves an empty state (fftSize 0).
void ResetSpectrumState(const SpectrumSettings &s, SpectrumState &state);

// Restarts the average (the analyzer's AverageReset): the next block is averaged alone. The traces
// keep what they show.
void ResetSpectrumAverage(SpectrumState &state);

// One new block: windows both channels, combines them as channelsMode asks, transforms, adds the
// power (or phase) to the average, then derives the traces. `samples` holds at least 2N values,
// A, B, A, B, ... (more are ignored). A state sized for another N is reset first; the average also
// restarts when the window, the channel combination or the power/phase choice changed since it was
// formed. Returns false, with traceCount 0 and the average untouched, when N is not a power of two,
// the rate is not positive, or there are fewer than 2N samples.
bool ComputeSpectrum(const SpectrumSettings &s, std::span<const int32_t> samples,
                     const CorrectionCurve &correction, SpectrumState &state);

// The traces again from the stored average, without adding any block: for settings changed while
// idle (weighting, calibration, correction, resolution, rate, unit). When the stored power cannot
// serve (another N, window, combination or power/phase choice, or none stored), the average restarts
// from `samples`, the stored block, added once. Returns false, with traceCount 0, when neither works.
bool RecomputeSpectrum(const SpectrumSettings &s, std::span<const int32_t> samples,
                       const CorrectionCurve &correction, SpectrumState &state);

// The traces from the stored average alone (after RestoreSpectrumAverage, or to redraw with new
// level settings). Returns false, with traceCount 0, when the state holds no power formed for s
// (none stored, or another N, window, channel combination or power/phase choice).
bool DeriveSpectrumLevels(const SpectrumSettings &s, const CorrectionCurve &correction, SpectrumState &state);

// Puts an averaged power saved with a measurement set back: resets the state for s, copies the first
// N + 1 values of each array and marks the average as formed with s and holding max(K, 1) blocks.
// Returns false, leaving the state reset, when an array is shorter than N / 2 + 1 values or holds a
// value that is negative or not finite (power) or not finite (phase); missing entries above N / 2
// read 0.
bool RestoreSpectrumAverage(const SpectrumSettings &s, std::span<const float> averageA,
                            std::span<const float> averageB, SpectrumState &state);
