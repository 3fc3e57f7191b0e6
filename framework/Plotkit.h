#pragma once
// The small drawing toolkit every instrument plot shares: stored colours, pen styles and fonts turned
// into Qt's, the number pictures of axis labels and read-outs ("#0.0##K"), and the grid positions and
// value-to-pixel scales of frequency and level axes. Pure functions; any thread (plots are painted on
// capture threads as well as on the GUI thread).
#include "dsp/Common.h"

#include <QColor>
#include <QFont>
#include <QPen>
#include <QString>
#include <QStringView>

#include <vector>

class QPainter;

// Where a plot is painted: the window (kept for repaints), a printed page, or a graph export.
enum class PlotOutput { Screen = 0, Printer = 1, Export = 2 };

// The colour a stored TColor (0x00BBGGRR) draws with, opaque or at the given alpha (0..255). The
// system colours (negative values) the settings may hold resolve to the classic window colours:
// window text black, window and highlight text white, button face light grey; any other black.
QColor PlotColor(TColor color, int alpha = 255);

// Stored pen style index: 0 solid, 1 dash, 2 dot, 3 dash-dot, 4 dash-dot-dot, 5 none; any other
// value draws solid.
Qt::PenStyle PlotPenStyle(int style);

// A flat-capped pen of that colour, width in pixels and stored style. A width of 0 or less is the
// thinnest line the device draws (one pixel).
QPen PlotPen(TColor color, int width, int style);
QPen PlotPen(const QColor &color, int width, int style);

// The width of a curve (trace, overlay, limit line) on paper or in an exported picture: at least the
// grid's and one pixel more, so that the smoothed curve reads at least as strong as the sharp grid
// line; on the screen the stored width. A stored 0 (the thinnest line) counts as 1.
int OutputCurveWidth(int width, int gridWidth, PlotOutput output);

// A curve colour on white paper: darkened, its hue kept, until it stands out from the page with a
// contrast ratio of at least 4.5:1 (a line two pixels wide then carries as much ink as the one-pixel
// black grid); a colour that does already is returned as it is.
QColor PaperColor(const QColor &colour);

// A font of that family and stored style bits (1 bold, 2 italic, 4 underline, 8 strike-out) whose
// size is points x scale at 96 pixels per inch, given in pixels so that it draws the same on every
// image; at least one pixel. An empty family is the application's default.
QFont PlotFont(const QString &family, int styleBits, double points, int scale = 1);

// value formatted by a number picture: '0' a digit always shown, '#' a digit shown when it is
// significant, '.' the decimal point (written as decimalSeparator, and only when a decimal digit
// follows), ',' in the integer part groups thousands; every other character is copied where it
// stands before or after the digits. The value is rounded to the decimals the picture allows;
// a negative value that rounds to zero loses its sign. Not-a-number and infinities give "NAN",
// "INF" and "-INF".
QString FormatPicture(double value, QStringView picture, QChar decimalSeparator = u'.');

// Axis labels with no more digits than the axis tells apart, so that a zoomed axis does not end at
// "550.871" or "3.427K".
// A frequency axis label: "#0.0##", in thousands with "K" from 1000 on, its optional decimals cut
// to three significant digits (550.871 gives "550.9", 3427 gives "3.43K", 20000 "20.0K").
QString FrequencyAxisLabel(double frequency);
// A label of a linear axis whose labels lie step apart: at least minDecimals and at most
// maxDecimals decimals, the optional ones only as far as two significant digits of the step need
// them (a step of 0.25 two, of 0.1 one, of 5 none); with kilo, a value from +-1000 on in thousands
// with "K" (and the step with it).
QString StepAxisLabel(double value, double step, int minDecimals, int maxDecimals, bool kilo);

// A read-out number with no more digits than it has: at most maxDecimals decimals, and none past
// `digits` significant digits, trailing zeros dropped (10135.32 with 4 digits reads "10135", 12.345
// reads "12.35", 0.5 "0.5").
QString SignificantText(double value, int digits, int maxDecimals);

// Decimal logarithm (-inf for 0, NaN below) computed without the C library: plots map every point
// of a spectrum through it right after the raster engine has run, where the library's version is
// many times slower on some processors. Within a few units in the last place of std::log10.
double PlotLog10(double x);

// A linear or decimal-logarithmic mapping from values onto pixels: origin maps to 0 and origin +
// span (a factor of 10^span on a logarithmic scale) to `pixels`; with `flipped` the other way round,
// as a level axis runs upwards. NaN where the value cannot be placed: a logarithmic scale and a value
// or origin not above 0, a span of 0 or not finite.
struct PlotScale {
    double origin = 0.0;
    double span = 1.0;  // decades on a logarithmic scale
    double pixels = 0.0;
    bool log = false;
    bool flipped = false;

    // A scale from its two ends; on a logarithmic scale span becomes the decades between them.
    static PlotScale Between(double first, double last, double pixels, bool log, bool flipped = false);
    double Map(double value) const;
    bool Usable() const;
};

// One vertical grid line of a logarithmic frequency axis.
struct LogGridLine {
    double value = 0.0;
    bool decade = false;  // 10^d: labelled, no tick; otherwise 2..9 x 10^d: tick, no label
};

// The lines strictly inside (min, max): each decade and its multiples 2 .. 9. Empty when min is not
// above 0, max not above min, or the axis covers more than 40 decades.
std::vector<LogGridLine> LogGridLines(double min, double max);

// steps + 1 evenly spaced values from min to max (both included); empty for steps below 1.
std::vector<double> LinearGridValues(double min, double max, int steps);

// The level axis divisions of the stored "Y Axis Steps" choice: index 0 gives 5 major divisions of
// 10 minor steps, any other 10 major divisions of 5 minor steps.
struct LevelDivisions {
    int major = 10;
    int minor = 5;
};
LevelDivisions LevelDivisionsOf(int yAxisDivisionSteps);

// The range an axis is drawn over when the stored one cannot be: ends that are equal move apart (a
// factor of 10 each way on a logarithmic axis; on a linear one 1 each way, or a tenth of the value
// when that is more), ends the wrong way round are swapped. False, and nothing changes, when an end
// is not finite or, on a logarithmic axis, not above 0: such an axis is not drawn.
bool DrawableRange(double &min, double &max, bool log);

// A plot paints two layers, the frame (margins, labels, captions) and the plot area (grid, curves),
// with a painter each: on screen two images composed afterwards. For a printed page both are the one
// page painter: once the frame is painted, the plot area is entered by moving the origin to its
// corner (left, top) and clipping to it. Call after the frame and before the plot area, with the
// plot painter saved; distinct painters are left as they are.
void EnterPlotArea(QPainter &frame, QPainter &plot, int left, int top, int width, int height);
