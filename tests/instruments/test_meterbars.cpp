// The level meter: its geometry, its device choice and its dBFS readings of what the loopback plays.
#include "audio/Siggenthread.h"
#include "dsp/Peaklevel.h"
#include "framework/Ixomessages.h"
#include "instruments/Meterbars.h"
#include "Guiwait.h"
#include "platform/Loopback.h"
#include "platform/Mixer.h"

#include <QAction>
#include <QCoreApplication>
#include <QImage>
#include <QMenu>
#include <QPainter>
#include <QWidget>

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <memory>

namespace {


class MeterBarsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        SetAudioBackends(LoopbackOnly);
        SetLoopbackClock({true, 1.0, 2000});
        SetLoopbackDut({});
        panel.resize(400, 100);
    }
    void TearDown() override
    {
        if (generator) {
            PostThreadMessage(generator->ThreadID(), WM_QUIT, 0, 0);
            generator->WaitFor();
        }
        SetLoopbackClock({});
        SetAudioBackends(LoopbackOnly);  // every level back to unity
    }

    // A 1 kHz sine at level dBFS on both channels of the loopback output, 48000 Hz.
    void Play(double level)
    {
        streamdata s;
        s.deviceId = qint32(LoopbackOutputDeviceId());
        s.sampleRate = 48000;
        s.bitsPerSample = 16;
        s.channels = 2;
        s.lastBuffer = 3;
        s.bufferSize = 256;
        generator = std::make_shared<TSignalGeneratorThread>(true, s, QString());
        ASSERT_FALSE(generator->Failed());
        generator->SignalClass = 10;
        generator->SignalType = 0;
        generator->level = level;
        generator->ChAFrequency = 1000;
        generator->ChBFrequency = 1000;
        ASSERT_TRUE(generator->Start());
    }

    QWidget panel;
    std::shared_ptr<TSignalGeneratorThread> generator;
};

}  // namespace

TEST(MeterBarsLayout, WidthInThirdsAndTheFontFromTheHeight)
{
    QWidget panel;
    struct Case {
        int width, height;
        int shownWidth, u, lm, L, t, fs;
    } cases[] = {
        {280, 50, 282, 5, 28, 224, 15, 7},
        {360, 50, 360, 5, 36, 288, 15, 7},
        {300, 100, 300, 10, 30, 240, 30, 10},
    };
    for (const Case &c : cases) {
        TMeterBars meter(&panel, 5, 5, c.width, c.height);
        const TMeterBars::TLayout &g = meter.Layout();
        EXPECT_EQ(meter.width(), c.shownWidth);
        EXPECT_EQ(g.u, c.u);
        EXPECT_EQ(g.lm, c.lm);
        EXPECT_EQ(g.L, c.L);
        EXPECT_EQ(g.t, c.t);
        EXPECT_EQ(g.fs, c.fs);
    }
    TMeterBars meter(&panel, 5, 5, 280, 50);
    EXPECT_NEAR(meter.XOf(-30), 156.8, 1e-9);
    EXPECT_NEAR(meter.XOf(-10), 201.6, 1e-9);
    EXPECT_EQ(meter.XOf(12), 224.0) << "held at the top of the scale";
    EXPECT_EQ(meter.LevelA(), -100.0);
}

