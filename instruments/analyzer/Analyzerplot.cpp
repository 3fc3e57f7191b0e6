/*
 * Paints the analyzer's two plots, the narrowband spectrum or phase and the fractional-octave
 * bands, through two painters: one covers the whole picture with its margins, the other has its
 * origin at the top-left corner of the plot area. PaintAnalyzerPlot picks the plot by subkind.
 * Both plots build a Frame, whose ChooseLevels has to run before any level is mapped, and then
 * draw in layers, later ones covering earlier ones. The input is only read; axis ranges, the
 * cursor read-out and the band count go back to the caller in AnalyzerPlotAxes.
 */
#include "instruments/analyzer/Analyzerplot.h"

#include "dsp/Spectrumtables.h"
#include "framework/Plotbuffer.h"
#include "framework/Plotkit.h"
#include "framework/Plotkitpolyline.h"
#include "framework/Plotkitprint.h"
#include "framework/Plotkitspans.h"

#include <QLinearGradient>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace {

constexpr double DbuOffset = 2.218487499;  // dBu = dBV + 20 log10(1 / 0.7746)
const QColor White(255, 255, 255);
const QColor Black(0, 0, 0);
// TColor holds red in its lowest byte, the reverse of the usual RGB notation, so 0x0000FF is red
// and not blue. PlotColor turns such a value into a QColor.
constexpr TColor Grey = 0x808080;
constexpr TColor LightGrey = 0xC0C0C0;
constexpr TColor PureRed = 0x0000FF;

// Everything both plots share: geometry, output rules, fonts and the level axis.
struct Frame {
    // Held by reference, so the input has to outlive the Frame; both plot functions keep the Frame
    // as a local for that reason.
    const AnalyzerPlotInput &in;
    plotgeometry g;
    int width, height;
    bool styled;  // the colours of the settings: screen or export, not monochrome
    bool colour;  // not monochrome, any output
    bool printing;
    // Its initializer reads printing, and members are initialized in order of declaration, so it
    // has to stay below printing.
    int scale;
    QFont xFont, yFont;
    // Stays 0 for phase and for a unit without a conversion, so callers can add it to a trace
    // value without asking which quantity is shown.
    double levelMin = 0, levelMax = 0, offset = 0;
    QString unitCaption, unitText;
    // Default until ChooseLevels has run; LevelAxis, the curves and the markers all map through
    // it.
    PlotScale levels;

    Frame(const AnalyzerPlotInput &input, int w, int h)
        : in(input), g(PlotGeometry(w, h)), width(w), height(h),
          styled(!input.monochrome && input.output != PlotOutput::Printer), colour(!input.monochrome),
          printing(input.output == PlotOutput::Printer), scale(printing ? PrintFontScale(h) : 1)
    {
        const AnalyzerSettings &s = in.settings;
        xFont = PlotFont(s.xAxisFontName, s.xAxisFontStyle, s.xAxisFontSize, scale);
        yFont = PlotFont(s.yAxisFontName, s.yAxisFontStyle, s.yAxisFontSize, scale);
    }

    // For axes, grid and text: black on paper even when printing in colour, and black in
    // monochrome on any output.
    QColor Styled(TColor c) const { return styled ? PlotColor(c) : Black; }
    // For data, which keeps its own colour on a colour printout and turns black only in
    // monochrome. The alpha is dropped in that case, so the black is opaque.
    QColor Coloured(TColor c, int alpha = 255) const { return colour ? PlotColor(c, alpha) : Black; }
    // A curve (trace, overlay, limit line): on paper darkened where it would read fainter than the
    // grid, and never thinner than the grid outside the screen.
    QColor Curve(TColor c) const { return printing && colour ? PaperColor(PlotColor(c)) : Coloured(c); }
    int CurveWidth(int w) const
    {
        // The wider of the two grid pens is the reference, so a curve is compared with the heavier
        // axis whichever one that is.
        const int grid = std::max(in.settings.xAxisLineWidth, in.settings.yAxisLineWidth);
        return OutputCurveWidth(w, grid, in.output);
    }

