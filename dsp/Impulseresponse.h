#pragma once
// The impulse-response measurement's computation: the deconvolution of a recorded swept-sine
// response into an impulse response, the reference level of the recording, the time-windowed
// frequency response, the step response, and the display traces (magnitude and phase) of the
// frequency response with microphone correction, smoothing and unit.
//
// Plain C++ without Qt; every function is reentrant and works on what it is given (the instrument
// reads the WAV files and copies its settings into an ImpulseParameters before it calls them, so a
// computation on a worker thread never sees a setting change half-way).
//
// Units: sample words are normalised samples (full scale about +-65536 at every bit depth, see
// dsp/Wavsamples.h); the impulse response is scaled so that its main peak has magnitude 32767 with
// its sign. The frequency response is the level of the sine the microphone channel held when the
// sweep passed each frequency, as the meters read a sine (dsp/Blocklevels), plus the channel's
// calibration (dBV): the response is read against the instrument's own response to a plain wire
// (ImpulseWireResponse), which takes out what the deconvolution and the cut add themselves, and the
// reference level carries the amplitude.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

// Everything one measurement is computed with, copied from the instrument when it starts.
struct ImpulseParameters {
    int fftSizeIndex = 0;         // impulse length N = 2^(14 + index), index 0 .. 3
    double sampleRate = 48000;    // Hz, of stimulus, recording and impulse response
    double startFrequency = 5;    // Hz, the sweep's start and stop; the sweep lasts 2^fftSizeIndex s
    double stopFrequency = 24000;
    double postSilence = 1.0;     // s of silence that ends the stimulus after the sweep
    double impulseDelay = 0.003;  // s kept before the main peak (see EffectiveImpulseDelay)
    int microphoneChannel = 0;    // 0 channel A, 1 channel B of a two-channel recording
    double levelCalibration = 0;  // dB added to the reference level (the microphone channel's)
};

// The instrument's own response to a plain wire: its stimulus (the sweep of the parameters at
// amplitude 1, then postSilence of silence) recorded as it is and deconvolved as DeconvolveImpulse
// deconvolves. Its spectrum is what a wire measures as; it differs from flat at the sweep's ends and,
// below a few hundred hertz, by the part of the band limit's ringing that the cut before the main
// peak leaves out.
struct ImpulseWire {
    std::vector<float> response;  // 2 N values, N of the parameters, the main peak (32767) at index N
    std::vector<float> tail;      // the N values that follow them
    double unitPeak = 0;          // the main peak before that scaling, for a stimulus of amplitude 1
    double unitEnergy = 0;        // the sum of the squares of that stimulus
    double sweepStart = 0;        // the sweep's start frequency over the rate (bin k of n lies at k / n)
    // Distinct for every wire ImpulseWireResponse makes, so that what is worked out from the wire
    // alone can be kept for it; 0 for a wire made otherwise, for which nothing is kept.
    std::uint64_t serial = 0;
};
// The wire of these parameters (rate, sweep, silence, FFT size; the others do not matter). The
// last few asked for are kept and shared, so a later call costs nothing; the first costs about one
// deconvolution. Null when the parameters cannot be computed with. Any thread.
std::shared_ptr<const ImpulseWire> ImpulseWireResponse(const ImpulseParameters &p);

// N = 2^(14 + index) with the index held within 0 .. 3.
int ImpulseLength(int fftSizeIndex);

// The transform length of the deconvolution: the first 2^e, e = 15 .. 22, of at least 2 x frames;
// 2^22 when none is (more frames than the instrument ever records).
int DeconvolutionLength(std::int64_t frames);

// The delay actually used: a value not above 0 (or not finite) is 0.003 s; a value that would leave
// the peak outside the response is held below N / sampleRate (at (N - 1) / sampleRate).
double EffectiveImpulseDelay(double delay, int impulseLength, double sampleRate);

