/*
 * Paints the frequency plot and the time plot of an impulse measurement with QPainter, on the
 * screen, on paper or for an export. Each painter first gets ranges, grid positions and label
 * texts from its layout function, which draws nothing itself, then paints the margins through one
 * painter and the plot area through a second one that EnterPlotArea sets up. A Canvas made for the
 * call carries the geometry and the colour, font and width rules both plots share. No state
 * survives a call: what is drawn comes from the input structs, and the frequency painter hands
 * back the axis ranges it used.
 */
#include "instruments/impulse/Impulseplot.h"

#include "framework/Plotkit.h"
#include "framework/Plotkitpolyline.h"
#include "framework/Plotkitprint.h"
#include "framework/Plotkitspans.h"

#include <QPainter>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace {

const QColor White(255, 255, 255);
const QColor Black(0, 0, 0);
constexpr double TextBox = 100000;  // a box that never clips a label

// What both plots share: geometry, the colour rules of the output, fonts and text placement.
struct Canvas {
    // Held by reference, so the settings must outlive the Canvas; both painters make it as a local
    // for one call.
    const ImpulseSettings &s;
    plotgeometry g;
    int width, height;
    // Screen and printer are tested by name; CurveWidth treats each other value as an export.
    int mode;
    bool colourMode;  // the settings' colours: not monochrome and not printing
    bool monochrome;
    bool printing;
    int scale;

    // Members are initialised in the order they are declared, not in the order of this list. scale
    // reads printing, so printing must stay declared before it.
    Canvas(const ImpulseSettings &settings, int w, int h, int m, bool mono)
        : s(settings), g(PlotGeometry(w, h)), width(w), height(h), mode(m),
          colourMode(!mono && m != ImpulsePlotPrinter), monochrome(mono), printing(m == ImpulsePlotPrinter),
          scale(printing ? PrintFontScale(h) : 1)
    {
    }

    QFont Font(const QString &family, quint8 style, int size) const { return PlotFont(family, style, size, scale); }
    // For frame lines, grid and text, which turn black on paper and in monochrome. Curves go
    // through Curve instead, which can keep their colour on paper.
    QColor Styled(TColor c) const { return colourMode ? PlotColor(c) : Black; }
    // Curves keep their colour on paper unless the output is monochrome, darkened where they would
    // read fainter than the grid; outside the screen they are never thinner than the grid.
    QColor Curve(TColor c, int alpha = 255) const
    {
        // Monochrome is tested first, so a monochrome print is plain black, and the alpha is
        // dropped with the colour.
        return monochrome ? Black : printing ? PaperColor(PlotColor(c, alpha)) : PlotColor(c, alpha);
    }
    int CurveWidth(int w) const
    {
        // The wider of the two axis lines stands for the grid's width, the measure a curve is
        // compared with outside the screen.
        const PlotOutput output = printing ? PlotOutput::Printer : mode == ImpulsePlotScreen ? PlotOutput::Screen
                                                                                              : PlotOutput::Export;
        return OutputCurveWidth(w, std::max(s.XAxisLineWidth, s.YAxisLineWidth), output);
    }
    // A pen of width 0 is the device's thinnest line: on paper that is a hair, so it draws 1 wide.
    QPen Pen(const QColor &colour, int w, int style) const
    {
        return PlotPen(colour, printing ? std::max(w, 1) : w, style);
    }

    void Backgrounds(QPainter &frame) const
    {
        frame.fillRect(QRect(0, 0, width, height), colourMode ? PlotColor(s.FrameColor) : White);
        if (mode == ImpulsePlotScreen) {
            frame.setPen(Pen(Styled(s.XAxisLineColor), 1, 0));
            frame.setBrush(Qt::NoBrush);
            // A one-pixel outline reaches one pixel past the rectangle's size, so width - 1 and
            // height - 1 keep the right and bottom edges inside the picture. PlotBackground does
            // the same for the plot area.
            frame.drawRect(QRect(0, 0, width - 1, height - 1));
        }
    }

    void PlotBackground(QPainter &plot) const
    {
        plot.fillRect(QRect(0, 0, g.width, g.height), colourMode ? PlotColor(s.BackgroundColor) : White);
        plot.setPen(Pen(Styled(s.XAxisLineColor), 1, 0));
        plot.setBrush(Qt::NoBrush);
        plot.drawRect(QRect(0, 0, g.width - 1, g.height - 1));
    }

