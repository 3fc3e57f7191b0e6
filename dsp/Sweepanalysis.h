#pragma once
// The swept-sine measurement's computation: the recording of one logarithmic sweep turned into the
// complex spectra of both input channels (AnalyzeCapture), and those spectra into the display traces
// on a logarithmic frequency axis: impedance against a series reference resistor, or the level and
// phase of a microphone channel against the stimulus channel (ComputeSweepTraces).
//
// Spectra are formed from the samples of N frames scaled by 1/N and transformed with the sample
// array as both the real and the imaginary input, so a spectrum is (1 + j) times the transform of
// the real signal (+3.01 dB, +45 degrees, the same on both channels). Bin k lies at k x rate / N.
// Phases follow the program's FFT sign: an inductive load reads a positive phase.
//
// The level of a frequency response is the level of the sine the microphone channel carried when
// the sweep passed the point's frequency, as the meters read a sine (dsp/Blocklevels): each bin's
// power over the power the played sweep itself puts into it (modelled with dsp/Sweepwave, one
// period of it filling the N frames as the recording of its second play does),
// so the sweep's own uneven spectrum (its first octaves, its ends) and the resolution do not show.
//
// Pure computation (the capture reader also reads and deletes a file); any thread.
#include <QString>
#include <QtGlobal>

#include <memory>
#include <optional>
#include <span>
#include <utility>
#include <vector>

// One row of the resolution table (the "Resolution" setting, 0 .. 2).
struct sweepresolution {
    int sweepLength = 131072;  // N: samples per channel of the sweep and of the FFT
    int octaveDivisions = 12;  // display points per octave; a point's band reaches one step either side
    int displayPoints = 300;   // the display buffer
};
// The row of an index, the nearest row for an index outside the table.
const sweepresolution &SweepResolution(int index);

// --- analysis of the recording ------------------------------------------------------------------

// The part of a sweep (Hz) that was measured; 0 0 when the whole sweep was.
struct sweepband {
    double low = 0, high = 0;
    bool Whole() const { return !(high > 0); }
    bool operator==(const sweepband &) const = default;
};

// The sweep a recording holds, as it was played: logarithmic from start to stop (Hz) over the
// sweep length at rate. Unknown (rate 0) the recording is analysed without it.
struct sweepplay {
    double start = 0, stop = 0, rate = 0;
};

// The spectra of one measurement. reA .. imB hold sweepLength values; rawSamples the kept frames
// (A, B pairs, decoded) moved to the front and zero-padded to 2 N values.
struct sweepspectra {
    std::vector<float> reA, imA, reB, imB;
    std::vector<qint32> rawSamples;
    int count = 0;  // N when the recording was read, else 0 (the spectra then all zero)
    int keptFrames = 0;  // frames of the kept stretch in rawSamples (at most N)
    sweepband band;  // the part of the sweep the reference channel carried (whole: all of it)
};

// The channel on which the sweep's presence is judged: the reference channel for the impedance
// (subkind 1), the channel that is not the microphone channel for the frequency response.
int SweepReferenceChannel(int subkind, int referenceChannel, int microphoneChannel);

// Keeps the stretch of frames in which the sweep is present on the reference channel (from the
// first frame above 10 % of its peak, up to but without the last frame at or above 5 % of it) in
// rawSamples. frames holds decoded A, B pairs.
//
// With the sweep known, where in it that stretch began is told by the cycles the reference
// channel's sine completes between its zero crossings where it is strong, and the transform takes
// the N frames of one whole play of the sweep from where it began, the frames the stretch left out
// at its ends included: the recording holds the second of two plays, so those frames hold the
// device's periodic response and every bin reads it. Frames of the play the recording lacks are
// silent, and the frames it holds fade in or out where they are cut. The band is the part of the
// sweep read well: where the reference channel carried it (its level, read over a twelfth of an
// octave either side at every twelfth of an octave of the sweep, from where it first rises above
// 10 % of its peak up to where it last stays at or above 5 %), less a cut's fade and a margin of
// the sweep's frequency resolution there; whole when that reaches within 1/24 octave of both
// ends of the sweep, empty (high not above low) when nothing is left. Without the sweep, or where
// the crossings cannot be followed, the first N frames of the stretch are transformed and the band
// is whole.
void AnalyzeSweepSamples(std::vector<qint32> frames, int sweepLength, int referenceChannel, sweepspectra &out,
                         const sweepplay &sweep = {});

// Reads a PCM WAV recording (channel A the first sample of a frame, B the second; a mono file has a
// silent B), deletes the file once read and analyses it. A file that cannot be read leaves out with
// N zero values in every spectrum, count 0, and the file where it was; returns false then.
bool AnalyzeCaptureFile(const QString &fileName, int sweepLength, int referenceChannel, sweepspectra &out,
                        const sweepplay &sweep = {});

// --- display traces --------------------------------------------------------------------------------

