#include "instruments/impulse/Impulseplot.h"

#include "framework/Plotbuffer.h"
#include "framework/Plotkit.h"
#include "framework/Plotkitpolyline.h"
#include "framework/Plotkitprint.h"

#include <QPainter>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

const QColor White(255, 255, 255);
const QColor Black(0, 0, 0);

// What both plots share: geometry, the colour rules of the output, fonts and text placement.
struct Canvas {
    const ImpulseSettings &s;
    plotgeometry g;
    int width, height;
    bool colourMode;  // the settings' colours: not monochrome and not printing
    bool monochrome;
    bool printing;
    int scale;
    QFont xFont, yFont, titleFont;

    Canvas(const ImpulseSettings &settings, int w, int h, int mode, bool mono)
        : s(settings), g(PlotGeometry(w, h)), width(w), height(h), colourMode(!mono && mode != ImpulsePlotPrinter),
          monochrome(mono), printing(mode == ImpulsePlotPrinter), scale(printing ? PrintFontScale(h) : 1)
    {
        xFont = PlotFont(s.XAxisFontName, s.XAxisFontStyle, s.XAxisFontSize, scale);
        yFont = PlotFont(s.YAxisFontName, s.YAxisFontStyle, s.YAxisFontSize, scale);
        titleFont = PlotFont(s.TitleFontName, s.TitleFontStyle, s.TitleFontSize, scale);
    }

    QColor Styled(TColor c) const { return colourMode ? PlotColor(c) : Black; }
    // Curves keep their colour on paper unless the output is monochrome.
    QColor Curve(TColor c, int alpha = 255) const { return monochrome ? Black : PlotColor(c, alpha); }
    int CurveWidth(int width) const { return width + (printing ? 1 : 0); }

    void Backgrounds(QPainter &frame, QPainter &plot) const
    {
        frame.fillRect(QRect(0, 0, width, height), colourMode ? PlotColor(s.FrameColor) : White);
        plot.fillRect(QRect(0, 0, g.width, g.height), colourMode ? PlotColor(s.BackgroundColor) : White);
    }

    void Borders(QPainter &frame, QPainter &plot, int mode) const
    {
        const QPen pen = PlotPen(Styled(s.XAxisLineColor), 1, 0);
        plot.setPen(pen);
        plot.setBrush(Qt::NoBrush);
        plot.drawRect(QRect(0, 0, g.width - 1, g.height - 1));
        if (mode == ImpulsePlotScreen) {
            frame.setPen(pen);
            frame.setBrush(Qt::NoBrush);
            frame.drawRect(QRect(0, 0, width - 1, height - 1));
        }
    }

    // Text with its top-left corner at the point.
    static void Text(QPainter &p, const QFont &font, const QColor &color, QPointF at, const QString &text)
    {
        p.setFont(font);
        p.setPen(color);
        p.drawText(QRectF(at, QSizeF(100000, 100000)), Qt::AlignLeft | Qt::AlignTop | Qt::TextDontClip, text);
    }

    // Right-aligned against x = right, the text's middle on y.
    static void RightText(QPainter &p, const QFont &font, const QColor &color, double right, double y,
                          const QString &text)
    {
        p.setFont(font);
        p.setPen(color);
        p.drawText(QRectF(right - 100000, y - 50000, 100000, 100000),
                   Qt::AlignRight | Qt::AlignVCenter | Qt::TextDontClip, text);
    }

    static void LeftText(QPainter &p, const QFont &font, const QColor &color, double left, double y,
                         const QString &text)
    {
        p.setFont(font);
        p.setPen(color);
        p.drawText(QRectF(left, y - 50000, 100000, 100000), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextDontClip,
                   text);
    }

    // A caption reading upwards, centred on the picture's height, its letters right of x.
    void RotatedCaption(QPainter &frame, double x, const QString &text, const QColor &color) const
    {
        frame.save();
        frame.translate(x, height / 2);
        frame.rotate(-90);
        frame.setFont(yFont);
        frame.setPen(color);
        frame.drawText(QRectF(-50000, 0, 100000, 0), Qt::AlignHCenter | Qt::AlignTop | Qt::TextDontClip, text);
        frame.restore();
    }
};

