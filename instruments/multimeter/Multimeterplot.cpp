/*
 * Turns a set of meter readings into a picture in three steps. SelectMeterReading looks up the
 * reading and its traits by subkind and unit, MeterFaceOf scales the value, picks the bar's range
 * and decides between a number and a state word, and PaintMeterDisplay draws the result. The face
 * carries all that the painter knows of the reading, so what is shown is settled before drawing
 * starts. The functions keep no state between calls: what must survive from one face to the next,
 * such as the last value, unit and prefix, comes in through meterfaceinput.
 */
#include "instruments/multimeter/Multimeterplot.h"

#include "dsp/Utilities.h"
#include "framework/Plotkit.h"

#include <QLinearGradient>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <functional>
#include <numbers>

namespace {

constexpr double RadiansPerDegree = std::numbers::pi / 180.0;

// A row that leaves out the last member gets 0 significant digits, which keeps the usual three
// decimals on the face.
struct keyinfo {
    int key;
    MultimeterReadings::Index reading;
    const char *unit;
    bool logAllowed, centred, signedUnit, needsSignal;
    int significantDigits = 0;
};

using R = MultimeterReadings;
// The last digit of a key is the unit's position in the choice list that UnitChoices offers for
// the subkind (Multimeterproperties.cpp). Reordering that list without these rows would show one
// unit under another's name. The Leq rows need no signal, so a sum gathered earlier stays readable
// when the input falls silent.
const keyinfo Keys[] = {
    {10, R::FrequencyHz, "Hz", true, false, false, true, 5},
    {11, R::FrequencyRpm, "Rpm", true, false, false, true, 5},
    {20, R::VoltageVrms, "Vrms", true, false, false, true},
    {21, R::LevelDbV, "dBV", false, false, true, true},
    {22, R::LevelDbu, "dBu", false, false, true, true},
    {30, R::LevelDbSpl, "dBSPL", true, false, true, true},
    {31, R::LevelDbA, "dB(A)", true, false, true, true},
    {32, R::LevelDbC, "dB(C)", true, false, true, true},
    {33, R::Leq, "Leq dB", true, false, true, false},
    {34, R::LeqA, "Leq dB(A)", true, false, true, false},
    {35, R::LeqC, "Leq dB(C)", true, false, true, false},
    {40, R::ThdPercent, "%", true, false, false, true},
    {41, R::ThdDb, "dB", false, false, true, true},
    {42, R::ThdNPercent, "%", true, false, false, true},
    {43, R::ThdNDb, "dB", false, false, true, true},
    {50, R::PhaseDegrees, "deg", false, true, true, true},
    {51, R::PhaseRadians, "rad", false, true, true, true},
    {61, R::ResistanceOhm, "Ohm", true, false, false, false},
    {62, R::InductanceH, "H", true, false, false, false},
    {63, R::CapacitanceF, "F", true, false, false, false},
};

// The automatic prefix factor for a magnitude; 1 in the gaps between the ranges.
double AutoFactor(double m)
{
    // The factor multiplies the value, so it is the inverse of the prefix: 0.05 lies between 0.001
    // and 0.999, gets 1000 and is shown as 50 with the prefix m.
    if (m >= 1e-12 && m <= 9.99e-10)
        return 1e12;
    if (m >= 1e-9 && m <= 9.99e-7)
        return 1e9;
    if (m >= 1e-6 && m <= 0.000999)
        return 1e6;
    if (m >= 0.001 && m <= 0.999)
        return 1000;
    if (m >= 1 && m <= 999)
        return 1;
    if (m >= 1000 && m <= 999000)
        return 0.001;
    if (m >= 1e6 && m <= 9.99e8)
        return 1e-6;
    return 1;
}

// Compares factors exactly, which works because AutoFactor, MeterPrefixFactor and this table use
// the same literals and compute none of them. For any other factor it returns false and leaves the
// text alone, so MeterFaceOf keeps the previous face's prefix. A new factor needs its entry here
// too.
bool PrefixOf(double k, QString &text)
{
    struct P {
        double k;
        const char16_t *text;
    };
    static const P prefixes[] = {{0, u""},     {1, u""},     {1e12, u"p"},  {1e9, u"n"},
                                 {1e6, u"\u00b5"}, {1000, u"m"}, {0.001, u"K"}, {1e-6, u"M"}};
    for (const P &p : prefixes) {
        if (k == p.k) {
            text = QString::fromUtf16(p.text);
            return true;
        }
    }
    return false;
}

// The decade of a magnitude: [lo, hi] on the linear scale, [lo2, hi2] on the log scale.
void Decade(double v, meterface &f)
{
    int q = 0;
    if (v > 0 && v < 1) {
        while (v <= 1 && q < 400)
            v *= 10, ++q;
        // 0.05 becomes 5 after two steps, so the linear scale runs from 0.01 to 0.1 and the log
        // scale from 0.001 to 1. The loop goes on at exactly 1, which puts 0.1 at the top of the
        // scale 0.01 to 0.1, not at the bottom of the next.
        f.lo = std::pow(10.0, -q), f.hi = std::pow(10.0, 1 - q);
        f.lo2 = std::pow(10.0, -q - 1), f.hi2 = std::pow(10.0, 2 - q);
    } else {
        // 50 becomes 5 after one step: 10 to 100 on the linear scale, 1 to 1000 on the log scale.
        // A value of 0 also comes here and gets 1 to 10, which MeterFaceOf replaces. The cap on q
        // ends the loop for any input.
        while (v >= 9.9999 && q < 400)
            v /= 10, ++q;
        f.lo = std::pow(10.0, q), f.hi = std::pow(10.0, q + 1);
        f.lo2 = std::pow(10.0, q - 1), f.hi2 = std::pow(10.0, q + 2);
    }
}

}  // namespace

