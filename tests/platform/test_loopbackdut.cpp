// The simulated device under test as pure computation: its text form, and what it does to
// impulses and sines (gain, delay, filters, distortion, the two measuring jigs).
#include "platform/Loopbackdut.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <vector>

namespace {

using Complex = std::complex<double>;

// Drives both inputs with a sine of frequency f and returns the complex ratios out/in of
// channels A and B, measured over whole periods after the device has settled.
std::pair<Complex, Complex> Response(const LoopbackDut &dut, double rate, double f,
                                     double amplitude = 0.5)
{
    // One processor serves settling and measuring, so its filter and delay state runs on unbroken
    // from the first sample.
    TLoopbackDutProcessor p(dut, rate);
    // The period is rounded to whole samples, so the frequency played can differ from f: at 48000
    // Hz, 440 Hz gives 109.09, hence 109 samples and 440.37 Hz. A caller that compares against a
    // steep curve has to allow for this.
    const int period = int(std::lround(rate / f));
    const double w = 2 * M_PI / period;   // exactly whole periods
    // Settling takes about two seconds cut down to whole periods. Measuring takes about one second
    // but at least 20 periods: at rate 8000 and f = 2 the period is 4000 samples, one second holds
    // only 2 of them, so 80000 samples are measured.
    const int settle = int(rate * 2) / period * period, measure = std::max(20, int(rate / period)) * period;
    std::vector<double> in(size_t(settle + measure)), a(in.size()), b(in.size());
    for (size_t n = 0; n < in.size(); ++n)
        in[n] = amplitude * std::sin(w * double(n));
    p.Process(in.data(), in.data(), a.data(), b.data(), int(in.size()));
    Complex x, ya, yb;
    for (size_t n = size_t(settle); n < in.size(); ++n) {
        // Correlating with a rotating phasor is a one-bin Fourier sum. Over whole periods the
        // mirror term at -w cancels, so each sum is proportional to the complex amplitude at f
        // alone, and harmonics or a constant offset drop out.
        const Complex e = std::polar(1.0, -w * double(n));
        x += in[n] * e;
        ya += a[n] * e;
        yb += b[n] * e;
    }
    // The input's sum carries the same amplitude, phase and length factors as the output sums, so
    // dividing leaves only the device's gain and phase.
    return {ya / x, yb / x};
}

// Takes an amplitude ratio, hence the factor 20: 0.5 gives -6.02. The phase is dropped, and a
// ratio of zero gives minus infinity.
double Db(Complex c)
{
    return 20 * std::log10(std::abs(c));
}

// A refused text is recorded as a failure with the parser's message, but the test goes on with a
// default device, so the optional is not read while empty.
LoopbackDut Parse(const char *text)
{
    QString error;
    const auto dut = ParseLoopbackDut(QString::fromLatin1(text), &error);
    EXPECT_TRUE(dut) << text << ": " << error.toStdString();
    return dut.value_or(LoopbackDut{});
}

}  // namespace

TEST(LoopbackDutText, ParsesTheDocumentedExample)
{
    // Covers spaces, mixed case in the keys and a closing semicolon along with the values
    // themselves.
    const LoopbackDut d = Parse(" Gain=-6; delay=48;noise=-90;LOWPASS=1000;thd=0.01;");
    EXPECT_EQ(d.gainDb, -6);
    EXPECT_EQ(d.delay, 48);
    ASSERT_TRUE(d.noiseDbfs);
    EXPECT_EQ(*d.noiseDbfs, -90);
    ASSERT_EQ(d.filters.size(), 1u);
    EXPECT_EQ(d.filters[0].kind, LoopbackBiquad::LowPass);
    EXPECT_EQ(d.filters[0].frequency, 1000);
    // The text gives no Q for the low-pass, so this is the default.
    EXPECT_NEAR(d.filters[0].q, 0.7071, 1e-9);
    EXPECT_EQ(d.polynomial, ThirdHarmonicPolynomial(0.01));
    EXPECT_EQ(d.jig, LoopbackDut::NoJig);

    // No jig key here: the load values alone select the impedance jig. The filters keep the order
    // of the text, so the peak with its frequency, Q and gain in dB is at index 1.
    const LoopbackDut z = Parse("rs=10;re=6;le=0.5e-3;fs=50;qms=3;qes=0.5;highpass=20,0.5;peak=1000,2,-3");
    EXPECT_EQ(z.jig, LoopbackDut::ImpedanceJig);
    EXPECT_EQ(z.le, 0.5e-3);
    ASSERT_EQ(z.filters.size(), 2u);
    EXPECT_EQ(z.filters[1].kind, LoopbackBiquad::Peaking);
    EXPECT_EQ(z.filters[1].gainDb, -3);
    EXPECT_EQ(Parse(""), LoopbackDut{});
    EXPECT_EQ(Parse("jig=ab;biquad=1,0,0,0,0;fir=1,0.5").jig, LoopbackDut::TwoChannelJig);
}

