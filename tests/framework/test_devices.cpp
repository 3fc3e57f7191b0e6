// Finding devices by name, mixers, calibration values and the calibration check.
#include "Frameworktesthelpers.h"

#include "framework/Devicechoice.h"
#include "platform/Loopback.h"
#include "platform/Mixer.h"
#include "settings/Config.h"

#include <QCoreApplication>
#include <QElapsedTimer>

namespace {

// Members are built in this order and destroyed in reverse. `form` is handed the addresses of
// `frame` and `set`, so both have to exist before it and go after it.
class DeviceTest : public FrameworkTest {
protected:
    mset set;
    TFakeMainFrame frame;
    TTestInstrument form{&frame, nullptr, 2, 0, QStringLiteral("Impulse1"), &set};
    Config config;
};

// Plays the part of the device query: it gives nullopt for an index out of range and for the one
// device marked unreadable, where -1 marks none. The lambda holds its own copy of `names`, so it
// can still be called after the argument has gone.
std::function<std::optional<QString>(int)> Names(const QStringList &names, int unreadable = -1)
{
    return [=](int i) -> std::optional<QString> {
        if (i < 0 || i >= names.size() || i == unreadable)
            return std::nullopt;
        return names[i];
    };
}

}  // namespace

// Two outcomes are kept apart: falling back still gives a device, with `fellBack` set, while an
// empty result means that there was no readable device 0 to fall back to.
TEST(DeviceChoiceTest, PicksTheFirstExactNameElseDeviceZeroElseNothing)
{
    struct Case {
        QStringList names;
        int unreadable;
        QString wanted;
        std::optional<int> id;
        bool fellBack;
    };
    const Case cases[] = {
        {{"Card A", "Card B", "Card B"}, -1, "Card B", 1, false},  // first of equal names
        {{"Card A", "Card B"}, -1, "card b", 0, true},             // exact: case counts
        {{"Card A", "Card B"}, -1, "Gone", 0, true},
        {{"Card A", ""}, -1, "", 1, false},                        // an empty name matches an empty device name
        {{"Card A", "Card B"}, 1, "Card B", 0, true},              // unreadable device is skipped
        {{"Card A"}, 0, "Card A", std::nullopt, false},            // device 0 unreadable: no device
        {{}, -1, "Card A", std::nullopt, false},                   // no device at all
    };
    for (const Case &c : cases) {
        const auto choice = ChooseDevice(int(c.names.size()), Names(c.names, c.unreadable), c.wanted);
        SCOPED_TRACE(c.wanted.toStdString());
        ASSERT_EQ(choice.has_value(), c.id.has_value());
        if (!choice)
            continue;
        EXPECT_EQ(choice->id, *c.id);
        EXPECT_EQ(choice->fellBack, c.fellBack);
        // The name is that of the device found, not the one asked for: "Gone" gives "Card A".
        EXPECT_EQ(choice->name, c.names[*c.id]);
    }
}

TEST_F(DeviceTest, StoredNameFindsTheDeviceAndKeepsCalibration)
{
    form.recordDeviceName = form.playbackDeviceName = LoopbackDeviceName();
    form.calibration.ChannelALevelCalibrationStatus = 1;
    form.calibration.OutputLevelCalibrationStatus = 1;
    form.outputLevelDbfs = -6.0f;
    ASSERT_TRUE(form.OpenAudioDevices());
    EXPECT_TRUE(form.devicesReady);
    EXPECT_EQ(form.recordDeviceId, int(LoopbackInputDeviceId()));
    EXPECT_EQ(form.playbackDeviceId, int(LoopbackOutputDeviceId()));
    EXPECT_EQ(QString::fromLatin1(form.inputCaps.szPname), LoopbackDeviceName());
    // Calibration and output level survive because the device they were set for was found by its
    // name.
    EXPECT_EQ(form.calibration.ChannelALevelCalibrationStatus, 1);
    EXPECT_EQ(form.calibration.OutputLevelCalibrationStatus, 1);
    EXPECT_EQ(form.outputLevelDbfs, -6.0f);
    EXPECT_NE(form.inputMixer, 0u);
    EXPECT_NE(form.outputMixer, 0u);
    EXPECT_TRUE(ui->log.empty());
}

