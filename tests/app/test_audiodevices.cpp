// The audio devices dialog: the program-wide defaults (save question, what is written), one
// instrument's devices (in memory, set marked modified), devices that cannot be read, refresh, the
// sound settings program and the keys.
#include "Apptesthelpers.h"

#include "app/Audiodevices_frm.h"
#include "framework/Baseixoinstr_frm.h"
#include "framework/Ixomessages.h"
#include "framework/Mainframe.h"
#include "framework/Proprow.h"
#include "framework/Proprowbox.h"
#include "platform/Messages.h"
#include "settings/Config.h"

#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <vector>

namespace {

// Drives the audio devices dialog against a made-up list of devices and a scripted user interface,
// so no sound hardware or real message box is involved. The owner handed to the dialog decides
// where its choices go: a frame leads to the "Devices" section of the configuration, an instrument
// to that instrument's own fields, and a null owner to nowhere. The tests pick list items, press
// Ok or another button, then compare the configuration, the instrument, the messages received and
// the user interface log. Scripted answers have to be queued before the click that uses them.
const QString Section = QStringLiteral("Devices");

// A main frame as far as the dialog sees one: a component registry and a message target.
class TTestFrame : public QWidget, public TMessageTarget, public IMainFrame {
    Q_OBJECT

public:
    QList<QObject *> Components() const override { return {}; }
    void InsertComponent(QObject *) override {}
    void RemoveComponent(QObject *) override {}
    // Records each message with its lParam and drops the wParam. Zero goes back as the result
    // whatever was sent.
    qintptr WndProc(quint32 message, quintptr, qintptr lParam) override
    {
        messages.push_back({message, lParam});
        return 0;
    }
    // Counts exact pairs of message and lParam, so the same message sent with another lParam does
    // not add to the result.
    int Count(quint32 message, qintptr lParam) const
    {
        int n = 0;
        for (const auto &[m, l] : messages)
            n += m == message && l == lParam ? 1 : 0;
        return n;
    }
    std::vector<std::pair<quint32, qintptr>> messages;
};

// An instrument that uses a recording device and keeps a trace of what the dialog does to it:
// routed messages in order of arrival, and how often its calibrations were reloaded.
class TRecorderInstrument : public TBaseIxoInstrumentForm {
    Q_OBJECT

public:
    TRecorderInstrument(QWidget *owner, mset *set)
        : TBaseIxoInstrumentForm(owner, nullptr, 3, 0, QStringLiteral("Analyzer1"), set)
    {
        useRecordDevice = true;
        // The handler captures the message number by value, since the loop variable is gone by the
        // time a message arrives.
        for (quint32 message : {WM_REFRESH_PROPERTIES, MM_MIXM_CONTROL_CHANGE, WM_SET_MODIFIED})
            RouteMessage(message, [this, message](quintptr, qintptr) {
                received.push_back(message);
                return qintptr(0);
            });
    }
    // Replaces the real loading with a counter, so a test can tell that the dialog asked for a
    // reload without any stored calibration.
    void LoadCalibrations() override { ++calibrationLoads; }

    std::vector<quint32> received;
    int calibrationLoads = 0;
};

class AudioDevices : public AppTest
{
protected:
    // The device source is static to the dialog class, so it must be in place before a test builds
    // a dialog. It reports two inputs, with ids 0 and 1, and three outputs, with ids 0 to 2.
    void SetUp() override
    {
        AppTest::SetUp();
        // Output device 1 cannot be read; the others can.
        TAudioDevSetupForm::SetDeviceSource(
            {[](bool input) { return input ? 2 : 3; },
             [](bool input, int id) -> std::optional<QString> {
                 if (input)
                     return id == 0 ? QStringLiteral("Mic") : QStringLiteral("Line In");
                 if (id == 1)
                     return std::nullopt;
                 return id == 0 ? QStringLiteral("Speakers") : QStringLiteral("Headphones");
             }});
    }
    void TearDown() override
    {
        // The source would outlive the test otherwise and hand the made-up devices to later
        // dialogs in the same process.
        TAudioDevSetupForm::SetDeviceSource({});
        AppTest::TearDown();
    }

