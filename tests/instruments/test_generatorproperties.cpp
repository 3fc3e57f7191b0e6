// The signal generator's property rows and sweep sheet, read back by their fixed rows; its stored
// settings.
#include "framework/Propertyvalueline.h"
#include "instruments/generator/Generatorproperties.h"
#include "platform/Registrystore.h"
#include "settings/Config.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Gives a fresh baseline that a property-list test can alter freely. The tests build rows and
// values from it with BuildGeneratorList, edit value lines by index, then hand the same struct to
// ReadGeneratorList as the earlier state to compare with and fall back on. The row indices used
// below are therefore part of the contract: a row moved in the builder must move in the reader
// too.
GeneratorListValues Values()
{
    GeneratorListValues v;
    v.name = QStringLiteral("Signal1");
    v.title = QStringLiteral("Waveform Generator");
    v.outputLevelDb = -6;
    return v;
}

// The caption is the first field of a row; a row without fields gives an empty string here instead
// of an out-of-range access.
QString Caption(const QString &row)
{
    return PropertyValueLine::Fields(row).value(0);
}

}  // namespace

// The index of the level row depends on the subkind, so GeneratorLevelRow supplies it and the rows
// after it are found relative to it. For subkind 30 it is row 10 of 14, with balance at 11, saving
// at 12 and the captionless row at 13.
TEST(GeneratorProperties, RowsOfEverySubkindEndWithLevelBalanceAndSaving)
{
    struct Case {
        int subkind;
        int rows;
        const char *row4;
        const char *levelCaption;
        bool calibrated;
    } cases[] = {
        {10, 13, "Waveform", "Output Level [dB]", false},
        {20, 10, "Noise type", "Output Level [Vrms]", true},
        {30, 14, "Waveform", "Output Level [dB]", false},
    };
    for (const Case &c : cases) {
        GeneratorListValues v = Values();
        v.outputCalibrated = c.calibrated;
        v.calibrationValue = 0.25;
        // Set in each case but shown only when calibrated: then the level row reads 40000,
        // otherwise -6 from outputLevelDb, so mixing up the two level fields is noticed.
        v.settings.outputLevel = 40000;
        QStringList rows, values;
        BuildGeneratorList(c.subkind, v, QStringLiteral("Normal,Detached,"), rows, values);
        // A wrong count has to end the test here, because the indexing below could run past the
        // list.
        ASSERT_EQ(rows.size(), c.rows) << c.subkind;
        ASSERT_EQ(values.size(), c.rows);
        EXPECT_EQ(Caption(rows[4]), QString::fromLatin1(c.row4));
        const int level = GeneratorLevelRow(c.subkind);
        EXPECT_EQ(Caption(rows[level]), QString::fromLatin1(c.levelCaption));
        EXPECT_EQ(PropertyValueLine::Value(values[level]), c.calibrated ? QStringLiteral("40000") : QStringLiteral("-6"));
        if (c.calibrated) {
            EXPECT_EQ(PropertyValueLine::Fields(rows[level]).value(8), QStringLiteral("0.25"));
        }
        EXPECT_EQ(Caption(rows[level + 1]), QStringLiteral("ChA-ChB Level [%]"));
        EXPECT_EQ(Caption(rows[level + 2]), QStringLiteral("Save to File"));
        EXPECT_EQ(rows.last(), QStringLiteral("\"\",17,0,1"));
        // The choices are passed in with a trailing comma, so appending the current index, 0 here,
        // completes the line.
        EXPECT_EQ(values[3], QStringLiteral("Normal,Detached,0"));
    }
}

// With the interlock on, the edited frequency is copied to the other channel and the other row is
// rewritten (ChA wins when both changed); without it each channel keeps its own.
TEST(GeneratorProperties, FrequencyInterlockCopiesTheEditedChannel)
{
    // ChA starts at 1000, so "1000" in its row counts as unedited: in the second case ChB's 250
    // goes to ChA and row 5 is reported. In the third case both differ, and ChA's 300 replaces the
    // 700 in row 6.
    struct Case {
        int interlock;
        const char *a, *b;
        double expectA, expectB;
        int followed;
    } cases[] = {
        {1, "440", "1000", 440, 440, 6},
        {1, "1000", "250", 250, 250, 5},
        {1, "300", "700", 300, 300, 6},
        {0, "300", "700", 300, 700, -1},
    };
    for (const Case &c : cases) {
        GeneratorListValues v = Values();
        v.settings.frequencyInterlock = c.interlock;
        QStringList rows, values;
        BuildGeneratorList(10, v, QStringLiteral("Normal,Detached,"), rows, values);
        values[5] = PropertyValueLine::WithValue(values[5], QString::fromLatin1(c.a));
        values[6] = PropertyValueLine::WithValue(values[6], QString::fromLatin1(c.b));
        // The edited lines are compared with the old state in v; the following row is rewritten in
        // values itself, which is why values is checked again below.
        const GeneratorListRead r = ReadGeneratorList(10, values, v);
        EXPECT_EQ(r.values.settings.ChAFrequency, c.expectA);
        EXPECT_EQ(r.values.settings.ChBFrequency, c.expectB);
        EXPECT_EQ(r.followedRow, c.followed);
        if (c.followed >= 0) {
            // With the interlock on both channels end up equal, so expectA is right whether row 5
            // or row 6 followed.
            EXPECT_EQ(PropertyValueLine::NumberValue(values[c.followed]), c.expectA);
        }
    }
}

