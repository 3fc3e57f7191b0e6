// The multimeter's face (reading, prefix, scale decade, state words) and its property rows and
// sheets, without running it.
#include "instruments/multimeter/Multimeterplot.h"
#include "instruments/multimeter/Multimeterproperties.h"
#include "framework/Plotkit.h"
#include "framework/Propertyrows.h"

#include <gtest/gtest.h>

#include <QFontMetrics>
#include <QImage>
#include <QPainter>

#include <cmath>
#include <limits>

namespace {

using R = MultimeterReadings;

meterface Face(int subkind, int unit, R::Index reading, double value, double prefixFactor = 0, int barScale = 0)
{
    R r;
    r[reading] = value;
    meterfaceinput in;
    in.selection = SelectMeterReading(subkind, unit, r);
    in.prefixFactor = prefixFactor;
    in.barScale = barScale;
    return MeterFaceOf(in);
}

QString Text(const meterface &f)
{
    return f.Reading().replace(u',', u'.');
}

}  // namespace

// Readings, prefixes and scales of the face, the mended signed units among them.
TEST(MeterFace, ReadingPrefixAndScale)
{
    const meterface v = Face(20, 0, R::VoltageVrms, 0.5);
    EXPECT_EQ(v.factor, 1000);
    EXPECT_EQ(Text(v), QStringLiteral("500.000 mVrms"));
    EXPECT_DOUBLE_EQ(v.lo, 100);
    EXPECT_DOUBLE_EQ(v.hi, 1000);
    EXPECT_DOUBLE_EQ(v.lo + 9 * v.step, 1000) << "the right label";

    EXPECT_EQ(Face(20, 0, R::VoltageVrms, 1.0, 1e-6).text, meterface::Range) << "forced M of 1 V";
    EXPECT_EQ(Face(20, 0, R::VoltageVrms, 1500.0, 1).text, meterface::Overload) << "forced None";
    EXPECT_EQ(Face(20, 0, R::VoltageVrms, 0.0).text, meterface::Range);
    // The fitted frequency holds five significant digits (0.01 %), and shows them.
    struct Digits {
        int unit;
        R::Index reading;
        double value, prefix;
        const char *text;
    };
    for (const Digits &d : {Digits{0, R::FrequencyHz, 8000, 0, "8.0000 KHz"}, Digits{0, R::FrequencyHz, 997.0034, 0, "997.00 Hz"},
                            Digits{0, R::FrequencyHz, 19.99712, 0, "19.997 Hz"}, Digits{0, R::FrequencyHz, 19997.1, 0, "19.997 KHz"},
                            Digits{0, R::FrequencyHz, 19997.1, 0.001, "19.997 KHz"}, Digits{1, R::FrequencyRpm, 60000, 0, "60.000 KRpm"}})
        EXPECT_EQ(Text(Face(10, d.unit, d.reading, d.value, d.prefix)), QString::fromUtf8(d.text)) << d.value;
    EXPECT_EQ(Text(Face(60, 3, R::CapacitanceF, 1e-6)), QStringLiteral("1.000 \u00b5F"));

    // Signed units: no prefix, their value at any magnitude, a mirrored decade below 0.
    const meterface small = Face(20, 1, R::LevelDbV, -0.5);
    EXPECT_EQ(Text(small), QStringLiteral("-0.500 dBV"));
    EXPECT_DOUBLE_EQ(small.lo, -1);
    EXPECT_DOUBLE_EQ(small.hi, -0.1);
    EXPECT_NEAR(small.lo + 9 * small.step, -0.1, 1e-12);
    const meterface dbu = Face(20, 2, R::LevelDbu, -25);
    EXPECT_DOUBLE_EQ(dbu.lo, -100);
    EXPECT_DOUBLE_EQ(dbu.hi, -10);
    EXPECT_EQ(Text(dbu), QStringLiteral("-25.000 dBu"));
    EXPECT_EQ(Text(Face(40, 1, R::ThdDb, -0.02)), QStringLiteral("-0.020 dB"));

    // Phase: centred, the scale either side of 0, k = 1; 0 degrees is a reading.
    const meterface phase = Face(50, 0, R::PhaseDegrees, 30);
    EXPECT_TRUE(phase.centred);
    EXPECT_DOUBLE_EQ(phase.lo, -180);
    EXPECT_DOUBLE_EQ(phase.hi, 180);
    EXPECT_EQ(Text(Face(50, 0, R::PhaseDegrees, 0)), QStringLiteral("0.000 deg"));
    EXPECT_EQ(Text(Face(50, 1, R::PhaseRadians, -3)), QStringLiteral("-3.000 rad"));

    // The log scale spans three decades around the value's.
    const meterface log = Face(20, 0, R::VoltageVrms, 0.5, 0, 1);
    EXPECT_TRUE(log.logScale);
    EXPECT_DOUBLE_EQ(log.lo2, 10);
    EXPECT_DOUBLE_EQ(log.hi2, 10000);
    EXPECT_FALSE(Face(20, 1, R::LevelDbV, -6, 0, 1).logScale) << "dBV has no log scale";
}