    // The level range and unit texts; phase only for the narrowband plot.
    void ChooseLevels(bool phase)
    {
        // The starting point for a unit other than 1, 2 or 3: the range of the previous paint
        // stays and the unit texts remain empty.
        levelMin = in.previousLevelMin;
        levelMax = in.previousLevelMax;
        if (phase) {
            levelMin = in.phaseMin;
            levelMax = in.phaseMax;
            unitCaption = QStringLiteral("[deg]");
            unitText = QStringLiteral("deg");
        } else {
            switch (in.magnitudeUnit) {
            case 1:
            case 2:
                levelMin = in.levelMindB;
                levelMax = in.levelMaxdB;
                unitCaption = in.magnitudeUnit == 1 ? QStringLiteral("[dBV]") : QStringLiteral("[dBu]");
                unitText = in.magnitudeUnit == 1 ? QStringLiteral("dBV") : QStringLiteral("dBu");
                break;
            case 3:
                levelMin = in.levelMindBSpl;
                levelMax = in.levelMaxdBSpl;
                unitCaption = QStringLiteral("[dBSPL]");
                unitText = QStringLiteral("dBSPL");
                break;
            default:
                break;
            }
            // Only the live traces need this. The range limits, overlays and limit lines are used
            // as stored, without the offset.
            offset = LevelUnitOffset(in.magnitudeUnit, in.microphoneSensitivity, in.microphoneGain);
        }
        // Has to come after the range is chosen, since it fixes the mapping from level to pixel
        // row for the rest of the paint.
        levels = PlotScale::Between(levelMin, levelMax, g.height, false, true);
    }

    void Backgrounds(QPainter &frame, QPainter &plot) const
    {
        // White replaces both backgrounds on paper and in monochrome, because Styled turns axes
        // and text black there and they have to stay readable on any chosen background.
        frame.fillRect(QRect(0, 0, width, height), styled ? PlotColor(in.settings.frameColor) : White);
        plot.fillRect(QRect(0, 0, g.width, g.height), styled ? PlotColor(in.settings.backgroundColor) : White);
    }

    // Text with its top-left corner at the point.
    static void Label(QPainter &p, const QFont &font, const QColor &color, QPointF at, const QString &text)
    {
        // The rectangle is far larger than any label, so only its top-left corner matters and the
        // text is not shifted or wrapped.
        p.setFont(font);
        p.setPen(color);
        p.drawText(QRectF(at, QSizeF(100000, 100000)), Qt::AlignLeft | Qt::AlignTop | Qt::TextDontClip, text);
    }

    // Grid lines, labels, minor ticks on both sides and the rotated unit caption.
    void LevelAxis(QPainter &frame, QPainter &plot) const
    {
        const AnalyzerSettings &s = in.settings;
        const LevelDivisions div = LevelDivisionsOf(s.yAxisDivisionSteps);
        const double span = levelMax - levelMin;
        // A range of -100 to 0 with 10 major divisions gives a step of 10: eleven labels from -100
        // to 0, but grid lines only for the first ten values.
        const double step = span / div.major;
        const QPen pen = PlotPen(Styled(s.yAxisColor), s.yAxisLineWidth, s.yAxisLineStyle);
        const QColor text = Styled(s.yAxisFontColor);
        // A scale that cannot map, as from an unusable range, leaves out lines, labels and ticks;
        // the unit caption below is still drawn.
        if (levels.Usable()) {
            plot.setPen(pen);
            frame.setFont(yFont);
            const double em = yFont.pixelSize();
            const double labelLeft = g.left / 10;
            for (int i = 0; i <= div.major; ++i) {
                const double v = levelMin + i * step;
                const double y = levels.Map(v);
                // The topmost value, levelMax, gets a label but no line, as it lies on the edge
                // that FrameRectangle outlines.
                if (i < div.major) {
                    plot.setPen(pen);
                    plot.drawLine(QPointF(0, y), QPointF(g.width, y));
                }
                frame.setPen(text);
                // The zero-height rectangle with TextDontClip only anchors the text: right-aligned
                // at the plot's left edge, its top one font size above the grid line. g.top
                // converts from plot rows to picture rows.
                frame.drawText(QRectF(labelLeft, y + g.top - em, g.left - labelLeft, 0),
                               Qt::AlignRight | Qt::AlignTop | Qt::TextDontClip, StepAxisLabel(v, step, 1, 2, false));
            }
            plot.setPen(pen);
            // Minor ticks start at levelMin and stop one short of levelMax; with 10 major and 5
            // minor divisions there are 50, a fifth of a step apart. Those that fall on a major
            // value coincide with its grid line.
            const int ticks = div.major * div.minor;
            for (int t = 0; t < ticks; ++t) {
                const double y = levels.Map(levelMin + step / div.minor * t);
                plot.drawLine(QPointF(0, y), QPointF(g.left / 20.0, y));
                plot.drawLine(QPointF(g.width - g.left / 20, y), QPointF(g.width, y));
            }
        }
        // Reads upwards, centred on the picture's height, its letters right of x = left margin / 10.
        frame.save();
        frame.translate(g.left / 10, height / 2);
        frame.rotate(-90);
        frame.setFont(yFont);
        frame.setPen(text);
        frame.drawText(QRectF(-50000, 0, 100000, 0), Qt::AlignHCenter | Qt::AlignTop | Qt::TextDontClip,
                       unitCaption);
        // Undoes the shift and the rotation; without it everything drawn on this painter
        // afterwards would be turned as well.
        frame.restore();
    }

