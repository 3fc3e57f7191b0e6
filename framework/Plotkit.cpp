/*
 * Converts stored plot settings and numeric values into what a painter needs: colours, pens,
 * fonts, label text, grid positions and pixels. The axis labels and read-outs share one path: each
 * works out how many decimals it needs, CutPicture writes that as a number picture, and
 * FormatPicture renders it. PlotScale::Between prepares a scale, Usable checks it, and Map places
 * values with it, using PlotLog10 on logarithmic axes. No function keeps state between calls, so
 * their only effects are on arguments and on the painter passed in.
 */
#include "framework/Plotkit.h"

#include <QPainter>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>

QColor PlotColor(TColor color, int alpha)
{
    alpha = std::clamp(alpha, 0, 255);
    if (color < 0) {
        // For a negative colour the low byte is the system colour's index, not a red value.
        switch (quint32(color) & 0xFFu) {
        case 5:   // window
        case 14:  // highlight text
            return QColor(255, 255, 255, alpha);
        case 15:  // button face
            return QColor(240, 240, 240, alpha);
        default:  // window text and the rest
            return QColor(0, 0, 0, alpha);
        }
    }
    // Red sits in the low byte, so 0x0000FF is pure red.
    return QColor(color & 0xFF, (color >> 8) & 0xFF, (color >> 16) & 0xFF, alpha);
}

Qt::PenStyle PlotPenStyle(int style)
{
    switch (style) {
    case 1:
        return Qt::DashLine;
    case 2:
        return Qt::DotLine;
    case 3:
        return Qt::DashDotLine;
    case 4:
        return Qt::DashDotDotLine;
    case 5:
        return Qt::NoPen;
    default:
        return Qt::SolidLine;
    }
}

QPen PlotPen(const QColor &color, int width, int style)
{
    QPen pen(color);
    pen.setWidth(std::max(width, 0));
    pen.setStyle(PlotPenStyle(style));
    pen.setCapStyle(Qt::FlatCap);
    pen.setJoinStyle(Qt::RoundJoin);
    return pen;
}

QPen PlotPen(TColor color, int width, int style)
{
    return PlotPen(PlotColor(color), width, style);
}

QFont PlotFont(const QString &family, int styleBits, double points, int scale)
{
    QFont font;
    if (!family.isEmpty())
        font.setFamily(family);
    // 10 points at scale 1 become 13.33 and are rounded to 13 pixels.
    const double pixels = points * scale * 96.0 / 72.0;
    font.setPixelSize(std::isfinite(pixels) ? std::clamp(int(std::lround(pixels)), 1, 4096) : 1);
    font.setBold((styleBits & 1) != 0);
    font.setItalic((styleBits & 2) != 0);
    font.setUnderline((styleBits & 4) != 0);
    font.setStrikeOut((styleBits & 8) != 0);
    return font;
}

namespace {

bool IsPlaceholder(QChar c)
{
    return c == u'0' || c == u'#' || c == u'.' || c == u',';
}

QString GroupThousands(const QString &digits)
{
    QString out;
    const qsizetype n = digits.size();
    for (qsizetype i = 0; i < n; ++i) {
        // A comma goes in wherever the digits still to come are a multiple of three: "1234567"
        // gets one at i = 1 and i = 4, giving "1,234,567". The i > 0 test keeps "123" from
        // starting with one. The input must be bare digits, since a sign would be counted as one.
        if (i > 0 && (n - i) % 3 == 0)
            out += u',';
        out += digits[i];
    }
    return out;
}

}  // namespace

