// The swept-sine computation on its own: the trimming and transform of a recording, the display
// points and units formed from two spectra, the correction table, the autorange bounds.
#include "dsp/Calrules.h"
#include "dsp/Dsptesthelpers.h"
#include "dsp/Fourier.h"
#include "dsp/Sweepanalysis.h"
#include "dsp/Sweepwave.h"
#include "dsp/Wavfile.h"
#include "Loopbackmodel.h"
#include "platform/Loopbackdut.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <numbers>
#include <random>
#include <string>
#include <tuple>

namespace {

using Complex = std::complex<double>;

// Frames (A, B pairs) that are silent except for a ramp of reference values from `start` on.
std::vector<qint32> Frames(std::size_t count)
{
    return std::vector<qint32>(2 * count, 0);
}

// Two spectra of n bins at rate whose bins hold a = 1 + j (a flat sweep) and b = h(f) a.
struct Spectra {
    std::vector<float> reA, imA, reB, imB;
};
template <class H> Spectra Flat(int n, double rate, H h)
{
    Spectra s{std::vector<float>(std::size_t(n)), std::vector<float>(std::size_t(n)), std::vector<float>(std::size_t(n)),
              std::vector<float>(std::size_t(n))};
    for (int k = 0; k < n; ++k) {
        const Complex a(1e-3, 1e-3);
        const Complex b = h(k * rate / n) * a;
        s.reA[std::size_t(k)] = float(a.real());
        s.imA[std::size_t(k)] = float(a.imag());
        s.reB[std::size_t(k)] = float(b.real());
        s.imB[std::size_t(k)] = float(b.imag());
    }
    return s;
}

// The gain (dB) at f of the cookbook's second-order low- or high-pass at rate.
double CookbookGainDb(const LoopbackBiquad &section, double f, double rate)
{
    return Db(std::abs(CookbookBiquad(f, section, rate)));
}

int Traces(const Spectra &s, const sweeptraceparams &p, sweeptraces &t)
{
    return ComputeSweepTraces(s.reA, s.imA, s.reB, s.imB, p, t);
}

}  // namespace

TEST(SweepAnalysis, TrimKeepsTheStretchOfTheReferenceChannel)
{
    const int n = 1024;
    // Reference on A from frame 2000: frames before it go, frame 2000 becomes frame 0 of both.
    std::vector<qint32> frames = Frames(3000);
    for (std::size_t f = 2000; f < 2600; ++f) {
        frames[2 * f] = 1000;
        frames[2 * f + 1] = qint32(f);  // B: something recognisable
    }
    sweepspectra out;
    AnalyzeSweepSamples(frames, n, 0, out);
    ASSERT_EQ(out.count, n);
    ASSERT_EQ(out.rawSamples.size(), 2u * n);
    EXPECT_EQ(out.rawSamples[0], 1000);
    EXPECT_EQ(out.rawSamples[1], 2000);
    // The last frame at or above 5 % ends the stretch and is not kept; the rest is zero.
    EXPECT_EQ(out.rawSamples[2 * 598 + 1], 2598);
    EXPECT_EQ(out.rawSamples[2 * 599], 0);
    EXPECT_EQ(out.rawSamples[2 * 1023 + 1], 0);
    // Channel A's samples are in the A spectrum: bin 0 is (1 + j) x the mean.
    EXPECT_NEAR(out.reA[0], 599 * 1000.0 / n, 1e-2);
    EXPECT_NEAR(out.imA[0], out.reA[0], 1e-3);

    // The same with the reference on B: B decides the stretch, A's samples stay in the A spectra.
    std::vector<qint32> swapped = Frames(3000);
    for (std::size_t f = 2000; f < 2600; ++f) {
        swapped[2 * f] = 7;
        swapped[2 * f + 1] = 1000;
    }
    AnalyzeSweepSamples(swapped, n, 1, out);
    EXPECT_EQ(out.rawSamples[0], 7);
    EXPECT_NEAR(out.reA[0], 599 * 7.0 / n, 1e-3);
    EXPECT_NEAR(out.reB[0], 599 * 1000.0 / n, 1e-2);
}

TEST(SweepAnalysis, TrimThresholdsAreStrictAtTheStartAndInclusiveAtTheEnd)
{
    std::vector<qint32> frames = Frames(100);
    frames[2 * 10] = 100;  // exactly 10 %: does not start
    frames[2 * 20] = 101;  // starts
    frames[2 * 30] = 1000;  // the peak
    frames[2 * 50] = 50;   // exactly 5 %: ends (not kept)
    frames[2 * 60] = 49;   // below: ignored
    sweepspectra out;
    AnalyzeSweepSamples(frames, 64, 0, out);
    EXPECT_EQ(out.rawSamples[0], 101);
    EXPECT_EQ(out.rawSamples[2 * 10], 1000);
    EXPECT_EQ(out.rawSamples[2 * 29], 0) << "frame 49 is the last kept one";

    // A silent reference keeps nothing: both spectra are the transform of zeros.
    AnalyzeSweepSamples(Frames(100), 64, 0, out);
    EXPECT_TRUE(std::all_of(out.reA.begin(), out.reA.end(), [](float v) { return v == 0; }));
}

