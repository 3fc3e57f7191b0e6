/*
 * Paints a splash picture with QPainter: a dark upper part with a log-frequency plot holding a
 * spectrum and a response curve, and a light band below it. DrawSplash lays down the backgrounds,
 * then calls the grid, curve and band helpers in painting order, each drawing over the last. The
 * curve helpers step across the plot by pixel, turn x into hertz, ask a level function for dB and
 * map that back to y. The curves are computed from formulas and a fixed-seed generator, so no
 * input data is read.
 */
#include "tools/glyphgen/Splash.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace {

constexpr double kMinHz = 20.0;
constexpr double kMaxHz = 20000.0;
constexpr int kBandTop = 170;               // first row of the light band
const QRectF kPlot(22, 16, 470, 140);       // plot area of the dark part
constexpr double kTopDb = 5.0;
constexpr double kBottomDb = -135.0;

// Logarithmic axis, so each decade takes a third of the width: 1000 Hz gives 22 + 470 * 1.699 / 3,
// about x = 288. hz must be above zero. HzOf is the exact inverse, and the two must change
// together.
double XOf(double hz)
{
    return kPlot.left() + kPlot.width() * std::log10(hz / kMinHz) / std::log10(kMaxHz / kMinHz);
}

double HzOf(double x)
{
    return kMinHz * std::pow(kMaxHz / kMinHz, (x - kPlot.left()) / kPlot.width());
}

double YOf(double db)
{
    // The 140 dB range spans 140 pixels, so one dB is one pixel: 0 dB lands on y = 21 and -20 dB
    // on y = 41.
    return kPlot.top() + kPlot.height() * (kTopDb - db) / (kTopDb - kBottomDb);
}

// Small fixed generator, so the picture is the same on every build.
struct Lcg {
    uint32_t state = 0x1234567u;
    double Next()
    {
        // Unsigned overflow wraps modulo 2^32, which the generator relies on. Next drops the low 8
        // bits and scales the other 24 to 0 up to, but not including, 1.
        state = state * 1664525u + 1013904223u;
        return (state >> 8) / double(1u << 24);
    }
};

// Level in dB of a 1 kHz tone with its harmonics, some hum and a noise floor.
double SpectrumDb(double hz, double noise)
{
    struct Peak {
        double hz, db;
    };
    static const Peak peaks[] = {{1000, 0},    {2000, -64},  {3000, -71},  {4000, -86},
                                 {5000, -83},  {6000, -97},  {7000, -95},  {8000, -104},
                                 {9000, -107}, {50, -98},    {150, -104},  {250, -110}};
    // Levels are summed as power, not as dB, so a peak rises out of the floor instead of replacing
    // it. With noise from -1 to 1 the floor at 1 kHz lies between -128 and -114 dB, and it falls 4
    // dB per decade.
    double power = std::pow(10.0, (-121.0 + 7.0 * noise - 4.0 * std::log10(hz / 1000.0)) / 10.0);
    for (const Peak &p : peaks) {
        // A width proportional to frequency makes all peaks equally wide on the log axis, a little
        // over one pixel, which the half-pixel steps of DrawSpectrum can still resolve.
        const double width = p.hz * 0.018;
        const double d = (hz - p.hz) / width;
        power += std::pow(10.0, p.db / 10.0) * std::exp(-d * d);
    }
    return 10.0 * std::log10(power);
}

// A loudspeaker-like response: bass roll-off, a mid-range ripple and a treble roll-off.
double ResponseDb(double hz)
{
    // Fourth powers give slopes of 12 dB per octave outside the pass band; at 55 Hz hp is 1, so
    // the level is 3 dB down, and likewise at 17000 Hz for lp.
    const double hp = std::pow(hz / 55.0, 4);
    const double lp = std::pow(hz / 17000.0, 4);
    double db = 10.0 * std::log10(hp / (1 + hp)) - 10.0 * std::log10(1 + lp);
    db += 1.6 * std::sin(std::log10(hz) * 7.3) + 2.4 * std::exp(-std::pow(std::log10(hz / 2800.0) * 6, 2));
    return -22.0 + db;
}

void DrawGrid(QPainter &p)
{
    static const double majors[] = {100, 1000, 10000};
    p.setPen(QPen(QColor(255, 255, 255, 18), 1.0));
    for (double decade = 10; decade < kMaxHz; decade *= 10)
        for (int k = 2; k <= 9; ++k) {
            // k starts at 2 because the powers of ten get brighter lines below. The range test
            // matters in the last decade, where 20000 is kept and 30000 is dropped.
            const double hz = decade * k;
            if (hz >= kMinHz && hz <= kMaxHz)
                p.drawLine(QPointF(XOf(hz), kPlot.top()), QPointF(XOf(hz), kPlot.bottom()));
        }
    p.setPen(QPen(QColor(255, 255, 255, 40), 1.0));
    for (double hz : majors)
        p.drawLine(QPointF(XOf(hz), kPlot.top()), QPointF(XOf(hz), kPlot.bottom()));
    for (double db = 0; db >= kBottomDb; db -= 20)
        p.drawLine(QPointF(kPlot.left(), YOf(db)), QPointF(kPlot.right(), YOf(db)));
    p.setPen(QPen(QColor(255, 255, 255, 60), 1.0));
    p.setBrush(Qt::NoBrush);
    p.drawRect(kPlot);
}