QString FormatPicture(double value, QStringView picture, QChar decimalSeparator)
{
    if (std::isnan(value))
        return QStringLiteral("NAN");
    if (std::isinf(value))
        return value < 0 ? QStringLiteral("-INF") : QStringLiteral("INF");

    // prefix, digit section, suffix
    qsizetype first = 0;
    // Only the first unbroken run of placeholders is the digit section; placeholder characters
    // after it are copied as part of the suffix.
    while (first < picture.size() && !IsPlaceholder(picture[first]))
        ++first;
    qsizetype end = first;
    while (end < picture.size() && IsPlaceholder(picture[end]))
        ++end;
    const QStringView prefix = picture.left(first);
    const QStringView digits = picture.mid(first, end - first);
    const QStringView suffix = picture.mid(end);

    int integerZeros = 0, minDecimals = 0, maxDecimals = 0;
    bool grouping = false, inDecimals = false;
    for (QChar c : digits) {
        if (c == u'.') {
            inDecimals = true;
        } else if (inDecimals) {
            if (c == u'0' || c == u'#')
                ++maxDecimals;
        } else if (c == u'0') {
            ++integerZeros;
        } else if (c == u',') {
            grouping = true;
        }
    }
    // The decimals up to the last '0' are always shown: "#.#0" shows two.
    if (inDecimals) {
        const qsizetype point = digits.indexOf(u'.');
        const QStringView decimals = digits.mid(point + 1);
        const qsizetype lastZero = decimals.lastIndexOf(u'0');
        minDecimals = lastZero < 0 ? 0 : int(lastZero) + 1;
    }

    const QString fixed = QString::number(std::fabs(value), 'f', maxDecimals);
    const qsizetype dot = fixed.indexOf(u'.');
    QString integer = dot < 0 ? fixed : fixed.left(dot);
    QString fraction = dot < 0 ? QString() : fixed.mid(dot + 1);
    while (fraction.size() > minDecimals && fraction.endsWith(u'0'))
        fraction.chop(1);
    // The test uses the rounded digits, not the value, so -0.04 shown with one decimal gives "0.0"
    // without a minus sign.
    const bool zero = std::all_of(integer.begin(), integer.end(), [](QChar c) { return c == u'0'; }) &&
                      std::all_of(fraction.begin(), fraction.end(), [](QChar c) { return c == u'0'; });
    while (integer.size() > 1 && integer.startsWith(u'0'))
        integer.remove(0, 1);
    // A picture without a '0' before the point drops a lone zero: "#.0" shows 0.5 as ".5".
    if (integer == QLatin1String("0") && integerZeros == 0)
        integer.clear();
    while (integer.size() < integerZeros)
        integer.prepend(u'0');
    // Grouping follows the padding, so that filled-in zeros are grouped as well: 7 in "0,000"
    // gives "0,007".
    if (grouping)
        integer = GroupThousands(integer);

    QString out = prefix.toString();
    if (value < 0 && !zero)
        out += u'-';
    out += integer;
    if (!fraction.isEmpty())
        out += decimalSeparator + fraction;
    out += suffix;
    return out;
}

namespace {

// "#0", a point and minDecimals zeros, up to `decimals` '#', then the suffix.
QString CutPicture(int minDecimals, int decimals, QStringView suffix)
{
    QString picture = QStringLiteral("#0");
    // With no decimals the point is left out as well. One at least and three at most, with suffix
    // "K", gives "#0.0##K".
    if (decimals > 0)
        picture += u'.' + QString(minDecimals, u'0') + QString(std::max(0, decimals - minDecimals), u'#');
    picture += suffix;
    return picture;
}

// The decimals that show x with `digits` significant digits (any count for 0 or not finite).
int SignificantDecimals(double x, int digits, int fallback)
{
    x = std::fabs(x);
    if (!(x > 0) || !std::isfinite(x))
        return fallback;
    // The floored logarithm is the place of the leading digit: 3.427 with 3 digits gives 3 - 1 - 0
    // = 2, and 550.871 gives 3 - 1 - 2 = 0. Large values give a negative count, so callers must
    // clamp the result.
    return digits - 1 - int(std::floor(std::log10(x)));
}

// The decimals two significant digits of a step need, less those that would only show a trailing
// zero: 0.25 needs two, 0.1 one, 5 none.
int StepDecimals(double step, int fallback)
{
    if (!(step > 0) || !std::isfinite(step))
        return fallback;
    int decimals = SignificantDecimals(step, 2, fallback);
    // Each pass drops a decimal whose digit would be zero. For 0.1 the start is 2 decimals and 10
    // ends in zero, leaving 1; for 0.25 the scaled step is 25, so both stay.
    while (decimals > 0 && std::fmod(std::round(step * std::pow(10.0, decimals)), 10.0) == 0)
        --decimals;
    return decimals;
}

}  // namespace