// The spectra are those of the trimmed samples given to the complex transform as both its real and
// its imaginary input, (1 + j) X in every one of the N bins.
TEST(SweepAnalysis, SpectraAreThoseOfTheSamplesAsBothInputs)
{
    const int n = 4096;
    std::vector<qint32> frames = Frames(5000);
    std::mt19937 gen(4);
    std::uniform_int_distribution<qint32> noise(-30000, 30000);
    for (std::size_t f = 300; f < 4000; ++f) {
        frames[2 * f] = 20000 + noise(gen) / 10;
        frames[2 * f + 1] = noise(gen);
    }
    sweepspectra out;
    AnalyzeSweepSamples(frames, n, 0, out);
    ASSERT_EQ(out.count, n);
    std::vector<float> a(n), b(n), reA(n), imA(n), reB(n), imB(n);
    for (int i = 0; i < n; ++i) {
        a[std::size_t(i)] = float(out.rawSamples[2 * std::size_t(i)] / double(n));
        b[std::size_t(i)] = float(out.rawSamples[2 * std::size_t(i) + 1] / double(n));
    }
    ASSERT_EQ(fft_float(n, 0, a.data(), a.data(), reA.data(), imA.data()), 1);
    ASSERT_EQ(fft_float(n, 0, b.data(), b.data(), reB.data(), imB.data()), 1);
    const float tol = 2e-6f * 30000;
    for (std::size_t k = 0; k < std::size_t(n); ++k) {
        ASSERT_NEAR(out.reA[k], reA[k], tol) << k;
        ASSERT_NEAR(out.imA[k], imA[k], tol) << k;
        ASSERT_NEAR(out.reB[k], reB[k], tol) << k;
        ASSERT_NEAR(out.imB[k], imB[k], tol) << k;
    }
}

