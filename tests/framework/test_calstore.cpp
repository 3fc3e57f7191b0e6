// The calibration store: its settings sections and the rules by which instruments read them, and the
// fixed 238-byte device calibration file.
#include "Frameworktesthelpers.h"
#include "framework/Calstore.h"
#include "settings/Config.h"

#include <QFile>
#include <QtEndian>

#include <cstring>

namespace {

class CalStoreTest : public FrameworkTest {};

// The layout, written field by field with no help from the codec under test.
class Golden {
public:
    void Int32(qint32 v)
    {
        char b[4];
        qToLittleEndian(v, b);
        bytes.append(b, 4);
    }
    void Float64(double v)
    {
        quint64 bits;
        std::memcpy(&bits, &v, 8);
        char b[8];
        qToLittleEndian(bits, b);
        bytes.append(b, 8);
    }
    // Gives a field of exactly `width` bytes: a longer text is cut, a shorter one is filled up
    // with NULs, and one that fits exactly gets no terminator. "Vpp" at width 5 is three letters
    // and two NULs; "mVrms" is its five letters alone.
    void Text(const char *text, int width)
    {
        QByteArray t(text);
        t = t.left(width);
        t.append(QByteArray(width - t.size(), '\0'));
        bytes.append(t);
    }
    QByteArray bytes;
};

calset SampleValues()
{
    calset v;
    v.playbackDeviceId = 3;
    v.playbackDeviceName = QStringLiteral("Loopback");
    v.recordDeviceId = 2;
    v.recordDeviceName = QStringLiteral("Loopback");
    v.outputStatus = 1;
    v.outputValue = 2.5e-5;
    v.outputReference = 40000;
    v.outputDate = QStringLiteral("2024-03-01 and more");  // cut to 10
    // Only six of these seven members reach the file. The 1.0 after the date is `vpp`, which has
    // no field in the layout, so a load leaves the dialog's own factor alone.
    v.channelA = {1, -3.25, 1.0, QStringLiteral("mVrms"), QStringLiteral("01.03.2024"), 1.0, 7};
    v.channelB = {1, -3.5, 0.5, QStringLiteral("Vpp"), QStringLiteral("02.03.2024"), 1.0, 0};
    v.differenceStatus = 1;
    v.differenceValue = 0.125;
    v.differenceRateIndex = 1;
    v.differenceDate = QStringLiteral("03.03.2024");
    v.inputLevel = 50000;
    v.microphoneSensitivity = 12.5;
    v.microphoneGain = 20;
    return v;
}

// The order and widths are the file format itself. The header takes 12 bytes, the two devices 36
// each (up to 84), the output calibration 30 (up to 114), each channel 39 (up to 192), the
// difference 26 (up to 218), and the input level and microphone values the last 20, which makes
// 238. A change in SampleValues() has to be repeated here by hand.
QByteArray GoldenBytes()
{
    Golden g;
    // The length is given because append() without one would stop before the NUL and shift each
    // later field by a byte.
    g.bytes.append("FNX CAL", 8);  // with its NUL
    g.Int32(1000);
    g.Int32(3);
    g.Text("Loopback", 32);
    g.Int32(2);
    g.Text("Loopback", 32);
    g.Int32(1);
    g.Float64(2.5e-5);
    g.Float64(40000);
    g.Text("2024-03-01", 10);
    g.Int32(1);
    g.Float64(-3.25);
    g.Float64(1.0);
    g.Text("mVrms", 5);
    // In the file the reserved number stands between unit and date, unlike the order of the
    // members, where it comes last. The 7 here shows that it is carried through and not just
    // written as zero.
    g.Int32(7);
    g.Text("01.03.2024", 10);
    g.Int32(1);
    g.Float64(-3.5);
    g.Float64(0.5);
    g.Text("Vpp", 5);
    g.Int32(0);
    g.Text("02.03.2024", 10);
    g.Int32(1);
    g.Float64(0.125);
    g.Int32(1);
    g.Text("03.03.2024", 10);
    g.Int32(50000);
    g.Float64(12.5);
    g.Float64(20);
    return g.bytes;
}

QByteArray ReadAll(const QString &name)
{
    QFile f(name);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool WriteAll(const QString &name, const QByteArray &bytes)
{
    QFile f(name);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

}  // namespace

// The encoder is compared with bytes written by hand, not merely with what the decoder makes of
// them, since a mistake made alike in both would cancel out.
TEST_F(CalStoreTest, FileMatchesTheLayoutByteForByteAndSurvivesSaveLoadSave)
{
    const QByteArray golden = GoldenBytes();
    ASSERT_EQ(golden.size(), 238);
    EXPECT_EQ(EncodeCalFile(SampleValues()), golden);

    // "mVrms" fills its field without a NUL and reads back whole; the long date comes back cut.
    const std::optional<calset> decoded = DecodeCalFile(golden);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->channelA.unit, QStringLiteral("mVrms"));
    EXPECT_EQ(decoded->outputDate, QStringLiteral("2024-03-01"));
    EXPECT_EQ(decoded->channelA.reserved, 7);

    const QString first = dir.filePath(QStringLiteral("first.cal"));
    const QString second = dir.filePath(QStringLiteral("second.cal"));
    ASSERT_TRUE(SaveCalibrationFile(first, SampleValues()));
    calset dialog;  // the dialog on the same devices
    dialog.playbackDeviceId = 3;
    dialog.recordDeviceId = 2;
    dialog.playbackDeviceName = dialog.recordDeviceName = QStringLiteral("Loopback");
    int questions = 0;
    // The dialog's ids and names equal those in the file, so the load has nothing to ask. The
    // comma expression counts a question and then answers yes, so an unexpected one would show in
    // the count rather than stop the load.
    ASSERT_EQ(LoadCalibrationFile(first, dialog, [&](const QString &) { return ++questions, true; }), 0);
    EXPECT_EQ(questions, 0);
    ASSERT_TRUE(SaveCalibrationFile(second, dialog));
    EXPECT_EQ(ReadAll(second), ReadAll(first));
    // Rules out that both reads above failed and two empty arrays were compared.
    EXPECT_EQ(ReadAll(second), golden);
}

// Just the all-lower and all-upper spellings of the extension count as present. Otherwise `.cal`
// is appended and nothing is replaced, so a.txt becomes a.txt.cal.
TEST_F(CalStoreTest, FileNamesGetTheirExtension)
{
    const struct {
        const char *chosen, *saved;
    } cases[] = {{"cal1", "cal1.cal"}, {"x.CAL", "x.CAL"}, {"x.cal", "x.cal"}, {"x.Cal", "x.Cal.cal"},
                 {"a.txt", "a.txt.cal"}};
    for (const auto &c : cases)
        EXPECT_EQ(CalFileName(QString::fromLatin1(c.chosen)), QString::fromLatin1(c.saved)) << c.chosen;
}

TEST_F(CalStoreTest, UnreadableFilesChangeNothing)
{
    calset dialog = SampleValues();
    const calset before = dialog;
    const QString shortFile = dir.filePath(QStringLiteral("short.cal"));
    // One byte short of 238 with a correct beginning, so just the length can give it away. The
    // foreign file is the opposite: the right length and a wrong first byte.
    ASSERT_TRUE(WriteAll(shortFile, GoldenBytes().left(237)));
    QByteArray wrongMagic = GoldenBytes();
    wrongMagic[0] = 'X';
    const QString foreign = dir.filePath(QStringLiteral("foreign.cal"));
    ASSERT_TRUE(WriteAll(foreign, wrongMagic));

    for (const QString &name : {shortFile, foreign, dir.filePath(QStringLiteral("missing.cal"))}) {
        QString error;
        // The callback would agree to anything, so the result 1 comes from the file and not from a
        // refused question.
        EXPECT_EQ(LoadCalibrationFile(name, dialog, [](const QString &) { return true; }, &error), 1) << name.toStdString();
        EXPECT_FALSE(error.isEmpty()) << name.toStdString();
        EXPECT_EQ(dialog, before);
    }
    // A load writes to the settings as well as to the dialog, so a rejected file must leave both
    // alone.
    EXPECT_FALSE(Config().KeyExists(InputCalibrationSection(QStringLiteral("Loopback"))));
}

TEST_F(CalStoreTest, SavingWhereNoFileCanBeWrittenIsReported)
{
    QString error;
    EXPECT_FALSE(SaveCalibrationFile(dir.filePath(QStringLiteral("no/such/folder/x.cal")), SampleValues(), &error));
    EXPECT_FALSE(error.isEmpty());
}

TEST_F(CalStoreTest, LoadWritesEveryValueItShowsUnderTheChosenDevices)
{
    const QString file = dir.filePath(QStringLiteral("other.cal"));
    ASSERT_TRUE(SaveCalibrationFile(file, SampleValues()));

    calset dialog;
    dialog.playbackDeviceName = QStringLiteral("Speakers");
    dialog.recordDeviceName = QStringLiteral("Line In");
    dialog.channelA.vpp = 0.002;  // the dialog's current factors stay
    QStringList asked;
    ASSERT_EQ(LoadCalibrationFile(file, dialog, [&](const QString &q) { return asked.append(q), true; }), 0);
    // The questions come in a fixed order, output before input. Agreeing means using the file's
    // values for the devices chosen in the dialog, which therefore keeps its own device names.
    ASSERT_EQ(asked.size(), 2);
    EXPECT_TRUE(asked[0].contains(QStringLiteral("different output device")));
    EXPECT_TRUE(asked[1].contains(QStringLiteral("different input device")));
    EXPECT_EQ(dialog.playbackDeviceName, QStringLiteral("Speakers"));
    EXPECT_EQ(dialog.channelA.vpp, 0.002);
    EXPECT_EQ(dialog.channelB.value, -3.5);

    // The store is keyed by the dialog's devices, not by those in the file; the input name goes
    // first. `vpp` is stored too, with the dialog's 0.002, although the file has no field for it.
    const calset stored = ReadCalibrationStore(QStringLiteral("Line In"), QStringLiteral("Speakers"));
    EXPECT_EQ(stored.outputStatus, 1);
    EXPECT_EQ(stored.outputValue, 2.5e-5);
    EXPECT_EQ(stored.channelA.unit, QStringLiteral("mVrms"));
    EXPECT_EQ(stored.channelA.vpp, 0.002);
    EXPECT_EQ(stored.channelB.date, QStringLiteral("02.03.2024"));
    EXPECT_EQ(stored.inputLevel, 50000);
    EXPECT_EQ(stored.differenceValue, 0.125);
    EXPECT_EQ(stored.microphoneSensitivity, 12.5);
    EXPECT_EQ(stored.microphoneGain, 20);
}

TEST_F(CalStoreTest, DecliningTheOutputDeviceEndsTheLoadBeforeTheInputQuestion)
{
    const QString file = dir.filePath(QStringLiteral("other.cal"));
    ASSERT_TRUE(SaveCalibrationFile(file, SampleValues()));
    calset dialog;
    dialog.playbackDeviceName = QStringLiteral("Speakers");
    dialog.recordDeviceName = QStringLiteral("Line In");
    const calset before = dialog;
    int asked = 0;
    // A refusal returns 0 just as a completed load does, so a caller cannot tell from the result
    // alone whether values were taken over.
    EXPECT_EQ(LoadCalibrationFile(file, dialog, [&](const QString &) { return ++asked, false; }), 0);
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(dialog, before);
    EXPECT_FALSE(Config().KeyExists(OutputCalibrationSection(QStringLiteral("Speakers"))));
}

TEST_F(CalStoreTest, InstrumentsReadOnlyWhatIsCalibrated)
{
    const Config c;
    const QString in = InputCalibrationSection(QStringLiteral("Mic In"));
    // Channel A calibrated with a stored Vpp of 0; channel B has a value but no status.
    c.WriteInteger(in, QStringLiteral("ChannelALevelCalibrationStatus"), 1);
    c.WriteFloat(in, QStringLiteral("ChannelALevelCalibrationValue"), -6.5);
    c.WriteFloat(in, QStringLiteral("ChannelAVppCalibrationValue"), 0.0);
    // With no status stored for channel B, this value must not reach an instrument: it gets 0.0,
    // and a Vpp of 1.0 instead of 0.25.
    c.WriteFloat(in, QStringLiteral("ChannelBLevelCalibrationValue"), 9.0);
    c.WriteFloat(in, QStringLiteral("ChannelBVppCalibrationValue"), 0.25);
    c.WriteFloat(in, QStringLiteral("ChannelABLevelDifferenceValue"), 1.5);
    c.WriteInteger(in, QStringLiteral("InputLevelCalibrationValue"), 40000);
    c.WriteFloat(MicrophoneSection, QStringLiteral("MicrophoneSensitivityValue"), 50.0);

    caldata previous;
    previous.OutputLevelCalibrationValue = 0.75;
    std::optional<qint32> level;
    // The input level comes back through the pointer, not in caldata. `previous` supplies the
    // output value when the output device has no section: its 0.75 stays, while the status is 0.
    const caldata d = InstrumentCalibration(QStringLiteral("Mic In"), true, QStringLiteral("Speakers"), true,
                                            previous, &level);
    EXPECT_EQ(d.ChannelALevelCalibrationStatus, 1);
    EXPECT_EQ(d.ChannelALevelCalibrationValue, -6.5);
    EXPECT_EQ(d.ChannelAVppCalibrationValue, 1.0);
    EXPECT_EQ(d.ChannelBLevelCalibrationValue, 0.0);
    EXPECT_EQ(d.ChannelBVppCalibrationValue, 1.0);
    EXPECT_EQ(d.ChannelABLevelDifferenceStatus, 0);
    EXPECT_EQ(d.ChannelABLevelDifferenceValue, 0.0);
    EXPECT_EQ(d.MicrophoneSensitivityValue, 50.0);
    EXPECT_EQ(d.MicrophonePreampliferGain, 0.0);
    EXPECT_EQ(d.OutputLevelCalibrationStatus, 0);  // no output section
    EXPECT_EQ(d.OutputLevelCalibrationValue, 0.75);
    ASSERT_TRUE(level);
    EXPECT_EQ(*level, 40000);

    // An instrument without an input reads none of it.
    const caldata outputOnly = InstrumentCalibration(QStringLiteral("Mic In"), false, QString(), true, caldata{});
    EXPECT_EQ(outputOnly.ChannelALevelCalibrationStatus, 0);
    EXPECT_EQ(outputOnly.MicrophoneSensitivityValue, 10.0);
}

TEST_F(CalStoreTest, EveryDeviceNameHasASectionOfItsOwn)
{
    // A backslash would nest one device's section in another's; '%' is encoded so that no plain name
    // can meet an encoded one.
    const QStringList names = {QStringLiteral("Line"), QStringLiteral("Line\\2"), QStringLiteral("Line%5C2"),
                               QStringLiteral("50% In"), QStringLiteral("Line\\")};
    // All names are written before the first is read, so a shared section would show as an
    // overwritten value. "Line\2" becomes "Line%5C2" and the plain "Line%5C2" becomes
    // "Line%255C2"; were '%' left as it is, both would share a section and the second name would
    // read -3 instead of -2.
    for (int i = 0; i < names.size(); ++i) {
        calchannel a;
        a.status = 1;
        // Negative for the input and positive for the output, so that a mix-up of the two sides
        // shows as well.
        a.value = -double(i + 1);
        WriteChannelCalibration(names[i], u'A', a, std::nullopt);
        calset out;
        out.outputStatus = 1;
        out.outputValue = double(i + 1);
        WriteOutputCalibration(names[i], out);
    }
    for (int i = 0; i < names.size(); ++i) {
        const calset stored = ReadCalibrationStore(names[i], names[i]);
        EXPECT_EQ(stored.channelA.value, -double(i + 1)) << names[i].toStdString();
        EXPECT_EQ(stored.outputValue, double(i + 1)) << names[i].toStdString();
    }
    EXPECT_EQ(InputCalibrationSection(QStringLiteral("Speakers (USB)")),
              QStringLiteral("Calibrations\\Input\\Speakers (USB)")) << "plain names as they are";
    EXPECT_EQ(OutputCalibrationSection(QStringLiteral("a\\b%")), QStringLiteral("Calibrations\\Output\\a%5Cb%25"));
}

TEST_F(CalStoreTest, OneChannelIsWrittenWithoutTouchingTheOther)
{
    calset both;
    both.channelA.status = both.channelB.status = 1;
    both.channelA.value = -4.0;
    both.channelB.value = -5.0;
    both.inputLevel = 40000;
    WriteInputCalibration(QStringLiteral("Mic In"), both);

    calchannel reset;  // status 0, value 0, Vpp 1
    // The input level is stored once for both channels, so resetting B passes none: the 40000 that
    // was saved along with channel A must remain.
    WriteChannelCalibration(QStringLiteral("Mic In"), u'B', reset, std::nullopt);
    calset stored = ReadCalibrationStore(QStringLiteral("Mic In"), QString());
    EXPECT_EQ(stored.channelA, both.channelA);
    EXPECT_EQ(stored.channelB.status, 0);
    EXPECT_EQ(stored.inputLevel, 40000) << "the shared input volume stays";

    WriteChannelCalibration(QStringLiteral("Mic In"), u'B', both.channelB, 30000);
    stored = ReadCalibrationStore(QStringLiteral("Mic In"), QString());
    EXPECT_EQ(stored.channelB.value, -5.0);
    EXPECT_EQ(stored.inputLevel, 30000);
}