QString FrequencyAxisLabel(double frequency)
{
    const bool kilo = frequency >= 1000;
    const double shown = kilo ? frequency / 1000 : frequency;
    const int decimals = std::clamp(SignificantDecimals(shown, 3, 3), 1, 3);
    return FormatPicture(shown, CutPicture(1, decimals, kilo ? u"K" : u""));
}

QString SignificantText(double value, int digits, int maxDecimals)
{
    // For 10135.32 with 4 digits the count is -1, clamped to 0, so digits before the point are
    // never rounded away. The inner max keeps clamp's upper bound from falling below its lower
    // one.
    const int decimals =
        std::clamp(SignificantDecimals(value, digits, maxDecimals), 0, std::max(0, maxDecimals));
    return FormatPicture(value, CutPicture(0, decimals, u""));
}

QString StepAxisLabel(double value, double step, int minDecimals, int maxDecimals, bool kilo)
{
    // Each label decides for itself: with a step of 500, no required decimals and kilo set, 500
    // reads "500", but 1500 is shown as 1.5 with a step of 0.5 and reads "1.5K".
    const bool thousands = kilo && std::fabs(value) >= 1000;
    const double scale = thousands ? 1000 : 1;
    const int decimals = std::clamp(StepDecimals(std::fabs(step / scale), maxDecimals), minDecimals,
                                    std::max(minDecimals, maxDecimals));
    return FormatPicture(value / scale, CutPicture(minDecimals, decimals, thousands ? u"K" : u""));
}

int OutputCurveWidth(int width, int gridWidth, PlotOutput output)
{
    if (output == PlotOutput::Screen)
        return width;
    return std::max({width, gridWidth, 1}) + 1;
}

