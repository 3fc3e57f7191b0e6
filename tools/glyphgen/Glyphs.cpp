/*
 * Paints the program's icon pictures with QPainter and returns them by number as RGB images whose
 * clear areas are fuchsia. DrawGlyph maps an id to a picture; Render paints it on a transparent 32
 * or 16 pixel canvas through DrawLarge or DrawSmall and hands it to Flatten, and grey twins then
 * pass through Disabled, which relies on the key colour Flatten wrote. Pictures are stacks of
 * helper shapes in pixel coordinates with y growing downward, so the order of calls decides what
 * covers what. Helpers leave their pen and brush set on the painter, so direct painter calls must
 * set what they need first.
 */
#include "tools/glyphgen/Glyphs.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QtMath>

#include <algorithm>
#include <cmath>
#include <functional>

namespace {

// A colour family: highlight at the top of a gradient, body colour, and the darker outline.
struct Tone {
    // Shape uses all three colours, with light at the top edge of the shape and fill at its bottom
    // edge. Several pictures also take fill or line alone for flat areas and strokes, so changing
    // a tone alters those too.
    QColor light, fill, line;
};

const Tone kBlue{QColor(0xc4, 0xe0, 0xfc), QColor(0x3a, 0x82, 0xdc), QColor(0x17, 0x45, 0x85)};
const Tone kGreen{QColor(0xbf, 0xee, 0xb0), QColor(0x38, 0xa6, 0x41), QColor(0x17, 0x5e, 0x1d)};
const Tone kRed{QColor(0xfc, 0xbc, 0xb4), QColor(0xda, 0x3c, 0x32), QColor(0x82, 0x17, 0x11)};
const Tone kOrange{QColor(0xfe, 0xe4, 0xb0), QColor(0xef, 0x98, 0x28), QColor(0x8c, 0x50, 0x05)};
const Tone kYellow{QColor(0xff, 0xf3, 0xc0), QColor(0xf3, 0xc2, 0x3c), QColor(0x93, 0x6c, 0x0a)};
const Tone kSteel{QColor(0xff, 0xff, 0xff), QColor(0xd3, 0xd9, 0xe1), QColor(0x47, 0x52, 0x5f)};
const Tone kPaper{QColor(0xff, 0xff, 0xff), QColor(0xee, 0xf1, 0xf5), QColor(0x54, 0x5f, 0x6c)};
// Here the line colour is lighter than the fill (red 0x2e against 0x16), unlike the other tones,
// which leaves a visible rim around an almost black screen.
const Tone kScreen{QColor(0x3c, 0x4c, 0x5e), QColor(0x16, 0x1e, 0x28), QColor(0x2e, 0x38, 0x44)};
const Tone kWood{QColor(0xfb, 0xe8, 0xc8), QColor(0xe4, 0xc2, 0x88), QColor(0x7a, 0x5a, 0x2a)};
const Tone kDark{QColor(0x7a, 0x86, 0x94), QColor(0x3a, 0x43, 0x4e), QColor(0x1d, 0x23, 0x2a)};

// The bright cyan and yellow are drawn on dark screens, the deeper blue and orange on the pale
// chart cards.
const QColor kTraceCyan(0x35, 0xe0, 0xf0);
const QColor kTraceYellow(0xf5, 0xd8, 0x40);
const QColor kTraceBlue(0x1f, 0x6f, 0xd0);
const QColor kTraceOrange(0xe8, 0x78, 0x10);
const QColor kLimitRed(0xd8, 0x26, 0x1c);
const QColor kGridLine(0xc4, 0xcc, 0xd6);

// Comparisons with this value cover all 32 bits, so the alpha byte has to be ff: qRgb and
// QImage::pixel on an RGB888 image both give opaque values.
constexpr QRgb kFuchsia = 0xffff00ff;

// The gradient runs in the painter's logical coordinates from the top to the bottom of r, so in a
// rotated or scaled picture it turns and scales with the shape.
QBrush Gradient(const QRectF &r, const Tone &t)
{
    QLinearGradient g(r.topLeft(), r.bottomLeft());
    g.setColorAt(0.0, t.light);
    g.setColorAt(1.0, t.fill);
    return g;
}

// Round caps extend a stroke by half its width past each end point; a 2 wide line from x 21 to 27
// covers about 20 to 28.
QPen Outline(const QColor &c, qreal w)
{
    return QPen(c, w, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
}

// The pen is centred on the path, so half of w falls outside it. Many shapes therefore sit on half
// coordinates: an edge at x 3.5 with a 1.0 wide pen fills exactly the pixel column from 3 to 4
// instead of blurring over two.
void Shape(QPainter &p, const QPainterPath &path, const Tone &t, qreal w)
{
    p.setPen(Outline(t.line, w));
    p.setBrush(Gradient(path.boundingRect(), t));
    p.drawPath(path);
}

void Poly(QPainter &p, const QPolygonF &poly, const Tone &t, qreal w)
{
    QPainterPath path;
    path.addPolygon(poly);
    // addPolygon leaves the subpath open unless the last point repeats the first, so without this
    // the outline would miss its final edge.
    path.closeSubpath();
    Shape(p, path, t, w);
}

void Box(QPainter &p, const QRectF &r, qreal radius, const Tone &t, qreal w)
{
    QPainterPath path;
    path.addRoundedRect(r, radius, radius);
    Shape(p, path, t, w);
}

void Disc(QPainter &p, const QPointF &c, qreal r, const Tone &t, qreal w)
{
    QPainterPath path;
    path.addEllipse(c, r, r);
    Shape(p, path, t, w);
}

void Line(QPainter &p, const QPointF &a, const QPointF &b, const QColor &c, qreal w)
{
    p.setPen(Outline(c, w));
    p.drawLine(a, b);
}

// The brush is cleared because a filled shape drawn earlier leaves its gradient set on the
// painter.
void Trace(QPainter &p, const QPolygonF &pts, const QColor &c, qreal w)
{
    p.setPen(Outline(c, w));
    p.setBrush(Qt::NoBrush);
    p.drawPolyline(pts);
}

// Samples y at steps + 1 evenly spaced points, both ends included. The function receives the
// fraction t from 0 to 1, not the x coordinate, and returns a y in pixels. steps must be above
// zero, since it is the divisor.
QPolygonF Curve(qreal x0, qreal x1, int steps, const std::function<qreal(qreal)> &y)
{
    QPolygonF pts;
    for (int i = 0; i <= steps; ++i) {
        const qreal t = qreal(i) / steps;
        pts << QPointF(x0 + (x1 - x0) * t, y(t));
    }
    return pts;
}

// Arrow pointing along +x from the origin, length len, shaft width sw, head width hw, head length hl.
QPolygonF ArrowShape(qreal len, qreal sw, qreal hw, qreal hl)
{
    // Seven points run along the upper side to the tip at (len, 0) and back along the lower side.
    // hl has to stay below len, or the shaft would run backwards from the origin.
    return QPolygonF({{0, -sw / 2}, {len - hl, -sw / 2}, {len - hl, -hw / 2}, {len, 0},
                      {len - hl, hw / 2}, {len - hl, sw / 2}, {0, sw / 2}});
}

void Arrow(QPainter &p, const QPointF &from, qreal angleDeg, qreal len, qreal sw, qreal hw,
           qreal hl, const Tone &t, qreal w)
{
    // Positive angles turn clockwise because y points down, so -90 aims up and 90 aims down. From
    // (16, 21) at -90 with length 19 the tip lands at (16, 2). The save and restore pair keeps the
    // moved axes from affecting later shapes.
    p.save();
    p.translate(from);
    p.rotate(angleDeg);
    Poly(p, ArrowShape(len, sw, hw, hl), t, w);
    p.restore();
}

QPainterPath GearPath(const QPointF &c, qreal outer, qreal inner, int teeth, qreal hole)
{
    QPolygonF poly;
    // Each tooth owns one step of the circle. With 8 teeth a step is 45 degrees: the tip spans
    // 0.34 of it (15.3 degrees), the root 0.60 (27 degrees), and the remaining 18 degrees form the
    // valley before the next tooth.
    const qreal step = 2 * M_PI / teeth;
    for (int i = 0; i < teeth; ++i) {
        const qreal a = i * step;
        // The four points go up one flank, across the tip and down the other flank. The straight
        // edge from the last point to the next tooth's first point is the valley floor.
        const qreal pts[4][2] = {{a - step * 0.30, inner}, {a - step * 0.17, outer},
                                 {a + step * 0.17, outer}, {a + step * 0.30, inner}};
        for (const auto &q : pts)
            poly << c + QPointF(std::cos(q[0]) * q[1], std::sin(q[0]) * q[1]);
    }
    QPainterPath path;
    path.addPolygon(poly);
    path.closeSubpath();
    path.addEllipse(c, hole, hole);
    // With the odd-even rule the inner circle counts as outside, so the fill leaves a real hole
    // where whatever lies beneath shows through.
    path.setFillRule(Qt::OddEvenFill);
    return path;
}

// ---- shared large parts ------------------------------------------------------------------------

// A white chart card with a faint grid and two axes; the plot area is x 7..27, y 8..23.
void ChartCard(QPainter &p, const QRectF &r = QRectF(3.5, 5.5, 25, 21))
{
    // Everything is placed relative to r, so smaller cards get fewer grid lines. The default card
    // has vertical lines at x 12.5, 17.5 and 22.5; the 21 wide cards in GraphCards have two each.
    Box(p, r, 2.5, kPaper, 1.0);
    p.setPen(QPen(kGridLine, 0.8));
    for (qreal x = r.left() + 9; x < r.right() - 2; x += 5)
        p.drawLine(QPointF(x, r.top() + 3), QPointF(x, r.bottom() - 3));
    for (qreal y = r.top() + 6; y < r.bottom() - 3; y += 5)
        p.drawLine(QPointF(r.left() + 4, y), QPointF(r.right() - 2.5, y));
    // The axes come after the grid so that they cover the ends of the faint lines.
    Line(p, QPointF(r.left() + 4, r.top() + 3), QPointF(r.left() + 4, r.bottom() - 3),
         kSteel.line, 1.2);
    Line(p, QPointF(r.left() + 4, r.bottom() - 3), QPointF(r.right() - 2.5, r.bottom() - 3),
         kSteel.line, 1.2);
}

// A monitor with a dark screen; the screen spans x 6..26, y 8..21.
void Monitor(QPainter &p)
{
    // The foot is painted first, and the case, which reaches down to y 25.5, then hides its upper
    // edge at y 25.
    Poly(p, QPolygonF({{12, 25}, {20, 25}, {22.5, 28.5}, {9.5, 28.5}}), kSteel, 1.0);
    Box(p, QRectF(2.5, 4.5, 27, 21), 3, kSteel, 1.2);
    QPainterPath screen;
    screen.addRoundedRect(QRectF(5.5, 7.5, 21, 15), 1.5, 1.5);
    p.setPen(Outline(kScreen.line, 1.0));
    p.setBrush(Gradient(screen.boundingRect(), kScreen));
    p.drawPath(screen);
    // The alpha of 110 lets the screen gradient show through, which keeps the grid fainter than
    // any trace laid over it.
    p.setPen(QPen(QColor(0x5a, 0x6c, 0x80, 110), 0.7));
    for (qreal x = 10.5; x < 26; x += 4)
        p.drawLine(QPointF(x, 8.5), QPointF(x, 21.5));
    for (qreal y = 11.5; y < 22; y += 4)
        p.drawLine(QPointF(6.5, y), QPointF(25.5, y));
}

// A sheet with a folded corner, drawn in r.
void Sheet(QPainter &p, const QRectF &r, qreal fold, qreal w)
{
    QPainterPath path;
    path.moveTo(r.topLeft());
    // The top right corner is cut off diagonally here. The separate ear triangle below shares that
    // diagonal and fills the inner side of the cut as the turned-over paper.
    path.lineTo(r.right() - fold, r.top());
    path.lineTo(r.right(), r.top() + fold);
    path.lineTo(r.bottomRight());
    path.lineTo(r.bottomLeft());
    path.closeSubpath();
    Shape(p, path, kPaper, w);
    QPainterPath ear;
    ear.moveTo(r.right() - fold, r.top());
    ear.lineTo(r.right() - fold, r.top() + fold);
    ear.lineTo(r.right(), r.top() + fold);
    ear.closeSubpath();
    p.setPen(Outline(kPaper.line, w));
    p.setBrush(kSteel.fill);
    p.drawPath(ear);
}

void TextLines(QPainter &p, qreal x0, qreal x1, qreal y0, qreal dy, int n, qreal w)
{
    for (int i = 0; i < n; ++i) {
        // Each third line ends 35 percent early, like the last line of a paragraph. Between x 10
        // and 22 the line with index 2 stops at 22 - 4.2 = 17.8.
        const qreal shorten = (i % 3 == 2) ? (x1 - x0) * 0.35 : 0;
        Line(p, QPointF(x0, y0 + i * dy), QPointF(x1 - shorten, y0 + i * dy), QColor(0x8a, 0x96, 0xa4), w);
    }
}

// The point at is the middle of the upright left edge, not the centre. The width is 0.88 of the
// height, close to an equilateral triangle: with h 21 from x 9.5 the tip is near x 28.
void PlayTriangle(QPainter &p, const QPointF &at, qreal h, const Tone &t, qreal w)
{
    Poly(p, QPolygonF({at + QPointF(0, -h / 2), at + QPointF(h * 0.88, 0), at + QPointF(0, h / 2)}), t, w);
}

void PlusSign(QPainter &p, const QPointF &c, qreal r, const QColor &col, qreal w)
{
    Line(p, c + QPointF(-r, 0), c + QPointF(r, 0), col, w);
    Line(p, c + QPointF(0, -r), c + QPointF(0, r), col, w);
}

void Magnifier(QPainter &p, bool plus)
{
    QPainterPath handle;
    handle.moveTo(18.5, 18.5);
    handle.lineTo(27, 27);
    // The wide dark stroke under a narrower orange one acts as the handle's outline. Both come
    // before the lens, which covers the end of the dark stroke that starts inside its rim.
    p.setPen(QPen(kDark.line, 6.0, Qt::SolidLine, Qt::RoundCap));
    p.drawPath(handle);
    p.setPen(QPen(kOrange.fill, 3.6, Qt::SolidLine, Qt::RoundCap));
    // A fresh path is needed because moveTo on the old one would keep the longer first segment and
    // paint it orange as well.
    handle = QPainterPath();
    handle.moveTo(20, 20);
    handle.lineTo(26.6, 26.6);
    p.drawPath(handle);
    // The gradient centre lies up and left of the lens centre at (13, 13), so the bright spot
    // looks like a reflection.
    QRadialGradient glass(QPointF(11, 10), 11);
    glass.setColorAt(0, QColor(0xff, 0xff, 0xff));
    glass.setColorAt(1, QColor(0xb0, 0xd6, 0xf6));
    p.setPen(Outline(kSteel.line, 2.2));
    p.setBrush(glass);
    p.drawEllipse(QPointF(13, 13), 9, 9);
    Line(p, QPointF(8.5, 13), QPointF(17.5, 13), kBlue.line, 2.4);
    if (plus)
        Line(p, QPointF(13, 8.5), QPointF(13, 17.5), kBlue.line, 2.4);
}

void Speaker(QPainter &p, qreal dx, qreal scale)
{
    p.save();
    p.translate(dx, 0);
    // The three calls scale about the canvas centre (16, 16) and not about the top left corner.
    // The painter applies the last one first to each point: with dx -3 and scale 0.85 the front
    // edge at x 22.5 moves to 16 + 6.5 * 0.85 - 3, about 18.5. Pen widths shrink by the same
    // factor.
    p.translate(16, 16);
    p.scale(scale, scale);
    p.translate(-16, -16);
    Box(p, QRectF(3.5, 11.5, 6, 9), 1, kDark, 1.0);
    Poly(p, QPolygonF({{9.5, 12.5}, {20, 4.5}, {22.5, 4.5}, {22.5, 27.5}, {20, 27.5}, {9.5, 19.5}}), kBlue, 1.2);
    Line(p, QPointF(20, 5.5), QPointF(20, 26.5), kBlue.line, 1.0);
    p.restore();
}

void Microphone(QPainter &p, qreal cx)
{
    p.setPen(Outline(kSteel.line, 1.8));
    p.setBrush(Qt::NoBrush);
    QPainterPath holder;
    holder.moveTo(cx - 7, 13);
    holder.cubicTo(cx - 7, 22, cx + 7, 22, cx + 7, 13);
    p.drawPath(holder);
    Line(p, QPointF(cx, 20.5), QPointF(cx, 26), kSteel.line, 1.8);
    Box(p, QRectF(cx - 6, 25.5, 12, 3), 1.5, kSteel, 1.0);
    QPainterPath capsule;
    capsule.addRoundedRect(QRectF(cx - 4.5, 3.5, 9, 15), 4.5, 4.5);
    // The shading runs sideways, dark to light to dark, so that the capsule looks round; the
    // vertical gradient in Shape would make it look flat.
    QLinearGradient g(QPointF(cx - 4.5, 0), QPointF(cx + 4.5, 0));
    g.setColorAt(0, QColor(0x8c, 0x98, 0xa6));
    g.setColorAt(0.4, QColor(0xf4, 0xf6, 0xf9));
    g.setColorAt(1, QColor(0x6c, 0x78, 0x86));
    p.setPen(Outline(kDark.line, 1.2));
    p.setBrush(g);
    p.drawPath(capsule);
    for (qreal y = 6.5; y < 12; y += 2)
        Line(p, QPointF(cx - 3, y), QPointF(cx + 3, y), QColor(0x4a, 0x55, 0x62), 0.8);
}

// A tray (open box) at the bottom, used by import and export.
void Tray(QPainter &p)
{
    QPainterPath path;
    // The outline is a U with walls 5 wide and a floor 5 thick. The inside floor is at y 22.5, so
    // arrows that end or start at about y 21 sit just above it.
    path.moveTo(3.5, 17.5);
    path.lineTo(3.5, 27.5);
    path.lineTo(28.5, 27.5);
    path.lineTo(28.5, 17.5);
    path.lineTo(23.5, 17.5);
    path.lineTo(23.5, 22.5);
    path.lineTo(8.5, 22.5);
    path.lineTo(8.5, 17.5);
    path.closeSubpath();
    Shape(p, path, kSteel, 1.2);
}

// The rear card and its trace are finished before the front card, which then hides the part where
// they overlap.
void GraphCards(QPainter &p)
{
    ChartCard(p, QRectF(8.5, 2.5, 21, 17));
    Trace(p, Curve(13, 27, 14, [](qreal t) { return 12 - 5 * std::sin(t * 5.5) * (1 - t * 0.5); }),
          kTraceOrange, 1.6);
    ChartCard(p, QRectF(2.5, 11.5, 21, 17));
    Trace(p, Curve(7, 21, 14, [](qreal t) { return 21 - 4.5 * std::cos(t * 4.2); }), kTraceBlue, 1.8);
}

void LimitChart(QPainter &p, bool upper)
{
    ChartCard(p);
    // The swing is at most 3.2 around y 16, so the trace stays between 12.8 and 19.2 and touches
    // neither limit position.
    Trace(p, Curve(8, 26, 24, [](qreal t) { return 16 + 3.2 * std::sin(t * 9) * (0.5 + t * 0.5); }),
          kTraceBlue, 1.6);
    const qreal y = upper ? 9.5 : 22.0;
    Line(p, QPointF(6, y), QPointF(27, y), kLimitRed, 2.0);
    // The arrow starts on the limit line and points away from the trace. Both variants get the
    // same length: 9.5 - 2.0 and 29.5 - 22.0 are each 7.5.
    const qreal tip = upper ? 2.0 : 29.5;
    Arrow(p, QPointF(24, y), upper ? -90 : 90, std::abs(tip - y), 2.0, 6.5, 4.2, kRed, 1.0);
}

void ListRows(QPainter &p)
{
    // The lower right area is covered by the callers with a play triangle or a plus badge, so this
    // has to be drawn before them.
    Box(p, QRectF(3.5, 3.5, 22, 25), 2, kPaper, 1.0);
    const Tone *bullets[3] = {&kBlue, &kBlue, &kBlue};
    for (int i = 0; i < 3; ++i) {
        const qreal y = 8.5 + i * 7;
        Box(p, QRectF(6.5, y - 2, 4, 4), 0.8, *bullets[i], 0.8);
        Line(p, QPointF(13, y), QPointF(i == 1 ? 19 : 22.5, y), QColor(0x7e, 0x8a, 0x98), 1.6);
    }
}

// ---- large pictures (32 x 32), ids 1-35 --------------------------------------------------------

void DrawLarge(QPainter &p, int id)
{
    switch (id) {
    case 1: // start
        PlayTriangle(p, QPointF(9.5, 16), 21, kGreen, 1.5);
        break;
    case 2: // stop
        Box(p, QRectF(7.5, 7.5, 17, 17), 3, kRed, 1.5);
        break;
    case 3: // start all
        PlayTriangle(p, QPointF(4.5, 12), 15, kGreen, 1.2);
        PlayTriangle(p, QPointF(9.5, 15), 15, kGreen, 1.2);
        PlayTriangle(p, QPointF(14.5, 18), 15, kGreen, 1.3);
        break;
    case 4: // stop all
        Box(p, QRectF(4.5, 4.5, 13, 13), 2.5, kRed, 1.2);
        Box(p, QRectF(9.5, 9.5, 13, 13), 2.5, kRed, 1.2);
        Box(p, QRectF(14.5, 14.5, 13, 13), 2.5, kRed, 1.3);
        break;
    case 5: { // spectrum analyzer
        Monitor(p);
        const qreal heights[] = {6, 11, 8, 12.5, 7, 4.5, 2.5};
        for (int i = 0; i < 7; ++i) {
            // Bars stand on y 21 and grow upward, at a pitch of 2.65 with a width of 1.9. The last
            // one spans x 23.4 to 25.3 and stays inside the screen.
            const QRectF bar(7.5 + i * 2.65, 21 - heights[i], 1.9, heights[i]);
            // The gradient is fixed to the screen from y 8 to 21 and not to the bar, so colour
            // shows height: the 2.5 high bar stays green while the 12.5 high bar reaches yellow.
            QLinearGradient g(QPointF(0, 8), QPointF(0, 21));
            g.setColorAt(0, QColor(0xff, 0xd8, 0x30));
            g.setColorAt(0.45, QColor(0x9c, 0xe8, 0x40));
            g.setColorAt(1, QColor(0x2c, 0xb8, 0x4c));
            p.fillRect(bar, g);
        }
        break;
    }
    case 6: // oscilloscope
        Monitor(p);
        // The sine is subtracted because smaller y is higher on the canvas; the wave thus starts
        // by rising.
        Trace(p, Curve(6.5, 25.5, 30, [](qreal t) { return 14.5 - 4.5 * std::sin(t * 2 * M_PI * 1.5); }),
              kTraceCyan, 1.5);
        Trace(p, QPolygonF({{6.5, 19.5}, {10.5, 19.5}, {10.5, 16.5}, {16.5, 16.5}, {16.5, 19.5},
                            {22.5, 19.5}, {22.5, 16.5}, {25.5, 16.5}}), kTraceYellow, 1.0);
        break;
    case 7: // swept sine
        ChartCard(p);
        // The phase in cycles is 0.8t + 1.7t^3, so the rate climbs from 0.8 to 5.9 cycles per
        // width and 2.5 cycles fit in all. The 80 steps keep the crowded right end smooth.
        Trace(p, Curve(8, 27, 80, [](qreal t) { return 15.5 - 5 * std::sin(2 * M_PI * (0.8 * t + 1.7 * t * t * t)); }),
              kTraceBlue, 1.4);
        break;
    case 8: // impulse response
        ChartCard(p);
        Trace(p, Curve(8, 27, 60, [](qreal t) {
                  if (t < 0.12)
                      return 20.0;
                  // u restarts the time at the step, so the decaying cosine begins at its peak.
                  // The polyline meets it at the first sample past 0.12, t = 8/60, where y is
                  // about 11.5.
                  const qreal u = t - 0.12;
                  return 20.0 - 11.5 * std::exp(-u * 9) * std::cos(2 * M_PI * u * 7);
              }),
              kTraceOrange, 1.5);
        break;
    case 9: { // meter
        Box(p, QRectF(2.5, 5.5, 27, 21), 3, kSteel, 1.2);
        Box(p, QRectF(5, 8, 22, 12.5), 1.5, kPaper, 0.8);
        const QPointF pivot(16, 23);
        p.setPen(QPen(kSteel.line, 1.0));
        for (int i = 0; i <= 8; ++i) {
            // Nine ticks run from 150 degrees at the left to 30 at the right around a pivot below
            // the scale window. Even ticks start further in and are longer. The sine is negated
            // because y points down.
            const qreal a = qDegreesToRadians(150.0 - i * 15.0);
            const qreal r0 = (i % 2) ? 11.5 : 10.5;
            p.drawLine(pivot + QPointF(std::cos(a) * r0, -std::sin(a) * r0),
                       pivot + QPointF(std::cos(a) * 13, -std::sin(a) * 13));
        }
        p.setPen(QPen(kLimitRed, 2.0, Qt::SolidLine, Qt::FlatCap));
        p.setBrush(Qt::NoBrush);
        // drawArc counts in sixteenths of a degree, counter-clockwise from three o'clock. This
        // covers 30 to 52 degrees, and the flat cap keeps the ends from spreading; the needle at
        // 62 degrees rests just short of the red zone.
        p.drawArc(QRectF(pivot.x() - 12.2, pivot.y() - 12.2, 24.4, 24.4), 30 * 16, 22 * 16);
        const qreal a = qDegreesToRadians(62.0);
        Line(p, pivot, pivot + QPointF(std::cos(a) * 13, -std::sin(a) * 13), kDark.line, 1.4);
        Disc(p, pivot, 2.2, kDark, 0.8);
        break;
    }
    case 10: // signal generator
        // The lead goes first, because the disc reaches x 26.5 and so covers the line's start at x
        // 26.
        Line(p, QPointF(26, 16), QPointF(30, 16), kSteel.line, 2.0);
        Disc(p, QPointF(14.5, 16), 12, kBlue, 1.5);
        Trace(p, Curve(6.5, 22.5, 30, [](qreal t) { return 16 - 5 * std::sin(t * 2 * M_PI); }),
              QColor(Qt::white), 2.2);
        break;
    case 11: // loudspeaker parameters
        Speaker(p, 0, 1.0);
        p.setPen(QPen(kOrange.fill, 2.0, Qt::SolidLine, Qt::RoundCap));
        p.setBrush(Qt::NoBrush);
        // Both arcs run from -55 to +55 degrees, which bulges them to the right, away from the
        // cone.
        p.drawArc(QRectF(18, 9, 10, 14), -55 * 16, 110 * 16);
        p.drawArc(QRectF(18, 5, 13, 22), -55 * 16, 110 * 16);
        break;
    case 12: // polarity
        Speaker(p, -3, 0.85);
        Disc(p, QPointF(24, 9), 5.8, kRed, 1.1);
        Line(p, QPointF(21, 9), QPointF(27, 9), Qt::white, 2.0);
        Line(p, QPointF(24, 6), QPointF(24, 12), Qt::white, 2.0);
        Disc(p, QPointF(24, 23), 5.8, kBlue, 1.1);
        Line(p, QPointF(21, 23), QPointF(27, 23), Qt::white, 2.0);
        break;
    case 13: // sound pressure level
        Microphone(p, 12);
        for (int i = 0; i < 3; ++i) {
            const qreal h = 5 + i * 4;
            const Tone &t = i == 2 ? kRed : (i == 1 ? kYellow : kGreen);
            // The heights are 5, 9 and 13, and subtracting each from 26.5 puts all three bars on
            // the same base line.
            Box(p, QRectF(21.5 + i * 3.3, 26.5 - h, 2.4, h), 0.5, t, 0.8);
        }
        break;
    case 14: // further instruments
        Box(p, QRectF(3.5, 3.5, 11, 11), 2.5, kBlue, 1.2);
        Box(p, QRectF(17.5, 3.5, 11, 11), 2.5, kGreen, 1.2);
        Box(p, QRectF(3.5, 17.5, 11, 11), 2.5, kOrange, 1.2);
        Box(p, QRectF(17.5, 17.5, 11, 11), 2.5, kRed, 1.2);
        break;
    case 15: // sequence
        ListRows(p);
        PlayTriangle(p, QPointF(20.5, 23), 12, kGreen, 1.2);
        break;
    case 16: // operator panel
        Box(p, QRectF(2.5, 4.5, 27, 23), 2.5, kSteel, 1.2);
        Box(p, QRectF(5.5, 7.5, 21, 6), 1, kScreen, 0.8);
        Line(p, QPointF(8, 10.5), QPointF(18, 10.5), kTraceCyan, 1.4);
        Disc(p, QPointF(10.5, 20.5), 4.3, kGreen, 1.1);
        Disc(p, QPointF(21.5, 20.5), 4.3, kRed, 1.1);
        break;
    case 17: // zoom in
        Magnifier(p, true);
        break;
    case 18: { // select
        QPolygonF arrow({{9, 3.5}, {9, 25}, {14, 20.5}, {17.8, 28.5}, {21.2, 27}, {17.5, 19.2},
                         {24, 18.8}});
        Poly(p, arrow, kPaper, 1.5);
        break;
    }
    case 19: { // draw
        p.save();
        // In the turned frame the pencil lies along +x with its point at the origin, so its parts
        // are simple stretches of x up to 27. The turn by -45 degrees aims the far end up and to
        // the right.
        p.translate(7, 25);
        p.rotate(-45);
        Poly(p, QPolygonF({{0, 0}, {6, -3.2}, {6, 3.2}}), kWood, 1.0);
        Poly(p, QPolygonF({{0, 0}, {2.2, -1.2}, {2.2, 1.2}}), kDark, 0.6);
        Box(p, QRectF(6, -3.5, 15, 7), 0.5, kOrange, 1.1);
        Line(p, QPointF(7, 0), QPointF(20, 0), kOrange.line, 0.8);
        Box(p, QRectF(21, -3.5, 2.5, 7), 0.3, kSteel, 1.0);
        Box(p, QRectF(23.5, -3.5, 3.5, 7), 1.5, kRed, 1.0);
        p.restore();
        break;
    }
    case 20: // erase
        Line(p, QPointF(4, 27.5), QPointF(28, 27.5), kSteel.line, 1.4);
        p.save();
        p.translate(16, 15);
        p.rotate(-40);
        Box(p, QRectF(-11, -5.5, 10, 11), 1.5, kPaper, 1.2);
        Box(p, QRectF(-1, -5.5, 12, 11), 1.5, kRed, 1.2);
        p.restore();
        break;
    case 21: // move
        for (int a = 0; a < 360; a += 90)
            Arrow(p, QPointF(16, 16), a, 13.5, 3.2, 9.5, 6, kBlue, 1.1);
        // The disc hides the place where the four arrow tails cross at the centre.
        Disc(p, QPointF(16, 16), 2.2, kBlue, 0.9);
        break;
    case 22: // zoom out
        Magnifier(p, false);
        break;
    case 23: // add step
        ListRows(p);
        Disc(p, QPointF(23, 23), 6.5, kGreen, 1.2);
        PlusSign(p, QPointF(23, 23), 3.5, Qt::white, 2.2);
        break;
    case 24: // file
        Sheet(p, QRectF(6.5, 2.5, 19, 27), 6, 1.2);
        TextLines(p, 10, 22, 13, 3.5, 4, 1.4);
        Box(p, QRectF(10, 6.5, 6, 3), 0.5, kBlue, 0.6);
        break;
    case 25: // memory overlays
        GraphCards(p);
        break;
    case 26: // upper limit
        LimitChart(p, true);
        break;
    case 27: // lower limit
        LimitChart(p, false);
        break;
    case 28: // export
        Tray(p);
        Arrow(p, QPointF(16, 21), -90, 19, 5, 12, 7, kGreen, 1.2);
        break;
    case 29: // import
        Tray(p);
        Arrow(p, QPointF(16, 1.5), 90, 19, 5, 12, 7, kBlue, 1.2);
        break;
    case 30: { // process
        ChartCard(p, QRectF(2.5, 3.5, 23, 19));
        // The trace starts at y 17 and settles near 8.3 as the exponential dies out, while the
        // factor 1 - t fades the ripple to nothing at the right end.
        Trace(p, Curve(7, 23, 24, [](qreal t) { return 17 - 9 * (1 - std::exp(-t * 3.5)) + std::sin(t * 20) * (1 - t); }),
              kTraceBlue, 1.5);
        Shape(p, GearPath(QPointF(23, 23), 8, 5.6, 8, 2.4), kOrange, 1.0);
        break;
    }
    case 31: // print
        // The stacking gives the depth: the casing hides the foot of the blank sheet, and the
        // printed sheet is drawn last so that it comes out over the dark slot.
        Sheet(p, QRectF(8.5, 2.5, 15, 10), 3, 1.0);
        Box(p, QRectF(2.5, 10.5, 27, 12), 2.5, kSteel, 1.2);
        Box(p, QRectF(2.5, 18.5, 27, 4), 1.5, kDark, 1.0);
        Disc(p, QPointF(25, 14), 1.3, kGreen, 0.6);
        Poly(p, QPolygonF({{8.5, 20.5}, {23.5, 20.5}, {23.5, 29.5}, {8.5, 29.5}}), kPaper, 1.0);
        TextLines(p, 11, 21, 23.5, 2.5, 3, 1.0);
        break;
    case 32: // options
        Shape(p, GearPath(QPointF(16, 16), 13.5, 10, 10, 4.5), kSteel, 1.3);
        p.setPen(Outline(kSteel.line, 1.0));
        // Without this the gear's gradient brush would still be active, and the circle of radius
        // 7.5 would fill in the hole of radius 4.5.
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(QPointF(16, 16), 7.5, 7.5);
        break;
    case 33: // audio device
        Box(p, QRectF(1.5, 8.5, 29, 15), 2.5, kSteel, 1.2);
        Disc(p, QPointF(7, 16), 3.6, kDark, 1.0);
        Disc(p, QPointF(7, 16), 1.3, kScreen, 0.6);
        Disc(p, QPointF(15.5, 16), 3.6, kDark, 1.0);
        Disc(p, QPointF(15.5, 16), 1.3, kScreen, 0.6);
        for (int i = 0; i < 4; ++i) {
            const Tone &t = i == 3 ? kRed : (i == 2 ? kYellow : kGreen);
            // The top rises by 2.4 per bar and the height grows by the same amount, so each bar
            // ends at y 21.3.
            Box(p, QRectF(21.5 + i * 2.2, 19.5 - i * 2.4, 1.6, 1.8 + i * 2.4), 0.3, t, 0.6);
        }
        break;
    case 34: { // calibration
        Disc(p, QPointF(16, 16), 12.5, kPaper, 1.3);
        p.setPen(QPen(kRed.fill, 2.6));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(QPointF(16, 16), 8.5, 8.5);
        Disc(p, QPointF(16, 16), 3.6, kRed, 1.0);
        for (int a = 0; a < 360; a += 90) {
            p.save();
            p.translate(16, 16);
            p.rotate(a);
            Line(p, QPointF(5, 0), QPointF(15.5, 0), kDark.line, 1.4);
            p.restore();
        }
        break;
    }
    case 35: { // restart
        QPainterPath arc;
        // arcMoveTo places the path on the circle at 70 degrees first; otherwise arcTo would add a
        // straight line from the path's start at the origin.
        arc.arcMoveTo(QRectF(5, 5, 22, 22), 70);
        arc.arcTo(QRectF(5, 5, 22, 22), 70, 270);
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(kGreen.line, 6.2, Qt::SolidLine, Qt::FlatCap));
        p.drawPath(arc);
        p.setPen(QPen(kGreen.fill, 3.8, Qt::SolidLine, Qt::FlatCap));
        p.drawPath(arc);
        p.save();
        p.translate(arc.pointAtPercent(1.0));
        // angleAtPercent measures counter-clockwise and rotate turns clockwise, hence the sign.
        // The arc ends at 340 degrees heading at about 70 degrees, so the head points up into the
        // open quarter of the circle.
        p.rotate(-arc.angleAtPercent(1.0));
        Poly(p, QPolygonF({{6.5, 0}, {-1.0, -6.5}, {-1.0, 6.5}}), kGreen, 1.1);
        p.restore();
        break;
    }
    // An id with no picture leaves the canvas transparent, which Flatten turns into a solid
    // fuchsia square.
    default:
        break;
    }
}

// ---- small pictures (16 x 16), ids 100-115, 132, 133 -------------------------------------------

void SmallFloppy(QPainter &p, const QRectF &r)
{
    // The disk is designed on a 13 by 13 grid and scaled by the width of r alone; its height is
    // ignored. Dividing pen widths by s cancels the scaling: for width 10, s is about 0.77 and a
    // 1.3 unit pen still comes out one pixel wide.
    const qreal s = r.width() / 13.0;
    p.save();
    p.translate(r.topLeft());
    p.scale(s, s);
    QPainterPath body;
    body.moveTo(0, 0);
    body.lineTo(11, 0);
    body.lineTo(13, 2);
    body.lineTo(13, 13);
    body.lineTo(0, 13);
    body.closeSubpath();
    Shape(p, body, kBlue, 1.0 / s);
    p.fillRect(QRectF(2.5, 0.5, 7, 4.5), QColor(0xf4, 0xf6, 0xf9));
    p.fillRect(QRectF(6.5, 1.2, 2, 3), kBlue.line);
    p.fillRect(QRectF(2.5, 7.5, 8, 5.5), QColor(0xff, 0xff, 0xff));
    Line(p, QPointF(3.5, 9.5), QPointF(9.5, 9.5), QColor(0x9a, 0xa6, 0xb4), 0.9 / s);
    p.restore();
}

void SmallBadge(QPainter &p, const Tone &t)
{
    Disc(p, QPointF(8, 8), 6.8, t, 1.0);
}

void DrawSmall(QPainter &p, int id)
{
    switch (id) {
    case 100: // new
        Sheet(p, QRectF(2.5, 1.5, 10, 13), 3.5, 1.0);
        TextLines(p, 4.5, 10.5, 7.5, 2.2, 3, 0.8);
        Disc(p, QPointF(12.5, 3.5), 2.4, kYellow, 0.8);
        break;
    case 101: { // open
        QPainterPath back;
        back.moveTo(1.5, 3.5);
        back.lineTo(5.5, 3.5);
        back.lineTo(7, 5);
        back.lineTo(12.5, 5);
        back.lineTo(12.5, 13.5);
        back.lineTo(1.5, 13.5);
        back.closeSubpath();
        Shape(p, back, kYellow, 1.0);
        Poly(p, QPolygonF({{4, 7.5}, {15.2, 7.5}, {12.5, 13.5}, {1.5, 13.5}}), kOrange, 1.0);
        break;
    }
    case 102: // save
        SmallFloppy(p, QRectF(1.5, 1.5, 13, 13));
        break;
    case 103: // save as
        SmallFloppy(p, QRectF(1.5, 1.5, 10, 10));
        p.save();
        p.translate(7.5, 14.5);
        p.rotate(-45);
        Poly(p, QPolygonF({{0, 0}, {3, -1.7}, {3, 1.7}}), kPaper, 0.6);
        Box(p, QRectF(3, -1.8, 7.5, 3.6), 0.3, kOrange, 0.8);
        p.restore();
        break;
    case 104: // close all
        Box(p, QRectF(1.5, 1.5, 9, 8), 0.8, kPaper, 1.0);
        p.fillRect(QRectF(2, 2, 8, 2), kBlue.fill);
        Box(p, QRectF(4.5, 4.5, 9, 8), 0.8, kPaper, 1.0);
        p.fillRect(QRectF(5, 5, 8, 2), kBlue.fill);
        Disc(p, QPointF(11.5, 11.5), 3.8, kRed, 0.9);
        Line(p, QPointF(10, 10), QPointF(13, 13), Qt::white, 1.3);
        Line(p, QPointF(13, 10), QPointF(10, 13), Qt::white, 1.3);
        break;
    case 105: // print
        Box(p, QRectF(4.5, 1.5, 7, 5), 0.3, kPaper, 1.0);
        Box(p, QRectF(1.5, 5.5, 13, 6), 1.2, kSteel, 1.0);
        Disc(p, QPointF(12.3, 7.6), 0.8, kGreen, 0.4);
        Box(p, QRectF(4.5, 9.5, 7, 5), 0.3, kPaper, 1.0);
        Line(p, QPointF(6, 11.5), QPointF(10, 11.5), QColor(0x8a, 0x96, 0xa4), 0.8);
        break;
    case 106: // lock
        p.setPen(QPen(kSteel.line, 1.6));
        p.setBrush(Qt::NoBrush);
        // The upper half of an ellipse centred at y 6 forms the bow, and the two lines extend it
        // down to y 8, where the body drawn next covers their ends.
        p.drawArc(QRectF(4.5, 1.5, 7, 9), 0, 180 * 16);
        Line(p, QPointF(4.5, 6), QPointF(4.5, 8), kSteel.line, 1.6);
        Line(p, QPointF(11.5, 6), QPointF(11.5, 8), kSteel.line, 1.6);
        Box(p, QRectF(2.5, 7.5, 11, 7), 1.2, kYellow, 1.0);
        p.fillRect(QRectF(7.3, 9.5, 1.4, 3), kYellow.line);
        break;
    case 107: { // help
        SmallBadge(p, kBlue);
        QPainterPath q;
        q.moveTo(5.6, 6.2);
        q.cubicTo(5.6, 3.4, 10.6, 3.4, 10.6, 6.0);
        q.cubicTo(10.6, 7.8, 8, 7.8, 8, 9.8);
        p.setPen(QPen(Qt::white, 1.7, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.setBrush(Qt::NoBrush);
        p.drawPath(q);
        p.setPen(Qt::NoPen);
        p.setBrush(Qt::white);
        p.drawEllipse(QPointF(8, 12.2), 1.05, 1.05);
        break;
    }
    case 108: { // web update
        SmallBadge(p, kBlue);
        p.setPen(QPen(QColor(255, 255, 255, 210), 0.9));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(QPointF(8, 8), 3, 6.6);
        p.drawLine(QPointF(8, 1.4), QPointF(8, 14.6));
        p.drawLine(QPointF(1.4, 8), QPointF(14.6, 8));
        break;
    }
    case 109: // properties
        Box(p, QRectF(1.5, 1.5, 13, 13), 1, kPaper, 1.0);
        p.fillRect(QRectF(2, 2, 12, 2.5), kBlue.fill);
        p.fillRect(QRectF(2, 4.5, 4, 9.5), QColor(0xdd, 0xe3, 0xea));
        for (int i = 0; i < 3; ++i) {
            Line(p, QPointF(6, 7.5 + i * 2.6), QPointF(14, 7.5 + i * 2.6), kGridLine, 0.8);
            Line(p, QPointF(7.5, 6.3 + i * 2.6), QPointF(12.5 - i * 1.5, 6.3 + i * 2.6), kSteel.line, 0.9);
        }
        break;
    case 110: // failed
        SmallBadge(p, kRed);
        Line(p, QPointF(5.2, 5.2), QPointF(10.8, 10.8), Qt::white, 2.0);
        Line(p, QPointF(10.8, 5.2), QPointF(5.2, 10.8), Qt::white, 2.0);
        break;
    case 111: { // passed
        SmallBadge(p, kGreen);
        p.setPen(QPen(Qt::white, 2.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.setBrush(Qt::NoBrush);
        p.drawPolyline(QPolygonF({{4.6, 8.3}, {7.0, 10.8}, {11.5, 5.3}}));
        break;
    }
    case 112: // information
        SmallBadge(p, kBlue);
        p.setPen(Qt::NoPen);
        p.setBrush(Qt::white);
        p.drawEllipse(QPointF(8, 4.8), 1.2, 1.2);
        p.drawRoundedRect(QRectF(6.9, 6.8, 2.2, 5.6), 0.6, 0.6);
        break;
    case 113: // move up
        Arrow(p, QPointF(8, 14.5), -90, 13, 4.4, 11.5, 6, kBlue, 1.0);
        break;
    case 114: // move down
        Arrow(p, QPointF(8, 1.5), 90, 13, 4.4, 11.5, 6, kBlue, 1.0);
        break;
    case 115: { // delete
        p.save();
        p.translate(8, 8);
        // Each bar is outlined on its own, so the second one's edges cut across the first. The
        // borderless disc afterwards paints over those edges at the crossing.
        for (int a : {45, -45}) {
            p.save();
            p.rotate(a);
            Box(p, QRectF(-7, -1.7, 14, 3.4), 1.2, kRed, 0.9);
            p.restore();
        }
        p.setPen(Qt::NoPen);
        p.setBrush(kRed.fill);
        p.drawEllipse(QPointF(0, 0), 1.6, 1.6);
        p.restore();
        break;
    }
    case 132: // folded section
    case 133: // open section
        Box(p, QRectF(3.5, 3.5, 9, 9), 1.5, kSteel, 1.0);
        Line(p, QPointF(5.8, 8), QPointF(10.2, 8), kBlue.line, 1.3);
        // The folded state gets the upright stroke that turns the minus sign into a plus.
        if (id == 132)
            Line(p, QPointF(8, 5.8), QPointF(8, 10.2), kBlue.line, 1.3);
        break;
    default:
        break;
    }
}

// Turns the antialiased drawing into a colour-keyed bitmap. Pixels that are mostly clear become
// fuchsia; edge pixels are blended over a neutral grey, so they read as a soft edge on both the
// light and the dark ribbon without the pink fringe a blend over fuchsia would leave.
QImage Flatten(const QImage &art)
{
    // Conversion to plain ARGB32 undoes the premultiplied alpha of the canvas. mix multiplies by
    // alpha itself, so premultiplied input would be darkened twice. It also guarantees the 32-bit
    // pixels that the QRgb cast below relies on.
    const QImage src = art.convertToFormat(QImage::Format_ARGB32);
    QImage out(src.size(), QImage::Format_RGB888);
    constexpr int kClear = 72;
    constexpr int kEdge = 168;
    for (int y = 0; y < src.height(); ++y) {
        const QRgb *in = reinterpret_cast<const QRgb *>(src.constScanLine(y));
        for (int x = 0; x < src.width(); ++x) {
            const int a = qAlpha(in[x]);
            QRgb c = kFuchsia;
            if (a >= kClear) {
                // Adding 127 rounds to the nearest value. A black pixel with alpha 128 gives (0 +
                // 168 * 127 + 127) / 255 = 84, while alpha 255 returns v unchanged.
                const auto mix = [a](int v) { return (v * a + kEdge * (255 - a) + 127) / 255; };
                c = qRgb(mix(qRed(in[x])), mix(qGreen(in[x])), mix(qBlue(in[x])));
                // A painted pixel that happens to equal the key would vanish, so it is moved by
                // one step of red.
                if (c == kFuchsia)
                    c = qRgb(254, 0, 255);
            }
            out.setPixel(x, y, c);
        }
    }
    return out;
}

// Disabled twin: a flat, light grey version of the same silhouette.
QImage Disabled(const QImage &enabled)
{
    QImage out = enabled.copy();
    for (int y = 0; y < out.height(); ++y) {
        for (int x = 0; x < out.width(); ++x) {
            const QRgb c = out.pixel(x, y);
            // Key pixels are skipped so that the twin keeps the same outline; this is why Flatten
            // has to run first.
            if (c == kFuchsia)
                continue;
            const int lum = (qRed(c) * 299 + qGreen(c) * 587 + qBlue(c) * 114) / 1000;
            // Luminance 0 to 255 is squeezed into 118 to 236, which gives low contrast. The body
            // blue (58, 130, 220) has luminance 118 and becomes 118 + 54 = 172. The result is
            // grey, so it can never match the key.
            const int v = 118 + lum * 118 / 255;
            out.setPixel(x, y, qRgb(v, v, v));
        }
    }
    return out;
}

QImage Render(int id, int size)
{
    QImage art(size, size, QImage::Format_ARGB32_Premultiplied);
    // A new QImage has undefined contents, so it must be cleared before painting.
    art.fill(Qt::transparent);
    QPainter p(&art);
    p.setRenderHint(QPainter::Antialiasing);
    // Size 32 selects the large set and any other size the small one, whose pictures are laid out
    // for 16 pixels.
    if (size == 32)
        DrawLarge(p, id);
    else
        DrawSmall(p, id);
    // Ends painting before Flatten reads the image.
    p.end();
    return Flatten(art);
}

} // namespace

QList<int> GlyphIds()
{
    // Lists 104 ids in ascending order with a gap from 71 to 99. The same bounds appear in
    // GlyphSize and DrawGlyph, so a new picture means changing all three; as they stand, each
    // listed id yields an image.
    QList<int> ids;
    for (int id = 1; id <= 70; ++id)
        ids << id;
    for (int id = 100; id <= 133; ++id)
        ids << id;
    return ids;
}

int GlyphSize(int id)
{
    if (id >= 1 && id <= 70)
        return 32;
    if (id >= 100 && id <= 133)
        return 16;
    // Zero marks an id that has no picture.
    return 0;
}

QImage DrawGlyph(int id)
{
    if (id >= 1 && id <= 35)
        return Render(id, 32);
    // Grey twins follow their originals by a fixed offset: 36 is the twin of 1 and 70 the twin of
    // 35.
    if (id >= 36 && id <= 70)
        return Disabled(Render(id - 35, 32));
    // Ids 132 and 133 have no grey twin. They sit after the small twin range, where the offset is
    // 16: 116 belongs to 100 and 131 to 115.
    if ((id >= 100 && id <= 115) || id == 132 || id == 133)
        return Render(id, 16);
    if (id >= 116 && id <= 131)
        return Disabled(Render(id - 16, 16));
    // Callers get a null image for an unknown id and can test it with isNull.
    return QImage();
}
