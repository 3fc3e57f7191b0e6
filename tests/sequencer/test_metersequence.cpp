// A real multimeter in a production cycle on the loopback: the sequence starts it, goes on while it
// measures, stops it, and the cycle holds its verdict on the reading.
#include "Sequencertesthelpers.h"
#include "audio/Siggenthread.h"
#include "instruments/multimeter/Multimeter_frm.h"
#include "platform/Loopback.h"
#include "settings/Config.h"

namespace {

class MeterSequenceTest : public SequencerTest
{
protected:
    void SetUp() override
    {
        SequencerTest::SetUp();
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
    meter->settings.lowLimit = -30;
    meter->settings.highLimit = -10;
    TResultNode *cycle = Cycle();
    ASSERT_TRUE(Run({"Volts.Start", "Sequence.Wait(400)", "Volts.Stop"}, cycle, 0, 20000));
    EXPECT_EQ(run->Reason(), TSequencerThread::EndReason::Completed);
    EXPECT_FALSE(meter->IsRunning());
    ASSERT_FALSE(cycle->children.empty());
    const TResultNode &node = cycle->children.back();
    EXPECT_EQ(node.text, QStringLiteral("Voltage Meter"));
    EXPECT_EQ(node.imageIndex, 11);
    ASSERT_EQ(node.children.size(), 2u);
    EXPECT_EQ(node.children[0].text, QStringLiteral("Limits: PASSED"));
    EXPECT_TRUE(node.children[1].text.startsWith(QStringLiteral("Value -15.9"))) << node.children[1].text.toStdString();
    const QByteArray json = Panel()->measurements;
    EXPECT_TRUE(json.contains("\"MeasureType\":21,\"Limits\":1,\"UnitMeasurement\":1,\"Value\":-15.9")) << json.constData();
    EXPECT_TRUE(json.contains("\"OverallResult\":1}"));
}
