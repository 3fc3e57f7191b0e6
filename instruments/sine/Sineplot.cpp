#include "instruments/sine/Sineplot.h"

#include "framework/Plotbuffer.h"
#include "framework/Plotkit.h"
#include "framework/Plotkitpolyline.h"
#include "framework/Plotkitprint.h"

#include <QPainter>

#include <cmath>

namespace {

const QColor White(255, 255, 255);
const QColor Black(0, 0, 0);

struct Frame {
    const SinePlotInput &in;
    const SineSettings &s;
    plotgeometry g;
    int width, height;
    bool monoFrame;   // white backgrounds, black frame, grid and text (print, black and white)
    bool monoTraces;  // black traces, overlays and limit lines
    int extraWidth;   // printed pens are one pixel wider
    QFont titleFont, xFont, yFont;
    int divisions;
    bool logMagnitude;
    PlotScale xs, mags, phases;

    Frame(const SinePlotInput &input, int w, int h)
        : in(input), s(input.settings), g(PlotGeometry(w, h)), width(w), height(h),
          monoFrame(input.blackAndWhite || input.mode == 1), monoTraces(input.blackAndWhite),
          extraWidth(input.mode == 1 ? 1 : 0), divisions(input.yAxisSteps != 0 ? 10 : 5),
          logMagnitude(input.plotMagnitudeLog == 1 && input.scaling == 0)
    {
        const int factor = input.mode == 1 ? PrintFontScale(h) : 1;
        titleFont = PlotFont(s.TitleFontName, s.TitleFontStyle, s.TitleFontSize, factor);
        xFont = PlotFont(s.XAxisFontName, s.XAxisFontStyle, s.XAxisFontSize, factor);
        yFont = PlotFont(s.YAxisFontName, s.YAxisFontStyle, s.YAxisFontSize, factor);
    }