    void FrameRectangle(QPainter &frame) const
    {
        frame.setPen(PlotPen(Styled(in.settings.xAxisColor), 1, 0));
        frame.setBrush(Qt::NoBrush);
        // A one pixel outline just outside the plot area. With a left margin of 60 and a width of
        // 500 the plot covers columns 60 to 559 and the outline runs through 59 and 560, so it
        // hides no data.
        frame.drawRect(QRect(g.left - 1, g.top - 1, g.width + 1, g.height + 1));
    }

    static QString ReadoutNumber(double v)
    {
        // The picture ends in a space because callers append the unit directly. A value that is
        // infinite or not a number shows dashes and keeps that space.
        return std::isfinite(v) ? FormatPicture(v, u"#0.## ") : QStringLiteral("--- ");
    }

    static QString ReadoutFrequency(double f, bool above)
    {
        // The flag decides what exactly 1000 does: the narrowband read-out passes true and shows
        // it in Hz, the band read-out passes false and shows 1 KHz.
        const bool kilo = above ? f > 1000 : f >= 1000;
        return kilo ? FormatPicture(f / 1000, u"#0.## KHz ") : FormatPicture(f, u"#0.## Hz ");
    }

    bool HasTrace(std::span<const float> trace) const
    {
        // traceCount is the index of the last entry and not the number of entries, so the arrays
        // need at least traceCount + 1 elements. The strict comparison ensures this for callers
        // that read index traceCount.
        return in.traceCount > 0 && trace.size() > std::size_t(in.traceCount) &&
               in.traceX.size() > std::size_t(in.traceCount);
    }
};

// The frequency span is passed in, not computed from fMin and fMax, because on a logarithmic axis
// it is measured in decades and not in hertz.
AnalyzerPlotAxes FinishAxes(const Frame &f, double fMin, double fMax, double fSpan)
{
    AnalyzerPlotAxes axes;
    axes.frequencyAxisMin = fMin;
    axes.frequencyAxisMax = fMax;
    axes.frequencyAxisSpan = fSpan;
    axes.levelAxisMin = f.levelMin;
    axes.levelAxisMax = f.levelMax;
    axes.levelAxisSpan = f.levelMax - f.levelMin;
    return axes;
}

void FilledDot(QPainter &plot, QPointF centre, double radius, const QColor &color)
{
    // Leaves the painter without a pen and without a brush. The brush is cleared so that a later
    // drawRect is not filled; whoever draws lines next has to set a pen first.
    plot.setPen(Qt::NoPen);
    plot.setBrush(color);
    plot.drawEllipse(centre, radius, radius);
    plot.setBrush(Qt::NoBrush);
}

// --- narrowband -----------------------------------------------------------------------------------

QString LogLabel(double f)
{
    return FrequencyAxisLabel(f);
}

QString LinearLabel(double f, double step)
{
    return StepAxisLabel(f, step, 0, 2, true);
}

// Grid lines go to the plot painter, ticks and labels to the frame painter because they lie in the
// bottom margin. Plot x values therefore get g.left added on the frame side.
void FrequencyAxis(const Frame &f, QPainter &frame, QPainter &plot, const PlotScale &xs)
{
    const AnalyzerSettings &s = f.in.settings;
    const plotgeometry &g = f.g;
    const QPen pen = PlotPen(f.Styled(s.xAxisColor), s.xAxisLineWidth, s.xAxisLineStyle);
    const QColor text = f.Styled(s.xAxisFontColor);
    const double labelRow = g.top + g.height + g.top / 10;
    const double tickEnd = g.top + g.height + g.top / 10;
    const auto line = [&](double x) {
        plot.setPen(pen);
        plot.drawLine(QPointF(x, 0), QPointF(x, g.height));
    };
    const auto tick = [&](double x) {
        // Set for every tick, since the labels drawn in between leave the text colour in the same
        // painter.
        frame.setPen(pen);
        frame.drawLine(QPointF(g.left + x, g.top + g.height), QPointF(g.left + x, tickEnd));
    };
    const auto label = [&](double x, const QString &t) {
        // Starts a tenth of the left margin before the line, so a label sits roughly under its
        // line without its width being measured.
        Frame::Label(frame, f.xFont, text, QPointF(g.left + x - g.left / 10, labelRow), t);
    };
    if (xs.Usable()) {
        if (xs.log) {
            for (const LogGridLine &l : LogGridLines(f.in.frequencyMin, f.in.frequencyMax)) {
                const double x = xs.Map(l.value);
                line(x);
                // Decade lines carry a label and the lines between them only a tick, which keeps
                // the crowded upper part of each decade free of text.
                if (l.decade)
                    label(x, LogLabel(l.value));
                else
                    tick(x);
            }
            // The two ends are labelled separately, since the range need not start or end on a
            // decade.
            label(0, LogLabel(f.in.frequencyMin));
            label(g.width, LogLabel(f.in.frequencyMax));
        } else {
            // One tenth of the range, matching the ten divisions asked of LinearGridValues; the
            // label function takes it to suit its digits to the spacing.
            const double step = (f.in.frequencyMax - f.in.frequencyMin) / 10;
            for (double v : LinearGridValues(f.in.frequencyMin, f.in.frequencyMax, 10)) {
                const double x = xs.Map(v);
                line(x);
                tick(x);
                label(x, LinearLabel(v, step));
            }
        }
    }
    // Half a margin above the bottom edge, below the labels: on the label row itself it would
    // cover the middle label of a linear axis.
    frame.setFont(f.xFont);
    frame.setPen(text);
    frame.drawText(QRectF(0, f.height - g.top / 2, f.width, g.top / 2), Qt::AlignHCenter | Qt::AlignTop | Qt::TextDontClip,
                   QStringLiteral("[Hz]"));
}

