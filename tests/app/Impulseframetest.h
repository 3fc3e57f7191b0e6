// The impulse-response tests' main frame: the loopback device at 48 kHz with a simulated device under
// test (24 samples of delay, a 4 kHz low pass), no calibration question, new impulse instruments in
// Normal start mode.
#pragma once

#include "Instrumenttesthelpers.h"

#include "instruments/impulse/Impmeasure_frm.h"
#include "platform/Guirequests.h"
#include "platform/Loopback.h"
#include "settings/Config.h"

#include <QCoreApplication>

#include <chrono>

class ImpulseFrame : public FrameTest
{
protected:
    void SetUp() override
    {
        FrameTest::SetUp();
        SetAudioBackends(LoopbackOnly);
        SetLoopbackClock({true, 1.0, 2000});
        const auto dut = ParseLoopbackDut(QStringLiteral("delay=24;lowpass=4000"));
        ASSERT_TRUE(dut.has_value());
        SetLoopbackDut(*dut);
        Config c;
        c.WriteInteger(QStringLiteral("Devices"), QStringLiteral("SamplingFrequency"), 1);
        c.WriteInteger(QStringLiteral("MainOptions"), QStringLiteral("AudioDeviceCalibrationWarning"), 0);
        c.WriteInteger(QStringLiteral("Impulse\\Settings"), QStringLiteral("StartMode"), 0);
    }
    void TearDown() override
    {
        frame->CloseMeasurementSet();
        SetLoopbackDut({});
        SetLoopbackClock({});
        FrameTest::TearDown();
    }

    template <typename Pred> static bool WaitUntil(Pred done) { return Until(done, std::chrono::seconds(120)); }

    TImpulseMeasureForm *Only() const
    {
        const QList<TBaseIxoInstrumentForm *> windows = frame->InstrumentWindows();
        return windows.size() == 1 ? qobject_cast<TImpulseMeasureForm *>(windows.front()) : nullptr;
    }
};