struct sweeptraceparams {
    double sampleRate = 48000;
    int resolution = 0;
    double startFrequency = 10;  // Hz; the axis starts at 1 Hz at the lowest
    double stopFrequency = 20000;  // Hz; the axis ends at half the sample rate at the highest
    // The sweep the spectra hold (Hz), as it was played: its start (1 Hz at the lowest) and stop.
    // Not above 0: the start above, and the stop held to half the sample rate.
    double sweepStart = 0, sweepStop = 0;
    // The part of the sweep that was measured (sweepspectra::band); points outside it are not shown.
    sweepband kept;
    int subkind = 1;             // 1 impedance, 2 frequency response
    int scaling = 0;             // 0 Ohm, 1 dBV, 2 dBu, 3 dBSpl (subkind 2 reads 0 as dBV)
    int referenceChannel = 0;    // impedance: 0 the reference resistor's generator side on A, 1 on B
    int microphoneChannel = 0;   // frequency response: 0 A, 1 B
    double referenceResistor = 680;  // Ohm
    // Calibration values (the calibration store's meaning).
    double channelALevel = 0, channelBLevel = 0;  // dB
    double levelDifference = 0;                   // dB, level of A minus level of B
    double microphoneSensitivity = 10;            // mV/Pa
    double microphoneGain = 0;                    // dB
    // Microphone correction table (Hz, dB), applied to the frequency response when on.
    std::span<const float> correctionFrequencies, correctionLevels;
    bool correctionOn = false;
};

struct sweeptraces {
    std::vector<float> x, magnitude, phase;  // Hz, the unit of scaling, degrees; displayPoints each
    std::vector<float> correctionGain;       // the averaged linear correction of each point, 1 none
    int last = 0;                            // index of the last point; 0 when nothing was computed
    // The points left out as not sure: how many, and the lowest and highest of them (Hz); and the
    // frequency of each (Hz, rising), where the curve breaks.
    int unread = 0;
    double unreadLow = 0, unreadHigh = 0;
    std::vector<float> unreadX;
};

// Forms the display points of the spectra (sweepLength bins each): 0, or -1 when they cannot give a
// trace (no bins, a spectrum that is zero throughout, an impedance whose two channels are equal,
// values that are not finite, no point the sweep excites, a measured part that is empty); out then
// has last 0. Points run from the start frequency by 2^(1 / octaveDivisions) while they stay at or
// below min(stop frequency, rate / 2), never more than the display buffer holds. A point reads
// each channel within its frequency divided and multiplied by 2^(1 / octaveDivisions): every bin
// the sweep excites there gives the channel's power over the sweep's own, and a line through those
// over the octaves, weighted most at the point, is read at the point's frequency, so a slope or a
// sweep's uneven spectrum does not move the reading off the point; where the curve bends within
// the band (a resonance, a notch) the band narrows about the point, down to the bins next to it.
// A point those cannot read to a tenth of a dB (a resonance or notch only a few bins wide) is not
// sure: it is left out, counted in out.unread and listed in out.unreadX. The phase is that of the
// one channel over the other, interpolated between the bins about the point. Only the points
// within the part of the sweep that was measured are kept, and only those whose band the sweep
// excites (at least a tenth of the power an even spread of the sweep over its octaves would put
// there): a point outside the sweep is not measured and is not shown, so the trace may begin above
// the start frequency and end below the stop frequency. Near the ends of that part a point's band
// narrows to what lies within it on both sides, equally in octaves.
int ComputeSweepTraces(std::span<const float> reA, std::span<const float> imA, std::span<const float> reB,
                       std::span<const float> imB, const sweeptraceparams &p, sweeptraces &out);

// The power per bin (N bins, the upper half the mirror of the lower) of the spectrum of a sweep of
// amplitude 1 as the analysis forms it (samples scaled by 1 / N, without the (1 + j) factor), the
// sweep running from start to stop (Hz, logarithmic) over floor(rate x N / rate) frames and again
// from its start when the N frames last longer; for an N that is no power of two, the power of an
// even spread of the sweep over its octaves. The last few asked for are kept and shared.
std::shared_ptr<const std::vector<float>> SweepBinPowers(double start, double stop, int sweepLength,
                                                         double sampleRate);

// The linear correction of each bin (count bins, bin k at k x df): 1 outside the table and when the
// table has fewer than 2 rows, else 10^(L / 20) of the level interpolated linearly between the rows
// around the bin's frequency. Rows are taken in frequency order.
std::vector<float> CorrectionPerBin(std::span<const float> frequencies, std::span<const float> levels, double df,
                                    int count);

// The magnitude range that fits points 0 .. last: the largest multiple of 5 not above the minimum and
// the smallest not below the maximum. nullopt when last < 1 or a value is not finite.
std::optional<std::pair<double, double>> AutoRangeBounds(std::span<const float> magnitude, int last);

// A phase difference in degrees wrapped into (-180, 180].
double WrapDegrees(double degrees);
