#pragma once
// Operations on measured complex spectra, shared by the frequency-response instruments (impulse
// response, swept sine): the arithmetic of the data-processing dialog with a memory overlay or a
// complex constant as the second operand, the microphone correction applied to a power series, and
// fractional-octave smoothing of a power and phase series into display points.
//
// Plain C++ without Qt, reentrant, any thread. The spans belong to the caller, who guards them.
//
// Spectra are split complex: a channel is one real and one imaginary array, bin k at k x binWidth
// (bin 0 at 0 Hz). A spectrum of `bins` bins from an FFT of a real signal holds its meaningful
// frequencies in bins 0 .. bins / 2 (the rest mirrors them).
#include <cstdint>
#include <span>
#include <vector>

// One complex spectrum of at least the number of bins an operation is given.
struct SpectrumChannel
{
    std::span<float> re, im;
};

// One request of the data-processing dialog; the operation numbers are the dialog's list.
struct SpectrumOperation
{
    enum : int {
        None = 0,
        DbScaling = 1,         // value1: dB
        Sum = 2,               // operand, or value1 + j value2
        Difference = 3,
        Multiply = 4,          // complex product
        Divide = 5,            // complex quotient
        Combine = 6,           // value1, value2: smaller and larger diameter; option 0 scales the
                               // measurement, 1 the operand, by value1 / value2; then the sum
        Merge = 7,             // value1: merging frequency (Hz); option 0 the operand supplies the
                               // bins up to it (low-frequency measurement), 1 the bins from it on
        MicrophoneInTheBox = 8 // value1: reference frequency (Hz)
    };
    int operation = None;
    int option = 0;
    double value1 = 0.0;
    double value2 = 0.0;
};

// Applies one operation to bins 0 .. bins - 1 of every channel of `own`. With a non-empty operand
// (one channel per own channel) the operations that take one (Sum .. Merge) use it; with an empty
// operand DbScaling, Sum .. Divide with the constant value1 + j value2, and MicrophoneInTheBox run.
// Any other combination does nothing and succeeds.
//
// Returns 0 when done, -1 when refused; a refused call changes nothing. Refused: bins < 1 or a
// binWidth that is not above 0; an array shorter than bins; an operand with another channel count;
// a value the operation uses that is not finite; a divisor of 0 + j0 (the constant, or any operand
// bin); Combine with a larger diameter of 0; Merge at a frequency below 0 or above bins / 2 x
// binWidth, or where either spectrum has no level at the merging bin; MicrophoneInTheBox with a
// reference frequency not above 0.
//
// Merge matches levels first: the operand's channel is scaled by |own[k]| / |operand[k]| at the
// merging bin k = trunc(value1 / binWidth) (so its level there equals the measurement's), then
// bins 0 .. k (option 0) or k .. bins - 1 (option 1) are taken from it. Combine and Merge leave the
// scaled operand behind: whoever offers an undo keeps a copy of the operand as well.
int ApplySpectrumOperation(std::span<const SpectrumChannel> own, std::span<const SpectrumChannel> operand,
                           int bins, double binWidth, const SpectrumOperation &op);

// Microphone correction: the measured amplitude is divided by the gain of its bin, so a power is
// divided by the gain squared (a table entry of +6 dB lowers the level by 6 dB). Entries of power
// beyond gain, and gains that are not above 0 or not finite, are left alone.
void DivideAmplitudeByGain(std::span<float> power, std::span<const float> gain);

// Display points of a smoothed power and phase series.
struct SmoothedSpectrum
{
    std::vector<float> frequency; // Hz, ascending
    std::vector<float> power;     // mean power over the band
    std::vector<float> phase;     // the band's centre bin (phase cannot be averaged across a wrap)
};

// Fractional-octave smoothing of power[k] and phase[k] at k x binWidth (k = 1 .. power.size() - 1;
// bin 0 is never used). Bands 1 / bandsPerOctave octave wide are centred on firstCentre x r^j,
// r = 2^(1 / (2 bandsPerOctave)), up to lastCentre (inclusive): half-band steps, so each bin falls
// into about two bands and the cost stays proportional to the bin count. A band's point is the mean
// over the band, from centre / r to centre x r, of the power drawn as straight lines in dB from bin
// to bin (a band of about one bin reads between its bins, as a filter's slope runs), and the phase
// of the bin nearest to its centre. A band is held within bins 1 .. size - 1: one that reaches
// beyond reads the part within. Below the centre where a band is half a bin wide the points are
// the bins themselves, at their own frequencies, from the first band's lower edge on.
// Empty for bandsPerOctave < 1, a binWidth or firstCentre not above 0, or fewer than 2 bins; phase
// may be shorter than power (the missing phases read 0).
SmoothedSpectrum SmoothFractionalOctave(std::span<const float> power, std::span<const float> phase, double binWidth,
                                        int bandsPerOctave, double firstCentre, double lastCentre);
