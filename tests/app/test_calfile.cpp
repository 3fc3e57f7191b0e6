// The device calibration file from the calibration dialog's "Calibration" menu, in the real main
// frame: a save writes the store's values of the chosen devices, a load stores a file's values again.
#include "Instrumenttesthelpers.h"
#include "framework/Calstore.h"
#include "instruments/calibration/Devcalibration_frm.h"
#include "platform/Loopback.h"
#include "platform/Wavedevice.h"
#include "settings/Config.h"

#include <QFile>
#include <QMenu>
#include <QTimer>

namespace {

class CalFileMenu : public FrameTest
{
protected:
    void SetUp() override
    {
        FrameTest::SetUp();
        SetAudioBackends(LoopbackOnly);
    }

    // Opens the dialog from the ribbon, runs what inside it and closes it again.
    void WithDialog(const std::function<void(TDevCalibrationForm &)> &what)
    {
        bool ran = false;
        QTimer::singleShot(0, frame.get(), [&] {
            if (auto *dialog = frame->findChild<TDevCalibrationForm *>()) {
                what(*dialog);
                ran = true;
                dialog->close();
            }
        });
        Trigger("actAudioDeviceCalibration");
        EXPECT_TRUE(ran);
    }
};

}  // namespace

TEST_F(CalFileMenu, SaveWritesTheStoreAndLoadStoresItAgain)
{
    const QString device = LoopbackDeviceName();
    const Config c;
    const QString input = InputCalibrationSection(device);
    c.WriteInteger(input, QStringLiteral("ChannelALevelCalibrationStatus"), 1);
    c.WriteFloat(input, QStringLiteral("ChannelALevelCalibrationValue"), -4.25);
    c.WriteString(input, QStringLiteral("ChannelALevelCalibrationMeasUnit"), QStringLiteral("mVrms"));
    c.WriteFloat(MicrophoneSection, QStringLiteral("MicrophoneSensitivityValue"), 12.5);

    const QString chosen = dir.filePath(QStringLiteral("bench"));
    rui->saveFileAnswers.push_back(chosen);
    WithDialog([](TDevCalibrationForm &d) { d.mnu_Save->trigger(); });
    QFile file(chosen + QStringLiteral(".cal"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    ASSERT_EQ(bytes.size(), CalFileSize);
    const std::optional<calset> saved = DecodeCalFile(bytes);
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->recordDeviceName, device);
    EXPECT_EQ(saved->channelA.value, -4.25);
    EXPECT_EQ(saved->channelA.unit, QStringLiteral("mVrms"));
    EXPECT_EQ(saved->microphoneSensitivity, 12.5);

    // Changed meanwhile; the file puts the saved values back, the microphone's included.
    c.WriteFloat(input, QStringLiteral("ChannelALevelCalibrationValue"), 3.0);
    c.WriteFloat(MicrophoneSection, QStringLiteral("MicrophoneSensitivityValue"), 50.0);
    rui->openFileAnswers.push_back(file.fileName());
    WithDialog([](TDevCalibrationForm &d) { d.mnu_Load->trigger(); });
    const calset stored = ReadCalibrationStore(device, device);
    EXPECT_EQ(stored.channelA.value, -4.25);
    EXPECT_EQ(stored.microphoneSensitivity, 12.5);

    // A file that is not one is refused with the warning.
    const QString foreign = dir.filePath(QStringLiteral("foreign.cal"));
    QFile bad(foreign);
    ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
    bad.write(QByteArray(238, 'x'));
    bad.close();
    rui->openFileAnswers.push_back(foreign);
    WithDialog([](TDevCalibrationForm &d) { d.mnu_Load->trigger(); });
    EXPECT_EQ(LastCall().text, QStringLiteral("Warning!\nUnable to read file!"));
    EXPECT_EQ(ReadCalibrationStore(device, device).channelA.value, -4.25);
}
