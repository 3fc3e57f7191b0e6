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
// (below 32) holds an end value of its width, the largest (+32767 at 16 bits, 0xFF at 8 bits) or
// the most negative (-32768, 0x00), on two or more consecutive frames. At 24 and 32 bits the
// largest values of a converter with fewer bits, its samples left-aligned (a 24-bit card's
// 0x7FFFFF00 in a 32-bit stream, a 16-bit card's 0x7FFF00 in a 24-bit one), count as the top as
// well: every value from 32767 x 2^(bits - 16) up. Its most negative value is the word's own, so
// the bottom end is that value alone. A converter driven past
// full scale holds the end it reached for as long as the signal stays beyond it, on either side
// alone (an offset or even-order distortion clips one side first), while the rounded peaks of a
// clean full-scale sine touch an end on single samples: a 1 kHz sine at 48 kHz does so up to
// 0.01 dB above the program's full scale, +-(2^(bits-1) - 1). (A rounded sine slower than about a
// 570th of the rate, 84 Hz at 48 kHz and 16 bits, may rest on its peak code for two samples, and
// one at the full scale of 24 or 32 bits slower than about a 400th of the rate on the top end.) A
// signal that itself holds full scale, a full-scale square wave, cannot be told from a clipped
// one and counts as clipped.
quint32 ClippedChannels(const char *raw, const WAVEFORMATEX &format, qint64 frames);
// The channels a recorded header holds clipped: ClippedChannels of its first `frames` recorded
// frames, and those its device found clipped before its gain (dwClippedChannels).
quint32 RecordedClippedChannels(const WAVEHDR &header, const WAVEFORMATEX &format, qint64 frames);
