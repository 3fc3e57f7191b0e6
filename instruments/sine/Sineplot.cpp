/*
 * Paints the swept-sine plot in two layers: the surround with title, ticks, labels and captions,
 * then the plot area with grid, curves, limit lines and cursor. PaintSinePlot first builds one
 * Frame, which settles ranges, fonts, colours and scales, and both layers read it, so labels and
 * curves cannot disagree about an axis. Scales give pixels inside the plot area; code that draws
 * on the surround adds the margins itself. What comes back are the axes as they were really drawn,
 * plus the cursor read-out, for a caller that must turn pixels back into values.
 */
#include "instruments/sine/Sineplot.h"

#include "framework/Plotbuffer.h"
#include "framework/Plotkit.h"
#include "framework/Plotkitpolyline.h"
#include "framework/Plotkitprint.h"

#include <QFontMetricsF>
#include <QPainter>

#include <cmath>

namespace {

const QColor White(255, 255, 255);
const QColor Black(0, 0, 0);

// Everything one paint needs, worked out once in the constructor. It holds references to the input
// and its settings, so it must not outlive them. Members are initialised in the order they are
// declared, which is why in, s and the mode flags come before what is derived from them.
struct Frame {
    const SinePlotInput &in;
    const SineSettings &s;
    plotgeometry g;
    int width, height;
    bool monoFrame;   // white backgrounds, black frame, grid and text (print, black and white)
    bool monoTraces;  // black traces, overlays and limit lines
    QFont titleFont, xFont, yFont;
    int divisions;
    // Only an Ohm axis can be logarithmic; with a dB unit the log setting is ignored.
    bool logMagnitude;
    bool drawable = false;    // the frequency axis can be drawn
    double freqMin, freqMax;  // as drawn (widened when degenerate)
    double magMin, magMax;
    double degMin, degMax;
    PlotScale xs, mags, phases;

    Frame(const SinePlotInput &input, int w, int h)
        : in(input), s(input.settings), g(PlotGeometry(w, h)), width(w), height(h),
          monoFrame(input.blackAndWhite || input.mode == 1), monoTraces(input.blackAndWhite),
          divisions(input.yAxisSteps != 0 ? 10 : 5),
          logMagnitude(input.plotMagnitudeLog == 1 && input.scaling == 0)
    {
        // Only a printed page scales the fonts, by its height; screen and export use the sizes as
        // set.
        const int factor = input.mode == 1 ? PrintFontScale(h) : 1;
        titleFont = PlotFont(s.TitleFontName, s.TitleFontStyle, s.TitleFontSize, factor);
        xFont = PlotFont(s.XAxisFontName, s.XAxisFontStyle, s.XAxisFontSize, factor);
        yFont = PlotFont(s.YAxisFontName, s.YAxisFontStyle, s.YAxisFontSize, factor);

        freqMin = in.frequencyMin;
        freqMax = in.frequencyMax;
        // The ends are tested before DrawableRange because a logarithmic axis has no place for
        // zero or less. If this comes out false the constructor still finishes, and PaintSinePlot
        // must look at the flag before it draws.
        drawable = in.frequencyMin > 0 && in.frequencyMax > 0 && DrawableRange(freqMin, freqMax, true);
        // The dB pair is the default and serves both dBV and dBu; Ohm and dBSpl replace it below.
        magMin = in.dBMin;
        magMax = in.dBMax;
        if (in.scaling == 0) {
            magMin = in.ohmMin;
            magMax = in.ohmMax;
        } else if (in.scaling == 3) {
            magMin = in.dBSplMin;
            magMax = in.dBSplMax;
        }
        // Must follow the choice by unit: it replaces the linear Ohm pair with the separately kept
        // logarithmic one.
        if (logMagnitude) {
            magMax = OhmLogTop(in.ohmLogMax);
            magMin = OhmLogBottom(in.ohmLogMin);
        }
        // A level or phase range that cannot be drawn at all (an end not a number) is drawn over a
        // range of its own, so that the curves and the other axis still show.
        if (!DrawableRange(magMin, magMax, logMagnitude)) {
            // A logarithmic axis gets one whole decade here, as it could not start at 0.
            magMin = logMagnitude ? 1 : 0;
            magMax = logMagnitude ? 10 : 1;
        }
        degMin = in.degMin;
        degMax = in.degMax;
        if (!DrawableRange(degMin, degMax, false)) {
            degMin = -180;
            degMax = 180;
        }
        // Built last, from the ranges as corrected above. The results count from the corner of the
        // plot area, not from that of the whole picture.
        xs = PlotScale::Between(freqMin, freqMax, g.width, true);
        mags = PlotScale::Between(magMin, magMax, g.height, logMagnitude, true);
        phases = PlotScale::Between(degMin, degMax, g.height, false, true);
    }

