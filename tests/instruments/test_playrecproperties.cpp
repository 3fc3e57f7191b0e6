// The player's and recorder's rows, loop sheet, time texts, file line and automatic names.
#include "dsp/Wavfile.h"
#include "framework/Propertyvalueline.h"
#include "instruments/playrec/Playrecproperties.h"

#include <gtest/gtest.h>

namespace {

// Takes the first field of a row description. value(0) gives an empty string when there are no
// fields, so the blank last row compares equal to "" instead of reading out of range.
QString Caption(const QString &row)
{
    return PropertyValueLine::Fields(row).value(0);
}

}  // namespace

TEST(PlayRecProperties, RowsOfPlayerAndRecorderReadBack)
{
    // Only the fields tested below are set. The same v later serves as the fallback when the
    // edited lists are read back.
    PlayRecListValues v;
    v.name = QStringLiteral("Rec1");
    v.title = QStringLiteral("Recorder");
    v.audioFileName = QStringLiteral("/tmp/a take.wav");
    v.fileNameMode = 1;
    v.fileType = 1;
    v.inputLevel = 30000;
    QStringList rows, values;
    BuildPlayRecList(2, v, QStringLiteral("Normal,Detached,"), rows, values);
    // An assert, not an expect: the loop and the edits below index both lists directly. Row i of
    // rows belongs to entry i of values.
    ASSERT_EQ(rows.size(), 9);
    const char *recorder[] = {"Settings", "Name", "Title", "Start Mode", "File Name mode", "File Name ", "Filte Type",
                              "Input Level [%]", ""};
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ(Caption(rows[i]), QString::fromLatin1(recorder[i])) << i;
    // The path contains a space, so this also shows that it survives being written into a value
    // string and parsed again.
    EXPECT_EQ(PropertyValueLine::Value(values[5]), v.audioFileName);
    EXPECT_EQ(values[7], QStringLiteral("30000"));
    // WithValue swaps the current value the way a user's edit would; the reader then sees the
    // whole list, edited and unedited entries alike.
    values[4] = PropertyValueLine::WithValue(values[4], QStringLiteral("0"));
    values[6] = PropertyValueLine::WithValue(values[6], QStringLiteral("5"));  // no such type: kept
    // One step past the 16-bit range: 70000 has to come back as 65535, neither wrapped nor
    // refused.
    values[7] = PropertyValueLine::WithValue(values[7], QStringLiteral("70000"));
    // The third argument supplies what the list cannot: file type 5 is rejected, so the 1 held by
    // v is returned.
    PlayRecListValues r = ReadPlayRecList(2, values, v);
    EXPECT_EQ(r.fileNameMode, 0);
    EXPECT_EQ(r.fileType, 1);
    EXPECT_EQ(r.inputLevel, 65535);
    EXPECT_EQ(r.audioFileName, v.audioFileName);

    v.outputLevel = 65535;
    v.balance = -30;
    // Kind 1 is the player, 2 was the recorder. The lists still hold the recorder's nine rows, so
    // a count of nine again means they are replaced, not appended to.
    BuildPlayRecList(1, v, QStringLiteral("Normal,Detached,"), rows, values);
    ASSERT_EQ(rows.size(), 9);
    const char *player[] = {"File Name ", "Loop", "Output Level [%]", "ChA-ChB Level [%]"};
    // Compares rows 4 to 7 only, where the player differs from the recorder.
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(Caption(rows[4 + i]), QString::fromLatin1(player[i]));
    EXPECT_EQ(values[5], QStringLiteral("\"Setup\",\"SetLoopData\""));
    // Must agree with the captions above: 4 + 2 is the output level's row.
    EXPECT_EQ(PlayRecLevelRow(1), 6);
    values[4] = PropertyValueLine::WithValue(values[4], QStringLiteral("/music/b.wav"));
    values[7] = PropertyValueLine::WithValue(values[7], QStringLiteral("25"));
    r = ReadPlayRecList(1, values, v);
    EXPECT_EQ(r.audioFileName, QStringLiteral("/music/b.wav"));
    EXPECT_EQ(r.balance, 25);
    EXPECT_EQ(r.outputLevel, 65535);
}

TEST(PlayRecProperties, LoopSheet)
{
    QStringList rows, values;
    BuildLoopSheet(0, 0, rows, values);
    ASSERT_EQ(rows.size(), 4);
    EXPECT_EQ(Caption(rows[2]), QStringLiteral("Loop count (0=infinite)"));
    values[1] = PropertyValueLine::WithValue(values[1], QStringLiteral("1"));
    values[2] = PropertyValueLine::WithValue(values[2], QStringLiteral("2"));
    // Both start at 0, so the 1 and 2 expected below can only come from the sheet.
    int mode = 0, count = 0;
    ReadLoopSheet(values, mode, count);
    EXPECT_EQ(mode, 1);
    EXPECT_EQ(count, 2);
}

TEST(PlayRecProperties, TimesFileLinesAndAutomaticNames)
{
    EXPECT_EQ(TimeText(0), QStringLiteral("00:00:00"));
    EXPECT_EQ(TimeText(5), QStringLiteral("00:00:05"));
    EXPECT_EQ(TimeText(3661), QStringLiteral("01:01:01"));
    // 360000 s is 100 hours: the hours run on past 24 and take a third digit.
    EXPECT_EQ(TimeText(360000), QStringLiteral("100:00:00"));
    EXPECT_EQ(TimePair(1, 62), QStringLiteral("00:00:01 - 00:01:02"));

    wavinfo info;
    info.channels = 2;
    info.sampleRate = 44100;
    info.bitsPerSample = 16;
    // The folder is dropped, and 44100 Hz keeps its decimal while 48000 Hz below is written
    // without one.
    EXPECT_EQ(WavInfoText(QStringLiteral("/music/take one.wav"), info),
              QStringLiteral("take one.wav\nInfo: 44.1KHz 16 bit stero"));
    info.channels = 1;
    info.sampleRate = 48000;
    info.bitsPerSample = 24;
    EXPECT_EQ(WavInfoText(QStringLiteral("m.wav"), info), QStringLiteral("m.wav\nInfo: 48KHz 24 bit mono"));
    info.channels = 6;
    EXPECT_TRUE(WavInfoText(QStringLiteral("m.wav"), info).endsWith(QStringLiteral("multi")));

    EXPECT_EQ(AutoRecordingName(QDateTime(QDate(2023, 12, 10), QTime(14, 15, 30))), QStringLiteral("10122023_141530"));
    // Single-digit parts show the zero padding, and 2 January gives 0201, which fixes the order as
    // day before month.
    EXPECT_EQ(AutoRecordingName(QDateTime(QDate(2024, 1, 2), QTime(3, 4, 5))), QStringLiteral("02012024_030405"));
}
