#pragma once
// The multimeter's face: the reading that subkind and unit select, scaled by the chosen or
// automatic SI prefix, as a large number with its unit over a bar graph with a linear or
// logarithmic scale of one decade (three on the log scale), and optionally the minimum and maximum
// since Start as texts and a second bar.
//
// MeterFaceOf decides what is shown (pure, any thread); PaintMeterDisplay draws it into a painter
// of the given size (any thread that owns the painter; the meter paints on its capture thread
// under its data lock).
//
// Units with a sign (dB, degrees, radians) are shown as they are: no automatic prefix, no "RANGE"
// for small magnitudes, a scale mirrored below 0. Readings of a channel without signal show
// "RANGE"; a reading the last block could not measure (NaN: THD without a tone or a harmonic to
// fit) shows "NOT MEASURED", and for THD and THD+N why, where the scale's labels would be.
#include "dsp/Meterblock.h"
#include "instruments/multimeter/Multimetersettings.h"

#include <QString>

class QPainter;

// What subkind + unit select.
struct meterselection {
    bool known = false;  // false: the LCR unit Auto (or an unknown key) keeps the previous reading
    int key = 0;         // subkind + unitIndex
    double value = 0;    // the reading in its base unit
    QString unit;
    bool logAllowed = false;
    bool centred = false;    // the phase keys: the bar grows from the middle
    bool signedUnit = false; // dB, degrees, radians
    bool needsSignal = true; // shows "RANGE" without a signal on the measured channel
    bool sinceStart = false; // a reading of every block since Start (the Leq)
    // Significant digits the reading supports, 0 for the usual three decimals: the fitted
    // frequency holds five (0.01 %), so it is shown to them ("997.00 Hz", "19.997 KHz").
    int significantDigits = 0;
};
meterselection SelectMeterReading(int subkind, int unitIndex, const MultimeterReadings &readings);

struct meterface {
    double displayValue = 0;  // the reading in its base unit (limits and the report use it)
    double shownValue = 0;    // displayValue x k
    double factor = 1;        // k
    QString prefixText, unitText;
    enum Text { Number, Waiting, Overload, Range, NotMeasured } text = Number;
    double lo = 0, hi = 10, lo2 = 1, hi2 = 100, step = 1;  // linear scale, log scale, label step
    bool logScale = false;
    bool centred = false;
    double statMin = 0, statMax = 0;  // scaled by k
    int decimals = 3;                 // of the reading
    QString why;                      // why a NotMeasured reading is not: "second tone"; or empty
    // The formatted reading ("1.234 mVrms"), or the state word.
    QString Reading() const;
};

struct meterfaceinput {
    meterselection selection;
    double prefixFactor = 0;  // 0 automatic
    int phaseScale = 180;     // degrees
    int barScale = 0;         // 0 linear, 1 logarithmic
    bool dataReady = true;
    bool signal = true;       // the measured channel had a signal in the last block
    double statMin = 0, statMax = 0;
    notmeasured thdWhy = notmeasured::No, thdnWhy = notmeasured::No;  // the last block's (meterblock)
    // What stays from the previous face when the selection is not known or the factor has no text.
    double previousValue = 0;
    QString previousUnit, previousPrefix;
};
meterface MeterFaceOf(const meterfaceinput &in);

// Why a distortion is not measured, in words that fit the face at its smallest size; empty for
// notmeasured::No.
QString NotMeasuredText(notmeasured why);

// "#0.##0": at least one integer digit and three decimals (or `decimals`), the locale's decimal
// separator.
QString MeterNumberText(double value, int decimals = 3);

struct meterlook {
    TColor background = clLightGray, mainBar = 0, statisticBar = 0, grid = clGray, font = clBlack;
    QString fontName = QStringLiteral("Arial");
    quint8 fontStyle = 0;
    bool statistics = false;
};
meterlook MeterLookOf(const MultimeterSettings &settings);

void PaintMeterDisplay(QPainter &painter, int width, int height, const meterface &face, const meterlook &look);