TEST(SweepAnalysis, CaptureFileIsDecodedReadAndDeleted)
{
    QTemporaryDir dir;
    const QString name = dir.filePath(QStringLiteral("capture.wav"));
    {
        QFile file(name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        wavinfo info;
        info.channels = 2;
        info.sampleRate = 48000;
        info.bitsPerSample = 16;
        info.frameCount = 300;
        ASSERT_TRUE(WriteWavHeader(file, info));
        for (int f = 0; f < 300; ++f) {
            const qint16 s[2] = {qint16(f >= 100 ? 16000 : 0), qint16(f >= 100 ? -8000 : 0)};
            file.write(reinterpret_cast<const char *>(s), 4);
        }
    }
    sweepspectra out;
    ASSERT_TRUE(AnalyzeCaptureFile(name, 256, 0, out));
    EXPECT_EQ(out.count, 256);
    EXPECT_FALSE(QFile::exists(name));
    // A 16-bit sample s decodes to s x 65536 / 32767, rounded.
    EXPECT_EQ(out.rawSamples[0], 32001);
    EXPECT_EQ(out.rawSamples[1], -16000);

    // A missing file: N zeros in every spectrum, count 0.
    EXPECT_FALSE(AnalyzeCaptureFile(name, 256, 0, out));
    EXPECT_EQ(out.count, 0);
    EXPECT_EQ(out.reB.size(), 256u);
}

TEST(SweepAnalysis, ImpedanceIsComplexAgainstTheReferenceResistor)
{
    const int n = 131072;
    const double rate = 48000, r = 680;
    // A coil in series with a resistor: b = Z / (Z + R) of the generator voltage a.
    const auto z = [](double f) { return Complex(6.5, 2 * Pi * f * 0.5e-3); };
    const Spectra s = Flat(n, rate, [&](double f) { return z(f) / (z(f) + r); });
    sweeptraceparams p;
    p.sampleRate = rate;
    p.referenceResistor = r;
    sweeptraces t;
    ASSERT_EQ(Traces(s, p, t), 0);
    ASSERT_GT(t.last, 100);
    EXPECT_EQ(t.x[0], 10.0f);
    for (int i = 0; i <= t.last; ++i) {
        const double f = t.x[std::size_t(i)];
        EXPECT_NEAR(t.magnitude[std::size_t(i)], std::abs(z(f)), 0.01 * std::abs(z(f))) << f;
        EXPECT_NEAR(t.phase[std::size_t(i)], std::arg(z(f)) * 180 / Pi, 1.0) << f;
    }
    EXPECT_GT(t.phase[std::size_t(t.last)], 80) << "a coil reads a positive phase";

    // The reference on B: the same device reads the same.
    const Spectra swapped{s.reB, s.imB, s.reA, s.imA};
    p.referenceChannel = 1;
    sweeptraces u;
    ASSERT_EQ(Traces(swapped, p, u), 0);
    EXPECT_NEAR(u.magnitude[50], t.magnitude[50], 1e-3 * t.magnitude[50]);

    // A level difference of the inputs (A reads 1 dB above B) is taken out on either side.
    const double gain = std::pow(10.0, -1 / 20.0);
    Spectra quieter = s;
    for (auto *v : {&quieter.reB, &quieter.imB})
        for (float &x : *v)
            x = float(x * gain);
    p.referenceChannel = 0;
    p.levelDifference = 1;
    ASSERT_EQ(Traces(quieter, p, u), 0);
    EXPECT_NEAR(u.magnitude[50], t.magnitude[50], 1e-3 * t.magnitude[50]);
    const Spectra quieterSwapped{quieter.reB, quieter.imB, quieter.reA, quieter.imA};
    p.referenceChannel = 1;
    p.levelDifference = -1;  // now B is the quieter reference... of a device on A 1 dB louder
    ASSERT_EQ(Traces(quieterSwapped, p, u), 0);
    EXPECT_NEAR(u.magnitude[50], t.magnitude[50], 1e-3 * t.magnitude[50]);
}

TEST(SweepAnalysis, FailuresLeaveNoTrace)
{
    const int n = 4096;
    sweeptraceparams p;
    p.sampleRate = 48000;
    sweeptraces t;
    // Equal channels: the reference resistor carries no voltage.
    EXPECT_EQ(Traces(Flat(n, 48000, [](double) { return Complex(1, 0); }), p, t), -1);
    EXPECT_EQ(t.last, 0);
    // A spectrum that is zero throughout.
    EXPECT_EQ(Traces(Flat(n, 48000, [](double) { return Complex(0, 0); }), p, t), -1);
    // No bins.
    const std::vector<float> none;
    EXPECT_EQ(ComputeSweepTraces(none, none, none, none, p, t), -1);
    // Single zero bins (DC, Nyquist) are normal.
    Spectra s = Flat(n, 48000, [](double) { return Complex(0.1, 0); });
    s.reA[0] = s.imA[0] = s.reB[0] = s.imB[0] = 0;
    s.reA[n / 2] = s.reB[n / 2] = 0;
    EXPECT_EQ(Traces(s, p, t), 0);
    EXPECT_GT(t.last, 0);
    // Spectra of a length no transform has (brought by a set) still give a trace.
    EXPECT_EQ(Traces(Flat(3000, 48000, [](double) { return Complex(0.1, 0); }), p, t), 0);
    EXPECT_GT(t.last, 0);
}

TEST(SweepAnalysis, PointsStayInsideTheBufferAndBelowHalfTheRate)
{
    const struct {
        int resolution;
        double rate, start, stop;
    } cases[] = {{0, 48000, 10, 20000}, {2, 192000, 0.01, 1e9}, {0, 44100, -5, 30000}, {1, 96000, 1, 96000}};
    for (const auto &c : cases) {
        const int n = SweepResolution(c.resolution).sweepLength;
        sweeptraceparams p;
        p.sampleRate = c.rate;
        p.resolution = c.resolution;
        p.startFrequency = c.start;
        p.stopFrequency = c.stop;
        p.subkind = 2;
        p.scaling = 1;
        sweeptraces t;
        ASSERT_EQ(Traces(Flat(n, c.rate, [](double) { return Complex(0.5, 0); }), p, t), 0) << c.rate;
        EXPECT_LT(t.last, SweepResolution(c.resolution).displayPoints);
        EXPECT_GE(t.x[0], 1.0f) << "the axis starts at 1 Hz at the lowest";
        EXPECT_LE(t.x[std::size_t(t.last)], std::min(c.stop, c.rate / 2)) << c.rate;
        EXPECT_GT(t.x[std::size_t(t.last)] * std::pow(2.0, 1.0 / SweepResolution(c.resolution).octaveDivisions),
                  std::min(c.stop, c.rate / 2) * 0.999);
        for (int i = 0; i <= t.last; ++i)
            ASSERT_TRUE(std::isfinite(t.magnitude[std::size_t(i)])) << c.rate << " point " << i;
    }
}

TEST(SweepAnalysis, APointSumsTheBinsOfItsBand)
{
    // At 48000 Hz and resolution 0 the point at 1000 Hz reads the bins from 1000 / 2^(1/12) Hz to
    // 1000 x 2^(1/12) Hz: a bin just outside does not count however loud, one inside does.
    const int n = 131072;
    const double rate = 48000, df = rate / n;
    const double lo = 1000 / std::pow(2.0, 1 / 12.0), hi = 1000 * std::pow(2.0, 1 / 12.0);
    const int inside = int(std::ceil(lo / df)), outside = int(std::floor(hi / df)) + 1;
    sweeptraceparams p;
    p.sampleRate = rate;
    p.startFrequency = 1000;
    p.stopFrequency = 1000;
    p.sweepStart = 10;
    p.sweepStop = 20000;
    p.subkind = 2;
    p.microphoneChannel = 1;
    p.scaling = 1;
    const auto level = [&](double insideGain, double outsideGain) {
        Spectra s = Flat(n, rate, [](double) { return Complex(1, 0); });
        for (auto *v : {&s.reB, &s.imB}) {
            (*v)[std::size_t(inside)] *= float(insideGain);
            (*v)[std::size_t(outside)] *= float(outsideGain);
        }
        sweeptraces t;
        EXPECT_EQ(Traces(s, p, t), 0);
        EXPECT_EQ(t.last, 0);
        return double(t.magnitude[0]);
    };
    const double flat = level(1, 1);
    EXPECT_EQ(level(1, 1000), flat);
    EXPECT_GT(std::abs(level(10, 1) - flat), 1e-4);
}

// A sweep synthesised from the closed form of a logarithmic sweep's phase, 2 pi f1 L (e^(t / L) - 1)
// with L = T / ln(f2 / f1), recorded as the second play of it (the first play's end before it, as a
// device's latency puts it): the frequency response reads the level of the sine of that amplitude,
// 20 log10(A sqrt(3/16)) - 85 dB plus the calibration, at every point of every resolution and rate,
// the first octaves and the ends included.
TEST(SweepAnalysis, FrequencyResponseReadsTheSineTheSweepCarries)
{
    const struct {
        double rate;
        int resolution;
        int latency;  // frames
        double amplitude, calibration;
    } cases[] = {{44100, 0, 300, 20000, 0},  {48000, 0, 0, 65536, 0},   {48000, 1, 700, 30000, -3.5},
                 {48000, 2, 300, 20000, 0},  {96000, 1, 500, 8000, 12}, {192000, 0, 300, 20000, 0},
                 {192000, 2, 2000, 65000, 0}};
    for (const auto &c : cases) {
        const int n = SweepResolution(c.resolution).sweepLength;
        const double f1 = 10, f2 = std::min(20000.0, c.rate / 2), l = n / c.rate / std::log(f2 / f1);
        const int frames = n + int(0.05 * c.rate);
        std::vector<qint32> recording(2 * std::size_t(frames), 0);
        for (int i = 0; i < frames; ++i) {
            const int k = i - c.latency < 0 ? i - c.latency + n : i - c.latency;
            if (k >= n)
                continue;
            const double t = k / c.rate;
            const qint32 v = qint32(std::lround(c.amplitude * std::sin(2 * Pi * f1 * l * (std::exp(t / l) - 1))));
            recording[2 * std::size_t(i)] = v;   // the stimulus
            recording[2 * std::size_t(i) + 1] = v;  // the microphone, through a wire
        }
        sweepspectra spectra;
        AnalyzeSweepSamples(recording, n, 0, spectra);
        sweeptraceparams p;
        p.sampleRate = c.rate;
        p.resolution = c.resolution;
        p.startFrequency = f1;
        p.stopFrequency = f2;
        p.subkind = 2;
        p.microphoneChannel = 1;
        p.channelBLevel = c.calibration;
        p.scaling = 1;
        sweeptraces t;
        ASSERT_EQ(ComputeSweepTraces(spectra.reA, spectra.imA, spectra.reB, spectra.imB, p, t), 0);
        const double expected = Db(c.amplitude * std::sqrt(3.0 / 16)) - 85 + c.calibration;
        EXPECT_NEAR(t.x[0], f1, 1e-3) << "the sweep excites its start";
        EXPECT_GT(t.x[std::size_t(t.last)] * std::pow(2.0, 1.0 / SweepResolution(c.resolution).octaveDivisions), f2);
        double worst = 0;
        for (int i = 0; i <= t.last; ++i)
            worst = std::max(worst, std::abs(t.magnitude[std::size_t(i)] - expected));
        EXPECT_LT(worst, 0.05) << c.rate << " Hz, resolution " << c.resolution;
    }
}

// A sweep over 100 Hz .. 5 kHz read on an axis from 10 Hz to 20 kHz: the points the sweep does not
// reach are not shown; the others read the sine's level.
TEST(SweepAnalysis, PointsOutsideTheSweepAreNotShown)
{
    const int n = 131072;
    const double rate = 48000, f1 = 100, f2 = 5000, l = n / rate / std::log(f2 / f1);
    std::vector<qint32> recording(2 * std::size_t(n), 0);
    for (int i = 0; i < n; ++i) {
        const double t = i / rate;
        recording[2 * std::size_t(i)] = recording[2 * std::size_t(i) + 1] =
            qint32(std::lround(30000 * std::sin(2 * Pi * f1 * l * (std::exp(t / l) - 1))));
    }
    sweepspectra spectra;
    AnalyzeSweepSamples(recording, n, 0, spectra);
    sweeptraceparams p;
    p.sampleRate = rate;
    p.startFrequency = 10;
    p.stopFrequency = 20000;
    p.sweepStart = f1;
    p.sweepStop = f2;
    p.subkind = 2;
    p.microphoneChannel = 1;
    p.scaling = 1;
    sweeptraces t;
    ASSERT_EQ(ComputeSweepTraces(spectra.reA, spectra.imA, spectra.reB, spectra.imB, p, t), 0);
    const double step = std::pow(2.0, 1 / 12.0);
    // The points nearest the sweep's ends within it.
    EXPECT_GE(t.x[0], f1);
    EXPECT_LT(t.x[0], f1 * step);
    EXPECT_GT(t.x[std::size_t(t.last)], f2 / step);
    EXPECT_LE(t.x[std::size_t(t.last)], f2);
    for (int i = 0; i <= t.last; ++i)
        EXPECT_NEAR(t.magnitude[std::size_t(i)], Db(30000 * std::sqrt(3.0 / 16)) - 85, 0.05) << t.x[std::size_t(i)];
    for (std::size_t i = std::size_t(t.last) + 1; i < t.x.size(); ++i)
        ASSERT_EQ(t.x[i], 0.0f);

    // A sweep that reaches no point of the axis gives no trace.
    p.startFrequency = 10000;
    EXPECT_EQ(ComputeSweepTraces(spectra.reA, spectra.imA, spectra.reB, spectra.imB, p, t), -1);
    EXPECT_EQ(t.last, 0);
}

// A recording that lacks part of the play (an external stimulus that began before the recording
// did, or ended after it): the frames held fade where they are cut, and only the part of the sweep
// read well is measured, starting or ending short of the cut. Every point of it reads the device's
// closed form (the cookbook's biquad), the first and last ones included.
TEST(SweepAnalysis, ARecordingThatLacksPartOfThePlayMeasuresWhatItReadsWell)
{
    const struct {
        double rate;
        int resolution;
        LoopbackBiquad section;
        double late;  // s the recording begins after the second play
        double held;  // the share of the sweep's length it lasts
    } cases[] = {
        {48000, 0, {LoopbackBiquad::HighPass, 100, 0.7071}, 0.2, 1.1},
        {48000, 2, {LoopbackBiquad::HighPass, 100, 0.7071}, 0.2, 1.1},
        {96000, 0, {LoopbackBiquad::LowPass, 6000, 2}, 0, 0.9},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.rate << " Hz, resolution " << c.resolution << ", " << c.late
                                        << " s late, " << c.held << " of the sweep");
        const int n = SweepResolution(c.resolution).sweepLength;
        const double f1 = 10, f2 = 20000, amplitude = 8000;
        // Two plays back to back through the device; the stimulus input wired to the output.
        TSweepWave wave(f1, f2, true, n, c.rate);
        std::vector<double> played(3 * std::size_t(n), 0.0), heard(played.size()), wire(played.size());
        for (int i = 0; i < n; ++i)
            played[std::size_t(i)] = played[std::size_t(n + i)] = amplitude * wave.Next();
        LoopbackDut dut;
        dut.filters = {c.section};
        TLoopbackDutProcessor(dut, c.rate).Process(played.data(), played.data(), heard.data(), wire.data(),
                                                   int(played.size()));
        const int begin = n + int(std::lround(c.late * c.rate)), frames = int(c.held * n);
        std::vector<qint32> recording(2 * std::size_t(frames));
        for (int i = 0; i < frames; ++i) {
            recording[2 * std::size_t(i)] = qint32(std::lround(played[std::size_t(begin + i)]));
            recording[2 * std::size_t(i) + 1] = qint32(std::lround(heard[std::size_t(begin + i)]));
        }
        sweepspectra spectra;
        AnalyzeSweepSamples(recording, n, 0, spectra, {f1, f2, c.rate});
        ASSERT_FALSE(spectra.band.Whole());
        // The sweep's frequency at the cut: f1 e^(t / L), L = T / ln(f2 / f1).
        const double l = n / c.rate / std::log(f2 / f1);
        if (c.late > 0)
            EXPECT_GT(spectra.band.low, f1 * std::exp(c.late / l));
        else
            EXPECT_EQ(spectra.band.low, f1);
        if (c.held < 1)
            EXPECT_LT(spectra.band.high, f1 * std::exp(c.held * n / c.rate / l));
        else
            EXPECT_EQ(spectra.band.high, f2);

        sweeptraceparams p;
        p.sampleRate = c.rate;
        p.resolution = c.resolution;
        p.startFrequency = p.sweepStart = f1;
        p.stopFrequency = p.sweepStop = f2;
        p.kept = spectra.band;
        p.subkind = 2;
        p.microphoneChannel = 1;
        p.scaling = 1;
        sweeptraces t;
        ASSERT_EQ(ComputeSweepTraces(spectra.reA, spectra.imA, spectra.reB, spectra.imB, p, t), 0);
        const double step = std::pow(2.0, 1.0 / SweepResolution(c.resolution).octaveDivisions);
        EXPECT_GE(t.x[0], spectra.band.low);
        EXPECT_LT(t.x[0], spectra.band.low * step);
        EXPECT_LE(t.x[std::size_t(t.last)], spectra.band.high);
        EXPECT_GT(t.x[std::size_t(t.last)], spectra.band.high / step);
        const double sine = Db(amplitude * std::sqrt(3.0 / 16)) - 85;
        std::vector<double> gain(std::size_t(t.last) + 1);
        for (int i = 0; i <= t.last; ++i)
            gain[std::size_t(i)] = CookbookGainDb(c.section, t.x[std::size_t(i)], c.rate);
        const double peak = *std::max_element(gain.begin(), gain.end());
        for (int i = 0; i <= t.last; ++i) {
            const double g = gain[std::size_t(i)];
            if (g > peak - 50) {
                EXPECT_NEAR(t.magnitude[std::size_t(i)], sine + g, g > peak - 30 ? 0.2 : 1.0)
                    << t.x[std::size_t(i)] << " Hz";
            }
        }
    }
}

