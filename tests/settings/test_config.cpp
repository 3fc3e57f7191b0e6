// Typed settings: what each read makes of each stored kind, and what writes leave behind.
#include "settings/Config.h"

#include "platform/Registrystore.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtEndian>
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

// Points the process-wide store behind Config at a file in a temporary folder, so that the tests
// neither read nor change the user's own settings. Each test gets a new folder and starts without
// a file.
class ConfigTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        TRegistryStore::SetRegistryFile(File());
    }
    // An empty path puts the store back on its default file. Without this, later tests in the same
    // process would go on using a folder that is about to be removed.
    void TearDown() override { TRegistryStore::SetRegistryFile(QString()); }
    // The "Fonexa" folder is not made here; the first write has to create it along with the file.
    QString File() const { return dir.filePath("Fonexa/Ixo.reg"); }

    // Stores a raw value under the program's key, as another program version might have.
    static void Store(const QString &section, const QString &name, const TRegValue &value)
    {
        // Goes past the typed writes of Config, so a test can store a kind that Config would not
        // write under that name.
        ASSERT_TRUE(TRegistryStore::Shared().WriteValue(Config::BasePath() + section, name, value));
    }
    // Shows the stored kind and bytes, which the typed reads hide behind their defaults. The
    // result is empty when the value does not exist.
    static std::optional<TRegValue> Stored(const QString &section, const QString &name)
    {
        return TRegistryStore::Shared().ReadValue(Config::BasePath() + section, name);
    }

    QTemporaryDir dir;
    Config config;
};

// Gives the stored form of a float, eight bytes with the lowest first, whatever the byte order of
// the machine.
QByteArray LittleEndian(double v)
{
    QByteArray b(8, '\0');
    qToLittleEndian(v, b.data());
    return b;
}

// Integers and colours come from a dword, floats from a binary of exactly eight bytes, and texts
// from the two text kinds. Nothing is converted, so the text "5" is no integer. An empty binary
// still reads as an empty text, and a text ends at its first NUL, so "ab", NUL, "cd" gives "ab".
TEST_F(ConfigTest, EachReadAcceptsOnlyItsOwnKind)
{
    struct Row {
        const char *what;
        TRegValue stored;
        qint32 integer;
        double real;
        QString text;
    };
    // These differ from what the rows store, so a default in the result shows that the stored
    // value was refused.
    const qint32 intDefault = 77;
    const double floatDefault = 2.5;
    const QString textDefault = "dflt";
    const Row rows[] = {
        {"text 5", TRegValue::FromText("5"), intDefault, floatDefault, "5"},
        {"dword 5", TRegValue::FromDword(5), 5, floatDefault, textDefault},
        {"system colour", TRegValue::FromDword(-16777201), -16777201, floatDefault, textDefault},
        {"4-byte binary", TRegValue::FromBinary(QByteArray(4, '\1')), intDefault, floatDefault, textDefault},
        {"9-byte binary", TRegValue::FromBinary(QByteArray(9, '\0')), intDefault, floatDefault, textDefault},
        {"8-byte binary", TRegValue::FromBinary(LittleEndian(-0.125)), intDefault, -0.125, textDefault},
        {"empty binary", TRegValue::FromBinary(QByteArray()), intDefault, floatDefault, ""},
        {"empty text", TRegValue::FromText(""), intDefault, floatDefault, ""},
        {"expandable", TRegValue::FromExpandText("%HOME%\\x"), intDefault, floatDefault, "%HOME%\\x"},
        {"embedded NUL", TRegValue::FromText(QString("ab") + QChar(0) + "cd"), intDefault, floatDefault, "ab"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        // The rows share one value name, so each write also has to replace a value of another
        // kind.
        Store("Kinds", "v", row.stored);
        EXPECT_EQ(config.ReadInteger("Kinds", "v", intDefault), row.integer);
        EXPECT_EQ(config.ReadColor("Kinds", "v", intDefault), row.integer);
        EXPECT_EQ(config.ReadFloat("Kinds", "v", floatDefault), row.real);
        EXPECT_EQ(config.ReadString("Kinds", "v", textDefault), row.text);
    }
}

TEST_F(ConfigTest, MissingTextIsEmptyInAnExistingSectionAndTheDefaultOtherwise)
{
    // Makes the section exist; the missing text below then reads as empty and not as its default.
    ASSERT_TRUE(config.WriteInteger("MainWindow", "Left", 1));
    EXPECT_EQ(config.ReadString("MainWindow", "Caption", "dflt"), QString(""));
    EXPECT_EQ(config.ReadString("NoSuchSection", "Caption", "dflt"), "dflt");
    // The other reads give their default in both cases.
    EXPECT_EQ(config.ReadInteger("MainWindow", "Top", -3), -3);
    EXPECT_EQ(config.ReadFloat("MainWindow", "Top", 1.5), 1.5);
    EXPECT_EQ(config.ReadFloat("NoSuchSection", "Top", 1.5), 1.5);
    EXPECT_EQ(config.ReadColor("NoSuchSection", "Top", -5), -5);
    // The reads above must not have created the section they asked for.
    EXPECT_FALSE(config.KeyExists("NoSuchSection"));
}

// A pen style is the low eight bits: 258 is 256 + 2 and gives 2, and -1 gives 255. A font style is
// the low four bits, with bold 1, italic 2, underline 4 and strike-out 8, so 5 is bold and
// underline, and the fifth bit of 0x1F is ignored.
TEST_F(ConfigTest, PenAndFontStylesComeFromTheLowBits)
{
    struct Row {
        qint32 stored;
        quint8 pen;
        TFontStyles font;
    };
    const TFontStyles all = TFontStyle::Bold | TFontStyle::Italic | TFontStyle::Underline
                            | TFontStyle::StrikeOut;
    const Row rows[] = {
        {258, 2, TFontStyle::Italic},
        {5, 5, TFontStyle::Bold | TFontStyle::Underline},
        {0, 0, {}},
        {0x1F, 0x1F, all},
        {-1, 255, all},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.stored);
        ASSERT_TRUE(config.WriteInteger("Plot", "Style", row.stored));
        // Neither the default 9 nor strike-out alone is a result expected in the table, so falling
        // back to a default cannot pass unnoticed.
        EXPECT_EQ(config.ReadPenStyle("Plot", "Style", 9), row.pen);
        EXPECT_EQ(config.ReadFontStyle("Plot", "Style", TFontStyle::StrikeOut), row.font);
    }
    // A number held as text is of the wrong kind, so both reads now return their defaults.
    ASSERT_TRUE(config.WriteString("Plot", "Style", "2"));
    EXPECT_EQ(config.ReadPenStyle("Plot", "Style", 9), 9);
    EXPECT_EQ(config.ReadFontStyle("Plot", "Style", TFontStyle::StrikeOut), TFontStyle::StrikeOut);
}