    // With the frame as owner, rows 1 and 4 hold the output and input device, 2 and 5 their
    // properties buttons, 7 the sampling frequency and 8 the sample format. An instrument's dialog
    // has its input device on row 1 and the sample format on row 5.
    static QComboBox *Combo(TAudioDevSetupForm &dialog, int row) { return dialog.ScrollBox1->Row(row)->PropCombo; }
    static void Choose(TAudioDevSetupForm &dialog, int row, int item)
    {
        QComboBox *combo = Combo(dialog, row);
        combo->setCurrentIndex(item);
        // Qt emits activated for a user's choice but not for setCurrentIndex, so the signal is
        // sent by hand to imitate one.
        emit combo->activated(item);
    }
    static QStringList Items(QComboBox *combo)
    {
        QStringList items;
        for (int i = 0; i < combo->count(); ++i)
            items.append(combo->itemText(i));
        return items;
    }

    // As fixture members these outlive the dialogs and instruments that the test bodies build on
    // them.
    TTestFrame frame;
    mset set;
};

}  // namespace

TEST_F(AudioDevices, FirstUseOffersTheFirstDevicesAndOkAsksToSaveThem)
{
    {
        TAudioDevSetupForm dialog(&frame);
        dialog.show();
        EXPECT_EQ(dialog.windowTitle(), "Audio devices setup");
        ASSERT_EQ(dialog.PropertyRows.size(), 10);
        // Three outputs are reported but two are listed: the list position of "Headphones" is 1
        // while its device id is 2.
        EXPECT_EQ(Items(Combo(dialog, 1)), QStringList({"Speakers", "Headphones"}));
        EXPECT_EQ(Combo(dialog, 1)->currentText(), "Speakers");
        EXPECT_EQ(Combo(dialog, 4)->currentText(), "Mic");
        EXPECT_EQ(Combo(dialog, 7)->currentText(), "44.1 KHz");
        EXPECT_EQ(Combo(dialog, 8)->currentText(), "16 bit PCM");
        ui->messageBoxAnswers = {IModalUi::Yes};
        dialog.btn_Ok->click();
        ASSERT_EQ(ui->log.size(), 1u);
        EXPECT_EQ(ui->log[0].text, "Audio devices setting has been changed\nDo you want save it and make it permanent?");
        EXPECT_EQ(ui->log[0].title, "Ixo");
        EXPECT_EQ(ui->log[0].buttons, IModalUi::YesNo);
        EXPECT_EQ(ui->log[0].icon, IModalUi::Question);
    }
    const Config config;
    EXPECT_EQ(config.ReadString(Section, QStringLiteral("PlaybackDeviceName"), QString()), "Speakers");
    EXPECT_EQ(config.ReadString(Section, QStringLiteral("RecordDeviceName"), QString()), "Mic");
    EXPECT_EQ(config.ReadInteger(Section, QStringLiteral("PlaybackDeviceID"), -1), 0);
    // Frequency and format are stored as list positions, so 0 here stands for "44.1 KHz" and 0
    // below for "16 bit PCM".
    EXPECT_EQ(config.ReadInteger(Section, QStringLiteral("SamplingFrequency"), -1), 0);
    EXPECT_EQ(config.ReadInteger(Section, QStringLiteral("BitxSample"), -1), 0);

    // A second dialog starts from the values just saved. No answer is queued, and the log must
    // stay at its one entry.
    TAudioDevSetupForm again(&frame);
    again.show();
    again.btn_Ok->click();
    EXPECT_EQ(ui->log.size(), 1u) << "nothing changed: no question";
    EXPECT_EQ(frame.Count(WM_SET_MODIFIED, 1), 0);
}