TEST(SweepAnalysis, UnitsOfTheFrequencyResponse)
{
    const int n = 131072;
    const double rate = 48000;
    const Spectra s = Flat(n, rate, [](double f) { return Complex(0, 1) * (1000.0 / Complex(1000, f)); });
    sweeptraceparams p;
    p.sampleRate = rate;
    p.subkind = 2;
    p.microphoneChannel = 1;
    p.channelBLevel = -3.5;
    p.microphoneSensitivity = 12;
    p.microphoneGain = 20;
    sweeptraces dbv, dbu, spl, ohm;
    p.scaling = 1;
    ASSERT_EQ(Traces(s, p, dbv), 0);
    p.scaling = 2;
    ASSERT_EQ(Traces(s, p, dbu), 0);
    p.scaling = 3;
    ASSERT_EQ(Traces(s, p, spl), 0);
    p.scaling = 0;
    ASSERT_EQ(Traces(s, p, ohm), 0);
    for (int i = 0; i <= dbv.last; ++i) {
        const std::size_t k = std::size_t(i);
        EXPECT_NEAR(dbu.magnitude[k], dbv.magnitude[k] + DbuOffset, 1e-4);
        EXPECT_NEAR(spl.magnitude[k], DbSplOfVrms(VrmsOfDbv(dbv.magnitude[k]), 12, 20), 1e-3);
        EXPECT_EQ(ohm.magnitude[k], dbv.magnitude[k]) << "a frequency response has no Ohm";
        // B leads A by 90 degrees less the device's lag.
        EXPECT_NEAR(dbv.phase[k], 90 - std::atan(dbv.x[k] / 1000) * 180 / Pi, 0.5) << dbv.x[k];
    }
}