enum class ImpulseFailure {
    None,
    NoStimulus,      // no stimulus samples, or fewer than the post-silence holds
    NoRecording,     // no recording samples, or a channel count the selection cannot use
    SilentRecording, // every sample of the microphone channel is 0
    NoPeak,          // the deconvolution has no peak above 0 (nothing measured)
    BadParameters,   // a sample rate, frequency or length that cannot be computed with
};

struct DeconvolutionResult {
    ImpulseFailure failure = ImpulseFailure::None;  // not None: nothing below is meaningful
    std::vector<float> impulseResponse;  // N values, main peak at +-32767
    double referenceLevel = 0;           // dB, ImpulseReferenceLevel of the measurement
    double impulseDelay = 0;             // s, the delay used (EffectiveImpulseDelay)
    std::int64_t peakIndex = 0;          // of the main peak in the linear convolution
    std::int64_t start = 0;              // index of that convolution at impulse response sample 0
    // The power of the measurement's noise in the bins 0 .. N / 2 of the response (scaled as it
    // is): the recording's noise where it holds the second half of the stimulus's silence (and what
    // the device still rings there, a room's reverberation), through the inverse filter; smoothed
    // over about 1/8 octave. Empty when that part is too short.
    std::vector<float> noisePower;
    // The N values of the convolution that follow the response, scaled as it is: what a device that
    // rings longer than the response still rang there (and the noise), which no window holds.
    std::vector<float> tail;
    bool valid() const { return failure == ImpulseFailure::None; }
};

// Makes ready what the first deconvolution in a process of a recording of `frames` frames would
// otherwise wait for: the kept work arrays at its transform length, their memory touched, and the
// transform's tables. For a worker while the recording runs (with ImpulseWireResponse of the
// measurement's parameters after it); any thread. False when memory runs out (the deconvolution then
// makes its own arrays, as it would have).
bool PrepareDeconvolution(std::int64_t frames);

// Deconvolves a recording of the swept-sine stimulus. The stimulus (stimulusChannels interleaved,
// the first channel used) is time-reversed and weighted by an envelope falling 6 dB per octave of
// sweep (over the sweep part: all but the final postSilence), which makes it the inverse filter of
// the sweep; the microphone channel of the recording (recordingChannels 1 or 2) is convolved with
// it by FFT (DeconvolutionLength of the recording's frames), and N samples are cut out starting
// impulseDelay before the largest magnitude, scaled so that peak is +-32767. Samples of the cut that
// lie before the convolution's start are 0. Reads never go past either array. The stimulus is the
// instrument's (ImpulseWireResponse of the same parameters models it).
DeconvolutionResult DeconvolveImpulse(const ImpulseParameters &p, std::span<const int32_t> stimulus,
                                      int stimulusChannels, std::span<const int32_t> recording,
                                      int recordingChannels);

// The reference level of a measurement: the level (dB, with levelCalibration) of the sine the
// microphone channel held where the response is the wire's, its main peak as large: for a main
// peak of peakValue in the convolution of the stimulus (its amplitude taken from its energy against
// the wire's) that is the amplitude |peakValue| / (amplitude x unitPeak). -infinity for a silent
// stimulus.
double ImpulseReferenceLevel(const ImpulseParameters &p, const ImpulseWire &wire, double peakValue,
                             std::span<const int32_t> stimulus, int stimulusChannels);

// Time windows of the frequency response.
enum ImpulseTimeWindow { RectangularWindow = 0, HalfHannWindow = 1, HalfBlackmanWindow = 2 };