TEST_F(DeviceTest, UnknownNameFallsBackToDeviceZeroAndDropsItsCalibration)
{
    form.recordDeviceName = QStringLiteral("USB Codec (gone)");
    form.playbackDeviceName = QStringLiteral("USB Codec (gone)");
    form.calibration.ChannelALevelCalibrationStatus = 1;
    form.calibration.ChannelBLevelCalibrationStatus = 1;
    form.calibration.ChannelABLevelDifferenceStatus = 1;
    form.calibration.OutputLevelCalibrationStatus = 1;
    form.outputLevelDbfs = -6.0f;
    // The open succeeds with device 0, but the calibration in memory belongs to the device that is
    // gone. Its statuses are therefore cleared and the output level goes from -6 back to 0, so
    // that one device's values are not applied to another.
    ASSERT_TRUE(form.OpenAudioDevices());
    EXPECT_EQ(form.recordDeviceId, 0);
    EXPECT_EQ(form.playbackDeviceId, 0);
    WAVEINCAPS caps;
    ASSERT_EQ(waveInGetDevCaps(0, &caps), MMSYSERR_NOERROR);
    // The form takes over the name of the device it really got, and LoadCalibrations() uses that
    // name to find the calibration section.
    EXPECT_EQ(form.recordDeviceName, QString::fromLatin1(caps.szPname));
    EXPECT_EQ(form.calibration.ChannelALevelCalibrationStatus, 0);
    EXPECT_EQ(form.calibration.ChannelBLevelCalibrationStatus, 0);
    EXPECT_EQ(form.calibration.ChannelABLevelDifferenceStatus, 0);
    EXPECT_EQ(form.calibration.OutputLevelCalibrationStatus, 0);
    EXPECT_EQ(form.outputLevelDbfs, 0.0f);
}

TEST_F(DeviceTest, ASideNotUsedGetsNoDeviceAndNoMixer)
{
    form.usePlaybackDevice = false;
    form.recordDeviceName = LoopbackDeviceName();
    ASSERT_TRUE(form.OpenAudioDevices());
    EXPECT_EQ(form.playbackDeviceId, -1);
    EXPECT_EQ(form.outputMixer, 0u);
    EXPECT_NE(form.inputMixer, 0u);
}

TEST_F(DeviceTest, MixersAreOpenedOnceNotifyTheFormAndCloseOnRelease)
{
    form.recordDeviceName = form.playbackDeviceName = LoopbackDeviceName();
    ASSERT_TRUE(form.OpenAudioDevices());
    const HMIXER input = form.inputMixer, output = form.outputMixer;
    // A second open has to keep the handles; new ones would leave the first pair open with nothing
    // left in the form to close them by.
    ASSERT_TRUE(form.OpenAudioDevices());
    EXPECT_EQ(form.inputMixer, input);
    EXPECT_EQ(form.outputMixer, output);

    EXPECT_EQ(form.SetOutputLevel(1000), MMSYSERR_NOERROR);
    EXPECT_EQ(form.outputMixer, output);
    // The level runs on a scale up to 65535, so 1000 is a gain of about 0.015.
    EXPECT_DOUBLE_EQ(MixerGain(false, UINT(form.playbackDeviceId)), 1000.0 / 65535.0);
    QElapsedTimer timer;
    timer.start();
    // The change notice reaches the form through the event loop, which does not run by itself in a
    // test, so events are processed here. The 20 seconds bound the wait in case no notice comes.
    while (form.mixerChanges.empty() && timer.elapsed() < 20000)
        QCoreApplication::processEvents();
    ASSERT_FALSE(form.mixerChanges.empty());
    EXPECT_EQ(form.mixerChanges.front(), MixerLevelControlId);

    form.ReleaseResources();
    EXPECT_EQ(form.inputMixer, 0u);
    EXPECT_EQ(form.outputMixer, 0u);
    // Releasing must really close the mixers and not just set the members to zero: closing the old
    // handles once more then fails as invalid.
    EXPECT_EQ(mixerClose(input), MMSYSERR_INVALHANDLE);
    EXPECT_EQ(mixerClose(output), MMSYSERR_INVALHANDLE);
}

TEST_F(DeviceTest, SetOutputLevelWithoutDeviceReportsTheOpenFailure)
{
    // OpenAudioDevices() has not run, so there is no open mixer to use. The error code is handed
    // back to the caller and no handle is left in the form.
    EXPECT_EQ(form.SetOutputLevel(1000), MMSYSERR_BADDEVICEID);
    EXPECT_EQ(form.outputMixer, 0u);
}