    // Text with its top-left corner at the point.
    static void Text(QPainter &p, const QPointF &at, const QString &text)
    {
        p.drawText(QRectF(at, QSizeF(TextBox, TextBox)), Qt::AlignLeft | Qt::AlignTop | Qt::TextDontClip, text);
    }
    // Right-aligned against at.x, the text's middle on at.y.
    static void RightText(QPainter &p, const QPointF &at, const QString &text)
    {
        // The box ends at the point and reaches half its height above and below it, so the
        // alignment flags place the text and no font metrics are needed.
        p.drawText(QRectF(at.x() - TextBox, at.y() - TextBox / 2, TextBox, TextBox),
                   Qt::AlignRight | Qt::AlignVCenter | Qt::TextDontClip, text);
    }
    static void LeftText(QPainter &p, const QPointF &at, const QString &text)
    {
        p.drawText(QRectF(at.x(), at.y() - TextBox / 2, TextBox, TextBox),
                   Qt::AlignLeft | Qt::AlignVCenter | Qt::TextDontClip, text);
    }

    // A caption reading upwards, centred on the picture's height, its letters right of x.
    void RotatedCaption(QPainter &frame, double x, const QString &text) const
    {
        // The move must come before the rotation: after turning by -90 degrees, x runs up the
        // picture and y to the right. A box centred on x = 0 with its top at y = 0 is therefore
        // centred on the height and grows rightwards. The restore keeps the turned axes from the
        // drawing that follows.
        frame.save();
        frame.translate(x, height / 2);
        frame.rotate(-90);
        frame.drawText(QRectF(-TextBox / 2, 0, TextBox, 0), Qt::AlignHCenter | Qt::AlignTop | Qt::TextDontClip, text);
        frame.restore();
    }
};

QString FrequencyLabel(double f)
{
    return FrequencyAxisLabel(f);
}

QString LevelLabel(double v, double step)
{
    return StepAxisLabel(v, step, 1, 2, true);
}

// Clears the brush again so that later outlines, such as the zoom rectangle, are not filled by it.
// The pen stays at NoPen, so the caller has to set one before drawing the next line.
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
    // Units 1 and 2 share one range and differ only in the caption. An unknown unit leaves the
    // caption as the caller had it.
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

// A linear range that cannot be drawn at all (an end not finite) is drawn as 0 .. 1.
void LinearRange(double &bottom, double &top)
{
    // Both ends are replaced together, even when only one of them made the range unusable, so the
    // result is a proper range with bottom below top.
    if (!DrawableRange(bottom, top, false)) {
        bottom = 0;
        top = 1;
    }
}

}  // namespace

// The opacity of the zoom fill, 0 to 255, derived from the background colour. Black (0) gives
// divisor 1 and 167772215 % 256 = 55; white (16777215) gives 167772215 / 16777216 = 10. The sum is
// done in 64 bits so that adding 1 cannot overflow, a colour of -1 would divide by zero and gives
// 0 instead, and abs covers the negative remainder of a negative colour.
int ZoomFillAlpha(TColor backgroundColor)
{
    const qint64 divisor = qint64(backgroundColor) + 1;
    return divisor != 0 ? int(std::abs((167772215LL / divisor) % 256)) : 0;
}

