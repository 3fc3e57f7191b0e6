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
// (below 32) rests on an end of its range, the largest value (+32767 at 16 bits, 0xFF at 8 bits)
// or the most negative (-32768, 0x00), longer than a clean sine at full scale could. At 24 and 32
// bits the largest value of a converter with fewer bits, its samples left-aligned (a 16-bit card's
// 0x7FFF00 in a 24-bit stream, a 24-bit card's 0x7FFFFF00 in a 32-bit one), is an end as well;
// the values between it and the word's largest are not. A converter driven past full scale holds
// the end it reached for as long as the signal stays beyond it, on either side alone (an offset
// or even-order distortion clips one side first). A clean sine whose peak reaches an end rounds to
// it on a few samples in a row, the more the slower it is (one of 10 Hz peaking at +32767 at
// 48 kHz on up to 9), and falls away from it on either side as a peak does, by little. So an end held on two
// samples or more is a clip when the signal falls from it, within as many samples on either side,
// further than a peak that rounds to it on that many samples could; or when it is held longer than
// a clean sine of 10 Hz at the stream's rate could hold it. A sine 0.1 dB beyond full scale whose
// clipped stretch spans two samples is told at every depth; one whose clipped peaks fall on single
// samples (above about a 20th of the rate) cannot be. A signal that itself holds an end, a
// full-scale square wave, cannot be told from a clipped one and counts as clipped. Runs are judged
// within the frames given: one cut by their end is judged on what they hold of it.
quint32 ClippedChannels(const char *raw, const WAVEFORMATEX &format, qint64 frames);
// The channels a recorded header holds clipped: ClippedChannels of its first `frames` recorded
// frames, and those its device found clipped before its gain (dwClippedChannels).
quint32 RecordedClippedChannels(const WAVEHDR &header, const WAVEFORMATEX &format, qint64 frames);
