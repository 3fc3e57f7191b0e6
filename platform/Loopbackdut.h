#pragma once
// The simulated device under test that the loopback puts between its output and its input, and
// the signal processing that applies it. Pure computation, no threads: the loopback's clock
// thread owns one processor per stream rate; tests drive a processor directly.
//
// Samples are doubles in full-scale units (1.0 = the largest positive integer sample). Channel A
// is the first channel of the stream, B the second.
//
// Text form (environment variable IXO_LOOPBACK_DUT, ParseLoopbackDut): key=value items separated
// by ';', keys without regard to case, numbers with a '.' decimal point, lists separated by ','.
//   gain=<dB>                     gain of the path
//   gainb=<dB>                    further gain of channel B's path alone (an attenuated input)
//   delay=<samples>               whole samples, 0..1000000
//   noise=<dBFS>                  white Gaussian noise of that RMS level added to both channels
//   lowpass=<Hz>[,<Q>]            second-order low-pass (Q 0.7071 when left out)
//   highpass=<Hz>[,<Q>]           second-order high-pass
//   peak=<Hz>,<Q>,<dB>            peaking equaliser
//   biquad=<b0>,<b1>,<b2>,<a1>,<a2>  given coefficients (a0 = 1)
//   fir=<c0>,<c1>,...             FIR filter with these taps
//   poly=<a0>,<a1>,...            distortion y = a0 + a1 x + a2 x^2 + ...
//   thd=<fraction>                distortion giving that much third harmonic for a full-scale sine
//   jig=ab                        measuring jig: A carries the stimulus (output A), B the response
//   jig=z;rs=<ohm>;re=<ohm>;le=<H>;fs=<Hz>;qms=<q>;qes=<q>
//                                 impedance jig: A = generator voltage (output A), B = voltage
//                                 across a loudspeaker fed through the series resistor rs
//   mms=<g>;mass=<g>              the loudspeaker's moving mass and a mass added to its cone:
//                                 the resonance falls by sqrt(mms / (mms + mass)), both Q rise
//                                 by the inverse (Bl and the mechanical losses stay)
//   vas=<l>;box=<l>               its equivalent volume, mounted in a closed box of that volume:
//                                 the resonance and both Q rise by sqrt(1 + vas / box)
//   jig=z;rs=<ohm>;re=<ohm>;le=<H>;c=<F>
//                                 the same jig with a plain load: re, le and a capacitor c in
//                                 series (each may be left out; fs, qms, qes then stay out)
//   swap=1                        the input's channels exchanged: A captures what B would, and B
//                                 what A would (a jig wired the other way round)
// Example: "gain=-6;delay=48;noise=-90;lowpass=1000;thd=0.01". Filters apply in the order given.
// Path order: gain, distortion, filters, FIR, impedance divider, delay; noise is added, then the
// channels are exchanged.
// Without a jig both channels take the path, each with its own state.
#include <QString>

#include <complex>
#include <memory>
#include <optional>
#include <random>
#include <vector>

struct LoopbackBiquad {
    enum Kind { LowPass, HighPass, Peaking, Coefficients };
    Kind kind = LowPass;
    double frequency = 1000;   // Hz
    double q = 0.7071;
    double gainDb = 0;         // Peaking only
    double b0 = 1, b1 = 0, b2 = 0, a1 = 0, a2 = 0;  // Coefficients only
    bool operator==(const LoopbackBiquad &) const = default;
};

struct LoopbackDut {
    enum Jig { NoJig, TwoChannelJig, ImpedanceJig };
    double gainDb = 0;
    double gainBDb = 0;                 // channel B's path only, on top of gainDb
    int delay = 0;                      // samples
    std::optional<double> noiseDbfs;    // RMS of the added noise; none = no noise
    std::vector<LoopbackBiquad> filters;
    std::vector<double> fir;            // taps; empty = none
    std::vector<double> polynomial;     // a0, a1, ...; empty = linear
    Jig jig = NoJig;
    // Impedance jig: series resistor and the loudspeaker's voice-coil resistance and inductance,
    // resonance frequency and mechanical and electrical Q. fs 0: no motional part, a plain load of
    // re, le and the series capacitor c (F; 0 = none).
    double rs = 0, re = 0, le = 0, fs = 0, qms = 0, qes = 0;
    double c = 0;
    // The loudspeaker's second state: mass (g) added to a moving mass mms (g), or a closed box of
    // volume box (l) behind a driver of equivalent volume vas (l). 0 = none.
    double mms = 0, mass = 0, vas = 0, box = 0;
    bool swapChannels = false;

    bool operator==(const LoopbackDut &) const = default;
};

inline constexpr int LoopbackDutMaxDelay = 1000000;

// Parses the text form above. The empty text is the transparent device. On a syntax error or an
// out-of-range value: nullopt, with the reason in *error when given.
std::optional<LoopbackDut> ParseLoopbackDut(const QString &text, QString *error = nullptr);

// The polynomial that adds third harmonic `thd` (a fraction) to a full-scale sine:
// y = x + thd * (4x^3 - 3x).
std::vector<double> ThirdHarmonicPolynomial(double thd);

// Impedance of the loudspeaker model at frequency f (Hz): Re + j w Le in series with the motional
// impedance, a parallel R-L-C with Res = Re Qms / Qes, Cmes = Qes / (2 pi Fs Re) and
// Lces = 1 / ((2 pi Fs)^2 Cmes), of the Fs, Qms and Qes of the second state when there is one
// (LoudspeakerState). At Fs the motional part is Res; towards 0 Hz it vanishes. A plain
// load (fs 0) is Re + j w Le + 1 / (j w C).
std::complex<double> LoudspeakerImpedance(const LoopbackDut &dut, double f);

// The resonance and Q factors the loudspeaker shows in its second state (added mass, box); its
// free-air fs, qms and qes without one.
struct LoudspeakerResonance {
    double fs = 0, qms = 0, qes = 0;
};
LoudspeakerResonance LoudspeakerState(const LoopbackDut &dut);

// The impedance the simulated jig presents at f when it runs at sampleRate. The jig is the model
// through the bilinear transform, so it is the model's impedance at (rate / pi) tan(pi f / rate):
// the same at low frequencies, an inductance reads larger towards half the sample rate.
std::complex<double> SimulatedJigImpedance(const LoopbackDut &dut, double f, double sampleRate);

// Applies a device description at one sample rate. Not thread-safe: one owner at a time.
class TLoopbackDutProcessor {
public:
    // Filter corner frequencies are limited to below half the sample rate. noiseSeed makes the
    // noise repeatable.
    TLoopbackDutProcessor(const LoopbackDut &dut, double sampleRate, quint32 noiseSeed = 1);
    ~TLoopbackDutProcessor();
    TLoopbackDutProcessor(const TLoopbackDutProcessor &) = delete;
    TLoopbackDutProcessor &operator=(const TLoopbackDutProcessor &) = delete;

    // Processes `frames` frames; the output may not alias the input. State carries over from one
    // call to the next, so a signal cut into blocks comes out as if processed whole.
    void Process(const double *inA, const double *inB, double *outA, double *outB, int frames);

private:
    struct Path;
    LoopbackDut dut;
    std::unique_ptr<Path> pathA;
    std::unique_ptr<Path> pathB;
    double noiseRms = 0;
    std::mt19937 noise;
    std::normal_distribution<double> gauss;
};
