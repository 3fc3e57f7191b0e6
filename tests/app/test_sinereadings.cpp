// The swept sine's curve read against devices whose response is known in closed form, through the
// real main frame on the loopback: every point it draws lies within 0.2 dB of the device where the
// device is within 30 dB of its peak and within 1 dB down to 50 dB below it, the ends of the sweep
// and of the part measured included, at several rates and resolutions, with a measuring jig (the
// stimulus wired to its input) and without one (the stimulus input hears the device too, so only
// the part of the sweep it carries is measured, and the status says which part).
#include "Instrumenttesthelpers.h"
#include "Loopbackmodel.h"
#include "dsp/Sweepanalysis.h"
#include "framework/Limits.h"
#include "framework/Plotbuffer.h"
#include "framework/Resultnode.h"
#include "instruments/sine/Sinemeasure_frm.h"
#include "instruments/sine/Sineplot.h"
#include "platform/Loopback.h"
#include "settings/Config.h"

#include <QImage>
#include <QPainter>

#include <cmath>
#include <functional>

namespace sinereadingstest {

// The device's gain in dB at f (Loopbackmodel.h); in an impedance jig, its impedance in dB Ohm.
double DeviceDb(const LoopbackDut &dut, double f, double rate)
{
    if (dut.jig == LoopbackDut::ImpedanceJig)
        return 20 * std::log10(std::abs(SimulatedJigImpedance(dut, f, rate)));
    return 20 * std::log10(std::abs(LoopbackDutResponse(f, dut, rate)));
}

// The level a meter reads for a sine of the sweep's amplitude at dbfs (16-bit samples: the peak
// sample floor(32767 x 10^(dBFS / 20)) is 65536 / 32767 of itself as a sample word).
double SineLevel(double dbfs)
{
    const double amplitude = std::floor(32767 * std::pow(10.0, dbfs / 20)) * 65536 / 32767;
    return 20 * std::log10(amplitude * std::sqrt(3.0 / 16)) - 85;
}

// The frequency (Hz) where the device's gain crosses peak + db, searched by halves between lo and
// hi (the gain above the threshold at one end only).
double Crossing(const LoopbackDut &dut, double rate, double threshold, double lo, double hi)
{
    const bool risingAtHi = DeviceDb(dut, hi, rate) > threshold;
    while (hi / lo > 1.00001) {
        const double mid = std::sqrt(lo * hi);
        ((DeviceDb(dut, mid, rate) > threshold) == risingAtHi ? hi : lo) = mid;
    }
    return std::sqrt(lo * hi);
}

class SineReadingsFrame : public FrameTest
{
protected:
    void SetUp() override
    {
        FrameTest::SetUp();
        SetAudioBackends(LoopbackOnly);
        SetLoopbackClock({true, 1.0, 2000});
        Config().WriteInteger(QStringLiteral("MainOptions"), QStringLiteral("AudioDeviceCalibrationWarning"),
                              0);
    }
    void TearDown() override
    {
        FrameTest::TearDown();
        SetLoopbackDut({});
        SetLoopbackClock({});
    }

    struct reading {
        bool measured = false;
        QString status;
        sweepband band;
        std::vector<double> x, level;
    };