// Works out all that PaintFrequencyPlot places, without a painter. When the frequency range cannot
// be drawn it returns early with only the geometry and the frequencies filled in, so check
// drawable before using the rest.
ImpulseFrequencyLayout FrequencyPlotLayout(int width, int height, const ImpulseFrequencyPlotInput &in)
{
    ImpulseFrequencyLayout l;
    l.g = PlotGeometry(width, height);
    l.frequencyMin = in.frequencyMin;
    l.frequencyMax = in.frequencyMax;
    // Written as !(x > 0) so that NaN is turned away too, along with zero and negative ends, which
    // have no logarithm.
    if (!(in.frequencyMin > 0) || !(in.frequencyMax > 0) || !DrawableRange(l.frequencyMin, l.frequencyMax, true))
        return l;
    l.drawable = true;
    const plotgeometry &g = l.g;
    // Either choice gives 50 small ticks over the height: 10 divisions of 5 or 5 divisions of 10.
    l.divisions = in.yAxisSteps != 0 ? 10 : 5;
    l.minorSteps = in.yAxisSteps != 0 ? 5 : 10;
    // The result is not needed here: for an unknown unit the previous range is used and the
    // caption stays as the layout was created.
    LevelRange(in, l.levelBottom, l.levelTop, l.unitCaption);
    LinearRange(l.levelBottom, l.levelTop);
    l.phaseBottom = in.phaseMin;
    l.phaseTop = in.phaseMax;
    LinearRange(l.phaseBottom, l.phaseTop);

    // A line at every decade and its multiples strictly inside the range, a label under each decade
    // inside it and under both ends.
    const PlotScale xs = PlotScale::Between(l.frequencyMin, l.frequencyMax, g.width, true);
    // Just under the plot, whose bottom edge is at g.top + g.height. PaintFrequencyPlot computes
    // the same row for its "[Hz]", so the two expressions must change together.
    const double labelRow = g.top / 10 + g.height + g.top;
    for (const LogGridLine &line : LogGridLines(l.frequencyMin, l.frequencyMax)) {
        const double x = xs.Map(line.value);
        // Grid positions count from the plot area's left edge, while label points are in picture
        // coordinates, which is why g.left is added to them.
        l.gridX.push_back(x);
        if (line.decade)
            l.frequencyLabels.push_back({QPointF(g.left + x - g.left / 10, labelRow), FrequencyLabel(line.value)});
    }
    l.frequencyLabels.push_back({QPointF(g.left - g.left / 10, labelRow), FrequencyLabel(l.frequencyMin)});
    l.frequencyLabels.push_back({QPointF(g.left + g.width - g.left / 10, labelRow), FrequencyLabel(l.frequencyMax)});

    // Level divisions from the bottom; the top edge gets a label but no line.
    const double levelStep = (l.levelTop - l.levelBottom) / l.divisions;
    // Phase is split into as many divisions as level, so its labels sit at the same heights and
    // one set of grid lines serves both axes.
    const double phaseStep = (l.phaseTop - l.phaseBottom) / l.divisions;
    for (int j = 0; j <= l.divisions; ++j) {
        // Division 0 is the bottom edge, the last one y = 0. For -40 to 60 in 10 divisions the
        // step is 10, so j = 3 lies at 0.7 of the height and is labelled with the value -10.
        const double y = g.height * (1.0 - double(j) / l.divisions);
        if (j < l.divisions)
            l.levelGridY.push_back(y);
        l.levelLabels.push_back({QPointF(g.left - g.left / 10.0, g.top + y), LevelLabel(l.levelBottom + j * levelStep, levelStep)});
        if (in.plotPhase == 1)
            l.phaseLabels.push_back({QPointF(g.left + g.width + g.left / 10.0, g.top + y),
                                     StepAxisLabel(l.phaseBottom + j * phaseStep, phaseStep, 1, 2, false)});
    }
    return l;
}