TEST_F(AudioDevices, ADeviceThatCannotBeReadNeverShiftsTheChoice)
{
    const Config config;
    config.WriteInteger(Section, QStringLiteral("PlaybackDeviceID"), 2);
    config.WriteString(Section, QStringLiteral("PlaybackDeviceName"), QStringLiteral("Headphones"));
    {
        TAudioDevSetupForm dialog(&frame);
        dialog.show();
        EXPECT_EQ(Combo(dialog, 1)->currentText(), "Headphones");
        Choose(dialog, 7, 1);  // something else changes, so Ok asks
        ui->messageBoxAnswers = {IModalUi::Yes};
        dialog.btn_Ok->click();
    }
    // Headphones sit at list position 1, so writing the position instead of the id would store 1
    // here and select the unreadable device.
    EXPECT_EQ(config.ReadInteger(Section, QStringLiteral("PlaybackDeviceID"), -1), 2);
    EXPECT_EQ(config.ReadString(Section, QStringLiteral("PlaybackDeviceName"), QString()), "Headphones");
    EXPECT_EQ(config.ReadInteger(Section, QStringLiteral("SamplingFrequency"), -1), 1);

    // The id now bears another name: the first device is offered.
    config.WriteString(Section, QStringLiteral("PlaybackDeviceName"), QStringLiteral("USB Audio"));
    TAudioDevSetupForm dialog(&frame);
    dialog.show();
    // An id counts together with its name: id 2 still exists but is called "Headphones", not "USB
    // Audio", so the stored choice is not taken over.
    EXPECT_EQ(Combo(dialog, 1)->currentText(), "Speakers");
    ui->messageBoxAnswers = {IModalUi::No};
    dialog.btn_Ok->click();
    EXPECT_EQ(config.ReadString(Section, QStringLiteral("PlaybackDeviceName"), QString()), "USB Audio")
        << "No writes nothing";
}

TEST_F(AudioDevices, AnInstrumentsDevicesChangeInMemoryAndMarkTheSet)
{
    TRecorderInstrument instrument(&frame, &set);
    instrument.recordDeviceId = 0;
    instrument.recordDeviceName = QStringLiteral("Mic");
    {
        TAudioDevSetupForm dialog(&instrument);
        dialog.show();
        ASSERT_EQ(dialog.PropertyRows.size(), 7) << "input and setup sections only";
        EXPECT_EQ(Items(Combo(dialog, 1)), QStringList({"Mic", "Line In"}));
        Choose(dialog, 1, 1);
        Choose(dialog, 5, 1);
        EXPECT_EQ(instrument.recordDeviceName, "Mic") << "nothing before Ok";
        dialog.btn_Ok->click();
    }
    EXPECT_EQ(instrument.recordDeviceId, 1);
    EXPECT_EQ(instrument.recordDeviceName, "Line In");
    EXPECT_EQ(instrument.bitsPerSampleIndex, 1);
    EXPECT_EQ(instrument.calibrationLoads, 1);
    // Compares the last two messages, which fixes their order: the properties are refreshed before
    // the mixer change is announced.
    const std::vector<quint32> tail(instrument.received.end() - 2, instrument.received.end());
    EXPECT_EQ(tail, (std::vector<quint32>{WM_REFRESH_PROPERTIES, MM_MIXM_CONTROL_CHANGE}));
    EXPECT_EQ(frame.Count(WM_SET_MODIFIED, 1), 1);
    EXPECT_FALSE(Config().KeyExists(Section)) << "the defaults stay as they were";
    EXPECT_TRUE(ui->log.empty());

    TAudioDevSetupForm unchanged(&instrument);
    unchanged.show();
    unchanged.btn_Ok->click();
    EXPECT_EQ(frame.Count(WM_SET_MODIFIED, 1), 1);
    // Ok reloads the calibrations even when nothing changed, whereas the modified mark is sent for
    // a real change.
    EXPECT_EQ(instrument.calibrationLoads, 2);
}

TEST_F(AudioDevices, RefreshDropsEditsThatWereNotConfirmed)
{
    TAudioDevSetupForm dialog(&frame);
    dialog.show();
    // Item 2 is chosen but never confirmed, so the refresh returns to item 0, the value in force
    // when nothing is stored.
    Choose(dialog, 8, 2);
    EXPECT_EQ(Combo(dialog, 8)->currentText(), "32 bit PCM");
    dialog.btn_Refresh->click();
    EXPECT_EQ(Combo(dialog, 8)->currentText(), "16 bit PCM");
}