    // A new frequency response window measures dut at the rate of index rateIndex and resolution,
    // the stimulus at -12 dBFS (the resonant device's peak stays below full scale) on Ch A, the
    // microphone on Ch B; then inspect sees the window, and it is closed. A dut in an impedance
    // jig is measured by an impedance window against its series resistor.
    reading Measure(const char *dut, int rateIndex, int resolution,
                    const std::function<void(TSineMeasureForm *)> &inspect = {})
    {
        reading r;
        const std::optional<LoopbackDut> parsed = ParseLoopbackDut(QString::fromLatin1(dut));
        if (!parsed)
            return r;
        SetLoopbackDut(*parsed);
        Config().WriteInteger(QStringLiteral("Devices"), QStringLiteral("SamplingFrequency"), rateIndex);
        rui->inputAnswers.push_back(QStringLiteral("Response%1").arg(++made_));
        const bool impedance = parsed->jig == LoopbackDut::ImpedanceJig;
        Trigger(impedance ? "actSinusoidalImpedance" : "actSinusoidalFrequencyResponse");
        auto *f = qobject_cast<TSineMeasureForm *>(frame->ActiveInstrument());
        if (!f)
            return r;
        f->MicrophoneChannel = 1;
        if (impedance)
            f->settings.ReferenceResistor = parsed->rs;
        f->outputLevelDbfs = -12;
        f->settings.SweepMeasurementResolution = resolution;
        Trigger("actStart");
        r.measured = ServeUntil([f] { return !f->IsRunning(); });
        r.status = f->StatusText(2);
        r.band = f->MeasuredBand();
        {
            auto d = f->Data();
            for (int i = 0; d->traceCount > 0 && i <= d->traceCount; ++i) {
                r.x.push_back(d->traceX[std::size_t(i)]);
                const double a = d->traceA[std::size_t(i)];
                r.level.push_back(impedance ? 20 * std::log10(a) : a);
            }
        }
        if (inspect)
            inspect(f);
        f->close();
        return r;
    }

    // Every drawn point against the device's closed form, within near where the device is within
    // 30 dB of its peak and far down to 50 dB below it; a point further down is not judged. The
    // points lie within the band measured.
    static void ExpectReadsTheDevice(const reading &r, const char *dut, double rate, double near = 0.2,
                                     double far = 1.0)
    {
        const LoopbackDut device = *ParseLoopbackDut(QString::fromLatin1(dut));
        const double level = device.jig == LoopbackDut::ImpedanceJig ? 0 : SineLevel(-12);
        ASSERT_GT(r.x.size(), 50u);
        double peak = -1e9;
        for (double x : r.x)
            peak = std::max(peak, DeviceDb(device, x, rate));
        for (std::size_t i = 0; i < r.x.size(); ++i) {
            const double gain = DeviceDb(device, r.x[i], rate);
            if (gain < peak - 50)
                continue;
            EXPECT_NEAR(r.level[i], level + gain, gain >= peak - 30 ? near : far)
                << r.x[i] << " Hz, the device " << gain - peak << " dB from its peak";
        }
        if (!r.band.Whole()) {
            EXPECT_GE(r.x.front(), r.band.low * 0.9999);
            EXPECT_LE(r.x.back(), r.band.high * 1.0001);
        }
    }