void ZoomRectangle(const Frame &f, QPainter &plot)
{
    // The rectangle is kept in picture coordinates, so the margins are subtracted. A drag to the
    // left or upwards gives negative sizes: x1 = 300 and x2 = 200 with a margin of 60 start at 240
    // with width -100, and normalized() makes that 140 to 240.
    const zoomrect &r = f.in.zoomRect;
    const QRectF box = QRectF(r.x1 - f.g.left, r.y1 - f.g.top, r.x2 - r.x1, r.y2 - r.y1).normalized();
    // The fill's transparency follows the background colour as it always has: 12 on the default grey.
    const qint64 divisor = qint64(f.in.settings.backgroundColor) + 1;
    // Widened to 64 bits so that adding 1 cannot overflow, with a check for the value -1, which
    // would divide by zero. A white background gives 167772215 / 16777216 = 10, nearly
    // transparent; black gives 55 after the mask.
    const int alpha = divisor != 0 ? int((167772215LL / divisor) & 0xFF) : 0;
    plot.setPen(PlotPen(PlotColor(f.in.settings.xAxisColor), 1, 2));
    plot.setBrush(Qt::NoBrush);
    plot.drawRect(box);
    plot.fillRect(box, PlotColor(f.in.settings.chAColor, alpha));
}

void NarrowbandLimits(const Frame &f, QPainter &plot, const PlotScale &xs)
{
    if (!f.in.limits || f.in.limitMode == 0)
        return;
    const AnalyzerSettings &s = f.in.settings;
    TPolylines lines;
    for (const auto &limit : *f.in.limits) {
        if (!limit)
            continue;
        // Id 1 takes the upper line's colour and any other id the lower line's.
        const TColor own = limit->limitId == 1 ? s.upperLimitLineColor : s.lowerLimitLineColor;
        const int count = limit->PointCount();
        plot.setRenderHint(QPainter::Antialiasing, true);
        plot.setPen(PlotPen(f.Curve(own), f.CurveWidth(s.limitLineWidth), s.limitLineStyle));
        // The count is raised to at least 0 before the cast, as a negative number would become a
        // huge size. The offset is 0 because limit levels are already in the displayed unit.
        lines.Build(limit->frequencies, limit->levels, std::size_t(std::max(count, 0)), xs, f.levels, 0.0,
                    f.g.width);
        lines.Draw(plot);
        // Compared by address: only the line that is selected shows its points.
        if (limit.get() != f.in.selectedLimit)
            continue;
        for (int k = 0; k < count; ++k) {
            const QPointF at(xs.Map(limit->frequencies[std::size_t(k)]), f.levels.Map(limit->levels[std::size_t(k)]));
            // A point the scales cannot place gets no dot, but the points after it are still
            // drawn.
            if (!std::isfinite(at.x()) || !std::isfinite(at.y()))
                continue;
            // The selected point wins over the first one, which is grey to mark the start of the
            // line; the others take the line's colour.
            const TColor dot = k == limit->selectedPoint ? s.limitSelectionDotColor : k == 0 ? Grey : own;
            FilledDot(plot, at, f.in.limitDotRadius, PlotColor(dot));
        }
    }
}

void NarrowbandOverlays(const Frame &f, QPainter &plot, const PlotScale &xs)
{
    if (!f.in.overlays)
        return;
    TPolylines lines;
    TColumnSpans spans;
    const bool screen = f.in.output == PlotOutput::Screen;
    for (const auto &m : *f.in.overlays) {
        if (!m || m->pointCount <= 0)
            continue;
        // pointCount is the last index, as traceCount is for live traces, hence one more point
        // than its value.
        const std::size_t points = std::size_t(m->pointCount) + 1;
        plot.setRenderHint(QPainter::Antialiasing, true);
        if (m->visible1) {
            plot.setPen(PlotPen(f.Curve(m->color1), f.CurveWidth(m->lineWidth1), m->lineStyle1));
            // Stored curves are drawn with offset 0, so changing the microphone values or the unit
            // does not move them, unlike the live traces.
            DrawTrace(plot, lines, spans, screen, m->displayX, m->displayY1, points, xs, f.levels, 0.0, f.g.width);
        }
        if (m->visible2) {
            plot.setPen(PlotPen(f.Curve(m->color2), f.CurveWidth(m->lineWidth2), m->lineStyle2));
            DrawTrace(plot, lines, spans, screen, m->displayX, m->displayY2, points, xs, f.levels, 0.0, f.g.width);
        }
    }
}

}  // namespace