// A magnitude just below a decade's end is counted in the next decade, where it reads 10.000 or
// 100.0: it is a reading there, neither RANGE nor OVERLOAD (two equal tones read 99.9995 % THD+N).
TEST(MeterFace, AReadingJustBelowADecadesEndIsOnTheScale)
{
    struct Case {
        int subkind, unit;
        R::Index reading;
        double value;
    };
    for (const Case &c : {Case{40, 2, R::ThdNPercent, 99.9995}, Case{40, 2, R::ThdNPercent, 9.99995},
                          Case{20, 0, R::VoltageVrms, 9.99995}, Case{20, 0, R::VoltageVrms, 0.0999995},
                          Case{20, 1, R::LevelDbV, -9.99995}, Case{20, 1, R::LevelDbV, -99.9995}}) {
        const meterface f = Face(c.subkind, c.unit, c.reading, c.value);
        EXPECT_EQ(f.text, meterface::Number) << c.value << ": " << Text(f).toStdString();
    }
}

// The state words: waiting, no signal, a reading that is not finite, a THD not measured and why;
// the LCR unit Auto keeps what was shown.
TEST(MeterFace, StatesAndKeptReadings)
{
    R r;
    r[R::LevelDbV] = -20;
    meterfaceinput in;
    in.selection = SelectMeterReading(20, 1, r);
    in.dataReady = false;
    EXPECT_EQ(MeterFaceOf(in).Reading(), QStringLiteral("WAITING..."));
    in.dataReady = true;
    in.signal = false;
    EXPECT_EQ(MeterFaceOf(in).Reading(), QStringLiteral("RANGE"));
    in.selection = SelectMeterReading(30, 3, r);  // Leq needs no signal now
    EXPECT_EQ(MeterFaceOf(in).text, meterface::Number);
    in.signal = true;
    r[R::LevelDbV] = -INFINITY;
    in.selection = SelectMeterReading(20, 1, r);
    EXPECT_EQ(MeterFaceOf(in).text, meterface::Range);
    // A THD the block could not measure says so, in % and in dB, and has no bar; without a signal
    // the channel's "RANGE" comes first.
    r[R::ThdPercent] = r[R::ThdDb] = std::numeric_limits<double>::quiet_NaN();
    for (const int unit : {0, 1}) {
        in.selection = SelectMeterReading(40, unit, r);
        EXPECT_EQ(MeterFaceOf(in).Reading(), QStringLiteral("NOT MEASURED")) << unit;
    }
    in.signal = false;
    EXPECT_EQ(MeterFaceOf(in).Reading(), QStringLiteral("RANGE"));
    in.signal = true;
    // Why: THD's units tell THD's reason, THD+N's THD+N's (a tone without a harmonic in band has
    // THD+N); another reading not measured tells none.
    r[R::ThdNPercent] = r[R::ThdNDb] = r[R::LevelDbV] = std::numeric_limits<double>::quiet_NaN();
    in.thdWhy = notmeasured::NoHarmonic;
    in.thdnWhy = notmeasured::SecondTone;
    for (const int unit : {0, 1, 2, 3}) {
        in.selection = SelectMeterReading(40, unit, r);
        EXPECT_EQ(MeterFaceOf(in).why, unit < 2 ? QStringLiteral("no harmonic in band") : QStringLiteral("second tone"))
            << unit;
    }
    in.selection = SelectMeterReading(20, 1, r);
    EXPECT_EQ(MeterFaceOf(in).Reading(), QStringLiteral("NOT MEASURED"));
    EXPECT_TRUE(MeterFaceOf(in).why.isEmpty());
    // Each reason fits the smallest face, the meter's 120 x 60 pixels: a scale 96 pixels long, the
    // reading's font of 6 points.
    const QFontMetrics smallest(PlotFont(MeterLookOf(MultimeterSettings{}).fontName, 0, 6));
    for (const notmeasured why : {notmeasured::NoTone, notmeasured::NotSteady, notmeasured::SecondTone, notmeasured::NoHarmonic})
        EXPECT_LE(smallest.horizontalAdvance(NotMeasuredText(why)), 96) << NotMeasuredText(why).toStdString();

    meterfaceinput lcr;
    lcr.selection = SelectMeterReading(60, 0, r);
    EXPECT_FALSE(lcr.selection.known);
    lcr.previousValue = 47;
    lcr.previousUnit = QStringLiteral("Ohm");
    const meterface kept = MeterFaceOf(lcr);
    EXPECT_EQ(kept.displayValue, 47);
    EXPECT_EQ(kept.unitText, QStringLiteral("Ohm"));
}