TEST(LoopbackDutText, RefusesWhatItCannotApply)
{
    // Wrong in different ways: a missing value, text for a number, too many or too few values, out
    // of range, an unknown key or jig, and an impedance jig without a load. Each must also give a
    // message.
    for (const char *bad : {"gain", "gain=loud", "gain=1,2", "gainb=x", "delay=-1", "delay=2.5", "delay=2000000",
                            "lowpass=0", "lowpass=1000,0", "peak=1000,1", "biquad=1,2,3", "jig=x",
                            "jig=z;rs=10", "rs=0;re=6;fs=50;qms=3;qes=0.5", "echo=1", "noise=nan", "swap=2"}) {
        QString error;
        EXPECT_FALSE(ParseLoopbackDut(QString::fromLatin1(bad), &error)) << bad;
        EXPECT_FALSE(error.isEmpty()) << bad;
    }
}

TEST(LoopbackDutProcessing, GainAndDelayShiftAndScaleAnImpulse)
{
    TLoopbackDutProcessor p(Parse("gain=-6;delay=48"), 48000);
    std::vector<double> in(100, 0.0), a(100), b(100);
    in[0] = 1;
    // Cut into two blocks: state carries over.
    p.Process(in.data(), in.data(), a.data(), b.data(), 30);
    // The impulse enters in the first block and leaves at sample 48, inside this second one, so it
    // comes out only if the delay line survives between calls.
    p.Process(in.data() + 30, in.data() + 30, a.data() + 30, b.data() + 30, 70);
    for (int n = 0; n < 100; ++n) {
        const double expected = n == 48 ? std::pow(10.0, -6.0 / 20) : 0.0;
        EXPECT_DOUBLE_EQ(a[size_t(n)], expected) << n;
        EXPECT_DOUBLE_EQ(b[size_t(n)], expected) << n;
    }
}

TEST(LoopbackDutProcessing, ChannelBCanBeAttenuatedAlone)
{
    const LoopbackDut dut = Parse("gain=-6;gainb=-2.5");
    EXPECT_EQ(dut.gainBDb, -2.5);
    TLoopbackDutProcessor p(dut, 48000);
    const double in = 0.5;
    double a = 0, b = 0;
    p.Process(&in, &in, &a, &b, 1);
    EXPECT_DOUBLE_EQ(a, 0.5 * std::pow(10.0, -6.0 / 20));
    // gainb adds to the common gain in dB: -6 - 2.5 = -8.5, a factor of 0.376, so B gives 0.188
    // where A gives 0.251.
    EXPECT_DOUBLE_EQ(b, 0.5 * std::pow(10.0, -8.5 / 20));
}

// A jig wired the other way round: the device's voltage comes in on A, the generator's on B.
TEST(LoopbackDutProcessing, SwapExchangesTheInputChannels)
{
    const LoopbackDut dut = Parse("gainb=-6;swap=1");
    EXPECT_TRUE(dut.swapChannels);
    TLoopbackDutProcessor p(dut, 48000);
    const double inA = 0.5, inB = 0.25;
    double a = 0, b = 0;
    p.Process(&inA, &inB, &a, &b, 1);
    // The two inputs differ so that an exchange shows. The -6 dB of gainb stays with the signal
    // from input B, which now leaves on A as 0.125, while A's input leaves on B unchanged.
    EXPECT_DOUBLE_EQ(a, 0.25 * std::pow(10.0, -6.0 / 20));
    EXPECT_DOUBLE_EQ(b, 0.5);
}