void DrawSpectrum(QPainter &p)
{
    Lcg random;
    QPolygonF line;
    for (double x = kPlot.left(); x <= kPlot.right(); x += 0.5) {
        // Averaging three draws makes middle values more likely than extremes. The result lies
        // within -0.5 to 0.5 and is doubled below to the range SpectrumDb expects.
        const double noise = (random.Next() + random.Next() + random.Next()) / 3.0 - 0.5;
        const double db = std::max(SpectrumDb(HzOf(x), noise * 2.0), kBottomDb);
        line << QPointF(x, YOf(db));
    }
    QPainterPath area;
    // The curve is closed along the bottom edge of the plot to give a fillable shape; it is
    // painted without a pen so that its sides and base show no outline.
    area.moveTo(kPlot.left(), kPlot.bottom());
    area.lineTo(line.first());
    for (const QPointF &pt : line)
        area.lineTo(pt);
    area.lineTo(kPlot.right(), kPlot.bottom());
    area.closeSubpath();
    QLinearGradient fill(QPointF(0, kPlot.top()), QPointF(0, kPlot.bottom()));
    fill.setColorAt(0.0, QColor(0x40, 0xd8, 0xf0, 150));
    fill.setColorAt(1.0, QColor(0x20, 0x70, 0xd0, 25));
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
    p.drawPath(area);

    p.setBrush(Qt::NoBrush);
    // A wide, faint stroke goes first as a glow, and the thin bright one then covers its centre.
    p.setPen(QPen(QColor(0x50, 0xe0, 0xff, 45), 5.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawPolyline(line);
    p.setPen(QPen(QColor(0x8a, 0xee, 0xff), 1.1, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawPolyline(line);
}

void DrawResponse(QPainter &p)
{
    QPolygonF line;
    for (double x = kPlot.left(); x <= kPlot.right(); x += 1.0)
        line << QPointF(x, YOf(ResponseDb(HzOf(x))));
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(QColor(0xff, 0xa0, 0x30, 55), 6.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawPolyline(line);
    p.setPen(QPen(QColor(0xff, 0xb8, 0x48), 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawPolyline(line);
}

void DrawBand(QPainter &p)
{
    const QRectF band(0, kBandTop, SplashWidth, SplashHeight - kBandTop);
    QLinearGradient light(band.topLeft(), band.bottomLeft());
    light.setColorAt(0.0, QColor(0xff, 0xff, 0xff));
    light.setColorAt(1.0, QColor(0xea, 0xef, 0xf4));
    p.fillRect(band, light);

    // A quiet echo of the waveform on the right, clear of the web-site label at the bottom right.
    QPolygonF wave;
    for (double x = 300; x <= 500; x += 0.5) {
        const double t = (x - 300) / 200.0;
        // The envelope is zero at both ends, so the wave fades in and out; its swing stays within
        // 20 pixels of y = 204.
        const double envelope = std::sin(t * M_PI);
        wave << QPointF(x, 204 - 20 * envelope * std::sin(t * 2 * M_PI * 9) * std::cos(t * 2 * M_PI * 1.3));
    }
    p.setPen(QPen(QColor(0x1f, 0x6f, 0xd0, 60), 1.4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    p.drawPolyline(wave);

    QLinearGradient accent(QPointF(0, 0), QPointF(SplashWidth, 0));
    accent.setColorAt(0.0, QColor(0x30, 0xd0, 0xf0));
    accent.setColorAt(0.55, QColor(0x1f, 0x6f, 0xd0));
    accent.setColorAt(1.0, QColor(0xff, 0xa0, 0x30));
    // This strip covers the three rows above the band, so the dark background must already be
    // painted or it would hide the strip.
    p.fillRect(QRectF(0, kBandTop - 3, SplashWidth, 3), accent);
}

} // namespace

QImage DrawSplash()
{
    QImage image(SplashWidth, SplashHeight, QImage::Format_ARGB32);
    // A new QImage has undefined pixels, and antialiased or translucent drawing blends with what
    // is there.
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);

    QLinearGradient dark(QPointF(0, 0), QPointF(SplashWidth * 0.6, kBandTop * 1.8));
    dark.setColorAt(0.0, QColor(0x0b, 0x12, 0x1c));
    dark.setColorAt(1.0, QColor(0x1c, 0x2d, 0x44));
    p.fillRect(QRectF(0, 0, SplashWidth, kBandTop), dark);
    QRadialGradient glow(QPointF(XOf(1000), YOf(-20)), 190);
    glow.setColorAt(0.0, QColor(0x30, 0x90, 0xd0, 70));
    glow.setColorAt(1.0, QColor(0x30, 0x90, 0xd0, 0));
    p.fillRect(QRectF(0, 0, SplashWidth, kBandTop), glow);

    DrawGrid(p);
    // The clip keeps the wide strokes inside the plot. It must be undone before DrawBand, which
    // paints wholly below the plot and would otherwise leave nothing visible.
    p.save();
    p.setClipRect(kPlot);
    DrawSpectrum(p);
    DrawResponse(p);
    p.restore();
    DrawBand(p);
    p.end();
    return image;
}
