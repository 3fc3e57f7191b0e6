/*
 * Keeps calibration values under device-named settings sections and moves them to and from .cal
 * files. ReadCalibrationStore gathers the input, output and microphone sections into one calset,
 * the Write functions put parts of it back, and InstrumentCalibration turns it into the reduced
 * copy an instrument uses. Reader and writer share the helpers that build section and value names,
 * so both sides meet at the same keys. Loading a file decodes and checks it, asks about foreign
 * devices, and only then changes the caller's values and the settings.
 */
#include "framework/Calstore.h"

#include "platform/Atomicfile.h"
#include "platform/Regularfile.h"
#include "settings/Config.h"

#include <QCursor>
#include <QFile>
#include <QGuiApplication>

// A namespace-scope const has internal linkage by default in C++; the extern declaration in the
// included header is what lets other sources link to this one.
const QString MicrophoneSection = QStringLiteral("Microphone");

namespace {

// Puts the channel letter in place of %1: "Channel%1LevelCalibrationStatus" with 'A' gives
// "ChannelALevelCalibrationStatus". The format has to stay Latin-1 and hold that one placeholder.
QString ChannelValue(const char *format, QChar channel)
{
    return QString::fromLatin1(format).arg(channel);
}

// Fills every field of v, so nothing the caller had in it survives. Value names and types must
// match those in WriteChannel, or a written value would come back as its default.
void ReadChannel(const Config &c, const QString &section, QChar ch, calchannel &v)
{
    v.status = c.ReadInteger(section, ChannelValue("Channel%1LevelCalibrationStatus", ch), 0);
    v.value = c.ReadFloat(section, ChannelValue("Channel%1LevelCalibrationValue", ch), 0.0);
    v.reference = c.ReadFloat(section, ChannelValue("Channel%1LevelCalibrationReference", ch), 0.0);
    v.unit = c.ReadString(section, ChannelValue("Channel%1LevelCalibrationMeasUnit", ch), QString());
    v.date = c.ReadString(section, ChannelValue("Channel%1LevelCalibrationDate", ch), QString());
    v.vpp = c.ReadFloat(section, ChannelValue("Channel%1VppCalibrationValue", ch), 1.0);
    // The default above covers only a missing value; a zero that was really stored needs this
    // check of its own.
    if (v.vpp == 0.0)
        v.vpp = 1.0;
}

// An empty inputLevel leaves the level already stored in the section as it is.
void WriteChannel(const Config &c, const QString &section, QChar ch, const calchannel &v,
                  std::optional<qint32> inputLevel)
{
    c.WriteInteger(section, ChannelValue("Channel%1LevelCalibrationStatus", ch), v.status);
    c.WriteFloat(section, ChannelValue("Channel%1LevelCalibrationValue", ch), v.value);
    c.WriteFloat(section, ChannelValue("Channel%1LevelCalibrationReference", ch), v.reference);
    c.WriteString(section, ChannelValue("Channel%1LevelCalibrationMeasUnit", ch), v.unit);
    c.WriteString(section, ChannelValue("Channel%1LevelCalibrationDate", ch), v.date);
    // This status is always written as 0 and ReadChannel does not read it; the factor below counts
    // by its own value.
    c.WriteInteger(section, ChannelValue("Channel%1VppCalibrationStatus", ch), 0);
    c.WriteFloat(section, ChannelValue("Channel%1VppCalibrationValue", ch), v.vpp);
    // The name carries no channel letter: the level belongs to the whole section, so the channel
    // written last decides it.
    if (inputLevel)
        c.WriteInteger(section, QStringLiteral("InputLevelCalibrationValue"), *inputLevel);
}

// Makes a device name usable as one key level. The mapping can be reversed, so two different names
// never share a section.
QString DeviceKeyName(const QString &deviceName)
{
    QString key = deviceName;
    // Percent signs go first. "In\50%" becomes "In\50%25" and then "In%5C50%25"; in the other
    // order the percent sign of the new "%5C" would itself be encoded, giving "In%255C50%25".
    key.replace(u'%', QStringLiteral("%25"));
    key.replace(u'\\', QStringLiteral("%5C"));
    return key;
}

// The wait cursor for the life of the object (GUI thread).
class WaitCursor {
public:
    // Qt stacks override cursors, so each set needs exactly one restore. Tying the restore to the
    // destructor covers every early return of the file functions.
    WaitCursor() { QGuiApplication::setOverrideCursor(QCursor(Qt::WaitCursor)); }
    ~WaitCursor() { QGuiApplication::restoreOverrideCursor(); }
    // A copy would restore a second time and take away a cursor that somebody else had set.
    WaitCursor(const WaitCursor &) = delete;
    WaitCursor &operator=(const WaitCursor &) = delete;
};

}  // namespace

