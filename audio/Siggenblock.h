#pragma once
// Block filler of the signal generator: synthesises one block of a periodic waveform or noise
// after another, as interleaved PCM frames. Pure computation over its own state, no device and
// no thread of its own: the generator thread owns one, tests and benchmarks drive it directly.
#include "dsp/Pinknoise.h"

#include <QtGlobal>

#include <span>

// Waveform codes: SignalClass (10 periodic, 20 noise) + SignalType.
enum : qint32 {
    SignalSine = 10,
    SignalSquare = 11,
    SignalSawtooth = 12,
    SignalTriangle = 13,
    SignalPinkNoise = 20,
    SignalWhiteNoise = 21,
    SignalBrownNoise = 22,
};

// One reading of the generator's parameters, taken once per block.
struct TSignalParameters {
    qint32 SignalClass = 0;        // 10 periodic, 20 noise
    qint32 SignalType = 0;         // periodic: 0 sine, 1 square, 2 sawtooth, 3 triangle;
                                   // noise: 0 pink, 1 white, 2 brown
    double level = 0;              // dB relative to full scale, both channels
    qint32 NoiseChannelsMode = 0;  // 1 "Dual Channel": independent noise per channel;
                                   // else "Monophonic": channel B copies channel A
    double ChAFrequency = 0;       // Hz
    double ChBFrequency = 0;       // Hz
    double PhaseDifferance = 0;    // degrees of channel B against channel A
};

class TSignalBlockFiller {
public:
    // bitsPerSample 8 (unsigned samples), 16, 24 or 32; channels of 1 or more (channel A first,
    // B second, any further channel silent). The caller checks the format; a sample rate below 1
    // is taken as 1.
    TSignalBlockFiller(qint32 sampleRate, qint32 bitsPerSample, qint32 channels);

    // Fills the whole frames of `block` with the next frames of the signal: phases, noise source
    // and noise filters carry on from the previous call, so a signal cut into blocks is the same
    // as one filled whole. A code outside the list gives silence. Samples beyond full scale
    // (levels above 0 dBFS, pink noise peaks) are held at the largest value of the sample size.
    void Fill(const TSignalParameters &params, std::span<char> block);

    // The peak value of a level: whole part of (2^bits / 2 - 1) x 10^(level / 20), not limited.
    static double Amplitude(qint32 bitsPerSample, double level);

    int FrameBytes() const { return bytesPerSample * channels; }

private:
    double NextNoise();
    double Brown(int channel, double u);
    void Store(char *frame, int channel, double value) const;

    qint32 sampleRate;
    int bytesPerSample;
    int channels;
    double minValue, maxValue;      // range of the sample size
    qint64 frameIndex = 0;          // frames filled since construction
    double phaseA = 0, phaseB = 0;  // square: degrees 0..360, sawtooth: 0..180
    quint32 seed = 1;
    TPinkNoiseFilter pink[2];       // one per channel, for the rate
    float brown[2] = {};
    float brownK, brownG;           // one-pole low-pass at 100 Hz
};