    int made_ = 0;
};

// The first points of a high-pass without the jig (+1.5 dB at 48 kHz, +3 dB at 192 kHz), a
// high-pass's first octaves in the jig (up to +1.5 dB at 10 Hz and 15 Hz), a steep resonant
// low-pass's top end at 44.1 kHz (+0.7 dB and +0.86 dB at 18 - 20 kHz) and a wire without the jig.
TEST_F(SineReadingsFrame, EveryDrawnPointReadsTheDevice)
{
    const struct {
        const char *dut;
        int rateIndex;  // 44100, 48000, 96000, 192000 Hz
        int resolution;
        bool whole;  // the stimulus input carries the whole sweep
    } cases[] = {
        {"highpass=100", 1, 0, false},
        {"highpass=100", 3, 0, false},
        {"jig=ab;highpass=100", 3, 0, true},
        {"jig=ab;lowpass=6000,2", 0, 0, true},
        {"jig=ab;lowpass=6000,2", 0, 1, true},
        {"", 2, 1, true},
    };
    const double rates[] = {44100, 48000, 96000, 192000};
    for (const auto &c : cases) {
        const double rate = rates[c.rateIndex];
        SCOPED_TRACE(testing::Message() << "\"" << c.dut << "\" at " << rate << " Hz, resolution "
                                        << c.resolution);
        const reading r = Measure(c.dut, c.rateIndex, c.resolution);
        ASSERT_TRUE(r.measured);
        EXPECT_EQ(r.band.Whole(), c.whole) << r.status.toStdString();
        EXPECT_EQ(r.status.isEmpty(), c.whole) << r.status.toStdString();
        ExpectReadsTheDevice(r, c.dut, rate);
        if (c.whole) {
            EXPECT_NEAR(r.x.front(), 10, 1e-3) << "the sweep's start is drawn";
            EXPECT_GT(r.x.back() * std::pow(2.0, 1.0 / SweepResolution(c.resolution).octaveDivisions), 20000);
        }
    }
}

// A fourth-order band-pass without the jig: the stimulus input carries the sweep from where the
// device rises above 10 % of its peak up to where it last stays at 5 % (closed form), and the status
// names that part in the same words at every resolution (it read "154 Hz - 20.0 kHz" at two of them
// and "154 Hz - 8.32 kHz" at the third); the curve reads the device up to both ends of it.
TEST_F(SineReadingsFrame, APartMeasuredIsTheSameAtEveryResolution)
{
    const char *dut = "highpass=300;lowpass=3000";
    const LoopbackDut device = *ParseLoopbackDut(QString::fromLatin1(dut));
    const double rate = 48000;
    double peak = -1e9;
    for (double f = 10; f < 20000; f *= 1.001)
        peak = std::max(peak, DeviceDb(device, f, rate));
    const double low = Crossing(device, rate, peak - 20, 10, 950);
    const double high = Crossing(device, rate, peak + 20 * std::log10(0.05), 950, 20000);
    QString first;
    for (int resolution = 0; resolution < 3; ++resolution) {
        SCOPED_TRACE(testing::Message() << "resolution " << resolution);
        const reading r = Measure(dut, 1, resolution);
        ASSERT_TRUE(r.measured);
        ASSERT_FALSE(r.band.Whole()) << r.status.toStdString();
        EXPECT_NEAR(r.band.low, low, 0.01 * low);
        EXPECT_NEAR(r.band.high, high, 0.01 * high);
        const QString part = FrequencySpanText(r.band.low, r.band.high);
        EXPECT_TRUE(r.status.startsWith(" Measured " + part + " only")) << r.status.toStdString();
        if (resolution == 0)
            first = r.status;
        EXPECT_EQ(r.status, first);
        ExpectReadsTheDevice(r, dut, rate);
        // The points nearest the part's ends are drawn.
        const double step = std::pow(2.0, 1.0 / SweepResolution(resolution).octaveDivisions);
        EXPECT_LT(r.x.front(), r.band.low * step);
        EXPECT_GT(r.x.back(), r.band.high / step);
    }
}

// Resonances and notches narrower than a point's band at the coarse resolutions, and a loudspeaker's
// impedance peak, read within the same bounds at every rate and resolution. A 3 kHz notch of Q 8
// read 2.75 dB high 18 dB under the peak at resolution 0 and 0.9 dB at 1, a 1 kHz peak of Q 10
// 0.71 dB high, a 15 kHz low-pass of Q 3 at 44.1 kHz 0.74 dB high, and the impedance peak of a
// driver of Qms 10 at 30 Hz up to 0.9 dB low.
class SineResonanceFrame : public SineReadingsFrame, public testing::WithParamInterface<const char *>
{
};

TEST_P(SineResonanceFrame, IsReadAtEveryRateAndResolution)
{
    const char *dut = GetParam();
    const double rates[] = {44100, 48000, 96000, 192000};
    for (int rateIndex = 0; rateIndex < 4; ++rateIndex)
        for (int resolution = 0; resolution < 3; ++resolution) {
            SCOPED_TRACE(testing::Message() << "\"" << dut << "\" at " << rates[rateIndex]
                                            << " Hz, resolution " << resolution);
            const reading r = Measure(dut, rateIndex, resolution);
            ASSERT_TRUE(r.measured);
            ExpectReadsTheDevice(r, dut, rates[rateIndex]);
        }
}

INSTANTIATE_TEST_SUITE_P(Devices, SineResonanceFrame,
                         testing::Values("peak=3000,8,-20", "peak=1000,10,9", "lowpass=15000,3",
                                         "jig=z;rs=680;re=6.0;le=0.3e-3;fs=30;qms=10;qes=0.5"));

// A notch only a bin or two wide (Q 300 at 1016 Hz, 96 kHz, resolution 0: the bins lie 0.73 Hz
// apart, the notch is within 3 dB of its bottom over 1.1 Hz) cannot be read between them: its
// point is not drawn, the status says which, and a limit line over it fails the report with the
// reason; the points drawn read the device.
TEST_F(SineReadingsFrame, APointTheBinsCannotFollowIsNotDrawnAndTheStatusSaysSo)
{
    const char *dut = "peak=1015.94,300,-20";
    QStringList verdicts;
    const reading r = Measure(dut, 2, 0, [&verdicts](TSineMeasureForm *f) {
        for (const std::vector<float> &span :
             {std::vector<float>{500, 2000}, std::vector<float>{2000, 5000}}) {
            {
                auto d = f->Data();
                d->limits.clear();
                auto line = std::make_unique<TLimit>(1, 1);
                line->frequencies = span;
                line->levels = {40, 40};  // dBV: far above the curve
                d->limits.push_back(std::move(line));
            }
            TResultNode cycle;
            const int result = f->ReportResult(&cycle, nullptr);
            verdicts.append(QString::number(result) + u' ' + cycle.children.at(0).children.back().text);
        }
    });
    ASSERT_TRUE(r.measured);
    EXPECT_EQ(r.status, QStringLiteral(" The point at 1.02 kHz is not drawn: the curve turns there faster "
                                       "than this resolution reads"));
    for (double x : r.x)
        EXPECT_GT(std::abs(x - 1015.94), 1) << "drawn";
    ExpectReadsTheDevice(r, dut, 96000);
    ASSERT_EQ(verdicts.size(), 2);
    EXPECT_TRUE(verdicts[0].startsWith(QStringLiteral("-1 "))) << verdicts[0].toStdString();
    EXPECT_TRUE(verdicts[0].contains(
        QStringLiteral("Upper limit line spans 500 Hz - 2.00 kHz, the curve not drawn at 1.02 kHz")))
        << verdicts[0].toStdString();
    EXPECT_TRUE(verdicts[1].startsWith(QStringLiteral("0 "))) << verdicts[1].toStdString();
}

// Peaks near the top of the band, which the rate's warping leaves a few hundred Hz wide, and a peak
// of Q 30 at 100 Hz, at the rates and resolutions where one point read them wrong with nothing said
// (17.5 kHz, Q 10 at 44.1 kHz: 1.84 dB high at 17.7 kHz; 18 kHz, Q 8 at 48 kHz: 0.97 dB; a low-pass
// of Q 8 at 18 kHz at 44.1 kHz: 0.64 dB; the peak of Q 30 at 48 kHz: 0.25 dB at 101 Hz): every drawn
// point reads the device within 0.025 dB, and the status names the points left out (at 96 kHz the
// peak of Q 30 lies between bins 0.73 Hz apart), or says nothing of any.
TEST_F(SineReadingsFrame, APointNearTheTopOfTheBandOrOnANarrowPeakReadsTheDeviceOrIsToldLeftOut)
{
    const struct {
        const char *dut;
        int rateIndex;
        int resolution;
    } cases[] = {
        {"gain=-12;peak=17500,10,12", 0, 1},
        {"gain=-12;peak=18000,8,12", 1, 1},
        {"gain=-12;lowpass=18000,8", 0, 1},
        {"gain=-12;peak=100,30,12", 1, 0},
        {"gain=-12;peak=100,30,12", 2, 0},
    };
    const double rates[] = {44100, 48000, 96000, 192000};
    for (const auto &c : cases) {
        const double rate = rates[c.rateIndex];
        SCOPED_TRACE(testing::Message() << "\"" << c.dut << "\" at " << rate << " Hz, resolution "
                                        << c.resolution);
        std::vector<float> left;
        const reading r =
            Measure(c.dut, c.rateIndex, c.resolution, [&left](TSineMeasureForm *f) { left = f->LeftOutPoints(); });
        ASSERT_TRUE(r.measured);
        ExpectReadsTheDevice(r, c.dut, rate, 0.025, 0.1);
        for (float x : left)
            for (double drawn : r.x)
                EXPECT_NE(float(drawn), x) << "drawn and left out";
        if (left.empty()) {
            EXPECT_EQ(r.status, QString()) << r.status.toStdString();
        } else {
            const QString where = left.size() == 1
                                      ? QStringLiteral("The point at %1 is").arg(FrequencyText(left.front()))
                                      : QStringLiteral("%1 points at %2 are")
                                            .arg(left.size())
                                            .arg(FrequencySpanText(left.front(), left.back()));
            EXPECT_EQ(r.status, u' ' + where +
                                    QStringLiteral(" not drawn: the curve turns there faster than this resolution reads"));
        }
    }
}

// A point left out breaks the curve: on the screen, in an exported graph and on a printed page no
// line bridges it, while the curve is drawn up to the points either side (the notch of Q 300 at
// 1016 Hz at 96 kHz, resolution 0, whose point is not drawn, was bridged by a straight line).
TEST_F(SineReadingsFrame, APointLeftOutIsAGapInTheCurveOnTheScreenInAGraphAndOnPaper)
{
    const char *dut = "peak=1015.94,300,-20";
    // Whether the column of the picture at frequency holds a pixel of the magnitude curve (blue,
    // where the background, the grid and the phase curve are grey or red).
    const auto curveAt = [](const QImage &picture, const plotgeometry &g, const plotaxes &a, double frequency,
                            int offset) {
        const int x = int(std::lround(XToPixel(g, a, frequency))) + offset;
        for (int y = g.top; y < g.top + g.height; ++y) {
            const QColor c = picture.pixelColor(x, y);
            if (c.blue() - c.red() > 40)
                return true;
        }
        return false;
    };
    const auto expectGap = [&](const QImage &picture, const plotgeometry &g, const plotaxes &a, double gap,
                               double below, double above, const char *what) {
        SCOPED_TRACE(what);
        ASSERT_FALSE(picture.isNull());
        for (int offset = -1; offset <= 1; ++offset)
            EXPECT_FALSE(curveAt(picture, g, a, gap, offset)) << "bridged " << offset << " px from the gap";
        EXPECT_TRUE(curveAt(picture, g, a, below, -3)) << "the curve below the gap";
        EXPECT_TRUE(curveAt(picture, g, a, above, 3)) << "the curve above the gap";
    };
    std::vector<float> left;
    const reading r = Measure(dut, 2, 0, [&](TSineMeasureForm *f) {
        left = f->LeftOutPoints();
        ASSERT_EQ(left.size(), 1u);
        double below = 0, above = 0;
        {
            auto d = f->Data();
            for (int i = 0; i <= d->traceCount; ++i) {
                const double x = d->traceX[std::size_t(i)];
                if (x < left.front())
                    below = x;
                else if (above == 0)
                    above = x;
            }
        }
        ASSERT_GT(below, 0);
        ASSERT_GT(above, 0);
        const plotaxes axes = PrimaryPlotAxes(*f);
        expectGap(f->plotBuffers.displayBitmap, PrimaryPlotGeometry(*f), axes, left.front(), below, above, "screen");

        const int width = 1800, height = 1200;
        QImage graph(width, height, QImage::Format_RGB32);
        {
            QPainter painter(&graph);
            f->PaintToCanvas(&painter, width, height, false);
        }
        expectGap(graph, PlotGeometry(width, height), axes, left.front(), below, above, "exported graph");

        // A page is painted with the plot's own input for paper, frame and plot with one painter.
        QImage page(width, height, QImage::Format_RGB32);
        {
            auto d = f->Data();
            SinePlotInput in;
            in.settings = f->settings;
            in.scaling = f->Scaling;
            in.frequencyMin = f->FrequencyMin;
            in.frequencyMax = f->FrequencyMax;
            in.dBMin = f->dBMin;
            in.dBMax = f->dBMax;
            in.traceX = d->traceX;
            in.traceA = d->traceA;
            in.traceB = d->traceB;
            in.traceCount = d->traceCount;
            in.traceGaps = left;
            in.mode = 1;
            QPainter painter(&page);
            PaintSinePlot(painter, painter, width, height, in);
        }
        expectGap(page, PlotGeometry(width, height), axes, left.front(), below, above, "printed page");
    });
    ASSERT_TRUE(r.measured);
    ASSERT_EQ(left.size(), 1u);
    EXPECT_NEAR(left.front(), 1015.94, 1);
}

}  // namespace sinereadingstest