meterselection SelectMeterReading(int subkind, int unitIndex, const MultimeterReadings &readings)
{
    meterselection s;
    // Subkind 20 with unit 1 gives 21, the level in dBV. The LCR unit Auto gives 60, which has no
    // row: known stays false, and MeterFaceOf falls back on the previous value and unit.
    s.key = subkind + unitIndex;
    for (const keyinfo &k : Keys) {
        if (k.key != s.key)
            continue;
        s.known = true;
        s.value = readings[k.reading];
        s.unit = QString::fromLatin1(k.unit);
        s.logAllowed = k.logAllowed;
        s.centred = k.centred;
        s.signedUnit = k.signedUnit;
        s.needsSignal = k.needsSignal;
        // The Leq is recognised by its reading, not by a table column, so another reading gathered
        // since Start would have to be added to this test.
        s.sinceStart = k.reading == R::Leq || k.reading == R::LeqA || k.reading == R::LeqC;
        s.significantDigits = k.significantDigits;
    }
    return s;
}

QString MeterNumberText(double value, int decimals)
{
    QString text = QString::number(value, 'f', decimals);
    // The test looks at the finished text because the rounding happens there: -0.0004 with three
    // decimals gives "-0.000", which has no digit from 1 to 9 and loses its sign.
    const bool zero = std::none_of(text.begin(), text.end(), [](QChar c) { return c >= u'1' && c <= u'9'; });
    if (zero && text.startsWith(u'-'))
        text.remove(0, 1);  // no "-0.000"
    return text.replace(u'.', LocaleDecimalSeparator());
}

QString meterface::Reading() const
{
    switch (text) {
    case Waiting:
        return QStringLiteral("WAITING...");
    case Overload:
        return QStringLiteral("OVERLOAD");
    case Range:
        return QStringLiteral("RANGE");
    case NotMeasured:
        return QStringLiteral("NOT MEASURED");
    case Number:
        break;
    }
    return MeterNumberText(shownValue, decimals) + u' ' + prefixText + unitText;
}

QString NotMeasuredText(notmeasured why)
{
    // Without a default branch a compiler can warn about a value added later. Until it has words
    // here, such a value gives an empty text and the face shows no reason.
    switch (why) {
    case notmeasured::NoTone:
        return QStringLiteral("no tone");
    case notmeasured::NotSteady:
        return QStringLiteral("tone not steady");
    case notmeasured::SecondTone:
        return QStringLiteral("second tone");
    case notmeasured::NoHarmonic:
        return QStringLiteral("no harmonic in band");
    case notmeasured::No:
        break;
    }
    return QString();
}