QString InputCalibrationSection(const QString &recordDeviceName)
{
    return QStringLiteral("Calibrations\\Input\\") + DeviceKeyName(recordDeviceName);
}

QString OutputCalibrationSection(const QString &playbackDeviceName)
{
    return QStringLiteral("Calibrations\\Output\\") + DeviceKeyName(playbackDeviceName);
}

// --- settings ------------------------------------------------------------------------------------

calset ReadCalibrationStore(const QString &recordDeviceName, const QString &playbackDeviceName)
{
    const Config c;
    calset v;
    v.recordDeviceName = recordDeviceName;
    v.playbackDeviceName = playbackDeviceName;
    const QString in = InputCalibrationSection(recordDeviceName);
    // Both channels live in the same section and are told apart only by the letter in the value
    // names.
    ReadChannel(c, in, u'A', v.channelA);
    ReadChannel(c, in, u'B', v.channelB);
    v.inputLevel = c.ReadInteger(in, QStringLiteral("InputLevelCalibrationValue"), DefaultInputLevelPosition);
    v.differenceStatus = c.ReadInteger(in, QStringLiteral("ChannelABLevelDifferenceStatus"), 0);
    v.differenceValue = c.ReadFloat(in, QStringLiteral("ChannelABLevelDifferenceValue"), 0.0);
    v.differenceDate = c.ReadString(in, QStringLiteral("ChannelABLevelDifferenceDate"), QString());

    const QString out = OutputCalibrationSection(playbackDeviceName);
    v.outputStatus = c.ReadInteger(out, QStringLiteral("OutputLevelCalibrationStatus"), 0);
    // The output value defaults to 1.0, unlike the input levels' 0.0; the status tells whether it
    // was calibrated.
    v.outputValue = c.ReadFloat(out, QStringLiteral("OutputLevelCalibrationValue"), 1.0);
    v.outputReference = c.ReadFloat(out, QStringLiteral("OutputLevelCalibrationReference"), 0.0);
    v.outputDate = c.ReadString(out, QStringLiteral("OutputLevelCalibrationDate"), QString());

    v.microphoneSensitivity =
        c.ReadFloat(MicrophoneSection, QStringLiteral("MicrophoneSensitivityValue"), DefaultMicrophoneSensitivity);
    // WriteMicrophoneCalibration stores under exactly this spelling. Changing it on one side alone
    // would make the gain read as 0.0.
    v.microphoneGain = c.ReadFloat(MicrophoneSection, QStringLiteral("MicrophonePreampliferGain"), 0.0);
    return v;
}

void WriteInputCalibration(const QString &recordDeviceName, const calset &v)
{
    const Config c;
    const QString in = InputCalibrationSection(recordDeviceName);
    // Both calls pass the same input level, so the shared value is written twice with the same
    // result and the order of the channels does not matter.
    WriteChannel(c, in, u'A', v.channelA, v.inputLevel);
    WriteChannel(c, in, u'B', v.channelB, v.inputLevel);
    WriteLevelDifference(recordDeviceName, v);
}