// A full-scale sine reads 0 dBFS and one a tenth of it -20 dBFS; the bars show it in their zones.
TEST_F(MeterBarsTest, ReadsFullScaleAsZeroAndATenthAsMinusTwenty)
{
    TMeterBars meter(&panel, 5, 5, 360, 50);
    meter.DeviceName = LoopbackDeviceName();
    // Channel B at a tenth of full scale through the output's channel volume.
    ASSERT_EQ(waveOutSetVolume(LoopbackOutputDeviceId(), (6554u << 16) | 0xFFFF), MMSYSERR_NOERROR);
    Play(0.0);
    SendMessage(meter.Handle(), WM_INSTRUMENT_START, 0, 0);
    ASSERT_TRUE(meter.IsMeterRunning()) << meter.LastError().toStdString();
    // A first block may hold only the start of the tone; every block after it reads the same.
    EXPECT_TRUE(Until([&] { return std::abs(meter.LevelA()) <= 0.01 && std::abs(meter.LevelB() + 20) <= 0.02; }));
    EXPECT_NEAR(meter.LevelA(), 0.0, 0.01);
    EXPECT_NEAR(meter.LevelB(), -20.0, 0.02);

    meter.StopMeter();
    EXPECT_FALSE(meter.IsMeterRunning());
    QImage image(meter.size(), QImage::Format_RGB32);
    QPainter painter(&image);
    meter.DrawBars(painter);
    painter.end();
    const TMeterBars::TLayout &g = meter.Layout();
    // Channel A lights its high zone at the top; channel B its low and middle zones to 80 % of the
    // bar, and the dim scale shows beyond.
    const int yA = 2 * g.u, yB = 4 * g.u + g.t;
    EXPECT_EQ(QColor(image.pixel(g.lm + g.L - 3, yA)), QColor(255, 0, 0));
    EXPECT_EQ(qGreen(image.pixel(g.lm + int(0.6 * g.L), yB)), 255);
    EXPECT_EQ(qRed(image.pixel(g.lm + int(0.78 * g.L), yB)), 255);
    EXPECT_EQ(qRed(image.pixel(g.lm + int(0.82 * g.L), yB)), 128);
}

// The device is chosen by name before the capture opens it, whatever index was left behind; a
// name no device bears falls back to device 0.
TEST_F(MeterBarsTest, DeviceChosenByNameBeforeTheCaptureStarts)
{
    TMeterBars meter(&panel, 5, 5, 280, 50);
    meter.DeviceIndex = 7;
    meter.DeviceName = LoopbackDeviceName();
    meter.StartMeter();
    EXPECT_TRUE(meter.IsMeterRunning()) << meter.LastError().toStdString();
    EXPECT_EQ(meter.DeviceIndex, int(LoopbackInputDeviceId()));
    meter.StartMeter();  // running: nothing new
    EXPECT_TRUE(meter.IsMeterRunning());
    meter.MeterBarsDblClick();
    EXPECT_FALSE(meter.IsMeterRunning());
    meter.MeterBarsDblClick();
    EXPECT_TRUE(meter.IsMeterRunning());
    meter.StopMeter();

    meter.DeviceName = QStringLiteral("No such device");
    meter.SelectDevice();
    EXPECT_EQ(meter.DeviceIndex, 0);
    EXPECT_TRUE(meter.DeviceOk);
}

// The popup lists the input devices with the current one checked; picking one while stopped only
// selects it, and silence reads below the scale.
TEST_F(MeterBarsTest, DeviceMenuSelectsAndSilenceDrawsNoBar)
{
    TMeterBars meter(&panel, 5, 5, 280, 50);
    meter.DeviceIndex = int(LoopbackInputDeviceId());
    meter.DeviceMenuPopup();
    const QList<QAction *> items = meter.DeviceMenu->actions();
    ASSERT_EQ(items.size(), int(waveInGetNumDevs()));
    QAction *loopback = items.last();
    EXPECT_EQ(loopback->text(), LoopbackDeviceName());
    EXPECT_TRUE(loopback->isChecked());
    meter.DeviceIndex = 0;
    meter.DeviceName.clear();
    meter.DeviceMenuClick(loopback);
    EXPECT_FALSE(meter.IsMeterRunning());
    EXPECT_EQ(meter.DeviceName, LoopbackDeviceName());

    meter.StartMeter();  // nothing plays
    ASSERT_TRUE(Until([&] { return meter.LevelA() == SilenceLevelDb; }));
    EXPECT_EQ(meter.LevelB(), SilenceLevelDb);
    meter.StopMeter();
}