// Without settings or a drawable frequency range it returns before touching either painter, so not
// even the background is painted; drawn is set only at the end. Later drawing covers earlier:
// grid, live curves, overlays, limit lines, cursor, then the zoom rectangle.
ImpulseFrequencyAxes PaintFrequencyPlot(QPainter &frame, QPainter &plot, int width, int height,
                                        const ImpulseFrequencyPlotInput &in)
{
    ImpulseFrequencyAxes axes;
    if (!in.settings)
        return axes;
    const ImpulseFrequencyLayout l = FrequencyPlotLayout(width, height, in);
    if (!l.drawable)
        return axes;
    const ImpulseSettings &s = *in.settings;
    const Canvas c(s, width, height, in.mode, in.monochrome);
    const plotgeometry &g = l.g;
    const QFont titleFont = c.Font(s.TitleFontName, s.TitleFontStyle, s.TitleFontSize);
    const QFont xFont = c.Font(s.XAxisFontName, s.XAxisFontStyle, s.XAxisFontSize);
    const QFont yFont = c.Font(s.YAxisFontName, s.YAxisFontStyle, s.YAxisFontSize);

    // --- the frame -------------------------------------------------------------------------------
    frame.save();
    // Frame, grid and ticks are drawn unsmoothed to keep straight lines sharp; smoothing is
    // switched on for the curves further down.
    frame.setRenderHint(QPainter::Antialiasing, false);
    c.Backgrounds(frame);
    frame.setFont(titleFont);
    frame.setPen(c.Styled(s.TitleFontColor));
    // Unlike the axis labels, the title is clipped to its box, so a long one cannot run into the
    // side margins.
    frame.drawText(QRectF(g.left, g.top / 10, width - 2 * g.left, g.top), Qt::AlignHCenter | Qt::AlignTop, in.title);

    const QPen xPen = c.Pen(c.Styled(s.XAxisLineColor), s.XAxisLineWidth, s.XAxisLineStyle);
    frame.setPen(xPen);
    for (double x : l.gridX)
        frame.drawLine(QPointF(g.left + x, g.top + g.height), QPointF(g.left + x, g.top + g.height + g.top / 10));
    const QColor labelColour = c.Styled(s.XAxisFontColor);
    frame.setPen(labelColour);
    frame.setFont(xFont);
    for (const ImpulsePlotLabel &label : l.frequencyLabels)
        Canvas::Text(frame, label.at, label.text);
    // On the label row, centred: the middle of a logarithmic axis holds no decade label.
    const double labelRow = g.top / 10 + g.height + g.top;
    frame.drawText(QRectF(0, labelRow, width, g.top), Qt::AlignHCenter | Qt::AlignTop | Qt::TextDontClip,
                   QStringLiteral("[Hz]"));
    frame.setFont(yFont);
    for (const ImpulsePlotLabel &label : l.levelLabels)
        Canvas::RightText(frame, label.at, label.text);
    for (const ImpulsePlotLabel &label : l.phaseLabels)
        Canvas::LeftText(frame, label.at, label.text);
    c.RotatedCaption(frame, g.left / 10, l.unitCaption);
    if (in.plotPhase == 1)
        c.RotatedCaption(frame, width - g.left / 2, QStringLiteral("[Deg]"));

    // --- the plot area ---------------------------------------------------------------------------
    plot.save();
    // From here plot works in the plot area's own coordinates, with (0, 0) at its top-left corner
    // and g.width by g.height as its size. The restore at the end undoes this for the caller.
    EnterPlotArea(frame, plot, g.left, g.top, g.width, g.height);
    plot.setRenderHint(QPainter::Antialiasing, false);
    c.PlotBackground(plot);
    plot.setPen(xPen);
    for (double x : l.gridX)
        plot.drawLine(QPointF(x, 0), QPointF(x, g.height));
    // The level grid keeps its colour on paper.
    plot.setPen(c.Pen(PlotColor(s.YAxisLineColor), s.YAxisLineWidth, s.YAxisLineStyle));
    for (double y : l.levelGridY)
        plot.drawLine(QPointF(0, y), QPointF(g.width, y));
    plot.setPen(c.Pen(PlotColor(s.YAxisLineColor), s.YAxisLineWidth, 0));
    // Each minorSteps-th tick falls on a grid line: with 5 divisions of 10, tick 10 of 50 is at
    // 0.8 of the height, just like division 1 of 5. The top edge gets no tick, as it gets no grid
    // line.
    const int ticks = l.divisions * l.minorSteps;
    for (int k = 0; k < ticks; ++k) {
        const double y = g.height * (1 - double(k) / ticks);
        plot.drawLine(QPointF(0, y), QPointF(g.left / 30.0, y));
        plot.drawLine(QPointF(g.width - g.left / 30.0 - 1, y), QPointF(g.width, y));
    }

    // The live curves, then overlays and limit lines in their order.
    const PlotScale xs = PlotScale::Between(l.frequencyMin, l.frequencyMax, g.width, true);
    // Live magnitude, first overlay curves and limit lines are mapped by levels, phase curves by
    // phases. Both span the full height, so the same y means a different value on each.
    const PlotScale levels = PlotScale::Between(l.levelBottom, l.levelTop, g.height, false, true);
    const PlotScale phases = PlotScale::Between(l.phaseBottom, l.phaseTop, g.height, false, true);
    plot.setRenderHint(QPainter::Antialiasing, true);
    TPolylines lines;
    TColumnSpans spans;
    const bool screen = in.mode == ImpulsePlotScreen;
    // traceCount is the index of the last point, not the number of points: 500 means 501 values.
    // The clamp comes before the cast because a negative count would turn into a huge unsigned
    // number.
    const std::size_t points = std::size_t(std::max(in.traceCount, 0)) + 1;
    // A trace is drawn only when it and the shared x values both hold all the points; a shorter
    // array skips the whole curve and is not read past its end.
    const auto holds = [&](std::span<const float> t) {
        return in.traceCount > 0 && t.size() >= points && in.traceX.size() >= points;
    };
    if (in.plotMagnitude == 1 && holds(in.traceA)) {
        plot.setPen(c.Pen(c.Curve(s.MagnitudeLineColor), c.CurveWidth(s.MagnitudeLineWidth), s.MagnitudeLineStyle));
        DrawTrace(plot, lines, spans, screen, in.traceX, in.traceA, points, xs, levels, 0.0, g.width);
    }
    if (in.plotPhase == 1 && holds(in.traceB)) {
        plot.setPen(c.Pen(c.Curve(s.PhaseLineColor), c.CurveWidth(s.PhaseLineWidth), s.PhaseLineStyle));
        DrawTrace(plot, lines, spans, screen, in.traceX, in.traceB, points, xs, phases, 0.0, g.width);
    }
    if (in.overlays) {
        for (const auto &m : *in.overlays) {
            if (!m || m->pointCount <= 0)
                continue;
            // Here too the stored count is the last index, so a pointCount of 200 draws 201
            // points.
            const std::size_t count = std::size_t(m->pointCount) + 1;
            if (m->visible1) {
                plot.setPen(c.Pen(c.Curve(m->color1), c.CurveWidth(m->lineWidth1), m->lineStyle1));
                DrawTrace(plot, lines, spans, screen, m->displayX, m->displayY1, count, xs, levels, 0.0, g.width);
            }
            // The second curve is mapped on the phase scale, which exists whether or not the phase
            // labels are shown.
            if (m->visible2) {
                plot.setPen(c.Pen(c.Curve(m->color2), c.CurveWidth(m->lineWidth2), m->lineStyle2));
                DrawTrace(plot, lines, spans, screen, m->displayX, m->displayY2, count, xs, phases, 0.0, g.width);
            }
        }
    }
    if (in.limits && in.limitMode > 0) {
        for (const auto &limit : *in.limits) {
            if (!limit)
                continue;
            // Id 1 takes the upper limit's colour; any other id takes the lower one's.
            const TColor own = limit->limitId == 1 ? s.UpperLimitLineColor : s.LowerLimitLineColor;
            const int count = limit->PointCount();
            plot.setPen(c.Pen(c.Curve(own), c.CurveWidth(s.LimitLineWidth), s.LimitLineStyle));
            // A limit line's PointCount is the number of points itself, so nothing is added as it
            // is for the traces.
            lines.Build(limit->frequencies, limit->levels, std::size_t(std::max(count, 0)), xs, levels, 0.0, g.width);
            lines.Draw(plot);
            // Selection goes by the object's address, not by its id or contents, so a null
            // selectedLimit marks no line.
            if (limit.get() != in.selectedLimit)
                continue;
            // The dots keep their colours on paper.
            for (int k = 0; k < count; ++k) {
                const QPointF at(xs.Map(limit->frequencies[std::size_t(k)]), levels.Map(limit->levels[std::size_t(k)]));
                // A point without a finite position, or a million units away, could not be seen,
                // so its dot is left out and the painter gets no extreme coordinates.
                if (std::isfinite(at.x()) && std::isfinite(at.y()) && std::abs(at.x()) < 1e6 && std::abs(at.y()) < 1e6)
                    FilledDot(plot, at, in.limitDotRadius,
                              PlotColor(k == limit->selectedPoint ? s.LimitSelectionDotColor : own));
            }
        }
    }
    // Zero means there is no cursor, the same convention as TImpulseInteraction::CursorFrequency.
    if (in.cursorFrequency > 0) {
        const double x = xs.Map(in.cursorFrequency);
        if (std::isfinite(x) && x >= 0 && x <= g.width) {
            plot.setPen(c.Pen(c.Curve(s.CursorLineColor), c.CurveWidth(s.CursorLineWidth), s.CursorLineStyle));
            plot.drawLine(QPointF(x, 1), QPointF(x, g.height));
        }
    }

    if (in.mode == ImpulsePlotScreen && in.zoomMode) {
        const zoomrect &r = in.zoomRect;
        // The rectangle comes in picture coordinates, so the margins are taken off. It may have
        // been dragged leftwards or upwards: with a left margin of 60, x1 = 300 and x2 = 200 give
        // a start of 240 and a width of -100, which normalized() turns into 140 to 240.
        const QRectF box = QRectF(r.x1 - g.left, r.y1 - g.top, r.x2 - r.x1, r.y2 - r.y1).normalized();
        plot.setPen(PlotPen(PlotColor(s.MagnitudeLineColor), 1, 2));
        plot.fillRect(box, PlotColor(s.MagnitudeLineColor, ZoomFillAlpha(s.BackgroundColor)));
        plot.drawRect(box);
    }
    plot.restore();
    frame.restore();

    axes.drawn = true;
    // The ranges as drawn, after unusable ones were replaced, which can differ from those in the
    // input.
    axes.frequencyAxisMin = l.frequencyMin;
    axes.frequencyAxisMax = l.frequencyMax;
    // The width of the frequency axis in decades: 20 to 20000 gives 3.
    axes.frequencyAxisSpan = std::log10(l.frequencyMax) - std::log10(l.frequencyMin);
    axes.levelAxisMin = l.levelBottom;
    axes.levelAxisMax = l.levelTop;
    axes.levelAxisSpan = l.levelTop - l.levelBottom;
    return axes;
}