TEST(LoopbackDutProcessing, FilterResponses)
{
    struct Case {
        const char *dut;
        double f, db, tolerance;
    };
    // Decibels of filters in series add up: -6 - 3.01 - 3.01 = -12.02. The high-pass a decade
    // below its corner falls by 40 log10(10) = 40 dB. A low-pass at 30000 Hz lies above half the
    // sample rate and must leave the signal as it is, hence the tight tolerance.
    const Case cases[] = {
        {"lowpass=1000", 100, 0.0, 0.05},   {"lowpass=1000", 1000, -3.01, 0.05},
        {"lowpass=1000", 8000, -37.8, 0.05}, // warped: tan(pi 8k/48k) / tan(pi 1k/48k) = 8.81
        {"lowpass=30000", 8000, 0.0, 1e-9},
        {"highpass=1000", 100, -40.0, 1.0},  {"highpass=1000", 8000, 0.0, 0.05},
        {"peak=1000,1,6", 1000, 6.0, 0.05},  {"peak=1000,1,6", 50, 0.0, 0.1},
        {"gain=-6;lowpass=1000;lowpass=1000", 1000, -12.02, 0.05},
        {"fir=0.5,0.5", 12000, -3.01, 0.01},  // two-tap average: |cos(pi f / fs)|
        {"biquad=0.5,0,0,0,0", 440, -6.02, 0.01},
    };
    for (const Case &c : cases) {
        const auto [a, b] = Response(Parse(c.dut), 48000, c.f);
        EXPECT_NEAR(Db(a), c.db, c.tolerance) << c.dut << " at " << c.f << " Hz";
        EXPECT_NEAR(Db(b), Db(a), 1e-9) << "both channels take the path";
    }
}

TEST(LoopbackDutProcessing, ThdAddsThatMuchThirdHarmonicAtFullScale)
{
    TLoopbackDutProcessor p(Parse("thd=0.01"), 48000);
    const int n = 4800;   // 100 periods of 1 kHz
    std::vector<double> in(static_cast<size_t>(n)), a(in.size()), b(in.size());
    // With amplitude 1, cos(3t) = 4cos³t - 3cos t, so a cubic can add a pure third harmonic and
    // leave the fundamental alone. At any other amplitude the proportions change, so the input
    // must stay at full scale.
    for (int i = 0; i < n; ++i)
        in[size_t(i)] = std::cos(2 * M_PI * i / 48);
    p.Process(in.data(), in.data(), a.data(), b.data(), n);
    // Returns the amplitude of harmonic k. A cosine of amplitude 1 sums to n/2 = 2400 over the
    // whole periods, and 2/n scales that back to 1.
    auto harmonic = [&](int k) {
        Complex s;
        for (int i = 0; i < n; ++i)
            s += a[size_t(i)] * std::polar(1.0, -2 * M_PI * k * i / 48);
        return std::abs(s) * 2 / n;
    };
    EXPECT_NEAR(harmonic(1), 1.0, 1e-9);
    EXPECT_NEAR(harmonic(3), 0.01, 1e-9);
    EXPECT_NEAR(harmonic(2), 0.0, 1e-9);
}

TEST(LoopbackDutProcessing, TwoChannelJigKeepsTheStimulusOnA)
{
    TLoopbackDutProcessor p(Parse("jig=ab;gain=-20;delay=3"), 48000);
    // The nines on B are there to be recognised: any trace of them in an output would show that
    // B's input was used.
    const double inA[5] = {1, 2, 3, 4, 5}, inB[5] = {9, 9, 9, 9, 9};
    double a[5], b[5];
    p.Process(inA, inB, a, b, 5);
    for (int n = 0; n < 5; ++n) {
        EXPECT_EQ(a[n], inA[n]);
        // -20 dB is a factor of 0.1, so b[3] = 0.1 and b[4] = 0.2. The first three samples are the
        // empty delay line, and the condition also keeps the index from going negative.
        EXPECT_NEAR(b[n], n < 3 ? 0.0 : inA[n - 3] * 0.1, 1e-12) << "B answers A, not B";
    }
}