// What to add to a level in dBV to show it in the chosen unit. For unit 3 the 60 is 20
// log10(1000): a sensitivity of 50 and a gain of 0 give 60 - 33.98 + 93.98 = 120, as 1 V is then
// 20 Pa. A sensitivity that is zero, negative or not finite yields 0, because its logarithm would
// spoil every level.
double LevelUnitOffset(int magnitudeUnit, double microphoneSensitivity, double microphoneGain)
{
    if (magnitudeUnit == 2)
        return DbuOffset;
    if (magnitudeUnit == 3 && microphoneSensitivity > 0 && std::isfinite(microphoneSensitivity) &&
        std::isfinite(microphoneGain)) {
        // p = 10^(v / 20) x 1000 / 10^(gain / 20) / sensitivity Pa; 20 log10(p / 20 uPa).
        return 60.0 - microphoneGain - 20.0 * std::log10(microphoneSensitivity) - 20.0 * std::log10(0.00002);
    }
    return 0.0;
}

// Draws from back to front: background, zoom rectangle, axes, overlays, limit lines, live traces,
// cursor and finally the outline. Both painters are saved first and restored at the end, so an
// early return added in between would leave the caller's painters changed.
AnalyzerPlotAxes PaintSpectrumPlot(QPainter &frame, QPainter &plot, int width, int height, const AnalyzerPlotInput &in)
{
    frame.save();
    plot.save();
    plot.setRenderHint(QPainter::Antialiasing, false);
    frame.setRenderHint(QPainter::Antialiasing, false);
    Frame f(in, width, height);
    const AnalyzerSettings &s = in.settings;
    const bool phase = s.plotMode != 0;
    f.ChooseLevels(phase);
    const PlotScale xs = PlotScale::Between(in.frequencyMin, in.frequencyMax, f.g.width, in.frequencyAxisLog);

    f.Backgrounds(frame, plot);
    // The rubber band belongs to the screen only and never reaches a printout or an export. It is
    // painted before the grid so that it does not tint the curves.
    if (in.output == PlotOutput::Screen && in.zoomMode)
        ZoomRectangle(f, plot);
    FrequencyAxis(f, frame, plot, xs);
    f.LevelAxis(frame, plot);
    NarrowbandOverlays(f, plot, xs);
    NarrowbandLimits(f, plot, xs);

    const int mode = in.channelsMode;
    const bool drawA = mode == 1 || mode >= 3;
    const bool drawB = mode == 2 || mode >= 3;
    TPolylines lines;
    TColumnSpans spans;
    const bool screen = in.output == PlotOutput::Screen;
    // A negative traceCount still yields a harmless size here; HasTrace then keeps the traces from
    // being drawn.
    const std::size_t points = std::size_t(std::max(in.traceCount, 0)) + 1;
    if (drawA && f.HasTrace(in.traceA)) {
        plot.setRenderHint(QPainter::Antialiasing, true);
        plot.setPen(PlotPen(f.Curve(s.chAColor), f.CurveWidth(s.chALineWidth), s.chALineStyle));
        DrawTrace(plot, lines, spans, screen, in.traceX, in.traceA, points, xs, f.levels, f.offset, f.g.width);
    }
    if (drawB && f.HasTrace(in.traceB)) {
        plot.setRenderHint(QPainter::Antialiasing, true);
        plot.setPen(PlotPen(f.Curve(s.chBColor), f.CurveWidth(s.chBLineWidth), s.chBLineStyle));
        DrawTrace(plot, lines, spans, screen, in.traceX, in.traceB, points, xs, f.levels, f.offset, f.g.width);
    }

    AnalyzerPlotAxes axes = FinishAxes(f, in.frequencyMin, in.frequencyMax, xs.span);
    if (!s.cursorMode) {
        // Clears the text when the cursor is off. With the cursor on but no usable trace, neither
        // branch runs and the read-out stays as FinishAxes returned it.
        axes.readout = QString();
    } else if (in.traceCount > 0 && in.cursorIndex >= 0 && in.cursorIndex <= in.traceCount &&
               f.HasTrace(in.traceA) && f.HasTrace(in.traceB)) {
        // Both traces had to be present above, even when one channel is shown, because both are
        // read here before the channel mode is looked at. Index traceCount itself is valid.
        const std::size_t i = std::size_t(in.cursorIndex);
        const double freq = in.traceX[i];
        const double a = in.traceA[i] + f.offset;
        const double b = in.traceB[i] + f.offset;
        QString text = QStringLiteral("Freq: ") + Frame::ReadoutFrequency(freq, true) + u' ';
        const bool showA = mode == 1 || mode == 3;
        const bool showB = mode == 2 || mode == 3;
        if (showA)
            text += QStringLiteral("Ch A: ") + Frame::ReadoutNumber(a) + f.unitText + u' ';
        if (showB)
            text += QStringLiteral("Ch B: ") + Frame::ReadoutNumber(b) + f.unitText;
        axes.readout = text;
        const double x = xs.Map(freq);
        if (std::isfinite(x)) {
            // The vertical line is drawn without smoothing to stay sharp, the round markers with
            // it.
            plot.setRenderHint(QPainter::Antialiasing, false);
            plot.setPen(PlotPen(PlotColor(s.cursorColor), s.cursorLineWidth, s.cursorLineStyle));
            plot.drawLine(QPointF(x, 0), QPointF(x, f.g.height));
            plot.setRenderHint(QPainter::Antialiasing, true);
            const auto marker = [&](double v, TColor c) {
                const double y = f.levels.Map(v);
                if (std::isfinite(y))
                    FilledDot(plot, QPointF(x, y), 5, PlotColor(c, 64));
            };
            if (showA)
                marker(a, s.chAColor);
            if (showB)
                marker(b, s.chBColor);
        }
    }
    f.FrameRectangle(frame);
    plot.restore();
    frame.restore();
    return axes;
}