// "Device Properties" opens the system's sound settings program on the playback or recording page;
// without one, or when it does not start, the button says why instead of doing nothing.
TEST_F(AudioDevices, DevicePropertiesOpenTheSoundSettingsProgramOrSayWhyNot)
{
    const QByteArray path = qgetenv("PATH");
    // PATH is narrowed to the test's own directory, so a pavucontrol installed on the machine is
    // not found. The change affects the whole process, hence the saved value put back below.
    qputenv("PATH", dir.path().toLocal8Bit());
    {
        TAudioDevSetupForm dialog(&frame);
        dialog.show();
        QTest::mouseClick(dialog.ScrollBox1->Row(2)->BtnPanel, Qt::LeftButton);
        ASSERT_EQ(ui->log.size(), 1u) << "nothing installed, nothing started";
        EXPECT_EQ(ui->log[0].kind, TScriptedModalUi::Kind::MessageBox);
        EXPECT_EQ(ui->log[0].text, "The device properties are shown by the system's sound settings program "
                                   "(pavucontrol), which is not installed.");

        QFile program(dir.filePath(QStringLiteral("pavucontrol")));
        ASSERT_TRUE(program.open(QIODevice::WriteOnly));
        program.write("#!/bin/sh\n");
        program.close();
        // The file needs the execute permission to count as a program on PATH. Its content does
        // not matter, because the starts are answered by the script.
        program.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        // One answer for each of the three clicks: row 2 starts, row 5 starts, and row 5 fails the
        // second time.
        ui->startProgramAnswers = {true, true, false};
        QTest::mouseClick(dialog.ScrollBox1->Row(2)->BtnPanel, Qt::LeftButton);
        QTest::mouseClick(dialog.ScrollBox1->Row(5)->BtnPanel, Qt::LeftButton);
        QTest::mouseClick(dialog.ScrollBox1->Row(5)->BtnPanel, Qt::LeftButton);
    }
    qputenv("PATH", path);
    // The five entries are the "not installed" message, three start attempts, and the message for
    // the failed third start. Entry 3 is that failed attempt, so its message is entry 4.
    ASSERT_EQ(ui->log.size(), 5u);
    EXPECT_EQ(ui->log[1].kind, TScriptedModalUi::Kind::StartProgram);
    EXPECT_EQ(ui->log[1].title, dir.filePath(QStringLiteral("pavucontrol")));
    EXPECT_EQ(ui->log[1].text, "--tab=3");
    EXPECT_EQ(ui->log[2].text, "--tab=4");
    EXPECT_EQ(ui->log[4].kind, TScriptedModalUi::Kind::MessageBox);
    EXPECT_EQ(ui->log[4].text, "The sound settings program could not be started:\n" +
                                   dir.filePath(QStringLiteral("pavucontrol")));
}

TEST_F(AudioDevices, EscCancelsAndCtrlEnterIsOk)
{
    TAudioDevSetupForm dialog(&frame);
    dialog.show();
    // The key goes to a combo box inside the dialog, so the test also covers that the list does
    // not swallow it.
    QTest::keyClick(Combo(dialog, 1), Qt::Key_Escape);
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_TRUE(ui->log.empty());
    dialog.show();
    QTest::keyClick(Combo(dialog, 1), Qt::Key_Return, Qt::ControlModifier);
    EXPECT_FALSE(dialog.isVisible());
    // Nothing is stored yet, so the offered first devices count as a change and Ok asks, as on
    // first use.
    EXPECT_EQ(ui->log.size(), 1u) << "Ok asked the save question";
}

TEST_F(AudioDevices, WithoutAnOwnerOnlyTheEndRowShows)
{
    TAudioDevSetupForm dialog(nullptr);
    dialog.show();
    EXPECT_EQ(dialog.PropertyRows.size(), 1);
    dialog.btn_Ok->click();
    EXPECT_TRUE(ui->log.empty());
    EXPECT_FALSE(Config().KeyExists(Section));
}

#include "test_audiodevices.moc"