// Turns a sample into the value the time plot shows, full scale 32767 becoming 1. The ETC is the
// level of the impulse response's magnitude: half of full scale gives about -6 dB. Silence has no
// logarithm, so a zero (or NaN) sample is replaced by a tiny value and reads about -210 dB.
double TimePlotValue(int timeDomainData, float impulse, float step)
{
    switch (timeDomainData) {
    case 1:
        return step / 32767.0;
    case 2: {
        const double v = std::abs(double(impulse)) / 32767.0;
        return 20 * PlotLog10(v > 0 ? v : 0.000001 / 32767.0);
    }
    default:
        return impulse / 32767.0;
    }
}

// Ranges, pen width and labels of the time plot, worked out without a painter. Without settings
// only the geometry is filled in.
ImpulseTimeLayout TimePlotLayout(int width, int height, const ImpulseTimePlotInput &in)
{
    ImpulseTimeLayout l;
    l.g = PlotGeometry(width, height);
    if (!in.settings)
        return l;
    const ImpulseSettings &s = *in.settings;
    const plotgeometry &g = l.g;
    l.xMin = s.timeDomainXMin;
    l.xMax = s.timeDomainXMax;
    LinearRange(l.xMin, l.xMax);
    const double span = l.xMax - l.xMin;
    // Thicker traces for shorter spans, where few samples are visible.
    l.penWidth = span < 0.0001 ? 2.8 : span < 0.001 ? 2.6 : span < 0.01 ? 2.4 : span < 0.1 ? 2.2 : 1.8;
    // Below 0.1 s a second decimal is allowed: over a span of 0.0025 s the labels are 0.25 ms
    // apart, which one decimal could not show.
    const QStringView timePicture = span < 0.1 ? QStringView(u"#0.0#") : QStringView(u"#0.0");
    const bool etc = s.timeDomainData == 2;
    // The ETC has a dB range of its own, passed in the input; the impulse and step responses share
    // the range in the settings.
    l.bottom = etc ? in.timeDomainYdBMin : s.timeDomainYMin;
    l.top = etc ? in.timeDomainYdBMax : s.timeDomainYMax;
    LinearRange(l.bottom, l.top);
    l.caption = etc ? QStringLiteral("[dB]") : QStringLiteral("[unity]");
    const QStringView valuePicture = etc ? QStringView(u"#0.0#") : QStringView(u"#0.000#");
    // Eleven labels per axis, both ends included. The range is in seconds and the labels in
    // milliseconds: from 0 to 0.5 s, k = 3 reads 150. Values count upwards from the bottom, so y
    // is subtracted.
    for (int k = 0; k <= 10; ++k) {
        const double x = k / 10.0 * g.width, y = k / 10.0 * g.height;
        l.timeLabels.push_back({QPointF(x - g.left / 10 + g.left + g.left / 20, g.top / 10 + g.height + g.top),
                                FormatPicture((k * span / 10 + l.xMin) * 1000, timePicture)});
        l.valueLabels.push_back({QPointF(g.left - g.left / 10.0, g.top + g.height - y),
                                 FormatPicture(l.bottom + k * (l.top - l.bottom) / 10, valuePicture)});
    }
    return l;
}