void WriteChannelCalibration(const QString &recordDeviceName, QChar channel, const calchannel &values,
                             std::optional<qint32> inputLevel)
{
    // The temporary Config lives until the end of this statement, which is as long as WriteChannel
    // needs its reference.
    WriteChannel(Config(), InputCalibrationSection(recordDeviceName), channel, values, inputLevel);
}

void WriteLevelDifference(const QString &recordDeviceName, const calset &v)
{
    const Config c;
    const QString in = InputCalibrationSection(recordDeviceName);
    c.WriteInteger(in, QStringLiteral("ChannelABLevelDifferenceStatus"), v.differenceStatus);
    c.WriteFloat(in, QStringLiteral("ChannelABLevelDifferenceValue"), v.differenceValue);
    c.WriteString(in, QStringLiteral("ChannelABLevelDifferenceDate"), v.differenceDate);
}

void WriteCalibratedOutputDevice(const QString &playbackDeviceName, qint32 playbackDeviceId)
{
    // These two values are a record of the device and are not part of what ReadCalibrationStore
    // returns. Writing them also brings the output section into being, and InstrumentCalibration
    // then takes the output status and value from the store or its defaults.
    const Config c;
    const QString out = OutputCalibrationSection(playbackDeviceName);
    c.WriteInteger(out, QStringLiteral("CalibratedOutputDeviceID"), playbackDeviceId);
    c.WriteString(out, QStringLiteral("CalibratedOutputName"), playbackDeviceName);
}

void WriteOutputCalibration(const QString &playbackDeviceName, const calset &v)
{
    const Config c;
    const QString out = OutputCalibrationSection(playbackDeviceName);
    c.WriteString(out, QStringLiteral("OutputLevelCalibrationDate"), v.outputDate);
    c.WriteInteger(out, QStringLiteral("OutputLevelCalibrationStatus"), v.outputStatus);
    c.WriteFloat(out, QStringLiteral("OutputLevelCalibrationReference"), v.outputReference);
    c.WriteFloat(out, QStringLiteral("OutputLevelCalibrationValue"), v.outputValue);
}

void WriteMicrophoneCalibration(const calset &v)
{
    const Config c;
    c.WriteFloat(MicrophoneSection, QStringLiteral("MicrophoneSensitivityValue"), v.microphoneSensitivity);
    c.WriteFloat(MicrophoneSection, QStringLiteral("MicrophonePreampliferGain"), v.microphoneGain);
}

// Starts from previous and overwrites only the sides the instrument uses. With input false the
// channel, difference and microphone fields stay as they were; with output false the output fields
// do.
caldata InstrumentCalibration(const QString &recordDeviceName, bool input, const QString &playbackDeviceName,
                              bool output, const caldata &previous, std::optional<qint32> *inputLevel)
{
    caldata c = previous;
    // Cleared before anything else, so a level from an earlier call cannot be mistaken for one to
    // restore now.
    if (inputLevel)
        inputLevel->reset();
    const Config config;
    const calset store = ReadCalibrationStore(recordDeviceName, playbackDeviceName);
    if (input) {
        // A missing section reads as all defaults: nothing calibrated.
        const auto channel = [](const calchannel &v, qint32 &status, double &level, double &vpp) {
            status = v.status;
            // The status decides, not the stored number: a leftover value of 0.8 with status 0
            // reaches the instrument as 0.0, and its factor as 1.0.
            level = v.status != 0 ? v.value : 0.0;
            vpp = v.status != 0 ? v.vpp : 1.0;
        };
        channel(store.channelA, c.ChannelALevelCalibrationStatus, c.ChannelALevelCalibrationValue,
                c.ChannelAVppCalibrationValue);
        channel(store.channelB, c.ChannelBLevelCalibrationStatus, c.ChannelBLevelCalibrationValue,
                c.ChannelBVppCalibrationValue);
        c.ChannelABLevelDifferenceStatus = store.differenceStatus;
        c.ChannelABLevelDifferenceValue = store.differenceStatus != 0 ? store.differenceValue : 0.0;
        // One calibrated channel is enough, because the level is common to both. Here the status
        // must be exactly 1, while the values above are taken at any non-zero status.
        if (inputLevel && (store.channelA.status == 1 || store.channelB.status == 1))
            *inputLevel = store.inputLevel;
        c.MicrophoneSensitivityValue = store.microphoneSensitivity;
        c.MicrophonePreampliferGain = store.microphoneGain;
    }
    if (output) {
        // The store cannot answer this, since a missing section and one holding defaults read
        // alike. Without the test a missing section would replace the previous output value with
        // 1.0.
        if (config.KeyExists(OutputCalibrationSection(playbackDeviceName))) {
            c.OutputLevelCalibrationStatus = store.outputStatus;
            c.OutputLevelCalibrationValue = store.outputValue;
        } else {
            c.OutputLevelCalibrationStatus = 0;
        }
    }
    return c;
}