// The order matters: value and unit first, then the factor, the scaled values and the scale, and
// the state word last, because the tests for OVERLOAD and RANGE compare the scaled value with the
// ends of the scale.
meterface MeterFaceOf(const meterfaceinput &in)
{
    meterface f;
    const meterselection &s = in.selection;
    f.displayValue = s.known ? s.value : in.previousValue;
    f.unitText = s.known ? s.unit : in.previousUnit;
    const bool phase = s.known && (s.key == 50 || s.key == 51);
    const bool signedUnit = s.known && s.signedUnit;
    // A NaN or infinite value has no magnitude to scale by, so it skips AutoFactor and Decade and
    // the face keeps its default scale.
    const bool finite = std::isfinite(f.displayValue);

    // 0 asks for the automatic factor, which is 1 for units with a sign. A prefix chosen by hand
    // does apply to dB units, but the phase is forced back to 1.
    double k = in.prefixFactor;
    if (k == 0)
        k = signedUnit || !finite ? 1.0 : AutoFactor(std::abs(f.displayValue));
    if (phase)
        k = 1;
    f.factor = k;
    f.prefixText = in.previousPrefix;
    PrefixOf(k, f.prefixText);
    if (phase)
        f.prefixText.clear();
    f.shownValue = f.displayValue * k;
    // Minimum and maximum arrive in the base unit and take the reading's factor, so both bars
    // share one scale: with a factor of 1000, 0.04 and 0.06 become 40 and 60.
    f.statMin = in.statMin * k;
    f.statMax = in.statMax * k;

    const double shown = f.shownValue;
    if (finite)
        Decade(std::abs(shown), f);
    // Counts digits on the scaled value: 19.997 has a floored logarithm of 1, so 5 - 1 - 1 gives 3
    // decimals, and 997 gets 2. Zero is left out because it has no logarithm.
    if (s.known && s.significantDigits > 0 && finite && shown != 0)
        f.decimals = std::clamp(s.significantDigits - 1 - int(std::floor(std::log10(std::abs(shown)))), 0, 6);
    // A decade from 10 to 100 spans nine tenths of its upper end, so nine steps of hi / 10 lead
    // exactly from lo to hi.
    f.step = f.hi / 10;
    f.logScale = in.barScale == 1 && s.known && s.logAllowed && shown > 0;
    if (finite && shown == 0) {
        f.lo = 0, f.hi = 1, f.lo2 = 0.1, f.hi2 = 10;
        f.step = 0.1;
    } else if (finite && shown < 0 && !phase) {
        // Below zero the scale is the magnitude's decade mirrored.
        const double lo = f.lo, hi = f.hi;
        // The old ends are copied first because each new end is made from the opposite one: -20
        // has the decade 10 to 100 and gets the scale -100 to -10 with a step of 10.
        f.lo = -hi, f.hi = -lo;
        f.step = std::abs(f.lo / 10);
        f.logScale = false;
    }
    if (phase) {
        // The phase ignores the decade and uses the chosen scale: 180 gives -180 to 180 in nine
        // steps of 40. For radians the same choice in degrees is converted.
        f.hi = s.key == 50 ? in.phaseScale : in.phaseScale * RadiansPerDegree;
        f.lo = -f.hi;
        f.step = 2 * f.hi / 9;
        f.centred = true;
        f.logScale = false;
    }

    // The first match wins. Waiting hides all else, a missing signal comes before a value that
    // could not be measured, and the scale is checked last, for finite values.
    if (!in.dataReady)
        f.text = meterface::Waiting;
    else if (s.known && s.needsSignal && !in.signal)
        f.text = meterface::Range;
    else if (std::isnan(f.displayValue)) {
        f.text = meterface::NotMeasured;
        if (s.known && (s.key == 40 || s.key == 41))
            f.why = NotMeasuredText(in.thdWhy);
        else if (s.known && (s.key == 42 || s.key == 43))
            f.why = NotMeasuredText(in.thdnWhy);
    }
    else if (!finite)
        f.text = meterface::Range;
    else if (signedUnit)
        f.text = std::abs(shown) > 1000 || (phase && (shown > f.hi || shown < f.lo)) ? meterface::Overload
                                                                                      : meterface::Number;
    else {
        // Decade counts a magnitude from 9.9999 on as the next decade's, where it reads 10.000: one
        // that close below the decade's end is on the scale, not beyond it (99.9995 % is no RANGE).
        constexpr double DecadeMargin = 0.99999;
        // The margin widens the end of the scale nearest zero. 99.9995 has the decade 100 to 1000,
        // so low becomes 99.999 and the reading passes. On a mirrored scale that end is hi, where
        // -100 becomes -99.999.
        const double low = f.lo > 0 ? f.lo * DecadeMargin : f.lo;
        const double high = f.hi < 0 ? f.hi * DecadeMargin : f.hi;
        // The fixed bounds hold whatever the decade is: 5000 shown without a prefix reads
        // OVERLOAD, and an exact 0 reads RANGE.
        if (shown > high || std::abs(shown) > 1000)
            f.text = meterface::Overload;
        else if (shown < low || std::abs(shown) < 0.001)
            f.text = meterface::Range;
    }
    return f;
}