    QColor FrameColour(TColor c) const { return monoFrame ? Black : PlotColor(c); }
    QColor TraceColour(TColor c) const { return monoTraces ? Black : PlotColor(c); }
};

void Text(QPainter &p, const QFont &font, const QColor &colour, const QRectF &box, int flags, const QString &text)
{
    p.setFont(font);
    p.setPen(colour);
    p.drawText(box, flags | Qt::TextDontClip | Qt::TextSingleLine, text);
}

QString FrequencyLabel(double f)
{
    return f >= 1000 ? FormatPicture(f / 1000, u"#0.0##K") : FormatPicture(f, u"#0.0##");
}

QString LevelLabel(double v)
{
    return v >= 1000 || v <= -1000 ? FormatPicture(v / 1000, u"#0.0#K") : FormatPicture(v, u"#0.0#");
}

// Steps 4 and 6: backgrounds, the frame around the plot area and the picture, the title.
void Backgrounds(const Frame &f, QPainter &frame, QPainter &plot)
{
    frame.fillRect(QRect(0, 0, f.width, f.height), f.monoFrame ? White : PlotColor(f.s.FrameColor));
    plot.fillRect(QRect(0, 0, f.g.width, f.g.height), f.monoFrame ? White : PlotColor(f.s.BackgroundColor));
    const QPen pen = PlotPen(f.FrameColour(f.s.XAxisLineColor), 1, 0);
    plot.setPen(pen);
    plot.setBrush(Qt::NoBrush);
    plot.drawRect(QRect(0, 0, f.g.width - 1, f.g.height - 1));
    if (f.in.mode == 0) {
        frame.setPen(pen);
        frame.drawRect(QRect(0, 0, f.width - 1, f.height - 1));
    }
    Text(frame, f.titleFont, f.FrameColour(f.s.TitleFontColor),
         QRectF(f.g.left, f.g.top / 10, f.width - 2 * f.g.left, f.g.top), Qt::AlignHCenter | Qt::AlignTop, f.in.title);
}

// Step 7: the logarithmic frequency grid, its ticks, labels and unit.
void FrequencyGrid(const Frame &f, QPainter &frame, QPainter &plot)
{
    const plotgeometry &g = f.g;
    const QPen pen = PlotPen(f.FrameColour(f.s.XAxisLineColor), f.s.XAxisLineWidth, f.s.XAxisLineStyle);
    const QColor text = f.FrameColour(f.s.XAxisFontColor);
    const double labelTop = g.top / 10 + g.height + g.top;
    const auto label = [&](double x, double value) {
        Text(frame, f.xFont, text, QRectF(g.left + x - g.left / 10, labelTop, 0, 0), Qt::AlignLeft | Qt::AlignTop,
             FrequencyLabel(value));
    };
    for (const LogGridLine &line : LogGridLines(f.in.frequencyMin, f.in.frequencyMax)) {
        const double x = f.xs.Map(line.value);
        if (!(x >= 0 && x <= g.width))
            continue;
        plot.setPen(pen);
        plot.drawLine(QPointF(x, 0), QPointF(x, g.height));
        frame.setPen(pen);
        frame.drawLine(QPointF(g.left + x, g.top + g.height), QPointF(g.left + x, g.top + g.height + g.top / 10));
        if (line.decade)
            label(x, line.value);
    }
    label(0, f.in.frequencyMin);
    label(g.width, f.in.frequencyMax);
    // Below the labels, half a margin above the bottom edge: on the label row it would run into them.
    Text(frame, f.xFont, text, QRectF(0, f.height - g.top / 2.0, f.width, g.top / 2.0), Qt::AlignHCenter | Qt::AlignTop,
         QStringLiteral("[Hz]"));
}

// Step 8: magnitude grid and labels on the left, phase labels on the right, minor ticks; step 9:
// the rotated unit captions.
void LevelGrid(const Frame &f, QPainter &frame, QPainter &plot)
{
    const plotgeometry &g = f.g;
    const QColor text = f.FrameColour(f.s.YAxisFontColor);
    const double em = f.yFont.pixelSize();
    const auto leftLabel = [&](double y, const QString &t) {
        Text(frame, f.yFont, text, QRectF(g.left / 10.0, y + g.top - em, g.left - g.left / 10, 0),
             Qt::AlignRight | Qt::AlignTop, t);
    };
    const auto rightLabel = [&](double y, const QString &t) {
        Text(frame, f.yFont, text, QRectF(g.left + g.width, y + g.top - em, g.left, 0), Qt::AlignLeft | Qt::AlignTop, t);
    };
    if (f.logMagnitude && f.mags.Usable()) {
        plot.setPen(PlotPen(f.FrameColour(f.s.YAxisLineColor), f.s.YAxisLineWidth, 2));
        frame.setPen(PlotPen(f.FrameColour(f.s.YAxisLineColor), f.s.YAxisLineWidth, 0));
        const double bottom = f.mags.origin, top = bottom * std::pow(10.0, f.mags.span);
        for (double base = bottom; base <= top * (1 + 1e-9); base *= 10) {
            for (int m = 1; m <= 9 && base * m <= top * (1 + 1e-9); ++m) {
                const double y = f.mags.Map(base * m);
                plot.drawLine(QPointF(0, y), QPointF(g.width, y));
                frame.drawLine(QPointF(g.left - g.left / 30.0, g.top + y), QPointF(g.left, g.top + y));
                frame.drawLine(QPointF(g.left + g.width + 1, g.top + y), QPointF(g.left + g.width + g.left / 30.0, g.top + y));
            }
            leftLabel(f.mags.Map(base), base >= 1000 ? FormatPicture(base / 1000, u"#0.0#K") : FormatPicture(base, u"#0.0#"));
        }
    }
    const QPen pen = PlotPen(f.FrameColour(f.s.YAxisLineColor), f.s.YAxisLineWidth, f.s.YAxisLineStyle);
    const double magnitudeStep = (f.mags.log ? 0 : f.mags.span) / f.divisions;
    const double phaseStep = (f.in.degMax - f.in.degMin) / f.divisions;
    for (int k = 0; k <= f.divisions; ++k) {
        if (!f.logMagnitude && f.mags.Usable()) {
            const double v = k * magnitudeStep + f.mags.origin;
            const double y = f.mags.Map(v);
            if (k < f.divisions) {
                plot.setPen(pen);
                plot.drawLine(QPointF(0, y), QPointF(g.width, y));
            }
            leftLabel(y, LevelLabel(v));
        }
        if (f.in.plotPhase != 0 && f.phases.Usable()) {
            const double p = k * phaseStep + f.in.degMin;
            rightLabel(f.phases.Map(p), FormatPicture(p, u"#0.0#"));
        }
    }
    if (!f.logMagnitude) {
        plot.setPen(PlotPen(PlotColor(f.s.YAxisLineColor), f.s.YAxisLineWidth, 0));
        for (int l = 0; l < 50; ++l) {
            const double y = g.height * (1 - l / 50.0);
            plot.drawLine(QPointF(0, y), QPointF(g.left / 30.0, y));
            plot.drawLine(QPointF(g.width - g.left / 30.0 - 1, y), QPointF(g.width, y));
        }
    }
    const auto caption = [&](double x, const QString &t) {
        frame.save();
        frame.translate(x, f.height / 2);
        frame.rotate(-90);
        Text(frame, f.yFont, text, QRectF(-50000, 0, 100000, 0), Qt::AlignHCenter | Qt::AlignTop, t);
        frame.restore();
    };
    caption(g.left / 10, SineUnitCaption(f.in.scaling));
    if (f.in.plotPhase != 0)
        caption(f.width - g.left / 2, QStringLiteral("[Deg]"));
}

// One trace over the frequency axis on the given scale.
void Trace(const Frame &f, QPainter &plot, std::span<const float> x, std::span<const float> y, int last,
           const PlotScale &scale, const QPen &pen)
{
    if (last <= 0 || x.size() <= std::size_t(last) || y.size() <= std::size_t(last))
        return;
    TPolylines lines;
    plot.setPen(pen);
    lines.Build(x, y, std::size_t(last) + 1, f.xs, scale, 0.0, f.g.width);
    lines.Draw(plot);
}

// Steps 10 and 11: the measured trace, then the overlays and limit lines.
void Traces(const Frame &f, QPainter &plot)
{
    const SinePlotInput &in = f.in;
    const SineSettings &s = f.s;
    plot.setRenderHint(QPainter::Antialiasing, true);
    if (in.plotMagnitude == 1)
        Trace(f, plot, in.traceX, in.traceA, in.traceCount, f.mags,
              PlotPen(f.TraceColour(s.MagnitudeLineColor), s.MagnitudeLineWidth + f.extraWidth, s.MagnitudeLineStyle));
    if (in.plotPhase == 1)
        Trace(f, plot, in.traceX, in.traceB, in.traceCount, f.phases,
              PlotPen(f.TraceColour(s.PhaseLineColor), s.PhaseLineWidth + f.extraWidth, s.PhaseLineStyle));
    if (in.overlays) {
        for (const auto &m : *in.overlays) {
            if (!m)
                continue;
            if (m->visible1)
                Trace(f, plot, m->displayX, m->displayY1, m->pointCount, f.mags,
                      PlotPen(f.TraceColour(m->color1), m->lineWidth1 + f.extraWidth, m->lineStyle1));
            if (m->visible2)
                Trace(f, plot, m->displayX, m->displayY2, m->pointCount, f.phases,
                      PlotPen(f.TraceColour(m->color2), m->lineWidth2 + f.extraWidth, m->lineStyle2));
        }
    }
    if (in.limits && in.limitMode != 0) {
        for (const auto &limit : *in.limits) {
            if (!limit)
                continue;
            const TColor own = limit->limitId == 1 ? s.UpperLimitLineColor : s.LowerLimitLineColor;
            const int last = limit->PointCount() - 1;
            Trace(f, plot, limit->frequencies, limit->levels, last, f.mags,
                  PlotPen(f.TraceColour(own), s.LimitLineWidth + f.extraWidth, s.LimitLineStyle));
            if (limit.get() != in.selectedLimit)
                continue;
            // The dots keep their colours in black and white too.
            plot.setPen(Qt::NoPen);
            for (int k = 0; k <= last; ++k) {
                const QPointF at(f.xs.Map(limit->frequencies[std::size_t(k)]),
                                 f.mags.Map(limit->levels[std::size_t(k)]));
                if (!std::isfinite(at.x()) || !std::isfinite(at.y()))
                    continue;
                plot.setBrush(PlotColor(k == limit->selectedPoint ? s.LimitSelectionDotColor : own));
                plot.drawEllipse(at, 3.0, 3.0);
            }
            plot.setBrush(Qt::NoBrush);
        }
    }
}

}  // namespace

