#pragma once
// The Thiele/Small parameters of a loudspeaker from impedance curves: the free-air curve gives the
// resonance, Re, the Q factors and the inductance at 1 kHz; a second curve (with an added mass, or
// in a closed box of known volume) or a typed moving mass gives the moving mass, compliance,
// equivalent volume and the electro-mechanical values. Pure computation; any thread.
//
// Curves are an instrument's display traces: frequency (Hz, ascending), impedance magnitude (Ohm)
// and phase (degrees), points 0 .. last. Every function reads only what the spans hold.
//
// Each computation writes the fields it computes into the parameter record and returns a code;
// fields written before a failure keep their new values (nothing is rolled back). No function
// throws; an arithmetic fault (a division by zero, a root of a negative value) is a failure code.
#include "dsp/Common.h"  // SpeedOfSound

#include <span>

// Inputs (Re, D) and results of the computations; 0 until computed or given.
struct TSParameters
{
    double Re = 0;       // Ohm, voice-coil DC resistance (given, or from the free-air curve)
    double D = 0;        // mm, cone diameter (given)
    double Sd = 0;       // m2, piston area
    double Fs = 0;       // Hz, free-air resonance
    double fsSecond = 0; // Hz, resonance on the second curve
    double Zmax = 0;     // Ohm, impedance at the resonance
    double Zmin = 0;     // Ohm, lowest impedance from the resonance to the end of the curve
    double r0 = 0;       // Zmax / Re
    double zCross = 0;   // Ohm, sqrt(r0) x Re: the level of the Q band edges
    double fLow = 0;     // Hz, band edges around the resonance
    double fHigh = 0;
    double Qms = 0, Qes = 0, Qts = 0;
    double zAt1k = 0; // Ohm, at the point nearest 1 kHz
    double xAt1k = 0; // Ohm, reactance at that point
    double Le1K = 0;  // mH
    double Mms = 0;   // g, moving mass with the air load
    double Cms = 0;   // mm/N
    double Vas = 0;   // l
    double BxL = 0;   // T m
    double Res = 0;   // Ohm
    double Lces = 0;  // mH
    double Cmes = 0;  // uF
    double noref = 0; // percent
    double SPL = 0;   // dB, 1 W / 1 m
};

struct tscurve
{
    std::span<const float> x;         // Hz
    std::span<const float> magnitude; // Ohm
    std::span<const float> phase;     // degrees
    int last = 0;                     // index of the last point
};

// The resonance peak of magnitude[0 .. last]: counts rises and falls and takes a peak where more
// than two rises are followed by more than two falls, at least a fifth as many as the rises; the
// highest such peak, the first of equal ones. -1 when the curve has none (a curve that only rises,
// or whose rises never last three steps).
int ResonancePeakIndex(std::span<const float> magnitude, int last);

// Free-air curve. Re is computed from the curve (the real part of the impedance at its lowest
// modulus) when p.Re is not above 0 or reMeasureMode is 1; otherwise the given Re is used.
// 0 usable; 1 the curve has fewer than two points (nothing changes); -1 no resonance peak, no usable
// Re, no band around the peak, a band from which the curve leaves out points (a gap in its grid of
// frequencies), or an arithmetic fault.
int CalcFreeAirParameters(TSParameters &p, const tscurve &curve, int reMeasureMode);

// Second curve measured with addedMass (g) fixed to the cone; uses Fs, Re, Qms, Qes and D of the
// record. 0 done; 2 the resonance did not fall below Fs by more than the curve's frequency
// resolution (the ratio of its neighbouring points at the peak), so the curve may well be the
// free-air one again; 1 no resonance peak (or one beside points the curve leaves out) or an
// arithmetic fault. With 2 only fsSecond is written.
int CalcAddedMassParameters(TSParameters &p, const tscurve &curve, double addedMass, double airTemperature);

// Second curve measured in a closed box of boxVolume (l). 0 done; 2 the resonance did not rise
// above Fs by more than the curve's frequency resolution; 1 no resonance peak (or one beside
// points the curve leaves out) or an arithmetic fault.
int CalcKnownVolumeParameters(TSParameters &p, const tscurve &curve, double boxVolume, double airTemperature);

// The moving mass without air load (g) given instead of a second curve. 0 done; 1 an arithmetic
// fault (Fs or Qes 0, for instance).
int CalcKnownMmsParameters(TSParameters &p, double movingMass, double airTemperature);
