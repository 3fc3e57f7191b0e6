#pragma once
// The LCR meter's maths: a component in series with a known reference resistor R, driven by a
// sine. The reference channel sees the voltage across resistor and component, the other channel the
// component alone; H = component / reference (complex, at the stimulus) gives Z = R H / (1 - H).
// The inputs' level-difference compensation (level A minus level B, dsp/Calrules.h) puts the
// channel that is not the reference on the reference channel's scale.
//
// Before measuring, the meter can play a logarithmic sweep and pick the measurement frequency and
// the kind of component from the phase of H over frequency (AnalyzeLcrSweep).
//
// Pure; any thread.
#include "dsp/Meterblock.h"

#include <QtGlobal>

#include <span>
#include <vector>

struct lcrsettings {
    int referenceChannel = 0;        // 0 Ch A, 1 Ch B
    double referenceResistor = 680;  // Ohm
    double levelDifferenceDb = 0;    // level of A minus level of B for one signal, as stored
    double frequency = 0;            // Hz of the stimulus; 0: the frequency the block reads (meterblock)
};

// Whether the reference channel's voltage exceeds the component's enough to measure across the
// component: by more than 0.005 with reference A, at least 0.005 with reference B, in units of
// 10^(level / 20) of the channels' levels (Blocklevels' dB), the other channel brought to the
// reference channel's scale by the level difference. Without it (both inputs reading the same)
// the part is not in a measuring jig; the swept-sine impedance judges its recording by it too.
bool LcrVoltageAcrossComponent(double levelA, double levelB, int referenceChannel, double levelDifferenceDb);

// The step of every analysed block: true when LcrVoltageAcrossComponent holds; then |Z|, L and C
// (from the reactance, |Im Z|) and the phase of H go into the readings. False ("WAITING...")
// changes nothing: a silent reference channel, too little difference, or a frequency of 0.
bool LcrBlockStep(const meterblock &block, const lcrsettings &settings, MultimeterReadings &readings);

// Length of the search sweep in frames.
inline constexpr int LcrSweepFrames = 131072;
// The lowest frequency the meter measures at, where its search sweep starts.
inline constexpr double LcrLowestFrequency = 10;
// Whether the meter can measure at that frequency: from LcrLowestFrequency up to below half the
// sample rate.
inline bool LcrFrequencyMeasurable(double frequency, double sampleRate)
{
    return frequency >= LcrLowestFrequency && frequency < sampleRate / 2;
}

struct lcrsweepresult {
    bool ok = false;
    int detectedType = 0;          // 1 resistance, 2 inductance, 3 capacitance
    double detectedFrequency = 0;  // Hz
    // The 1/12-octave points: frequency (Hz), |Z| (Ohm) and phase of H (degrees, smoothed).
    std::vector<double> frequency, impedance, phase;
};

// The search: the recording (interleaved A, B words of any length) is cut to where the reference
// channel exceeds 5 % of its peak, the first LcrSweepFrames frames are transformed, and on a
// 1/12-octave grid from 10 Hz up to half the rate the phase of H is followed. The frequency is the
// first point of a run of exactly three points with |phase| strictly between 86 and 89 degrees
// (and a component voltage of at least 1.5 % of the reference, as such a phase implies), or else
// the point of the largest |phase|; the type follows from that phase (within +-10 degrees
// a resistance, above an inductance, below a capacitance). Not ok: a recording without a
// reference signal or too short to hold a grid, or equal voltages on both channels at a point.
lcrsweepresult AnalyzeLcrSweep(std::span<const qint32> interleaved, double sampleRate, const lcrsettings &settings);
