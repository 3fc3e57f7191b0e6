/*
 * Passes each setting and query on to the one TLoopback instance, which does the locking, so
 * nothing is stored here.
 */
#include "platform/Loopback.h"

#include "platform/Loopbackbackend.h"

void SetLoopbackClock(const TLoopbackClock &clock)
{
    TLoopback::Instance().SetClock(clock);
}

TLoopbackClock LoopbackClock()
{
    return TLoopback::Instance().Clock();
}

void SetLoopbackDut(const LoopbackDut &dut)
{
    TLoopback::Instance().SetDut(dut);
}

LoopbackDut CurrentLoopbackDut()
{
    return TLoopback::Instance().Dut();
}

void HoldLoopbackClose(bool hold)
{
    TLoopback::Instance().HoldClose(hold);
}

int HeldLoopbackCloses()
{
    return TLoopback::Instance().HeldCloses();
}

QString LoopbackDeviceName()
{
    return QStringLiteral("Ixo Loopback");
}

// The loopback is always the last device of both lists.
UINT LoopbackInputDeviceId()
{
    // With three inputs listed this gives 2; it is worked out at each call, since the count can
    // change.
    return waveInGetNumDevs() - 1;
}

UINT LoopbackOutputDeviceId()
{
    return waveOutGetNumDevs() - 1;
}
