#pragma once
// The output level and left/right balance that the generator and the player set on their playback
// device: the level is the playback mixer's level, the balance takes a share of it from one
// channel through the device's channel volumes. GUI thread.
#include <QtGlobal>

class TBaseIxoInstrumentForm;

// Percent of the level for channels A and B: a positive balance takes its percentage (whole part)
// from channel A, a negative one from channel B; each share stays within 0 .. 100.
struct TChannelPercents {
    int a = 100;
    int b = 100;
};
TChannelPercents BalancePercents(double balance);

// A channel's volume word: ceil(level x percent / 100), within 0 .. 65535.
quint32 ChannelVolume(int level, int percent);

// Sets the playback mixer to level (whole part, 0 .. 65535), then the device's channel volumes for
// the balance, each channel's word written on its own (read, replace, write), channel A first.
// False, and nothing changes, when the form has no playback mixer open.
bool ApplyOutputLevel(TBaseIxoInstrumentForm &form, double level, double balance);
