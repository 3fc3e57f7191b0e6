/*
 * Turns a level and a balance into one mixer level and two channel volume words. ApplyOutputLevel
 * sets the mixer first, then scales the same whole level by each share from BalancePercents.
 */
#include "instruments/Outputlevel.h"

#include "framework/Baseixoinstr_frm.h"

#include <algorithm>
#include <cmath>

TChannelPercents BalancePercents(double balance)
{
    TChannelPercents p;
    if (!std::isfinite(balance) || balance == 0)
        return p;
    // A balance of 30.7 is cut to 30 and leaves channel A 70 percent.
    const int share = std::clamp(100 - int(std::trunc(std::fabs(std::min(std::fabs(balance), 100.0)))), 0, 100);
    if (balance > 0)
        p.a = share;
    else
        p.b = share;
    return p;
}

quint32 ChannelVolume(int level, int percent)
{
    // Rounds up, so a small level with a nonzero share does not fall to 0: 1001 at 70 percent
    // gives 701.
    const double v = std::ceil(double(level) * percent / 100.0);
    return quint32(std::clamp(v, 0.0, 65535.0));
}

bool ApplyOutputLevel(TBaseIxoInstrumentForm &form, double level, double balance)
{
    if (form.outputMixer == 0)
        return false;
    const int whole = std::isfinite(level) ? int(std::clamp(std::trunc(level), 0.0, double(MixerLevelMax))) : 0;
    form.SetOutputLevel(whole);
    const TChannelPercents p = BalancePercents(balance);
    const HWAVEOUT device = HWAVEOUT(form.playbackDeviceId);
    quint32 volume = 0;
    if (waveOutGetVolume(device, &volume) == MMSYSERR_NOERROR)
        waveOutSetVolume(device, (volume & 0xFFFF0000u) | ChannelVolume(whole, p.a));
    // Read again so that the channel A word just written is kept; A is the low word, B the high
    // one.
    if (waveOutGetVolume(device, &volume) == MMSYSERR_NOERROR)
        waveOutSetVolume(device, (volume & 0x0000FFFFu) | (ChannelVolume(whole, p.b) << 16));
    return true;
}