QString FrequencyLabel(double f)
{
    return f >= 1000 ? FormatPicture(f / 1000, u"#0.0##K") : FormatPicture(f, u"#0.0##");
}

QString LevelLabel(double v)
{
    return v >= 1000 || v <= -1000 ? FormatPicture(v / 1000, u"#0.0#K") : FormatPicture(v, u"#0.0#");
}

void FilledDot(QPainter &plot, QPointF centre, double radius, const QColor &color)
{
    plot.setPen(Qt::NoPen);
    plot.setBrush(color);
    plot.drawEllipse(centre, radius, radius);
    plot.setBrush(Qt::NoBrush);
}

// The level range of the unit and its caption; false for a unit without one (the previous range).
bool LevelRange(const ImpulseFrequencyPlotInput &in, double &bottom, double &top, QString &caption)
{
    switch (in.magnitudeUnit) {
    case 0:
        bottom = in.ohmMin;
        top = in.ohmMax;
        caption = QStringLiteral("[Ohm]");
        return true;
    case 1:
    case 2:
        bottom = in.levelMindB;
        top = in.levelMaxdB;
        caption = in.magnitudeUnit == 1 ? QStringLiteral("[dBV]") : QStringLiteral("[dBu]");
        return true;
    case 3:
        bottom = in.levelMindBSpl;
        top = in.levelMaxdBSpl;
        caption = QStringLiteral("[dBSpl]");
        return true;
    default:
        bottom = in.previousLevelMin;
        top = in.previousLevelMax;
        return false;
    }
}

}  // namespace