// --- the .cal file -------------------------------------------------------------------------------

bool SaveCalibrationFile(const QString &fileName, const calset &values, QString *error)
{
    const WaitCursor wait;
    return TAtomicFile::Write(fileName, EncodeCalFile(values), error);
}

int LoadCalibrationFile(const QString &fileName, calset &values, const CalDeviceQuestion &ask, QString *error)
{
    const WaitCursor wait;
    QFile file(fileName);
    if (!OpenRegularFile(file, error))
        return 1;
    // Never more than the layout: a longer file's tail is not ours.
    const QByteArray bytes = file.read(CalFileSize);
    // A failed read can also return few or no bytes, so the device error is checked first and
    // reported as itself rather than as a short file.
    if (file.error() != QFileDevice::NoError) {
        if (error)
            *error = file.errorString();
        return 1;
    }
    const std::optional<calset> loaded = DecodeCalFile(bytes);
    if (!loaded) {
        // The read stops at CalFileSize, so a smaller size means the file ended early; at full
        // size the content itself was refused.
        if (error)
            *error = bytes.size() < CalFileSize ? QStringLiteral("The file is too short") :
                                                  QStringLiteral("The file is no device calibration file");
        return 1;
    }
    // Values are checked before the questions, so the user is not asked about a file that would be
    // refused anyway.
    if (const QString problem = CalValuesProblem(*loaded); !problem.isEmpty()) {
        if (error)
            *error = problem;
        return 1;
    }
    const calset &f = *loaded;
    // An empty ask counts as No. Both questions come before the first change, so declining the
    // second one also leaves values and settings untouched.
    if (f.playbackDeviceName != values.playbackDeviceName &&
        !(ask && ask(QStringLiteral("The calibration refers to a different output device.\n"
                                    "Do you want load it anyway?"))))
        return 0;
    if (f.recordDeviceName != values.recordDeviceName &&
        !(ask && ask(QStringLiteral("The calibration refers to a different input device.\n"
                                    "Do you want load it anyway?"))))
        return 0;

    // Everything but the devices and the Vpp factors, which the file does not carry.
    calset taken = f;
    // The dialog's devices are put back over the file's, because the names choose the sections
    // written below; with the file's names the values would land under another device.
    taken.playbackDeviceId = values.playbackDeviceId;
    taken.playbackDeviceName = values.playbackDeviceName;
    taken.recordDeviceId = values.recordDeviceId;
    taken.recordDeviceName = values.recordDeviceName;
    taken.channelA.vpp = values.channelA.vpp;
    taken.channelB.vpp = values.channelB.vpp;
    // From here on the load is taken: every refusal has returned above, so the caller never sees a
    // half-filled set.
    values = taken;

    // The names and Vpp factors are by now the caller's own. WriteInputCalibration writes the
    // factors too, so the section ends up with those the caller held, not with a decoded file's
    // placeholders.
    WriteOutputCalibration(values.playbackDeviceName, values);
    WriteInputCalibration(values.recordDeviceName, values);
    // The microphone values the dialog now shows are the ones instruments must read.
    WriteMicrophoneCalibration(values);
    return 0;
}