TEST(SweepAnalysis, PhaseDifferencesWrapInsteadOfRepeating)
{
    // B lags A by 200 degrees: the difference reads 160, never the previous point's value.
    const int n = 131072;
    const Spectra s = Flat(n, 48000, [](double) { return std::polar(0.5, -200 * Pi / 180); });
    sweeptraceparams p;
    p.sampleRate = 48000;
    p.subkind = 2;
    p.microphoneChannel = 1;
    p.scaling = 1;
    sweeptraces t;
    ASSERT_EQ(Traces(s, p, t), 0);
    for (int i = 0; i <= t.last; ++i)
        EXPECT_NEAR(t.phase[std::size_t(i)], 160, 1e-3);
    const struct {
        double in, out;
    } wraps[] = {{180, 180}, {-180, 180}, {190, -170}, {-190, 170}, {540, 180}, {0, 0}, {-725, -5}};
    for (const auto &w : wraps)
        EXPECT_NEAR(WrapDegrees(w.in), w.out, 1e-9) << w.in;
}

TEST(SweepAnalysis, CorrectionTableFromTwoRowsAtTheBinFrequencies)
{
    const float freqs[] = {1000, 3000};
    const float levels[] = {0, 6};
    const std::vector<float> c = CorrectionPerBin(freqs, levels, 500, 8);
    ASSERT_EQ(c.size(), 8u);
    EXPECT_EQ(c[0], 1.0f) << "below the table";
    EXPECT_NEAR(c[2], 1.0, 1e-6) << "bin 2 lies at 1000 Hz";
    EXPECT_NEAR(c[4], std::pow(10.0, 3 / 20.0), 1e-6) << "2000 Hz: half way";
    EXPECT_NEAR(c[6], std::pow(10.0, 6 / 20.0), 1e-6);
    EXPECT_EQ(c[7], 1.0f) << "above the table";
    // One row is no table.
    EXPECT_EQ(CorrectionPerBin(std::span(freqs, 1), std::span(levels, 1), 500, 8), std::vector<float>(8, 1.0f));

    // Applied to a frequency response: +6 dB in the table lowers the level by 6 dB.
    const int n = 131072;
    const Spectra s = Flat(n, 48000, [](double) { return Complex(0.5, 0); });
    const float table[] = {100, 20000};
    const float plus6[] = {6, 6};
    sweeptraceparams p;
    p.sampleRate = 48000;
    p.subkind = 2;
    p.scaling = 1;
    sweeptraces plain, corrected;
    ASSERT_EQ(Traces(s, p, plain), 0);
    p.correctionFrequencies = table;
    p.correctionLevels = plus6;
    p.correctionOn = true;
    ASSERT_EQ(Traces(s, p, corrected), 0);
    for (int i = 0; i <= plain.last; ++i) {
        const double f = plain.x[std::size_t(i)];
        if (f > 200 && f < 15000) {
            EXPECT_NEAR(corrected.magnitude[std::size_t(i)], plain.magnitude[std::size_t(i)] - 6, 1e-3) << f;
        }
    }
}