TEST(GeneratorProperties, ReadBackKeepsWhatCannotBeRead)
{
    GeneratorListValues v = Values();
    QStringList rows, values;
    BuildGeneratorList(30, v, QStringLiteral("Normal,Detached,"), rows, values);
    values[5] = PropertyValueLine::WithValue(values[5], QStringLiteral("20"));
    // Not a number, so the stop frequency stays at 20000 while the other rows are still taken: one
    // unreadable line does not reject the rest.
    values[6] = PropertyValueLine::WithValue(values[6], QStringLiteral("lots"));
    values[8] = PropertyValueLine::WithValue(values[8], QStringLiteral("0"));
    values[10] = PropertyValueLine::WithValue(values[10], QStringLiteral("-12.5"));
    values[11] = PropertyValueLine::WithValue(values[11], QStringLiteral("30"));
    values[12] = PropertyValueLine::WithValue(values[12], QStringLiteral("7"));  // not a switch value
    const GeneratorListRead r = ReadGeneratorList(30, values, v);
    EXPECT_EQ(r.values.settings.sweep.startFrequency, 20);
    EXPECT_EQ(r.values.settings.sweep.stopFrequency, 20000);
    EXPECT_EQ(r.values.settings.sweep.interpolation, 0);
    EXPECT_EQ(r.values.outputLevelDb, -12.5);
    EXPECT_EQ(r.values.settings.balance, 30);
    EXPECT_EQ(r.values.settings.saveToFile, 0);
}

TEST(GeneratorProperties, SweepSheetRoundTrip)
{
    sweepdata w = GeneratorSettings::DefaultSweep();
    QStringList rows, values;
    BuildSweepSheet(w, rows, values);
    ASSERT_EQ(rows.size(), 9);
    EXPECT_EQ(Caption(rows[6]), QStringLiteral("Trigger-Signal delay [ms]"));
    // Entry 0 is a filler that makes the index equal the row number; rows 0 and 8 keep what the
    // builder wrote.
    const char *edited[] = {"", "10", "20", "1", "2000", "50", "5", "1"};
    for (int i = 1; i <= 7; ++i)
        values[i] = PropertyValueLine::WithValue(values[i], QString::fromLatin1(edited[i]));
    ReadSweepSheet(values, w);
    EXPECT_EQ(w.preSilence, 10);
    EXPECT_EQ(w.postSilence, 20);
    EXPECT_EQ(w.triggerTone, 1);
    EXPECT_EQ(w.triggerToneFrequency, 2000);
    EXPECT_EQ(w.triggerToneDuration, 50);
    EXPECT_EQ(w.triggerDelay, 5);
    EXPECT_EQ(w.loopMode, 1);
}

TEST(GeneratorSettingsStore, DefaultsThenRoundTrip)
{
    QTemporaryDir dir;
    TRegistryStore::SetRegistryFile(dir.filePath(QStringLiteral("Ixo.reg")));
    GeneratorSettings s;
    // Neither 5 nor the mode 9 is a default: reading from a store with no saved settings has to
    // overwrite them with 1000 and 0, not leave them as they were.
    s.ChAFrequency = 5;
    qint32 mode = 9;
    ReadGeneratorSettings(s, mode);
    EXPECT_EQ(mode, 0);
    EXPECT_EQ(s.ChAFrequency, 1000);
    EXPECT_EQ(s.sweep.stopFrequency, 20000);
    EXPECT_EQ(s.sweep.interpolation, 1);
    s.ChBFrequency = 440;
    s.sweep.duration = 2.5;
    s.sweep.loopMode = 1;
    s.NoiseChannelsMode = 1;
    WriteGeneratorSettings(s, 1);
    GeneratorSettings back;
    ReadGeneratorSettings(back, mode);
    EXPECT_EQ(mode, 1);
    EXPECT_EQ(back.ChBFrequency, 440);
    EXPECT_EQ(back.sweep.duration, 2.5);
    EXPECT_EQ(back.sweep.loopMode, 1);
    EXPECT_EQ(back.NoiseChannelsMode, 1);
    // Reads the entry directly to pin its section and key. If both were renamed in the writer and
    // the reader, the round trip above would still pass, but settings saved earlier would no
    // longer be found.
    EXPECT_EQ(Config().ReadFloat(QStringLiteral("SignalGenerator\\Settings"), QStringLiteral("SweepDuration"), 0), 2.5);
    // The registry file is process-wide and dir deletes its contents on leaving the scope, so the
    // store is pointed elsewhere before the test returns.
    TRegistryStore::SetRegistryFile(QString());
}