meterlook MeterLookOf(const MultimeterSettings &s)
{
    meterlook l;
    l.background = s.BackgroundColor;
    l.mainBar = s.MainBarColor;
    l.statisticBar = s.StatisticBarColor;
    l.grid = s.BarGridColor;
    l.font = s.DisplayFontColor;
    l.fontName = s.DisplayFontName;
    l.fontStyle = s.DisplayFontStyle;
    l.statistics = s.statisticsDisplay == 1;
    return l;
}

void PaintMeterDisplay(QPainter &p, int width, int height, const meterface &face, const meterlook &look)
{
    const double w = width, h = height;
    // All positions follow from the size. A face of 500 by 200 has its scale from x 50 to 450, the
    // bar band from y 40 to 80 and the large number from y 120 down.
    const double x0 = w / 10, u = h / 10, L = w - 2 * x0, v = h / 2 - 2 * u, M = 2 * u, N = v / 3 * 2;
    const double cx = w / 2;
    p.save();
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setRenderHint(QPainter::TextAntialiasing, true);
    // At 500 by 200 this gives 8 + 2 = 10 for the labels and 20 + 3 = 23 for the number. The lower
    // bound of 1 keeps the size positive on a tiny face.
    const double smallSize = std::max(1.0, std::ceil(L / 50) + std::ceil(v / 50));
    const double largeSize = std::max(1.0, std::ceil(L / 20) + std::ceil(v / 20));
    const QFont small = PlotFont(look.fontName, look.fontStyle, smallSize);
    const QFont large = PlotFont(look.fontName, look.fontStyle, largeSize);
    const QColor text = PlotColor(look.font);
    const QColor grid = PlotColor(look.grid);
    p.fillRect(QRectF(0, 0, w, h), PlotColor(look.background));

    // The reading.
    p.setFont(large);
    p.setPen(text);
    const double textTop = 3 * u + v;
    p.drawText(QRectF(x0, textTop, L, std::max(1.0, h - textTop)), Qt::AlignHCenter | Qt::AlignTop,
               p.fontMetrics().elidedText(face.Reading(), Qt::ElideRight, int(L)));
    const bool labels = face.text == meterface::Number;

    p.setFont(small);
    const double labelTop = M + N + N / 10;
    // Leaves the text pen set, so the loops below set the grid pen again before each long line.
    const auto label = [&](double x, const QString &t) {
        const double tw = p.fontMetrics().horizontalAdvance(t);
        p.setPen(text);
        p.drawText(QRectF(x - tw / 2 - 2, labelTop, tw + 4, p.fontMetrics().height()), Qt::AlignCenter, t);
    };
    const auto number = [](double value) { return RoundedText(value, 3); };
    p.setPen(QPen(grid, 1));
    double barEnd = x0, barStart = x0;
    // Maps a shown value to its x position, clamped to the scale. Both branches capture by copy,
    // because the statistics bar calls it after their local variables are gone.
    std::function<double(double)> position;
    if (face.logScale) {
        const double a = std::log10(face.lo2), span = std::log10(face.hi2) - a;
        position = [=](double y) { return y > 0 ? std::clamp((std::log10(y) - a) / span * L, 0.0, L) + x0 : x0; };
        // Rounded, not truncated, because a power of ten and its logarithm may miss the whole
        // number by a hair, and truncation would then lose a decade.
        const int first = int(std::lround(a)), lastDecade = int(std::lround(std::log10(face.hi2)));
        for (int d = first; d <= lastDecade; ++d) {
            const double x = position(std::pow(10.0, d));
            p.setPen(QPen(grid, 1));
            p.drawLine(QPointF(x, M), QPointF(x, M + N + N / 10));
            if (d < lastDecade) {
                for (int m = 2; m <= 9; ++m) {
                    const double xm = position(m * std::pow(10.0, d));
                    p.drawLine(QPointF(xm, M), QPointF(xm, M + N));
                }
            }
            if (labels)
                label(x, number(std::pow(10.0, d)) + (d == first || d == lastDecade ? face.prefixText : QString()));
        }
        barEnd = position(face.shownValue);
    } else {
        const double span = face.hi - face.lo;
        position = [=](double y) {
            return span > 0 ? std::clamp((y - face.lo) / span * L, 0.0, L) + x0 : x0;
        };
        // 45 short intervals against 9 long ones below put five small divisions between two long
        // lines.
        for (int j = 0; j <= 45; ++j) {
            const double x = x0 + std::trunc(j * L / 45);
            p.drawLine(QPointF(x, M), QPointF(x, M + N / 10));
            p.drawLine(QPointF(x, M + N), QPointF(x, M + N - N / 10));
        }
        for (int i = 0; i <= 9; ++i) {
            const double x = x0 + std::trunc(i * L / 9);
            p.setPen(QPen(grid, 1));
            p.drawLine(QPointF(x, M), QPointF(x, M + N + N / 10));
            if (labels && (i == 0 || i == 9))
                label(x, number(face.lo + i * face.step) + face.prefixText);
        }
        if (labels && face.centred)
            label(cx, QStringLiteral("0"));
        barEnd = position(face.shownValue);
        // The start must be taken before barEnd is overwritten. A phase of -90 on the 180 scale
        // lies left of the middle, so the bar runs from there to the centre; a positive one runs
        // from the centre to the right.
        if (face.centred)
            barStart = std::min(cx, barEnd), barEnd = std::max(cx, barEnd);
    }
    // Why a reading is not measured stands where the scale's numbers would; on the smallest faces,
    // where their font is too small to read, as large as the reading's or 7 points.
    if (face.text == meterface::NotMeasured && !face.why.isEmpty()) {
        p.setFont(PlotFont(look.fontName, look.fontStyle, std::max(smallSize, std::min(largeSize, 7.0))));
        label(cx, p.fontMetrics().elidedText(face.why, Qt::ElideRight, int(L)));
        p.setFont(small);
    }

    // The bar, drawn only for a reading the scale holds.
    if (labels && barEnd > barStart) {
        const QRectF bar(barStart, M + N / 10, barEnd - barStart, N - 2 * N / 10);
        QLinearGradient g(bar.topLeft(), bar.bottomLeft());
        g.setColorAt(0, PlotColor(look.mainBar, 200));
        g.setColorAt(1, QColor(255, 255, 255, 200));
        p.fillRect(bar, g);
        p.setPen(QPen(PlotColor(look.mainBar), 1));
        p.drawRect(bar);
    }

    if (look.statistics) {
        double smin = face.statMin;
        const double smax = face.statMax;
        // A log scale cannot place values at or below 0: the bar is dropped when even the maximum
        // is there, and otherwise starts at the scale's left end.
        const bool draw = !face.logScale || smax > 0;
        if (face.logScale && smin <= 0)
            smin = face.lo2;
        if (draw && labels) {
            const double a = position(smin), b = position(smax);
            const QRectF bar(std::min(a, b), M + N / 2 - N / 10, std::abs(b - a), 2 * N / 10);
            QLinearGradient g(bar.topLeft(), bar.topRight());
            g.setColorAt(0, QColor(255, 255, 255, 200));
            g.setColorAt(1, PlotColor(look.statisticBar, 200));
            p.fillRect(bar, g);
            p.setPen(QPen(PlotColor(look.statisticBar), 1));
            p.drawRect(bar);
        }
        // Clears the margins beside the scale at the bar's height only; the labels begin lower and
        // stay. The texts that follow are drawn even while the face shows a state word, unlike the
        // bar.
        p.fillRect(QRectF(x0 + L + 1, M, x0, N), PlotColor(look.background));
        p.fillRect(QRectF(0, M, x0 - 1, N), PlotColor(look.background));
        p.setFont(small);
        p.setPen(text);
        const double y = v / 5;
        const double th = p.fontMetrics().height();
        p.drawText(QRectF(x0, y, L / 2, th), Qt::AlignLeft | Qt::AlignTop,
                   QStringLiteral("Min: ") + MeterNumberText(face.statMin) + u' ' + face.prefixText);
        p.drawText(QRectF(x0 + L / 2, y, L / 2, th), Qt::AlignRight | Qt::AlignTop,
                   QStringLiteral("Max: ") + MeterNumberText(face.statMax) + u' ' + face.prefixText);
    }
    p.restore();
}
