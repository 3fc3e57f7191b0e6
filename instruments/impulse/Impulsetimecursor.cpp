#include "instruments/impulse/Impulsetimecursor.h"

#include "framework/Plotkit.h"

#include <algorithm>
#include <climits>
#include <cmath>

namespace {

constexpr double OffsetLimit = double(INT_MAX / 2);

// The first visible sample (may lie before the response).
double FirstSample(const impulsetimeview &v)
{
    const double first = std::trunc(v.xMin * v.sampleRate);
    return std::isfinite(first) ? std::clamp(first, -OffsetLimit, OffsetLimit) : 0.0;
}

// The mouse sample and its time; the time follows the sample where the sample had to be held
// inside the response.
struct mousepoint {
    int sample;
    double time;
};

mousepoint MousePoint(int offset, const impulsetimeview &v)
{
    const double raw = FirstSample(v) + offset;
    const int sample = int(std::clamp(raw, 0.0, double(std::max(v.impulseLength, 0))));
    if (!(v.sampleRate > 0))
        return {sample, v.xMin};
    const double time = double(sample) == raw ? offset / v.sampleRate + v.xMin : sample / v.sampleRate;
    return {sample, time};
}

void SetA(impulsetimecursor &c, const mousepoint &p)
{
    c.cursorASample = p.sample;
    c.cursorATime = p.time;
}

void SetB(impulsetimecursor &c, const mousepoint &p)
{
    c.cursorBSample = p.sample;
    c.cursorBTime = p.time;
}

double SampleTime(int sample, const impulsetimeview &v)
{
    return v.sampleRate > 0 ? sample / v.sampleRate : v.xMin;
}

}  // namespace

int TimeOffsetFromX(int x, const impulsetimeview &v)
{
    if (v.plotWidth <= 0)
        return 0;
    const double offset = std::ceil(double(x - v.plotLeft) / v.plotWidth * (v.xMax - v.xMin) * v.sampleRate);
    if (!std::isfinite(offset) || offset < 0)
        return 0;
    return int(std::min(offset, OffsetLimit));
}

int MouseSample(int offset, const impulsetimeview &v)
{
    return MousePoint(offset, v).sample;
}

double MouseTime(int offset, const impulsetimeview &v)
{
    return MousePoint(offset, v).time;
}

void TimeCursorPress(impulsetimecursor &c, impulsewindow &w, const impulsetimeview &v, Qt::KeyboardModifiers keys, int x)
{
    const int offset = TimeOffsetFromX(x, v);
    c.timeCursorOffset = offset;
    if (c.timeZoomMode) {
        c.timeZoomDepth = std::clamp(c.timeZoomDepth + 1, 1, MaxTimeZoomDepth);
        c.timeZoomStart = offset;
        c.cursorAPixel = c.cursorBPixel = x - v.plotLeft;
        return;
    }
    const mousepoint p = MousePoint(offset, v);
    const bool moveA = !(keys & Qt::AltModifier), moveB = !(keys & Qt::ControlModifier);
    switch (c.timeCursorMode) {
    case 1:
        c.cursorBSample = p.sample;
        break;
    case 2:
        if (moveA)
            SetA(c, p);
        if (moveB)
            SetB(c, p);
        break;
    case 3:
        if (moveA && moveB) {
            // Both edges at the click: equal edges stand for the whole response.
            SetA(c, p);
            SetB(c, p);
            w.start = w.end = p.sample;
        } else if (moveA) {
            SetA(c, p);
            if (c.cursorASample >= w.end) {
                c.cursorASample = std::max(w.end - 1, 0);
                c.cursorATime = SampleTime(c.cursorASample, v);
            }
            w.start = c.cursorASample;
        } else if (moveB) {
            SetB(c, p);
            if (c.cursorBSample <= w.start) {
                c.cursorBSample = w.start + 1;
                c.cursorBTime = SampleTime(c.cursorBSample, v);
            }
            w.end = c.cursorBSample;
        }
        break;
    default:
        break;
    }
}