    QColor FrameColour(TColor c) const { return monoFrame ? Black : PlotColor(c); }
    // Curves: black in black and white, darkened on paper where they would read fainter than the
    // grid, and never thinner than the grid outside the screen.
    QColor TraceColour(TColor c) const
    {
        // Black and white wins over the darkening for paper, so a black and white print has plain
        // black curves.
        return monoTraces ? Black : in.mode == 1 ? PaperColor(PlotColor(c)) : PlotColor(c);
    }
    int CurveWidth(int w) const
    {
        // Mode 1 is print and 2 is export; any other value counts as the screen. The heavier of
        // the two axis line widths stands for the grid.
        const PlotOutput output = in.mode == 1 ? PlotOutput::Printer : in.mode == 2 ? PlotOutput::Export : PlotOutput::Screen;
        return OutputCurveWidth(w, std::max(s.XAxisLineWidth, s.YAxisLineWidth), output);
    }
};

// Guards the dots, which are placed one by one: a value without a place on the axis, such as zero
// on a logarithmic one, may map to infinity or not a number.
bool Finite(const QPointF &p)
{
    return std::isfinite(p.x()) && std::isfinite(p.y());
}

// Clipping is off, so a box may have no width or height and serve merely as an anchor; the axis
// labels depend on that.
void Text(QPainter &p, const QFont &font, const QColor &colour, const QRectF &box, int flags, const QString &text)
{
    p.setFont(font);
    p.setPen(colour);
    p.drawText(box, flags | Qt::TextDontClip | Qt::TextSingleLine, text);
}

QString FrequencyLabel(double f)
{
    return FrequencyAxisLabel(f);
}

QString LevelLabel(double v, double step)
{
    return StepAxisLabel(v, step, 1, 2, true);
}

// The values of the logarithmic magnitude grid: each decade base b from the bottom and its multiples
// 2b .. 9b, up to the top. fn(value, isBase).
template <class Fn> void LogMagnitudeGrid(const Frame &f, Fn fn)
{
    const double bottom = f.magMin, top = f.magMax;
    // Written as negations so that a range end that is not a number is refused too. The limit of
    // 40 decades keeps the loop short on an absurd range.
    if (!(bottom > 0) || !(top > bottom) || std::log10(top / bottom) > 40)
        return;
    // The small tolerance keeps the top line when repeated multiplying has rounded it slightly
    // upwards. From 1 to 100 this gives 1 to 9, 10 to 90 and 100, which is 19 lines with 1, 10 and
    // 100 as bases. Bases count from the bottom, so they are powers of ten only if the bottom is
    // one.
    for (double base = bottom; base <= top * (1 + 1e-9); base *= 10)
        for (int m = 1; m <= 9 && base * m <= top * (1 + 1e-9); ++m)
            fn(base * m, m == 1);
}

// --- the frame layer: backgrounds, title, ticks, labels and captions ---------------------------------

void FrameLayer(const Frame &f, QPainter &frame)
{
    const plotgeometry &g = f.g;
    const SineSettings &s = f.s;
    frame.fillRect(QRect(0, 0, f.width, f.height), f.monoFrame ? White : PlotColor(s.FrameColor));
    // Only the screen gets an outer border. A one-pixel outline covers one pixel more than its
    // rectangle's size, hence the minus 1, which keeps the right and bottom edges inside.
    if (f.in.mode == 0) {
        frame.setPen(PlotPen(f.FrameColour(s.XAxisLineColor), 1, 0));
        frame.setBrush(Qt::NoBrush);
        frame.drawRect(QRect(0, 0, f.width - 1, f.height - 1));
    }
    Text(frame, f.titleFont, f.FrameColour(s.TitleFontColor), QRectF(g.left, g.top / 10, f.width - 2 * g.left, g.top),
         Qt::AlignHCenter | Qt::AlignTop, f.in.title);

    // Frequency ticks below the plot area, decade labels and the two ends.
    const QColor xText = f.FrameColour(s.XAxisFontColor);
    // The same height at which the frequency ticks end, so labels hang directly below them.
    const double labelTop = g.top / 10 + g.height + g.top;
    const auto xLabel = [&](double x, double value) {
        Text(frame, f.xFont, xText, QRectF(g.left + x - g.left / 10, labelTop, 0, 0), Qt::AlignLeft | Qt::AlignTop,
             FrequencyLabel(value));
    };
    // A decade label that would run into the label of either end is left out (a zoomed axis).
    const QFontMetricsF xMetrics(f.xFont);
    const double gap = xMetrics.averageCharWidth();
    const double minEnd = xMetrics.horizontalAdvance(FrequencyLabel(f.freqMin)) + gap;
    const QPen xPen = PlotPen(f.FrameColour(s.XAxisLineColor), s.XAxisLineWidth, s.XAxisLineStyle);
    for (const LogGridLine &line : LogGridLines(f.freqMin, f.freqMax)) {
        const double x = f.xs.Map(line.value);
        // Phrased as a negation so that a position that is not a number is skipped as well.
        if (!(x >= 0 && x <= g.width))
            continue;
        frame.setPen(xPen);
        frame.drawLine(QPointF(g.left + x, g.top + g.height), QPointF(g.left + x, g.top + g.height + g.top / 10));
        // All frequency labels start the same distance left of their tick, so that shift cancels
        // out and tick positions can be compared directly. With a 30 pixel label at the low end
        // and a gap of 6, a decade at x = 30 keeps its tick but loses its label; from x = 36 it
        // has both.
        if (line.decade && x >= minEnd && x + xMetrics.horizontalAdvance(FrequencyLabel(line.value)) + gap <= g.width)
            xLabel(x, line.value);
    }
    // The ends are labelled whether or not a grid line falls there, so the exact range can be
    // read.
    xLabel(0, f.freqMin);
    xLabel(g.width, f.freqMax);
    // Below the labels, half a margin above the bottom edge: on the label row it would run into them.
    Text(frame, f.xFont, xText, QRectF(0, f.height - g.top / 2.0, f.width, g.top / 2.0),
         Qt::AlignHCenter | Qt::AlignTop, QStringLiteral("[Hz]"));

    // Magnitude labels on the left, phase labels on the right.
    const QColor yText = f.FrameColour(s.YAxisFontColor);
    // Labels start one font height above their line. This needs a font sized in pixels, since Qt
    // returns -1 here for one sized in points.
    const double em = f.yFont.pixelSize();
    const auto leftLabel = [&](double y, const QString &t) {
        Text(frame, f.yFont, yText, QRectF(g.left / 10.0, y + g.top - em, g.left - g.left / 10, 0),
             Qt::AlignRight | Qt::AlignTop, t);
    };
    const auto rightLabel = [&](double y, const QString &t) {
        Text(frame, f.yFont, yText, QRectF(g.left + g.width, y + g.top - em, g.left, 0), Qt::AlignLeft | Qt::AlignTop, t);
    };
    // The logarithmic axis has its own ticks in both margins and labels the bases alone; from 1000
    // up they are shortened, so 10000 reads as 10 with a K.
    if (f.logMagnitude) {
        const QPen tickPen = PlotPen(f.FrameColour(s.YAxisLineColor), s.YAxisLineWidth, 0);
        LogMagnitudeGrid(f, [&](double v, bool isBase) {
            const double y = f.mags.Map(v);
            frame.setPen(tickPen);
            frame.drawLine(QPointF(g.left - g.left / 30.0, g.top + y), QPointF(g.left, g.top + y));
            frame.drawLine(QPointF(g.left + g.width + 1, g.top + y), QPointF(g.left + g.width + g.left / 30.0, g.top + y));
            if (isBase)
                leftLabel(y, v >= 1000 ? FormatPicture(v / 1000, u"#0.0#K") : FormatPicture(v, u"#0.0#"));
        });
    }
    const double magnitudeStep = (f.magMax - f.magMin) / f.divisions;
    const double phaseStep = (f.degMax - f.degMin) / f.divisions;
    // One more label than divisions, as both ends have one: -60 to 40 in 5 divisions steps by 20
    // and gives six. The loop also runs for a logarithmic magnitude, because the phase labels come
    // from it.
    for (int k = 0; k <= f.divisions; ++k) {
        if (!f.logMagnitude) {
            const double v = k * magnitudeStep + f.magMin;
            leftLabel(f.mags.Map(v), LevelLabel(v, magnitudeStep));
        }
        if (f.in.plotPhase != 0) {
            const double p = k * phaseStep + f.degMin;
            rightLabel(f.phases.Map(p), StepAxisLabel(p, phaseStep, 1, 2, false));
        }
    }
    // Turned by -90 degrees, the text reads upwards and x becomes its left edge. The very wide box
    // is centred on the origin, so a caption of any usual length sits at mid-height. Saving and
    // restoring keeps one caption's rotation out of the next.
    const auto caption = [&](double x, const QString &t) {
        frame.save();
        frame.translate(x, f.height / 2);
        frame.rotate(-90);
        Text(frame, f.yFont, yText, QRectF(-50000, 0, 100000, 0), Qt::AlignHCenter | Qt::AlignTop, t);
        frame.restore();
    };
    caption(g.left / 10, SineUnitCaption(f.in.scaling));
    if (f.in.plotPhase != 0)
        caption(f.width - g.left / 2, QStringLiteral("[Deg]"));
}

// --- the plot-area layer ------------------------------------------------------------------------------

void Grid(const Frame &f, QPainter &plot)
{
    const plotgeometry &g = f.g;
    const SineSettings &s = f.s;
    plot.fillRect(QRect(0, 0, g.width, g.height), f.monoFrame ? White : PlotColor(s.BackgroundColor));
    plot.setPen(PlotPen(f.FrameColour(s.XAxisLineColor), 1, 0));
    plot.setBrush(Qt::NoBrush);
    plot.drawRect(QRect(0, 0, g.width - 1, g.height - 1));

    if (f.in.mode == 0 && f.in.zoomMode) {
        // The rubber band, tinted lightly with the magnitude colour: more on a dark background.
        const QColor background = PlotColor(s.BackgroundColor);
        const qint64 value = qint64(background.red()) | qint64(background.green()) << 8 | qint64(background.blue()) << 16;
        QColor tint = PlotColor(s.MagnitudeLineColor);
        // Adding 1 avoids a division by zero on black. White gives an alpha of 10, mid grey (128,
        // 128, 128) gives 19 and black 55; the mask keeps the result within the 0 to 255 that
        // alpha allows.
        tint.setAlpha(int((167772215LL / (value + 1)) & 0xFF));
        QPen band = PlotPen(f.FrameColour(s.XAxisLineColor), 1, 0);
        band.setStyle(Qt::DotLine);
        plot.setPen(band);
        plot.setBrush(tint);
        // The band is held in pixels of the whole picture, so the margins come off here. A band
        // dragged up or to the left has a negative size until it is normalized.
        plot.drawRect(f.in.zoomBand.normalized().translated(-g.left, -g.top));
        plot.setBrush(Qt::NoBrush);
    }

    plot.setPen(PlotPen(f.FrameColour(s.XAxisLineColor), s.XAxisLineWidth, s.XAxisLineStyle));
    for (const LogGridLine &line : LogGridLines(f.freqMin, f.freqMax)) {
        const double x = f.xs.Map(line.value);
        if (x >= 0 && x <= g.width)
            plot.drawLine(QPointF(x, 0), QPointF(x, g.height));
    }
    if (f.logMagnitude) {
        plot.setPen(PlotPen(f.FrameColour(s.YAxisLineColor), s.YAxisLineWidth, 2));
        LogMagnitudeGrid(f, [&](double v, bool) {
            const double y = f.mags.Map(v);
            plot.drawLine(QPointF(0, y), QPointF(g.width, y));
        });
        // The logarithmic lines stand in for both the evenly spaced lines and the edge ticks
        // below, which would be wrong on this axis.
        return;
    }
    plot.setPen(PlotPen(f.FrameColour(s.YAxisLineColor), s.YAxisLineWidth, s.YAxisLineStyle));
    const double magnitudeStep = (f.magMax - f.magMin) / f.divisions;
    // Stops short of the top, where the border already runs.
    for (int k = 0; k < f.divisions; ++k) {
        const double y = f.mags.Map(k * magnitudeStep + f.magMin);
        plot.drawLine(QPointF(0, y), QPointF(g.width, y));
    }
    // Minor ticks at both edges: fifty steps whatever the divisions.
    plot.setPen(PlotPen(PlotColor(s.YAxisLineColor), s.YAxisLineWidth, 0));
    for (int l = 0; l < 50; ++l) {
        // Counted from the bottom: at a height of 500 the ticks are 10 pixels apart, and every
        // tenth one meets a grid line with 5 divisions, every fifth with 10.
        const double y = g.height * (1 - l / 50.0);
        plot.drawLine(QPointF(0, y), QPointF(g.left / 30.0, y));
        plot.drawLine(QPointF(g.width - g.left / 30.0 - 1, y), QPointF(g.width, y));
    }
}

// One curve over the frequency axis on the given scale; a point that cannot be placed is bridged.
// The curve breaks at each of gaps (rising frequencies where a point was left out): no line joins
// the points either side of one, and a point alone between two is drawn as a dot.
void Trace(const Frame &f, QPainter &plot, std::span<const float> x, std::span<const float> y, int last,
           const PlotScale &scale, const QPen &pen, std::span<const float> gaps = {})
{
    // last is the index of the final point, not a count, so both arrays need last + 1 values.
    // Shorter arrays, or a trace of a single point, draw nothing.
    if (last <= 0 || x.size() <= std::size_t(last) || y.size() <= std::size_t(last))
        return;
    TPolylines lines;
    plot.setPen(pen);
    const std::size_t count = std::size_t(last) + 1;
    std::size_t gap = 0;
    // Draws one unbroken run, from up to but not including to, per pass. With points at 100, 200,
    // 300 and 400 and a gap at 250, the first run is 100 and 200; the gap is then behind the next
    // start, is passed over, and 300 and 400 form the second. A gap exactly on a point breaks the
    // curve after that point.
    for (std::size_t from = 0; from < count;) {
        while (gap < gaps.size() && !(gaps[gap] > x[from]))
            ++gap;
        std::size_t to = from + 1;
        while (to < count && !(gap < gaps.size() && gaps[gap] < x[to]))
            ++to;
        lines.Build(x.subspan(from, to - from), y.subspan(from, to - from), to - from, f.xs, scale, 0.0,
                    f.g.width, true);
        lines.Draw(plot);
        // A single point makes no line, so it would vanish without this dot.
        if (lines.Points().size() == 1)
            plot.drawPoint(lines.Points().front());
        from = to;
    }
}

// The measured trace, then the overlays and limit lines.
void Traces(const Frame &f, QPainter &plot)
{
    // Later curves cover earlier ones, so limit lines lie on top. The trace and overlay counts are
    // handed on as the index of the last point, and overlays are given no gaps, so they are not
    // broken where the measured curve is.
    const SinePlotInput &in = f.in;
    const SineSettings &s = f.s;
    plot.setRenderHint(QPainter::Antialiasing, true);
    if (in.plotMagnitude == 1)
        Trace(f, plot, in.traceX, in.traceA, in.traceCount, f.mags,
              PlotPen(f.TraceColour(s.MagnitudeLineColor), f.CurveWidth(s.MagnitudeLineWidth), s.MagnitudeLineStyle),
              in.traceGaps);
    if (in.plotPhase == 1)
        Trace(f, plot, in.traceX, in.traceB, in.traceCount, f.phases,
              PlotPen(f.TraceColour(s.PhaseLineColor), f.CurveWidth(s.PhaseLineWidth), s.PhaseLineStyle),
              in.traceGaps);
    if (in.overlays) {
        for (const auto &m : *in.overlays) {
            if (!m)
                continue;
            if (m->visible1)
                Trace(f, plot, m->displayX, m->displayY1, m->pointCount, f.mags,
                      PlotPen(f.TraceColour(m->color1), f.CurveWidth(m->lineWidth1), m->lineStyle1));
            if (m->visible2)
                Trace(f, plot, m->displayX, m->displayY2, m->pointCount, f.phases,
                      PlotPen(f.TraceColour(m->color2), f.CurveWidth(m->lineWidth2), m->lineStyle2));
        }
    }
    if (in.limits && in.limitMode != 0) {
        for (const auto &limit : *in.limits) {
            if (!limit)
                continue;
            // Identifier 1 takes the upper limit's colour, any other value the lower one's.
            const TColor own = limit->limitId == 1 ? s.UpperLimitLineColor : s.LowerLimitLineColor;
            // Limits report a true count, hence the minus 1. An empty limit gives -1, and then
            // neither the line nor the dots are drawn.
            const int last = limit->PointCount() - 1;
            Trace(f, plot, limit->frequencies, limit->levels, last, f.mags,
                  PlotPen(f.TraceColour(own), f.CurveWidth(s.LimitLineWidth), s.LimitLineStyle));
            if (limit.get() != in.selectedLimit)
                continue;
            // The dots keep their colours in black and white too.
            plot.setPen(Qt::NoPen);
            for (int k = 0; k <= last; ++k) {
                const QPointF at(f.xs.Map(limit->frequencies[std::size_t(k)]),
                                 f.mags.Map(limit->levels[std::size_t(k)]));
                if (!Finite(at))
                    continue;
                plot.setBrush(PlotColor(k == limit->selectedPoint ? s.LimitSelectionDotColor : own));
                plot.drawEllipse(at, 3.0, 3.0);
            }
            plot.setBrush(Qt::NoBrush);
        }
    }
}

// The read-out cursor on the screen: a vertical line at the point's frequency, a dot on each
// curve of its trace that is shown, and the read-out. Empty when no cursor is drawn.
QString Cursor(const Frame &f, QPainter &plot)
{
    const SinePlotInput &in = f.in;
    const SineSettings &s = f.s;
    // With both measured curves switched off there is no cursor, even if it follows an overlay
    // that is shown.
    if (in.mode != 0 || !in.cursorOn || in.cursorIndex < 0 || (in.plotMagnitude != 1 && in.plotPhase != 1))
        return {};
    std::span<const float> x, magnitude, phase;
    int last = 0;
    bool showMagnitude = in.plotMagnitude == 1, showPhase = in.plotPhase == 1;
    TColor magnitudeColour = s.MagnitudeLineColor, phaseColour = s.PhaseLineColor;
    if (in.cursorTrace == 0) {
        x = in.traceX;
        magnitude = in.traceA;
        phase = in.traceB;
        last = in.traceCount;
    } else {
        // The overlay is looked up by handle at each paint rather than kept as a pointer, so a
        // cursor whose overlay has gone simply is not drawn.
        const TMemoryData *overlay = nullptr;
        if (in.overlays)
            for (const auto &m : *in.overlays)
                if (m && m->Handle() == in.cursorTrace)
                    overlay = m.get();
        if (!overlay)
            return {};
        x = overlay->displayX;
        magnitude = overlay->displayY1;
        phase = overlay->displayY2;
        last = overlay->pointCount;
        showMagnitude = overlay->visible1;
        showPhase = overlay->visible2;
        magnitudeColour = overlay->color1;
        phaseColour = overlay->color2;
    }
    // The index may come from a longer trace: 900 on a trace ending at 511 reads the last point.
    // All three arrays are then checked, even for a hidden curve, because the read-out names both
    // values.
    const int i = std::min(in.cursorIndex, last);
    if (last <= 0 || x.size() <= std::size_t(i) || magnitude.size() <= std::size_t(i) || phase.size() <= std::size_t(i))
        return {};
    const double fx = x[std::size_t(i)], m = magnitude[std::size_t(i)], p = phase[std::size_t(i)];
    const double px = f.xs.Map(fx);
    plot.setRenderHint(QPainter::Antialiasing, false);
    // A frequency that cannot be placed leaves out the line and dots, but the read-out is still
    // returned.
    if (std::isfinite(px)) {
        plot.setPen(PlotPen(PlotColor(s.CursorLineColor), s.CursorLineWidth, s.CursorLineStyle));
        plot.drawLine(QPointF(px, 1), QPointF(px, f.g.height));
        plot.setPen(Qt::NoPen);
        const auto dot = [&](double y, TColor colour) {
            const QPointF at(px, y);
            if (!Finite(at))
                return;
            plot.setBrush(PlotColor(colour, 64));
            plot.drawEllipse(at, 5.0, 5.0);
        };
        if (showMagnitude)
            dot(f.mags.Map(m), magnitudeColour);
        if (showPhase)
            dot(f.phases.Map(p), phaseColour);
        plot.setBrush(Qt::NoBrush);
    }
    return SineCursorReadout(fx, m, p, in.scaling);
}

// The grid fills the background and would wipe out anything drawn before it; the cursor comes last
// so that it stays visible.
QString PlotLayer(const Frame &f, QPainter &plot)
{
    Grid(f, plot);
    Traces(f, plot);
    return Cursor(f, plot);
}

// Reports the ranges after any widening or replacement, not the ones asked for, so that pixels
// convert back by the same scale that drew them.
SinePlotAxes AxesOf(const Frame &f, const QString &readout)
{
    SinePlotAxes axes;
    axes.frequencyMin = f.freqMin;
    axes.frequencyMax = f.freqMax;
    axes.frequencyDecades = std::log10(f.freqMax) - std::log10(f.freqMin);
    axes.magnitudeMin = f.magMin;
    axes.magnitudeMax = f.magMax;
    axes.logMagnitude = f.logMagnitude;
    // In decades on a logarithmic axis, 3 for 1 to 1000, and in the axis unit on a linear one, 200
    // for 0 to 200.
    axes.magnitudeSpan = f.logMagnitude ? std::log10(f.magMax) - std::log10(f.magMin) : f.magMax - f.magMin;
    axes.readout = readout;
    // An empty read-out alone is not enough to clear the text: while a limit is selected, its
    // words are left standing.
    axes.clearReadout = readout.isEmpty() && !f.in.selectedLimit;
    return axes;
}

}  // namespace