TEST(LoopbackDutProcessing, NoiseHasTheGivenRmsOnEachChannel)
{
    TLoopbackDutProcessor p(Parse("noise=-40"), 48000);
    std::vector<double> zero(48000, 0.0), a(zero.size()), b(zero.size());
    p.Process(zero.data(), zero.data(), a.data(), b.data(), int(zero.size()));
    double sa = 0, sb = 0, sab = 0;
    for (size_t i = 0; i < a.size(); ++i)
        sa += a[i] * a[i], sb += b[i] * b[i], sab += a[i] * b[i];
    // The level is an RMS relative to 1.0: 10^(-40/20) = 0.01. The 5% tolerance is far wider than
    // the scatter of an RMS over 48000 samples.
    EXPECT_NEAR(std::sqrt(sa / a.size()), 0.01, 0.0005);
    EXPECT_NEAR(std::sqrt(sb / b.size()), 0.01, 0.0005);
    // This is the correlation coefficient. For independent channels it scatters by about
    // 1/sqrt(48000) = 0.005, while one noise shared by both would give 1.
    EXPECT_LT(std::abs(sab) / std::sqrt(sa * sb), 0.05) << "independent channels";
}

// B / A of the impedance jig is Z / (Z + Rs); the impedance read back from it follows the
// loudspeaker model: Re at low frequency, Re + Res at resonance, the voice-coil inductance above.
TEST(LoopbackDutProcessing, ImpedanceJigFollowsTheLoudspeakerModel)
{
    const LoopbackDut dut = Parse("jig=z;rs=10;re=6;le=0.5e-3;fs=50;qms=3;qes=0.5");
    // Res = Re * Qms / Qes = 36 ohms, so the impedance at resonance is 42. The numbers repeat
    // those in the text above and must change with them.
    const double res = 6 * 3 / 0.5;
    struct Case {
        double rate, f, tolerance;
    };
    // The 2 Hz case runs at a low rate to keep its periods short. The tolerance is widest at 3000
    // Hz, where the bilinear transform shifts the frequency most, to about 3039 Hz.
    for (const Case c : {Case{8000, 2, 0.01}, Case{48000, 50, 0.005}, Case{48000, 200, 0.005},
                         Case{48000, 3000, 0.02}}) {
        const auto [a, b] = Response(dut, c.rate, c.f);
        EXPECT_NEAR(std::abs(a), 1.0, 1e-9) << "A carries the generator voltage";
        // Solves b = Z / (Z + Rs) for Z. At resonance b = 42 / 52 = 0.808, and 10 * 0.808 / 0.192
        // gives back 42.
        const Complex z = dut.rs * b / (1.0 - b);
        const Complex model = LoudspeakerImpedance(dut, c.f);
        EXPECT_NEAR(std::abs(z), std::abs(model), c.tolerance * std::abs(model)) << c.f << " Hz";
        EXPECT_NEAR(std::arg(z), std::arg(model), 0.03) << c.f << " Hz";
    }
    EXPECT_NEAR(std::abs(LoudspeakerImpedance(dut, 50)), 6 + res, 0.1);
    EXPECT_NEAR(std::abs(LoudspeakerImpedance(dut, 2)), 6, 0.15);

    // A coil of zero is a load of its own kind: the jig must still work without the inductance and
    // show Re + Res at resonance.
    LoopbackDut noCoil = dut;
    noCoil.le = 0;
    const auto [a, b] = Response(noCoil, 48000, 50);
    EXPECT_NEAR(std::abs(noCoil.rs * b / (1.0 - b)), 6 + res, 0.05 * res);
}

