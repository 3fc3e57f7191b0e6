// A real multimeter in a production cycle on the loopback: the sequence starts it, goes on while it
// measures, stops it, and the cycle holds its verdict on the reading.
#include "Sequencertesthelpers.h"
#include "audio/Siggenthread.h"
#include "instruments/multimeter/Multimeter_frm.h"
#include "platform/Loopback.h"
#include "settings/Config.h"

namespace {

// Plays a steady 1 kHz tone into the loopback from its own thread while a real meter, driven by a
// three-line sequence, measures it. The tone runs from SetUp to TearDown, so the meter has a
// signal whenever the sequence starts it. The run gets a cycle node, which makes the panel its
// owner; the verdict is therefore checked twice, in the result tree and in the panel's measurement
// JSON.
class MeterSequenceTest : public SequencerTest
{
protected:
    void SetUp() override
    {
        SequencerTest::SetUp();
        // Clock, device under test and sampling rate are set before the tone thread starts, so it
        // does not begin on what an earlier test left behind.
        SetLoopbackClock({true, 1.0, 2000});
        SetLoopbackDut({});
        Config().WriteInteger(QStringLiteral("Devices"), QStringLiteral("SamplingFrequency"), 1);  // 48 kHz
        streamdata out;
        out.deviceId = qint32(LoopbackOutputDeviceId());
        out.sampleRate = 48000;
        out.bitsPerSample = 16;
        out.channels = 2;
        out.lastBuffer = 3;
        out.bufferSize = 1024;
        tone = std::make_shared<TSignalGeneratorThread>(true, out, QString());
        tone->SignalClass = 10;
        tone->level = -20.0;
        tone->ChAFrequency = 1000.0;
        tone->ChBFrequency = 1000.0;
        ASSERT_TRUE(tone->Start());
    }
    void TearDown() override
    {
        // The tone thread is ended and waited for before the base class takes the frame down, and
        // the loopback clock is reset last, when nothing here uses it any more.
        PostThreadMessage(tone->ThreadID(), WM_QUIT, 0, 0);
        tone->WaitFor();
        SequencerTest::TearDown();
        SetLoopbackClock({});
    }
    std::shared_ptr<TSignalGeneratorThread> tone;
};

}  // namespace

TEST_F(MeterSequenceTest, AMeterInACycleReportsItsVerdict)
{
    auto *meter = new TMultiMeterForm(frame.get(), nullptr, 5, 20, QStringLiteral("Volts"), &set);
    meter->settings.unitIndex = 1;  // dBV
    meter->settings.valueCheck = 1;
    // The expected reading of about -15.9 lies between -30 and -10, so the check passes; a reading
    // of -5 would fail it.
    meter->settings.lowLimit = -30;
    meter->settings.highLimit = -10;
    TResultNode *cycle = Cycle();
    // The operator's prompt holds the run while the meter measures, and is confirmed once the
    // meter has read three blocks, however long a loaded machine takes for them.
    bool confirmed = false;
    // TBoxAnswerer would confirm the box as soon as it saw it, perhaps before any reading, so this
    // test polls with its own timer, which fires while Run waits.
    QTimer confirm;
    confirm.setInterval(2);
    QObject::connect(&confirm, &QTimer::timeout, [&] {
        // The comma operator calls Data() first and drops its result, so blockCount is read after
        // that call.
        if (confirmed || !(meter->Data(), meter->state.blockCount >= 3))
            return;
        for (QWidget *w : QApplication::topLevelWidgets()) {
            auto *box = qobject_cast<TSequenceMessageBox *>(w);
            if (box && box->isVisible()) {
                confirmed = true;
                // The message carries a bare pointer to this string; SendMessage returns only once
                // it is handled, so a local is enough.
                const std::u16string none;
                SendMessage(box->Handle(), WM_MSGBOX_ACCEPT, 0, qintptr(none.c_str()));
                return;
            }
        }
    });
    confirm.start();
    ASSERT_TRUE(Run({"Volts.Start", "Sequence.MessageBox(\"Meter\";\"Reading\";\"Arial\";0;8;0)", "Volts.Stop"}, cycle));
    EXPECT_TRUE(confirmed);
    EXPECT_EQ(run->Reason(), TSequencerThread::EndReason::Completed);
    EXPECT_FALSE(meter->IsRunning());
    ASSERT_FALSE(cycle->children.empty());
    // Cycle() already added two identity rows, so the meter's node is the last child, not the
    // first.
    const TResultNode &node = cycle->children.back();
    EXPECT_EQ(node.text, QStringLiteral("Voltage Meter"));
    EXPECT_EQ(node.imageIndex, 11);
    ASSERT_EQ(node.children.size(), 2u);
    EXPECT_EQ(node.children[0].text, QStringLiteral("Limits: PASSED"));
    // Only the start of the value is compared, which leaves the further decimals open.
    EXPECT_TRUE(node.children[1].text.startsWith(QStringLiteral("Value -15.9"))) << node.children[1].text.toStdString();
    const QByteArray json = Panel()->measurements;
    EXPECT_TRUE(json.contains("\"MeasureType\":21,\"Limits\":1,\"UnitMeasurement\":1,\"Value\":-15.9")) << json.constData();
    EXPECT_TRUE(json.contains("\"OverallResult\":1}"));
}