// Unknown values fall back to Ohm. SineCursorReadout cuts one character off each end, so a caption
// must keep exactly one bracket on either side.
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

QString SineCursorReadout(double frequency, double magnitude, double phase, int scaling)
{
    const QString unit = SineUnitCaption(scaling).mid(1).chopped(1);
    return QStringLiteral("Frequency :") + FormatPicture(frequency, u"#0.00 Hz") + QStringLiteral("    Magnitude :") +
           FormatPicture(magnitude, QString(QStringLiteral("#0.00 ") + unit)) + QStringLiteral("    Phase :") +
           FormatPicture(phase, u"#0.00 Deg");
}

SinePlotAxes PaintSinePlot(QPainter &frame, QPainter &plot, int width, int height, const SinePlotInput &in)
{
    const Frame f(in, width, height);
    // Leaves both painters untouched and returns default axes, so the caller must be ready for
    // axes that describe no plot.
    if (!f.drawable)
        return {};
    frame.save();
    FrameLayer(f, frame);
    frame.restore();
    plot.save();
    // Done between save and restore, so that what it sets on the plot painter ends with this
    // paint. The frame painter has been restored by then, so the nesting also holds when both
    // arguments are the same painter.
    EnterPlotArea(frame, plot, f.g.left, f.g.top, f.g.width, f.g.height);
    const QString readout = PlotLayer(f, plot);
    plot.restore();
    return AxesOf(f, readout);
}