TEST_F(DeviceTest, DeviceSettingsAreReadForTheSidesInUse)
{
    // Settings for both sides are stored, though playback is switched off below: id 4 and "Out"
    // must not be taken over, and the form stays at -1 without a name.
    config.WriteInteger(QStringLiteral("Devices"), QStringLiteral("SamplingFrequency"), 2);
    config.WriteInteger(QStringLiteral("Devices"), QStringLiteral("RecordDeviceID"), 3);
    config.WriteString(QStringLiteral("Devices"), QStringLiteral("RecordDeviceName"), QStringLiteral("In"));
    config.WriteInteger(QStringLiteral("Devices"), QStringLiteral("PlaybackDeviceID"), 4);
    config.WriteString(QStringLiteral("Devices"), QStringLiteral("PlaybackDeviceName"), QStringLiteral("Out"));
    form.usePlaybackDevice = false;
    form.LoadDeviceSettings();
    EXPECT_EQ(form.sampleRateIndex, 2);
    EXPECT_EQ(form.recordDeviceId, 3);
    EXPECT_EQ(form.recordDeviceName, QStringLiteral("In"));
    EXPECT_EQ(form.playbackDeviceId, -1);
    EXPECT_TRUE(form.playbackDeviceName.isEmpty());
}

TEST_F(DeviceTest, CalibrationValuesComeFromTheDevicesKeysWithTheirDefaults)
{
    const QString input = QStringLiteral("Calibrations\\Input\\Mic Box");
    const QString output = QStringLiteral("Calibrations\\Output\\Amp");
    form.recordDeviceName = QStringLiteral("Mic Box");
    form.playbackDeviceName = QStringLiteral("Amp");

    // No keys: an uncalibrated device; the output value is left as it was.
    form.calibration.ChannelALevelCalibrationValue = 9.0;
    // The starting values differ from the defaults, so the 0 found after the load shows that the
    // status was reset, and the 3.0 that the output value was not touched.
    form.calibration.OutputLevelCalibrationStatus = 1;
    form.calibration.OutputLevelCalibrationValue = 3.0;
    form.LoadCalibrations();
    // A reference, so that it shows the result of each later LoadCalibrations(); a copy would keep
    // the first one.
    const caldata &c = form.calibration;
    EXPECT_EQ(c.ChannelALevelCalibrationStatus, 0);
    EXPECT_EQ(c.ChannelALevelCalibrationValue, 0.0);
    EXPECT_EQ(c.ChannelAVppCalibrationValue, 1.0);
    EXPECT_EQ(c.ChannelABLevelDifferenceValue, 0.0);
    EXPECT_EQ(c.MicrophoneSensitivityValue, 10.0);
    EXPECT_EQ(c.MicrophonePreampliferGain, 0.0);
    EXPECT_EQ(c.OutputLevelCalibrationStatus, 0);
    EXPECT_EQ(c.OutputLevelCalibrationValue, 3.0);

    // Channel A calibrated with a stored Vpp of 0; channel B and the difference not, with
    // values left over that must not be taken.
    config.WriteInteger(input, QStringLiteral("ChannelALevelCalibrationStatus"), 1);
    config.WriteFloat(input, QStringLiteral("ChannelALevelCalibrationValue"), 3.5);
    // A stored factor of 0 counts as not set and is read as 1.0, whereas the 4.0 stored further
    // down is taken as it is.
    config.WriteFloat(input, QStringLiteral("ChannelAVppCalibrationValue"), 0.0);
    config.WriteInteger(input, QStringLiteral("ChannelBLevelCalibrationStatus"), 0);
    config.WriteFloat(input, QStringLiteral("ChannelBLevelCalibrationValue"), 7.0);
    config.WriteFloat(input, QStringLiteral("ChannelBVppCalibrationValue"), 2.0);
    config.WriteInteger(input, QStringLiteral("ChannelABLevelDifferenceStatus"), 0);
    config.WriteFloat(input, QStringLiteral("ChannelABLevelDifferenceValue"), 2.0);
    config.WriteFloat(QStringLiteral("Microphone"), QStringLiteral("MicrophoneSensitivityValue"), 12.5);
    config.WriteFloat(QStringLiteral("Microphone"), QStringLiteral("MicrophonePreampliferGain"), 20.0);
    config.WriteInteger(output, QStringLiteral("OutputLevelCalibrationStatus"), 1);
    config.WriteFloat(output, QStringLiteral("OutputLevelCalibrationValue"), 2.5);
    form.LoadCalibrations();
    EXPECT_EQ(c.ChannelALevelCalibrationStatus, 1);
    EXPECT_EQ(c.ChannelALevelCalibrationValue, 3.5);
    EXPECT_EQ(c.ChannelAVppCalibrationValue, 1.0);
    EXPECT_EQ(c.ChannelBLevelCalibrationStatus, 0);
    EXPECT_EQ(c.ChannelBLevelCalibrationValue, 0.0);
    EXPECT_EQ(c.ChannelBVppCalibrationValue, 1.0);
    EXPECT_EQ(c.ChannelABLevelDifferenceStatus, 0);
    EXPECT_EQ(c.ChannelABLevelDifferenceValue, 0.0);
    EXPECT_EQ(c.MicrophoneSensitivityValue, 12.5);
    EXPECT_EQ(c.MicrophonePreampliferGain, 20.0);
    EXPECT_EQ(c.OutputLevelCalibrationStatus, 1);
    EXPECT_EQ(c.OutputLevelCalibrationValue, 2.5);

    // With the status at 1 the value key counts: before, the stored 2.0 was read as 0.0, and now
    // 0.7 comes through. The exact comparison also needs the settings to keep doubles without
    // loss.
    config.WriteInteger(input, QStringLiteral("ChannelABLevelDifferenceStatus"), 1);
    config.WriteFloat(input, QStringLiteral("ChannelABLevelDifferenceValue"), 0.7);
    config.WriteFloat(input, QStringLiteral("ChannelAVppCalibrationValue"), 4.0);
    form.LoadCalibrations();
    EXPECT_EQ(c.ChannelABLevelDifferenceStatus, 1);
    EXPECT_EQ(c.ChannelABLevelDifferenceValue, 0.7);
    EXPECT_EQ(c.ChannelAVppCalibrationValue, 4.0);
}