TEST(SweepAnalysis, AutoRangeBoundsAreMultiplesOfFive)
{
    const float trace[] = {-37.2f, 0.0f, 12.5f};
    auto r = AutoRangeBounds(trace, 2);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->first, -40);
    EXPECT_EQ(r->second, 15);
    const float exact[] = {-35.0f, 10.0f};
    r = AutoRangeBounds(exact, 1);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->first, -35);
    EXPECT_EQ(r->second, 10);
    EXPECT_FALSE(AutoRangeBounds(exact, 0)) << "no trace";
}

// Devices of the loopback measured as the instrument measures them, every drawn point against the
// device's closed form (tests/Loopbackmodel.h; in an impedance jig, its impedance): within 0.025 dB
// where the device is within 30 dB of its peak and 0.1 dB down to 50 dB below it, at every
// resolution and rate, the points near the top of the band and at the ends of the part measured
// included, or left out and counted. Peaks that the rate's warping leaves a few hundred Hz
// wide near the top of the band read 1.84 dB high at 17.7 kHz (17.5 kHz, Q 10, 44.1 kHz, resolution
// 1), 0.97 dB (18 kHz, Q 8, 48 kHz) and 0.65 dB (a low-pass of Q 8 at 18 kHz), a 100 Hz peak of Q 30
// 0.25 dB high at 100.8 Hz (48 kHz at resolution 0, 192 kHz at 2), where the line through a
// point's bins and the parabola through them agreed, both high. A low-pass of Q 8 at 21 kHz without
// a jig, swept to half the rate, peaks the stimulus input near half the rate, where its sweep's start
// was found from crossings two samples apart: its curve read up to 0.3 dB off at 44.1 kHz.
class SweepAnalysisDevices : public testing::TestWithParam<std::tuple<double, int>>
{
protected:
    // The recording of dut that the loopback gives: the sweep from 10 Hz to stop played twice at
    // -12 dBFS in 16-bit samples, and the second play recorded from 300 frames before it (the end of
    // the first) to 50 ms past its end, both inputs as 16-bit words.
    static std::vector<qint32> Recording(const LoopbackDut &dut, double rate, int n, double stop, double amplitude)
    {
        const int latency = 300, frames = n + int(0.05 * rate);
        const std::size_t total = 2 * std::size_t(n) + std::size_t(frames);
        std::vector<double> played(total, 0.0), a(total), b(total);
        TSweepWave wave(10, stop, true, n, rate);
        for (int i = 0; i < n; ++i)
            played[std::size_t(i)] = played[std::size_t(n + i)] = std::round(amplitude * wave.Next()) / 32767;
        TLoopbackDutProcessor(dut, rate).Process(played.data(), played.data(), a.data(), b.data(), int(total));
        std::vector<qint32> recording(2 * std::size_t(frames));
        for (int i = 0; i < frames; ++i) {
            const std::size_t k = std::size_t(n + i - latency);
            recording[2 * std::size_t(i)] = Word16(a[k]);
            recording[2 * std::size_t(i) + 1] = Word16(b[k]);
        }
        return recording;
    }
};