// --- fractional-octave bands --------------------------------------------------------------------

namespace {

int LabelInterval(int octaveResolution)
{
    // The number of slots from one label to the next: resolution 2 labels slots 0, 6, 12 and so
    // on. Finer bands need wider gaps, and a resolution outside 0 to 4 takes the nearest entry
    // instead of reading past the table.
    static constexpr int Intervals[5] = {1, 2, 6, 12, 24};
    return Intervals[std::clamp(octaveResolution, 0, 4)];
}

QString BandLabel(double f)
{
    return f >= 1000 ? FormatPicture(f / 1000, u"#0.#K") : FormatPicture(f, u"#0.#");
}

// The bar of one channel in slot n: the whole slot less a pixel each side, or its left (first) or
// right (second) half when the slot holds two.
QRectF BarRect(double x0, double w, double y, double plotHeight, bool two, bool second)
{
    // A level above the range is cut at the top edge. One below it clamps to plotHeight and gives
    // a height of -1, which GradientBar rejects. In a slot 20 wide holding two bars, they start at
    // 1 and 11 and are 8 wide.
    const double top = std::clamp(y, 0.0, plotHeight);
    const double height = plotHeight - top - 1;
    if (!two)
        return QRectF(x0 + 1, top, w - 2, height);
    return QRectF(second ? x0 + w / 2 + 1 : x0 + 1, top, w / 2 - 2, height);
}

void GradientBar(QPainter &plot, const QRectF &r, const QColor &fill, const QPen &outline)
{
    // Besides levels below the range this drops bars too narrow to show: a slot of 2 pixels or
    // less, or 4 when two channels share it.
    if (!(r.width() > 0) || !(r.height() > 0))
        return;
    QLinearGradient gradient(r.topLeft(), r.topRight());
    gradient.setColorAt(0, QColor(255, 255, 255, 200));
    gradient.setColorAt(1, fill);
    plot.fillRect(r, gradient);
    plot.setPen(outline);
    plot.setBrush(Qt::NoBrush);
    plot.drawRect(r);
}

// One series of band levels: bars or a staircase (no riser in front of the first band, nor across
// a band without a level).
void Bands(const Frame &f, QPainter &plot, std::span<const float> levels, std::size_t count, double offset,
           double w, bool two, bool second, const QPen &pen, const QColor &fill)
{
    const bool bars = f.in.settings.rtaBandsStyle != 0;
    double previous = std::nan("");
    // Both bounds are needed, as a stored series may be shorter than the number of slots.
    for (std::size_t n = 0; n < count && n < levels.size(); ++n) {
        const double y = f.levels.Map(double(levels[n]) + offset);
        if (!std::isfinite(y)) {
            // Forgetting the last level breaks the staircase here, so the next valid band starts
            // without a riser.
            previous = std::nan("");
            continue;
        }
        const double x0 = double(n) * w;
        if (bars) {
            GradientBar(plot, BarRect(x0, w, y, f.g.height, two, second), fill, pen);
        } else {
            plot.setPen(pen);
            plot.drawLine(QPointF(x0, y), QPointF(x0 + w, y));
            if (std::isfinite(previous))
                plot.drawLine(QPointF(x0, previous), QPointF(x0, y));
        }
        previous = y;
    }
}

}  // namespace