// The face paints every key at small and large sizes; the bar shows in the bar colour.
TEST(MeterFace, Paints)
{
    MultimeterSettings s;
    s.statisticsDisplay = 1;
    const meterlook look = MeterLookOf(s);
    for (const QSize size : {QSize(434, 161), QSize(40, 20), QSize(1200, 500)}) {
        QImage image(size, QImage::Format_RGB32);
        QPainter p(&image);
        for (int key : {10, 20, 21, 31, 35, 40, 41, 50, 51, 61, 62, 63}) {
            R r;
            r.values.fill(key % 2 ? -0.3 : 0.3);
            meterfaceinput in;
            in.selection = SelectMeterReading(key / 10 * 10, key % 10, r);
            in.barScale = key % 3 == 0;
            in.statMin = 0.1, in.statMax = 0.5;
            PaintMeterDisplay(p, size.width(), size.height(), MeterFaceOf(in), look);
        }
    }
    QImage image(434, 161, QImage::Format_RGB32);
    QPainter p(&image);
    PaintMeterDisplay(p, 434, 161, Face(20, 0, R::VoltageVrms, 0.9), MeterLookOf(MultimeterSettings{}));
    p.end();
    const QColor mid = image.pixelColor(60, 161 / 10 * 2 + 8);
    EXPECT_LT(mid.red(), mid.blue()) << "the bar's blue near its start";
    EXPECT_EQ(image.pixelColor(2, 2), QColor(200, 200, 200)) << "the background";
}