TEST_P(SweepAnalysisDevices, EveryDrawnPointReadsTheDeviceOrIsLeftOutAndCounted)
{
    const auto [rate, resolution] = GetParam();
    const struct {
        const char *dut;
        bool toHalfTheRate;  // the sweep stops at half the rate, else at 20 kHz
        bool readsEveryPoint;
    } devices[] = {
        {"gain=-12;peak=17500,10,12", false, true},
        {"gain=-12;peak=18000,8,12", false, true},
        {"gain=-12;lowpass=18000,8", false, true},
        {"gain=-12;peak=100,30,12", false, false},  // two bins wide where the bins lie 0.73 Hz apart
        {"lowpass=1000", false, true},              // no jig: the part of the sweep the stimulus input carries
        {"gain=-12;peak=1000,10,9", false, true},
        {"jig=z;rs=680;re=6;le=0.0005;fs=45;qms=4;qes=0.5", false, true},
        {"gain=-12;lowpass=21000,8", true, true},
    };
    const int n = SweepResolution(resolution).sweepLength;
    const double amplitude = std::floor(32767 * std::pow(10.0, -12 / 20.0));
    const double sine = Db(amplitude * 65536 / 32767 * std::sqrt(3.0 / 16)) - 85;
    for (const auto &d : devices) {
        SCOPED_TRACE(testing::Message() << "\"" << d.dut << "\" at " << rate << " Hz, resolution " << resolution);
        const LoopbackDut dut = *ParseLoopbackDut(QString::fromLatin1(d.dut));
        const bool impedance = dut.jig == LoopbackDut::ImpedanceJig;
        const double stop = d.toHalfTheRate ? rate / 2 : 20000;
        sweepspectra spectra;
        AnalyzeSweepSamples(Recording(dut, rate, n, stop, amplitude), n, 0, spectra, {10, stop, rate});
        sweeptraceparams p;
        p.sampleRate = rate;
        p.resolution = resolution;
        p.startFrequency = p.sweepStart = 10;
        p.stopFrequency = p.sweepStop = stop;
        p.kept = spectra.band;
        p.subkind = impedance ? 1 : 2;
        p.scaling = impedance ? 0 : 1;
        p.microphoneChannel = 1;
        p.referenceResistor = dut.rs;
        sweeptraces t;
        ASSERT_EQ(ComputeSweepTraces(spectra.reA, spectra.imA, spectra.reB, spectra.imB, p, t), 0);
        ASSERT_GT(t.last, 50);
        std::vector<double> gain(std::size_t(t.last) + 1);
        for (int i = 0; i <= t.last; ++i) {
            const double f = t.x[std::size_t(i)];
            gain[std::size_t(i)] = impedance ? Db(std::abs(SimulatedJigImpedance(dut, f, rate)))
                                             : Db(std::abs(LoopbackDutResponse(f, dut, rate)));
        }
        // Far below the device's peak the 16-bit samples' noise is what a point reads.
        const double peak = *std::max_element(gain.begin(), gain.end());
        for (int i = 0; i <= t.last; ++i) {
            const double g = gain[std::size_t(i)], m = t.magnitude[std::size_t(i)];
            if (g > peak - 50) {
                EXPECT_NEAR(impedance ? Db(m) : m, impedance ? g : sine + g, g > peak - 30 ? 0.025 : 0.1)
                    << t.x[std::size_t(i)] << " Hz, " << g - peak << " dB from the peak";
            }
        }
        EXPECT_EQ(t.unreadX.size(), std::size_t(t.unread));
        if (d.readsEveryPoint) {
            EXPECT_EQ(t.unread, 0) << t.unreadLow << " Hz";
        }
        for (float left : t.unreadX)
            for (int i = 0; i <= t.last; ++i)
                ASSERT_NE(t.x[std::size_t(i)], left) << "drawn and left out";
    }
}

INSTANTIATE_TEST_SUITE_P(RatesAndResolutions, SweepAnalysisDevices,
                         testing::Combine(testing::Values(44100.0, 48000.0, 96000.0, 192000.0), testing::Values(0, 1, 2)),
                         [](const testing::TestParamInfo<std::tuple<double, int>> &info) {
                             return std::to_string(int(std::get<0>(info.param))) + "Hz_resolution" +
                                    std::to_string(std::get<1>(info.param));
                         });