TEST_F(ConfigTest, WritesCreateTheWholePathAndStoreTheirKinds)
{
    ASSERT_FALSE(QFile::exists(File()));
    // One write has to create each key on the way down, as the loop below checks level by level.
    ASSERT_TRUE(config.WriteInteger("Analyzer\\Settings", "Left", 10));
    for (const char *key : {"Software", "Software\\Fonexa", "Software\\Fonexa\\Ixo",
                            "Software\\Fonexa\\Ixo\\Analyzer", "Software\\Fonexa\\Ixo\\Analyzer\\Settings"})
        EXPECT_TRUE(TRegistryStore::Shared().KeyExists(key)) << key;
    EXPECT_TRUE(*Stored("Analyzer\\Settings", "Left") == TRegValue::FromDword(10));

    ASSERT_TRUE(config.WriteBool("MainWindow", "Maximized", true));
    EXPECT_TRUE(*Stored("MainWindow", "Maximized") == TRegValue::FromDword(1));
    EXPECT_EQ(config.ReadInteger("MainWindow", "Maximized", 0), 1);
    // The default passed is the opposite of what is stored, so the answer has to come from the
    // store; the same goes for the false case.
    EXPECT_TRUE(config.ReadBool("MainWindow", "Maximized", false));
    ASSERT_TRUE(config.WriteBool("MainWindow", "Maximized", false));
    EXPECT_TRUE(*Stored("MainWindow", "Maximized") == TRegValue::FromDword(0));
    EXPECT_FALSE(config.ReadBool("MainWindow", "Maximized", true));

    ASSERT_TRUE(config.WriteFloat("Analyzer", "Min", 1.0));
    // 1.0 is 3FF0000000000000 in hex, and its bytes are stored from the lowest to the highest.
    EXPECT_EQ(Stored("Analyzer", "Min")->binary, QByteArray::fromHex("000000000000f03f"));
    // A number this small is denormal, and it comes back exactly because the bits are stored and
    // not a decimal text.
    ASSERT_TRUE(config.WriteFloat("Analyzer", "Min", -1e-310));
    EXPECT_EQ(config.ReadFloat("Analyzer", "Min", 0), -1e-310);

    // A write replaces a value of another kind.
    ASSERT_TRUE(config.WriteString("Analyzer", "Min", "ten"));
    EXPECT_EQ(Stored("Analyzer", "Min")->type, TRegType::Sz);
    EXPECT_EQ(config.ReadFloat("Analyzer", "Min", 4), 4);
    EXPECT_EQ(config.ReadString("Analyzer", "Min", ""), "ten");
}