// The wire's response rings before its main peak at the sweep's band edges (its lead-in), and the
// response keeps only impulseDelay of it: what the device made of the rest still sounds after the
// response's start (a high pass's slow tail, say), in the response but not in the wire's cut, and
// read against the wire it would show as a ripple as long as the kept lead-in. What is worked out
// once per response to take that off under any window is the device's response: read from the
// response against the wire's (main peaks aligned, the whole response, floored as below), its
// response to the lost lead-in taken off, and read again, until the reading settles (from the
// sweep's start up; a device that rings near the sweep's start takes the most passes).
struct ImpulseLeadIn {
    // The 2 N-point spectrum (N + 1 bins) of the device's response so read, its main peak at 0 and
    // only the lags after it (the lead-in, all of it before the cut, reaches no other).
    std::vector<float> re, im;
    // What it made of the lead-in lost before the response's start, over the response's samples:
    // what a window from the start takes off.
    std::vector<float> fromStart;
    // Its lags before the main peak (beforePeak[m - 1] is lag -m): with them it smears the cut's
    // first samples back, where the transform of the cut reads them at its end.
    std::vector<float> beforePeak;
    bool empty() const { return re.empty(); }
};
// Empty when there is nothing to take off (no lead-in lost: the cut starts before the wire) or no
// way to (a length that is not a power of two of at least 2, a transform that failed). Its arrays
// are kept from one call to the next (PrepareImpulseLeadIn). Any thread.
ImpulseLeadIn WorkOutImpulseLeadIn(std::span<const float> impulseResponse, const ImpulseWire &wire);

// Makes ready what the first WorkOutImpulseLeadIn of a response of `length` samples in a process
// would otherwise wait for: its kept arrays, their memory touched, and the transforms' tables. For
// the worker that prepares a measurement while its recording runs; any thread. False for a length
// that is not a power of two of at least 2, or when memory runs out.
bool PrepareImpulseLeadIn(int length);

// The complex spectrum of the windowed impulse response, as levels: a magnitude of 1 is 0 dB (dBV).
// windowStart and windowEnd (samples) choose the analysed part [start, end): they are held within
// 0 .. N, and equal (or crossed) values mean the whole response and are set to 0 and N. The part is
// copied to the front of N zeros; the half windows taper it from its largest magnitude to its end
// (0.5 + 0.5 cos(pi d / W), resp. 0.42 + 0.5 cos(pi d / W) + 0.08 cos(2 pi d / W), d the distance
// from the peak, W = length - peak + 1); nothing before the peak is weighted. The transform (N bins)
// is divided by the magnitude of the wire's, its main peak put on the response's and cut and
// windowed alike, and multiplied by 10^(referenceLevel / 20): a response that is the wire's reads
// the reference level throughout. Bins where the wire's lies more than 20 dB below its largest
// (outside the sweep) are divided by that floor instead. With the wire and the lead-in worked out
// for the response (WorkOutImpulseLeadIn; one of another length is not used), what the device made
// of the wire's lead-in before the part's start is taken off the part before it is tapered (two
// transforms of 2 N points; nothing when the part starts past the main peak). Without a wire the
// divisor is 32767: a unit impulse reads the reference level. Returns 0; -1 when the response is
// empty (re and im empty), zero throughout or not a power of two long (re and im zero).
//
// The bins the reading holds to (band, when given): the frequency plot draws the response only
// there. A bin is read where the wire's response excites it (not read against the floor), from the
// sweep's start up, and where the measurement's noise (noisePower, DeconvolutionResult; none given:
// no noise), taken through the part and its taper, and what the response's end cut off (tail,
// DeconvolutionResult: for a rectangular part that reaches the response's end, what reading the
// measurement and the wire that much further, twice over, changes) keep the reading within 0.2 dB
// of the device's where it lies within 30 dB of the reading's largest, within 1 dB elsewhere (at
// three times the noise's amplitude). The band is the run of read bins that spans the most octaves
// (a notch deep in the noise, or a resonance that rings longer than the response, ends it there).
// Without a wire every bin counts as excited; empty (0, 0) when no bin is read, or for a result of
// -1.
// The power the response reads between the bins (finePower): ImpulseFinePoints values a bin, bins
// 0 .. N / 2 (ImpulseFinePoints N / 2 + 1 values), read as the bins are (the part and the wire's
// transformed over ImpulseFinePoints N points, what the device smeared back before the part's
// start), so that every ImpulseFinePoints-th value is a bin's power. Empty for a result of -1.
constexpr std::size_t ImpulseFinePoints = 4;
struct ImpulseReadBand {
    int low = 0, high = 0;  // bins, both read
    // What kept the bin below low and the one above high from being read (0 where the band reaches
    // bin 1 or N / 2): the measurement's noise, what the response's end cut off (a device or the
    // sweep's edge that rings longer than the response), or the sweep itself (not excited, below
    // its start). Noise and Length both where neither alone would have put the reading off.
    enum Limit : unsigned { Noise = 1, Length = 2, SweepEdge = 4 };
    unsigned belowLow = 0, aboveHigh = 0;
    bool empty() const { return high <= low; }
};
int ComputeFrequencyResponse(std::span<const float> impulseResponse, int &windowStart, int &windowEnd,
                             int timeWindow, double referenceLevel, std::vector<float> &re,
                             std::vector<float> &im, const ImpulseWire *wire = nullptr,
                             const ImpulseLeadIn *leadIn = nullptr, std::span<const float> noisePower = {},
                             ImpulseReadBand *band = nullptr, std::span<const float> tail = {},
                             std::vector<float> *finePower = nullptr);