ImpulseFrequencyAxes PaintFrequencyPlot(QPainter &frame, QPainter &plot, int width, int height,
                                        const ImpulseFrequencyPlotInput &in)
{
    ImpulseFrequencyAxes axes;
    if (!in.settings || !(in.frequencyMin > 0) || !(in.frequencyMax > 0))
        return axes;
    const ImpulseSettings &s = *in.settings;
    Canvas c(s, width, height, in.mode, in.monochrome);
    const plotgeometry &g = c.g;
    frame.save();
    plot.save();
    frame.setRenderHint(QPainter::Antialiasing, false);
    plot.setRenderHint(QPainter::Antialiasing, false);

    const int divisions = in.yAxisSteps != 0 ? 10 : 5;
    const int minorSteps = in.yAxisSteps != 0 ? 5 : 10;
    double bottom = 0, top = 0;
    QString unitCaption;
    LevelRange(in, bottom, top, unitCaption);
    const PlotScale xs = PlotScale::Between(in.frequencyMin, in.frequencyMax, g.width, true);
    const PlotScale levels = PlotScale::Between(bottom, top, g.height, false, true);
    const PlotScale phases = PlotScale::Between(in.phaseMin, in.phaseMax, g.height, false, true);

    c.Backgrounds(frame, plot);
    c.Borders(frame, plot, in.mode);

    // Title, centred above the plot area.
    frame.setFont(c.titleFont);
    frame.setPen(c.Styled(s.TitleFontColor));
    frame.drawText(QRectF(g.left, g.top / 10, width - 2 * g.left, g.top), Qt::AlignHCenter | Qt::AlignTop, in.title);

    // Frequency grid: a line at every decade and its multiples, a tick under each multiple, a label
    // under each decade inside the range and under both ends.
    const QColor labelColour = c.Styled(s.XAxisFontColor);
    const double labelRow = g.top / 10 + g.height + g.top;
    const QPen xPen = PlotPen(c.Styled(s.XAxisLineColor), s.XAxisLineWidth, s.XAxisLineStyle);
    for (const LogGridLine &l : LogGridLines(in.frequencyMin, in.frequencyMax)) {
        const double x = xs.Map(l.value);
        plot.setPen(xPen);
        plot.drawLine(QPointF(x, 0), QPointF(x, g.height));
        frame.setPen(xPen);
        frame.drawLine(QPointF(g.left + x, g.top + g.height), QPointF(g.left + x, g.top + g.height + g.top / 10));
        if (l.decade)
            Canvas::Text(frame, c.xFont, labelColour, QPointF(g.left + x - g.left / 10, labelRow),
                         FrequencyLabel(l.value));
    }
    Canvas::Text(frame, c.xFont, labelColour, QPointF(g.left - g.left / 10, labelRow), FrequencyLabel(in.frequencyMin));
    Canvas::Text(frame, c.xFont, labelColour, QPointF(g.left + g.width - g.left / 10, labelRow),
                 FrequencyLabel(in.frequencyMax));
    // On the label row, centred: the middle of a logarithmic axis holds no decade label.
    frame.setFont(c.xFont);
    frame.setPen(labelColour);
    frame.drawText(QRectF(0, labelRow, width, g.top), Qt::AlignHCenter | Qt::AlignTop | Qt::TextDontClip,
                   QStringLiteral("[Hz]"));

    // Level grid with labels left (level) and right (phase), minor ticks on both sides.
    const QPen yPen = PlotPen(PlotColor(s.YAxisLineColor), s.YAxisLineWidth, s.YAxisLineStyle);
    const double levelStep = (top - bottom) / divisions, phaseStep = (in.phaseMax - in.phaseMin) / divisions;
    for (int j = 0; j <= divisions; ++j) {
        const double y = levels.Usable() ? levels.Map(bottom + j * levelStep) : g.height * (1 - double(j) / divisions);
        if (j < divisions && j > 0) {
            plot.setPen(yPen);
            plot.drawLine(QPointF(0, y), QPointF(g.width, y));
        }
        Canvas::RightText(frame, c.yFont, labelColour, g.left - g.left / 10.0, g.top + y, LevelLabel(bottom + j * levelStep));
        if (in.plotPhase == 1)
            Canvas::LeftText(frame, c.yFont, labelColour, g.left + g.width + g.left / 10.0, g.top + y,
                             FormatPicture(in.phaseMin + j * phaseStep, u"#0.0#"));
    }
    plot.setPen(PlotPen(PlotColor(s.YAxisLineColor), s.YAxisLineWidth, 0));
    const int ticks = divisions * minorSteps;
    for (int k = 0; k < ticks; ++k) {
        const double y = g.height * (1 - double(k) / ticks);
        plot.drawLine(QPointF(0, y), QPointF(g.left / 30.0, y));
        plot.drawLine(QPointF(g.width - g.left / 30.0 - 1, y), QPointF(g.width, y));
    }
    c.RotatedCaption(frame, g.left / 10, unitCaption, labelColour);
    if (in.plotPhase == 1)
        c.RotatedCaption(frame, width - g.left / 2, QStringLiteral("[Deg]"), labelColour);

    // Overlays, limit lines, then the live curves on top.
    plot.setRenderHint(QPainter::Antialiasing, true);
    TPolylines lines;
    if (in.overlays) {
        for (const auto &m : *in.overlays) {
            if (!m || m->pointCount <= 0)
                continue;
            const std::size_t points = std::size_t(m->pointCount) + 1;
            if (m->visible1) {
                plot.setPen(PlotPen(c.Curve(m->color1), c.CurveWidth(m->lineWidth1), m->lineStyle1));
                lines.Build(m->displayX, m->displayY1, points, xs, levels, 0.0, g.width);
                lines.Draw(plot);
            }
            if (m->visible2) {
                plot.setPen(PlotPen(c.Curve(m->color2), c.CurveWidth(m->lineWidth2), m->lineStyle2));
                lines.Build(m->displayX, m->displayY2, points, xs, phases, 0.0, g.width);
                lines.Draw(plot);
            }
        }
    }
    if (in.limits && in.limitMode > 0) {
        for (const auto &limit : *in.limits) {
            if (!limit)
                continue;
            const TColor own = limit->limitId == 1 ? s.UpperLimitLineColor : s.LowerLimitLineColor;
            const int count = limit->PointCount();
            plot.setPen(PlotPen(c.Curve(own), c.CurveWidth(s.LimitLineWidth), s.LimitLineStyle));
            lines.Build(limit->frequencies, limit->levels, std::size_t(std::max(count, 0)), xs, levels, 0.0, g.width);
            lines.Draw(plot);
            if (limit.get() != in.selectedLimit)
                continue;
            for (int k = 0; k < count; ++k) {
                const QPointF at(xs.Map(limit->frequencies[std::size_t(k)]), levels.Map(limit->levels[std::size_t(k)]));
                if (std::isfinite(at.x()) && std::isfinite(at.y()))
                    FilledDot(plot, at, in.limitDotRadius,
                              PlotColor(k == limit->selectedPoint ? s.LimitSelectionDotColor : own));
            }
        }
    }
    const std::size_t points = std::size_t(std::max(in.traceCount, 0)) + 1;
    const auto holds = [&](std::span<const float> t) {
        return in.traceCount > 0 && t.size() >= points && in.traceX.size() >= points;
    };
    if (in.plotMagnitude == 1 && holds(in.traceA)) {
        plot.setPen(PlotPen(c.Curve(s.MagnitudeLineColor), c.CurveWidth(s.MagnitudeLineWidth), s.MagnitudeLineStyle));
        lines.Build(in.traceX, in.traceA, points, xs, levels, 0.0, g.width);
        lines.Draw(plot);
    }
    if (in.plotPhase == 1 && holds(in.traceB)) {
        plot.setPen(PlotPen(c.Curve(s.PhaseLineColor), c.CurveWidth(s.PhaseLineWidth), s.PhaseLineStyle));
        lines.Build(in.traceX, in.traceB, points, xs, phases, 0.0, g.width);
        lines.Draw(plot);
    }

    if (in.mode == ImpulsePlotScreen && in.zoomMode) {
        const zoomrect &r = in.zoomRect;
        const QRectF box = QRectF(r.x1 - g.left, r.y1 - g.top, r.x2 - r.x1, r.y2 - r.y1).normalized();
        // The fill's transparency follows the background colour: 10 on white, 55 on black.
        const qint64 divisor = qint64(s.BackgroundColor) + 1;
        const int alpha = divisor != 0 ? int((167772215LL / divisor) % 256) : 0;
        plot.setPen(PlotPen(PlotColor(s.MagnitudeLineColor), 1, 2));
        plot.fillRect(box, PlotColor(s.MagnitudeLineColor, std::abs(alpha)));
        plot.drawRect(box);
    }
    plot.restore();
    frame.restore();

    axes.drawn = true;
    axes.frequencyAxisMin = in.frequencyMin;
    axes.frequencyAxisMax = in.frequencyMax;
    axes.frequencyAxisSpan = std::log10(in.frequencyMax) - std::log10(in.frequencyMin);
    axes.levelAxisMin = bottom;
    axes.levelAxisMax = top;
    axes.levelAxisSpan = top - bottom;
    return axes;
}