namespace {

// Undoes the sRGB transfer curve for each channel before weighting, because contrast ratios are
// defined on linear light.
double RelativeLuminance(const QColor &c)
{
    const auto channel = [](double v) {
        return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
}

}  // namespace

QColor PaperColor(const QColor &colour)
{
    // White has luminance 1: a contrast of 4.5 needs at most (1.05 / 4.5) - 0.05.
    constexpr double Darkest = 1.05 / 4.5 - 0.05;
    QColor c = colour;
    // Scaling the three channels by the same factor keeps their proportions and so the hue. White
    // needs about 15 steps; the limit of 100 only bounds the loop.
    for (int step = 0; step < 100 && RelativeLuminance(c) > Darkest; ++step)
        c = QColor::fromRgbF(float(c.redF() * 0.95), float(c.greenF() * 0.95), float(c.blueF() * 0.95),
                             c.alphaF());
    return c;
}

double PlotLog10(double x)
{
    // The negated comparison also catches NaN, which would otherwise reach the bit arithmetic
    // below.
    if (!(x > 0.0))
        return x == 0.0 ? -HUGE_VAL : std::nan("");
    if (!(x < HUGE_VAL))
        return x;
    // Splits x into a power of two and a mantissa. For 1000 that is 2^9 times 1.953, folded below
    // to 2^10 times 0.977, whose logarithms add up to 6.908, or 3 in base ten.
    std::uint64_t bits = std::bit_cast<std::uint64_t>(x);
    int exponent = int((bits >> 52) & 0x7FF);
    if (exponent == 0) {  // subnormal
        // A subnormal has no implicit leading one; multiplying by 2^54 makes it normal, and the 54
        // is taken off the exponent again.
        bits = std::bit_cast<std::uint64_t>(x * 0x1p54);
        exponent = int((bits >> 52) & 0x7FF) - 54;
    }
    exponent -= 1023;
    double m = std::bit_cast<double>((bits & 0x000FFFFFFFFFFFFFull) | 0x3FF0000000000000ull);  // [1, 2)
    // Folding the mantissa around 1 keeps s small, which the fixed number of series terms relies
    // on.
    if (m > 1.4142135623730951) {
        m *= 0.5;
        ++exponent;
    }
    // ln m = 2 atanh(s), |s| <= 0.1716: ten terms reach double precision.
    const double s = (m - 1.0) / (m + 1.0);
    const double s2 = s * s;
    static constexpr double Odd[10] = {1.0,      1.0 / 3,  1.0 / 5,  1.0 / 7,  1.0 / 9,
                                       1.0 / 11, 1.0 / 13, 1.0 / 15, 1.0 / 17, 1.0 / 19};
    double series = Odd[9];
    // Horner's scheme, starting from the highest term.
    for (int k = 8; k >= 0; --k)
        series = Odd[k] + s2 * series;
    const double ln = exponent * 0.6931471805599453 + 2.0 * s * series;
    return ln * 0.4342944819032518;
}

PlotScale PlotScale::Between(double first, double last, double pixels, bool log, bool flipped)
{
    PlotScale s;
    s.origin = first;
    s.pixels = pixels;
    s.log = log;
    s.flipped = flipped;
    if (log)
        s.span = first > 0.0 && last > 0.0 ? PlotLog10(last) - PlotLog10(first) : 0.0;
    else
        s.span = last - first;
    return s;
}

bool PlotScale::Usable() const
{
    if (!std::isfinite(origin) || !std::isfinite(span) || span == 0.0 || !std::isfinite(pixels))
        return false;
    return !log || origin > 0.0;
}

double PlotScale::Map(double value) const
{
    if (!Usable() || !std::isfinite(value))
        return std::nan("");
    double fraction;
    if (log) {
        if (!(value > 0.0))
            return std::nan("");
        fraction = (PlotLog10(value) - PlotLog10(origin)) / span;
    } else {
        fraction = (value - origin) / span;
    }
    // Values outside the ends are not clamped and land outside 0 to pixels. On a flipped axis from
    // -60 to 0 over 300 pixels, -20 has the fraction 2/3 and lands at 100.
    return flipped ? pixels - fraction * pixels : fraction * pixels;
}

std::vector<LogGridLine> LogGridLines(double min, double max)
{
    std::vector<LogGridLine> lines;
    if (!(min > 0.0) || !(max > min) || !std::isfinite(max))
        return lines;
    const double top = std::log10(max);
    const double bottom = std::trunc(std::log10(min));
    if (top - bottom > 40.0)
        return lines;
    // From 20 to 20000, d runs from 1 to 4: 10 and 20 fail the strict test, so 30 is the first
    // line and 10000 the last.
    for (double d = bottom; d <= top; d += 1.0) {
        const double decade = std::pow(10.0, d);
        if (min < decade && decade < max)
            lines.push_back({decade, true});
        for (int m = 2; m <= 9; ++m) {
            const double f = m * decade;
            if (min < f && f < max)
                lines.push_back({f, false});
        }
    }
    return lines;
}

std::vector<double> LinearGridValues(double min, double max, int steps)
{
    std::vector<double> values;
    // Must come before the division and the reserve, where a negative count would turn into a huge
    // size.
    if (steps < 1)
        return values;
    const double step = (max - min) / steps;
    values.reserve(std::size_t(steps) + 1);
    for (int i = 0; i <= steps; ++i)
        values.push_back(min + i * step);
    return values;
}

LevelDivisions LevelDivisionsOf(int yAxisDivisionSteps)
{
    // Either choice splits the axis into 50 minor steps in all.
    return yAxisDivisionSteps != 0 ? LevelDivisions{10, 5} : LevelDivisions{5, 10};
}

bool DrawableRange(double &min, double &max, bool log)
{
    if (!std::isfinite(min) || !std::isfinite(max) || (log && !(min > 0.0 && max > 0.0)))
        return false;
    if (max < min)
        std::swap(min, max);
    if (max == min) {
        if (log) {
            min /= 10.0;
            max *= 10.0;
        } else {
            // Equal ends at -80 move 8 apart each way, to -88 and -72; at 3 the minimum of 1
            // applies, giving 2 and 4.
            const double apart = std::max(1.0, std::abs(min) / 10.0);
            min -= apart;
            max += apart;
        }
    }
    // Widening can overflow to infinity near the limits of double, so the result is checked again.
    return std::isfinite(min) && std::isfinite(max) && max > min;
}

void EnterPlotArea(QPainter &frame, QPainter &plot, int left, int top, int width, int height)
{
    if (&frame != &plot)
        return;
    // The clip rectangle is given in the moved coordinates, so the translation must come first.
    // Intersecting keeps a clip that is already set on the page.
    plot.translate(left, top);
    plot.setClipRect(QRect(0, 0, std::max(width, 0), std::max(height, 0)), Qt::IntersectClip);
}