TEST_F(ConfigTest, DeleteValueReportsWhatItFoundAndCreatesNothing)
{
    // Deleting what is not there returns false and leaves neither a section nor a file behind.
    EXPECT_FALSE(config.DeleteValue("Calibrations\\Output\\Speakers", "OutputLevelCalibrationValue"));
    EXPECT_FALSE(config.KeyExists("Calibrations\\Output\\Speakers"));
    EXPECT_FALSE(QFile::exists(File()));

    ASSERT_TRUE(config.WriteInteger("Recent File List", "File1", 1));
    EXPECT_FALSE(config.DeleteValue("Recent File List", "File2"));
    // Section and value names are matched without regard to case, in deletes as in reads.
    EXPECT_TRUE(config.DeleteValue("recent file list", "FILE1"));
    EXPECT_FALSE(config.DeleteValue("Recent File List", "File1"));
    EXPECT_EQ(config.ReadInteger("Recent File List", "File1", -1), -1);
    // A section outlives its last value, which matters because a missing text reads differently
    // once the section is gone.
    EXPECT_TRUE(config.KeyExists("Recent File List"));
}

TEST_F(ConfigTest, SectionsKeepFullUnicodeAndSlashes)
{
    const QString input = "Calibrations\\Input\\";
    // The first two names differ in one letter, the Cyrillic и against і, and the slashes belong
    // to the names.
    const QStringList devices = {"Микрофон (USB/2)", "Мікрофон (USB/2)", "麦克风", "耳机", "Line 1/2"};
    EXPECT_FALSE(config.KeyExists(input + devices[0]));
    for (int i = 0; i < devices.size(); ++i)
        ASSERT_TRUE(config.WriteInteger(input + devices[i], "ChannelALevelCalibrationStatus", i + 1));
    // Read in a second loop, after the writes have ended: had two names been taken for one, the
    // later number would stand in both.
    for (int i = 0; i < devices.size(); ++i)
        EXPECT_EQ(config.ReadInteger(input + devices[i], "ChannelALevelCalibrationStatus", 0), i + 1);
    EXPECT_EQ(config.ReadInteger(input + "МИКРОФОН (usb/2)", "channelalevelcalibrationstatus", 0), 1);
    EXPECT_FALSE(config.KeyExists(input + "Line 1"));
    EXPECT_FALSE(config.KeyExists(input + "Headset"));

    ASSERT_TRUE(config.WriteInteger("MainOptions", "AudioDeviceCalibrationWarning", 0));
    EXPECT_EQ(config.ReadInteger("MainOptions", "audioDeviceCalibrationWarning", 1), 0);
}

TEST_F(ConfigTest, UnreadableRegistryGivesDefaults)
{
    ASSERT_TRUE(config.WriteInteger("MainWindow", "Left", 1));
    // Nothing may be left waiting in memory, where it could be written over the garbage that
    // follows.
    ASSERT_TRUE(TRegistryStore::Shared().Flush());
    QFile f(File());
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // The length is passed because the text begins with a NUL.
    f.write("\x00\x01garbage", 9);
    f.close();
    EXPECT_EQ(config.ReadInteger("MainWindow", "Left", 5), 5);
    EXPECT_EQ(config.ReadString("MainWindow", "Left", "dflt"), "dflt");
    EXPECT_FALSE(config.KeyExists("MainWindow"));
}

// Each thread has a section of its own, so the check is that no writer drops another's values when
// it rewrites the common file.
TEST_F(ConfigTest, WritersOnManyThreadsAllLand)
{
    // Half the threads go through Config (one shared store), half through stores
    // of their own on the same file, as another copy of the program would. Their
    // locks wait as long as the writes ahead take on a busy machine: what is
    // checked is that every write lands, not how soon.
    constexpr int Threads = 6, Values = 25;
    std::vector<std::thread> threads;
    std::atomic<int> failures{0};
    for (int t = 0; t < Threads; ++t) {
        // t is copied because the loop goes on changing it; the counter is shared by reference and
        // is atomic for that reason.
        threads.emplace_back([&, t] {
            TRegistryStore own(File(), 120000);
            const QString section = "Threads\\" + QString::number(t);
            for (int i = 0; i < Values; ++i) {
                const bool ok = t % 2
                    ? config.WriteInteger(section, QString::number(i), i)
                    : own.WriteValue(Config::BasePath() + section, QString::number(i),
                                     TRegValue::FromDword(i));
                failures += !ok;
                // Reads through Config even when the write went through the thread's own store, so
                // the shared store has to notice the change in the file.
                failures += config.ReadInteger(section, QString::number(i), -1) != i;
            }
        });
    }
    for (auto &thread : threads)
        thread.join();
    EXPECT_EQ(failures, 0);
    ASSERT_TRUE(TRegistryStore::Shared().Flush());
    // A store that has read nothing yet, so the counts come from the file and not from memory.
    TRegistryStore fresh(File());
    for (int t = 0; t < Threads; ++t)
        EXPECT_EQ(fresh.ValueNames(Config::BasePath() + "Threads\\" + QString::number(t)).size(), Values);
}

} // namespace