// Without settings neither painter is touched. The grid and zoom band come first so the curve lies
// over them, and the cursors last so they stay visible on it.
void PaintTimePlot(QPainter &frame, QPainter &plot, int width, int height, const ImpulseTimePlotInput &in)
{
    if (!in.settings)
        return;
    const ImpulseSettings &s = *in.settings;
    const ImpulseTimeLayout l = TimePlotLayout(width, height, in);
    const Canvas c(s, width, height, in.mode, in.monochrome);
    const plotgeometry &g = l.g;

    // --- the frame: labels and the caption; the time axis has none, its labels are milliseconds ---
    frame.save();
    frame.setRenderHint(QPainter::Antialiasing, false);
    c.Backgrounds(frame);
    frame.setPen(c.Styled(s.XAxisFontColor));
    frame.setFont(c.Font(s.XAxisFontName, s.XAxisFontStyle, s.XAxisFontSize));
    for (const ImpulsePlotLabel &label : l.timeLabels)
        Canvas::Text(frame, label.at, label.text);
    frame.setFont(c.Font(s.YAxisFontName, s.YAxisFontStyle, s.YAxisFontSize));
    for (const ImpulsePlotLabel &label : l.valueLabels)
        Canvas::RightText(frame, label.at, label.text);
    c.RotatedCaption(frame, g.left / 10, l.caption);

    // --- the plot area ---------------------------------------------------------------------------
    plot.save();
    EnterPlotArea(frame, plot, g.left, g.top, g.width, g.height);
    plot.setRenderHint(QPainter::Antialiasing, false);
    c.PlotBackground(plot);
    plot.setPen(c.Pen(c.Styled(s.XAxisLineColor), s.XAxisLineWidth, s.XAxisLineStyle));
    // Starts at 1 because the border drawn by PlotBackground already marks the left and top edges.
    for (int k = 1; k <= 10; ++k) {
        const double x = k / 10.0 * g.width, y = k / 10.0 * g.height;
        plot.drawLine(QPointF(x, 0), QPointF(x, g.height));
        plot.drawLine(QPointF(0, y), QPointF(g.width, y));
    }
    if (in.zoomBand) {
        // The band may have been dragged in either direction, so its ends are sorted first.
        const double from = std::min(in.bandFrom, in.bandTo), to = std::max(in.bandFrom, in.bandTo);
        const QRectF band(from, 0, to - from, g.height);
        plot.fillRect(band, PlotColor(s.TimeDataLineColor, ZoomFillAlpha(s.BackgroundColor)));
        plot.setPen(PlotPen(PlotColor(s.TimeDataLineColor), 1, 2));
        plot.drawRect(band);
    }

    // Segment n joins samples n and n + 1, for n from the first visible sample while n is below
    // the last visible one and n + 1 is inside the response.
    const std::span<const float> ir = in.impulseResponse;
    const std::int64_t length = std::int64_t(ir.size());
    const double rate = in.sampleRate;
    // One segment needs two samples, and without a positive rate a time has no sample number.
    if (length > 1 && rate > 0) {
        const double firstSample = l.xMin * rate, lastSample = l.xMax * rate;
        const std::int64_t first = std::max<std::int64_t>(0, std::int64_t(std::trunc(std::max(firstSample, -1e15))));
        // Clamped before the cast, since converting a double outside the 64-bit range is
        // undefined. At 48000 Hz a range of 0.5 to 1 s asks for samples 24000 to 48000; a response
        // of 40000 samples then ends at 39999.
        const std::int64_t last =
            std::min<std::int64_t>(length - 1, std::int64_t(std::trunc(std::clamp(lastSample, -1e15, 1e15))));
        // Built from the unrounded ends, so the curve keeps its exact place against the time
        // labels when an end falls between two samples.
        const PlotScale xs = PlotScale::Between(firstSample, lastSample, g.width, false);
        // With fewer than two visible samples neither the curve nor the cursors are drawn.
        if (first < last) {
            const PlotScale ys = PlotScale::Between(l.bottom, l.top, g.height, false, true);
            // The impulse and step responses are drawn from their samples on a scale of full-scale
            // units; the ETC (and a step response shorter than the impulse response, which reads as
            // 0 past its end) from the values TimePlotValue gives.
            const bool raw = s.timeDomainData == 0 || (s.timeDomainData == 1 && std::int64_t(in.stepResponse.size()) > last);
            // Declared outside the branch that fills it because values may point into it until the
            // last segment is drawn.
            std::vector<float> computed;
            std::span<const float> values = s.timeDomainData == 0 ? ir : in.stepResponse;
            std::int64_t valuesFrom = 0;  // the sample of values[0]
            // Scaling the two bounds once saves dividing each sample, and the heights come out the
            // same: with a top of 1, a raw sample of 32767 lies on the top edge.
            PlotScale valueScale = PlotScale::Between(l.bottom * 32767, l.top * 32767, g.height, false, true);
            if (!raw) {
                // Only the visible samples are converted, so index 0 holds sample first;
                // valuesFrom records that shift for the drawing below.
                computed.resize(std::size_t(last - first + 1));
                for (std::int64_t i = first; i <= last; ++i) {
                    const float step = std::size_t(i) < in.stepResponse.size() ? in.stepResponse[std::size_t(i)] : 0.0f;
                    computed[std::size_t(i - first)] = float(TimePlotValue(s.timeDomainData, ir[std::size_t(i)], step));
                }
                values = computed;
                valuesFrom = first;
                valueScale = ys;
            }
            // Segments n with start < n < end are the analysis window, drawn opaque; the rest faded.
            // Equal bounds stand for the whole response.
            std::int64_t w0 = s.timeWindowStart, w1 = s.timeWindowEnd;
            if (w0 == w1) {
                w0 = 0;
                w1 = length;
            }
            // Smoothed edges where a line joins samples; where several samples share each pixel
            // column the curve is a band of vertical strokes, which smoothing would only slow
            // down several times (a drag repaints it at every move).
            plot.setRenderHint(QPainter::Antialiasing, last - first < 2 * std::int64_t(g.width));
            TPolylines lines;
            TColumnSpans spans;
            std::vector<float> x;
            // Segments from .. to - 1, that is points from .. to.
            const auto run = [&](std::int64_t from, std::int64_t to, int alpha) {
                from = std::max(from, first);
                to = std::min(to, last);
                if (to <= from)
                    return;
                QPen pen = PlotPen(PlotColor(s.TimeDataLineColor, alpha), 1, s.TimeDataLineStyle);
                // penWidth is fractional, from 1.8 to 2.8, hence the separate call; paper gets one
                // unit more.
                pen.setWidthF(l.penWidth + (c.printing ? 1 : 0));
                // Thousands of joins on a drag: bevelled, they cost a fraction of round ones and
                // look the same at this width.
                pen.setJoinStyle(Qt::BevelJoin);
                plot.setPen(pen);
                // The offset and count stay inside values because from and to were just limited to
                // first and last, and a raw step response is used only when it reaches past last.
                const std::span<const float> y = values.subspan(std::size_t(from - valuesFrom));
                const std::size_t count = std::size_t(to - from + 1);
                // Evenly spaced samples need just the first sample's number here, not a list of x
                // values. If this call reports that it did not draw, the run is drawn as a
                // polyline with the x values written out.
                if (DrawUniformSpans(plot, spans, in.mode == ImpulsePlotScreen, y, count, double(from), xs, valueScale,
                                     0.0, g.width))
                    return;
                x.resize(count);
                for (std::size_t k = 0; k < count; ++k)
                    x[k] = float(from + std::int64_t(k));
                lines.Build(x, y, count, xs, valueScale, 0.0, g.width);
                lines.Draw(plot);
            };
            // With a window of 100 to 400 and samples 0 to 1000 visible, segments 0 to 100 are
            // faded, 101 to 399 opaque and 400 to 999 faded.
            run(first, w0 + 1, 80);
            run(w0 + 1, w1, 255);
            // If the window's end lies before its start, the opaque run is empty and this one
            // begins right after the first. Without the max the two translucent runs would overlap
            // and look darker there.
            run(std::max(w1, w0 + 1), last, 80);
            if (in.cursorMode > 0) {
                plot.setPen(c.Pen(PlotColor(s.CursorLineColor), s.CursorLineWidth, s.CursorLineStyle));
                for (const int cursor : {in.cursorASample, in.cursorBSample}) {
                    if (cursor < first || cursor >= last)
                        continue;  // outside the visible samples: no line
                    // The same scale as the curve's, so the line passes exactly through the
                    // cursor's sample.
                    const double cx = xs.Map(double(cursor));
                    plot.drawLine(QPointF(cx, 1), QPointF(cx, g.height));
                }
            }
        }
    }
    plot.restore();
    frame.restore();
}