AnalyzerPlotAxes PaintRtaPlot(QPainter &frame, QPainter &plot, int width, int height, const AnalyzerPlotInput &in)
{
    frame.save();
    plot.save();
    plot.setRenderHint(QPainter::Antialiasing, false);
    frame.setRenderHint(QPainter::Antialiasing, false);
    Frame f(in, width, height);
    const AnalyzerSettings &s = in.settings;
    const plotgeometry &g = f.g;
    f.ChooseLevels(false);

    // The same band list the computation forms its levels on, so slot n is trace entry n.
    const RtaBandList list = BuildRtaBands(in.sampleRate, s.fftSize, s.octaveResolution);
    const int slotCount = int(list.bands.size());
    const double w = slotCount > 0 ? double(g.width) / slotCount : 0.0;
    // These only go into the returned axes. What is drawn depends on the slots, which are equally
    // wide whatever their frequencies.
    const double fMin = 16.0, fMax = in.sampleRate / 2;

    f.Backgrounds(frame, plot);
    f.FrameRectangle(frame);

    // Band labels with their grid line through the slot centre; each label centred under the band
    // it names.
    const QPen xPen = PlotPen(f.Styled(s.xAxisColor), s.xAxisLineWidth, s.xAxisLineStyle);
    const QColor xText = f.Styled(s.xAxisFontColor);
    const double labelRow = g.top + g.height + g.top / 10;
    frame.setFont(f.xFont);
    frame.setPen(xText);
    for (int v = 0; v < slotCount; v += LabelInterval(s.octaveResolution)) {
        // Slot v runs from v * w to (v + 1) * w, so half a slot is added for its centre. The text
        // rectangle is 1000 wide around that point, which centres the label under the band.
        const double x = (v + 0.5) * w;
        plot.setPen(xPen);
        plot.drawLine(QPointF(x, 0), QPointF(x, g.height));
        frame.drawText(QRectF(g.left + x - 500, labelRow, 1000, 0),
                       Qt::AlignHCenter | Qt::AlignTop | Qt::TextDontClip, BandLabel(list.bands[std::size_t(v)].centre));
    }
    frame.setFont(f.xFont);
    frame.setPen(xText);
    frame.drawText(QRectF(0, height - g.top / 2, width, g.top / 2), Qt::AlignHCenter | Qt::AlignTop | Qt::TextDontClip,
                   QStringLiteral("[Hz]"));
    f.LevelAxis(frame, plot);

    // Overlays that were stored with this band layout.
    if (in.overlays && slotCount > 0) {
        for (const auto &m : *in.overlays) {
            // pointCount + 1 is the number of stored bands. An overlay taken at another
            // resolution, or a narrowband one, differs from slotCount as a rule and is left out,
            // since its entries would land on the wrong bands.
            if (!m || m->pointCount + 1 != slotCount)
                continue;
            // The slot is halved only if both curves of this overlay are visible; a single one
            // takes the full width.
            const bool two = m->visible1 && m->visible2;
            const std::size_t points = std::size_t(slotCount);
            if (m->visible1)
                Bands(f, plot, m->displayY1, points, 0.0, w, two, false,
                      PlotPen(f.Coloured(m->color1), m->lineWidth1, m->lineStyle1),
                      f.colour ? PlotColor(m->color1, 200) : PlotColor(LightGrey));
            if (m->visible2)
                Bands(f, plot, m->displayY2, points, 0.0, w, two, true,
                      PlotPen(f.Coloured(m->color2), m->lineWidth2, m->lineStyle2),
                      f.colour ? PlotColor(m->color2, 200) : PlotColor(LightGrey));
        }
    }

    // Limit lines: point k is one slot wide at band position frequencies[k].
    if (in.limits && in.limitMode != 0 && slotCount > 0) {
        for (const auto &limit : *in.limits) {
            if (!limit)
                continue;
            const TColor own = limit->limitId == 1 ? s.upperLimitLineColor : s.lowerLimitLineColor;
            plot.setRenderHint(QPainter::Antialiasing, true);
            plot.setPen(PlotPen(f.Curve(own), f.CurveWidth(s.limitLineWidth), s.limitLineStyle));
            const int count = limit->PointCount();
            for (int k = 0; k < count; ++k) {
                // The value is a slot position, not hertz: 3 with slots 20 pixels wide draws a
                // level from x = 60 to 80.
                const double x = double(limit->frequencies[std::size_t(k)]) * w;
                const double y = f.levels.Map(limit->levels[std::size_t(k)]);
                if (std::isfinite(x) && std::isfinite(y))
                    plot.drawLine(QPointF(x, y), QPointF(x + w, y));
            }
            if (limit.get() != in.selectedLimit)
                continue;
            const double r = in.limitDotRadius;
            plot.setRenderHint(QPainter::Antialiasing, false);
            for (int k = 0; k < count; ++k) {
                const double x = double(limit->frequencies[std::size_t(k)]) * w;
                const double y = f.levels.Map(limit->levels[std::size_t(k)]);
                if (!std::isfinite(x) || !std::isfinite(y))
                    continue;
                const QColor dot = PlotColor(k == limit->selectedPoint ? PureRed : Grey);
                // A square at each end of the step, both belonging to the same point, so both take
                // the selection colour together.
                plot.fillRect(QRectF(x - r, y - r, 2 * r, 2 * r), dot);
                plot.fillRect(QRectF(x + w - r, y - r, 2 * r, 2 * r), dot);
            }
        }
    }

    // Live bands, when they belong to this band layout.
    const int mode = in.channelsMode;
    // After a change of resolution the old trace no longer fits the new slots; nothing is drawn
    // from it until the counts agree. Both channels must be present even if one is shown, as the
    // cursor code below relies on this.
    const bool live = slotCount > 0 && in.traceCount + 1 == slotCount && f.HasTrace(in.traceA) && f.HasTrace(in.traceB);
    const bool two = mode == 3;
    plot.setRenderHint(QPainter::Antialiasing, false);
    // In monochrome channel A is filled in grey and channel B in light grey, which keeps them
    // apart without colour.
    if (live && (mode == 1 || mode >= 3))
        Bands(f, plot, in.traceA, std::size_t(slotCount), f.offset, w, two, false,
              PlotPen(f.Coloured(s.chAColor), s.chALineWidth, s.chALineStyle),
              f.colour ? PlotColor(s.chAColor, 200) : PlotColor(Grey));
    if (live && (mode == 2 || mode == 3))
        Bands(f, plot, in.traceB, std::size_t(slotCount), f.offset, w, two, true,
              PlotPen(f.Coloured(s.chBColor), s.chBLineWidth, s.chBLineStyle),
              f.colour ? PlotColor(s.chBColor, 200) : PlotColor(LightGrey));

    // The span is in decades: at a sample rate of 48000 it is log10(24000) - log10(16) = 3.18. The
    // test keeps a zero sample rate away from the logarithm.
    AnalyzerPlotAxes axes = FinishAxes(f, fMin, fMax, fMax > 0 ? std::log10(fMax) - std::log10(fMin) : 0.0);
    // Reported so that code placing a cursor or limit points can use the same slots as this
    // picture.
    axes.displayBandCount = slotCount;
    if (!s.cursorMode) {
        axes.readout = QString();
    } else if (live && in.cursorIndex >= 0 && in.cursorIndex <= in.traceCount) {
        // The trace index is also the slot number, and live guarantees that list.bands has an
        // entry for it.
        const std::size_t i = std::size_t(in.cursorIndex);
        const double x0 = double(i) * w;
        QString text = Frame::ReadoutFrequency(list.bands[i].centre, false) + u' ';
        const QPen pen = PlotPen(f.Coloured(s.cursorColor), s.cursorLineWidth, s.cursorLineStyle);
        const QColor fill = f.colour ? PlotColor(s.cursorColor, 200) : PlotColor(Grey);
        const auto highlight = [&](double v, bool second) {
            const double y = f.levels.Map(v);
            if (!std::isfinite(y))
                return;
            const QRectF bar = BarRect(x0, w, y, g.height, two, second);
            if (s.rtaBandsStyle != 0) {
                GradientBar(plot, bar, fill, pen);
            } else {
                plot.setPen(pen);
                plot.drawRect(QRectF(bar.left(), bar.top(), w - 2, bar.height()));
            }
        };
        if (mode == 1 || mode >= 3) {
            const double a = in.traceA[i] + f.offset;
            text += QStringLiteral("Ch A:") + Frame::ReadoutNumber(a) + f.unitText + u' ';
            highlight(a, false);
        }
        if (mode >= 2) {
            const double b = in.traceB[i] + f.offset;
            text += QStringLiteral("Ch B:") + Frame::ReadoutNumber(b) + f.unitText;
            highlight(b, true);
        }
        axes.readout = text;
    }
    plot.restore();
    frame.restore();
    return axes;
}

AnalyzerPlotAxes PaintAnalyzerPlot(QPainter &frame, QPainter &plot, int width, int height, const AnalyzerPlotInput &in)
{
    if (in.subkind == 1)
        return PaintSpectrumPlot(frame, plot, width, height, in);
    if (in.subkind == 2)
        return PaintRtaPlot(frame, plot, width, height, in);
    // Any other subkind paints nothing at all, not even a background, and returns default axes.
    return {};
}
