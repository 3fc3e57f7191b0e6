#pragma once
// Conversions between a stream's PCM frames and the two-channel full-scale doubles the loopback
// works in (1.0 = the largest positive sample; 8-bit samples are unsigned around 0x80), and the
// software gain applied to a stream in place. Pure functions, any thread.
#include "platform/Wavedevice.h"

// Decodes `frames` frames into channels a and b, each sample times its channel's gain; a mono
// frame feeds both channels. With add the values are added to what a and b hold.
void DecodeWaveFrames(const char *raw, const WAVEFORMATEX &format, int frames, double gainA,
                      double gainB, double *a, double *b, bool add);
// Encodes channels a and b (a mono stream takes a) times the gains, rounded to the nearest
// integer and limited to the sample range.
void EncodeWaveFrames(const double *a, const double *b, int frames, double gainA, double gainB,
                      const WAVEFORMATEX &format, char *raw);
// Multiplies the frames in place by the gains (channel A, channel B; a mono stream uses A),
// saturating; does nothing when both gains are 1.
void ScaleWaveFrames(char *raw, const WAVEFORMATEX &format, int frames, double gainA, double gainB);
// The channels of `frames` frames that were driven beyond full scale: bit c is set when channel c
// (below 32) holds the most negative value of its width (-32768 at 16 bits; 0x00 at 8 bits). Full
// scale is the program's 0 dBFS, +-(2^(bits-1) - 1): a clean 0 dBFS signal reaches the positive
// end and no further, while a converter driven past full scale holds both of its ends, so the
// negative end tells a clipped capture from a full one. (An input clipped on its positive side
// alone goes untold.)
quint32 ClippedChannels(const char *raw, const WAVEFORMATEX &format, qint64 frames);