void TimeCursorDrag(impulsetimecursor &c, impulsewindow &w, const impulsetimeview &v, Qt::KeyboardModifiers keys, int x)
{
    const int offset = TimeOffsetFromX(x, v);
    c.timeCursorOffset = offset;
    const mousepoint p = MousePoint(offset, v);
    switch (c.timeCursorMode) {
    case 2:
        if (keys & Qt::ControlModifier)
            SetA(c, p);
        else
            SetB(c, p);
        break;
    case 3:
        if ((keys & Qt::ControlModifier) || c.windowStartDrag) {
            c.windowStartDrag = true;
            SetA(c, p);
            if (c.cursorASample < w.end) {
                w.start = c.cursorASample;
            } else {
                c.cursorASample = w.start = std::max(w.end - 1, 0);
                c.cursorATime = SampleTime(c.cursorASample, v);
            }
        } else {
            SetB(c, p);
            if (c.cursorBSample > w.start) {
                w.end = c.cursorBSample;
            } else {
                c.cursorBSample = w.end = w.start + 1;
                c.cursorBTime = SampleTime(c.cursorBSample, v);
            }
        }
        break;
    default:
        // Cursor B follows the drag; in zoom mode it is the band's moving end.
        c.cursorBPixel = x - v.plotLeft;
        c.cursorBSample = p.sample;
        break;
    }
}

bool TimeCursorRelease(impulsetimecursor &c, double &xMin, double &xMax, const impulsetimeview &v, int x)
{
    c.windowStartDrag = false;
    if (!c.timeZoomMode)
        return false;
    c.timeZoomMode = false;
    c.timeZoomEnd = TimeOffsetFromX(x, v);
    const int a = std::min(c.timeZoomStart, c.timeZoomEnd), b = std::max(c.timeZoomStart, c.timeZoomEnd);
    if (a != b && v.sampleRate > 0) {
        const double from = xMin;
        xMax = from + b / v.sampleRate;
        xMin = from + a / v.sampleRate;
    }
    const int depth = std::clamp(c.timeZoomDepth, 0, MaxTimeZoomDepth);
    c.timeZoomStack[std::size_t(depth)] = {xMin, xMax};
    return true;
}

void TimeZoomOut(impulsetimecursor &c, double &xMin, double &xMax, double wholeSpan)
{
    c.timeCursorMode = 0;
    c.timeZoomDepth = std::clamp(c.timeZoomDepth - 1, 0, MaxTimeZoomDepth);
    if (c.timeZoomDepth == 0) {
        xMin = 0;
        xMax = wholeSpan;
    } else {
        xMin = c.timeZoomStack[std::size_t(c.timeZoomDepth)][0];
        xMax = c.timeZoomStack[std::size_t(c.timeZoomDepth)][1];
    }
}

QString TimeValueReadout(const impulsetimecursor &c, const impulsetimeview &v, const float *impulseResponse)
{
    const double time = v.sampleRate > 0 ? c.timeCursorOffset / v.sampleRate + v.xMin : v.xMin;
    QString text = FormatPicture(time * 1000, u"#0.000 ms");
    if (!impulseResponse || v.impulseLength <= 0)
        return text;
    const double index = std::clamp(FirstSample(v) + c.timeCursorOffset, 0.0, double(v.impulseLength - 1));
    return text + QStringLiteral(" | ") + FormatPicture(impulseResponse[std::size_t(index)] / 32767.0, u"#0.000");
}

QString TwoCursorReadout(double aTime, double bTime, double temperature)
{
    const double delta = bTime - aTime;
    if (!(delta > 0))
        return QString();
    const double soundSpeed = 331.3 + 0.606 * temperature;
    return FormatPicture(aTime * 1000, u"Xa=#0.#### ms") + QStringLiteral(" | ") +
           FormatPicture(bTime * 1000, u"Xb=#0.#### ms") + QStringLiteral(" | ") +
           FormatPicture(delta * 1000, u"delta=#0.#### ms") + QStringLiteral(" <-> ") +
           FormatPicture(soundSpeed * delta, u"#0.#### m") + QStringLiteral(" <-> ") +
           FormatPicture(1 / delta, u"#0.### Hz");
}

QString DeltaItemReadout(double aTime, double bTime)
{
    const double delta = bTime - aTime;
    if (!(delta > 0))
        return QString();
    return FormatPicture(aTime * 1000, u"Xa=#0.#### ms") + QStringLiteral(" | ") +
           FormatPicture(bTime * 1000, u"Xb=#0.#### ms") + QStringLiteral(" | ") +
           FormatPicture(delta * 1000, u"delta-X=#0.#### ms") + QStringLiteral(" <-> ") +
           FormatPicture(343 * delta, u"#0.#### m");
}

QString WindowItemReadout(double aTime, double bTime)
{
    const double delta = bTime - aTime;
    if (!(delta > 0))
        return QString();
    return FormatPicture(aTime * 1000, u"Start=#0.#### ms") + QStringLiteral(" | ") +
           FormatPicture(bTime * 1000, u"End=#0.#### ms") + QStringLiteral(" | ") +
           FormatPicture(delta * 1000, u"Len=#0.#### ms") + QStringLiteral(" <-> ") +
           FormatPicture(1 / delta, u"#0.### Hz");
}
