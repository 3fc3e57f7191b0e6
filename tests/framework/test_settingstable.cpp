// Settings groups and property sheets described as tables: one table read and written both ways,
// the defaults of missing values, whole numbers held as doubles, and the sheet rows' value lines.
#include "Frameworktesthelpers.h"
#include "framework/Settingstable.h"
#include "framework/Sheettable.h"

#include <gtest/gtest.h>

#include <limits>

namespace {

// The initial values differ from the table's defaults in every field, so a read that leaves a
// field alone cannot pass for one that fills in the default. The fraction in mixer is there to
// show how it is stored.
struct Record {
    qint32 colour = 0x112233;
    double level = -12.5;
    QString font = QStringLiteral("Arial");
    quint8 pen = 3;
    quint8 style = 5;
    double mixer = 4096.9;
};

// The entries work on the fields of r itself: reading a group through the table changes r, so r
// has to outlive the table. The last argument is the default for a missing value. StoredFontStyle
// takes none, and the test expects 0 there.
std::vector<storedsetting> Table(Record &r)
{
    return {StoredInteger("Colour", r.colour, 7), StoredFloat("Level", r.level, -50),
            StoredText("Font", r.font, QStringLiteral("Tahoma")), StoredPenStyle("Pen", r.pen, 1),
            StoredFontStyle("Style", r.style), StoredWholeNumber("Mixer", r.mixer, 1024)};
}

class SettingsTableTest : public FrameworkTest {};

TEST_F(SettingsTableTest, OneTableWritesAndReadsEveryKindAndMissingValuesGiveTheDefaults)
{
    const Config c;
    Record missing;
    // Nothing has been written to this group, so each field must change from its initial value to
    // the table's default.
    ReadStoredSettings(c, QStringLiteral("T\\Empty"), Table(missing));
    EXPECT_EQ(missing.colour, 7);
    EXPECT_EQ(missing.level, -50);
    EXPECT_EQ(missing.font, QStringLiteral("Tahoma"));
    EXPECT_EQ(missing.pen, 1);
    EXPECT_EQ(missing.style, 0);
    EXPECT_EQ(missing.mixer, 1024);

    Record written;
    WriteStoredSettings(c, QStringLiteral("T\\Group"), Table(written));
    // 4096.9 is cut to 4096 rather than rounded to 4097.
    EXPECT_EQ(c.ReadInteger(QStringLiteral("T\\Group"), QStringLiteral("Mixer"), 0), 4096) << "truncated";
    // Starts from the defaults, which differ from the written values, so the matches below can
    // come only from the read.
    Record back = missing;
    ReadStoredSettings(c, QStringLiteral("T\\Group"), Table(back));
    EXPECT_EQ(back.colour, written.colour);
    EXPECT_EQ(back.level, written.level);
    EXPECT_EQ(back.font, written.font);
    EXPECT_EQ(back.pen, written.pen);
    EXPECT_EQ(back.style, written.style);
    // Compared with 4096 and not with written.mixer, whose fraction was lost in the store.
    EXPECT_EQ(back.mixer, 4096);

    // A whole number too large for the store is kept at the nearest one it has.
    Record wild;
    // Far above 2147483647. Converting an out-of-range double to an integer is undefined in C++,
    // so the limit must be applied before the conversion.
    wild.mixer = 1e12;
    WriteStoredSettings(c, QStringLiteral("T\\Wild"), Table(wild));
    EXPECT_EQ(c.ReadInteger(QStringLiteral("T\\Wild"), QStringLiteral("Mixer"), 0), std::numeric_limits<qint32>::max());
}

TEST(SheetTable, RowsAreBuiltFromTheFieldsAndReadBackWithinTheirRanges)
{
    // These variables are both the source and the target of the sheet: BuildSheet takes the value
    // lines from them and ReadSheet writes them through the table, so they must live as long as it
    // does.
    qint32 colour = 255, onOff = 1, choice = 2, width = 1;
    quint8 pen = 4, fontStyle = 1;
    double number = 20000;
    QString fontName = QStringLiteral("Tahoma");
    qint32 fontSize = 9;
    // The position in this table is the index into both string lists: colour is 1, choice 3, pen
    // 4, the font 7. The two header rows have no variable but still take a place, with an empty
    // value line, so that the lists stay aligned.
    const std::vector<sheetrow> table{
        SheetHeader(QStringLiteral("\"Plot\",17,0,0,0")),
        SheetColour(QStringLiteral("\"Colour\",9,0,1,0"), colour),
        SheetSwitch(QStringLiteral("\"On\",6,1,1,0"), onOff),
        SheetChoice(QStringLiteral("\"Steps\",1,0,1,0"), QStringLiteral("\"Lin\",\"Log\",\"Other\","), choice),
        SheetPenStyle(QStringLiteral("\"Style\",11,0,1,0"), pen),
        SheetPenWidth(QStringLiteral("\"Size\",12,0,1,0,0,1"), width),
        SheetNumber(QStringLiteral("\"Max\",0,0,1,1,2"), number),
        SheetFont(QStringLiteral("\"Font\",10,0,1,0"), fontName, fontStyle, fontSize),
        SheetHeader(QStringLiteral("\"\",17,0,1,0")),
    };
    QStringList rows, values;
    BuildSheet(table, rows, values);
    ASSERT_EQ(rows.size(), 9);
    // The row line passes through unchanged; the choice names go to the value line instead,
    // followed by the selected index.
    EXPECT_EQ(rows[3], QStringLiteral("\"Steps\",1,0,1,0"));
    // The formats differ by kind: a switch lists its two names and the index, a number is quoted,
    // and a font gives quoted name, style and size.
    const QStringList expected{QString(), QStringLiteral("255"), QStringLiteral("Disabled,Enabled,1"),
                               QStringLiteral("\"Lin\",\"Log\",\"Other\",2"), QStringLiteral("4"), QStringLiteral("1"),
                               QStringLiteral("\"20000\""), QStringLiteral("\"Tahoma\",1,9"), QString()};
    EXPECT_EQ(values, expected);

    // From here the value lines are changed as a user's edits would change them. Choices count
    // from 0, so three names allow 0 to 2 and the 3 below is refused.
    values[1] = QStringLiteral("65280");
    values[2] = QStringLiteral("Disabled,Enabled,0");
    values[3] = QStringLiteral("\"Lin\",\"Log\",\"Other\",3");  // no fourth choice: kept
    values[4] = QStringLiteral("6");                            // no such pen style: kept
    values[6] = QStringLiteral("\"hello\"");                    // not a number: kept
    values[7] = QStringLiteral("\"Arial\",3,14");
    // A refused line leaves its own variable alone and does not stop the rest: the font in row 7
    // is still taken after the bad lines in rows 3, 4 and 6.
    ReadSheet(table, values);
    EXPECT_EQ(colour, 65280);
    EXPECT_EQ(onOff, 0);
    EXPECT_EQ(choice, 2);
    EXPECT_EQ(pen, 4);
    EXPECT_EQ(number, 20000);
    EXPECT_EQ(fontName, QStringLiteral("Arial"));
    EXPECT_EQ(fontStyle, 3);
    EXPECT_EQ(fontSize, 14);
}

TEST(SheetTable, AnUnorderedPairKeepsTheCurrentOneAndSaysSo)
{
    // Collects messages over all three calls; it is not cleared in between.
    QStringList refused;
    double min = 10, max = 10;
    // Equal values count as unordered, so 10 and 10 are replaced by the current pair -50 and 0.
    KeepOrderedPair(min, max, -50, 0, QStringLiteral("Min"), QStringLiteral("Max"), refused);
    EXPECT_EQ(min, -50);
    EXPECT_EQ(max, 0);
    min = -3;
    // Comparisons with NaN are false, so a check for min >= max would let this pair through. It
    // has to be refused like any other unordered pair.
    max = std::numeric_limits<double>::quiet_NaN();
    KeepOrderedPair(min, max, -50, 0, QStringLiteral("Min"), QStringLiteral("Max"), refused);
    EXPECT_EQ(max, 0);
    min = -60;
    max = 5;
    KeepOrderedPair(min, max, -50, 0, QStringLiteral("Min"), QStringLiteral("Max"), refused);
    // The current pair is a fallback and not a range: -60 lies below the current -50, yet is kept
    // because -60 < 5.
    EXPECT_EQ(min, -60);
    // Two messages, from the equal pair and the NaN pair. The ordered pair adds none.
    EXPECT_EQ(refused, QStringList(2, QStringLiteral("\"Min\" must be below \"Max\".")));
}

}  // namespace