// Every subkind's rows in their order; the rows the LCR search rewrites; reading them back.
TEST(MeterProperties, RowsOfEachSubkind)
{
    struct Case {
        int subkind;
        const char *row4, *row5, *row6;
        int count;
    };
    for (const Case &c : {Case{10, "Meas.Unit", "Mesurement Unit Prefix", "Source Channel", 18},
                          Case{20, "Meas.Unit", "Mesurement Unit Prefix", "Source Channel", 18},
                          Case{30, "Meas.Unit", "Mesurement Unit Prefix", "Source Channel", 18},
                          Case{40, "Meas.Unit", "Mesurement Unit Prefix", "Source Channel", 18},
                          Case{50, "Meas.Unit", "Phase Scale", "Source Channel", 18},
                          Case{60, "Measurement Unit", "Mesurement Unit Prefix", "Meas.Freq Mode", 22}}) {
        MeterListValues v;
        v.name = QStringLiteral("M");
        v.title = QStringLiteral("T");
        QStringList rows, values;
        BuildMeterList(c.subkind, v, QStringLiteral("Normal,Detached,Immediate,"), rows, values);
        ASSERT_EQ(rows.size(), c.count) << c.subkind;
        EXPECT_EQ(rows.size(), values.size());
        EXPECT_TRUE(rows[4].startsWith(QStringLiteral("\"") + QLatin1String(c.row4))) << rows[4].toStdString();
        EXPECT_TRUE(rows[5].startsWith(QStringLiteral("\"") + QLatin1String(c.row5))) << c.subkind;
        EXPECT_TRUE(rows[6].startsWith(QStringLiteral("\"") + QLatin1String(c.row6))) << c.subkind;
        EXPECT_EQ(rows.back(), PropertyEndRow);
        EXPECT_EQ(values[values.size() - 3], QStringLiteral("\"Setup\",\"SetLimits\""));
    }

    // The phase scale reads the chosen text; the LCR rows read back with the output level.
    MeterListValues v;
    QStringList rows, values;
    BuildMeterList(50, v, QStringLiteral("Normal,Detached,Immediate,"), rows, values);
    EXPECT_EQ(values[5], QStringLiteral("\"45\",\"90\",\"180\",180"));
    values[5] = QStringLiteral("\"45\",\"90\",\"180\",90");
    values[4] = QStringLiteral("\"Phase [deg]\",\"Phase [Rad]\",1");
    const MeterListValues read = ReadMeterList(50, values, v);
    EXPECT_EQ(read.settings.phaseScale, 90);
    EXPECT_EQ(read.settings.unitIndex, 1);

    v.outputCalibrated = true;
    v.calibrationValue = 0.5;
    BuildMeterList(60, v, QString(), rows, values);
    EXPECT_EQ(rows[11], QStringLiteral("\"Output Level [Vrms]\",15,0,0,1,3,0,5,\"0.5\""));
    EXPECT_EQ(values[11], QStringLiteral("4096"));
    EXPECT_EQ(values[MeterUnitRow], LcrUnitChoices() + QStringLiteral("0"));
    values[LcrFrequencyRow] = QStringLiteral("\"1234.5\"");
    values[11] = QStringLiteral("30000");
    values[9] = QStringLiteral("\"-5\"");  // a negative resistor is refused
    const MeterListValues lcr = ReadMeterList(60, values, v);
    EXPECT_EQ(lcr.settings.lcrFrequency, 1234.5);
    EXPECT_EQ(lcr.settings.lcrOutputLevel, 30000);
    EXPECT_EQ(lcr.settings.referenceResistor, 680);
}

// The limits sheet names the unit shown; the appearance sheet reads its colours and font back.
TEST(MeterProperties, Sheets)
{
    MultimeterSettings s;
    s.unitIndex = 2;
    QStringList rows, values;
    BuildMeterLimitsSheet(20, s, rows, values);
    ASSERT_EQ(rows.size(), 5);
    EXPECT_EQ(rows[2], QStringLiteral("\"Min Voltage [dBu]\",0,0,1,9,1,0"));
    EXPECT_EQ(rows[3], QStringLiteral("\"Max Voltage [dBu]\",0,0,1,9,1,0"));
    values[1] = QStringLiteral("Disabled,Enabled,1");
    values[2] = QStringLiteral("\"-12.5\"");
    values[3] = QStringLiteral("\"3\"");
    ReadMeterLimitsSheet(values, s);
    EXPECT_EQ(s.valueCheck, 1);
    EXPECT_EQ(s.lowLimit, -12.5);
    EXPECT_EQ(s.highLimit, 3);

    BuildMeterAppearanceSheet(s, rows, values);
    ASSERT_EQ(rows.size(), 8);
    EXPECT_EQ(values[1], QString::number(13158600));
    EXPECT_EQ(values[2], QString::number(12615680));
    EXPECT_EQ(values[3], QString::number(8421631));
    EXPECT_EQ(values[4], QString::number(8421504));
    values[1] = QStringLiteral("255");
    values[5] = FontPropertyLine(QStringLiteral("Courier"), 1, 12);
    ReadMeterAppearanceSheet(values, s);
    EXPECT_EQ(s.BackgroundColor, 255);
    EXPECT_EQ(s.DisplayFontName, QStringLiteral("Courier"));
    EXPECT_EQ(s.DisplayFontStyle, 1);
    EXPECT_EQ(MeterPrefixFactor(1), 1e-6);
    EXPECT_EQ(MeterPrefixFactor(7), 1e12);
}