double TimePlotValue(int timeDomainData, float impulse, float step)
{
    switch (timeDomainData) {
    case 1:
        return step / 32767.0;
    case 2: {
        const double v = std::abs(double(impulse)) / 32767.0;
        return 20 * std::log10(v > 0 ? v : 0.000001 / 32767.0);
    }
    default:
        return impulse / 32767.0;
    }
}

void PaintTimePlot(QPainter &frame, QPainter &plot, int width, int height, const ImpulseTimePlotInput &in)
{
    if (!in.settings)
        return;
    const ImpulseSettings &s = *in.settings;
    Canvas c(s, width, height, in.mode, in.monochrome);
    const plotgeometry &g = c.g;
    frame.save();
    plot.save();
    frame.setRenderHint(QPainter::Antialiasing, false);
    plot.setRenderHint(QPainter::Antialiasing, false);

    const double xMin = s.timeDomainXMin, span = s.timeDomainXMax - s.timeDomainXMin;
    // Thicker traces for shorter spans, where few samples are visible.
    const double penWidth = span < 0.0001 ? 2.8 : span < 0.001 ? 2.6 : span < 0.01 ? 2.4 : span < 0.1 ? 2.2 : 1.8;
    const QStringView timePicture = span < 0.1 ? QStringView(u"#0.0#") : QStringView(u"#0.0");
    const bool etc = s.timeDomainData == 2;
    const double bottom = etc ? in.timeDomainYdBMin : s.timeDomainYMin;
    const double top = etc ? in.timeDomainYdBMax : s.timeDomainYMax;
    const QStringView valuePicture = etc ? QStringView(u"#0.0#") : QStringView(u"#0.000#");

    c.Backgrounds(frame, plot);
    c.Borders(frame, plot, in.mode);
    const QColor labelColour = c.Styled(s.XAxisFontColor);
    const QPen gridPen = PlotPen(c.Styled(s.XAxisLineColor), s.XAxisLineWidth, s.XAxisLineStyle);
    for (int k = 0; k <= 10; ++k) {
        const double x = k / 10.0 * g.width, y = k / 10.0 * g.height;
        plot.setPen(gridPen);
        if (k > 0 && k < 10) {
            plot.drawLine(QPointF(x, 0), QPointF(x, g.height));
            plot.drawLine(QPointF(0, y), QPointF(g.width, y));
        }
        // Milliseconds under the grid line; values count upwards from the bottom.
        frame.setFont(c.xFont);
        frame.setPen(labelColour);
        frame.drawText(QRectF(g.left + x - 50000, g.top + g.height + g.top / 10, 100000, 100000),
                       Qt::AlignHCenter | Qt::AlignTop | Qt::TextDontClip,
                       FormatPicture((k * span / 10 + xMin) * 1000, timePicture));
        Canvas::RightText(frame, c.yFont, labelColour, g.left - g.left / 10.0, g.top + g.height - y,
                          FormatPicture(bottom + k * (top - bottom) / 10, valuePicture));
    }
    // The time axis has no caption: its labels are milliseconds.
    c.RotatedCaption(frame, g.left / 10, etc ? QStringLiteral("[dB]") : QStringLiteral("[unity]"), labelColour);

    const std::span<const float> ir = in.impulseResponse;
    const std::size_t n = ir.size();
    if (n > 1 && in.sampleRate > 0 && span > 0 && top != bottom) {
        const std::int64_t first = std::max<std::int64_t>(0, std::int64_t(std::trunc(xMin * in.sampleRate)));
        const std::int64_t end = std::min<std::int64_t>(std::int64_t(n), std::int64_t(std::trunc(s.timeDomainXMax * in.sampleRate)) + 1);
        if (first < end) {
            std::vector<float> x(std::size_t(end - first)), v(std::size_t(end - first));
            for (std::int64_t i = first; i < end; ++i) {
                x[std::size_t(i - first)] = float(double(i) / in.sampleRate);
                const float step = std::size_t(i) < in.stepResponse.size() ? in.stepResponse[std::size_t(i)] : 0.0f;
                v[std::size_t(i - first)] = float(TimePlotValue(s.timeDomainData, ir[std::size_t(i)], step));
            }
            const PlotScale xs = PlotScale::Between(xMin, s.timeDomainXMax, g.width, false);
            const PlotScale ys = PlotScale::Between(bottom, top, g.height, false, true);
            // The analysis window drawn opaque, the rest faded; equal bounds: the whole response.
            std::int64_t w0 = s.timeWindowStart, w1 = s.timeWindowEnd;
            if (w0 == w1) {
                w0 = 0;
                w1 = std::int64_t(n);
            }
            plot.setRenderHint(QPainter::Antialiasing, true);
            TPolylines lines;
            const auto run = [&](std::int64_t from, std::int64_t to, int alpha) {
                from = std::max(from, first);
                to = std::min(to, end);
                if (to - from < 2)
                    return;
                QPen pen = PlotPen(PlotColor(s.TimeDataLineColor, alpha), 1, s.TimeDataLineStyle);
                pen.setWidthF(penWidth + (c.printing ? 1 : 0));
                plot.setPen(pen);
                const std::size_t at = std::size_t(from - first);
                lines.Build(std::span<const float>(x).subspan(at), std::span<const float>(v).subspan(at),
                            std::size_t(to - from), xs, ys, 0.0, g.width);
                lines.Draw(plot);
            };
            run(first, w0 + 1, 80);
            run(w0, w1, 255);
            run(w1 - 1, end, 80);
        }
    }
    plot.restore();
    frame.restore();
}