// Plain loads in the impedance jig: a coil and a capacitor read as the simulated jig presents them,
// which is the model's impedance at the bilinear transform's frequency.
TEST(LoopbackDutProcessing, PlainLoadsFollowTheirSimulatedImpedance)
{
    struct Case {
        const char *dut;
        double f;
    };
    for (const Case c : {Case{"jig=z;rs=680;re=0.5;le=10e-3", 100}, Case{"jig=z;rs=680;re=0.5;le=10e-3", 6000},
                         Case{"jig=z;rs=100;c=10e-6", 200}, Case{"jig=z;rs=100;c=10e-6", 5000},
                         Case{"jig=z;rs=100;re=8", 1000}}) {
        const LoopbackDut dut = Parse(c.dut);
        const double rate = 48000;
        // 5000 Hz becomes 10 samples a period, so 4800 Hz is played. Asking the model at 5000 Hz
        // would put the capacitor 4% off, against a tolerance of 0.2%.
        const double f = rate / std::lround(rate / c.f);  // the whole-period frequency Response plays
        const auto [a, b] = Response(dut, rate, f);
        const Complex z = dut.rs * b / (1.0 - b);
        const Complex model = SimulatedJigImpedance(dut, f, rate);
        EXPECT_NEAR(std::abs(z), std::abs(model), 0.002 * std::abs(model)) << c.dut << " at " << f;
        EXPECT_NEAR(std::arg(z), std::arg(model), 0.002) << c.dut << " at " << f;
    }
    // Low down the simulated jig is the model itself.
    const LoopbackDut coil = Parse("jig=z;rs=680;re=0.5;le=10e-3");
    EXPECT_NEAR(std::abs(SimulatedJigImpedance(coil, 100, 48000)), std::abs(LoudspeakerImpedance(coil, 100)), 1e-3);
    // Phases near a quarter turn, pi/2 = 1.571, tell a coil from a capacitor: 62.8 ohms of
    // reactance over 0.5 ohm gives 1.563, and the capacitor has the opposite sign.
    EXPECT_GT(std::arg(LoudspeakerImpedance(coil, 1000)), 1.5);
    EXPECT_LT(std::arg(LoudspeakerImpedance(Parse("jig=z;rs=100;c=10e-6"), 1000)), -1.5);
    // No load at all, a capacitor together with a loudspeaker, and a negative capacitance.
    for (const char *bad : {"jig=z;rs=100", "jig=z;rs=100;c=1e-6;fs=50;qms=3;qes=0.5;re=6", "jig=z;rs=100;c=-1"}) {
        QString error;
        EXPECT_FALSE(ParseLoopbackDut(QString::fromLatin1(bad), &error)) << bad;
    }
}

TEST(LoopbackDutProcessing, AddedMassAndBoxMoveTheResonance)
{
    // Mms and Vas alone change nothing: without an added mass or a box the state is the one given
    // in the text.
    const LoopbackDut free = Parse("jig=z;rs=680;re=6;fs=50;qms=4;qes=0.4;mms=20;vas=30");
    const LoudspeakerResonance base = LoudspeakerState(free);
    EXPECT_EQ(base.fs, 50);
    EXPECT_EQ(base.qms, 4);
    // Doubling the moving mass: the resonance falls by sqrt(2), both Q rise by it; Res stays.
    const LoopbackDut loaded = Parse("jig=z;rs=680;re=6;fs=50;qms=4;qes=0.4;mms=20;mass=20");
    const LoudspeakerResonance m = LoudspeakerState(loaded);
    EXPECT_NEAR(m.fs, 50 / std::sqrt(2.0), 1e-12);
    EXPECT_NEAR(m.qms, 4 * std::sqrt(2.0), 1e-12);
    EXPECT_NEAR(m.qes, 0.4 * std::sqrt(2.0), 1e-12);
    // Both Q rise by the same factor, so their ratio and with it Res = 6 * 4 / 0.4 = 60 stay. Only
    // the frequency of the 66 ohm peak moves.
    EXPECT_NEAR(std::abs(LoudspeakerImpedance(loaded, m.fs)), 6 + 6 * 4 / 0.4, 1e-9);
    // A box of the driver's own Vas: the resonance and both Q rise by sqrt(2).
    const LoudspeakerResonance b = LoudspeakerState(Parse("jig=z;rs=680;re=6;fs=50;qms=4;qes=0.4;vas=30;box=30"));
    EXPECT_NEAR(b.fs, 50 * std::sqrt(2.0), 1e-12);
    EXPECT_NEAR(b.qes, 0.4 * std::sqrt(2.0), 1e-12);
    // The simulated jig follows the loaded model.
    const Complex divider = Response(loaded, 48000, 35).second;
    const Complex z = SimulatedJigImpedance(loaded, 35, 48000);
    EXPECT_NEAR(std::abs(divider), std::abs(z / (z + 680.0)), 1e-3 * std::abs(z / (z + 680.0)));
    // An added mass needs Mms and a box needs Vas, as the shift is computed from their ratio. A
    // mass also needs a resonance to act on, which a plain resistor lacks.
    for (const char *bad : {"jig=z;rs=680;re=6;fs=50;qms=4;qes=0.4;mass=20",
                            "jig=z;rs=680;re=6;fs=50;qms=4;qes=0.4;box=20", "jig=z;rs=680;re=8;mms=20;mass=20",
                            "mms=-1"}) {
        QString error;
        EXPECT_FALSE(ParseLoopbackDut(QString::fromLatin1(bad), &error)) << bad;
        EXPECT_FALSE(error.isEmpty()) << bad;
    }
}