TEST_F(DeviceTest, InputLevelCalibrationIsSetOnTheRecordMixerWhenOneChannelIsCalibrated)
{
    form.recordDeviceName = form.playbackDeviceName = LoopbackDeviceName();
    ASSERT_TRUE(form.OpenAudioDevices());
    const QString input = QStringLiteral("Calibrations\\Input\\") + LoopbackDeviceName();
    config.WriteInteger(input, QStringLiteral("ChannelALevelCalibrationStatus"), 1);
    // Loading also acts on the device: it sets the record mixer, here to 32767 of 65535, just
    // under half. The devices are opened before it, since that gives the form the record device id
    // by which the gain is looked up.
    form.LoadCalibrations();  // no stored level: 32767
    EXPECT_DOUBLE_EQ(MixerGain(true, UINT(form.recordDeviceId)), 32767.0 / 65535.0);
    config.WriteInteger(input, QStringLiteral("InputLevelCalibrationValue"), 20000);
    form.LoadCalibrations();
    EXPECT_DOUBLE_EQ(MixerGain(true, UINT(form.recordDeviceId)), 20000.0 / 65535.0);
}

// Each flag asks for one check, and those asked for must pass together. The level check looks at
// channel A for microphone channel 0, at B for 1, and passes for 2. So channel 0 with A = 1 and AB
// = 0 passes the level check alone but fails when the difference is asked for as well. With
// neither flag the answer is false, even when everything is calibrated.
TEST_F(DeviceTest, CalibrationStateNeverCallsAMissingCalibrationPresent)
{
    struct Case {
        int microphoneChannel, a, b, ab;
        bool checkLevel, checkDifference, expected;
    };
    const Case cases[] = {
        {0, 1, 0, 0, true, false, true},
        {0, 0, 1, 0, true, false, false},
        {1, 0, 1, 0, true, false, true},
        {1, 1, 0, 0, true, false, false},
        {2, 0, 0, 0, true, false, true},   // no microphone channel to check
        {0, 1, 0, 0, true, true, false},   // level calibrated, difference not
        {0, 0, 0, 1, true, true, false},   // difference calibrated, level not
        {0, 1, 0, 1, true, true, true},
        {0, 0, 0, 1, false, true, true},
        {0, 1, 1, 0, false, true, false},
        {0, 1, 1, 1, false, false, false},
    };
    for (const Case &c : cases) {
        // One form serves all rows, so each field the result depends on is set again for each row;
        // otherwise values of the row before would carry over.
        form.MicrophoneChannel = c.microphoneChannel;
        form.calibration.ChannelALevelCalibrationStatus = c.a;
        form.calibration.ChannelBLevelCalibrationStatus = c.b;
        form.calibration.ChannelABLevelDifferenceStatus = c.ab;
        EXPECT_EQ(form.GetCalibrationState(c.checkLevel, c.checkDifference), c.expected)
            << "channel " << c.microphoneChannel << " A " << c.a << " B " << c.b << " AB " << c.ab
            << " level " << c.checkLevel << " difference " << c.checkDifference;
    }
}
