// The impulse-response computation: deconvolution of a swept-sine recording through simulated devices
// under test (the loopback's device model, applied directly), the reference level, the time-windowed
// frequency response, the step response and the display traces.
#include "dsp/Impulseresponse.h"
#include "dsp/Dsptesthelpers.h"
#include "Loopbackmodel.h"

#include "dsp/Fourier.h"
#include "platform/Loopbackdut.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <initializer_list>
#include <limits>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

namespace {


// The instrument's stimulus at 16 bits and 0 dBFS as normalised words: a logarithmic sweep from 5 Hz
// to half the rate over 2^index s, then one second of silence (the sweep renderer's time law).
std::vector<int32_t> Stimulus(double rate, int index, double level = 1.0)
{
    const std::int64_t sweep = std::int64_t(rate * (1 << index)), silence = std::int64_t(rate);
    std::vector<int32_t> words(std::size_t(sweep + silence), 0);
    const double f0 = 5, f1 = rate / 2, ln = std::log(f1 / f0);
    double phase = 0, tPrev = 0;
    for (std::int64_t n = 0; n < sweep; ++n) {
        const double f = f0 * std::exp(ln * double(n) / double(sweep));
        const double t = double(n) / rate;
        phase += 2 * Pi * f * (t - tPrev);
        tPrev = t;
        const qint32 sample = qint32(std::trunc(std::sin(phase) * 32767 * level));
        words[std::size_t(n)] = qint32(sample * 65536) / 32767;
    }
    return words;
}

// What the loopback records when the stimulus is played periodically through the device under test:
// one period of the steady state, two channels.
std::vector<int32_t> Record(const std::vector<int32_t> &stimulus, const QString &dut, double rate)
{
    const auto parsed = ParseLoopbackDut(dut);
    EXPECT_TRUE(parsed.has_value()) << dut.toStdString();
    TLoopbackDutProcessor processor(*parsed, rate);
    const std::size_t f = stimulus.size();
    std::vector<double> in(f), outA(f), outB(f);
    for (std::size_t i = 0; i < f; ++i)
        in[i] = stimulus[i] / 65536.0;
    for (int play = 0; play < 2; ++play)
        processor.Process(in.data(), in.data(), outA.data(), outB.data(), int(f));
    std::vector<int32_t> recording(2 * f);
    for (std::size_t i = 0; i < f; ++i) {
        const double a = std::clamp(outA[i] * 32767, -32768.0, 32767.0);
        recording[2 * i] = qint32(qint32(std::lround(a)) * 65536) / 32767;
        recording[2 * i + 1] = recording[2 * i];
    }
    return recording;
}

ImpulseParameters Parameters(double rate = 48000, int index = 0)
{
    ImpulseParameters p;
    p.sampleRate = rate;
    p.fftSizeIndex = index;
    p.stopFrequency = rate / 2;
    p.impulseDelay = 0.003;
    return p;
}

DeconvolutionResult Measure(const QString &dut, const ImpulseParameters &p = Parameters(), double level = 1.0)
{
    const std::vector<int32_t> stimulus = Stimulus(p.sampleRate, p.fftSizeIndex, level);
    return DeconvolveImpulse(p, stimulus, 1, Record(stimulus, dut, p.sampleRate), 2);
}

// The second-order low-pass of the device model at fc (Q 0.7071).
std::complex<double> LowPass(double f, double fc, double rate)
{
    LoopbackBiquad b;
    b.frequency = fc;
    return CookbookBiquad(f, b, rate);
}

double Db(std::complex<double> v)
{
    return 20 * std::log10(std::abs(v));
}

TEST(Deconvolution, TransparentAndInvertedDevicesPeakAtTheDelay)
{
    // 48 kHz, 16K: 96000 frames, M = 2^18; the peak 3 ms (144 samples) into the response.
    const DeconvolutionResult plain = Measure(QString());
    ASSERT_TRUE(plain.valid());
    ASSERT_EQ(plain.impulseResponse.size(), 16384u);
    EXPECT_EQ(plain.peakIndex, 95999) << "F - 1 for a device without delay";
    EXPECT_FLOAT_EQ(plain.impulseResponse[144], 32767.0f);
    for (int i : {140, 143, 145, 150, 1000})
        EXPECT_LT(std::abs(plain.impulseResponse[std::size_t(i)]), 0.002 * 32767) << i;

    const DeconvolutionResult inverted = Measure(QStringLiteral("poly=0,-1"));
    ASSERT_TRUE(inverted.valid());
    EXPECT_FLOAT_EQ(inverted.impulseResponse[144], -32767.0f);

    const DeconvolutionResult delayed = Measure(QStringLiteral("delay=48"));
    EXPECT_EQ(delayed.peakIndex, 95999 + 48);
    EXPECT_FLOAT_EQ(delayed.impulseResponse[144], 32767.0f);
}

// The preparation made while a recording runs changes no number: work arrays prepared for a
// longer recording, and holding what an earlier measurement left in them, give the same response
// to the last bit.
TEST(Deconvolution, PreparedWorkArraysGiveTheSameResponse)
{
    const DeconvolutionResult before = Measure(QStringLiteral("fir=1,0.5,-0.25,0.1"), Parameters(), 0.5);
    ASSERT_TRUE(before.valid());
    ASSERT_TRUE(PrepareDeconvolution(300000));  // M = 2^20, four times this measurement's
    EXPECT_TRUE(Measure(QString()).valid());
    const DeconvolutionResult after = Measure(QStringLiteral("fir=1,0.5,-0.25,0.1"), Parameters(), 0.5);
    ASSERT_TRUE(after.valid());
    EXPECT_EQ(after.peakIndex, before.peakIndex);
    EXPECT_EQ(after.impulseResponse, before.impulseResponse);
    EXPECT_EQ(after.referenceLevel, before.referenceLevel);
}

TEST(Deconvolution, RecoversTheTapsOfAnFirDevice)
{
    // At -6 dBFS: the device's gain reaches 1.85 and would clip a full-scale sweep.
    const DeconvolutionResult r = Measure(QStringLiteral("fir=1,0.5,-0.25,0.1"), Parameters(), 0.5);
    ASSERT_TRUE(r.valid());
    const double taps[] = {1, 0.5, -0.25, 0.1, 0};
    for (int i = 0; i < 5; ++i)
        EXPECT_NEAR(r.impulseResponse[std::size_t(144 + i)] / 32767.0, taps[i], 0.002) << "tap " << i;
    EXPECT_NEAR(r.impulseResponse[143] / 32767.0, 0, 0.002);
}

TEST(Deconvolution, LowPassDeviceGivesItsMagnitudeAndPhase)
{
    const ImpulseParameters p = Parameters();
    const DeconvolutionResult lp = Measure(QStringLiteral("lowpass=1000"), p);
    const DeconvolutionResult identity = Measure(QString(), p);
    ASSERT_TRUE(lp.valid() && identity.valid());
    int start = 0, end = 0;
    std::vector<float> re, im, idRe, idIm;
    ASSERT_EQ(ComputeFrequencyResponse(lp.impulseResponse, start, end, RectangularWindow, 0, re, im), 0);
    ASSERT_EQ(ComputeFrequencyResponse(identity.impulseResponse, start, end, RectangularWindow, 0, idRe, idIm), 0);
    const double bw = p.sampleRate / 16384;
    // Where true time 0 lies in the response: the stimulus reaches the recording at F - 1.
    const double lpZero = double(95999 - lp.start);
    const auto bin = [&](const std::vector<float> &a, const std::vector<float> &b, std::size_t k) {
        return std::complex<double>(a[k], b[k]);
    };
    const std::size_t k100 = std::size_t(std::lround(100 / bw));
    const double offset = Db(bin(re, im, k100)) - Db(LowPass(k100 * bw, 1000, p.sampleRate));
    const double idOffset = Db(bin(re, im, k100) / bin(idRe, idIm, k100)) - Db(LowPass(k100 * bw, 1000, p.sampleRate));
    double worst = 0, worstDivided = 0, worstPhase = 0;
    for (std::size_t k = std::size_t(20 / bw); k * bw <= 5000; ++k) {
        const double f = k * bw;
        const std::complex<double> expected = LowPass(f, 1000, p.sampleRate);
        const std::complex<double> measured = bin(re, im, k), divided = measured / bin(idRe, idIm, k);
        worst = std::max(worst, std::abs(Db(measured) - offset - Db(expected)));
        worstDivided = std::max(worstDivided, std::abs(Db(divided) - idOffset - Db(expected)));
        if (f >= 100) {
            const std::complex<double> undelayed = measured * std::polar(1.0, 2 * Pi * f * lpZero / p.sampleRate);
            const double error = std::arg(undelayed / expected) * 180 / Pi;
            worstPhase = std::max(worstPhase, std::abs(error));
        }
    }
    EXPECT_LT(worst, 0.4);
    EXPECT_LT(worstDivided, 0.15);
    EXPECT_LT(worstPhase, 1.0);
}

TEST(Deconvolution, SecondHarmonicLiesWhereTheSweepsTimeLawPutsIt)
{
    ImpulseParameters p = Parameters();
    p.impulseDelay = 0.1;  // 4800 samples before the peak: room for the harmonic's response
    const DeconvolutionResult r = Measure(QStringLiteral("poly=0,1,0.3"), p);
    ASSERT_TRUE(r.valid());
    // Harmonic k arrives L ln k / ln(stop / start) samples before the main peak.
    const double expected = 4800 - 48000 * std::log(2.0) / std::log(24000.0 / 5);
    std::size_t at = 0;
    for (std::size_t i = 0; i < 4700; ++i)
        if (std::abs(r.impulseResponse[i]) > std::abs(r.impulseResponse[at]))
            at = i;
    EXPECT_NEAR(double(at), expected, 2.0);
    EXPECT_GT(std::abs(r.impulseResponse[at]), 0.05 * 32767) << "a clear response";
    EXPECT_FLOAT_EQ(r.impulseResponse[4800], 32767.0f);
}

// The response the deconvolution gave when it transformed the whole complex spectrum back: the
// inverse filter and the recording in one complex transform, C = G X over all M bins, the real part
// of the complex inverse. The half-spectrum inverse must give the same samples within float rounding.
TEST(Deconvolution, SameResponseAsTheFullComplexInverse)
{
    const ImpulseParameters p = Parameters();
    const std::vector<int32_t> stimulus = Stimulus(p.sampleRate, p.fftSizeIndex, 0.5);
    const std::vector<int32_t> recording =
        Record(stimulus, QStringLiteral("fir=1,0.5,-0.25,0.1;lowpass=3000"), p.sampleRate);
    const DeconvolutionResult r = DeconvolveImpulse(p, stimulus, 1, recording, 2);
    ASSERT_TRUE(r.valid());

    const std::int64_t f = std::int64_t(stimulus.size()), silence = std::int64_t(p.sampleRate * p.postSilence);
    const int m = DeconvolutionLength(f);
    std::vector<float> zRe(std::size_t(m), 0.0f), zIm(std::size_t(m), 0.0f);
    const double step = std::pow(0.5, std::log2(p.stopFrequency / p.startFrequency) / double(f - silence));
    double envelope = 1;
    for (std::int64_t j = 0; j < f; ++j) {
        double g = stimulus[std::size_t(f - 1 - j)];
        if (j >= silence) {
            g *= envelope;
            envelope *= step;
        }
        zRe[std::size_t(j)] = float(g);
        zIm[std::size_t(j)] = float(recording[2 * std::size_t(j)]);
    }
    const std::size_t size = std::size_t(m);
    std::vector<float> sRe(size), sIm(size), cRe(size), cIm(size);
    ASSERT_EQ(fft_float(uint32_t(m), 0, zRe.data(), zIm.data(), sRe.data(), sIm.data()), 1);
    for (int k = 0; k < m; ++k) {
        const std::complex<double> a(sRe[std::size_t(k)], sIm[std::size_t(k)]);
        const std::size_t mirror = std::size_t((m - k) % m);
        const std::complex<double> b = std::conj(std::complex<double>(sRe[mirror], sIm[mirror]));
        const std::complex<double> c = (a + b) / 2.0 * ((a - b) / std::complex<double>(0, 2));
        cRe[std::size_t(k)] = float(c.real());
        cIm[std::size_t(k)] = float(c.imag());
    }
    ASSERT_EQ(fft_float(uint32_t(m), 1, cRe.data(), cIm.data(), zRe.data(), zIm.data()), 1);
    std::size_t peak = 0;
    for (std::size_t i = 1; i < zRe.size(); ++i)
        if (std::abs(zRe[i]) > std::abs(zRe[peak]))
            peak = i;
    EXPECT_EQ(r.peakIndex, std::int64_t(peak));
    const double scale = 32767.0 / std::abs(double(zRe[peak]));
    double worst = 0;
    for (std::size_t i = 0; i < r.impulseResponse.size(); ++i) {
        const std::int64_t at = r.start + std::int64_t(i);
        const double want = at >= 0 && at < m ? zRe[std::size_t(at)] * scale : 0.0;
        worst = std::max(worst, std::abs(r.impulseResponse[i] - want));
    }
    EXPECT_LT(worst, 32767 * 2e-6);
}

TEST(Deconvolution, FailuresAreReportedNotMeasured)
{
    const ImpulseParameters p = Parameters();
    const std::vector<int32_t> stimulus = Stimulus(48000, 0);
    const std::vector<int32_t> silence(2 * stimulus.size(), 0);
    EXPECT_EQ(DeconvolveImpulse(p, stimulus, 1, silence, 2).failure, ImpulseFailure::SilentRecording);
    EXPECT_EQ(DeconvolveImpulse(p, {}, 1, silence, 2).failure, ImpulseFailure::NoStimulus);
    EXPECT_EQ(DeconvolveImpulse(p, stimulus, 1, {}, 2).failure, ImpulseFailure::NoRecording);
    EXPECT_EQ(DeconvolveImpulse(p, stimulus, 1, silence, 3).failure, ImpulseFailure::NoRecording);
    ImpulseParameters bad = p;
    bad.sampleRate = 0;
    EXPECT_EQ(DeconvolveImpulse(bad, stimulus, 1, silence, 2).failure, ImpulseFailure::BadParameters);
}

TEST(Deconvolution, TheCutIsBoundedAtBothEnds)
{
    // A delay longer than the response is held inside it; a cut that starts before the convolution
    // keeps the overlapping part. A stimulus without its silence, recorded as a click at frame 10:
    // the correlation peak lies near the start.
    std::vector<int32_t> stimulus = Stimulus(48000, 0);
    stimulus.resize(48000);
    std::vector<int32_t> recording(2 * stimulus.size(), 0);
    recording[2 * 10] = 60000;
    recording[2 * 10 + 1] = 60000;
    ImpulseParameters p = Parameters();
    p.postSilence = 0;
    p.impulseDelay = 10;  // s: more than the 16K response holds
    const DeconvolutionResult r = DeconvolveImpulse(p, stimulus, 1, recording, 2);
    ASSERT_TRUE(r.valid());
    EXPECT_DOUBLE_EQ(r.impulseDelay, 16383 / 48000.0);
    ASSERT_LT(r.start, 0) << r.peakIndex;
    const std::int64_t peakAt = r.peakIndex - r.start;
    ASSERT_LT(peakAt, 16384);
    EXPECT_FLOAT_EQ(std::abs(r.impulseResponse[std::size_t(peakAt)]), 32767.0f);
    for (std::int64_t i = 0; i < -r.start; ++i)
        ASSERT_EQ(r.impulseResponse[std::size_t(i)], 0.0f) << "before the convolution's start";

    EXPECT_DOUBLE_EQ(EffectiveImpulseDelay(0, 16384, 48000), 0.003);
    EXPECT_DOUBLE_EQ(EffectiveImpulseDelay(-1, 16384, 48000), 0.003);
    EXPECT_DOUBLE_EQ(EffectiveImpulseDelay(0.0025, 16384, 48000), 0.0025);
}

TEST(Deconvolution, TransformLengthTable)
{
    const struct {
        std::int64_t frames;
        int length;
    } cases[] = {{1, 1 << 15}, {16384, 1 << 15}, {16385, 1 << 16}, {96000, 1 << 18},
                 {1728000, 1 << 22}, {2097152, 1 << 22}, {5000000, 1 << 22}};
    for (const auto &c : cases)
        EXPECT_EQ(DeconvolutionLength(c.frames), c.length) << c.frames;
    EXPECT_EQ(ImpulseLength(0), 16384);
    EXPECT_EQ(ImpulseLength(3), 131072);
    EXPECT_EQ(ImpulseLength(7), 131072);
}

// The frequency response reads the level of the sine the microphone channel held when the sweep
// passed each frequency: for a stimulus of amplitude A (sample words) through a device of response
// H, 20 log10(A |H(f)| sqrt(3/16)) - 85 dB plus the channel's calibration, as the meters read that
// sine; at every FFT size and rate, under each time window, unsmoothed.
TEST(FrequencyResponse, ReadsTheLevelOfTheSineTheMicrophoneHeld)
{
    const struct {
        const char *dut;
        double rate;
        int index, window;
        double level, calibration;
    } cases[] = {
        {"", 48000, 0, RectangularWindow, 1.0, 0},
        {"gain=-6", 48000, 1, HalfHannWindow, 0.5, 1.5},
        {"", 44100, 0, HalfBlackmanWindow, 0.1, -20},
        {"", 96000, 2, RectangularWindow, 1.0, 0},
        {"", 192000, 3, RectangularWindow, 0.7, 0},
        {"lowpass=1000", 48000, 0, RectangularWindow, 1.0, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.dut << " at " << c.rate << " Hz, size " << c.index);
        ImpulseParameters p = Parameters(c.rate, c.index);
        p.levelCalibration = c.calibration;
        p.microphoneChannel = 1;
        const DeconvolutionResult r = Measure(QString::fromLatin1(c.dut), p, c.level);
        ASSERT_TRUE(r.valid());
        const std::shared_ptr<const ImpulseWire> wire = ImpulseWireResponse(p);
        ASSERT_TRUE(wire);
        const ImpulseLeadIn leadIn = WorkOutImpulseLeadIn(r.impulseResponse, *wire);
        int start = 0, end = 0;
        std::vector<float> re, im;
        ASSERT_EQ(ComputeFrequencyResponse(r.impulseResponse, start, end, c.window, r.referenceLevel, re, im, wire.get(), &leadIn), 0);
        const auto parsed = ParseLoopbackDut(QString::fromLatin1(c.dut));
        const double gain = std::pow(10.0, parsed->gainDb / 20);
        const double amplitude = std::trunc(32767 * c.level) * 65536 / 32767;
        const double bw = c.rate / double(re.size());
        double worst = 0;
        int checked = 0;
        for (std::size_t k = std::size_t(std::ceil(20 / bw)); k * bw <= 20000; ++k) {
            std::complex<double> h = gain;
            if (!parsed->filters.empty())
                h *= LowPass(k * bw, 1000, c.rate);
            if (Db(h) < -20)
                continue;  // the 16-bit recording's floor starts to show further down
            const double expected = 20 * std::log10(amplitude * std::abs(h) * std::sqrt(3.0 / 16)) - 85 + c.calibration;
            worst = std::max(worst, std::abs(Db(std::complex<double>(re[k], im[k])) - expected));
            ++checked;
        }
        EXPECT_GT(checked, 100);
        EXPECT_LT(worst, 0.05);
    }
}

// The response of the device `text`, measured at 0.7 of full scale as r, read through the lead-in
// worked out for it from a window starting at each of `starts`: every bin from 15 Hz to 20 kHz
// where the device lies within 40 dB of its peak reads the device's closed form within 0.05 dB.
void ExpectEveryWindowStartReadsTheDevice(const char *text, const ImpulseParameters &p, const ImpulseWire &wire,
                                          const DeconvolutionResult &r, const ImpulseLeadIn &leadIn,
                                          std::initializer_list<int> starts)
{
    const auto dut = ParseLoopbackDut(QString::fromLatin1(text));
    ASSERT_TRUE(dut);
    const double level = Db(std::trunc(32767 * 0.7) * 65536 / 32767 * std::sqrt(3.0 / 16)) - 85;
    for (const int windowStart : starts) {
        SCOPED_TRACE(testing::Message() << "window from " << windowStart);
        int start = windowStart, end = int(r.impulseResponse.size());
        std::vector<float> re, im;
        ASSERT_EQ(ComputeFrequencyResponse(r.impulseResponse, start, end, RectangularWindow, r.referenceLevel, re, im,
                                           &wire, &leadIn),
                  0);
        const double bw = p.sampleRate / double(re.size());
        double worst = 0;
        int checked = 0;
        for (std::size_t k = std::size_t(std::ceil(15 / bw)); k * bw <= 20000; ++k) {
            const std::complex<double> h = LoopbackDutResponse(double(k) * bw, *dut, p.sampleRate);
            if (Db(h) < -40)
                continue;
            worst = std::max(worst, std::abs(Db(std::complex<double>(re[k], im[k])) - (level + Db(h))));
            ++checked;
        }
        EXPECT_GT(checked, 5000);
        EXPECT_LT(worst, 0.05);
    }
}

// A device with a slow low end (a high pass) lost part of its response to the wire's lead-in with
// the cut 3 ms before the main peak, and a time window that starts later loses more. The lead-in
// worked out once for the response serves every window start up to the main peak: each reads the
// device's own response within 0.05 dB from 15 Hz up, where it lies within 40 dB of its peak.
TEST(FrequencyResponse, TheLeadInWorkedOutOnceServesEveryWindowStart)
{
    const ImpulseParameters p = Parameters(48000, 0);
    const std::shared_ptr<const ImpulseWire> wire = ImpulseWireResponse(p);
    ASSERT_TRUE(wire);
    for (const char *text : {"delay=24;highpass=100", "delay=100;highpass=40,1"}) {
        SCOPED_TRACE(text);
        // -3 dBFS: the resonant one rises 1.25 dB above its pass band.
        const DeconvolutionResult r = Measure(QString::fromLatin1(text), p, 0.7);
        ASSERT_TRUE(r.valid());
        const ImpulseLeadIn leadIn = WorkOutImpulseLeadIn(r.impulseResponse, *wire);
        ASSERT_EQ(leadIn.re.size(), r.impulseResponse.size() + 1);
        ExpectEveryWindowStartReadsTheDevice(text, p, *wire, r, leadIn, {0, 60, 143});
    }
}

// A response that keeps a long lead-in before its main peak (50 ms, 2400 samples, as a long impulse
// delay keeps) has what the device smears back of the cut's start added over all of it: every
// window start up to the main peak reads a device with a slow high pass and a steep low pass (whose
// response rises before its main peak) within 0.05 dB from 15 Hz up, where it lies within 40 dB of
// its peak.
TEST(FrequencyResponse, ALongLeadInBeforeTheMainPeakIsCorrectedAlike)
{
    ImpulseParameters p = Parameters(48000, 0);
    p.impulseDelay = 0.05;
    const std::shared_ptr<const ImpulseWire> wire = ImpulseWireResponse(p);
    ASSERT_TRUE(wire);
    const char *const text = "delay=24;highpass=100;lowpass=12000;lowpass=12000";
    const DeconvolutionResult r = Measure(QString::fromLatin1(text), p, 0.7);
    ASSERT_TRUE(r.valid());
    const ImpulseLeadIn leadIn = WorkOutImpulseLeadIn(r.impulseResponse, *wire);
    ASSERT_EQ(leadIn.beforePeak.size(), 2400u);
    ExpectEveryWindowStartReadsTheDevice(text, p, *wire, r, leadIn, {0, 1200, 2399});
}

TEST(ReferenceLevel, TheSineOfTheWiresPeak)
{
    // A stimulus of the wire's own form at amplitude A whose convolution peaks at g A^2 times the
    // wire's unit peak stands for the sine g A.
    const ImpulseParameters p = Parameters();
    const std::shared_ptr<const ImpulseWire> wire = ImpulseWireResponse(p);
    ASSERT_TRUE(wire);
    EXPECT_EQ(wire->response.size(), 2u * 16384);
    EXPECT_EQ(wire->response[16384], 32767.0f);
    const std::vector<int32_t> stimulus = Stimulus(p.sampleRate, 0, 0.5);
    double energy = 0;
    for (int32_t v : stimulus)
        energy += double(v) * v;
    const double a = std::sqrt(energy / wire->unitEnergy);
    EXPECT_NEAR(a, 32767 * 0.5 * 65536 / 32767, 5) << "the stimulus's amplitude from its energy";
    ImpulseParameters calibrated = p;
    calibrated.levelCalibration = 2;
    EXPECT_NEAR(ImpulseReferenceLevel(calibrated, *wire, 0.25 * a * a * wire->unitPeak, stimulus, 1),
                Db(0.25 * a * std::sqrt(3.0 / 16)) - 85 + 2, 1e-6);
    EXPECT_EQ(ImpulseReferenceLevel(p, *wire, 1, std::vector<int32_t>(100, 0), 1), -std::numeric_limits<double>::infinity());
    // The wire is made once per set of parameters and shared.
    EXPECT_EQ(ImpulseWireResponse(p), wire);
    ImpulseParameters bad = p;
    bad.stopFrequency = 1;
    EXPECT_FALSE(ImpulseWireResponse(bad));
}

TEST(FrequencyResponse, WindowBoundsAndHalfWindows)
{
    // A decaying response whose peak lies at 10; the window from 4 to 60.
    std::vector<float> ir(64, 0.0f);
    for (int i = 10; i < 64; ++i)
        ir[std::size_t(i)] = float(-1000 * std::pow(0.9, i - 10));
    std::vector<float> re, im;
    int start = 0, end = 0;
    ASSERT_EQ(ComputeFrequencyResponse(ir, start, end, RectangularWindow, 0, re, im), 0);
    EXPECT_EQ(start, 0);
    EXPECT_EQ(end, 64) << "equal bounds mean the whole response";
    ASSERT_EQ(re.size(), 64u);

    // The half Hann window tapers from the largest magnitude (the negative peak) to the window's
    // end; the bins are those of the tapered copy at the front of 64 zeros.
    start = 4;
    end = 60;
    ASSERT_EQ(ComputeFrequencyResponse(ir, start, end, HalfHannWindow, 0, re, im), 0);
    std::vector<float> b(64, 0.0f);
    const int length = 56, q = 6;
    for (int l = 0; l < length; ++l) {
        double w = 1;
        if (l >= q)
            w = 0.5 + 0.5 * std::cos(Pi * (l - q) / (length - q + 1));
        b[std::size_t(l)] = float(ir[std::size_t(4 + l)] * w / 64);
    }
    std::vector<float> eRe(64), eIm(64);
    fft_float(64, 0, b.data(), nullptr, eRe.data(), eIm.data());
    // Compare shapes: both scaled by one gain.
    const double gain = re[1] / eRe[1];
    for (int k = 0; k < 64; ++k) {
        EXPECT_NEAR(re[std::size_t(k)], eRe[std::size_t(k)] * gain, 1e-3 * std::abs(gain)) << k;
        EXPECT_NEAR(im[std::size_t(k)], eIm[std::size_t(k)] * gain, 1e-3 * std::abs(gain)) << k;
    }

    // Bounds past the response are held inside it; crossed bounds mean the whole response.
    start = -5;
    end = 1000;
    ASSERT_EQ(ComputeFrequencyResponse(ir, start, end, HalfBlackmanWindow, 0, re, im), 0);
    EXPECT_EQ(start, 0);
    EXPECT_EQ(end, 64);
    start = 50;
    end = 20;
    ComputeFrequencyResponse(ir, start, end, RectangularWindow, 0, re, im);
    EXPECT_EQ(start, 0);
    EXPECT_EQ(end, 64);
}

TEST(FrequencyResponse, AUnitImpulseOrTheWiresOwnResponseReadsTheReferenceLevel)
{
    // Without a wire: an impulse of 32767 reads the reference level in every bin.
    std::vector<float> ir(256, 0.0f);
    ir[3] = 32767;
    std::vector<float> re, im;
    int start = 0, end = 0;
    ASSERT_EQ(ComputeFrequencyResponse(ir, start, end, RectangularWindow, -20, re, im), 0);
    for (std::size_t k = 0; k < re.size(); ++k)
        ASSERT_NEAR(20 * std::log10(std::hypot(re[k], im[k])), -20, 1e-4) << k;

    // With one: a response equal to the wire's reads it wherever the wire has its band; where the
    // wire lies more than 20 dB below its largest, the response is read against that floor.
    ImpulseWire wire;
    wire.response.assign(512, 0.0f);
    wire.response[256] = 32767;
    wire.response[257] = 32767 * 0.95f;  // a zero near half the rate
    ir.assign(256, 0.0f);
    ir[10] = 32767;
    ir[11] = 32767 * 0.95f;
    start = end = 0;
    ASSERT_EQ(ComputeFrequencyResponse(ir, start, end, HalfHannWindow, 6, re, im, &wire), 0);
    const double top = 32767 * 1.95, floor = top / 10;
    for (std::size_t k = 0; k < re.size(); ++k) {
        const double w = 32767 * std::abs(1.0 + 0.95 * std::polar(1.0, -2 * Pi * double(k) / 256));
        const double expected = 6 + (w >= floor ? 0.0 : Db(w / floor));
        ASSERT_NEAR(20 * std::log10(std::hypot(re[k], im[k])), expected, 0.01) << k;
    }

    const std::vector<float> zeros(256, 0.0f);
    EXPECT_EQ(ComputeFrequencyResponse(zeros, start, end, RectangularWindow, 0, re, im), -1);
    EXPECT_EQ(ComputeFrequencyResponse({}, start, end, RectangularWindow, 0, re, im), -1);
    EXPECT_TRUE(re.empty());
}

TEST(StepResponse, RunningSumNormalisedToFullScale)
{
    std::vector<float> ir(8, 0.0f);
    ir[2] = 32767;
    ir[3] = -16383.5f;
    const std::vector<float> step = ComputeStepResponse(ir, 48000);
    const std::vector<float> expected = {0, 0, 32767, 16383.5f, 16383.5f, 16383.5f, 16383.5f, 16383.5f};
    for (std::size_t i = 0; i < 8; ++i)
        EXPECT_NEAR(step[i], expected[i], 0.01) << i;
    EXPECT_EQ(ComputeStepResponse(std::vector<float>(4, 0.0f), 48000), std::vector<float>(4, 0.0f));
}

TEST(ResponseTraces, BinsAtTheirFrequencyWithUnitsAndCorrection)
{
    // Eight bins at 1000 Hz each: bins 0 .. 4 are shown, bin i at i x 1000 Hz.
    std::vector<float> re = {2, 1, 0, -1, 0, 0, 0, 0}, im = {0, 1, 3, 0, 0, 0, 0, 0};
    ResponseTraceSettings s;
    s.sampleRate = 8000;
    const ResponseTraces dbv = BuildResponseTraces(re, im, {}, s);
    ASSERT_EQ(dbv.frequency.size(), 5u);
    EXPECT_EQ(dbv.frequency[0], 0.0f);
    EXPECT_EQ(dbv.frequency[3], 3000.0f);
    EXPECT_NEAR(dbv.magnitude[1], 20 * std::log10(std::sqrt(2.0)), 1e-5);
    EXPECT_NEAR(dbv.phase[1], 45, 1e-4);
    EXPECT_NEAR(dbv.phase[2], 90, 1e-4) << "a bin with no real part has its true phase";
    EXPECT_NEAR(dbv.phase[3], 180, 1e-4);
    EXPECT_TRUE(std::isnan(dbv.magnitude[4])) << "no power, no level";

    s.magnitudeUnit = 2;
    const ResponseTraces dbu = BuildResponseTraces(re, im, {}, s);
    EXPECT_NEAR(dbu.magnitude[2] - dbv.magnitude[2], 2.218487499, 1e-5);
    s.magnitudeUnit = 3;
    s.microphoneSensitivity = 20;
    s.microphoneGain = 6;
    const ResponseTraces spl = BuildResponseTraces(re, im, {}, s);
    const double mv = std::pow(10.0, dbv.magnitude[2] / 20) * 1000 / std::pow(10.0, 6 / 20.0) / 20;
    EXPECT_NEAR(spl.magnitude[2], 20 * std::log10(mv / 0.00002), 1e-3);

    s.magnitudeUnit = 1;
    const std::vector<float> gain = {1, 1, float(std::pow(10.0, 6 / 20.0))};
    const ResponseTraces corrected = BuildResponseTraces(re, im, gain, s);
    EXPECT_NEAR(corrected.magnitude[2], dbv.magnitude[2] - 6, 1e-4) << "a +6 dB entry lowers the level by 6 dB";
    EXPECT_EQ(corrected.magnitude[1], dbv.magnitude[1]);
}

TEST(ResponseTraces, SmoothedPointsOfAFlatResponseStayFlat)
{
    // 16K bins of equal magnitude at 48 kHz, 1/3 octave.
    std::vector<float> re(16384, 0.5f), im(16384, 0.0f);
    ResponseTraceSettings s;
    s.smoothing = 5;
    const ResponseTraces t = BuildResponseTraces(re, im, {}, s);
    ASSERT_GT(t.frequency.size(), 20u);
    EXPECT_NEAR(t.frequency.front(), 48000.0 / 16384, 1e-3) << "the first centre is one bin width";
    EXPECT_LE(t.frequency.back(), 24000.0f);
    for (float v : t.magnitude)
        EXPECT_NEAR(v, 20 * std::log10(0.5), 1e-4);
}

// A smoothed band of a bin or two takes its mean from between the bins, where the spectrum of the
// response is the transform of its samples: against that transform, summed directly, every band
// of a response that rings through its length (a 700 Hz resonance, 1024 samples at 48 kHz, bins of
// 47 Hz) reads within 0.02 dB at 1/3 octave. What was read between the bins of another spectrum
// (one processed since, say) is not taken for this one's.
TEST(ResponseTraces, SmoothedBandsReadBetweenTheBinsOfTheirOwnSpectrum)
{
    const int n = 1024;
    std::vector<float> ir(n, 0.0f);
    for (int i = 8; i < n; ++i)
        ir[std::size_t(i)] = float(32767 * std::exp(-(i - 8) / 150.0) * std::cos(2 * Pi * 700 * (i - 8) / 48000));
    int start = 0, end = 0;
    std::vector<float> re, im, fine;
    ASSERT_EQ(ComputeFrequencyResponse(ir, start, end, RectangularWindow, 0, re, im, nullptr, nullptr, {}, nullptr, {},
                                       &fine),
              0);
    ASSERT_EQ(fine.size(), ImpulseFinePoints * n / 2 + 1);
    ResponseTraceSettings s;
    s.smoothing = 5;
    s.finePower = fine;
    const ResponseTraces t = BuildResponseTraces(re, im, {}, s);
    const auto power = [&](double f) {
        std::complex<double> sum = 0;
        for (int i = 0; i < n; ++i)
            sum += double(ir[std::size_t(i)]) / 32767 * std::polar(1.0, -2 * Pi * f * i / 48000);
        return std::norm(sum);
    };
    const double r = std::pow(2.0, 1.0 / 6);
    int bands = 0;
    for (std::size_t j = 0; j < t.frequency.size(); ++j) {
        const double f = t.frequency[j];
        if (f < 300 || f > 3000)
            continue;
        double sum = 0;
        for (int k = 0; k < 100; ++k)
            sum += power(f / r + (f * r - f / r) * (k + 0.5) / 100);
        EXPECT_NEAR(t.magnitude[j], 10 * std::log10(sum / 100), 0.02) << f << " Hz";
        ++bands;
    }
    EXPECT_GT(bands, 8);

    s.finePower = {};
    const ResponseTraces betweenLines = BuildResponseTraces(re, im, {}, s);
    std::vector<float> other = fine;
    for (float &v : other)
        v *= 2;
    s.finePower = other;
    EXPECT_EQ(BuildResponseTraces(re, im, {}, s).magnitude, betweenLines.magnitude);
}

// Every point the frequency plot draws, unsmoothed and smoothed, at every FFT size and rate the
// instrument offers, against the closed forms of the loopback's devices, within 0.2 dB where the
// device lies within 30 dB of its peak and within 1 dB down to 50 dB below it (a smoothed point:
// the device's mean power over its band). The devices: the 30 Hz high pass of Q 3 whose ringing
// outlasts the shorter responses at the higher rates (the plot starts above where the response's
// length lets it read, and says so), a plain low pass and a 1 kHz resonance (read from the sweep's
// start to beyond 20 kHz), a band pass in noise (ended where the noise puts it off).
class ImpulsePlotAtEverySize : public testing::TestWithParam<std::tuple<double, int>>
{
};

TEST_P(ImpulsePlotAtEverySize, EveryDrawnPointReadsTheDevice)
{
    const auto [rate, index] = GetParam();
    const ImpulseParameters p = Parameters(rate, index);
    const std::shared_ptr<const ImpulseWire> wire = ImpulseWireResponse(p);
    ASSERT_TRUE(wire);
    const int bandsPerOctave[] = {0, 48, 24, 12, 6, 3};
    // -12 dBFS: the resonances rise 9.5 dB above the pass band.
    const double dbfs = -12, amplitude = std::pow(10.0, dbfs / 20);
    const double level = Db(std::trunc(32767 * amplitude) * 65536 / 32767 * std::sqrt(3.0 / 16)) - 85;
    for (const char *text : {"gain=-14;highpass=30,3", "delay=24;lowpass=4000", "delay=24;peak=1000,10,9",
                             "delay=24;highpass=250;lowpass=5000;noise=-70"}) {
        SCOPED_TRACE(text);
        const auto dut = ParseLoopbackDut(QString::fromLatin1(text));
        ASSERT_TRUE(dut);
        const DeconvolutionResult r = Measure(QString::fromLatin1(text), p, amplitude);
        ASSERT_TRUE(r.valid());
        const ImpulseLeadIn leadIn = WorkOutImpulseLeadIn(r.impulseResponse, *wire);
        int start = 0, end = 0;
        std::vector<float> re, im, fine;
        ImpulseReadBand band;
        ASSERT_EQ(ComputeFrequencyResponse(r.impulseResponse, start, end, RectangularWindow, r.referenceLevel, re, im,
                                           wire.get(), &leadIn, r.noisePower, &band, r.tail, &fine),
                  0);
        ASSERT_FALSE(band.empty());
        const double bw = rate / double(re.size());
        const int sweepStart = int(std::ceil(5 / bw));
        if (dut->noiseDbfs) {
            EXPECT_NE(band.aboveHigh & ImpulseReadBand::Noise, 0u);
        } else if (dut->filters[0].kind == LoopbackBiquad::HighPass) {
            EXPECT_TRUE(band.low <= sweepStart || band.belowLow == ImpulseReadBand::Length) << band.low * bw << " Hz";
        } else {
            EXPECT_EQ(band.low, std::max(1, sweepStart));
            EXPECT_GE(band.high * bw, 20000);
        }
        double peak = -1e9;
        for (double x = 1; x < rate / 2; x *= 1.0005)
            peak = std::max(peak, Db(LoopbackDutResponse(x, *dut, rate)));
        for (const int smoothing : {0, 1, 3, 5}) {
            SCOPED_TRACE(testing::Message() << "smoothing " << smoothing);
            ResponseTraceSettings s;
            s.sampleRate = rate;
            s.smoothing = smoothing;
            s.readFrom = band.low * bw;
            s.readTo = band.high * bw;
            s.finePower = fine;
            const ResponseTraces t = BuildResponseTraces(re, im, {}, s);
            const double half = smoothing > 0 ? std::pow(2.0, 1.0 / (2 * bandsPerOctave[smoothing])) : 1;
            double worstNear = 0, worstFar = 0, atNear = 0, atFar = 0;
            int drawn = 0;
            for (std::size_t i = 0; i < t.frequency.size(); ++i) {
                const double x = t.frequency[i];
                if (!(x >= s.readFrom * (1 - 1e-6) && x <= s.readTo * (1 + 1e-6)))
                    continue;  // not drawn
                double device = Db(LoopbackDutResponse(x, *dut, rate));
                if (smoothing > 0) {
                    const double lo = x / half, hi = std::min(x * half, rate / 2);
                    double sum = 0;
                    for (int j = 0; j < 200; ++j)
                        sum += std::norm(LoopbackDutResponse(lo + (hi - lo) * (j + 0.5) / 200, *dut, rate));
                    device = 10 * std::log10(sum / 200);
                }
                const double error = std::abs(t.magnitude[i] - (level + device));
                if (device >= peak - 30 && error > worstNear)
                    worstNear = error, atNear = x;
                else if (device < peak - 30 && device >= peak - 50 && error > worstFar)
                    worstFar = error, atFar = x;
                ++drawn;
            }
            EXPECT_GT(drawn, 20);
            EXPECT_LT(worstNear, 0.2) << "at " << atNear << " Hz";
            EXPECT_LT(worstFar, 1.0) << "at " << atFar << " Hz";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(, ImpulsePlotAtEverySize,
                         testing::Combine(testing::Values(44100.0, 48000.0, 96000.0, 192000.0), testing::Values(0, 1, 2, 3)),
                         [](const testing::TestParamInfo<std::tuple<double, int>> &info) {
                             return std::to_string(int(std::get<0>(info.param))) + "Hz_" +
                                    std::to_string(16 << std::get<1>(info.param)) + "K";
                         });

}  // namespace