QString SineUnitCaption(int scaling)
{
    switch (scaling) {
    case 1:
        return QStringLiteral("[dBV]");
    case 2:
        return QStringLiteral("[dBu]");
    case 3:
        return QStringLiteral("[dBSpl]");
    default:
        return QStringLiteral("[Ohm]");
    }
}

SinePlotAxes PaintSinePlot(QPainter &frame, QPainter &plot, int width, int height, const SinePlotInput &in)
{
    SinePlotAxes axes;
    if (!(in.frequencyMin > 0) || !(in.frequencyMax > 0))
        return axes;
    Frame f(in, width, height);
    const plotgeometry &g = f.g;
    f.xs = PlotScale::Between(in.frequencyMin, in.frequencyMax, g.width, true);
    double magMin = in.dBMin, magMax = in.dBMax;
    if (in.scaling == 0) {
        magMin = in.ohmMin;
        magMax = in.ohmMax;
    } else if (in.scaling == 3) {
        magMin = in.dBSplMin;
        magMax = in.dBSplMax;
    }
    if (f.logMagnitude) {
        magMax = 10.0 * std::pow(10.0, in.ohmLogMax);
        magMin = 10.0 / std::pow(10.0, in.ohmLogMin);
    }
    f.mags = PlotScale::Between(magMin, magMax, g.height, f.logMagnitude, true);
    f.phases = PlotScale::Between(in.degMin, in.degMax, g.height, false, true);

    frame.save();
    plot.save();
    Backgrounds(f, frame, plot);
    FrequencyGrid(f, frame, plot);
    LevelGrid(f, frame, plot);
    Traces(f, plot);
    plot.restore();
    frame.restore();

    axes.frequencyMin = in.frequencyMin;
    axes.frequencyMax = in.frequencyMax;
    axes.frequencyDecades = std::log10(in.frequencyMax) - std::log10(in.frequencyMin);
    axes.magnitudeMin = magMin;
    axes.magnitudeMax = magMax;
    axes.logMagnitude = f.logMagnitude;
    axes.magnitudeSpan = f.logMagnitude ? std::log10(magMax) - std::log10(magMin) : magMax - magMin;
    return axes;
}