// Whether fine is what the spectrum of re, im (N bins) reads between its bins: every
// ImpulseFinePoints-th value its bin's power. A spectrum changed since it was read (processed
// against an overlay, a window dragged since) has other bins.
bool ImpulseFineReadingOf(std::span<const float> fine, std::span<const float> re, std::span<const float> im);

// The normalised step response: the running sum of the impulse response from 0.6 s before its
// largest magnitude (from 0 when that is earlier), divided by its largest magnitude (when above
// 1e-8) and multiplied by 32767. As long as the impulse response; samples past its end count as 0.
std::vector<float> ComputeStepResponse(std::span<const float> impulseResponse, double sampleRate);

// The frequency plot's traces of a spectrum of N bins (bin i at i x sampleRate / N).
struct ResponseTraceSettings {
    double sampleRate = 48000;
    int smoothing = 0;            // 0 none, 1 1/48, 2 1/24, 3 1/12, 4 1/6, 5 1/3 octave
    int magnitudeUnit = 1;        // 0 Ohm and 1 dBV as computed, 2 dBu, 3 dB SPL
    double microphoneSensitivity = 10;  // mV/Pa, for dB SPL
    double microphoneGain = 0;          // dB of the microphone preamplifier, for dB SPL
    // The band the spectrum is read in (Hz, ImpulseReadBand's bins), which every smoothed band lies
    // within; none given (readFrom not above 0): every bin.
    double readFrom = 0, readTo = 0;
    // What the spectrum reads between its bins (ComputeFrequencyResponse's finePower), which a
    // smoothed band of a few bins takes its mean from; one not of this spectrum (another size, or
    // bins whose power differs, a spectrum processed since) is not used, and between its bins the
    // power then runs on a straight line in dB.
    std::span<const float> finePower;
};
struct ResponseTraces {
    std::vector<float> frequency;  // Hz
    std::vector<float> magnitude;  // in the unit; NaN where there is no level (no power)
    std::vector<float> phase;      // degrees, -180 .. 180
};
// Unsmoothed: one point per bin 0 .. N/2 (bin 0 at 0 Hz, which a logarithmic axis leaves out).
// Smoothed: SmoothFractionalOctave over bins 1 .. N/2 from one bin width up to half the rate, or
// over the bands that lie within the read band where it is given. The correction gains (one per
// bin from 0 on; missing ones are 1) divide the amplitude of their bin.
// Empty for a spectrum of fewer than 2 bins, arrays of different sizes or a rate not above 0.
ResponseTraces BuildResponseTraces(std::span<const float> re, std::span<const float> im,
                                   std::span<const float> correctionGain, const ResponseTraceSettings &s);
